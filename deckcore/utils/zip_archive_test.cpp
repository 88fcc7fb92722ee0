/*
 * Runs listing and extraction against a real archive that Python builds for each fixture test,
 * with climbing, absolute, backslash, dot and link names in it. Results are judged by the returned
 * code, the file contents and the full set of paths left under the scratch root. The file name
 * rule is also checked alone, without an archive.
 */
#include "utils/zip_archive.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <set>

#include "utils/files.h"
#include "utils/test_support.h"
#include "utils/text.h"

using namespace deckcore;
namespace fs = std::filesystem;

namespace {

// Members are written with names exactly as given (python's zipfile keeps ZipInfo names).
constexpr const char* kMakeZip = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
def add(name, data, mode=0o100644):
    i = zipfile.ZipInfo(name); i.create_system = 3; i.external_attr = mode << 16
    z.writestr(i, data)
add('a/', b'', 0o040755)
add('a/b.mp3', b'mp3 bytes')
add('song.cdg', b'cdg' * 1000)
add('../../x', b'escaped')
add('/abs/y', b'absolute')
add('c\\d\\win.txt', b'backslashes')
add('..', b'dots')
add('link', b'/etc/passwd', 0o120777)
add('big.bin', b'\0' * 300000)
z.close()
)PY";

class Zip : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    root_ = scratch_.path();
    archive_ = root_ + "/test.zip";
    target_ = root_ + "/target";
    fs::create_directories(target_);
    ASSERT_TRUE(writeFileAtomically(root_ + "/make.py", kMakeZip));
    test::runCommand("python3 " + root_ + "/make.py " + archive_);
    // The script's output is not looked at, so a failed Python run shows up here as a missing
    // archive.
    ASSERT_TRUE(fileOrFolderExists(archive_));
  }

  // Every path under the root, relative to it, apart from the fixtures themselves.
  std::set<std::string> tree() const {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      const std::string rel = fs::relative(e.path(), root_).string();
      // Leftover temporary files are kept in the set, so a test that compares it also proves the
      // cleanup.
      if (rel != "test.zip" && rel != "make.py") out.insert(rel);
    }
    return out;
  }

  test::ScratchDir scratch_;
  std::string root_, archive_, target_;
};

}  // namespace

TEST_F(Zip, ListingEqualsUnzipInOrderAndDoesNotAccumulate) {
  std::vector<std::string> expected = split(test::runCommand("unzip -Z1 "+ archive_), "\n");
  // Guards the comparison below: a failed unzip would give some other count than the nine members
  // the script adds.
  ASSERT_EQ(expected.size(), 9u);
  EXPECT_EQ(listZipEntries(archive_), expected);
  EXPECT_EQ(listZipEntries(archive_), expected);
  EXPECT_TRUE(listZipEntries(root_ + "/missing.zip").empty());
  // This file exists but is no archive, unlike the missing one above.
  EXPECT_TRUE(listZipEntries(root_ + "/make.py").empty());
}

TEST_F(Zip, ExtractionDropsFoldersAndStaysInsideTheTarget) {
  EXPECT_EQ(extractZipEntries(archive_, {"a/b.mp3", "song.cdg", "../../x", "/abs/y", "c\\d\\win.txt"},
                              target_),
            kZipOk);
  EXPECT_EQ(readFileToString(target_ + "/b.mp3"), "mp3 bytes");
  EXPECT_EQ(readFileToString(target_ + "/x"), "escaped");
  EXPECT_EQ(readFileToString(target_ + "/y"), "absolute");
  EXPECT_EQ(readFileToString(target_ + "/win.txt"), "backslashes");
  // The exact set shows that no folder such as "target/a" was made and no ".tnvpart" file stayed
  // behind.
  EXPECT_EQ(tree(), (std::set<std::string>{"target", "target/b.mp3", "target/song.cdg", "target/x",
                                           "target/y", "target/win.txt"}));
}

TEST_F(Zip, ExtractionReplacesFilesAndNeverFollowsPlantedLinks) {
  ASSERT_TRUE(writeFileAtomically(target_ + "/b.mp3", "old"));
  ASSERT_TRUE(writeFileAtomically(root_ + "/victim", "mine"));
  // Writing through this link would change victim; the rename puts a regular file in the link's
  // place instead.
  fs::create_symlink(root_ + "/victim", target_ + "/x");
  EXPECT_EQ(extractZipEntries(archive_, {"a/b.mp3", "../../x"}, target_), kZipOk);
  EXPECT_EQ(readFileToString(target_ + "/b.mp3"), "mp3 bytes");
  EXPECT_EQ(readFileToString(root_ + "/victim"), "mine");
  EXPECT_FALSE(fs::is_symlink(target_ + "/x"));
  EXPECT_EQ(readFileToString(target_ + "/x"), "escaped");
}

TEST_F(Zip, RefusedMembersAndProblemsAreReported) {
  const struct {
    std::vector<std::string> names;
    int result;
  } cases[] = {
      {{"a/"}, kZipOk},                       // a folder entry writes nothing
      {{"link"}, kZipMemberRefused},          // links are never made
      {{".."}, kZipMemberRefused},
      {{"not-there"}, kZipMemberMissing},
      {{"song.cdg", "not-there"}, kZipMemberMissing},
  };
  // The cases share one target folder, so files written by one are still there for the check after
  // the loop.
  for (const auto& c : cases) EXPECT_EQ(extractZipEntries(archive_, c.names, target_), c.result);
  // song.cdg is there although its case also named a missing member: a problem with one name does
  // not stop the others. The refused link left nothing.
  EXPECT_EQ(tree(), (std::set<std::string>{"target", "target/song.cdg"}));
  EXPECT_EQ(extractZipEntries(root_ + "/missing.zip", {"x"}, target_), kZipArchiveUnreadable);
  // Extraction does not make the target folder, so a missing one is a write failure.
  EXPECT_EQ(extractZipEntries(archive_, {"song.cdg"}, root_ + "/no-folder"), kZipWriteFailed);
}

TEST_F(Zip, SizeLimitStopsABomb) {
  ZipLimits limits;
  // Below the 300000 bytes big.bin unpacks to, though its zeros deflate to far less: the limit has
  // to work on unpacked bytes.
  limits.maxTotalBytes = 100000;
  EXPECT_EQ(extractZipEntries(archive_, {"big.bin"}, target_, limits), kZipMemberRefused);
  // The part written before the limit was met is removed as well.
  EXPECT_EQ(tree(), (std::set<std::string>{"target"}));
}

TEST(ZipNames, SafeMemberFileName) {
  // An empty expected name means refused. The last pair holds bytes above 0x7F, which must pass
  // unchanged.
  const struct {
    const char *member, *file;
  } cases[] = {{"a/b.mp3", "b.mp3"}, {"../../x", "x"}, {"/abs/y", "y"}, {"c\\d.txt", "d.txt"},
               {"..", ""},            {"a/..", ""},     {"a/", ""},      {"bad\x01name", ""},
               {"x\x7f", ""},         {"\xC3\xA9t\xC3\xA9.mp3", "\xC3\xA9t\xC3\xA9.mp3"}};
  for (const auto& c : cases) EXPECT_EQ(safeMemberFileName(c.member), c.file) << c.member;
  // One byte over the 255 allowed: the name is refused, not cut short.
  EXPECT_EQ(safeMemberFileName(std::string(256, 'a')), "");
}
