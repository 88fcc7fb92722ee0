/*
 * Checks the text formatters against tables of inputs and exact expected strings. The table loops
 * use EXPECT, so one wrong row does not hide the results of the others.
 */
#include "utils/formatting.h"

#include <gtest/gtest.h>

#include "utils/numbers.h"

using namespace deckcore;

// Rounding comes before the split into fields, so 3599.6 carries into the hour and 61.999 into the
// next second. -0.04 rounds to zero and loses its sign.
TEST(Formatting, FormatSeconds) {
  const struct {
    double seconds;
    int decimals;
    const char* text;
  } cases[] = {
      {3725.5, 1, "01:02:05.5"}, {65, 0, "01:05"},       {-0.04, 1, "00:00.0"},
      {-65, 0, "-01:05"},        {0.0, 2, "00:00.00"},   {-0.0, 0, "00:00"},
      {59.96, 1, "01:00.0"},     {3599.6, 0, "01:00:00"}, {59.4, 0, "00:59"},
      {360000, 0, "100:00:00"},  {5.05, 3, "00:05.050"}, {61.999, 2, "01:02.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatSeconds(c.seconds, c.decimals), c.text) << c.seconds << " " << c.decimals;
  }
}

// The unit changes one byte above each power of 1024, so 1048576 is still 1024.0 KB.
TEST(Formatting, FormatFileSizeBoundaries) {
  const struct {
    uint32_t bytes;
    const char* text;
  } cases[] = {{0, "0 bytes"},          {1024, "1024 bytes"},       {1025, "1.0 KB"},
               {1048576, "1024.0 KB"},  {1048577, "1.0 MB"},        {1073741824, "1024.0 MB"},
               {1073741825, "1.0 GB"},  {4294967295u, "4.0 GB"}};
  for (const auto& c : cases) EXPECT_EQ(formatFileSize(c.bytes), c.text);
}

TEST(Formatting, LocalTimeAndUnixTime) {
  // The expected texts hold only in UTC, and tzset must follow setenv for the new zone to take
  // effect.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(formatLocalTime("%Y-%m-%d %H:%M", 86400 * 365), "1971-01-01 00:00");
  EXPECT_EQ(formatLocalTime("\xC3\xA9t\xC3\xA9 %Y", 0), "\xC3\xA9t\xC3\xA9 1970");
  EXPECT_EQ(formatLocalTime("%%", 0), "%");
  // A result of 304 characters must come back whole.
  const std::string longPattern(300, 'x');
  EXPECT_EQ(formatLocalTime(longPattern + "%Y", 0), longPattern + "1970");
  EXPECT_GT(toInt64(currentUnixTimeString()), 1700000000);
}

TEST(Formatting, VirtualKeyNames) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{0x41, "a"},    {0x5A, "z"},     {0x35, "5"},     {0x6C, "l"},    {0x70, "F1"},
               {0x7B, "F12"},  {0x60, "NUM0"},  {0x69, "NUM9"},  {0x6E, "NUM."}, {0x11, "CTRL"},
               {0x0D, "ENTER"}, {0x2E, "DEL"},  {0x22, "PGDN"},  {0xBC, ","},    {0x07, ""}};
  for (const auto& c : cases) EXPECT_EQ(getVirtualKeyName(c.code), c.name) << c.code;
}
