/*
 * Checks path splitting, roots, joining and conversion with literal strings, and the lookup
 * without case against a real file in a scratch directory. The tables mix both separators and
 * include empty parts.
 */
#include "utils/paths.h"

#include "utils/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace deckcore;

TEST(Paths, SplitsAtBothSeparators) {
  const struct {
    const char *path, *name, *folder;
  } cases[] = {
      {"/music/a.mp3", "a.mp3", "/music/"},
      {"C:\\music\\a.mp3", "a.mp3", "C:\\music\\"},
      {"C:/music\\sub/a.mp3", "a.mp3", "C:/music\\sub/"},
      {"a.mp3", "a.mp3", ""},
      {"/music/", "", "/music/"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getFileName(c.path), c.name) << c.path;
    EXPECT_EQ(getFolderPath(c.path), c.folder) << c.path;
  }
}

TEST(Paths, Roots) {
  // The share and the drive each appear twice, with and without something after them, because the
  // root is only recognised when more follows.
  const struct {
    const char *path, *root;
  } cases[] = {{"/home/x.mp3", "/"},          {"\\\\nas\\share\\x.mp3", "\\\\nas\\share"},
               {"\\\\nas\\share", ""},        {"D:\\x", "D:"},
               {"C:", ""},                    {"x.mp3", ""}};
  for (const auto& c : cases) EXPECT_EQ(getPathRoot(c.path), c.root) << c.path;
}

TEST(Paths, JoinAndConvert) {
  EXPECT_EQ(joinPath("/a", "b"), "/a/b");
  EXPECT_EQ(joinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(joinPath("/a/", "/b"), "/a/b");
  EXPECT_EQ(joinPath("", "b"), "b");
  EXPECT_EQ(joinPath("/a", ""), "/a");
  EXPECT_EQ(fromWindowsPath("music\\sub\\a.mp3"), "music/sub/a.mp3");
}

TEST(Paths, FindsShippedFileByExactNameThenWithoutCase) {
  test::ScratchDir scratch;
  const std::filesystem::path dir = scratch.path();
  // The temporary stream closes at the end of this statement, so the file exists before the first
  // lookup.
  std::ofstream(dir / "Skin.XML") << "x";
  const std::string d = dir.string();
  EXPECT_EQ(findFileNoCase(d, "Skin.XML"), d + "/Skin.XML");
  // On a case-sensitive file system the exact lookup fails here and the directory scan returns the
  // name as stored, not as asked for.
  EXPECT_EQ(findFileNoCase(d, "skin.xml"), d + "/Skin.XML");
  EXPECT_EQ(findFileNoCase(d, "other.xml"), "");
  EXPECT_EQ(findFileNoCase(d + "/missing", "skin.xml"), "");
}
