/*
 * Keeps a trigram index over the values in the frames table and turns LIKE patterns into queries
 * on it. Triggers note the ID of each inserted, changed or deleted frame, and catchUp later brings
 * the index up to date from those notes. Values and patterns pass through the same character keys,
 * so their trigrams can be compared exactly. openSearchIndex has to come first: it registers
 * search_key and builds the index where parts are absent. searchIndexReady then tells whether the
 * index can be used for a search.
 */
#include "library/cache/search_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "library/cache/sql_database.h"
#include "library/cache/unicode_extension.h"

namespace deckcore {
namespace {

// Only built-in SQL in the triggers: every writer of the database can run them. Deleted and
// changed frames are noted too; catching up drops their old entries.
const char* const kIndexStatements[] = {
    "CREATE VIRTUAL TABLE IF NOT EXISTS frame_words USING fts5(key, tokenize='trigram case_sensitive 1', "
    "detail='none')",
    "CREATE TABLE IF NOT EXISTS frame_words_pending (seq INTEGER PRIMARY KEY AUTOINCREMENT, frame INTEGER)",
    "CREATE TRIGGER IF NOT EXISTS frame_words_insert AFTER INSERT ON frames BEGIN INSERT INTO frame_words_pending "
    "(frame) VALUES (new.ID); END",
    "CREATE TRIGGER IF NOT EXISTS frame_words_update AFTER UPDATE ON frames BEGIN INSERT INTO frame_words_pending "
    "(frame) VALUES (old.ID); INSERT INTO frame_words_pending (frame) VALUES (new.ID); END",
    "CREATE TRIGGER IF NOT EXISTS frame_words_delete AFTER DELETE ON frames BEGIN INSERT INTO frame_words_pending "
    "(frame) VALUES (old.ID); END",
};
const char* const kIndexObjects = "'frame_words', 'frame_words_pending', 'frame_words_insert', "
                                  "'frame_words_update', 'frame_words_delete'";
// Must equal the number of names in kIndexObjects; otherwise indexComplete stays false, each
// writable open rebuilds the index and searchIndexReady refuses it.
constexpr int kIndexObjectCount = 5;
// More trigrams narrow little further and cost a posting list each.
constexpr size_t kMostTrigrams = 12;

// Writes one to three bytes, so c has to be below 0x10000; 0xE9 becomes C3 A9. Zero and surrogates
// turn into U+FFFD.
void appendUtf8(std::string& out, uint32_t c) {
  if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The key of text as LIKE reads it (up to its first NUL byte).
std::string keyOf(const unsigned char* text) {
  std::string key;
  for (uint32_t c = readUtf8Char(&text); c != 0; c = readUtf8Char(&text)) appendUtf8(key, characterKey(c));
  return key;
}

void searchKeyFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* text = sqlite3_value_text(argv[0]);
  if (text == nullptr) return;  // NULL: nothing to index
  const std::string key = keyOf(text);
  // SQLITE_TRANSIENT makes SQLite copy the bytes, because key is gone once the function returns.
  sqlite3_result_text64(context, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

bool readOnly(SQLDatabase* database) { return sqlite3_db_readonly(database->connection(), "main") == 1; }

bool indexComplete(SQLDatabase* database) {
  const std::string count = database->getValue(std::string("SELECT count(*) FROM sqlite_master WHERE name IN (") +
                                               kIndexObjects + ")");
  return count == std::to_string(kIndexObjectCount);
}

// Indexes the noted frames; false when that failed (they stay noted).
bool catchUp(SQLDatabase* database) {
  database->beginTransaction();
  // Frames noted meanwhile by other threads come after `last` and wait for the next turn.
  const std::string last = database->getValue("SELECT max(seq) FROM frame_words_pending");
  bool done = true;
  if (!last.empty()) {
    const SqlArgs upTo = {static_cast<int64_t>(std::stoll(last))};
    // Old entries go first, since a changed frame may keep its ID; a deleted frame has no row in
    // frames and is not put back. The notes are cleared last, and only if both steps worked, so a
    // failed turn can be repeated.
    done = database->exec("DELETE FROM frame_words WHERE rowid IN (SELECT frame FROM frame_words_pending WHERE seq <= ?)",
                          upTo) &&
           database->exec("INSERT INTO frame_words (rowid, key) SELECT ID, search_key(value) FROM frames WHERE ID IN "
                          "(SELECT frame FROM frame_words_pending WHERE seq <= ?)",
                          upTo) &&
           database->exec("DELETE FROM frame_words_pending WHERE seq <= ?", upTo);
  }
  database->commitTransaction();
  return done;
}

}  // namespace

std::string searchKey(std::string_view text) {
  const std::string terminated(text);
  return keyOf(reinterpret_cast<const unsigned char*>(terminated.c_str()));
}

namespace {

// The distinct trigrams of the key of every literal run of three characters or more.
std::vector<std::string> trigramsOf(std::string_view likePattern) {
  const std::string terminated(likePattern);
  const auto* p = reinterpret_cast<const unsigned char*>(terminated.c_str());
  std::vector<std::string> trigrams;
  std::vector<uint16_t> run;
  auto endRun = [&] {
    // Adding to i instead of subtracting from the unsigned size keeps runs shorter than three from
    // wrapping round. The run cdef gives cde and def.
    for (size_t i = 0; i + 3 <= run.size(); ++i) {
      std::string trigram;
      for (size_t k = i; k < i + 3; ++k) appendUtf8(trigram, run[k]);
      if (std::find(trigrams.begin(), trigrams.end(), trigram) == trigrams.end()) trigrams.push_back(trigram);
    }
    run.clear();
  };
  for (uint32_t c = readUtf8Char(&p);; c = readUtf8Char(&p)) {
    if (c == 0 || c == '%' || c == '_') {
      endRun();
      if (c == 0) break;
    } else {
      run.push_back(characterKey(c));
    }
  }
  // Dropping trigrams only loosens the query: it may match more rows but loses none.
  if (trigrams.size() > kMostTrigrams) trigrams.resize(kMostTrigrams);
  return trigrams;
}

}  // namespace

// If keys equal their characters, ab%cdef gives "cde" AND "def"; ab is too short to add anything.
// Each trigram is a string of its own because a table with detail='none' cannot match phrases of
// several tokens. A hit holds these trigrams somewhere, in whatever order, so it is a candidate
// and not yet a LIKE match. The result is empty when no run has three characters.
std::string searchIndexQuery(std::string_view likePattern) {
  std::string query;
  for (const std::string& trigram : trigramsOf(likePattern)) {
    std::string quoted;
    for (char c : trigram) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    query += (query.empty() ? "\"" : " AND \"") + quoted + "\"";
  }
  return query;
}

// The inner LIMIT caps the count: with most at 100 and 5000 hits the answer is 100. Without a
// trigram to look for, or without a count, it is -1.
int64_t searchIndexRows(SQLDatabase* database, std::string_view likePattern, int64_t most) {
  const std::string query = searchIndexQuery(likePattern);
  if (query.empty()) return -1;
  const std::string count = database->getValue(
      "SELECT count(*) FROM (SELECT rowid FROM frame_words WHERE frame_words MATCH ? LIMIT ?)", {query, most});
  return count.empty() ? -1 : std::stoll(count);
}

void openSearchIndex(SQLDatabase* database) {
  if (!database->isOpen()) return;
  // The rebuild and catchUp below call search_key in their INSERT statements, so it has to be
  // registered before them.
  database->onEveryConnection([](SQLDatabase& connection) {
    sqlite3_create_function(connection.connection(), "search_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            searchKeyFunction, nullptr, nullptr);
  });
  if (readOnly(database)) return;
  if (!indexComplete(database)) {
    // Frames written while a part was missing were never noted: the whole index is made again.
    database->beginTransaction();
    database->exec("DROP TABLE IF EXISTS frame_words");
    database->exec("DROP TABLE IF EXISTS frame_words_pending");
    // The triggers belong to frames, so dropping the two tables leaves them in place.
    for (const char* name : {"frame_words_insert", "frame_words_update", "frame_words_delete"}) {
      database->exec(std::string("DROP TRIGGER IF EXISTS ") + name);
    }
    for (const char* statement : kIndexStatements) database->exec(statement);
    database->exec("INSERT INTO frame_words (rowid, key) SELECT ID, search_key(value) FROM frames");
    database->commitTransaction();
  }
  catchUp(database);
}

bool searchIndexReady(SQLDatabase* database) {
  const auto rows = database->allRows(std::string("SELECT (SELECT count(*) FROM sqlite_master WHERE name IN (") +
                                      kIndexObjects + ")), EXISTS (SELECT 1 FROM frame_words_pending)");
  if (rows.empty() || rows[0].size() < 2 || rows[0][0] != std::to_string(kIndexObjectCount)) return false;
  if (rows[0][1] == "0") return true;
  // A read-only database cannot take in its noted frames, so its index is not ready while there
  // are some.
  return !readOnly(database) && catchUp(database);
}

}  // namespace deckcore
