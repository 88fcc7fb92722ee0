// Folder objects filled from the tag cache's rows: a file whose row is current is never opened,
// its tag is rebuilt from its frames rows. Rows of files and folders gone from the disk are
// removed on the way.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "deckcore/timebase.h"
#include "library/cache/search_index.h"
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

// Rows hold decoded text: text and link frames come back as UTF-8, a comment as the plain
// comment (no description) in English, so that it is written as a well-formed frame.
std::unique_ptr<CID3Frame> frameFromRow(std::string name, std::string value, bool incomplete) {
  auto frame = std::make_unique<CID3Frame>(std::move(name), std::move(value));
  if (frame->id == "COMM") frame->additionalHeader = std::string("\x03" "eng", 4) + '\0';
  else if (!frame->id.empty() && (frame->id[0] == 'T' || frame->id[0] == 'W')) frame->additionalHeader = "\x03";
  frame->incomplete = incomplete;
  return frame;
}

// A frame made from its row, and the row's place in storage order where a listing reads them
// unordered.
struct FrameRow {
  std::unique_ptr<CID3Frame> frame;
  int64_t id = 0;
};

FrameRow frameRow(std::string name, std::string value, bool incomplete, int64_t id = 0) {
  return {frameFromRow(std::move(name), std::move(value), incomplete), id};
}

// A tag from a files row (incomplete, playcount, lastplayeddate) and its frames rows.
std::shared_ptr<CID3v2Tag> tagFromRows(const std::string& path, const FileFacts& facts, const std::string& incomplete,
                                       const std::string& playCount, const std::string& lastPlayed,
                                       std::vector<FrameRow> frames) {
  auto tag = std::make_shared<CID3v2Tag>();
  tag->path = path;
  tag->modifiedTime = facts.modified;
  tag->createdTime = facts.created;
  tag->fileSize = tag->sizeWhenRead = static_cast<int64_t>(facts.size);
  tag->incomplete = incomplete == "1";
  tag->playCount = toInt(playCount);
  tag->lastPlayed = toInt64(lastPlayed);
  tag->frames.reserve(frames.size());
  for (FrameRow& row : frames) tag->addFrame(std::move(row.frame));
  tag->changed = false;
  return tag;
}

void deleteFileRows(SQLDatabase* db, int64_t id) {
  db->exec("DELETE FROM frames WHERE file=?", {id});
  db->exec("DELETE FROM waveforms WHERE file=?", {id});
  db->exec("DELETE FROM files WHERE ID=?", {id});
}

constexpr size_t kFirstPage = 32;
constexpr size_t kRowsPerRead = 256;

// Rows of a listing gathered a page at a time, their tags built with two reads per page (the
// files rows and the frames of every listed file) instead of two per file; each statement is
// prepared once per listing and database.
class ListedRows {
 public:
  explicit ListedRows(SQLDatabase* db) : db_(db) {}
  ~ListedRows() {
    db_->finalize(files_);
    db_->finalize(frames_);
    closeFolder();
  }
  ListedRows(const ListedRows&) = delete;
  ListedRows& operator=(const ListedRows&) = delete;

  size_t size() const { return rows_.size(); }
  void add(int64_t id, std::string path, std::string modified) {
    rows_.push_back({id, std::move(path), std::move(modified), {}, false});
  }

  // Adds the page's tags to the folder in listing order: a file unchanged on disk from its
  // rows, a changed one read again (its rows rewritten), a vanished one's rows removed.
  void fill(TagCacheDirectory* folder) {
    // A stopped listing is thrown away: the rest of its page is not worth reading.
    if (folder->stopRequested) {
      rows_.clear();
      return;
    }
    std::vector<int64_t> unchanged;
    for (Row& r : rows_) {
      r.exists = readFacts(r.path, r.facts) && r.facts.modified != 0;
      r.unchanged = r.exists && int64ToString(r.facts.modified) == r.modified;
      if (r.unchanged) unchanged.push_back(r.id);
    }
    readRows(unchanged);
    for (Row& r : rows_) {
      if (folder->stopRequested) break;
      if (!r.exists) {
        db_->beginTransaction();
        deleteFileRows(db_, r.id);
        db_->commitTransaction();
      } else if (!r.unchanged) {
        auto tag = std::make_shared<CID3v2Tag>();
        tag->readFromFile(r.path);
        tag->path = r.path;
        folder->insertInDB(tag.get(), "", false, db_);
        folder->addTag(folder->notingLength(std::move(tag)));
      } else {
        std::vector<FrameRow> frames;
        if (auto found = framesByFile_.find(r.id); found != framesByFile_.end()) frames = std::move(found->second);
        const auto file = fileColumns_.find(r.id);
        if (file == fileColumns_.end()) {
          folder->addTag(folder->notingLength(tagFromRows(r.path, r.facts, "", "", "", std::move(frames))));
        } else {
          folder->addTag(folder->notingLength(tagFromRows(r.path, r.facts, file->second.incomplete,
                                                          file->second.playCount, file->second.lastPlayed,
                                                          std::move(frames))));
        }
      }
    }
    rows_.clear();
    fileColumns_.clear();
    framesByFile_.clear();
    // Held no longer than a page: a folder moved meanwhile is looked up by its path again.
    closeFolder();
  }

