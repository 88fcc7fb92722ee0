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
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "library/cache/sql_database.h"

namespace deckcore {

class TagCacheDirectory;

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
  // of files whose reader changed. `prefix` is empty for the main database.
  void openDatabase(const std::string& prefix, SQLDatabase* database);
  static std::string getProperty(SQLDatabase* database, std::string_view key);
  static void setProperty(SQLDatabase* database, std::string_view key, std::string_view value);
  void checkAlgorithmVersion(SQLDatabase* database, std::string_view extension);

  // Mounts the database file of a drive under its mount point (a "/" is appended when
  // missing); a drive mounted again replaces its earlier entry. False when the file is damaged
  // (it fails SQLite's quick check) and is left unmounted.
  bool mount(const std::string& databaseFile, const std::string& prefix);
  // Closes a drive's database and drops the folder objects listed from it.
  void unmount(const std::string& prefix);
  // The drive database whose mount point begins the path, else the main database.
  SQLDatabase* getDatabaseForPath(std::string_view path);
  SQLDatabase* mainDatabase() const { return databases_.front().get(); }
  size_t databaseCount() const;

  // Folder registry and worker (9.112). Until the registry is built, requests are kept in
  // deferredRequests and null is returned.
  TagCacheDirectory* getFolder(const std::string& path, bool background, bool firstInQueue, bool refresh,
                               int lookup);
  void buildTagCache(const std::string& root);
  struct FolderRequest {
    std::string path;
    bool background;
    bool firstInQueue;
    bool refresh;
    int lookup;
    bool recursive;  // a library root whose build was requested
    bool operator==(const FolderRequest&) const = default;
  };
  std::vector<FolderRequest> deferredRequests;

  // Appends text to dblogfile.txt beside the main database (emptied at the first write of a
  // run); no line break is added.
  void writeLog(std::string_view text);

  const std::string databasePath;
  // Last change of the library's contents (timeGetExactTime milliseconds): loaded smart lists
  // and searches filled before it are filled again.
  std::atomic<double> changeTime{0};
  std::atomic<bool> computeLength{false};
  std::atomic<bool> logEnabled{false};

  // The folder object being filled by the worker; guarded by tagCacheLock.
  TagCacheDirectory* currentFolder = nullptr;

 private:
  // A drive database keeps only rows under its own mount point.
  void dropRowsOutsidePrefix(const std::string& prefix, SQLDatabase* database);
  void rewritePrefix(const std::string& oldPrefix, const std::string& prefix, SQLDatabase* database);

  std::recursive_mutex folderLock_;
  std::vector<std::unique_ptr<SQLDatabase>> databases_;
  std::vector<std::string> prefixes_;
  std::vector<std::string> databaseFiles_;
  std::vector<std::unique_ptr<TagCacheDirectory>> folders_;

  std::mutex logLock_;
  FILE* logFile_ = nullptr;
  bool logFailed_ = false;
};

}  // namespace deckcore
