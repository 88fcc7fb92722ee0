// Folder objects filled from the tag cache's rows: a file whose row is current is never opened,
// its tag is rebuilt from its frames rows. Rows of files and folders gone from the disk are
// removed on the way.
#include <algorithm>
#include <unordered_map>

#include "deckcore/timebase.h"
#include "library/cache/sql_database.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/file_facts.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Estimate of a listing's fill time while none has been learnt.
constexpr double kUnknownFillTimeMs = 30000;

bool logging(const TagCacheDirectory* folder) {
  return folder->tagCache != nullptr && folder->tagCache->logEnabled.load();
}

struct FrameRow {
  std::string name;
  std::string value;
  bool incomplete;
};

// Rows hold decoded text: text and link frames come back as UTF-8, a comment as the plain
// comment (no description) in English, so that it is written as a well-formed frame.
std::unique_ptr<CID3Frame> frameFromRow(FrameRow row) {
  auto frame = std::make_unique<CID3Frame>(std::move(row.name), std::move(row.value));
  if (frame->id == "COMM") frame->additionalHeader = std::string("\x03" "eng", 4) + '\0';
  else if (!frame->id.empty() && (frame->id[0] == 'T' || frame->id[0] == 'W')) frame->additionalHeader = "\x03";
  frame->incomplete = row.incomplete;
  return frame;
}

// A tag from a files row (incomplete, playcount, lastplayeddate) and its frames rows.
std::shared_ptr<CID3v2Tag> tagFromRows(const std::string& path, const FileFacts& facts, const std::string& incomplete,
                                       const std::string& playCount, const std::string& lastPlayed,
                                       std::vector<FrameRow> frames) {
  auto tag = std::make_shared<CID3v2Tag>();
  tag->path = path;
  tag->modifiedTime = facts.modified;
  tag->createdTime = facts.created;
  tag->fileSize = static_cast<uint32_t>(facts.size);
  tag->incomplete = incomplete == "1";
  tag->playCount = toInt(playCount);
  tag->lastPlayed = toInt64(lastPlayed);
  for (FrameRow& row : frames) tag->addFrame(frameFromRow(std::move(row)));
  tag->changed = false;
  return tag;
}

void deleteFileRows(SQLDatabase* db, int64_t id) {
  db->exec("DELETE FROM frames WHERE file=?", {id});
  db->exec("DELETE FROM waveforms WHERE file=?", {id});
  db->exec("DELETE FROM files WHERE ID=?", {id});
}

}  // namespace

bool insertSortedUnique(std::vector<int64_t>& ids, int64_t id) {
  const auto at = std::lower_bound(ids.begin(), ids.end(), id);
  if (at != ids.end() && *at == id) return false;
  ids.insert(at, id);
  return true;
}

std::shared_ptr<CID3v2Tag> TagCacheDirectory::getTagFromDB(const std::string& givenId, const std::string& filePath,
                                                           bool checkModified, const std::string& givenFolderId,
                                                           SQLDatabase* given) {
  SQLDatabase* db = given != nullptr ? given : database;
  std::string id = givenId;
  if (id.empty()) {
    std::string folder = givenFolderId;
    if (folder.empty()) {
      // Paths are exact: a file of this object's folder is looked up under its row.
      if (getFolderPath(filePath) == path && kind == kDiskFolder) folder = folderId;
    }
    id = folder.empty() || folder == "-1"
             ? db->getValue("SELECT ID FROM files WHERE name=?", {filePath})
             : db->getValue("SELECT ID FROM files WHERE folder=? AND name=?", {toInt64(folder), filePath});
    if (id.empty()) return nullptr;
  }
  const int64_t row = toInt64(id);
  FileFacts facts;
  if (!readFileFacts(filePath, facts)) facts = FileFacts{};
  const auto fileRows =
      db->allRows("SELECT incomplete, playcount, lastplayeddate, modifieddate FROM files WHERE ID=?", {row});
  const std::vector<std::string> file = fileRows.empty() ? std::vector<std::string>{} : fileRows[0];
  if (checkModified) {
    const std::string stored = file.size() >= 4 ? file[3] : std::string();
    if (int64ToString(facts.modified) != stored) {
      if (facts.modified == 0) {
        deleteFileRows(db, row);
        return nullptr;
      }
      auto tag = std::make_shared<CID3v2Tag>();
      tag->readFromFile(filePath);
      tag->path = filePath;
      insertInDB(tag.get(), givenFolderId, false, db);
      return tag;
    }
  }
  std::vector<FrameRow> frames;
  sqlite3_stmt* statement = db->prepare("SELECT name, value, incomplete FROM frames WHERE file=? ORDER BY ID", {row});
  std::vector<std::string> columns;
  while (db->fetchRow(statement, columns)) {
    if (columns.size() >= 3) frames.push_back({columns[0], columns[1], columns[2] == "1"});
  }
  db->finalize(statement);
  if (file.size() < 3) return tagFromRows(filePath, facts, "", "", "", std::move(frames));
  return tagFromRows(filePath, facts, file[0], file[1], file[2], std::move(frames));
}

