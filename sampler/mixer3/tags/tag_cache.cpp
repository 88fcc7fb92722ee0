/*
 * Keeps folder objects in one list, dirs_, keyed by normalized path, and passes tag look-ups and
 * changes to the object of the folder concerned. getDirectory is the main way in: it finds or
 * makes the object, fills it from the engine's database, a cue sheet or the drive, and has a stale
 * one checked for updates. getDirectoryFromCacheOnly serves callers that must not start a scan.
 * lastUsed_ is a shortcut to a listed object and has to be reset whenever an object leaves the
 * list. The free functions at the end reach the shared cache; pendingTags is a separate list
 * beside it.
 */
#include "tags/tag_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

#include <stdexcept>

#include "platform/system/file_replacement.h"
#include "shell/log.h"
#include "shell/md5.h"
#include "shell/text_utils.h"
#include "tags/tag_database.h"
#include "tags/tag_write_refusals.h"

namespace turnova {

namespace {

const QString kPlaylistPrefix = QStringLiteral("\\\\Playlists\\");

bool isCdName(const QString& file) { return file.startsWith(QLatin1String("cd::")); }

// The drive of a "cd::" name: everything between "cd::" and the last ":".
QString cdDrive(const QString& file) {
  // "cd::/dev/sr0:3" has its last colon at 12, so eight characters from 4 give "/dev/sr0". Without
  // a track number the last colon is the prefix's own, at 3, and the whole rest is the drive.
  const qsizetype colon = file.lastIndexOf(u':');
  return colon > 4 ? file.mid(4, colon - 4) : file.mid(4);
}

// The folder a file belongs to: a CD track's drive, else the folder part of its path.
QString folderOfFile(const QString& file) {
  return isCdName(file) ? cdDrive(file) : normalizeFolderPath(getPathOnly(file));
}

// Aged, or its folder on disk changed since (a file added, removed or renamed moves the
// folder's own time).
bool isStale(const CTagCacheDirectory& dir) {
  // The division drops part minutes, so a listing ages out only once kStaleMinutes + 1 full
  // minutes have passed. An invalid time counts as stale, which expireListings relies on.
  const QDateTime last = dir.getLastUpdateTime();
  const QFileInfo onDisk(dir.getPath());
  return !last.isValid() || last.secsTo(tagCacheNow()) / 60 > kStaleMinutes ||
         (onDisk.isDir() && onDisk.lastModified() > last);
}

}  // namespace

QString CTagCache::generateNameFromDirectory(const QString& folderName) {
  // Trailing separators go first, so "/a/b" and "/a/b/" share one key; a lone "/" stays.
  QString cleaned = folderName;
  while (cleaned.size() > 1 && (cleaned.endsWith(u'/') || cleaned.endsWith(u'\\'))) cleaned.chop(1);
  cleaned.remove(u':');
  cleaned.remove(u'@');
  QString key;
  for (const QString& part : cleaned.split(u'/'))
    key += part.size() < 6 ? part : part.left(2) + part.right(3);
  // "/music/Collection" gives "music" + "Coion" before the hash. Shortened parts of different
  // paths can read alike, so the MD5 of the full cleaned path tells them apart.
  return key + CMD5().MD5(cleaned);
}

CTagCache::~CTagCache() { Cleanup(); }

void CTagCache::Init() {
  InitTagDatabase();
  dirs_.clear();
  // Left set, it would keep answering for a folder that is no longer in dirs_.
  lastUsed_.reset();
}

// Folder objects stay in dirs_; only the database behind them is closed.
void CTagCache::Cleanup() { CloseTagDatabase(); }

std::shared_ptr<CTagCacheDirectory> CTagCache::getDirectory(const QString& dir, bool dontLoadDirCache, bool refresh,
                                                            float prcntStart, float prcntWidth, CustomListBox* LB,
                                                            bool debugBuild) {
  const QString path = normalizeFolderPath(dir);
  // A repeated visit skips the search and, even for an engine-backed folder, gets just the stale
  // check instead of a forced update.
  if (lastUsed_ && !refresh && lastUsed_->getPath() == path) {
    const auto found = lastUsed_;
    if (!dontLoadDirCache) refreshIfStale(*found, false, nullptr);
    return found;
  }
  for (const auto& d : dirs_) {
    if (d->getPath() != path) continue;
    // An own reference, since d points into dirs_ and would dangle if the list changed during the
    // update.
    const auto found = d;
    // An engine-backed folder is reloaded within the same object, so pointers held elsewhere see
    // the new content. If the engine returns no folder, the old binding stays. The update is
    // forced here even with dontLoadDirCache.
    if (found->isEngineBacked()) {
      if (refresh) {
        if (void* folder = engineFolderExports().tc_getFolder(path, true, true, true)) found->initFromDirPtr(folder);
      }
      refreshIfStale(*found, true, LB);
      lastUsed_ = found;
      return found;
    }
    // Other folders are dropped and built anew below. The loop must end here, as removeDir has
    // changed the vector it walks.
    if (refresh) {
      removeDir(path);
      break;
    }
    if (!dontLoadDirCache) refreshIfStale(*found, false, nullptr);
    lastUsed_ = found;
    return found;
  }

  auto made = std::make_shared<CTagCacheDirectory>();
  // Listed before loading, so the object stays known even when the load finds nothing.
  dirs_.push_back(made);
  if (dontLoadDirCache) {
    made->setPath(path);
    return made;
  }
  // A refresh skips the database, which could otherwise hand back the stored listing. Below, the
  // endings .spl and .cue are tested before the playlist prefix; a program playlist gets only its
  // path, its entries being added by later calls.
  if (!refresh && made->initFromDB(path, prcntStart, prcntWidth, LB)) return made;
  if (path.endsWith(QLatin1String(".spl"), Qt::CaseInsensitive)) made->InitFromDrive(path, prcntStart, prcntWidth, LB, debugBuild);
  else if (path.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive)) made->InitFromCue(path);
  else if (path.startsWith(kPlaylistPrefix, Qt::CaseInsensitive)) made->setPath(path);
  else made->InitFromDrive(path, prcntStart, prcntWidth, LB, debugBuild);
  return made;
}

