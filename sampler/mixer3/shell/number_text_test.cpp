/*
 * Checks the number texts against tables of inputs and expected results, covering digit patterns,
 * the shortest settings text, and the lenient and the strict reading. The round-trip test joins
 * writer and reader: shortestNumberText produces a text, readItemNumber takes it back, and the
 * bits of both values must match. The tests share no state. Comparisons stream their input into
 * the failure message, which shows the table row at fault.
 */
#include "shell/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace turnova {
namespace {

TEST(NumberText, DigitPatternsRoundHalvesAwayFromZero) {
  struct Case {
    double value;
    const char* pattern;
    const char* text;
  };
  // 1.005 is stored as a double slightly below 1.005, so rounding its exact binary value would
  // give "1.00"; the row asks for "1.01", a rounding of the decimal digits. -0.004 must lose its
  // minus sign once it rounds to zero, and 9.96 has to carry into a new digit. The zeros of a
  // pattern are a minimum: 1234 under "0" keeps its four digits.
  const Case cases[] = {
      {59.4, "00", "59"},      {59.5, "00", "60"},        {-2.5, "0", "-3"},
      {5, "00", "05"},         {1.5, "0.00", "1.50"},     {1.005, "0.00", "1.01"},
      {0.004, "0.00", "0.00"}, {-0.004, "0.00", "0.00"},  {1024, "0 bytes", "1024 bytes"},
      {123.456, "000.00", "123.46"}, {9.96, "0.0", "10.0"}, {0.5, "0", "1"},
      {1234, "0", "1234"},     {0, "00", "00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatNumber(c.value, QString::fromLatin1(c.pattern)), QString::fromLatin1(c.text)) << c.value << " " << c.pattern;
}

TEST(NumberText, SettingsNumbersAreShortestWithoutLeadingZero) {
  struct Case {
    double value;
    NumberWidth width;
    const char* text;
  };
  // The width decides where E notation starts: 1e8 is already "1E+08" as a Single, while a Double
  // still writes 123456789012345 in full and changes at 1e15.
  const Case cases[] = {
      {0.5, NumberWidth::Single, ".5"},          {-0.25, NumberWidth::Single, "-.25"},
      {1e-5, NumberWidth::Single, "1E-05"},      {0.0001, NumberWidth::Double, ".0001"},
      {1.0, NumberWidth::Single, "1"},           {2000, NumberWidth::Double, "2000"},
      {0.003, NumberWidth::Double, ".003"},      {0.1, NumberWidth::Single, ".1"},
      {1234567, NumberWidth::Single, "1234567"}, {1e8, NumberWidth::Single, "1E+08"},
      {1e15, NumberWidth::Double, "1E+15"},      {123456789012345, NumberWidth::Double, "123456789012345"},
      {-1.5e-7, NumberWidth::Double, "-1.5E-07"}, {1e-300, NumberWidth::Double, "1E-300"},
      {0.0, NumberWidth::Double, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortestNumberText(c.value, c.width), QString::fromLatin1(c.text)) << c.value;
}

TEST(NumberText, SettingsNumbersReadBackBitEqual) {
  // 16777217 is 2^24 + 1, which a float cannot hold, so this entry is really 16777216. The list
  // also reaches close to the largest float and down to the smallest denormal.
  const float singles[] = {0.1f, 1.0f / 3.0f, 16777217.0f, 1e-30f, -3.4e38f, std::numeric_limits<float>::denorm_min()};
  for (float f : singles) {
    const auto back = readItemNumber(shortestNumberText(f, NumberWidth::Single));
    // Stops the test here when the text is refused, since the next line dereferences the optional.
    ASSERT_TRUE(back);
    // The reader returns a double, so it is narrowed first; a text with too few digits would land
    // on a neighbouring float and differ in its bits.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(*back)), std::bit_cast<std::uint32_t>(f)) << f;
  }
  const double doubles[] = {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e100, 5e-324, -123.456e-7};
  for (double d : doubles) {
    const auto back = readItemNumber(shortestNumberText(d, NumberWidth::Double));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(d)) << d;
  }
}

TEST(NumberText, ValReadsTheLeadingNumberAndHex) {
  struct Case {
    const char* text;
    double value;
  };
  // Four hex digits are a signed 16-bit value, so "&HFFFF" is -1, while the fifth digit of
  // "&h10000" makes it 65536. In " 1 2.5x" the inner blank is skipped and reading ends at the "x",
  // giving 12.5.
  const Case cases[] = {{"&h708", 1800}, {"&hA00", 2560}, {"&HFFFF", -1}, {"&h10000", 65536},
                        {" 1 2.5x", 12.5}, {"-.5", -0.5}, {"1E3", 1000}, {"abc", 0}, {"", 0}, {"&o17", 15}};
  for (const Case& c : cases) EXPECT_EQ(valOf(QString::fromLatin1(c.text)), c.value) << c.text;
  // As a whole number: cut toward zero, and held at an int's bounds.
  const std::pair<const char*, int> whole[] = {{"12.9", 12}, {"-3.7", -3}, {"x", 0}, {"5e126", std::numeric_limits<int>::max()},
                                               {"-1e99", std::numeric_limits<int>::min()}, {"2147483647", 2147483647}};
  // Converting a double beyond int's range is undefined in C++, so the bounds have to be applied
  // before the cast; 5e126 and -1e99 test this on both sides.
  for (const auto& [text, value] : whole) EXPECT_EQ(intValOf(QString::fromLatin1(text)), value) << text;
}

TEST(NumberText, ItemNumbersAreStrict) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {{"12", 12},        {" -3 ", -3},       {".5", 0.5},         {"-.25", -0.25},
                        {"1E-05", 1e-5},   {"1D+02", 100},     {"&h7D0", 2000},     {"#TRUE#", -1},
                        {"#FALSE#", 0},    {"", 0},            {"12abc", std::nullopt}, {"abc", std::nullopt},
                        {"1.2.3", std::nullopt}, {"--1", std::nullopt}, {"&hxyz", std::nullopt}};
  // Comparing the optionals themselves keeps a refused text apart from a text that reads as 0.
  for (const Case& c : cases) EXPECT_EQ(readItemNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

}  // namespace
}  // namespace turnova
