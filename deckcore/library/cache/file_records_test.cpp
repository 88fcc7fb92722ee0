// Per-file records of the tag cache: waveforms, stored tags, plays, renamed and removed files,
// and the cleanup, checked on the database file with the sqlite3 tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "library/cache/library_test_support.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"

namespace deckcore {
namespace {

using test::sqlite;
using test::writeTaggedMp3;

// Gives each test a cache on a fresh database in a scratch folder. `dir` is declared before
// `cache` and so outlives it, which keeps the database file in place until the cache has closed.
class FileRecords : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    db = dir / "tagcache2.db";
    // The trailing slash is needed, since the tests append file names directly to this path.
    music = dir / "music/";
    std::filesystem::create_directory(music);
    cache = std::make_unique<TagCache>(db);
  }
  void TearDown() override {
    // The cache ends before the capture does, so whatever it prints while closing is caught too
    // and shown only for a failed test.
    cache.reset();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fputs(printed.c_str(), stdout);
  }
  // Tracks of the music folder, browsed so that they have rows.
  void tracks(std::initializer_list<std::pair<const char*, const char*>> namesAndTempos) {
    for (const auto& [name, tempo] : namesAndTempos) writeTaggedMp3(music + name, {{"TIT2", name}, {"TBPM", tempo}});
    // Filled in the foreground, so the rows exist when this returns. The refresh makes a second
    // call read the folder again.
    cache->getFolder(music, false, false, true, 0);
  }
  static TagCache::WaveForm waveForm(char fill, double maxHeight) {
    // The 0 for `incomplete` is not what comes back: setWaveForm writes 1 whatever it is given.
    return {std::string(4, fill), maxHeight, 0, std::string(4, 'l'), std::string(4, 'm'), std::string(4, 'h')};
  }

  test::ScratchDir dir;
  std::string db;
  std::string music;
  std::unique_ptr<TagCache> cache;
};

TEST_F(FileRecords, WaveformsByFileAndStripeCount) {
  // "_" matches any character in an SQL LIKE, so a lookup by pattern would mix up these two names.
  tracks({{"a_b.mp3", "120"}, {"axb.mp3", "121"}});
  const std::string ab = music + "a_b.mp3", axb = music + "axb.mp3";
  cache->setWaveForm(waveForm('3', 1234.5678), ab, 300);
  cache->setWaveForm(waveForm('1', 1), ab, 1000);
  // Remembered to show that storing 300 stripes again leaves the row of 1000 alone.
  const std::string rowOf1000 = sqlite(db, "SELECT ID FROM waveforms WHERE nbStripes=1000");
  cache->setWaveForm(waveForm('4', 2), ab, 300);
  cache->setWaveForm(waveForm('x', 3), axb, 300);
  // Four stores leave three rows, because the second one for 300 stripes replaced the first.
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM waveforms"), "3\n");
  EXPECT_EQ(sqlite(db, "SELECT ID FROM waveforms WHERE nbStripes=1000"), rowOf1000);

  TagCache::WaveForm read;
  ASSERT_TRUE(cache->getWaveForm(300, ab, &read));
  EXPECT_EQ(read.heights, "4444");
  EXPECT_EQ(read.maxHeight, 2);
  EXPECT_EQ(read.incomplete, 1);
  EXPECT_EQ(read.low + read.mid + read.high, "llllmmmmhhhh");
  ASSERT_TRUE(cache->getWaveForm(0, ab, &read));  // any stripe count: the first stored row
  // Storing 300 stripes again gave that row a higher ID, so the row of 1000 now comes first.
  EXPECT_EQ(read.heights, "1111");
  ASSERT_TRUE(cache->getWaveForm(300, axb, &read));
  EXPECT_EQ(read.heights, "xxxx");
  EXPECT_FALSE(cache->getWaveForm(300, music + "a%b.mp3", &read));

  cache->setWaveForm(waveForm('3', 1234.5678), axb, 1000);
  // The maximum is stored as rounded text, so 1234.5678 is kept as 1234.57.
  EXPECT_EQ(sqlite(db, "SELECT maxheight FROM waveforms WHERE nbStripes=1000 AND file=(SELECT ID FROM files WHERE "
                       "name='" + axb + "')"),
            "1234.57\n");
  EXPECT_EQ(TagCache::stripeByte(0), 1);
  EXPECT_EQ(TagCache::stripeByte(1), 255);
  EXPECT_EQ(TagCache::stripeByte(0.5), 128);
  // A file without rows stores nothing.
  cache->setWaveForm(waveForm('9', 1), music + "none.mp3", 300);
  // The three rows from before and the one of 1000 stripes for axb.mp3 make four.
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM waveforms"), "4\n");
}

