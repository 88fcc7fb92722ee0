/*
 * Keeps the music library in one main database plus one for each mounted drive, and decides which
 * of them a path belongs to. The lists of databases, prefixes and file names run in parallel, with
 * the main database at index 0 under an empty prefix. Opening a database creates or migrates its
 * layout in one transaction and then takes up folders left unfinished by an earlier run. A
 * background thread tries again when another program holds the main database, and retries the
 * writes queued meanwhile. Where the folder lock and the tag cache lock are taken one by one, the
 * folder lock comes first.
 */
#include "library/cache/tag_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <thread>

#include "deckcore/timebase.h"
#include "library/cache/search_index.h"
#include "library/folders/tag_cache_directory.h"
#include "platform/forms/prompter.h"
#include "platform/system/file_writer.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/thread_start.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Stands apart from the list below because it runs a second time after a merge. IF NOT EXISTS
// looks only at the name, so an older index of this name that is not unique has to be dropped
// before this has an effect.
const char* const kUniqueFileIndex = "CREATE UNIQUE INDEX IF NOT EXISTS files_folder ON files (folder, name)";

// These run at every open, after the migrations. A table that exists is left as it is, so a column
// added here reaches older files only through a migration.
const char* const kCreateStatements[] = {
    "CREATE TABLE IF NOT EXISTS folders (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, path TEXT, updatedate "
    "TEXT, incomplete INTEGER, parent INTEGER DEFAULT -1, top INTEGER DEFAULT 0, isopen INTEGER DEFAULT 0, "
    "timetoupdate REAL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS folder_parent ON folders (parent)",
    "CREATE INDEX IF NOT EXISTS folder_path ON folders (path)",
    "CREATE TABLE IF NOT EXISTS files (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, folder INTEGER, "
    "fullsearch TEXT, creationdate TEXT, modifieddate TEXT, lastplayeddate INTEGER, playcount INTEGER DEFAULT 0, "
    "type INTEGER, incomplete INTEGER DEFAULT 0)",
    kUniqueFileIndex,
    "CREATE TABLE IF NOT EXISTS frames (ID INTEGER PRIMARY KEY AUTOINCREMENT, file INTEGER, name TEXT, value "
    "BLOB, incomplete INTEGER)",
    "CREATE INDEX IF NOT EXISTS frames_file ON frames (file, name)",
    "CREATE TABLE IF NOT EXISTS waveforms (ID INTEGER PRIMARY KEY AUTOINCREMENT, file INTEGER, nbStripes "
    "INTEGER, waveform BLOB, waveform_inverse BLOB, maxheight REAL, wf_low BLOB, wf_mid BLOB, wf_high BLOB, "
    "incomplete INTEGER)",
    "CREATE INDEX IF NOT EXISTS waveforms_file ON waveforms (file, nbStripes)",
    "CREATE TABLE IF NOT EXISTS tagcachefolders (ID INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT, adddate TEXT, "
    "updatedate TEXT)",
    "CREATE TABLE IF NOT EXISTS unfinishedfolders (ID INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT, recursive "
    "INTEGER)",
    "CREATE TABLE IF NOT EXISTS storedtags (ID INTEGER PRIMARY KEY AUTOINCREMENT, file INTEGER, filename TEXT, "
    "updatedate TEXT, tag BLOB)",
    "CREATE INDEX IF NOT EXISTS storedtags_file ON storedtags (file)",
    "CREATE INDEX IF NOT EXISTS storedtags_filename ON storedtags (filename)",
    "CREATE TABLE IF NOT EXISTS playlog (ID INTEGER PRIMARY KEY AUTOINCREMENT, file INTEGER, filename TEXT, "
    "playdate INTEGER)",
    "CREATE INDEX IF NOT EXISTS playlog_file ON playlog (file, playdate)",
    "CREATE INDEX IF NOT EXISTS playlog_playdate ON playlog (playdate)",
};

struct Migration {
  // Exclusive limit: the statements run for a stored major version lower than this.
  int below;
  std::vector<const char*> statements;
};