void CTagCache::refreshIfStale(CTagCacheDirectory& dir, bool force, CustomListBox* LB) {
  // This also covers kPlaylistPrefix: the age rule would otherwise send the program's own
  // playlists to an update check.
  if (dir.getPath().startsWith(QLatin1String("\\\\playlist"), Qt::CaseInsensitive)) return;
  if (force || isStale(dir)) dir.checkForUpdates(LB);
  // An emptied audio-CD folder (the disc changed or its entries aged out) reads the disc again.
  if (dir.getNbTags() == 0 && dir.getNbSubdirs() == 0 && dir.getNbFiles() == 0 && holdsAudioCd(dir.getPath()))
    dir.InitFromDrive(dir.getPath(), 0, 100, nullptr, false);
}

// A listed object is returned as it stands, without a stale check and without becoming lastUsed_.
std::shared_ptr<CTagCacheDirectory> CTagCache::getDirectoryFromCacheOnly(const QString& dir, bool allowDiskCache) {
  const QString path = normalizeFolderPath(dir);
  for (const auto& d : dirs_)
    if (d->getPath() == path) return d;
  if (!allowDiskCache) return nullptr;
  auto made = std::make_shared<CTagCacheDirectory>();
  // Listed during the load and taken off again on failure; pop_back hits the right entry only if
  // the load adds nothing to dirs_.
  dirs_.push_back(made);
  if (made->initFromDB(path, 0, 100, nullptr)) return made;
  dirs_.pop_back();
  return nullptr;
}

std::shared_ptr<CTagCacheDirectory> CTagCache::getDirectoryByIndex(int Index) const {
  // With three folders, 1 to 3 are valid; 0 and 4 give null.
  return Index >= 1 && Index <= getNbDirectories() ? dirs_[static_cast<size_t>(Index - 1)] : nullptr;
}

