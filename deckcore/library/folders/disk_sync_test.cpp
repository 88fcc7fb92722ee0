// Disk folders through the tag cache: the first browse reads the files and writes their rows,
// later browses come from the rows and read only what changed; listing queries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "library/cache/library_test_support.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/paths.h"

namespace deckcore {
namespace {

using test::sqlite;
using test::writeTaggedMp3;

class DiskSync : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    db = dir / "tagcache2.db";
    music = dir / "music/";
    std::filesystem::create_directory(music);
    cache = std::make_unique<TagCache>(db);
  }
  void TearDown() override {
    cache.reset();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fputs(printed.c_str(), stdout);
  }
  // A new tag cache over the same database file, as the next run of the program has.
  void reopen() {
    cache.reset();
    cache = std::make_unique<TagCache>(db);
  }
  TagCacheDirectory* browse(bool refresh = false) { return cache->getFolder(music, false, false, refresh, 0); }
  // The count of tag reads is the process's: before a check counts the reads of a browse, the
  // worker has ended what it was given (the folders a new run resumes), however slow the machine.
  int64_t readsWhenIdle() {
    EXPECT_TRUE(test::waitFor([&] { return !cache->isBusy(); }));
    return tagFileReadCount.load();
  }
  static std::vector<std::string> titles(TagCacheDirectory* folder) {
    std::vector<std::string> out;
    for (int i = 0; i < folder->getNbTags(); ++i) out.push_back(folder->getTag(i)->getFrameText("TIT2"));
    std::sort(out.begin(), out.end());  // tracks come in the order the system lists their files
    return out;
  }

  test::ScratchDir dir;
  std::string db;
  std::string music;
  std::unique_ptr<TagCache> cache;
};

TEST(MediaFiles, KindsByExtension) {
  struct Case {
    const char* name;
    bool media;
    int kind;
  } cases[] = {{"song.MP3", true, 0}, {"a.flac", true, 0}, {"x.wave", true, 0}, {"clip.mkv", true, 1},
               {"v.webm", true, 1},   {"set.cue", true, 4}, {"cover.jpg", false, 0}, {".mp3", false, 0},
               {"mp3", false, 0},     {"a.mp4", true, 0}};
  for (const Case& c : cases) {
    int kind = -1;
    EXPECT_EQ(isMediaFile(c.name, &kind), c.media) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  EXPECT_TRUE(isPlaylistFile("/l/A.SPL"));
  EXPECT_FALSE(isPlaylistFile("/l/a.m3u8"));
  EXPECT_EQ(likeEscape("a_b%c*d'"), "a*_b*%c**d'");
  EXPECT_TRUE(isStorableFrame(CID3Frame("TXXX", "")));
  EXPECT_TRUE(isStorableFrame(CID3Frame("POPM", "")));
  EXPECT_FALSE(isStorableFrame(CID3Frame("APIC", "")));
  EXPECT_FALSE(isStorableFrame(CID3Frame("ETCO", "")));
}

TEST_F(DiskSync, FirstBrowseListsTracksAndWritesTheirRows) {
  writeTaggedMp3(music + "song.MP3", {{"TIT2", "Song"}, {"COMM", std::string("eng") + '\0' + std::string(2000, 'c')}});
  test::writeFile(music + "clip.mkv", "not really a film");
  test::writeFile(music + "set.cue", "PERFORMER \"DJ\"\nTITLE \"Set\"\nFILE \"set.wav\" WAVE\n");
  test::writeFile(music + "cover.jpg", "jpeg");
  TagCacheDirectory* folder = browse();
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->getProgress(), 1.0);
  EXPECT_EQ(folder->getNbTags(), 3);
  EXPECT_EQ(folder->getNbFiles(), 4);
  EXPECT_EQ(sqlite(db, "SELECT substr(name, length(name) - 7), type, incomplete FROM files ORDER BY name"),
            "clip.mkv|1|0\n/set.cue|1|0\nsong.MP3|1|1\n");
  // The long comment is kept cut, marked on its row and on its file's.
  EXPECT_EQ(sqlite(db, "SELECT length(value), incomplete FROM frames WHERE name='COMM'"), "512|1\n");
  EXPECT_EQ(sqlite(db, "SELECT incomplete, updatedate > 0 FROM folders WHERE path='" + music + "'"), "0|1\n");
}

