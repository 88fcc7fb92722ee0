#pragma once
// CTagCache (appTagCache): the main program's one keeper of folder objects
// (tags/tag_cache_directory.h). It opens and closes the engine's tag cache, finds or makes the
// folder object of a path (disk folder, playlist file, smart list, cue sheet, drive or audio
// CD, or one of the program's own playlists), answers tag look-ups by file name, writes the
// program's own playlists back to their .m3u files and names the files folder covers are
// cached under. Folder objects live until removeDir or the end of the run.
//
// Path forms: a folder's key is its path with one trailing separator removed; the case is kept
// (two paths differing in case are two folders). "\\Playlists\" followed by the full path of an
// .m3u file is one of the program's own playlists; track n+1 of the audio CD in a drive (its
// device or image path) is the file "cd::" + drive + ":" + n.
//
// Also here: the tags changed during the run and not yet written to their files.
// User-interface thread only.
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tags/tag_cache_directory.h"
#include "tags/tag_files.h"

namespace turnova {

class CustomListBox;

class CTagCache {
 public:
  CTagCache() = default;
  ~CTagCache();  // runs Cleanup
  CTagCache(const CTagCache&) = delete;
  CTagCache& operator=(const CTagCache&) = delete;

  // The key under which a folder's covers are cached: each part of the path (":" and "@"
  // removed) whole when shorter than six characters, else its first two and last three,
  // then the MD5 of the cleaned path's UTF-8 bytes.
  static QString generateNameFromDirectory(const QString& folderName);

  // Opens the engine's tag cache and empties the folder list.
  void Init();
  // Closes the engine's tag cache.
  void Cleanup();

  // The folder object of dir, never null. dontLoadDirCache makes an empty one without loading;
  // refresh loads again; the load's progress 0..1 goes to LB as prcntStart + prcntWidth x it.
  std::shared_ptr<CTagCacheDirectory> getDirectory(const QString& dir, bool dontLoadDirCache = false,
                                                   bool refresh = false, float prcntStart = 0, float prcntWidth = 100,
                                                   CustomListBox* LB = nullptr, bool debugBuild = false);
  // The loaded folder object of dir; else, with allowDiskCache, one from the engine's
  // database only; else null. Never scans a disk.
  std::shared_ptr<CTagCacheDirectory> getDirectoryFromCacheOnly(const QString& dir, bool allowDiskCache = false);
  int getNbDirectories() const { return static_cast<int>(dirs_.size()); }
  std::shared_ptr<CTagCacheDirectory> getDirectoryByIndex(int Index) const;  // from 1

  // A "cd::" name: its entry in the drive's loaded folder object, else an empty tag carrying
  // the name. Any other file: a tag bound to the engine's record of it (null when the engine
  // has none). The two flags have no effect.
  std::shared_ptr<CID3v2Tag> getTagByFilename(const QString& filename, bool dontLoadDir = false,
                                              bool allowDiskCache = false);
  // An empty directory is the file's own folder.
  void removeTag(const QString& filename, const QString& directory);
  void removeDir(const QString& dir, bool removeFromDatabase = false);
  void renameDirectory(const QString& curName, const QString& newName);
  void addTag(std::shared_ptr<CID3v2Tag> Tag, const QString& directory, bool dontLoadDirCache = true);
  void addTagByFilename(const QString& filename, const QString& directory, bool dontLoadDirCache = true);
  // Writes every loaded program playlist (key prefix + path) under folderName back to its
  // file, one file name a line with CR LF; a failed write leaves the file as it was.
  void writeToM3uFiles(const QString& folderName, const QString& prefix);
  void updateTagByFilename(const QString& filename, std::shared_ptr<CID3v2Tag> Tag);
  // Every loaded folder counts as stale: the next visit asks the engine for its listing again
  // (after an option that changes what a listing holds).
  void expireListings();
  // Drop vanished files and folders (and their vanished parents) from the list.
  void cleanupFile(const QString& filename);
  void cleanupFolder(const QString& folderName);

 private:
  void refreshIfStale(CTagCacheDirectory& dir, bool force, CustomListBox* LB);
  void writeM3uFile(CTagCacheDirectory& dir, const QString& file);

  std::vector<std::shared_ptr<CTagCacheDirectory>> dirs_;
  std::shared_ptr<CTagCacheDirectory> lastUsed_;
};

inline std::unique_ptr<CTagCache> appTagCache;
// The cache in use, made on first use.
CTagCache& tagCache();

// The shutdown's calls: the program playlists written back, the played-track logs from the
// cached listing of this run's loaded songs (key: its tag-cache key), a folder object dropped,
// and the engine's tag cache closed.
void writeToM3uFiles(const QString& playlistsFolder, const QString& keyPrefix);
void writeScrobblerLog(const QString& key, const QString& path);
void writePlayedFilesM3u(const QString& key, const QString& path);
void writePlayedFilesTxt(const QString& key, const QString& path);
void removeCachedDir(const QString& key);
void tagCacheCleanup();

// Tags changed during the run and not yet written to their files, at most one per exact path.
inline std::vector<std::shared_ptr<CID3v2Tag>> pendingTags;
// The pending tag of exactly that path, or nothing.
std::shared_ptr<CID3v2Tag> findPendingTag(const QString& file);
// Puts a tag into pendingTags, replacing the entry of exactly the same path. A file the tag
// cannot be written into is refused instead (tags/tag_write_refusals.h): false.
bool queuePendingTag(const std::shared_ptr<CID3v2Tag>& tag);

}  // namespace turnova
