#include "shell/deckcore_binding.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>

#include "deckcore/tag_cache.h"
#include "deckcore/timebase.h"

TNV_DECKCORE_IMPORT(timeGetExactTime)
TNV_DECKCORE_IMPORT(tc_setOptions)

namespace turnova {
namespace {

std::string bindMessage() {
  std::string message;
  try {
    bindDeckcoreImports();
  } catch (const DeckcoreBindError& e) {
    message = e.what();
  }
  // The engine library pulls in pixman, whose start-up records are reachable only from its own
  // globals: unloaded with the engine between the cases, they would read as leaks at exit.
  dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return message;
}

TEST(DeckcoreBinding, EveryImportOfTheProgramBindsToTheEngineLibrary) {
  EXPECT_EQ(bindMessage(), "");
  const auto names = deckcoreImportNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "tc_setOptions"), names.end());
  const double a = dc::timeGetExactTime();
  EXPECT_GE(dc::timeGetExactTime(), a);
}

TEST(DeckcoreBinding, EveryMissingExportIsNamedTogetherInOneMessage) {
  DeckcoreExport<double()> missing{"noSuchDeckcoreExport"};
  const std::string withMissing = bindMessage();
  EXPECT_NE(withMissing.find("lacks the functions noSuchDeckcoreExport"), std::string::npos) << withMissing;

  // A library that lacks one export the program uses: that one is named, no other. A call of
  // any import binds all of them first, so it reports the same.
  unbindDeckcoreImports();
  setDeckcoreFolder(TNV_BINDING_FIXTURE_DIR);
  const std::string lacking = bindMessage();
  EXPECT_NE(lacking.find("tc_setOptions"), std::string::npos) << lacking;
  EXPECT_NE(lacking.find("noSuchDeckcoreExport"), std::string::npos) << lacking;
  EXPECT_EQ(lacking.find("timeGetExactTime"), std::string::npos) << lacking;
  EXPECT_THROW(dc::timeGetExactTime(), DeckcoreBindError);

  unbindDeckcoreImports();
  setDeckcoreFolder("");
}

TEST(DeckcoreBinding, AMissingLibraryIsNamed) {
  unbindDeckcoreImports();
  setDeckcoreFolder("/nonexistent/engine");
  EXPECT_NE(bindMessage().find("/nonexistent/engine/libdeckcore.so"), std::string::npos);
  unbindDeckcoreImports();
  setDeckcoreFolder("");
}

}  // namespace
}  // namespace turnova