// Older layouts, tested in this order; a database older than 10 runs them all.
const Migration kMigrations[] = {
    {16, {"DELETE FROM folders WHERE path LIKE 'search:%'", "UPDATE files SET modifieddate='0' WHERE incomplete=1"}},
    {14, {"DELETE FROM storedtags", "VACUUM"}},
    {13, {"UPDATE files SET playcount=0"}},
    {12,
     {"ALTER TABLE files ADD COLUMN lastplayeddate INTEGER", "ALTER TABLE files ADD COLUMN playcount INTEGER DEFAULT 0",
      "DROP TABLE IF EXISTS playlog", "VACUUM"}},
    {10,
     {"DROP TABLE IF EXISTS folders", "DROP TABLE IF EXISTS files", "DROP TABLE IF EXISTS frames",
      "DROP TABLE IF EXISTS waveforms", "DROP TABLE IF EXISTS unfinishedfolders",
      "DROP TABLE IF EXISTS tagcachefolders", "VACUUM"}},
};

// Older files may hold a file twice in one folder (two fills raced before the pair was unique):
// the row of the newest tag stays (the last read of the file, then the last frames written, then
// the last row), and takes the other rows' plays, stored tags and waveforms; then the pair's index
// is made again as a unique one. Runs once: a database whose index is unique has nothing to merge
// (and a new one gets the unique index with its tables).
const char* const kMergeDuplicateFiles[] = {
    "CREATE TEMP TABLE file_merges AS SELECT f.ID AS dropped, (SELECT k.ID FROM files k WHERE k.folder=f.folder "
    "AND k.name=f.name ORDER BY CAST(k.modifieddate AS INTEGER) DESC, (SELECT max(ID) FROM frames WHERE "
    "file=k.ID) DESC, k.ID DESC LIMIT 1) AS kept FROM files f WHERE EXISTS (SELECT 1 FROM files o WHERE "
    "o.folder=f.folder AND o.name=f.name AND o.ID<>f.ID)",
    "DELETE FROM file_merges WHERE dropped=kept",
    "UPDATE files SET playcount=(SELECT sum(coalesce(d.playcount, 0)) FROM files d WHERE d.ID=files.ID OR d.ID IN "
    "(SELECT dropped FROM file_merges WHERE kept=files.ID)), lastplayeddate=(SELECT max(d.lastplayeddate) FROM "
    "files d WHERE d.ID=files.ID OR d.ID IN (SELECT dropped FROM file_merges WHERE kept=files.ID)) WHERE ID IN "
    "(SELECT kept FROM file_merges)",
    "UPDATE playlog SET file=(SELECT kept FROM file_merges WHERE dropped=playlog.file) WHERE file IN (SELECT "
    "dropped FROM file_merges)",
    "UPDATE storedtags SET file=(SELECT kept FROM file_merges WHERE dropped=storedtags.file) WHERE file IN (SELECT "
    "dropped FROM file_merges)",
    "DELETE FROM waveforms WHERE file IN (SELECT dropped FROM file_merges) AND EXISTS (SELECT 1 FROM waveforms w, "
    "file_merges m WHERE m.dropped=waveforms.file AND w.file=m.kept AND w.nbStripes IS waveforms.nbStripes)",
    "UPDATE waveforms SET file=(SELECT kept FROM file_merges WHERE dropped=waveforms.file) WHERE file IN (SELECT "
    "dropped FROM file_merges)",
    "DELETE FROM frames WHERE file IN (SELECT dropped FROM file_merges)",
    "DELETE FROM files WHERE ID IN (SELECT dropped FROM file_merges)",
    "DROP TABLE file_merges",
    "DROP INDEX IF EXISTS files_folder",
};

