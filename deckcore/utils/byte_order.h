#pragma once
// Byte-order helpers: the one set of little- and big-endian readers of the file readers, and
// the 80-bit extended numbers of the AIFF reader and writer.
#include <cstdint>

namespace deckcore {

// Unsigned fields stored least significant byte first (WAV, BMP) or most significant byte first
// (AIFF, MP3 frame headers, MP4 atoms). The caller checks that the bytes are there.
inline uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t readLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t readBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t readBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void swapBytes16(uint16_t& value);
void swapBytes32(uint32_t& value);

// The 80-bit big-endian IEEE extended number of an AIFF header as an unsigned integer, rounded
// half up. Values below 1 give 0, values of 2^32 and above give 0xFFFFFFFF; the sign is ignored.
uint32_t extendedToUInt(const uint8_t bytes[10]);
// Writes v (>= 2) with byte 0 left 0: the AIFF writer sets 0x40 there, completing the
// exponent. 44100 gives 00 0E AC 44 00 00 00 00 00 00. v < 2 gives ten zero bytes.
void uintToExtended(uint32_t v, uint8_t bytes[10]);

}  // namespace deckcore
