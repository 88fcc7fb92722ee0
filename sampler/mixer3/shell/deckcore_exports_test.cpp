// The engine's foundation exports, as the main program reaches them: by exact name in
// libdeckcore.so, bound at first call.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "deckcore/files.h"
#include "deckcore/strings.h"
#include "deckcore/timebase.h"
#include "shell/deckcore_binding.h"
#include "tests/support/build_paths.h"

// Checks twelve engine functions in two independent ways: by reading the library's dynamic symbol
// table with nm, and by calling them through the dc:: imports declared here. The first test's body
// calls no import, so it can point at one absent name even when binding throws and ends the second
// test at its first call. The first test repeats the names by hand, so both lists must be kept in
// step.
TNV_DECKCORE_IMPORT(timeGetExactTime)
TNV_DECKCORE_IMPORT(getRAMinMB)
TNV_DECKCORE_IMPORT(getBatteryStatus)
TNV_DECKCORE_IMPORT(getVBStringFromTString)
TNV_DECKCORE_IMPORT(base64decode)
TNV_DECKCORE_IMPORT(oggImgToAPIC)
TNV_DECKCORE_IMPORT(vbStrCmp_CI)
TNV_DECKCORE_IMPORT(sql_strlength)
TNV_DECKCORE_IMPORT(getLengthMsFromFile)
TNV_DECKCORE_IMPORT(getFileAttrib_ReadOnly)
TNV_DECKCORE_IMPORT(setFileAttrib_ReadOnly)
TNV_DECKCORE_IMPORT(dragFileToWindows)

TEST(DeckcoreExports, FoundationExportsAreListedByExactName) {
  const std::string command = "nm -D --defined-only " + std::string(TNV_BIN_DIR) + "/libdeckcore.so";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> defined;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char kind[8], name[400];
    // From "0000000000001a20 T base64decode" the address is skipped and the name kept. T marks a
    // global code symbol; a C++-mangled name would not match the plain one looked up below.
    if (sscanf(line, "%*s %7s %399s", kind, name) == 2 && std::string(kind) == "T") defined.insert(name);
  }
  pclose(p);
  for (const char* name :
       {"timeGetExactTime", "getRAMinMB", "getBatteryStatus", "getVBStringFromTString",
        "base64decode", "oggImgToAPIC", "vbStrCmp_CI", "sql_strlength", "getLengthMsFromFile",
        "getFileAttrib_ReadOnly", "setFileAttrib_ReadOnly", "dragFileToWindows"}) {
    EXPECT_EQ(defined.count(name), 1u) << name;
  }
}

TEST(DeckcoreExports, CalledThroughTheBinder) {
  const double t0 = dc::timeGetExactTime();
  EXPECT_GE(dc::timeGetExactTime(), t0);
  EXPECT_GT(dc::getRAMinMB(), 64);
  const float battery = dc::getBatteryStatus();
  EXPECT_GE(battery, 0.0f);
  EXPECT_LE(battery, 1.0f);

  // The main program's copy of an engine string: as many units as bytes, keep what comes back.
  const std::string euro = "\xE2\x82\xAC";
  std::u16string buffer(euro.size(), u'\0');
  // Three UTF-8 bytes make one UTF-16 unit, so a result of 1 cuts the buffer from 3 units to 1.
  buffer.resize(dc::getVBStringFromTString(euro.data(), 3, buffer.data(), 3, 0));
  EXPECT_EQ(buffer, u"\u20AC");

  uint8_t bytes[8];
  // Four base64 characters carry 4 x 6 = 24 bits, hence 3 bytes.
  EXPECT_EQ(dc::base64decode(u"QUJD", 4, bytes, sizeof bytes), 3);
  EXPECT_EQ(dc::oggImgToAPIC(u"QUJD", 4, bytes, sizeof bytes), 0);  // not a picture block
  EXPECT_EQ(dc::vbStrCmp_CI(u"abc", 3, u"ABC", 3), 0);
  EXPECT_EQ(dc::sql_strlength("abc"), 3);
  EXPECT_EQ(dc::getFileAttrib_ReadOnly("/nonexistent/file"), 0);
  EXPECT_EQ(dc::setFileAttrib_ReadOnly("/nonexistent/file", 1), 0);
  EXPECT_EQ(dc::dragFileToWindows(nullptr, "/nonexistent/file"), 0);
  int count = 0;
  EXPECT_GE(dc::getLengthMsFromFile("/nonexistent/file.wav", nullptr, &count), 0);
}