// True when it merged: the caller makes the unique index then.
bool mergeDuplicateFiles(SQLDatabase* database) {
  // The answer is "1" only for an existing unique index. A missing index gives no row and an older
  // plain one gives "0", and both lead to the merge.
  if (database->getValue("SELECT \"unique\" FROM pragma_index_list('files') WHERE name='files_folder'") == "1") {
    return false;
  }
  database->beginTransaction();
  // The order matters: plays are summed while the dropped rows still exist, references move before
  // those rows go, and the old index goes last to free its name. If rows 5 and 9 are the same file
  // with 2 and 3 plays, and 9 has the newer tag, row 9 ends with 5 plays. A dropped row's
  // waveforms move over only where the kept row has none with the same nbStripes; its frames are
  // deleted.
  for (const char* statement : kMergeDuplicateFiles) database->exec(statement);
  database->commitTransaction();
  return true;
}

// The closing slash keeps "/media/usb" from also matching "/media/usb2/a.mp3". An empty prefix
// stays empty, which mount and unmount both refuse.
std::string asMountPoint(std::string prefix) {
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  return prefix;
}

}  // namespace

// Made on first use, so it exists whenever it is first asked for. It is recursive so that code
// holding it can call methods that take it again, such as getDatabaseForPath.
std::recursive_mutex& tagCacheLock() {
  static std::recursive_mutex lock;
  return lock;
}

TagCache::TagCache(const std::string& path) : databasePath(path) {
  changeTime = timeGetExactTime();
  databases_.push_back(std::make_unique<SQLDatabase>(path, SQLDatabase::Access::ReadWrite, kStartWaitMs));
  // The main database's prefix is empty, which keeps the three lists in step from the start.
  prefixes_.emplace_back();
  databaseFiles_.push_back(path);
  // A program that ends without destroying its tag cache still stops its threads first.
  stopAtUnload(this, [](void* self) { static_cast<TagCache*>(self)->stopThreads(); });
  SQLDatabase* main = databases_.front().get();
  if (!main->isOpen()) return;
  // Comes before openDatabase so that the settings already hold for the layout's own writes.
  prepareConnections(main);
  // A false result means that another program held the file. The object is still usable, but
  // marked unavailable until reopenLoop succeeds.
  if (!openDatabase("", main)) {
    available_ = false;
    main->waitForOtherPrograms(false);
    const std::string line = "Music library is in use by another program: " + path;
    writeLog(line + "\n");
    std::fprintf(stderr, "%s\n", line.c_str());
    tnv::platform::prompter().notify(line);
  }
  // Started after a successful open too, because the same thread retries writes that get queued
  // later.
  startReopening();
}

void TagCache::startReopening() {
  // Both conditions are tested under the lock, so there is at most one such thread and none starts
  // once stopping was asked for.
  std::lock_guard hold(reopenLock_);
  if (reopenThread_ != nullptr || stopReopening_) return;
  startThread(&TagCache::reopenMain, this, kBelowNormal, &reopenThread_);
}

void TagCache::reopenMain(void* self) { static_cast<TagCache*>(self)->reopenLoop(); }

void TagCache::reopenLoop() {
  // Stays valid for the whole loop: unmount never removes index 0, and the destructor stops this
  // thread before it clears the databases.
  SQLDatabase* main = mainDatabase();
  // This thread's own waits stay short: its stop is waited for at the program's end.
  if (sqlite3* connection = main->connection()) sqlite3_busy_timeout(connection, 200);
  // Limits the log to one line for each stretch of waiting writes; it is reset when the queue has
  // been taken.
  bool toldQueued = false;
  std::unique_lock hold(reopenLock_);
  while (!stopReopening_) {
    // Sleeps a quarter of a second, or less when a stop is signalled. The condition is checked
    // again on waking, so a chance wake-up does not end the wait.
    reopenWake_.wait_for(hold, std::chrono::milliseconds(250), [&] { return stopReopening_; });
    if (stopReopening_) break;
    // The database work runs without the lock, so a request to stop can set its flag meanwhile.
    hold.unlock();
    if (!available_.load()) {
      // Changing the journal mode needs the file to itself, so it is tried again in each round
      // until the library opens.
      main->useWriteAheadLog();
      if (openDatabase("", main)) {
        // Set back before available_ turns true, so a thread that sees the library as available
        // also finds the normal waiting in force.
        main->waitForOtherPrograms(true);
        available_ = true;
        changeTime = timeGetExactTime();
        const std::string line = "Music library opened: " + databasePath;
        writeLog(line + "\n");
        tnv::platform::prompter().notify(line);
      }
    }
    if (main->queuedWrites() > 0) {
      if (!toldQueued) {
        toldQueued = true;
        writeLog("Library writes wait for the database, in use by another program: " + databasePath + "\n");
      }
      if (main->retryQueuedWrites()) {
        toldQueued = false;
        changeTime = timeGetExactTime();
      }
    }
    // Taken again because the loop condition reads stopReopening_.
    hold.lock();
  }
}

