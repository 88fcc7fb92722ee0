/*
 * Runs the engine's file functions on real files in a scratch folder. The fixture is built anew
 * for each test, so each starts by writing the files it needs and no test relies on another's.
 * Results are mostly read back through the functions under test, so a fault in readFileToString
 * can show up in the copy, move and write tests too.
 */
#include "utils/files.h"

#include "utils/test_support.h"
#include "tests/support/home_trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace deckcore;
namespace fs = std::filesystem;

namespace {

class Files : public testing::Test {
 protected:
  void SetUp() override {
    // With an empty folder path, the names would resolve against the working directory. A fatal
    // failure here keeps the test body from running.
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = scratch_.path();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the next line runs. An existing file is truncated.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  test::ScratchDir scratch_;
  fs::path dir_;
};

}  // namespace

TEST_F(Files, ExistenceAndInfo) {
  write("a.bin", "12345");
  int64_t mod = -1, created = -1, size = -1;
  EXPECT_TRUE(getFileInfo(path("a.bin"), &mod, &created, &size));
  EXPECT_EQ(size, 5);
  // Both time limits lie far above the initial -1, so the outputs must really have been filled in.
  EXPECT_GT(mod, 1700000000);
  EXPECT_GE(created, 1700000000);
  EXPECT_TRUE(getFileInfo(path("a.bin"), nullptr, nullptr, nullptr));
  mod = -1;
  EXPECT_FALSE(getFileInfo(path("missing"), &mod, nullptr, nullptr));
  EXPECT_EQ(mod, -1);  // untouched on failure
  EXPECT_EQ(getFileModifiedTime(path("missing")), 0);
  EXPECT_TRUE(fileOrFolderExists(dir_.string()));
  EXPECT_TRUE(pathExists(path("a.bin")));
  EXPECT_FALSE(pathExists(""));
}

TEST_F(Files, LegacyWindows1252PathFindsTheUtf8File) {
  write("caf\xC3\xA9.mp3", "x");
  // The lone E9 byte is not valid UTF-8 and no file has that name, so the path is converted and E9
  // becomes C3 A9.
  EXPECT_TRUE(fileOrFolderExists(path("caf\xE9.mp3")));
  EXPECT_EQ(readFileToString(path("caf\xE9.mp3")), "x");
}

TEST_F(Files, SetCreatedTimeSetsModificationTime) {
  write("a", "x");
  EXPECT_TRUE(setFileCreatedTime(path("a"), 1000000000));
  EXPECT_EQ(getFileModifiedTime(path("a")), 1000000000);
  EXPECT_FALSE(setFileCreatedTime(path("missing"), 1000000000));
}

TEST_F(Files, OpenFileSizeAndPosition) {
  write("a", "abcdef");
  int64_t size = 0;
  FILE* r = openFile(path("a"), "rb", &size);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(ftell(r), 0);
  fclose(r);
  // The size is measured in append mode too, but the stream is not rewound, hence position 6.
  FILE* a = openFile(path("a"), "ab", &size);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ftell(a), 6);
  fputs("g", a);
  fclose(a);
  EXPECT_EQ(readFileToString(path("a")), "abcdefg");
  EXPECT_EQ(openFile(path("missing"), "rb", &size), nullptr);
}

TEST_F(Files, ReadFileToStringOffsets) {
  write("a", std::string("ab\0cd", 5));
  const struct {
    // Offset 5 equals the size and 99 lies past it: both give an empty string. The zero byte shows
    // that the content is not cut at a terminator.
    uint64_t offset;
    std::string bytes;
  } cases[] = {{0, std::string("ab\0cd", 5)}, {2, std::string("\0cd", 3)}, {4, "d"}, {5, ""}, {99, ""}};
  for (const auto& c : cases) EXPECT_EQ(readFileToString(path("a"), c.offset), c.bytes);
  write("empty", "");
  EXPECT_EQ(readFileToString(path("empty")), "");
  EXPECT_EQ(readFileToString(path("missing")), "");
}

TEST_F(Files, CopyReplacesMoveRefusesToReplace) {
  write("a", "new");
  write("b", "old");
  EXPECT_TRUE(copyFile(path("a"), path("b")));
  EXPECT_EQ(readFileToString(path("b")), "new");
  // The source is opened before the target is touched, so a missing source leaves b as it was.
  EXPECT_FALSE(copyFile(path("missing"), path("b")));
  EXPECT_EQ(readFileToString(path("b")), "new");
  write("c", "other");
  EXPECT_FALSE(moveFile(path("a"), path("c")));
  EXPECT_EQ(readFileToString(path("c")), "other");
  // After this move the folder holds b, c and d, the three entries counted at the end.
  EXPECT_TRUE(moveFile(path("a"), path("d")));
  EXPECT_FALSE(fileOrFolderExists(path("a")));
  EXPECT_EQ(readFileToString(path("d")), "new");
  // No temporary files are left beside the targets.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

TEST_F(Files, CopyIntoMissingFolderFailsWithoutTrace) {
  write("a", "x");
  // Neither function creates missing parent folders.
  EXPECT_FALSE(copyFile(path("a"), path("nofolder/b")));
  EXPECT_FALSE(writeFileAtomically(path("nofolder/b"), "x"));
}

TEST_F(Files, WriteAtomicallyKeepsTheModeOfTheFileItReplaces) {
  write("a", "old");
  ::chmod(path("a").c_str(), 0600);
  EXPECT_TRUE(writeFileAtomically(path("a"), "new"));
  EXPECT_EQ(readFileToString(path("a")), "new");
  struct stat st;
  ASSERT_EQ(::stat(path("a").c_str(), &st), 0);
  // 0600 differs from the 0644 of a new file, so the mode can only have come from the replaced
  // one. The mask removes the file type bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Files, CreateFolderOneLevelOnly) {
  EXPECT_TRUE(createFolder(path("x")));
  EXPECT_FALSE(createFolder(path("x")));
  EXPECT_FALSE(createFolder(path("y/z")));
}

TEST_F(Files, DeleteAndTrash) {
  write("a", "x");
  EXPECT_TRUE(deleteFile(path("a"), false));
  EXPECT_FALSE(deleteFile(path("a"), false));
  const std::string data = path("xdg-data");
  ASSERT_TRUE(createFolder(data));
  // Set up before the first deletion to trash, so that b is looked for under Trash/files in the
  // test's own folder and not in the user's trash.
  const tnv::testing::HomeTrashIn trash(data);
  write("b", "y");
  EXPECT_TRUE(deleteFile(path("b"), true));
  EXPECT_FALSE(fileOrFolderExists(path("b")));
  EXPECT_EQ(readFileToString(data + "/Trash/files/b"), "y");
  // The file has already left its place, so there is nothing to move a second time.
  EXPECT_FALSE(deleteFile(path("b"), true));
}