std::shared_ptr<CID3v2Tag> CTagCache::getTagByFilename(const QString& filename, bool, bool) {
  if (isCdName(filename)) {
    // Looks only at a drive already listed, so asking for a CD track does not start reading the
    // disc.
    if (const auto dir = getDirectoryFromCacheOnly(cdDrive(filename), false)) {
      for (int i = 1; i <= dir->getNbTags(); ++i)
        if (auto t = dir->getTag(i); t && t->file.compare(filename, Qt::CaseInsensitive) == 0) return t;
    }
    // The callers expect a tag: an empty one that names the track.
    auto empty = std::make_shared<CID3v2Tag>();
    empty->file = filename;
    return empty;
  }
  void* record = engineTagExports().tc_getTag(filename);
  if (!record) return nullptr;
  // Each call makes a new tag object around the engine's record, so two look-ups of one file do
  // not return the same pointer.
  auto tag = std::make_shared<CID3v2Tag>();
  tag->initFromNewTagPtr(record);
  return tag;
}

void CTagCache::removeTag(const QString& filename, const QString& directory) {
  const QString folder = directory.isEmpty() ? folderOfFile(filename) : directory;
  // Loads the folder if it is not listed yet and refreshes a stale one, so the removal applies to
  // a current listing.
  getDirectory(folder, false, false, 0, 100, nullptr, false)->removeTag(filename);
}

void CTagCache::expireListings() {
  for (const auto& d : dirs_) d->setLastUpdateTime(QDateTime());
}

void CTagCache::removeDir(const QString& dir, bool) {
  lastUsed_.reset();
  const QString path = normalizeFolderPath(dir);
  for (size_t i = 0; i < dirs_.size(); ++i)
    if (dirs_[i]->getPath() == path) {
      // The last entry fills the gap: removing B from A, B, C, D leaves A, D, C. Positions used
      // with getDirectoryByIndex therefore shift, while callers still holding the object keep it
      // alive.
      dirs_[i] = dirs_.back();
      dirs_.pop_back();
      return;
    }
}

void CTagCache::renameDirectory(const QString& curName, const QString& newName) {
  const QString from = normalizeFolderPath(curName), to = normalizeFolderPath(newName);
  for (const auto& d : dirs_)
    if (d->getPath() == from) {
      // The path changes inside the shared object, and lastUsed_ is compared by its current path,
      // so it needs no reset.
      d->setPath(to);
      return;
    }
}

void CTagCache::addTag(std::shared_ptr<CID3v2Tag> Tag, const QString& directory, bool dontLoadDirCache) {
  if (!Tag) return;
  const QString folder = directory.isEmpty() ? normalizeFolderPath(getPathOnly(Tag->file)) : directory;
  getDirectory(folder, dontLoadDirCache, false, 0, 100, nullptr, false)->addTag(std::move(Tag));
}

void CTagCache::addTagByFilename(const QString& filename, const QString& directory, bool dontLoadDirCache) {
  const QString folder = directory.isEmpty() ? folderOfFile(filename) : directory;
  getDirectory(folder, dontLoadDirCache, false, 0, 100, nullptr, false)->addTagByFilename(filename);
}

void CTagCache::updateTagByFilename(const QString& filename, std::shared_ptr<CID3v2Tag> Tag) {
  // A folder that is not listed is left alone; there is no entry to bring up to date.
  if (const auto dir = getDirectoryFromCacheOnly(folderOfFile(filename), false)) dir->updateTagByFilename(filename, std::move(Tag));
}

void CTagCache::writeToM3uFiles(const QString& folderName, const QString& prefix) {
  try {
    QString folder = folderName;
    // The closing slash keeps "/m/lists2/a.m3u" from matching the folder "/m/lists".
    if (!folder.endsWith(u'/')) folder += u'/';
    // A copy: a write logs, and logging may run frames that change the list.
    const auto dirs = dirs_;
    for (const auto& d : dirs) {
      const QString path = d->getPath();
      if (!path.startsWith(prefix, Qt::CaseInsensitive)) continue;
      // What follows the prefix is the real path: "\\Playlists\/m/lists/a.m3u" gives
      // "/m/lists/a.m3u". The prefix matches in either case, the folder only in its exact case.
      const QString file = path.mid(prefix.size());
      if (!file.startsWith(folder) || !path.endsWith(QLatin1String("m3u"), Qt::CaseInsensitive)) continue;
      writeM3uFile(*d, file);
    }
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in writeToM3uFiles: ") + QString::fromUtf8(e.what()), true);
  }
}