TEST_F(DiskSync, TagFromRowsGetsTheFileFramesBackWhenWritten) {
  const std::string song = music + "song.mp3";
  const std::string picture = test::frame3("APIC", std::string("\0image/png\0\3\0PNGDATA", 21));
  const std::string cues = test::frame3("ETCO", test::bytes({2, 224, 0, 0, 0x03, 0xE8}));
  writeTaggedMp3(song, {{"TIT2", "Old"}, {"COMM", std::string("eng") + '\0' + "note"}}, picture + cues);
  const std::string before = test::runCommand("mid3v2 -l '" + song + "'");
  ASSERT_NE(before.find("APIC="), std::string::npos) << before;
  ASSERT_NE(before.find("ETCO="), std::string::npos) << before;

  // The sync keeps in memory what the rows keep.
  std::shared_ptr<CID3v2Tag> synced = browse()->getTag(0);
  EXPECT_TRUE(synced->incomplete);
  EXPECT_EQ(synced->findFrameObject("APIC"), nullptr);

  reopen();
  std::shared_ptr<CID3v2Tag> fromRows = browse()->getTag(0);
  CID3Frame* comment = fromRows->findFrameObject("COMM");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->additionalHeader, std::string("\x03" "eng", 4) + '\0');
  EXPECT_EQ(comment->getText(), "note");
  fromRows->setFrame("TIT2", "New title", 3);
  ASSERT_TRUE(fromRows->writeToFile(song));
  const std::string after = test::runCommand("mid3v2 -l '" + song + "'");
  EXPECT_NE(after.find("TIT2=New title"), std::string::npos) << after;
  EXPECT_NE(after.find("APIC="), std::string::npos) << after;
  EXPECT_NE(after.find("ETCO="), std::string::npos) << after;
  EXPECT_NE(after.find("COMM==eng=note"), std::string::npos) << after;
}

TEST_F(DiskSync, ComputedLengthOfAWavWithoutOne) {
  test::runCommand("sox -n -r 44100 -c 2 -b 16 '" + music + "tone.wav' synth 10 sine 440");
  cache->computeLength = true;
  TagCacheDirectory* folder = browse();
  ASSERT_EQ(folder->getNbTags(), 1);
  EXPECT_EQ(folder->getTag(0)->getFrameText("TLEN"), "10000");
  EXPECT_EQ(sqlite(db, "SELECT value FROM frames WHERE name='TLEN'"), "10000\n");
}

// Lengths wanted only after the folder was listed: its next visit (F5, a plain one, or the next
// run's fill from the rows) measures the tracks listed without one and keeps them in the rows.
// A file that cannot be measured is not tried again, nor any file re-read, at the visits after.
TEST_F(DiskSync, LengthsWantedAfterAListingAreMeasuredAtTheNextVisit) {
  const struct {
    const char* visit;
    std::function<TagCacheDirectory*()> next;
  } cases[] = {{"refresh", [this] { return browse(true); }},
               {"plain", [this] { return browse(); }},
               {"next run", [this] {
                  reopen();
                  cache->computeLength = true;
                  return browse();
                }}};
  test::runCommand("sox -n -r 44100 -c 2 '" + music + "tone.ogg' synth 2 sine 440");
  test::writeFile(music + "broken.mp3", "no audio here");
  const std::string length = "SELECT value FROM frames, files WHERE frames.file=files.ID AND frames.name='TLEN' AND "
                             "files.name='" + music + "tone.ogg'";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.visit);
    reopen();
    sqlite(db, "DELETE FROM frames WHERE name='TLEN'");
    ASSERT_EQ(browse()->getNbTags(), 2);
    EXPECT_EQ(sqlite(db, length), "");
    cache->computeLength = true;
    TagCacheDirectory* folder = c.next();
    ASSERT_EQ(folder->getNbTags(), 2);
    EXPECT_EQ(folder->getProgress(), 1.0);
    for (int i = 0; i < 2; ++i)
      if (getFileName(folder->getTag(i)->path) == "tone.ogg") {
        EXPECT_EQ(folder->getTag(i)->getFrameText("TLEN"), "2000");
      }
    EXPECT_EQ(sqlite(db, length), "2000\n");
    const int64_t reads = readsWhenIdle();
    browse(true);
    browse();
    EXPECT_EQ(tagFileReadCount.load() - reads, 0);
    cache->computeLength = false;
  }
}

