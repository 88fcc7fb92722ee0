#pragma once
// CTagCacheDirectory: one listing the library browser shows (a disk folder, a playlist file, a
// smart list, a cue sheet, a drive, an audio CD or one of the program's own playlists): its
// entries in play order with their order numbers, its sub-folders and its other files
// (pictures). It is either
//  - engine-backed: it holds a folder handle of the engine's tag cache and reads everything
//    through it, entry i always being the engine's entry i; or
//  - program-held: no handle, and the object keeps its own lists (program playlists, audio CDs,
//    cue sheets read by the program, drives the engine does not list).
// Only CTagCache (tags/tag_cache.h) creates, finds and drops folder objects. Loads run
// main-loop frames while they wait, so other user actions go on meanwhile.
// User-interface thread only.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tags/id3v2_tag.h"

namespace turnova {

class CPicture;
class CustomListBox;

// The clock the folder objects judge staleness and stamp updates by (tests inject one).
QDateTime tagCacheNow();
void setTagCacheClock(std::function<QDateTime()> clock);  // empty: the system clock

// A folder older than this is listed again when it is asked for.
constexpr int kStaleMinutes = 50;

class CTagCacheDirectory {
 public:
  CTagCacheDirectory();
  ~CTagCacheDirectory();
  CTagCacheDirectory(const CTagCacheDirectory&) = delete;
  CTagCacheDirectory& operator=(const CTagCacheDirectory&) = delete;

  // Engine-backed on that handle; the tag objects made so far are forgotten.
  void initFromDirPtr(void* dirPtr);
  // Binds to the engine's listing of the path and waits for it while the browser names no
  // other folder (NextDir). False for program playlists, which the engine does not know.
  bool initFromDB(const QString& directory, float prcntStart, float prcntWidth, CustomListBox* LB);
  // The engine's listing; a drive the engine does not list is scanned, and an audio CD in it
  // listed track by track (with a CD-database look-up started).
  void InitFromDrive(const QString& directory, float prcntStart, float prcntWidth, CustomListBox* LB,
                     bool debugBuild);
  // The cue sheet's tracks, read by the program.
  void InitFromCue(const QString& directory);
  // Engine-backed: listed again when stale. Program-held: vanished files dropped, new ones
  // found by a scan added.
  void checkForUpdates(CustomListBox* LB);

  const QString& getPath() const { return path_; }
  void setPath(const QString& dir) { path_ = dir; }
  const QDateTime& getLastUpdateTime() const { return lastUpdate_; }
  void setLastUpdateTime(const QDateTime& dte) { lastUpdate_ = dte; }
  void* getDirPtr() const { return newDirPtr_; }
  bool isEngineBacked() const { return newDirPtr_ != nullptr; }
  bool isLoading() const { return loading_; }

  int getNbTags() const;
  // Entry Index (from 1); null outside. An engine-backed entry is bound to the engine's current
  // record on every call.
  std::shared_ptr<CID3v2Tag> getTag(int Index);
  int getOrder(int Index) const;
  // While loading, a tag read from the file; else the entry of exactly that file, or null.
  std::shared_ptr<CID3v2Tag> getTagByFilename(const QString& filename);

  void addTag(std::shared_ptr<CID3v2Tag> Tag);
  void addTagByFilename(const QString& filename);
  void removeTag(const QString& filename);
  void updateTagByFilename(const QString& filename, std::shared_ptr<CID3v2Tag> Tag);

  int getNbSubdirs() const;
  QString getSubDir(int Index) const;  // a name, from 1
  void addSubdir(const QString& dir);
  void removeSubdir(int Index);  // the last name takes its place
  int getNbFiles() const;
  QString getFile(int Index) const;  // a full path, from 1
  void addFile(const QString& file);
  void removeFile(int Index);  // the last path takes its place

  // Moves entry item to position after; the order numbers stay with the positions.
  void MoveItem(int item, int after);
  // Swaps two entries with their order numbers.
  void SwapItem(int item1, int item2);
  // Orders the entries by a frame ("Order": the order numbers); numbers as numbers, else text
  // without regard to case.
  void Sort(const std::string& id3Tag, bool inverted);
  // The folder's cover fitted into the box (cached per height, and as a JPEG in
  // pictureCacheDir when given); null when the folder has none.
  std::shared_ptr<CPicture> getPicture(int maxHeight, int maxWidth, const QString& pictureCacheDir);

  // The played-track logs of this run's loaded songs, appended to the files (UTF-8).
  void writeScrobblerLog(const QString& filename);
  void writePlayedFilesTxt(const QString& filename);
  void writePlayedFilesM3u(const QString& filename);

 private:
  void forgetTags();
  // Polls the engine's fill every 20 ms; false when the browser asked for another folder.
  bool waitForEngine(CustomListBox* LB, const QString& text, float prcntStart, float prcntWidth, bool watchNextDir);
  // Lists sub-folders and pictures of the path; the playable files into found, in scan order.
  void scanFolder(const QString& path, QStringList& found);
  void readAudioCd(const QString& drive);

  QString path_;
  void* newDirPtr_ = nullptr;
  std::vector<std::shared_ptr<CID3v2Tag>> tags_;
  std::vector<int> orders_;
  int nextOrder_ = 0;
  QStringList subdirs_;
  QStringList files_;
  QDateTime lastUpdate_;  // invalid at first: a new object counts as stale
  bool loading_ = false;
  bool sorting_ = false;
  std::shared_ptr<CPicture> cover_;
  int coverHeight_ = -1;
};

// A drive root: a mounted file system's root, or an audio CD's device or image.
bool isDriveRoot(const QString& path);
// The device or image at path holds an audio CD.
bool holdsAudioCd(const QString& path);
// The folder key of a path: one trailing separator removed; the case is kept.
QString normalizeFolderPath(const QString& path);

}  // namespace turnova