void TagCacheDirectory::initFromDB() {
  const double start = timeGetExactTime();
  const bool log = logging(this);
  if (log) tagCache->writeLog("*** initFromDB: " + path + "\n");
  const bool listingFresh = diskListingFresh;
  clear(true);
  if (!listingFresh) {
    std::lock_guard guard(lock);
    files.clear();
  }
  SQLDatabase* db = database;
  const int64_t folderRow = toInt64(folderId);
  db->beginTransaction();

  if (!listingFresh) {
    std::vector<std::string> names;
    for (const auto& row : db->allRows("SELECT path, ID FROM folders WHERE parent=?", {folderRow})) {
      if (row.size() < 2) continue;
      const std::string sub = row[0].size() > 1 && row[0].back() == '/' ? row[0].substr(0, row[0].size() - 1) : row[0];
      if (pathExists(sub)) {
        names.push_back(getFileName(sub));
        continue;
      }
      const int64_t gone = toInt64(row[1]);
      db->exec("DELETE FROM folders WHERE ID=?", {gone});
      db->exec("DELETE FROM folders WHERE parent=?", {gone});
      db->exec("DELETE FROM frames WHERE file IN (SELECT ID FROM files WHERE folder=?)", {gone});
      db->exec("DELETE FROM waveforms WHERE file IN (SELECT ID FROM files WHERE folder=?)", {gone});
      db->exec("DELETE FROM files WHERE folder=?", {gone});
    }
    std::lock_guard guard(lock);
    subFolders.swap(names);
  }

  // The frames of the whole folder in one query, grouped by file (the per-file queries of a
  // row-by-row fill, batched).
  std::unordered_map<int64_t, std::vector<FrameRow>> framesByFile;
  {
    sqlite3_stmt* statement = db->prepare(
        "SELECT frames.file, frames.name, frames.value, frames.incomplete FROM frames JOIN files ON files.ID = "
        "frames.file WHERE files.folder=? ORDER BY frames.ID",
        {folderRow});
    std::vector<std::string> columns;
    while (db->fetchRow(statement, columns)) {
      if (columns.size() >= 4) framesByFile[toInt64(columns[0])].push_back({columns[1], columns[2], columns[3] == "1"});
    }
    db->finalize(statement);
  }

  sqlite3_stmt* statement = db->prepare(
      "SELECT ID, name, modifieddate, incomplete, playcount, lastplayeddate FROM files WHERE folder=? ORDER BY ID",
      {folderRow});
  std::vector<std::string> row;
  std::vector<int64_t> vanished;
  const int listed = getNbFiles();
  while (!stopRequested && db->fetchRow(statement, row)) {
    if (row.size() < 6) continue;
    const int64_t id = toInt64(row[0]);
    FileFacts facts;
    const bool exists = readFileFacts(row[1], facts) && facts.modified != 0;
    if (!exists) {
      vanished.push_back(id);
    } else if (int64ToString(facts.modified) != row[2]) {
      addFile(row[1], false, false);
    } else {
      auto found = framesByFile.find(id);
      std::vector<FrameRow> frames;
      if (found != framesByFile.end()) frames = std::move(found->second);
      addTag(tagFromRows(row[1], facts, row[3], row[4], row[5], std::move(frames)));
    }
    const int count = getNbTags();
    if (count < listed) progress = 0.8 * count / listed;
  }
  db->finalize(statement);
  for (int64_t id : vanished) deleteFileRows(db, id);
  db->commitTransaction();
  if (log) {
    tagCache->writeLog("finished " + intToString(getNbTags()) + " tags in " +
                       doubleToStringFixed(timeGetExactTime() - start, 2) + " ms \n");
  }
  if (stopRequested) {
    stopRequested = false;
    progress = 0;
    return;
  }
  updateFromDisk(this, false);
  filled = true;
  progress = 1;
}

void TagCacheDirectory::initFromDynamicList(const std::string& query, const SqlArgs& args) {
  const double start = timeGetExactTime();
  const int64_t folderRow = toInt64(folderId);
  double estimate = toDouble(database->getValue("SELECT timetoupdate FROM folders WHERE ID=?", {folderRow}));
  // An estimate not learnt yet is replaced by the first measured time, not smoothed with it.
  const bool unknown = estimate < 10;
  if (unknown) estimate = kUnknownFillTimeMs;
  std::vector<SQLDatabase*> databases = tagCache != nullptr ? tagCache->databaseList() : std::vector<SQLDatabase*>{};
  if (databases.empty()) databases.push_back(database);
  for (SQLDatabase* db : databases) {
    if (stopRequested) return;
    sqlite3_stmt* statement = db->prepare(query, args);
    std::vector<int64_t> seen;
    std::vector<std::string> row;
    while (!stopRequested && db->fetchRow(statement, row)) {
      if (row.size() < 3) continue;
      const int64_t id = toInt64(row[0]);
      if (insertSortedUnique(seen, id)) {
        FileFacts facts;
        if (readFileFacts(row[1], facts) && facts.modified != 0) {
          std::shared_ptr<CID3v2Tag> tag;
          if (int64ToString(facts.modified) == row[2]) {
            tag = getTagFromDB(row[0], row[1], false, "", db);
          } else {
            tag = std::make_shared<CID3v2Tag>();
            tag->readFromFile(row[1]);
            tag->path = row[1];
            insertInDB(tag.get(), "", false, db);
          }
          if (tag != nullptr) addTag(tag);
        } else {
          db->beginTransaction();
          deleteFileRows(db, id);
          db->commitTransaction();
        }
      }
      const double share = (timeGetExactTime() - start) / estimate;
      if (share > 2) estimate *= 2;
      progress = std::min(share, 0.95);
    }
    db->finalize(statement);
  }
  if (stopRequested) return;
  const double elapsed = timeGetExactTime() - start;
  const double learnt = unknown ? elapsed : 0.2 * elapsed + 0.8 * estimate;
  database->beginTransaction();
  database->exec("UPDATE folders SET timetoupdate=? WHERE ID=?", {learnt, folderRow});
  database->commitTransaction();
  if (logging(this)) {
    tagCache->writeLog("initFromDynamicList: " + doubleToStringFixed(elapsed, 2) + " ms (" + query + ")\n");
  }
}

}  // namespace deckcore
