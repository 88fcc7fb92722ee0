// Playlist files: lists written and read back with their remarks, line ends and legacy bytes,
// missing and network entries, and writes that never lose the list already there.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "library/cache/library_test_support.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"

namespace deckcore {
namespace {

using test::writeTaggedMp3;

// One entry flattened to plain values, so a single comparison checks path, title and remarks
// together.
struct Listed {
  std::string path, title, singer;
  int64_t lastPlay;
  bool operator==(const Listed&) const = default;
};

// Lets a failed expectation print the entries readably.
std::ostream& operator<<(std::ostream& out, const Listed& e) {
  return out << "{" << e.path << ", " << e.title << ", " << e.singer << ", " << e.lastPlay << "}";
}

class Playlists : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    // The trailing slash matters, as the tests append file names directly.
    music = dir / "music/";
    std::filesystem::create_directories(music + "sub");
    std::filesystem::create_directories(dir / "other");
    cache = std::make_unique<TagCache>(dir / "tagcache2.db");
  }
  void TearDown() override {
    // The cache goes first, so whatever it prints while closing is still captured. The text is
    // shown again just for a failed test.
    cache.reset();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fputs(printed.c_str(), stdout);
  }
  std::vector<Listed> read(const std::string& list) {
    TagCacheDirectory* folder = cache->getFolder(list, false, false, true, 0);
    std::vector<Listed> out;
    for (int i = 0; i < folder->getNbTags(); ++i) {
      const auto entry = folder->getEntry(i);
      // A last play of -1 means the folder had no entry at this index, which 0, an entry without a
      // last play, would hide.
      out.push_back({folder->getTag(i)->path, folder->getTag(i)->getFrameText("TIT2"),
                     entry && entry->singer ? *entry->singer : "", entry ? entry->lastPlayTime : -1});
    }
    return out;
  }

  test::ScratchDir dir;
  std::string music;
  std::unique_ptr<TagCache> cache;
};

TEST_F(Playlists, WrittenListsReadBackWithTheirRemarks) {
  // The third file lies outside the list's folder, so it must be written with its absolute path
  // even when relative paths are asked for.
  const std::string a = music + "a.mp3", b = music + "sub/b.mp3", c = dir / "other/c.mp3";
  writeTaggedMp3(a, {{"TIT2", "A"}});
  writeTaggedMp3(b, {{"TIT2", "B"}});
  writeTaggedMp3(c, {{"TIT2", "C"}});
  const std::string list = music + "set.m3u";
  TagCacheDirectory* folder = cache->getFolder(list, false, false, false, 0);
  for (const std::string& path : {a, b, c}) folder->addTag(cache->getTag(path));
  // A singer text comes from the network: line breaks and markup never reach the list.
  folder->setSinger(0, "Ann\r\n<b>e");
  folder->setLastPlayTime(0, 1700000000);
  folder->setSinger(1, "Bo");
  // Single characters are dropped, not whole tags: losing the line break, "<" and ">" leaves the
  // "b" of the tag in the name.
  EXPECT_EQ(folder->getSinger(0), "Annbe");
  ASSERT_TRUE(folder->writePlaylist(list, true));
  // The last entry has neither singer nor last play, so no remark line precedes it.
  EXPECT_EQ(readFileToString(list),
            "#EXTTNV: <singer>Annbe</singer><lastplaytime>1700000000</lastplaytime>\na.mp3\n"
            "#EXTTNV: <singer>Bo</singer>\nsub/b.mp3\n" +
                c + "\n");
  EXPECT_EQ(read(list), (std::vector<Listed>{{a, "A", "Annbe", 1700000000}, {b, "B", "Bo", 0}, {c, "C", "", 0}}));

  // Written again unchanged to its own file: not rewritten.
  test::setModifiedTime(list, 1600000000);
  // The first write cleared `changed`, so this one returns true before touching the file. A
  // rewrite would replace the old time stamped above.
  EXPECT_TRUE(folder->writePlaylist(list, true));
  EXPECT_EQ(getFileModifiedTime(list), 1600000000);
}

