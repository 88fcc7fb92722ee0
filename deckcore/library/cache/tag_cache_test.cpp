// The tag-cache layout, its migrations and the databases of mounted drives, checked with the
// sqlite3 tool on real files.
#include "library/cache/tag_cache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "deckcore/timebase.h"
#include "platform/forms/prompter.h"
#include "utils/files.h"
#include "utils/test_support.h"

namespace deckcore {
namespace {

using test::runCommand;

std::string sqlite(const std::string& db, const std::string& command) {
  return runCommand("sqlite3 '" + db + "' \"" + command + "\" 2>&1");
}

// sqlite3 records the statements without "IF NOT EXISTS".
const char* const kGoldenSchema =
    "CREATE TABLE properties (ID INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT, value TEXT);\n"
    "CREATE TABLE sqlite_sequence(name,seq);\n"
    "CREATE TABLE folders (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, path TEXT, updatedate TEXT, "
    "incomplete INTEGER, parent INTEGER DEFAULT -1, top INTEGER DEFAULT 0, isopen INTEGER DEFAULT 0, "
    "timetoupdate REAL DEFAULT 0);\n"
    "CREATE INDEX folder_parent ON folders (parent);\n"
    "CREATE INDEX folder_path ON folders (path);\n"
    "CREATE TABLE files (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, folder INTEGER, fullsearch TEXT, "
    "creationdate TEXT, modifieddate TEXT, lastplayeddate INTEGER, playcount INTEGER DEFAULT 0, type INTEGER, "
    "incomplete INTEGER DEFAULT 0);\n"
    "CREATE UNIQUE INDEX files_folder ON files (folder, name);\n"
    "CREATE TABLE frames (ID INTEGER PRIMARY KEY AUTOINCREMENT, file INTEGER, name TEXT, value BLOB, "
    "incomplete INTEGER);\n"
    "CREATE INDEX frames_file ON frames (file, name);\n"
    "CREATE TABLE waveforms (ID INTEGER PRIMARY KEY AUTOINCREMENT, file INTEGER, nbStripes INTEGER, waveform "
    "BLOB, waveform_inverse BLOB, maxheight REAL, wf_low BLOB, wf_mid BLOB, wf_high BLOB, incomplete INTEGER);\n"
    "CREATE INDEX waveforms_file ON waveforms (file, nbStripes);\n"
    "CREATE TABLE tagcachefolders (ID INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT, adddate TEXT, updatedate "
    "TEXT);\n"
    "CREATE TABLE unfinishedfolders (ID INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT, recursive INTEGER);\n"
    "CREATE TABLE storedtags (ID INTEGER PRIMARY KEY AUTOINCREMENT, file INTEGER, filename TEXT, updatedate "
    "TEXT, tag BLOB);\n"
    "CREATE INDEX storedtags_file ON storedtags (file);\n"
    "CREATE INDEX storedtags_filename ON storedtags (filename);\n"
    "CREATE TABLE playlog (ID INTEGER PRIMARY KEY AUTOINCREMENT, file INTEGER, filename TEXT, playdate "
    "INTEGER);\n"
    "CREATE INDEX playlog_file ON playlog (file, playdate);\n"
    "CREATE INDEX playlog_playdate ON playlog (playdate);\n";

TEST(TagCacheLayout, NewDatabaseHasTheLayoutAndItsStamps) {
  test::ScratchDir dir;
  const std::string db = dir / "tagcache2.db";
  testing::internal::CaptureStdout();
  { TagCache cache(db); }
  const std::string printed = testing::internal::GetCapturedStdout();
  // A new file gets the tables without running a migration against them: nothing fails.
  EXPECT_EQ(printed, "");
  // The library's own tables as every reader knows them, then the search index beside them.
  const std::string schema = sqlite(db, ".schema");
  EXPECT_EQ(schema.substr(0, std::string(kGoldenSchema).size()), kGoldenSchema);
  EXPECT_EQ(sqlite(db, "SELECT name FROM sqlite_master WHERE name LIKE 'frame*_words%' ESCAPE '*' AND name NOT LIKE "
                       "'frame*_words*_%' ESCAPE '*' OR name LIKE 'frame*_words*_pending' ESCAPE '*' OR type='trigger' "
                       "ORDER BY name"),
            "frame_words\nframe_words_delete\nframe_words_insert\nframe_words_pending\nframe_words_update\n");
  EXPECT_EQ(sqlite(db, "SELECT key || '=' || value FROM properties ORDER BY ID"),
            "major_version=16\nminor_version=1\nalgoversion_m4a=2\nalgoversion_mp4=2\n");
}

// An older layout's tables as the test builds them; `files` of layout 11 lacks two columns.
void makeOldDatabase(const std::string& db, int stamp) {
  const std::string files =
      stamp < 12 ? "CREATE TABLE files (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, folder INTEGER, "
                   "fullsearch TEXT, creationdate TEXT, modifieddate TEXT, type INTEGER, incomplete INTEGER DEFAULT 0);"
                 : "CREATE TABLE files (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, folder INTEGER, "
                   "fullsearch TEXT, creationdate TEXT, modifieddate TEXT, lastplayeddate INTEGER, playcount "
                   "INTEGER DEFAULT 0, type INTEGER, incomplete INTEGER DEFAULT 0);";
  const std::string script =
      "CREATE TABLE properties (ID INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT, value TEXT);"
      "INSERT INTO properties (key, value) VALUES ('major_version', '" + std::to_string(stamp) + "');"
      "CREATE TABLE folders (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, path TEXT, updatedate TEXT, "
      "incomplete INTEGER, parent INTEGER DEFAULT -1, top INTEGER DEFAULT 0, isopen INTEGER DEFAULT 0, "
      "timetoupdate REAL DEFAULT 0);" + files +
      "CREATE TABLE storedtags (ID INTEGER PRIMARY KEY AUTOINCREMENT, file INTEGER, filename TEXT, "
      "updatedate TEXT, tag BLOB);"
      "CREATE TABLE playlog (ID INTEGER PRIMARY KEY AUTOINCREMENT, file INTEGER, filename TEXT, playdate INTEGER);"
      "INSERT INTO folders (name, path) VALUES ('m', '/m/'), ('s', 'search:abc'), ('S', 'SEARCH:x');"
      "INSERT INTO files (name, folder, modifieddate, incomplete) VALUES ('/m/a.mp3', 1, '100', 1),"
      " ('/m/b.mp3', 1, '200', 0), ('/m/c.m4a', 1, '300', 0);"
      "INSERT INTO storedtags (file, filename, tag) VALUES (1, '/m/a.mp3', '<tag/>');"
      "INSERT INTO playlog (file, filename, playdate) VALUES (1, '/m/a.mp3', 5);";
  ASSERT_EQ(sqlite(db, script), "");
}

// Another program's sqlite3 holding the database in an exclusive transaction until release().
class OtherProgramsLock {
 public:
  explicit OtherProgramsLock(const std::string& db) : marker_(db + ".held") {
    std::remove(marker_.c_str());
    tool_ = popen(("sqlite3 '" + db + "' >/dev/null 2>&1").c_str(), "w");
    std::fprintf(tool_, "BEGIN EXCLUSIVE;\n.output '%s'\nSELECT 'held';\n.output stdout\n", marker_.c_str());
    std::fflush(tool_);
    held_ = test::waitFor([&] { return readFileToString(marker_) == "held\n"; });
  }
  ~OtherProgramsLock() { release(); }
  bool held() const { return held_; }
  void release() {
    if (!tool_) return;
    std::fputs("COMMIT;\n.quit\n", tool_);
    pclose(tool_);
    tool_ = nullptr;
    std::remove(marker_.c_str());
  }

