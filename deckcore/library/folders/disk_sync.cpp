// A disk folder kept in step with the disk: which files are tracks, the rows of one track, the
// update of a folder object and its rows in one transaction, and the plays of a track.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "deckcore/timebase.h"
#include "library/cache/sql_database.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/modules/AudioDecoder/AudioDecoder.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Values this long or longer are kept cut to kStoredValueBytes, marked incomplete.
constexpr size_t kLongValueBytes = 1024;
constexpr size_t kStoredValueBytes = 512;

std::string lastFourLower(std::string_view path) {
  return path.size() >= 4 ? toLower(path.substr(path.size() - 4)) : std::string();
}

bool logging(const TagCacheDirectory* folder) {
  return folder->tagCache != nullptr && folder->tagCache->logEnabled.load();
}

// The track length in whole milliseconds as the decoder measures it; 0 when unknown.
int64_t computeLengthMs(const std::string& path) {
  AudioDecoder decoder;
  if (decoder.open(path) != 0) return -1;
  const double rate = decoder.getSampleRate();
  const uint32_t frames = decoder.getLength();
  decoder.close();
  // A rate below 1 Hz would divide by zero: no length is better than a wrong one.
  if (rate < 1.0) return -1;
  return static_cast<int64_t>(frames / (rate / 1000.0));
}

bool lacksLength(CID3v2Tag& tag) {
  const std::string* length = tag.findFrame("TLEN", false);
  return length == nullptr || *length == "0";
}

}  // namespace

std::string likeEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '*' || c == '_' || c == '%') out += '*';
    out += c;
  }
  return out;
}

bool isPlaylistFile(std::string_view path) {
  const std::string ext = lastFourLower(path);
  return ext == ".m3u" || ext == ".spl";
}

bool isMediaFile(std::string_view path, int* kind) {
  static constexpr const char* kAudio[] = {".mp3", ".ogg", ".wav", "wave", "flac", ".aif",
                                           "aiff", ".ape", ".m4a", ".aac", ".mp4", ".wma"};
  static constexpr const char* kVideo[] = {".avi", ".mov", ".mkv", ".wmv", ".mpg", ".vob", "mpeg", ".ifo",
                                           "divx", "xvid", ".avs", ".ogm", ".asf", ".m4v", ".flv", "webm"};
  *kind = 0;
  if (path.size() < 5) return false;  // a name needs more than its extension
  const std::string ext = lastFourLower(path);
  for (const char* e : kAudio)
    if (ext == e) return true;
  for (const char* e : kVideo)
    if (ext == e) {
      *kind = 1;
      return true;
    }
  if (ext == ".cue") {
    *kind = 4;
    return true;
  }
  return false;
}

bool isStorableFrame(const CID3Frame& frame) { return isStorableFrameId(frame.id); }

std::string TagCacheDirectory::insertInDB(CID3v2Tag* tag, const std::string& givenFolderId, bool keepFrames,
                                          SQLDatabase* given) {
  SQLDatabase* db = given != nullptr ? given : database;
  std::string folder = givenFolderId;
  if (folder.empty() || folder == "-1") {
    folder = db->getValue("SELECT ID FROM folders WHERE path=?", {getFolderPath(tag->path)});
    if (folder.empty()) return {};
  }
  const int64_t folderRow = toInt64(folder);
  const std::string modified = int64ToString(getFileModifiedTime(tag->path));
  // One block from the look-up to the last frame: a fill of the same folder on another thread
  // (whose uncommitted row this one cannot see) waits for it, then finds the row and rewrites it.
  db->beginTransaction();
  const std::string id = writeFileRows(db, tag, folderRow, modified, keepFrames);
  db->commitTransaction();
  if (!id.empty() && tagCache != nullptr) tagCache->changeTime = timeGetExactTime();
  return id;
}