TEST_F(Playlists, LineEndsRemarksAndLegacyBytes) {
  writeTaggedMp3(music + "a.mp3", {{"TIT2", "A"}});
  writeTaggedMp3(music + "b.mp3", {{"TIT2", "B"}});
  writeTaggedMp3(music + "caf\xc3\xa9.mp3", {{"TIT2", "Cafe"}});
  const std::string a = music + "a.mp3", b = music + "b.mp3";
  // Without any "\n" the text splits into one line, which makes readM3u split on "\r" instead. The
  // doubled "\r" gives an empty line, and that must not discard the remark waiting for the first
  // track.
  writeFileAtomically(music + "cr.m3u", "#EXTTNV: <singer>S</singer>\r\r" + a + "\r" + b + "\r");
  EXPECT_EQ(read(music + "cr.m3u"), (std::vector<Listed>{{a, "A", "S", 0}, {b, "B", "", 0}}));
  // Backslashes and relative forms, as lists from other systems hold them.
  writeFileAtomically(music + "dos.m3u", "#EXTTNV: <SINGER>T</SINGER>\r\n\r\n.\\sub\\..\\a.mp3\r\n");
  // The upper-case element is still found, and ./sub/../a.mp3 resolves to a.mp3 on the text alone.
  EXPECT_EQ(read(music + "dos.m3u"), (std::vector<Listed>{{a, "A", "T", 0}}));
  // Remembered from reading, so that writePlaylist puts backslashes back.
  EXPECT_TRUE(cache->findLoadedFolder(music + "dos.m3u")->backslashPaths);

  const std::string cafe = music + "caf\xc3\xa9.mp3";
  for (const char* name : {"legacy.m3u", "legacy.m3u8"}) {
    // The accented letter becomes the single byte E9, which is not valid UTF-8 before the dot.
    // Both lists hold the same bytes and differ just in extension.
    test::runCommand("printf 'caf\xc3\xa9.mp3\\n' | iconv -f UTF-8 -t CP1252 > '" + music + name + "'");
  }
  // The invalid line is converted from Windows-1252, and the converted name exists on disk.
  EXPECT_EQ(read(music + "legacy.m3u"), (std::vector<Listed>{{cafe, "Cafe", "", 0}}));
  const auto utf8Only = read(music + "legacy.m3u8");
  ASSERT_EQ(utf8Only.size(), 1u);
  EXPECT_NE(utf8Only[0].path, cafe);  // the bytes stand as they are: no such file
  EXPECT_NE(utf8Only[0].title, "Cafe");
}

TEST_F(Playlists, MissingAndNetworkEntriesAreListedMissing) {
  // A file of the same name elsewhere in the library is another track.
  std::filesystem::create_directories(music + "elsewhere");
  writeTaggedMp3(music + "elsewhere/x.mp3", {{"TIT2", "Elsewhere"}});
  // Loads that folder into the cache, so a lookup by bare name would have a wrong track to find.
  cache->getFolder(music + "elsewhere/", false, false, false, 0);
  writeFileAtomically(music + "gone.m3u",
                      "gone/x.mp3\n//server/share/x.mp3\n\\\\server\\share\\y.mp3\nhttp://server/z.mp3\n");
  // Backslashes turn into slashes before the network check, so both server forms are kept as they
  // stand. The http line is no network path to this reader: it is joined to the list's folder, and
  // splitting on "/" drops the empty part, leaving "http:/server/z.mp3".
  EXPECT_EQ(read(music + "gone.m3u"), (std::vector<Listed>{{music + "gone/x.mp3", "", "", 0},
                                                          {"//server/share/x.mp3", "", "", 0},
                                                          {"//server/share/y.mp3", "", "", 0},
                                                          {music + "http:/server/z.mp3", "", "", 0}}));
}

TEST_F(Playlists, FailedWritesKeepTheOldList) {
  writeTaggedMp3(music + "a.mp3", {{"TIT2", "A"}});
  const std::string list = music + "keep.m3u";
  const std::string old = "#EXTTNV: <singer>Old</singer>\n" + music + "a.mp3\n";
  writeFileAtomically(list, old);
  TagCacheDirectory* folder = cache->getFolder(list, false, false, false, 0);
  folder->setSinger(0, "New singer with a long name");
  // Nothing else writes while writes are limited.
  ASSERT_TRUE(test::waitFor([&] { return !cache->isBusy(); }));
  // A full disk: the new text cannot be written.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tight = saved;
  // No file may now grow past 8 bytes. With SIGXFSZ ignored, the write fails with an error instead
  // of ending the process. Just the soft limit is lowered, so it can be raised again without
  // privileges.
  tight.rlim_cur = 8;
  setrlimit(RLIMIT_FSIZE, &tight);
  EXPECT_FALSE(folder->writePlaylist(list, false));
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(readFileToString(list), old);
  // A failed write must leave the folder marked as changed, or the next write to the same path
  // would return early and lose the new singer.
  EXPECT_TRUE(folder->changed);
  if (geteuid() != 0) {  // the owner of every folder writes into read-only ones
    // The list itself stays writable; it is the folder that refuses new files and renames, which
    // stops the temporary file.
    std::filesystem::permissions(music, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    EXPECT_FALSE(folder->writePlaylist(list, false));
    std::filesystem::permissions(music, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_EQ(readFileToString(list), old);
  }
  // With limit and permissions restored, the same unsaved edit now reaches the disk.
  ASSERT_TRUE(folder->writePlaylist(list, false));
  EXPECT_NE(readFileToString(list).find("New singer"), std::string::npos);
}

}  // namespace
}  // namespace deckcore