 private:
  struct Row {
    int64_t id;
    std::string path;
    std::string modified;
    FileFacts facts;
    bool exists;
    bool unchanged = false;
  };
  struct FileColumns {
    std::string incomplete;
    std::string playCount;
    std::string lastPlayed;
  };

  // A listing's files come folder by folder: the folder last seen is kept open, so each file
  // is looked up in it by name instead of along its whole path.
  bool readFacts(const std::string& path, FileFacts& facts) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == path.size()) return readFileFacts(path, facts);
    const std::string_view folder(path.data(), slash);
    if (folderFd_ < 0 || folder != openFolder_) {
      closeFolder();
      openFolder_.assign(folder);
      folderFd_ = ::open(openFolder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folderFd_ < 0) return readFileFacts(path, facts);
    return readFileFactsIn(folderFd_, path.substr(slash + 1), facts);
  }

  void closeFolder() {
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
    openFolder_.clear();
  }

  // The column holds 1 (as a number or as the text "1"), read without converting it.
  static bool isOne(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
      case SQLITE_INTEGER:
        return sqlite3_column_int64(statement, column) == 1;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return sqlite3_column_bytes(statement, column) == 1 && bytes != nullptr && bytes[0] == '1';
      }
      default:
        return false;
    }
  }

  static std::string text(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    const int count = sqlite3_column_bytes(statement, column);
    return bytes != nullptr ? std::string(bytes, static_cast<size_t>(count)) : std::string();
  }

  // Every listed id bound, the places left over bound to NULL (which matches nothing).
  sqlite3_stmt* bound(sqlite3_stmt** statement, const char* head, const std::vector<int64_t>& ids, size_t from) {
    if (*statement == nullptr) {
      std::string sql = head;
      sql += "?";
      for (size_t i = 1; i < kRowsPerRead; ++i) sql += ",?";
      sql += ")";
      *statement = db_->prepare(sql);
      if (*statement == nullptr) return nullptr;
    }
    sqlite3_reset(*statement);
    for (size_t i = 0; i < kRowsPerRead; ++i) {
      const int place = static_cast<int>(i) + 1;
      if (from + i < ids.size()) sqlite3_bind_int64(*statement, place, ids[from + i]);
      else sqlite3_bind_null(*statement, place);
    }
    return *statement;
  }

  // Columns are read straight from the statement: a page of 256 files has some 4,000 frames.
  // The frames come in the index's order (by name); each file's are put back in the order
  // they were stored, without asking SQLite to sort the whole page.
  void readRows(const std::vector<int64_t>& ids) {
    for (size_t from = 0; from < ids.size(); from += kRowsPerRead) {
      if (sqlite3_stmt* s = bound(&files_, "SELECT ID, incomplete, playcount, lastplayeddate FROM files WHERE ID IN (",
                                  ids, from)) {
        while (sqlite3_step(s) == SQLITE_ROW) {
          fileColumns_[sqlite3_column_int64(s, 0)] = FileColumns{text(s, 1), text(s, 2), text(s, 3)};
        }
        sqlite3_reset(s);
      }
      if (sqlite3_stmt* s = bound(&frames_, "SELECT file, ID, name, value, incomplete FROM frames WHERE file IN (",
                                  ids, from)) {
        // The index hands a file's frames out together: its list is looked up once.
        int64_t file = 0;
        std::vector<FrameRow>* frames = nullptr;
        while (sqlite3_step(s) == SQLITE_ROW) {
          const int64_t row = sqlite3_column_int64(s, 0);
          if (frames == nullptr || row != file) {
            file = row;
            frames = &framesByFile_[file];
          }
          frames->push_back(frameRow(text(s, 2), text(s, 3), isOne(s, 4), sqlite3_column_int64(s, 1)));
        }
        sqlite3_reset(s);
      }
    }
    for (auto& [file, frames] : framesByFile_) {
      std::sort(frames.begin(), frames.end(), [](const FrameRow& a, const FrameRow& b) { return a.id < b.id; });
    }
  }

  SQLDatabase* db_;
  std::string openFolder_;
  int folderFd_ = -1;
  sqlite3_stmt* files_ = nullptr;
  sqlite3_stmt* frames_ = nullptr;
  std::vector<Row> rows_;
  std::unordered_map<int64_t, FileColumns> fileColumns_;
  std::unordered_map<int64_t, std::vector<FrameRow>> framesByFile_;
};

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
    if (columns.size() >= 3) frames.push_back(frameRow(std::move(columns[0]), std::move(columns[1]), columns[2] == "1"));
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
      if (columns.size() >= 4) {
        framesByFile[toInt64(columns[0])].push_back(
            frameRow(std::move(columns[1]), std::move(columns[2]), columns[3] == "1"));
      }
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
      addTag(notingLength(tagFromRows(row[1], facts, row[3], row[4], row[5], std::move(frames))));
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
  // Sets filled and progress 1 only when it ends unstopped; a stopped pass leaves progress 0, so
  // nobody takes the tracks read so far for the folder while it waits to be filled again.
  updateFromDisk(this, false);
}

