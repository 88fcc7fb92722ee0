#pragma once
// The music library: the main tag-cache database and the databases of mounted drives, the
// registry of folder objects handed out, and the library's log.
//
// Paths are POSIX paths; folder paths end in "/". A file's identity is its exact path: paths
// are compared byte for byte, never case-folded. A drive database belongs to a mount point (its
// prefix, ending in "/"), an audio CD's root is its device or image path.
//
// Locks: folderLock (per tag cache) before tagCacheLock (shared by all tag caches) before a
// database's transaction lock; never the other way round.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "library/cache/sql_database.h"

namespace tnv::platform {
struct ThreadRecord;
}

namespace deckcore {

class TagCacheDirectory;
class CID3v2Tag;

// The lock shared by every tag cache of the process: queue, current folder, stop flags and,
// during mount and unmount, the database lists.
std::recursive_mutex& tagCacheLock();

class TagCache {
 public:
  // Layout written by this engine, and the version of the MP4 tag reader whose results are
  // cached (files of an older reader are read again).
  static constexpr int kMajorVersion = 16;
  static constexpr int kMinorVersion = 1;
  static constexpr int kAlgorithmVersion = 2;

  explicit TagCache(const std::string& databasePath);
  virtual ~TagCache();
  TagCache(const TagCache&) = delete;
  TagCache& operator=(const TagCache&) = delete;

  // Open sequence of a database: pragma, migrations from older layouts, tables and indexes,
  // version stamp, prefix rewrite of a drive database, resumption of unfinished work, re-read
  // of files whose reader changed. `prefix` is empty for the main database. The layout is
  // brought up to date in one write transaction; false, with nothing done, when another
  // program holds the file locked beyond the calling thread's wait.
  bool openDatabase(const std::string& prefix, SQLDatabase* database);

  // The main database at the start: another program holding it locked keeps the start
  // waiting at most this long in all (the constructor's thread is the interface thread).
  static constexpr double kStartWaitMs = 2000;
  // False while the main database could not be opened because another program holds it: the
  // library is then empty, and a thread of the cache opens it in the background (listing it,
  // changeTime moving on, once it opens). The interface thread's writes that meet such a lock
  // later are queued and made by that thread too. Both are told in dblogfile.txt and in a
  // notice line ("Music library is in use by another program: <path>").
  bool available() const { return available_.load(); }
  static std::string getProperty(SQLDatabase* database, std::string_view key);
  static void setProperty(SQLDatabase* database, std::string_view key, std::string_view value);
  void checkAlgorithmVersion(SQLDatabase* database, std::string_view extension);

  // Mounts the database file of a drive under its mount point (a "/" is appended when
  // missing); a drive mounted again replaces its earlier entry. A drive's file is outside
  // input: it is opened defensively (its schema may call no library function that is not
  // harmless), and by default read only, so that every write through it fails. Read only, it
  // is mounted only when it has this engine's layout and version, names this mount point as
  // its prefix, holds no row outside it and no view or trigger of its own; writable, it is
  // brought up to date, moved to the mount point and rows outside it are dropped. False, with
  // a log line, when it is refused or damaged (it fails SQLite's quick check).
  enum class DriveAccess { ReadOnly, Writable };
  bool mount(const std::string& databaseFile, const std::string& prefix,
             DriveAccess access = DriveAccess::ReadOnly);
  // Closes a drive's database and drops the folder objects listed from it.
  void unmount(const std::string& prefix);
  // The drive database whose mount point begins the path, else the main database.
  SQLDatabase* getDatabaseForPath(std::string_view path);
  SQLDatabase* mainDatabase() const { return databases_.front().get(); }
  size_t databaseCount() const;
  // The databases in list order: the main one, then the drives'.
  std::vector<SQLDatabase*> databaseList() const;

