#pragma once
// Byte-order and 80-bit extended helpers of the AIFF reader and writer.
#include <cstdint>

namespace deckcore {

void swapBytes16(uint16_t& value);
void swapBytes32(uint32_t& value);

// The 80-bit big-endian IEEE extended number of an AIFF header as an unsigned integer, rounded
// half up. Values below 1 give 0, values of 2^32 and above give 0xFFFFFFFF; the sign is ignored.
uint32_t extendedToUInt(const uint8_t bytes[10]);
// Writes v (>= 2) with byte 0 left 0: the AIFF writer sets 0x40 there, completing the
// exponent. 44100 gives 00 0E AC 44 00 00 00 00 00 00. v < 2 gives ten zero bytes.
void uintToExtended(uint32_t v, uint8_t bytes[10]);

}  // namespace deckcore