// The whole list goes to a new file beside the playlist, which replaces it only once complete:
// a failed write leaves the playlist as it was.
void CTagCache::writeM3uFile(CTagCacheDirectory& dir, const QString& file) {
  QByteArray text;
  for (int i = 1; i <= dir.getNbTags(); ++i)
    if (const auto t = dir.getTag(i)) text += t->file.toUtf8() + "\r\n";
  const std::string target = file.toStdString();
  struct stat st {};
  // Keeps the permission bits of an existing playlist, the mask cutting off the file type; a new
  // one gets 0644.
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
  tnv::platform::FileReplacement copy(target);
  // The order matters: commit runs only after a complete write, so a partial copy does not replace
  // the playlist.
  if (!copy.ok() || !copy.write(text.constData(), static_cast<size_t>(text.size())) || !copy.commit(mode, ::getuid(), ::getgid())) {
    writeLog(QStringLiteral("Error in writeToM3uFiles (") + file + QStringLiteral(") :") +
             QStringLiteral("the playlist could not be written"));
    return;
  }
  if (const QFileInfo info(file); info.exists()) dir.setLastUpdateTime(info.lastModified());
}

void CTagCache::cleanupFile(const QString& filename) {
  if (QFileInfo::exists(filename)) return;
  const QString folder = folderOfFile(filename);
  // The first call only asks whether the folder is listed, so no folder gets loaded just to drop
  // one name from it.
  if (getDirectoryFromCacheOnly(folder, false)) getDirectory(folder, false, false, 0, 100, nullptr, false)->removeTag(filename);
  cleanupFolder(folder);
}

void CTagCache::cleanupFolder(const QString& folderName) {
  QString folder = normalizeFolderPath(folderName);
  // Climbs until a folder exists: with "/m/a/b" and "/m/a" gone, both are dropped and the walk
  // stops at "/m". An empty path ends it too.
  while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
    removeDir(folder);
    folder = normalizeFolderPath(getPathOnly(folder));
  }
}

CTagCache& tagCache() {
  // Making the cache does not open the engine's database; that takes a call of Init.
  if (!appTagCache) appTagCache = std::make_unique<CTagCache>();
  return *appTagCache;
}

void writeToM3uFiles(const QString& playlistsFolder, const QString& keyPrefix) {
  tagCache().writeToM3uFiles(playlistsFolder, keyPrefix);
}

void writeScrobblerLog(const QString& key, const QString& path) {
  // If the listing is not loaded, nothing is written, not even the header of a new log.
  if (const auto dir = tagCache().getDirectoryFromCacheOnly(key)) dir->writeScrobblerLog(path);
}

void writePlayedFilesM3u(const QString& key, const QString& path) {
  if (const auto dir = tagCache().getDirectoryFromCacheOnly(key)) dir->writePlayedFilesM3u(path);
}

void writePlayedFilesTxt(const QString& key, const QString& path) {
  if (const auto dir = tagCache().getDirectoryFromCacheOnly(key)) dir->writePlayedFilesTxt(path);
}

void removeCachedDir(const QString& key) { tagCache().removeDir(key); }

void tagCacheCleanup() {
  // Avoids making a cache merely to close it; without one, the database is closed directly.
  if (appTagCache) appTagCache->Cleanup();
  else CloseTagDatabase();
}

std::shared_ptr<CID3v2Tag> findPendingTag(const QString& file) {
  for (const auto& t : pendingTags)
    if (t && t->file == file) return t;
  return nullptr;
}

bool queuePendingTag(const std::shared_ptr<CID3v2Tag>& tag) {
  if (!tag) return false;
  // Checked before the search, so a refused tag leaves an earlier pending entry for the same path
  // untouched.
  if (const QString why = tagWriteRefusal(tag->file); !why.isEmpty()) {
    refuseTagWrite(tag->file, why);
    return false;
  }
  for (auto& t : pendingTags)
    if (t && t->file == tag->file) {
      // Replaced in place, so the path keeps its position in the queue and the newest tag wins.
      t = tag;
      return true;
    }
  pendingTags.push_back(tag);
  return true;
}

}  // namespace turnova
