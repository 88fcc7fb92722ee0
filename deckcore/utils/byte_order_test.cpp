/*
 * Checks the byte-order helpers against fixed bytes: the swaps in place, the readers on one shared
 * buffer, and the 80-bit conversions in both directions. What uintToExtended writes is a complete
 * number only once byte 0 is set to 0x40, so the tests that use it do that before they compare or
 * read back.
 */
#include "utils/byte_order.h"

#include <gtest/gtest.h>

using namespace deckcore;

TEST(ByteOrder, Swaps) {
  uint16_t a = 0x1234;
  swapBytes16(a);
  EXPECT_EQ(a, 0x3412);
  uint32_t b = 0x11223344;
  swapBytes32(b);
  EXPECT_EQ(b, 0x44332211u);
}

TEST(ByteOrder, ExtendedOf44100MatchesAiffHeaderBytes) {
  uint8_t x[10];
  uintToExtended(44100, x);
  x[0] = 0x40;
  const uint8_t want[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(x, want, 10));
}

TEST(ByteOrder, ExtendedRoundTripsEverySampleRate) {
  uint8_t x[10];
  // ASSERT ends the test at the first wrong rate, where EXPECT could report up to 184001 failures.
  for (uint32_t rate = 8000; rate <= 192000; ++rate) {
    uintToExtended(rate, x);
    x[0] = 0x40;
    ASSERT_EQ(extendedToUInt(x), rate);
  }
}

TEST(ByteOrder, ExtendedFromOutsideFilesStaysInRange) {
  const struct {
    // Initializers shorter than ten bytes leave the rest zero, so the short cases are still full
    // ten-byte numbers.
    uint8_t bytes[10];
    uint32_t value;
  } cases[] = {
      {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0xFF, 0xFF}, 44100},  // low mantissa bytes ignored
      {{0x40, 0x0E, 0xAC, 0x44, 0xFF, 0xFF}, 44101},     // 44100.99... rounds up
      {{0x40, 0x0D, 0xAC, 0x44}, 22050},
      {{0x40, 0x00, 0xC0}, 3},                            // 1.5 * 2 = 3
      {{0x3F, 0xFF, 0xC0}, 2},                            // 1.5 rounds half up
      {{0x3F, 0xFE, 0x80}, 1},                            // 0.5 rounds half up
      {{0x3F, 0xFD, 0x80}, 0},                            // 0.25
      {{0x7F, 0xFF, 0x80}, 0xFFFFFFFFu},                  // exponent far too large
      {{0x40, 0x1E, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
      {{0xC0, 0x0E, 0xAC, 0x44}, 44100},                  // sign ignored
  };
  for (const auto& c : cases) EXPECT_EQ(extendedToUInt(c.bytes), c.value);
}

TEST(ByteOrder, ReadersTakeTheirByteOrder) {
  // The top bit of 0xF8 lands in bit 31 of the little-endian result, so a sign error would show
  // there.
  const uint8_t b[4] = {0x12, 0x34, 0x56, 0xF8};
  EXPECT_EQ(readLe16(b), 0x3412);
  EXPECT_EQ(readBe16(b), 0x1234);
  EXPECT_EQ(readLe32(b), 0xF8563412u);
  EXPECT_EQ(readBe32(b), 0x123456F8u);
}