 private:
  std::string marker_;
  FILE* tool_ = nullptr;
  bool held_ = false;
};

// A library another program holds locked: the start waits for it no more than its bound, then
// goes on with the library unavailable and a notice line; the library opens in the background
// once the lock goes. A write of the interface thread that meets the lock later returns at once
// and is made once the lock goes.
TEST(TagCacheLayout, ALibraryLockedByAnotherProgramNeitherHoldsUpTheStartNorLosesAWrite) {
  test::ScratchDir dir;
  const std::string db = dir / "tagcache2.db";
  { TagCache made(db); }
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped(prompter);
  const auto notices = [&] {
    std::vector<std::string> out;
    for (const auto& asked : prompter.asked())
      if (asked.kind == "notice") out.push_back(asked.text);
    return out;
  };
  OtherProgramsLock lock(db);
  ASSERT_TRUE(lock.held());
  const double before = timeGetExactTime();
  TagCache cache(db);
  const double startMs = timeGetExactTime() - before;
  std::printf("[figure] start with the library locked: %.0f ms\n", startMs);
  EXPECT_LT(startMs, TagCache::kStartWaitMs + 1500) << "the start waited for the lock";
  EXPECT_FALSE(cache.available());
  EXPECT_EQ(notices(), std::vector<std::string>{"Music library is in use by another program: " + db});
  lock.release();
  ASSERT_TRUE(test::waitFor([&] { return cache.available(); })) << "the library did not open once free";
  EXPECT_EQ(TagCache::getProperty(cache.mainDatabase(), "major_version"), std::to_string(TagCache::kMajorVersion));
  // The background opener says so once the library is open, and then makes what the start
  // queued while it was locked: the next lock is taken only after both.
  EXPECT_TRUE(test::waitFor([&] { return notices().back() == "Music library opened: " + db; })) << notices().back();
  ASSERT_TRUE(test::waitFor([&] { return cache.mainDatabase()->queuedWrites() == 0; }));

  OtherProgramsLock again(db);
  ASSERT_TRUE(again.held());
  const double writeStart = timeGetExactTime();
  EXPECT_TRUE(cache.mainDatabase()->exec("INSERT INTO properties (key, value) VALUES (?, ?)", {"queued", "1"}));
  EXPECT_TRUE(cache.mainDatabase()->exec("UPDATE properties SET value='2' WHERE key='queued'"));
  const double writeMs = timeGetExactTime() - writeStart;
  std::printf("[figure] two writes meeting the lock: %.0f ms, %zu queued\n", writeMs, cache.mainDatabase()->queuedWrites());
  EXPECT_LT(writeMs, 1000) << "the interface thread waited for the lock";
  EXPECT_EQ(cache.mainDatabase()->queuedWrites(), 2u);
  again.release();
  ASSERT_TRUE(test::waitFor([&] { return cache.mainDatabase()->queuedWrites() == 0; }));
  EXPECT_EQ(sqlite(db, "SELECT value FROM properties WHERE key='queued'"), "2\n") << "the queued writes were not made in order";
}

TEST(TagCacheLayout, MigrationsOfStamps15And11) {
  struct Case {
    int stamp;
    const char* storedTags;
    const char* playlog;
  } cases[] = {{15, "1\n", "1\n"}, {11, "0\n", "0\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    test::ScratchDir dir;
    const std::string db = dir / "tagcache2.db";
    makeOldDatabase(db, c.stamp);
    testing::internal::CaptureStdout();
    {
      // The worker waits for the shared lock: the rows are seen as the open left them.
      std::unique_lock worker(tagCacheLock());
      TagCache cache(db);
      // Search listings go (LIKE ignores case: "SEARCH:x" is one too); incomplete files and
      // the files of a changed reader are read again.
      EXPECT_EQ(sqlite(db, "SELECT path FROM folders"), "/m/\n");
      EXPECT_EQ(sqlite(db, "SELECT name || ':' || modifieddate FROM files ORDER BY ID"),
                "/m/a.mp3:0\n/m/b.mp3:200\n/m/c.m4a:0\n");
      EXPECT_EQ(sqlite(db, "SELECT count(*) FROM storedtags"), c.storedTags);
      EXPECT_EQ(sqlite(db, "SELECT count(*) FROM playlog"), c.playlog);
      EXPECT_EQ(sqlite(db, "SELECT lastplayeddate IS NULL, playcount FROM files WHERE ID=2"), "1|0\n");
      EXPECT_EQ(cache.queuedPaths(), std::vector<std::string>{"/m/"});
      worker.unlock();
    }
    testing::internal::GetCapturedStdout();
  }
}

TEST(TagCacheLayout, OpeningResumesUnfinishedWork) {
  test::ScratchDir dir;
  const std::string db = dir / "tagcache2.db";
  testing::internal::CaptureStdout();
  { TagCache first(db); }
  ASSERT_EQ(sqlite(db, "INSERT INTO unfinishedfolders (path, recursive) VALUES ('/m/x/', 0), ('/m/', 1);"
                       "INSERT INTO folders (name, path) VALUES ('x', '/m/x/')"),
            "");
  {
    std::unique_lock worker(tagCacheLock());
    TagCache again(db);
    // The folder is queued again; the root's build is registered and queues the root first.
    EXPECT_EQ(again.queuedPaths(), (std::vector<std::string>{"/m/x/", "/m/"}));
    EXPECT_EQ(sqlite(db, "SELECT path FROM tagcachefolders"), "/m/\n");
    worker.unlock();
  }
  testing::internal::GetCapturedStdout();
}

// A database of this layout from before a file was unique in its folder: two fills had written
// a.mp3 and b.mp3 twice each.
TEST(TagCacheLayout, FilesHeldTwiceInAFolderAreMergedIntoTheNewestTag) {
  test::ScratchDir dir;
  const std::string db = dir / "tagcache2.db";
  testing::internal::CaptureStdout();
  { TagCache first(db); }
  ASSERT_EQ(sqlite(db,
                   "DROP INDEX files_folder; CREATE INDEX files_folder ON files (folder, name);"
                   "INSERT INTO folders (name, path) VALUES ('m', '/m/');"
                   "INSERT INTO files (ID, name, folder, modifieddate, playcount, lastplayeddate) VALUES"
                   " (1, '/m/a.mp3', 1, '100', 2, 50), (2, '/m/a.mp3', 1, '200', 1, 40),"
                   " (3, '/m/b.mp3', 1, '300', 0, NULL), (4, '/m/b.mp3', 1, '300', 0, NULL),"
                   " (5, '/m/c.mp3', 1, '300', 4, 60), (6, '/n/a.mp3', 2, '100', 0, NULL);"
                   // b.mp3's row 3 got its frames last: its tag is the newer of the two.
                   "INSERT INTO frames (file, name, value) VALUES (1, 'TIT2', 'a old'), (2, 'TIT2', 'a new'),"
                   " (4, 'TIT2', 'b older'), (3, 'TIT2', 'b newer'), (5, 'TIT2', 'c'), (6, 'TIT2', 'other a');"
                   "INSERT INTO playlog (file, filename, playdate) VALUES (1, '/m/a.mp3', 50), (2, '/m/a.mp3', 40);"
                   "INSERT INTO storedtags (file, filename, tag) VALUES (1, '/m/a.mp3', '<tag/>');"
                   "INSERT INTO waveforms (file, nbStripes, waveform) VALUES (1, 300, 'one'), (2, 300, 'two'),"
                   " (1, 1000, 'long one')"),
            "");
  {
    std::unique_lock worker(tagCacheLock());
    TagCache again(db);
    worker.unlock();
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "");
  // One row a file, holding every play of both.
  EXPECT_EQ(sqlite(db, "SELECT ID, name, playcount, lastplayeddate FROM files ORDER BY ID"),
            "2|/m/a.mp3|3|50\n3|/m/b.mp3|0|\n5|/m/c.mp3|4|60\n6|/n/a.mp3|0|\n");
  EXPECT_EQ(sqlite(db, "SELECT file || ':' || value FROM frames ORDER BY file"),
            "2:a new\n3:b newer\n5:c\n6:other a\n");
  EXPECT_EQ(sqlite(db, "SELECT file FROM playlog ORDER BY playdate"), "2\n2\n");
  EXPECT_EQ(sqlite(db, "SELECT file FROM storedtags"), "2\n");
  // The kept row's waveform of a stripe count wins; one only the other row had comes with it.
  EXPECT_EQ(sqlite(db, "SELECT file || ':' || nbStripes || ':' || waveform FROM waveforms ORDER BY nbStripes"),
            "2:300:two\n2:1000:long one\n");
  // From now on the pair is unique.
  EXPECT_NE(sqlite(db, "INSERT INTO files (name, folder) VALUES ('/m/a.mp3', 1)").find("UNIQUE constraint failed"),
            std::string::npos);
}

class DriveDatabases : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    cache = std::make_unique<TagCache>(dir / "tagcache2.db");
    drive = dir / "drive.db";
    // Last mounted under /media/a/, with rows of the drive and rows naming other places.
    ASSERT_TRUE(cache->mount(drive, "/media/a", TagCache::DriveAccess::Writable));
    cache->unmount("/media/a/");
    ASSERT_EQ(sqlite(drive,
                     "INSERT INTO folders (name, path) VALUES ('music', '/media/a/music/'), ('dj', '/home/dj/');"
                     "INSERT INTO files (name, folder) VALUES ('/media/a/music/a.mp3', 1), ('/home/dj/x.mp3', 2),"
                     " ('/media/ab/c.mp3', 1);"
                     "INSERT INTO frames (file, name, value) VALUES (1, 'TIT2', 'A'), (2, 'TIT2', 'X');"
                     "INSERT INTO storedtags (filename) VALUES ('/etc/passwd'), ('/media/a/music/a.mp3');"
                     "INSERT INTO unfinishedfolders (path, recursive) VALUES ('/', 1)"),
              "");
  }
  void TearDown() override {
    cache.reset();
    testing::internal::GetCapturedStdout();
  }
  std::string log() { return readFileToString(dir / "dblogfile.txt"); }