TagCache::~TagCache() {
  // Done first, so the unload hook cannot be run on an object that is being destroyed.
  forgetAtUnload(this);
  // The reopening thread uses the main database without the tag cache lock, so it has to be gone
  // before anything is taken down.
  stopReopening();
  // Work left when the threads stop is written down again below, for the next run to resume.
  for (const auto& database : databases_) database->exec("DELETE FROM unfinishedfolders");
  {
    std::lock_guard shared(tagCacheLock());
    closing_ = true;
  }
  stopThreads();
  std::vector<std::string> unfinished;
  {
    std::lock_guard shared(tagCacheLock());
    // Only the paths are copied under the lock; the inserts below then run without holding it.
    for (TagCacheDirectory* folder : queue_) unfinished.push_back(folder->path);
    queue_.clear();
    queueLength_ = 0;
  }
  for (const std::string& path : unfinished) {
    // The 0 makes the next openDatabase queue this one folder through getFolder instead of
    // building its whole tree. These inserts may be queued themselves, which is why the check for
    // lost writes comes after them.
    mainDatabase()->exec("INSERT INTO unfinishedfolders (path, recursive) VALUES (?, 0)", {path});
  }
  // Writes the database never took are lost with the run: said so, not dropped unseen (while
  // the databases are still open).
  if (const size_t left = mainDatabase() ? mainDatabase()->queuedWrites() : 0; left > 0 && !mainDatabase()->retryQueuedWrites()) {
    const std::string line = std::to_string(mainDatabase()->queuedWrites()) +
                             " library writes were not made: the database is in use by another program: " + databasePath;
    writeLog(line + "\n");
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  {
    // Takes both locks together without risk of deadlock. The folders go before the databases
    // because each folder points to its database.
    std::scoped_lock locks(folderLock_, tagCacheLock());
    folders_.clear();
    retiredFolders_.clear();
    recentSearches_.clear();
    databases_.clear();
    prefixes_.clear();
    databaseFiles_.clear();
  }
  // Closed last, since the steps above may still write to the log or even open it.
  if (logFile_ != nullptr) std::fclose(logFile_);
}

// Gives an empty string for a key that is not there, which openDatabase takes as a file without a
// version.
std::string TagCache::getProperty(SQLDatabase* database, std::string_view key) {
  return database->getValue("SELECT value FROM properties WHERE key=?", {key});
}

void TagCache::setProperty(SQLDatabase* database, std::string_view key, std::string_view value) {
  // The table has no unique index on key, so the row is looked up first. Looking for the ID and
  // not the value means that a key stored with an empty value is still found and updated, not
  // inserted twice.
  const std::string id = database->getValue("SELECT ID FROM properties WHERE key=?", {key});
  if (id.empty()) {
    database->exec("INSERT INTO properties (key, value) VALUES (?, ?)", {key, value});
  } else {
    database->exec("UPDATE properties SET value=? WHERE ID=?", {value, toInt64(id)});
  }
}

void TagCache::prepareConnections(SQLDatabase* database) {
  // The setting belongs to a connection and not to the file, so it must be repeated on each new
  // one. With it off, SQLite does not wait for the disk at a commit, which makes many small writes
  // much faster.
  database->onEveryConnection([](SQLDatabase& connection) { connection.exec("PRAGMA synchronous = OFF;"); });
}

bool TagCache::openDatabase(const std::string& prefix, SQLDatabase* database) {
  // The layout is read and changed under the write lock, so that no statement of it meets
  // another program's lock part way (a version read as missing would run every migration).
  const int lockedBefore = database->lockedFailures();
  // The commit pairs the begin even though that failed, which keeps the nesting count level for
  // the next attempt.
  if (!database->beginTransaction()) {
    database->commitTransaction();
    return false;
  }
  // Has to exist before the version is read from it on the next line.
  database->exec("CREATE TABLE IF NOT EXISTS properties (ID INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT, value TEXT)");
  std::string stamp = getProperty(database, "major_version");
  // A missing version counts as 0, so a file that holds tables but no version goes through all the
  // migrations.
  const int version = toInt(stamp.empty() ? std::string("0") : stamp);
  // A new file has nothing to migrate: its statements would only fail on the missing tables
  // (and the added columns would clash with the current layout's).
  const bool fresh = stamp.empty() && database->getValue(
                                          "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT IN "
                                          "('properties', 'sqlite_sequence')") == "0";
  for (const Migration& migration : kMigrations) {
    // A file at version 13 runs the entries for 16 and 14 and skips 13, 12 and 10, because 13 is
    // not below those.
    if (fresh || version >= migration.below) continue;
    for (const char* statement : migration.statements) database->exec(statement);
  }
  // Follows the migrations because some of them drop tables, which are made here again in the
  // current layout.
  for (const char* statement : kCreateStatements) database->exec(statement);
  if (mergeDuplicateFiles(database)) database->exec(kUniqueFileIndex);
  openSearchIndex(database);
  // Written in the same transaction as the changes, so the stored version and the layout become
  // visible together.
  setProperty(database, "major_version", intToString(kMajorVersion));
  setProperty(database, "minor_version", intToString(kMinorVersion));

  if (!prefix.empty()) {
    const std::string oldPrefix = getProperty(database, "prefix");
    // Rows move to the new mount point before outside rows are dropped. The other way round, a
    // drive that was mounted elsewhere last time would lose its whole library.
    if (oldPrefix != prefix) {
      rewritePrefix(oldPrefix, prefix, database);
      setProperty(database, "prefix", prefix);
    }
    dropRowsOutsidePrefix(prefix, database);
  }
  // A statement in the middle may have met a lock although the commit went through. The changed
  // failure count shows that, and the caller then treats the open as failed.
  if (!database->commitTransaction() || database->lockedFailures() != lockedBefore) return false;

  // Reached only after the commit, so folder work starts on a finished layout. The rows stay in
  // the table for now; the destructor deletes them and writes the current list.
  for (const auto& row : database->allRows("SELECT path, recursive FROM unfinishedfolders")) {
    if (row.size() < 2) continue;
    if (row[1] == "0") getFolder(row[0], true, false, false, 1);
    else buildTagCache(row[0]);
  }
  checkAlgorithmVersion(database, "m4a");
  checkAlgorithmVersion(database, "mp4");
  return true;
}

void TagCache::rewritePrefix(const std::string& oldPrefix, const std::string& prefix, SQLDatabase* database) {
  // Paths stored without a root (a database without a prefix) get the mount point in front;
  // paths under the old mount point move to the new one.
  auto rewritten = [&](const std::string& path, std::string* out) {
    // With no old prefix, "Music/x.mp3" becomes "/media/usb/Music/x.mp3", since nothing is cut
    // off. With the old prefix "/media/old/", 11 bytes are cut from "/media/old/x.mp3" before the
    // new one goes in front. A path that fits neither case stays, and dropRowsOutsidePrefix deals
    // with it.
    if (!oldPrefix.empty() ? hasPrefix(path, oldPrefix) : (!path.empty() && path[0] != '/')) {
      *out = prefix + path.substr(oldPrefix.size());
      return true;
    }
    return false;
  };
  database->beginTransaction();
  // Stored tags are found by their file's path, so they move with it.
  for (const auto& [table, column] :
       {std::pair{"folders", "path"}, std::pair{"files", "name"}, std::pair{"storedtags", "filename"}}) {
    // Table and column names cannot be bound, so they are joined into the text from the fixed list
    // above; the paths themselves are bound.
    const std::string select = std::string("SELECT ID, ") + column + " FROM " + table;
    const std::string update = std::string("UPDATE ") + table + " SET " + column + "=? WHERE ID=?";
    for (const auto& row : database->allRows(select)) {
      std::string path;
      if (row.size() == 2 && rewritten(row[1], &path)) database->exec(update, {path, toInt64(row[0])});
    }
  }
  database->commitTransaction();
}

namespace {
// ?1 is the prefix length in bytes and ?2 the prefix; being numbered, one pair of values serves
// every use in a statement. The cast makes substr count bytes as std::string::size does:
// "/media/é/" has 9 characters but 10 bytes. LIKE would not do, as it ignores case and gives % and
// _ a meaning.
std::string outsideCondition(const std::string& column) {
  // Compared as bytes: the mount point is an exact path.
  return "substr(CAST(" + column + " AS BLOB), 1, ?1) <> CAST(?2 AS BLOB)";
}
}  // namespace

// Counts over the five tables that store paths. Frames and waveforms hold only file IDs and are
// left out.
int64_t TagCache::rowsOutsidePrefix(const std::string& prefix, SQLDatabase* database) {
  const SqlArgs bounds = {static_cast<int64_t>(prefix.size()), prefix};
  const std::string files = outsideCondition("name");
  const std::string folders = outsideCondition("path");
  const std::string filename = outsideCondition("filename");
  return toInt64(database->getValue("SELECT (SELECT count(*) FROM files WHERE " + files +
                                        ") + (SELECT count(*) FROM folders WHERE " + folders +
                                        ") + (SELECT count(*) FROM storedtags WHERE " + filename +
                                        ") + (SELECT count(*) FROM unfinishedfolders WHERE " + folders +
                                        ") + (SELECT count(*) FROM tagcachefolders WHERE " + folders + ")",
                                    bounds));
}

void TagCache::dropRowsOutsidePrefix(const std::string& prefix, SQLDatabase* database) {
  // A drive's database is outside input: rows naming files elsewhere would make those files
  // library tracks (listed, tag-written, built). They are removed, not taken over.
  const SqlArgs bounds = {static_cast<int64_t>(prefix.size()), prefix};
  const std::string files = outsideCondition("name");
  const std::string folders = outsideCondition("path");
  const std::string filename = outsideCondition("filename");
  // Counted first, so that a drive with nothing to remove is neither written to nor mentioned in
  // the log.
  const int64_t dropped = rowsOutsidePrefix(prefix, database);
  if (dropped == 0) return;
  database->beginTransaction();
  // Frames and waveforms go before files, because their rows are found through the files rows
  // deleted next.
  database->exec("DELETE FROM frames WHERE file IN (SELECT ID FROM files WHERE " + files + ")", bounds);
  database->exec("DELETE FROM waveforms WHERE file IN (SELECT ID FROM files WHERE " + files + ")", bounds);
  database->exec("DELETE FROM files WHERE " + files, bounds);
  database->exec("DELETE FROM folders WHERE " + folders, bounds);
  database->exec("DELETE FROM storedtags WHERE " + filename, bounds);
  database->exec("DELETE FROM unfinishedfolders WHERE " + folders, bounds);
  database->exec("DELETE FROM tagcachefolders WHERE " + folders, bounds);
  database->commitTransaction();
  writeLog("Ignoring " + int64ToString(dropped) + " rows outside " + prefix + "\n");
}

std::string TagCache::readOnlyRefusal(const std::string& prefix, SQLDatabase* database) {
  // The schema is read before anything else: a view or trigger of the file's own (this engine
  // makes none but its search index's three triggers) is refused outright, even though
  // defensive mode and the untrusted schema already keep it from reaching our functions.
  const std::string own = database->getValue(
      "SELECT count(*) FROM sqlite_master WHERE type='view' OR (type='trigger' AND name NOT IN "
      "('frame_words_insert', 'frame_words_update', 'frame_words_delete'))");
  // Compared with "0" and not with a count above it, so a schema that cannot be read, giving an
  // empty string, is refused as well.
  if (own != "0") return "it has views or triggers of its own";
  // A file opened read only cannot be given missing tables, so each must be there already. This
  // also has to pass before rowsOutsidePrefix, whose single statement fails if one of its tables
  // is missing.
  for (const char* table : {"properties", "folders", "files", "frames", "waveforms", "tagcachefolders",
                            "unfinishedfolders", "storedtags"}) {
    if (database->getValue("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?", {table}) != "1") {
      return std::string("it has no table ") + table;
    }
  }
  // Needs the exact version, older or newer alike, since no migration can run on this file. For
  // the same reason the prefix must match as stored: its paths cannot be rewritten.
  if (getProperty(database, "major_version") != intToString(kMajorVersion)) return "it has another layout";
  if (getProperty(database, "prefix") != prefix) return "it was made for another mount point";
  if (rowsOutsidePrefix(prefix, database) != 0) return "it names files outside " + prefix;
  return {};
}

void TagCache::checkAlgorithmVersion(SQLDatabase* database, std::string_view extension) {
  const std::string key = "algoversion_" + std::string(extension);
  if (toInt(getProperty(database, key)) >= kAlgorithmVersion) return;
  // Gives "%.m4a" for "m4a". LIKE ignores case for plain letters, so "X.M4A" is matched too.
  const std::string pattern = "%." + std::string(extension);
  // The zero replaces the stored file date, so that it no longer matches the file when its folder
  // is gone through again.
  database->exec("UPDATE files SET modifieddate='0' WHERE name LIKE ?", {pattern});
  // Grouping queues each folder once, however many such files it holds.
  for (const auto& row : database->allRows("SELECT folder FROM files WHERE name LIKE ? GROUP BY folder", {pattern})) {
    if (row.empty()) continue;
    const std::string path = database->getValue("SELECT path FROM folders WHERE ID=?", {toInt64(row[0])});
    if (!path.empty()) getFolder(path, true, false, false, 1);
  }
  // Stored last, so a run that ends before this point does the whole step again at the next open.
  setProperty(database, key, intToString(kAlgorithmVersion));
}

bool TagCache::mount(const std::string& databaseFile, const std::string& mountPoint, DriveAccess access) {
  const std::string prefix = asMountPoint(mountPoint);
  // The empty prefix belongs to the main database, and it would match every path.
  if (prefix.empty()) return false;
  // Mounting the same place again replaces the earlier database. This comes before the locks are
  // taken because unmount must be able to let go of both while it waits for a folder in work.
  unmount(prefix);
  std::scoped_lock locks(folderLock_, tagCacheLock());
  writeLog("Mounting " + databaseFile);
  const bool readOnly = access == DriveAccess::ReadOnly;
  auto database = std::make_unique<SQLDatabase>(databaseFile, readOnly ? SQLDatabase::Access::UntrustedReadOnly
                                                                        : SQLDatabase::Access::UntrustedReadWrite);
  if (!database->isOpen()) {
    writeLog(" - not mounted: the database cannot be opened\n");
    return false;
  }
  // SQLite answers with the single word ok for a sound file and with a description of the damage
  // otherwise. From here on, a refusal closes the file again as the local pointer goes out of
  // scope.
  if (database->getValue("PRAGMA quick_check") != "ok") {
    writeLog(" - not mounted: the database is damaged\n");
    return false;
  }
  if (readOnly) {
    const std::string refusal = readOnlyRefusal(prefix, database.get());
    if (!refusal.empty()) {
      writeLog(" - not mounted: " + refusal + "\n");
      return false;
    }
  }
  // Kept because the move on the next line leaves the local pointer empty.
  SQLDatabase* opened = database.get();
  // The three lists grow together, and before openDatabase, so that getDatabaseForPath already
  // knows the prefix when unfinished folders are taken up.
  databases_.push_back(std::move(database));
  prefixes_.push_back(prefix);
  databaseFiles_.push_back(databaseFile);
  if (readOnly) {
    openSearchIndex(opened);
    writeLog(" (read only)\n");
  } else {
    prepareConnections(opened);
    openDatabase(prefix, opened);
  }
  changeTime = timeGetExactTime();
  return true;
}

void TagCache::unmount(const std::string& mountPoint) {
  const std::string prefix = asMountPoint(mountPoint);
  std::unique_lock folders(folderLock_);
  std::unique_lock shared(tagCacheLock());
  // Starts at 1, so the main database can never be unmounted.
  size_t index = 1;
  while (index < prefixes_.size() && prefixes_[index] != prefix) ++index;
  if (prefix.empty() || index >= prefixes_.size()) return;
  writeLog("Unmounting " + prefix);
  SQLDatabase* database = databases_[index].get();
  for (size_t i = 0; i < folders_.size();) {
    TagCacheDirectory* folder = folders_[i].get();
    if (folder->database != database) {
      ++i;
      continue;
    }
    // The worker is on this folder, so it cannot be removed yet. It is asked to stop, and both
    // locks are let go so that it can finish; then currentFolder is looked at every 10 ms until it
    // has moved on.
    if (currentFolder == folder) {
      folder->stopRequested = true;
      shared.unlock();
      folders.unlock();
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard check(tagCacheLock());
        if (currentFolder != folder) break;
      }
      // Taken again in the same order as at the top, since the reverse order could deadlock with
      // another thread.
      folders.lock();
      shared.lock();
      i = 0;  // the registry may have changed meanwhile
      continue;
    }
    // The queue and the recent searches hold plain pointers, so they must forget the folder before
    // the erase below destroys it. The index stays where it is, because the next folder moves into
    // its place.
    queue_.erase(std::remove(queue_.begin(), queue_.end(), folder), queue_.end());
    queueLength_ = static_cast<int>(queue_.size());
    recentSearches_.erase(std::remove(recentSearches_.begin(), recentSearches_.end(), folder), recentSearches_.end());
    folders_.erase(folders_.begin() + static_cast<long>(i));
  }
  // Only now does no folder point to the database any more. The same index leaves all three lists,
  // which keeps them aligned.
  databases_.erase(databases_.begin() + static_cast<long>(index));
  prefixes_.erase(prefixes_.begin() + static_cast<long>(index));
  databaseFiles_.erase(databaseFiles_.begin() + static_cast<long>(index));
  changeTime = timeGetExactTime();
}