TEST_F(DiskSync, LaterBrowsesReadOnlyWhatChanged) {
  for (const char* name : {"a", "b", "c"}) writeTaggedMp3(music + name + ".mp3", {{"TIT2", name}});
  std::filesystem::create_directory(music + "sub");
  writeTaggedMp3(music + "sub/s.mp3", {{"TIT2", "s"}});
  browse();
  cache->getFolder(music + "sub", false, false, false, 0);
  ASSERT_EQ(sqlite(db, "SELECT count(*) FROM files"), "4\n");

  reopen();
  int64_t reads = readsWhenIdle();
  TagCacheDirectory* folder = browse();
  EXPECT_EQ(tagFileReadCount.load() - reads, 0);
  EXPECT_EQ(titles(folder), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(folder->getNbFolders(), 1);

  // One touched file is read again and its rows rewritten.
  const std::string framesOfB = "SELECT frames.ID FROM frames, files WHERE frames.file=files.ID AND files.name='" +
                                music + "b.mp3'";
  const std::string oldRow = sqlite(db, framesOfB);
  test::setModifiedTime(music + "b.mp3", getFileModifiedTime(music + "b.mp3") + 100);
  reads = readsWhenIdle();
  browse(true);
  EXPECT_EQ(tagFileReadCount.load() - reads, 1);
  EXPECT_NE(sqlite(db, framesOfB), oldRow);

  // What vanished from the disk leaves the listing and the database.
  const std::string bRow = sqlite(db, "SELECT ID FROM files WHERE name='" + music + "b.mp3'");
  sqlite(db, "INSERT INTO waveforms (file, nbStripes) VALUES (" + bRow.substr(0, bRow.size() - 1) + ", 300)");
  std::filesystem::remove(music + "b.mp3");
  std::filesystem::remove_all(music + "sub");
  reopen();
  EXPECT_EQ(titles(browse()), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(browse()->getNbFolders(), 0);
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM files WHERE name LIKE '%b.mp3' OR name LIKE '%s.mp3'"), "0\n");
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM waveforms"), "0\n");
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM frames WHERE file NOT IN (SELECT ID FROM files)"), "0\n");
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM folders WHERE path LIKE '%/sub/'"), "0\n");
}

// A file listed while it was still being copied in, finished within the same second: its time
// alone says nothing changed, and the tag the copy brought must still be read.
TEST_F(DiskSync, AFileFinishedInTheSecondItWasListedIsReadAgain) {
  writeTaggedMp3(music + "a.mp3", {{"TIT2", "a"}});
  test::writeFile(music + "copied.mp3", test::readFile(test::plainMp3()));  // its tag has not arrived yet
  const int64_t second = getFileModifiedTime(music + "copied.mp3");
  EXPECT_EQ(titles(browse()).size(), 2u);
  writeTaggedMp3(music + "copied.mp3", {{"TIT2", "Arrived Whole"}});
  test::setModifiedTime(music + "copied.mp3", second);
  EXPECT_EQ(titles(browse(true)), (std::vector<std::string>{"Arrived Whole", "a"}));
  // Unchanged since, it is not read again.
  const int64_t reads = readsWhenIdle();
  browse(true);
  EXPECT_EQ(tagFileReadCount.load() - reads, 0);
}

TEST_F(DiskSync, BackgroundRequestReadsTheDirectoryOnce) {
  writeTaggedMp3(music + "a.mp3", {{"TIT2", "a"}});
  cache->logEnabled = true;
  TagCacheDirectory* folder = cache->getFolder(music, true, false, false, 0);
  ASSERT_TRUE(test::waitFor([&] { return folder->getProgress() >= 1 && !cache->isBusy(); }));
  const std::string log = readFileToString(dir / "dblogfile.txt");
  const std::string line = "*** readfilesAndFoldersFromDisk: " + music + " - ";
  const size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  EXPECT_EQ(folder->getNbTags(), 1);
}

// A first fill stopped in its disk pass (another folder asked for first) is not reported complete:
// the browser lists a folder at progress 1 and does not look again, so it would keep the tracks
// read so far. The worker is held inside the pass, before it reads one of the tracks.
TEST_F(DiskSync, AFirstFillStoppedWhileReadingTheDiskIsNotReportedComplete) {
  // The pass reads the files in the directory's own order, and must read a track before the
  // held one: the tracks listed tell that the pass has begun. The first held track is made before
  // the others (a file system that lists the newest first, as tmpfs does, lists it last); later
  // ones are named anew until one comes after a track (one that lists by a hash of the name).
  std::string held = music + "held0.mp3";
  writeTaggedMp3(held, {{"TIT2", "held"}});
  for (const char* name : {"a", "b", "c", "d"}) writeTaggedMp3(music + name + ".mp3", {{"TIT2", name}});
  int before = 0;
  for (int k = 1; k <= 50; ++k) {
    std::vector<std::string> folders, files;
    listDirectory(music, &folders, &files);
    before = static_cast<int>(std::find(files.begin(), files.end(), getFileName(held)) - files.begin());
    if (before > 0) break;
    std::filesystem::remove(held);
    held = music + "held" + std::to_string(k) + ".mp3";
    writeTaggedMp3(held, {{"TIT2", "held"}});
  }
  ASSERT_GT(before, 0);
  std::mutex holding;
  std::condition_variable released;
  bool release = false;
  cache->beforeDiskFile = [&](const std::string& path) {
    if (path != held) return;
    std::unique_lock lock(holding);
    released.wait(lock, [&] { return release; });
  };
  const std::string other = dir / "other/";
  std::filesystem::create_directory(other);
  // Both objects made before the worker starts: making one writes rows, which would wait for the
  // worker's transaction.
  cache->getFolder(other, true, false, false, 2);
  TagCacheDirectory* folder = cache->getFolder(music, true, false, false, 2);
  std::atomic<double> progressWhenStopped{-1};
  cache->beforeFill = [&](TagCacheDirectory* next) {
    if (next->path != other) return;
    progressWhenStopped = folder->getProgress();
    std::filesystem::remove(held);  // before the folder is filled again
  };
  ASSERT_EQ(cache->getFolder(music, true, false, false, 1), folder);
  // The pass has begun and is held before the track: the folder is asked to give way there.
  ASSERT_TRUE(test::waitFor([&] { return folder->getNbTags() == before; }));
  cache->getFolder(other, true, true, false, 1);
  {
    std::lock_guard lock(holding);
    release = true;
  }
  released.notify_all();
  ASSERT_TRUE(test::waitFor([&] { return progressWhenStopped >= 0; }));
  EXPECT_LT(progressWhenStopped, 1.0) << "a stopped fill was reported complete";
  // Queued again, it is filled whole.
  ASSERT_TRUE(test::waitFor([&] { return !cache->isBusy(); }));
  cache->beforeDiskFile = nullptr;
  EXPECT_EQ(folder->getProgress(), 1.0);
  EXPECT_EQ(titles(folder), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// The interface asks for a new file's tag (looked up, then read and written) while a fill of the
// same folder writes it: each writer looks for the row before making it, so without one block
// for both steps each finds none and both make one.
TEST_F(DiskSync, TwoFillsOfOneFolderRacingEachOtherLeaveOneRowAFile) {
  TagCacheDirectory* listed = browse();
  ASSERT_NE(listed, nullptr);
  TagCacheDirectory other(music, listed->database, cache.get(), true, false, 1);
  constexpr int kRounds = 5;
  constexpr int kFiles = 20;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
      paths.push_back(music + "r" + std::to_string(round) + "-" + std::to_string(i) + ".mp3");
      writeTaggedMp3(paths.back(), {{"TIT2", "t" + std::to_string(i)}});
    }
    std::atomic<int> ready{0};
    auto fill = [&](TagCacheDirectory* folder) {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      for (const std::string& path : paths) folder->addFile(path, false, true);
    };
    std::thread first(fill, listed);
    std::thread second(fill, &other);
    first.join();
    second.join();
  }
  EXPECT_EQ(sqlite(db, "SELECT count(*), count(DISTINCT name) FROM files"),
            std::to_string(kRounds * kFiles) + "|" + std::to_string(kRounds * kFiles) + "\n");
  // Each file's frames were written once, by whichever writer came second.
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM frames WHERE name='TIT2'"), std::to_string(kRounds * kFiles) + "\n");
}

TEST_F(DiskSync, ListingQueriesListEachFileOnceAndLearnTheirTime) {
  // Stored out of name order: a listing reads frames through the index, by name.
  writeTaggedMp3(music + "love.mp3", {{"TPE1", "Lover"}, {"COMM", "c"}, {"TIT2", "Love"}, {"TALB", "L"}});
  writeTaggedMp3(music + "other.mp3", {{"TIT2", "Other"}});
  browse();
  const std::string query =
      "SELECT files.ID, files.name, files.modifieddate FROM files, frames WHERE frames.file = files.ID AND "
      "frames.value LIKE ?";
  TagCacheDirectory* smart = cache->getFolder(dir / "lists/party.spl", true, false, false, 2);
  smart->initFromDynamicList(query, {"%love%"});
  ASSERT_EQ(smart->getNbTags(), 1);
  EXPECT_EQ(smart->getTag(0)->getFrameText("TPE1"), "Lover");
  // The tag's frames keep the order they were stored in, as a browsed folder's do.
  std::vector<std::string> order;
  for (int i = 0; i < smart->getTag(0)->getFrameCount(); ++i) order.push_back(smart->getTag(0)->getFrameAt(i)->id);
  std::vector<std::string> browsed;
  TagCacheDirectory* folder = browse();
  for (int t = 0; t < folder->getNbTags(); ++t) {
    const auto tag = folder->getTag(t);
    if (tag->path != music + "love.mp3") continue;
    for (int i = 0; i < tag->getFrameCount(); ++i) browsed.push_back(tag->getFrameAt(i)->id);
  }
  EXPECT_EQ(order, browsed);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 2), (std::vector<std::string>{"TPE1", "COMM"}));
  const std::string learnt = sqlite(db, "SELECT timetoupdate > 0 FROM folders WHERE path LIKE '%party.spl'");
  EXPECT_EQ(learnt, "1\n");

  const std::string foldersBefore = sqlite(db, "SELECT * FROM folders");
  TagCacheDirectory* search = cache->getFolder("search:love", true, false, false, 2);
  EXPECT_EQ(search->folderId, "-1");
  search->initFromDynamicList(query, {"%love%"});
  EXPECT_EQ(search->getNbTags(), 1);
  EXPECT_EQ(sqlite(db, "SELECT * FROM folders"), foldersBefore);
  EXPECT_LE(search->getProgress(), 0.95);
}

}  // namespace
}  // namespace deckcore