std::string TagCacheDirectory::writeFileRows(SQLDatabase* db, CID3v2Tag* tag, int64_t folderRow,
                                             const std::string& modified, bool keepFrames) {
  const SqlArgs pair = {folderRow, tag->path};
  std::string id = db->getValue("SELECT ID FROM files WHERE folder=? AND name=?", pair);
  bool added = false;
  if (id.empty()) {
    // The pair is unique: a row another connection wrote in between is found, never doubled.
    id = db->getValue(
        "INSERT INTO files (name, folder, type, modifieddate, creationdate) VALUES (?, ?, 1, ?, ?) ON CONFLICT DO "
        "NOTHING RETURNING ID",
        {tag->path, folderRow, modified, int64ToString(tag->createdTime)});
    added = !id.empty();
    if (!added) id = db->getValue("SELECT ID FROM files WHERE folder=? AND name=?", pair);
    if (id.empty()) return {};
  }
  if (!added) {
    db->exec("UPDATE files SET modifieddate=? WHERE ID=?", {modified, toInt64(id)});
    const auto rows = db->allRows("SELECT incomplete, playcount, lastplayeddate FROM files WHERE ID=?", {toInt64(id)});
    if (!rows.empty() && rows[0].size() >= 3) {
      tag->playCount = toInt(rows[0][1]);
      tag->lastPlayed = toInt64(rows[0][2]);
    }
    db->exec("DELETE FROM frames WHERE file=?", {toInt64(id)});
  }
  const int64_t fileRow = toInt64(id);
  bool incompleteFile = false;
  for (int i = 0; i < tag->getFrameCount();) {
    CID3Frame* frame = tag->getFrameAt(i);
    if (isStorableFrame(*frame)) {
      const std::string& text = frame->getText();
      const bool cut = text.size() >= kLongValueBytes;
      db->exec("INSERT INTO frames (file, name, value, incomplete) VALUES (?, ?, ?, ?)",
               {fileRow, frame->id, SqlBlob{cut ? text.substr(0, kStoredValueBytes) : text}, cut ? "1" : "0"});
      incompleteFile = incompleteFile || cut;
      ++i;
      continue;
    }
    incompleteFile = true;
    if (keepFrames) {
      ++i;
    } else {
      // The tag now holds what its rows hold; the rest is read from the file when it is written.
      tag->removeFrameAt(i);
      tag->incomplete = true;
    }
  }
  if (incompleteFile) db->exec("UPDATE files SET incomplete=1 WHERE ID=?", {fileRow});
  return id;
}

std::shared_ptr<CID3v2Tag> TagCacheDirectory::addFile(const std::string& filePath, bool withoutFolderId,
                                                      bool lookUpInDatabase) {
  // The file is read outside `lock`: readers go on meanwhile.
  const std::string rowFolder = withoutFolderId ? std::string() : folderId;
  bool needsWriting = true;
  std::shared_ptr<CID3v2Tag> tag;
  if (lookUpInDatabase) {
    tag = getTagFromDB("", filePath, false, rowFolder, nullptr);
    needsWriting = tag == nullptr;
  }
  if (tag == nullptr) {
    tag = std::make_shared<CID3v2Tag>();
    tag->readFromFile(filePath);
    tag->path = filePath;
  }
  if (addMeasuredLength(*tag, needsWriting)) needsWriting = true;
  // Written before it is listed: readers never see the rows' trimming of its frames.
  if (needsWriting) insertInDB(tag.get(), rowFolder, false, database);
  addTag(notingLength(tag));
  return tag;
}

std::shared_ptr<CID3v2Tag> TagCacheDirectory::notingLength(std::shared_ptr<CID3v2Tag> tag) {
  if (lacksLength(*tag)) listedWithoutLength.insert(tag->path);
  else listedWithoutLength.erase(tag->path);
  return tag;
}

bool TagCacheDirectory::measuresLengths() const {
  return tagCache != nullptr ? tagCache->computeLength.load() : computeLength;
}

bool TagCacheDirectory::addMeasuredLength(CID3v2Tag& tag, bool inserted) {
  if (!measuresLengths() || !lacksLength(tag) || unmeasurable.count(tag.path) != 0) return false;
  if (!fileOrFolderExists(tag.path)) return false;
  const bool log = logging(this);
  if (log) tagCache->writeLog("Get Length: " + tag.path + " : ");
  const int64_t ms = computeLengthMs(tag.path);
  if (ms <= 0) unmeasurable.insert(tag.path);
  if (ms < 0) return false;
  tag.setFrame("TLEN", int64ToString(ms), 3);
  if (log) tagCache->writeLog(int64ToString(ms) + " (insertindb: " + (inserted ? "true" : "false") + ")\n");
  return true;
}

void TagCacheDirectory::logPlay(const std::string& filePath, int64_t time) {
  const std::string id =
      database->getValue("SELECT ID FROM files WHERE folder=? AND name=?", {toInt64(folderId), filePath});
  if (!id.empty()) {
    database->exec("INSERT INTO playlog (file, filename, playdate) VALUES (?, ?, ?)", {toInt64(id), filePath, time});
    database->exec("UPDATE files SET lastplayeddate=?, playcount=playcount+1 WHERE ID=?", {time, toInt64(id)});
  }
  std::lock_guard guard(lock);
  for (const auto& tag : tags) {
    if (tag->path != filePath) continue;
    ++tag->playCount;
    tag->lastPlayed = time;
    break;
  }
}

