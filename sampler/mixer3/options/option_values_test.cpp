// The typed-value rules the widget tests do not reach on their own: memory shown as whole
// megabytes (halves to even), equaliser numbers beyond the four types, addresses with a login.
#include "options/option_values.h"

#include <gtest/gtest.h>

namespace turnova::options {
namespace {

TEST(OptionValues, MegabytesShowHalvesToTheEvenNumber) {
  EXPECT_EQ(megabytesText(524288), "0");
  EXPECT_EQ(megabytesText(1572864), "2");
  EXPECT_EQ(megabytesText(2621440), "2");
  EXPECT_EQ(megabytesText(47185920), "45");
}

TEST(OptionValues, EqualizerNumbersAreHeldToTheFourTypes) {
  EXPECT_EQ(eqTypeFrom(QStringLiteral("4-Band")), 3);
  EXPECT_EQ(eqTypeFrom(QStringLiteral("7")), 3);
  EXPECT_EQ(eqTypeFrom(QStringLiteral("-1")), 0);
  EXPECT_EQ(eqTypeFrom(QStringLiteral("passing")), 0) << "names are exact";
  EXPECT_EQ(eqTypeText(3), "4-Band");
  EXPECT_EQ(eqTypeText(9), "9");
}

TEST(OptionValues, ServerAddressesCarryNoLoginAndNeedAHost) {
  EXPECT_FALSE(cdDatabaseServerFrom(QStringLiteral("http://user:secret@cd.example")));
  EXPECT_FALSE(cdDatabaseServerFrom(QStringLiteral("http://")));
  EXPECT_FALSE(cdDatabaseServerFrom(QStringLiteral("http://a b")));
  EXPECT_EQ(cdDatabaseServerFrom(QStringLiteral(" http://cd.example:8880/cddb ")), "http://cd.example:8880/cddb");
  EXPECT_EQ(fadeTimeFrom(QStringLiteral("-0.05")), 0.1f);
}

}  // namespace
}  // namespace turnova::options
