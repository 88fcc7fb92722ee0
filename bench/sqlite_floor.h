// Floors for the library benches: a statement stepped on a plain read-only SQLite connection,
// and the tag objects a listing hands out built straight from frames rows.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "library/tags/id3_tag.h"

namespace bench {

// A statement on a read-only connection of its own, its values bound as text.
class FloorStatement {
 public:
  FloorStatement(const std::string& db, const std::string& sql, const std::vector<std::string>& values = {}) {
    sqlite3_open_v2(db.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    // The engine's own writes (a listing's learnt duration) may hold the file for a moment.
    sqlite3_busy_timeout(db_, 10000);
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "floor statement refused: %s\n  %s\n", sqlite3_errmsg(db_), sql.c_str());
    }
    for (size_t i = 0; i < values.size(); ++i) {
      sqlite3_bind_text(statement_, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
    }
  }
  ~FloorStatement() {
    sqlite3_finalize(statement_);
    sqlite3_close(db_);
  }
  FloorStatement(const FloorStatement&) = delete;
  FloorStatement& operator=(const FloorStatement&) = delete;

  bool step() { return statement_ != nullptr && sqlite3_step(statement_) == SQLITE_ROW; }
  int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  const char* text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return bytes != nullptr ? bytes : "";
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// One tag a file and one frame object a row, for rows that come grouped by file.
class TagsFromRows {
 public:
  // Returns true when the row starts a new file.
  bool add(int64_t file, const char* name, const char* value) {
    const bool first = file != file_;
    if (first) {
      file_ = file;
      tags_.push_back(std::make_shared<deckcore::CID3v2Tag>());
      tags_.back()->path = "/dev/shm/turnova-bench/folder/" + std::to_string(file) + ".mp3";
    }
    tags_.back()->addFrame(std::make_unique<deckcore::CID3Frame>(name, value, "\x03"));
    return first;
  }
  size_t size() const { return tags_.size(); }

 private:
  int64_t file_ = -1;
  std::vector<std::shared_ptr<deckcore::CID3v2Tag>> tags_;
};

}  // namespace bench
