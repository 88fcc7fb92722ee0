/*
 * Swaps the bytes of integers in place and converts between 32-bit unsigned integers and 10-byte
 * extended floats stored high byte first.
 */
#include "utils/byte_order.h"

#include <bit>
#include <cstring>

namespace deckcore {

void swapBytes16(uint16_t& v) { v = static_cast<uint16_t>((v >> 8) | (v << 8)); }

void swapBytes32(uint32_t& v) {
  v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Ignores the sign bit, rounds halves up and limits the result to 32 bits. For 40 0E AC 44 the
// exponent is 15, the shift 16, and 0xAC440000 becomes 44100.
uint32_t extendedToUInt(const uint8_t b[10]) {
  // The exponent comes from outside files: read it whole so no shift goes out of range.
  const int exponent = (((b[0] & 0x7F) << 8) | b[1]) - 16383;
  const uint32_t top = (uint32_t(b[2]) << 24) | (uint32_t(b[3]) << 16) | (uint32_t(b[4]) << 8) | b[5];
  if (exponent > 31) return 0xFFFFFFFFu;
  if (exponent < -1) return 0;
  const int shift = 31 - exponent;  // 0..32
  // Widened because shifting a 32-bit value by 32 is undefined.
  const uint64_t wide = top;
  const uint32_t value = static_cast<uint32_t>(wide >> shift);
  const bool roundUp = shift > 0 && ((wide >> (shift - 1)) & 1);
  if (roundUp && value == 0xFFFFFFFFu) return value;
  return value + (roundUp ? 1 : 0);
}

void uintToExtended(uint32_t v, uint8_t b[10]) {
  std::memset(b, 0, 10);
  if (v < 2) return;
  const int log2 = 31 - std::countl_zero(v);
  b[1] = static_cast<uint8_t>(log2 - 1);
  // Moves the highest set bit to bit 31: 44100 has log2 15 and becomes 0xAC440000.
  const uint32_t m = v << (31 - log2);
  b[2] = static_cast<uint8_t>(m >> 24);
  b[3] = static_cast<uint8_t>(m >> 16);
  b[4] = static_cast<uint8_t>(m >> 8);
  b[5] = static_cast<uint8_t>(m);
}

}  // namespace deckcore