TEST_F(FileRecords, StoredTagsByExactPath) {
  tracks({{"a_b.mp3", "120"}, {"axb.mp3", "121"}});
  const std::string ab = music + "a_b.mp3";
  CID3v2Tag tag;
  tag.readFromFile(ab);
  tag.setFrame("TIT2", "First", 3);
  cache->storeTag(&tag);
  const int64_t firstTime = tag.modifiedTime;
  // The later time makes it visible that an update does not touch updatedate.
  tag.modifiedTime += 50;
  tag.setFrame("TIT2", "Second", 3);
  cache->storeTag(&tag);
  EXPECT_EQ(sqlite(db, "SELECT count(*), updatedate FROM storedtags"), "1|" + std::to_string(firstTime) + "\n");
  CID3v2Tag back;
  ASSERT_TRUE(cache->getStoredTag(ab, back));
  EXPECT_EQ(back.getFrameText("TIT2"), "Second");
  CID3v2Tag other;
  EXPECT_FALSE(cache->getStoredTag(music + "axb.mp3", other));
  // This path has no stored tag, so the delete must leave the one row in place.
  cache->deleteStoredTag(music + "aXb.mp3");
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM storedtags"), "1\n");
  cache->deleteStoredTag(ab);
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM storedtags"), "0\n");
}

TEST_F(FileRecords, PlaysAreLoggedForTheExactPath) {
  tracks({{"a_b.mp3", "120"}, {"axb.mp3", "121"}});
  const std::string ab = music + "a_b.mp3";
  // Fetched before the play is logged, to show that logPlay also updates the tag object already
  // handed out.
  std::shared_ptr<CID3v2Tag> tag = cache->getTag(ab);
  const int plays = tag->playCount;
  cache->logPlay(ab, 1700000000);
  EXPECT_EQ(sqlite(db, "SELECT filename, playdate FROM playlog"), ab + "|1700000000\n");
  // A single line of output also proves that the row of axb.mp3 was not marked as played.
  EXPECT_EQ(sqlite(db, "SELECT name, lastplayeddate, playcount FROM files WHERE lastplayeddate IS NOT NULL"),
            ab + "|1700000000|1\n");
  EXPECT_EQ(tag->playCount, plays + 1);
  EXPECT_EQ(tag->lastPlayed, 1700000000);
}

TEST_F(FileRecords, RenamedFilesKeepTheirRecords) {
  tracks({{"old.mp3", "126"}});
  const std::string oldPath = music + "old.mp3";
  const std::string moved = dir / "moved/";
  std::filesystem::create_directory(moved);
  cache->setWaveForm(waveForm('7', 5), oldPath, 300);
  CID3v2Tag tag;
  tag.readFromFile(oldPath);
  cache->storeTag(&tag);
  // renameFile changes records only, so the test moves the file on the disk itself.
  std::filesystem::rename(oldPath, moved + "new.mp3");
  cache->renameFile(moved + "new.mp3", oldPath);
  EXPECT_EQ(cache->getTag(moved + "new.mp3")->getFrameText("TBPM"), "126");
  TagCache::WaveForm read;
  // The waveform is found under the new path through the file's unchanged ID, with no row of its
  // own rewritten.
  ASSERT_TRUE(cache->getWaveForm(300, moved + "new.mp3", &read));
  EXPECT_EQ(read.heights, "7777");
  CID3v2Tag stored;
  EXPECT_TRUE(cache->getStoredTag(moved + "new.mp3", stored));
  // The loaded object of the old folder must forget the file as well, not just the database.
  EXPECT_EQ(cache->findLoadedFolder(music)->getNbTags(), 0);
}

