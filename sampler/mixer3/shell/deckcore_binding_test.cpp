#include "shell/deckcore_binding.h"

#include <gtest/gtest.h>

#include "deckcore/timebase.h"

TNV_DECKCORE_IMPORT(timeGetExactTime)


TEST(DeckcoreBinding, BindsAnExportByNameAtFirstCall) {
  const double a = dc::timeGetExactTime();
  const double b = dc::timeGetExactTime();
  EXPECT_GE(b, a);
}

TEST(DeckcoreBinding, MissingSymbolIsReportedByName) {
  turnova::DeckcoreExport<double()> missing{"noSuchDeckcoreExport"};
  try {
    missing();
    FAIL() << "expected a bind error";
  } catch (const turnova::DeckcoreBindError& e) {
    EXPECT_NE(std::string(e.what()).find("noSuchDeckcoreExport"), std::string::npos);
  }
}