  // Folder registry, queue and threads (folder_registry.cpp).
  //
  // Finds or makes the folder object of a path and has it filled: in the foreground before
  // returning, or in the background by the worker (first in queue: ahead of everything, and
  // what the worker fills now is stopped and queued again). lookup 0 lists a disk folder's
  // names at once, 1 looks its files up in the database first, 2 only finds or makes the object.
  TagCacheDirectory* getFolder(const std::string& path, bool background, bool firstInQueue, bool refresh,
                               int lookup);
  // An object already in the registry; nothing is made.
  TagCacheDirectory* findLoadedFolder(const std::string& path);
  // The tag of one file, kept by its folder object (the same object on every call).
  std::shared_ptr<CID3v2Tag> getTag(const std::string& path);
  // A library file with that file name (a path's last element is taken), in any database.
  std::shared_ptr<CID3v2Tag> findTagByFileName(const std::string& nameOrPath);
  // Registers a library root and walks its tree on a build thread, queueing every folder.
  void buildTagCache(const std::string& root);
  int getNbFoldersInQueue();
  int getQueueHighWater();
  double getProgress();
  void startWorker();
  // Stops the build threads and the worker and joins them; what the worker was filling is
  // queued again.
  void stopThreads();
  // The registry's form of a path: "/" appended to folders, doubled "/" made single, nested
  // "recurse:" reduced to one. Sets *refreshWhenChanged for smart lists and searches.
  static std::string normaliseFolderPath(const std::string& path, bool* refreshWhenChanged);

  // Per-file records (file_records.cpp). Waveform bytes are one byte per stripe (1..255).
  struct WaveForm {
    std::string heights;
    double maxHeight = 0;
    int incomplete = 0;
    std::string low, mid, high;
  };
  // The stored waveform of a file for that stripe count (0 or less: the first stored); false
  // when none is stored, and then the file's folder is queued so its rows exist next time.
  bool getWaveForm(int stripes, const std::string& path, WaveForm* out);
  void setWaveForm(const WaveForm& waveForm, const std::string& path, int stripes);
  // A stripe's height or band value as a share of the largest (0..1) in its stored byte, 1..255.
  static uint8_t stripeByte(double fraction);
  void storeTag(CID3v2Tag* tag);
  // Fills `into` from the stored copy of the file's tag; false when none is stored.
  bool getStoredTag(const std::string& path, CID3v2Tag& into);
  void deleteStoredTag(const std::string& path);
  // One play of a file at `time` (seconds since 1970).
  void logPlay(const std::string& path, int64_t time);
  // The program moved or renamed a file on disk: its rows follow it.
  void renameFile(const std::string& newPath, const std::string& oldPath);
  // The program deleted a file: its rows go from every database.
  void removeFile(const std::string& path);
  // Removes rows of vanished folders and files (never those of an absent drive), repairs
  // tempos above 450, compacts every database. Runs on the caller's thread.
  void cleanup();

  // For tests: called on the worker thread before each fill, with currentFolder already set.
  std::function<void(TagCacheDirectory*)> beforeFill;
  // For tests: called on a build thread before each folder of its walk.
  std::function<void(const std::string& path)> beforeBuildStep;
  // For tests: called on the filling thread before a file new to a folder's rows is read in the
  // disk pass, with its full path.
  std::function<void(const std::string& path)> beforeDiskFile;
  bool buildStopRequested() const { return stopBuildThreads_.load(); }
  // True while the worker or a build thread runs or anything is queued.
  bool isBusy();
  // Paths of the queued folder objects, first to be filled first.
  std::vector<std::string> queuedPaths();
  // Objects in the registry whose path begins with the prefix.
  size_t loadedFolderCount(std::string_view prefix);
  // Every object in the registry, in its order (they live as long as the cache).
  std::vector<TagCacheDirectory*> loadedFolders();
  // Searches kept in the registry: older ones leave it (a search per keystroke would otherwise
  // keep copies of the library's tags until the end).
  static constexpr size_t kKeptSearches = 8;

  // Appends text to dblogfile.txt beside the main database (emptied at the first write of a
  // run); no line break is added.
  void writeLog(std::string_view text);