TEST_F(FileRecords, RemovedFilesLeaveEveryDatabase) {
  const std::string drive = dir / "drive/";
  std::filesystem::create_directory(drive);
  ASSERT_TRUE(cache->mount(dir / "drive.db", drive, TagCache::DriveAccess::Writable));
  const std::string path = drive + "x.mp3";
  // The path is entered by hand in the main and the drive's database, as removeFile has to clear
  // both.
  cache->mainDatabase()->exec("INSERT INTO files (name, folder) VALUES (?, 1)", {path});
  cache->getDatabaseForPath(path)->exec("INSERT INTO files (name, folder) VALUES (?, 1)", {path});
  // File 1 is the ID of the first row in the new drive database, which was inserted just above.
  cache->getDatabaseForPath(path)->exec("INSERT INTO frames (file, name, value) VALUES (1, 'TIT2', 'x')");
  cache->removeFile(path);
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM files"), "0\n");
  EXPECT_EQ(sqlite(dir / "drive.db", "SELECT count(*) FROM files"), "0\n");
  EXPECT_EQ(sqlite(dir / "drive.db", "SELECT count(*) FROM frames"), "0\n");
}

TEST_F(FileRecords, CleanupRepairsTemposAndKeepsAbsentDrives) {
  // Covers one division, two divisions and a tempo left alone; d.mp3 is deleted next and must lose
  // its row.
  tracks({{"a.mp3", "1280"}, {"b.mp3", "4600"}, {"c.mp3", "128"}, {"d.mp3", "90"}});
  std::filesystem::remove(music + "d.mp3");
  // Rows of vanished files and folders on this disk go; those of absent drives stay.
  const std::string gone = dir / "gone/";
  std::filesystem::create_directory(gone);
  writeTaggedMp3(gone + "g.mp3", {{"TIT2", "g"}});
  cache->getFolder(gone, false, false, false, 0);
  std::filesystem::remove_all(gone);
  // The process ID makes a name that should not exist under /mnt, so the path looks like a drive
  // that is not mounted.
  const std::string absent = "/mnt/tnv-absent-drive-" + std::to_string(getpid()) + "/";
  cache->mainDatabase()->exec("INSERT INTO folders (name, path) VALUES ('m', ?)", {absent});
  // No folder has the ID 99, so this row is judged only by the pass over single files.
  cache->mainDatabase()->exec("INSERT INTO files (name, folder) VALUES (?, 99)", {absent + "x.mp3"});
  const std::string usb = dir / "usb/";
  std::filesystem::create_directory(usb);
  ASSERT_TRUE(cache->mount(dir / "usb.db", usb, TagCache::DriveAccess::Writable));
  cache->getDatabaseForPath(usb)->exec("INSERT INTO folders (name, path) VALUES ('usb', ?)", {usb});
  cache->getDatabaseForPath(usb)->exec("INSERT INTO files (name, folder) VALUES (?, 1)", {usb + "u.mp3"});
  // Removing the folder after mounting stands in for a drive that was unplugged while its database
  // stayed open.
  std::filesystem::remove_all(usb);

  cache->cleanup();
  EXPECT_EQ(cache->getProgress(), 1.0);
  // Repaired tempos are written as blobs, and the cast makes the tool compare them as text. The
  // untouched 128 keeps its form without decimals.
  EXPECT_EQ(sqlite(db, "SELECT CAST(frames.value AS TEXT) FROM frames, files WHERE frames.file=files.ID AND "
                       "frames.name='TBPM' ORDER BY files.name"),
            "128.00\n46.00\n128\n");
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM files WHERE name LIKE '%/gone/%'"), "0\n");
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM folders WHERE path LIKE '%/gone/'"), "0\n");
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM files WHERE name LIKE '/mnt/%'"), "1\n");
  // Neither the file nor the folder row may go, although both paths are missing from the disk.
  EXPECT_EQ(sqlite(dir / "usb.db", "SELECT count(*) FROM files") + sqlite(dir / "usb.db", "SELECT count(*) FROM folders"),
            "1\n1\n");
  const std::string log = readFileToString(dir / "dblogfile.txt");
  // The two files are d.mp3 and g.mp3, the folder is gone/, and the two tempos are 1280 and 4600.
  // The messages run together because they are logged without line breaks.
  EXPECT_NE(log.find("*** Starting tag database cleanup2 files removed, 1 folders removed, 2 bpms updates.*** Tag "
                     "database cleanup finished"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace deckcore
