/*
 * Checks the number helpers against tables of literal cases, one test for formatting and one for
 * parsing. The cases sit at the edges: the switch to exponent form, ties, trailing text, missing
 * digits and values beyond the type's range.
 */
#include "utils/numbers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace deckcore;

TEST(Numbers, FormatsWithClassicRules) {
  EXPECT_EQ(intToString(-42), "-42");
  EXPECT_EQ(int64ToString(INT64_MIN), "-9223372036854775808");
  const struct {
    double v;
    const char* text;
  } general[] = {{0.5, "0.5"}, {1234567.0, "1.23457e+06"}, {100.0, "100"},
                 {0.0001, "0.0001"}, {1e-5, "1e-05"}, {-2.25, "-2.25"}};
  for (const auto& c : general) EXPECT_EQ(doubleToString(c.v), c.text);
  EXPECT_EQ(doubleToStringFixed(2.0, 3), "2.000");
  EXPECT_EQ(doubleToStringFixed(2.5, 0), "2");  // ties to even, as printf
  // 1.25 is exact in binary, so this is a true tie and goes to the even digit 2.
  EXPECT_EQ(doubleToStringFixed(1.25, 1), "1.2");
}

TEST(Numbers, ParsesPrefixesAndSaturates) {
  const struct {
    const char* text;
    int64_t value;
  } ints[] = {{"12abc", 12}, {"abc", 0}, {"  -7", -7}, {"+3", 3}, {"", 0}, {"-", 0},
              {"99999999999999999999", INT64_MAX}, {"-9223372036854775808", INT64_MIN}};
  for (const auto& c : ints) EXPECT_EQ(toInt64(c.text), c.value) << c.text;
  // 3000000000 fits int64_t but not int, so this covers the clamp at int's own width.
  EXPECT_EQ(toInt("3000000000"), std::numeric_limits<int>::max());
  EXPECT_EQ(toInt("-3000000000"), std::numeric_limits<int>::min());
  const struct {
    const char* text;
    double value;
  } doubles[] = {{"1.5x", 1.5}, {" .25", 0.25}, {"-2e3", -2000.0}, {"abc", 0.0},
                 {"inf", 0.0}, {"nan", 0.0}, {"1e-999", 0.0}, {"1,5", 1.0}};
  for (const auto& c : doubles) EXPECT_DOUBLE_EQ(toDouble(c.text), c.value) << c.text;
  EXPECT_EQ(toDouble("1e999"), std::numeric_limits<double>::max());
}