  const std::string databasePath;
  // Last change of the library's contents (timeGetExactTime milliseconds): loaded smart lists
  // and searches filled before it are filled again.
  std::atomic<double> changeTime{0};
  std::atomic<bool> computeLength{false};
  std::atomic<bool> logEnabled{false};
  // Thread priority word of the worker (-1 below normal, 0 normal, 1 above normal, -15 idle).
  std::atomic<int> workerPriority{0};
  // Reported while nothing is queued; the cleanup moves it from 0.05 to 1.
  std::atomic<double> progress{1.0};

  // The folder object being filled by the worker; changed under tagCacheLock.
  std::atomic<TagCacheDirectory*> currentFolder{nullptr};

 private:
  // A drive database keeps only rows under its own mount point.
  void dropRowsOutsidePrefix(const std::string& prefix, SQLDatabase* database);
  // Why a drive's database opened read only cannot be used as it stands; empty when it can.
  std::string readOnlyRefusal(const std::string& prefix, SQLDatabase* database);
  // Rows of the drive's tables naming paths outside the prefix.
  static int64_t rowsOutsidePrefix(const std::string& prefix, SQLDatabase* database);
  void rewritePrefix(const std::string& oldPrefix, const std::string& prefix, SQLDatabase* database);

  std::recursive_mutex folderLock_;
  std::vector<std::unique_ptr<SQLDatabase>> databases_;
  std::vector<std::string> prefixes_;
  std::vector<std::string> databaseFiles_;
  // Sorted by path, byte for byte.
  std::vector<std::unique_ptr<TagCacheDirectory>> folders_;
  // Searches by their last request, oldest first; under folderLock.
  std::vector<TagCacheDirectory*> recentSearches_;
  // Searches out of the registry, emptied; kept so that handles given out stay valid.
  std::vector<std::unique_ptr<TagCacheDirectory>> retiredFolders_;
  void keepSearchesBounded(TagCacheDirectory* requested);
  // The tags of searches that left the registry, released by the worker a few hundred at a
  // time while it has nothing to fill (a search of most of the library holds as many tags as
  // the library has tracks: released by the keystroke that asked for a new search, they held it
  // up for a tenth of a second); under tagCacheLock.
  // One list per search that left, so that handing a list over costs nothing.
  std::vector<std::vector<std::shared_ptr<CID3v2Tag>>> releasedTags_;
  size_t releasedTagCount_ = 0;
  // Takes the next tags to release: a few hundred while the queue is empty, or once between
  // two fills (betweenFills) when the released tags grow past bounds; else none. Under
  // tagCacheLock.
  std::vector<std::shared_ptr<CID3v2Tag>> takeTagsToRelease(bool betweenFills);

  // Worker and queue, under tagCacheLock; the queue's length is also kept for lock-free reads.
  static void workerMain(void* self);
  void workerLoop();
  void queueFolder(TagCacheDirectory* folder, bool firstInQueue);
  std::vector<TagCacheDirectory*> queue_;
  std::atomic<int> queueLength_{0};
  std::atomic<int> queueHighWater_{0};
  tnv::platform::ThreadRecord* workerThread_ = nullptr;
  bool workerRunning_ = false;
  std::atomic<bool> stopWorker_{false};
  bool closing_ = false;

  // Build threads, one per root being walked.
  struct BuildJob {
    TagCache* cache;
    std::string root;
    SQLDatabase* database;
    tnv::platform::ThreadRecord* thread = nullptr;
    std::atomic<bool> done{false};
  };
  static void buildMain(void* job);
  std::mutex buildLock_;
  std::vector<std::unique_ptr<BuildJob>> buildJobs_;
  std::atomic<int> buildThreadCount_{0};
  std::atomic<bool> stopBuildThreads_{false};

  std::mutex logLock_;
  FILE* logFile_ = nullptr;
  bool logFailed_ = false;

  // The background opening of a locked main database and the writes queued meanwhile.
  static void reopenMain(void* self);
  void reopenLoop();
  void startReopening();
  void stopReopening();
  static void prepareConnections(SQLDatabase* database);
  std::atomic<bool> available_{true};
  std::mutex reopenLock_;
  std::condition_variable reopenWake_;
  bool stopReopening_ = false;
  tnv::platform::ThreadRecord* reopenThread_ = nullptr;
};

}  // namespace deckcore