void updateFromDisk(TagCacheDirectory* folder, bool checkModificationTimes) {
  const double start = timeGetExactTime();
  const bool log = logging(folder);
  if (log) folder->tagCache->writeLog("*** updateFromDisk: " + folder->path + "\n");
  SQLDatabase* db = folder->database;
  const bool measure = folder->measuresLengths();
  db->beginTransaction();
  if (folder->diskListingFresh) folder->diskListingFresh = false;
  else readfilesAndFoldersFromDisk(folder);

  std::vector<std::string> names;
  // The listed paths, looked up by hash: the disk lists names in its own order, not the rows'.
  std::unordered_set<std::string> listedPaths;
  {
    std::lock_guard guard(folder->lock);
    names = folder->files;
    for (const auto& tag : folder->tags) listedPaths.insert(tag->path);
  }
  bool stopped = false;
  for (size_t j = 0; j < names.size(); ++j) {
    int kind = 0;
    if (isMediaFile(names[j], &kind)) {
      const std::string full = folder->path + names[j];
      if (listedPaths.count(full) == 0) {
        if (folder->tagCache && folder->tagCache->beforeDiskFile) folder->tagCache->beforeDiskFile(full);
        folder->sorted = false;
        folder->addFile(full, false, folder->lookUpInDatabaseFirst);
      }
    }
    const double share = static_cast<double>(j) / static_cast<double>(names.size());
    if (share > folder->getProgress()) folder->progress = share;
    if (folder->stopRequested) {
      folder->diskListingFresh = true;  // the next update goes on from this listing
      stopped = true;
      break;
    }
  }

  // Tracks listed before their lengths were wanted (or read from rows without one) get them
  // now: a fill with the option on leaves no track it can measure without its length.
  if ((checkModificationTimes || measure) && !stopped) {
    for (int i = 0;;) {
      if (folder->stopRequested) {
        stopped = true;
        break;
      }
      const std::shared_ptr<CID3v2Tag> tag = folder->getTag(i);
      if (tag == nullptr) break;
      bool modified = false;
      if (checkModificationTimes) {
        int64_t time = 0, size = 0;
        if (!getFileInfo(tag->path, &time, nullptr, &size) || time == 0) {
          folder->removeEntry(tag->path, i);
          continue;
        }
        // A file's time counts in seconds: one still being written when it was read (copied in
        // while its folder was listed) can be finished within the same second, so its size
        // tells that too.
        modified = time != tag->modifiedTime || (tag->sizeWhenRead >= 0 && size != tag->sizeWhenRead);
      }
      const bool unmeasured = measure && folder->listedWithoutLength.count(tag->path) != 0 &&
                              folder->unmeasurable.count(tag->path) == 0;
      if (modified || unmeasured) {
        // A fresh tag replaces the old one, which whoever holds it keeps unchanged.
        auto fresh = std::make_shared<CID3v2Tag>();
        fresh->readFromFile(tag->path);
        fresh->path = tag->path;
        if (modified) folder->unmeasurable.erase(fresh->path);
        folder->addMeasuredLength(*fresh, true);
        if (modified || !lacksLength(*fresh)) {
          folder->notingLength(fresh);
          folder->insertInDB(fresh.get(), folder->folderId, false, db);
          std::lock_guard guard(folder->lock);
          if (i < static_cast<int>(folder->tags.size()) && folder->tags[static_cast<size_t>(i)] == tag) {
            folder->tags[static_cast<size_t>(i)] = fresh;
            folder->changed = true;
          }
        }
      }
      ++i;
    }
  }

  if (!stopped && folder->getNbTags() == 0 && names.size() < 100) {
    const bool audioCd =
        std::any_of(names.begin(), names.end(), [](const std::string& n) { return hasSuffixNoCase(n, ".cda"); });
    if (audioCd) folder->fillAudioCd();
  }

  const int64_t folderRow = toInt64(folder->folderId);
  if (stopped) {
    db->exec("UPDATE folders SET incomplete=1 WHERE ID=?", {folderRow});
  } else {
    db->exec("UPDATE folders SET incomplete=0, updatedate=? WHERE ID=?",
             {int64ToString(static_cast<int64_t>(std::time(nullptr))), folderRow});
  }
  db->commitTransaction();
  // Progress is reported after the commit, so a caller that sees 1 finds the rows written.
  if (stopped) {
    folder->stopRequested = false;
    folder->progress = 0;
  } else {
    folder->filled = true;
    folder->lengthsMeasured = measure;
    folder->progress = 1;
  }
  const double elapsed = timeGetExactTime() - start;
  const int count = folder->getNbTags();
  if (log && (elapsed > 20 || count > 300)) {
    const std::string line =
        "Update from disk " + intToString(count) + " items took " + doubleToStringFixed(elapsed, 2) + " ms\n";
    folder->tagCache->writeLog(line);
    std::fputs(line.c_str(), stdout);
  }
}

}  // namespace deckcore