void TagCacheDirectory::initFromDynamicList(const std::string& query, const SqlArgs& args) {
  initFromDynamicList(ListingQuery{query, args, {}, {}});
}

void TagCacheDirectory::initFromDynamicList(const ListingQuery& query) {
  const double start = timeGetExactTime();
  const int64_t folderRow = toInt64(folderId);
  double estimate = toDouble(database->getValue("SELECT timetoupdate FROM folders WHERE ID=?", {folderRow}));
  // An estimate not learnt yet is replaced by the first measured time, not smoothed with it.
  const bool unknown = estimate < 10;
  if (unknown) estimate = kUnknownFillTimeMs;
  std::vector<SQLDatabase*> databases = tagCache != nullptr ? tagCache->databaseList() : std::vector<SQLDatabase*>{};
  if (databases.empty()) databases.push_back(database);
  for (SQLDatabase* db : databases) {
    if (stopRequested || queryBudgetSpent) return;
    sqlite3_stmt* statement = nullptr;
    if (!query.indexedStatement.empty() && searchIndexReady(db)) {
      statement = db->prepare(query.indexedStatement, query.indexedArgs);
    }
    // An index that cannot be read (dropped meanwhile) leaves the plain statement.
    if (statement == nullptr) statement = db->prepare(query.statement, query.args);
    // A stop request or the fill's budget ends the statement at once, not at its next row.
    SQLDatabase::StopCheck check(*db, &stopRequested, queryBudgetLeft());
    ListedRows page(db);
    std::vector<int64_t> seen;
    std::vector<std::string> row;
    // The first rows go to the caller at once; the rest in pages, each read in one pass.
    size_t pageSize = kFirstPage;
    while (!stopRequested && db->fetchRow(statement, row)) {
      if (row.size() < 3) continue;
      const int64_t id = toInt64(row[0]);
      if (insertSortedUnique(seen, id)) page.add(id, std::move(row[1]), std::move(row[2]));
      if (page.size() >= pageSize) {
        // The budget bounds what the rules cost, not the size of what they list.
        const double before = database->clock();
        page.fill(this);
        check.exclude(database->clock() - before);
        pageSize = kRowsPerRead;
      }
      const double share = (timeGetExactTime() - start) / estimate;
      if (share > 2) estimate *= 2;
      progress = std::min(share, 0.95);
    }
    db->finalize(statement);
    if (check.budgetSpent()) queryBudgetSpent = true;
    if (!stopRequested && !queryBudgetSpent) page.fill(this);
  }
  if (stopRequested || queryBudgetSpent) return;
  const double elapsed = timeGetExactTime() - start;
  const double learnt = unknown ? elapsed : 0.2 * elapsed + 0.8 * estimate;
  database->beginTransaction();
  database->exec("UPDATE folders SET timetoupdate=? WHERE ID=?", {learnt, folderRow});
  database->commitTransaction();
  if (logging(this)) {
    tagCache->writeLog("initFromDynamicList: " + doubleToStringFixed(elapsed, 2) + " ms (" + query.statement + ")\n");
  }
}

}  // namespace deckcore