SQLDatabase* TagCache::getDatabaseForPath(std::string_view path) {
  std::lock_guard shared(tagCacheLock());
  // The first mounted prefix that fits wins, in mount order. A path under none of them belongs to
  // the main database, so the result is never null while the cache is alive.
  for (size_t i = 1; i < databases_.size(); ++i) {
    if (hasPrefix(path, prefixes_[i])) return databases_[i].get();
  }
  return databases_.front().get();
}

size_t TagCache::databaseCount() const {
  std::lock_guard shared(tagCacheLock());
  return databases_.size();
}

// Gives a copy, so a caller can walk it without holding the lock; a pointer in it is valid only
// until its database is unmounted.
std::vector<SQLDatabase*> TagCache::databaseList() const {
  std::lock_guard shared(tagCacheLock());
  std::vector<SQLDatabase*> list;
  for (const auto& database : databases_) list.push_back(database.get());
  return list;
}

void TagCache::writeLog(std::string_view text) {
  std::lock_guard guard(logLock_);
  if (logFile_ == nullptr) {
    // One failed open is remembered, so later messages are dropped without trying the file again.
    if (logFailed_) return;
    // Opened at the first message and emptied then, so the log covers one run.
    logFile_ = tnv::platform::openStreamForWriting(getFolderPath(databasePath) + "dblogfile.txt",
                                                   tnv::platform::WriteOpen::Truncate);
    if (logFile_ == nullptr) {
      logFailed_ = true;
      return;
    }
  }
  // The size is passed because a string_view need not end in a zero byte.
  std::fwrite(text.data(), 1, text.size(), logFile_);
  // Flushed after each message, so the last lines are in the file even if the program ends
  // abruptly.
  std::fflush(logFile_);
}

}  // namespace deckcore
