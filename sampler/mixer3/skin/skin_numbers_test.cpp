// The number rules of skin texts.
#include <gtest/gtest.h>

#include "skin/skin_numbers.h"

namespace turnova {
namespace {

TEST(SkinNumbers, LeadingNumberOfAText) {
  // Reading stops at the first character that cannot continue the number: "2e" has no exponent
  // digits and stays 2, "1,5" ends at the comma with 1.
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"42", 42},      {"  -3.5px", -3.5}, {"\t7", 7},     {".5", 0.5},    {"5.", 5},
               {"1e3", 1000},   {"2e", 2},          {"abc", 0},     {"", 0},        {"+8", 8},
               {"1,5", 1},      {"1 2", 1},         {"&H10", 0},    {"-", 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(leadingNumber(QString::fromUtf8(c.text)), c.value) << c.text;
  EXPECT_TRUE(isNumber(QStringLiteral(" 10.5 ")));
  EXPECT_FALSE(isNumber(QStringLiteral("10pt")));
  EXPECT_FALSE(isNumber(QStringLiteral("")));
}

TEST(SkinNumbers, HalvesRoundToEvenAndOverflowIsRaised) {
  EXPECT_EQ(toInt16(2.5), 2);
  EXPECT_EQ(toInt16(3.5), 4);
  EXPECT_EQ(toInt16(-2.5), -2);
  EXPECT_EQ(toInt16(11.2), 11);
  // Rounding comes before the range check, so 32767.4 still fits, while the half at 32767.5 goes
  // to the even neighbour and out of range.
  EXPECT_EQ(toInt16(32767.4), 32767);
  EXPECT_THROW(toInt16(32767.5), OverflowError);  // rounds to 32768
  EXPECT_THROW(toInt16(-32769), OverflowError);
  EXPECT_EQ(toInt32(-2147483648.0), INT32_MIN);
  EXPECT_THROW(toInt32(1e10), OverflowError);
  EXPECT_THROW(toInt32(std::nan("")), OverflowError);
}

TEST(SkinNumbers, DigitPatternsUseTheLocaleSeparator) {
  const QLocale c(QLocale::C), german(QLocale::German, QLocale::Germany);
  struct Case {
    // Halves here go away from zero, unlike toInt16: 2.5 shows as 3. The pattern sets only the
    // least number of digits, so 123.456 under "00" keeps all three; -0.04 rounds to zero and
    // loses its sign.
    double value;
    const char* pattern;
    const char* text;
  } cases[] = {{3.14159, "0.0", "3.1"}, {7, "00", "07"},      {123.456, "00", "123"}, {0.05, "0.0", "0.1"},
               {2.5, "0", "3"},         {-1.25, "0.0", "-1.3"}, {-0.04, "0.0", "0.0"}, {9.999, "00.00", "10.00"}};
  for (const Case& k : cases) EXPECT_EQ(formatDigitPattern(k.value, QString::fromLatin1(k.pattern), c), k.text) << k.pattern;
  EXPECT_EQ(formatDigitPattern(12.34, u"000.0", german), "012,3");
}

}  // namespace
}  // namespace turnova