  test::ScratchDir dir;
  std::unique_ptr<TagCache> cache;
  std::string drive;
};

TEST_F(DriveDatabases, MountUnderANewMountPointRewritesItsPaths) {
  ASSERT_TRUE(cache->mount(drive, "/media/b/", TagCache::DriveAccess::Writable));
  SQLDatabase* db = cache->getDatabaseForPath("/media/b/music/a.mp3");
  ASSERT_NE(db, cache->mainDatabase());
  EXPECT_EQ(cache->getDatabaseForPath("/home/dj/a.mp3"), cache->mainDatabase());
  EXPECT_EQ(cache->getDatabaseForPath("/media/bb/a.mp3"), cache->mainDatabase());
  EXPECT_EQ(db->getValue("SELECT value FROM properties WHERE key='prefix'"), "/media/b/");
  // Rows naming files elsewhere are not taken over; the drive's own rows keep their content.
  const auto rows = [&](const char* sql) {
    std::string out;
    for (const auto& row : db->allRows(sql)) out += row[0] + ";";
    return out;
  };
  EXPECT_EQ(rows("SELECT path FROM folders ORDER BY ID"), "/media/b/music/;");
  EXPECT_EQ(rows("SELECT name FROM files ORDER BY ID"), "/media/b/music/a.mp3;");
  EXPECT_EQ(rows("SELECT file || value FROM frames ORDER BY ID"), "1A;");
  EXPECT_EQ(rows("SELECT filename FROM storedtags ORDER BY ID"), "/media/b/music/a.mp3;");
  // The drive's unfinished build of "/" was outside its mount point: nothing was resumed.
  EXPECT_EQ(cache->findLoadedFolder("/"), nullptr);
  EXPECT_NE(log().find("Mounting " + drive + "Ignoring 5 rows outside /media/b/\n"), std::string::npos) << log();
}

TEST_F(DriveDatabases, DamagedDatabaseIsNotMounted) {
  const std::string damaged = dir / "damaged.db";
  const std::string bytes = readFileToString(drive);
  ASSERT_GT(bytes.size(), 8192u);
  ASSERT_TRUE(writeFileAtomically(damaged, bytes.substr(0, bytes.size() / 2)));
  EXPECT_FALSE(cache->mount(damaged, "/media/c/"));
  EXPECT_EQ(cache->databaseCount(), 1u);
  EXPECT_EQ(cache->getDatabaseForPath("/media/c/a.mp3"), cache->mainDatabase());
  EXPECT_NE(log().find("Mounting " + damaged + " - not mounted: the database is damaged\n"), std::string::npos);
}

TEST_F(DriveDatabases, UnmountingWhatIsNotMountedDoesNothing) {
  ASSERT_TRUE(cache->mount(drive, "/media/b/", TagCache::DriveAccess::Writable));
  const std::string logBefore = log();
  cache->unmount("/media/z/");
  cache->unmount("");
  EXPECT_EQ(cache->databaseCount(), 2u);
  EXPECT_EQ(log(), logBefore);
  cache->unmount("/media/b");
  EXPECT_EQ(cache->databaseCount(), 1u);
  EXPECT_EQ(log(), logBefore + "Unmounting /media/b/");
}

TEST_F(DriveDatabases, ReadOnlyMountTakesOnlyAnUntouchedDriveOfItsOwn) {
  // A drive library made for /media/r/ by this engine, then altered as outside files may be.
  const std::string clean = dir / "clean.db";
  ASSERT_TRUE(cache->mount(clean, "/media/r/", TagCache::DriveAccess::Writable));
  cache->getDatabaseForPath("/media/r/")->exec("INSERT INTO folders (name, path) VALUES ('r', '/media/r/')");
  cache->unmount("/media/r/");
  struct Case {
    const char* alteration;
    const char* mountPoint;
    const char* refusal;  // empty: mounted
  };
  const Case cases[] = {
      {"", "/media/r/", ""},
      {"CREATE VIEW names AS SELECT lower(name) FROM files", "/media/r/", "it has views or triggers of its own"},
      {"CREATE TRIGGER grow AFTER INSERT ON folders BEGIN INSERT INTO folders (path) VALUES (new.path); END",
       "/media/r/", "it has views or triggers of its own"},
      {"DROP TABLE storedtags", "/media/r/", "it has no table storedtags"},
      {"UPDATE properties SET value='3' WHERE key='major_version'", "/media/r/", "it has another layout"},
      {"", "/media/other/", "it was made for another mount point"},
      {"INSERT INTO files (name, folder) VALUES ('/etc/passwd', 1)", "/media/r/", "it names files outside /media/r/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alteration);
    const std::string file = dir / "altered.db";
    std::filesystem::copy_file(clean, file, std::filesystem::copy_options::overwrite_existing);
    if (*c.alteration != 0) {
      ASSERT_EQ(sqlite(file, c.alteration), "");
    }
    const std::string before = readFileToString(file);
    const std::string logBefore = log();
    const bool mounted = cache->mount(file, c.mountPoint);
    EXPECT_EQ(mounted, *c.refusal == 0);
    const std::string logged = log().substr(logBefore.size());
    if (mounted) {
      SQLDatabase* db = cache->getDatabaseForPath("/media/r/x.mp3");
      ASSERT_NE(db, cache->mainDatabase());
      EXPECT_EQ(db->getValue("SELECT path FROM folders"), "/media/r/");
      // Read only: a write through it fails and the file stays as it was.
      EXPECT_FALSE(db->exec("INSERT INTO folders (name, path) VALUES ('x', '/media/r/x/')"));
      EXPECT_EQ(logged, "Mounting " + file + " (read only)\n");
      cache->unmount(c.mountPoint);
    } else {
      EXPECT_EQ(cache->databaseCount(), 1u);
      EXPECT_EQ(logged, "Mounting " + file + " - not mounted: " + c.refusal + "\n");
    }
    EXPECT_EQ(readFileToString(file), before);
  }
}

}  // namespace
}  // namespace deckcore
