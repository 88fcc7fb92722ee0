/*
 * Holds the tracks, sub-folders and files of one library folder and fills them in a way chosen
 * from its path. The constructor settles the kind and the database row, then fills at once or
 * leaves that to a later fill(), which dispatches on the kind. tags and entries run in parallel:
 * one index names a track and its order, singer and play time. Both are guarded by lock, which
 * methods take again while holding it, so it must be recursive. fillLock keeps fills apart and is
 * taken before lock.
 */
#include "library/folders/tag_cache_directory.h"

#include <algorithm>
#include <cmath>

#include "deckcore/timebase.h"
#include "library/cache/sql_database.h"
#include "library/cache/tag_cache.h"
#include "library/tags/id3_tag.h"
#include "utils/imaging/picture.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

std::atomic<int32_t> liveFolderCount{0};

namespace {

// Last four bytes, ASCII lower-cased (extensions are ASCII).
std::string lastFourLower(std::string_view path) {
  // Four bytes include the dot of ".m3u" but not that of ".m3u8", which is why the playlist test
  // looks for "m3u8" without one.
  if (path.size() < 4) return {};
  std::string tail(path.substr(path.size() - 4));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return tail;
}

bool isPlaylistFilePath(std::string_view path) {
  const std::string ext = lastFourLower(path);
  return ext == ".m3u" || ext == "m3u8" || ext == ".wpl";
}

// A path ending in .spl, or a group inside one (/lists/party.spl/Rock/).
bool isSmartListPath(std::string_view path) {
  // For /lists/party.spl/Rock/ the last slash is dropped, getFolderPath gives /lists/party.spl/,
  // and the text before its slash ends in .spl. Only the direct parent is looked at, so a group
  // two levels down does not match.
  if (lastFourLower(path) == ".spl") return true;
  if (path.empty()) return false;
  const std::string parent = getFolderPath(path.substr(0, path.size() - 1));
  return parent.size() > 5 && lastFourLower(std::string_view(parent).substr(0, parent.size() - 1)) == ".spl" &&
         parent.back() == '/';
}

}  // namespace

TagCacheDirectory::TagCacheDirectory(const std::string& folderPath, SQLDatabase* db, TagCache* cache,
                                     bool background, bool computeTrackLength, int lookup)
    : database(db), tagCache(cache), computeLength(computeTrackLength) {
  liveFolderCount.fetch_add(1);
  path = folderPath;
  clear(false);
  // A folder without a path stays a plain in-memory list: no kind is chosen, no row is made and
  // nothing is read.
  if (path.empty()) return;

  // The file endings are tested before the prefixes, so a "search:" path that ends in .m3u becomes
  // a playlist. The kind must be settled before getFolderId, which gives search folders no row.
  if (isPlaylistFilePath(path)) {
    kind = kPlaylistFolder;
    ownsTags = false;
  } else if (isSmartListPath(path)) {
    kind = kPlaylistFolder;
  } else if (hasPrefix(path, "search:")) {
    kind = kSearchFolder;
  } else if (hasPrefix(path, "recurse:")) {
    kind = kSearchFolder;
    ownsTags = false;
  } else if (hasPrefixNoCase(path, "itunes:")) {
    kind = kItunesFolder;
    ownsTags = false;
  } else if (hasPrefix(path, "vidnest:")) {
    kind = kVidNestFolder;
  } else if (hasPrefix(path, "medianet:")) {
    kind = kMediaNetFolder;
  }
  // The slash has to be there before the row is looked up: rows match on the exact path, and a
  // closing slash is also what marks a path as a folder when its name is derived.
  if ((kind == kDiskFolder || kind == kItunesFolder) && path.back() != '/') path += '/';

  folderId = getFolderId(path, "", true);

  // The disc test works on the file names, so the listing must be read first.
  if (kind == kDiskFolder && isAudioCdRoot(path)) {
    readfilesAndFoldersFromDisk(this);
    if (isAudioCdListing(files)) kind = kAudioCdFolder;
  }

  // Not registered yet, so no other thread can reach the object: it fills itself without its
  // fill lock, which its maker may call while holding the registry's lock (registered folders
  // take the two the other way round).
  if (!background || (kind == kVidNestFolder && path == "vidnest:")) {
    fillContents();
  } else if (lookup != 0) {
    lookUpInDatabaseFirst = true;
  } else if (kind == kDiskFolder) {
    readfilesAndFoldersFromDisk(this);
  }
}

