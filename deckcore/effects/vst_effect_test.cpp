#include "effects/vst_effect.h"

#include <gtest/gtest.h>

namespace deckcore {
namespace {

TEST(FormatParameterValue, EightCharactersOrHuge) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{0, "0.000000"},      {123.456, "123.4560"}, {-1.5, "-1.50000"},   {1e8, "Huge!"},
                        {0.5, "0.500000"},    {0.3, "0.300000"},     {1234567, "1234567."}, {-1e7, "Huge!"},
                        {99999999, "99999999."}, {12345678.9, "12345678."}};
  for (const Case& c : cases) EXPECT_EQ(formatParameterValue(c.value), c.text) << c.value;
  char small[4];
  formatParameterValue(123.456, small, sizeof small);
  EXPECT_STREQ(small, "123");
}

}  // namespace
}  // namespace deckcore