TagCacheDirectory::~TagCacheDirectory() {
  clear(false);
  pictures.clear();
  liveFolderCount.fetch_sub(1);
}

int TagCacheDirectory::getNbTags() const {
  std::lock_guard guard(lock);
  return static_cast<int>(tags.size());
}

// The count may have changed since the caller asked for it, so a stale index gives null. The
// shared pointer keeps the tag alive even if its row is removed meanwhile.
std::shared_ptr<CID3v2Tag> TagCacheDirectory::getTag(int index) const {
  std::lock_guard guard(lock);
  if (index < 0 || index >= static_cast<int>(tags.size())) return nullptr;
  return tags[static_cast<size_t>(index)];
}

std::optional<PlaylistEntry> TagCacheDirectory::getEntry(int index) const {
  std::lock_guard guard(lock);
  if (index < 0 || index >= static_cast<int>(entries.size())) return std::nullopt;
  return entries[static_cast<size_t>(index)];
}

// 0 means there is no entry, as addTag numbers from 1.
int32_t TagCacheDirectory::getTagOrder(int index) const {
  const std::optional<PlaylistEntry> entry = getEntry(index);
  return entry ? entry->order : 0;
}

int TagCacheDirectory::getNbFolders() const {
  std::lock_guard guard(lock);
  return static_cast<int>(subFolders.size());
}

std::string TagCacheDirectory::getFolder(int index) const {
  std::lock_guard guard(lock);
  if (index < 0 || index >= static_cast<int>(subFolders.size())) return {};
  return subFolders[static_cast<size_t>(index)];
}

int TagCacheDirectory::getNbFiles() const {
  std::lock_guard guard(lock);
  return static_cast<int>(files.size());
}

std::string TagCacheDirectory::getFile(int index) const {
  std::lock_guard guard(lock);
  if (index < 0 || index >= static_cast<int>(files.size())) return {};
  return files[static_cast<size_t>(index)];
}

// nextOrder is not lowered when a track is removed, so the remaining numbers keep the order of
// adding, with gaps, for the "Order" sort.
bool TagCacheDirectory::addTag(std::shared_ptr<CID3v2Tag> tag) {
  std::lock_guard guard(lock);
  tags.push_back(std::move(tag));
  entries.push_back(PlaylistEntry{nextOrder++, std::nullopt, 0});
  changed = true;
  return true;
}

// The path is checked against the index because a track may be listed twice. With paths A B A,
// ("A", 2) removes the third row, while ("A", 1) does not match and falls back to the first A. An
// empty path trusts the index alone, and an unknown path removes nothing.
void TagCacheDirectory::removeEntry(const std::string& filePath, int index) {
  std::lock_guard guard(lock);
  const int count = static_cast<int>(tags.size());
  int chosen = index;
  if (!filePath.empty()) {
    const bool atIndex = index >= 0 && index < count && tags[static_cast<size_t>(index)]->path == filePath;
    if (!atIndex) {
      chosen = -1;
      for (int i = 0; i < count; ++i) {
        if (tags[static_cast<size_t>(i)]->path == filePath) {
          chosen = i;
          break;
        }
      }
    }
  }
  if (chosen >= 0 && chosen < count) {
    tags.erase(tags.begin() + chosen);
    if (chosen < static_cast<int>(entries.size())) entries.erase(entries.begin() + chosen);
  }
  changed = true;
}

void TagCacheDirectory::moveEntry(int from, int to) {
  std::lock_guard guard(lock);
  const int count = static_cast<int>(tags.size());
  if (from < 0 || from >= count) return;
  // from is valid here, so count is at least 1 and the clamp has a proper range.
  to = std::clamp(to, 0, count - 1);
  // Neighbour swaps shift the rows in between by one and keep their order: moving 0 to 2 in a b c
  // d gives b a c d, then b c a d. At most one of the two loops runs.
  for (int i = from; i < to; ++i) swapEntries(i, i + 1);
  for (int i = from; i > to; --i) swapEntries(i, i - 1);
  changed = true;
}

// An index out of range and an entry without a singer both give an empty text.
std::string TagCacheDirectory::getSinger(int index) const {
  std::lock_guard guard(lock);
  if (index < 0 || index >= static_cast<int>(entries.size())) return {};
  return entries[static_cast<size_t>(index)].singer.value_or(std::string());
}

void TagCacheDirectory::setSinger(int index, const std::string& text) {
  std::lock_guard guard(lock);
  if (index < 0 || index >= static_cast<int>(entries.size())) return;
  entries[static_cast<size_t>(index)].singer = singerText(text);
  changed = true;
}

void TagCacheDirectory::setLastPlayTime(int index, int64_t time) {
  std::lock_guard guard(lock);
  if (index < 0 || index >= static_cast<int>(entries.size())) return;
  entries[static_cast<size_t>(index)].lastPlayTime = time;
  changed = true;
}

// The lock is held across the update, so when two threads set the flag, the field and the row
// change in the same order.
void TagCacheDirectory::setOpen(bool flag) {
  std::lock_guard guard(lock);
  open = flag;
  database->exec("UPDATE folders SET isopen=? WHERE ID=?", {flag ? 1 : 0, toInt64(folderId)});
}

// Resetting sorted makes the next sort run even for the same word, and resetting filled lets a
// later fill() load again. With keepDiskListing the sub-folders, files and their freshness flag
// survive.
void TagCacheDirectory::clear(bool keepDiskListing) {
  std::lock_guard guard(lock);
  progress.store(0, std::memory_order_release);
  if (!keepDiskListing) {
    subFolders.clear();
    files.clear();
    diskListingFresh = false;
  }
  tags.clear();
  entries.clear();
  nextOrder = 1;
  sorted = false;
  filled = false;
  changed = true;
}

void TagCacheDirectory::endCatalogueFill() {
  // exchange reads and clears the request in one step, so it ends this fill but not the next. A
  // stopped fill stays unfilled and can be started again.
  if (stopRequested.exchange(false)) return;
  filled = true;
  progress.store(1.0, std::memory_order_release);
}

// fillContents takes lock while fillLock is held, so a thread that holds lock must not call this:
// two threads could then wait for each other.
void TagCacheDirectory::fill() {
  std::lock_guard filling(fillLock);
  fillContents();
}

void TagCacheDirectory::fillContents() {
  switch (kind) {
    case kPlaylistFolder:
      // A loaded playlist is not read again, and fillTime keeps its value.
      if (filled && getProgress() != 0) return;
      initFromPlaylist();
      break;
    case kSearchFolder:
      initFromSearch();
      break;
    case kItunesFolder:
      fillITunes();
      break;
    case kAudioCdFolder:
      fillAudioCd();
      break;
    case kVidNestFolder:
      fillVidNest();
      break;
    case kMediaNetFolder:
      fillMediaNet();
      break;
    case kDiskFolder: {
      // The user-interface thread may remove a row meanwhile: the rows are read under their lock.
      bool listed = false;
      {
        std::lock_guard guard(lock);
        listed = !tags.empty();
      }
      // Rows already loaded are refreshed from disk; a first fill starts from the database. With
      // lookUpInDatabaseFirst, rows that are merely present count as loaded.
      if (filled || (lookUpInDatabaseFirst && listed)) updateFromDisk(this, true);
      else initFromDB();
      break;
    }
  }
  fillTime = timeGetExactTime();
}

// Finds the folder's row or creates it. An empty or "-1" parentId means no parent was given: an
// existing row then keeps its parent. returnNewId matters only for a new row; an existing id is
// returned either way.
std::string TagCacheDirectory::getFolderId(const std::string& folderPath, const std::string& parentId,
                                           bool returnNewId) {
  if (kind == kSearchFolder) return "-1";
  // Paths are exact on this system: /m/A/ and /m/a/ are two folders with two rows.
  const std::string id = database->getValue("SELECT ID FROM folders WHERE path=?", {folderPath});
  const bool parentGiven = !parentId.empty() && parentId != "-1";
  if (!id.empty()) {
    if (parentGiven) database->exec("UPDATE folders SET parent=? WHERE ID=?", {toInt64(parentId), toInt64(id)});
    return id;
  }
  int64_t parent = -1;
  if (parentGiven) {
    parent = toInt64(parentId);
  } else if (!folderPath.empty()) {
    // Dropping the last byte suits both forms: /m/A/ becomes /m/A and a file /m/x.m3u becomes
    // /m/x.m3, and each has /m/ as its parent. A parent without a row is not created; the new row
    // gets -1.
    const std::string parentPath = getFolderPath(std::string_view(folderPath).substr(0, folderPath.size() - 1));
    const std::string found = database->getValue("SELECT ID FROM folders WHERE path=?", {parentPath});
    if (!found.empty()) parent = toInt64(found);
  }
  // A playlist or smart-list file is named by its file name, a folder by its last element.
  const bool isFolderPath = !folderPath.empty() && folderPath.back() == '/';
  const std::string name =
      isFolderPath ? getFileName(std::string_view(folderPath).substr(0, folderPath.size() - 1)) : getFileName(folderPath);
  database->exec("INSERT INTO folders (name, path, parent) VALUES (?, ?, ?)", {name, folderPath, parent});
  if (!returnNewId) return {};
  return database->getValue("SELECT ID FROM folders WHERE path=?", {folderPath});
}

// The folder owns the returned picture, so callers must not delete it or use it after the folder
// is gone. Null means there is no usable picture.
Picture* TagCacheDirectory::getPicture(int width, int height) {
  std::lock_guard guard(lock);
  for (const auto& picture : pictures) {
    // A shrunk picture touches the box on one side and fits on the other. A 600x400 file asked for
    // at 300x300 is scaled by 0.5 to 300x200, and the next such request finds it here.
    if ((picture->width == width && picture->height <= height) ||
        (picture->height == height && picture->width <= width)) {
      return picture.get();
    }
  }
  std::string chosen;
  for (const std::string& name : files) {
    if (!isPictureFile(name)) continue;
    if (hasPrefixNoCase(name, "cd.") || hasPrefixNoCase(name, "folder") || hasPrefixNoCase(name, "front") ||
        hasPrefixNoCase(name, "album")) {
      // No break here, so the last preferred name in the listing wins, whereas the fallback below
      // takes the first picture.
      chosen = name;
    }
  }
  if (chosen.empty()) {
    for (const std::string& name : files) {
      if (isPictureFile(name)) {
        chosen = name;
        break;
      }
    }
  }
  if (chosen.empty()) return nullptr;
  auto picture = std::make_unique<Picture>();
  picture->loadFile(path + chosen);
  // Pictures are only ever shrunk, and a width or height of 0 asks for the full size.
  if (width > 0 && height > 0 && picture->width > 0 && picture->height > 0 &&
      (picture->width > width || picture->height > height)) {
    const double scale = std::min(static_cast<double>(height) / picture->height,
                                  static_cast<double>(width) / picture->width);
    auto resized = picture->resizedBest(static_cast<int32_t>(std::lround(picture->width * scale)),
                                        static_cast<int32_t>(std::lround(picture->height * scale)), kFilterSpline36);
    if (resized != nullptr) picture = std::move(resized);
  }
  // A picture that failed to load has no width; it is dropped rather than kept, so a later call
  // tries again.
  if (picture->width <= 0) return nullptr;
  pictures.push_back(std::move(picture));
  return pictures.back().get();
}

}  // namespace deckcore
