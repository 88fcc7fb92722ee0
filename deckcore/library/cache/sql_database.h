#pragma once
// One SQLite connection of the library: the main tag-cache database, a drive's database, or the
// second front end's own. Every connection gets the Unicode text functions and collation.
//
// Values never become part of SQL text: every operation that takes a value takes it as a bound
// argument (SqlArg), so a quote, a NUL byte or any other content is stored and matched exactly.
//
// Results: every column is read as bytes, so a number comes back in SQLite's text form ("42"),
// a NULL as "" and a blob with zero bytes whole.
//
// Threads: one connection serves several threads (opened fully serialised); single calls need
// no lock. Transaction blocks nest by counting under a recursive lock held by the thread inside
// the outermost block; statements of other threads that run meanwhile join that transaction.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace deckcore {

// Bytes bound as a blob rather than as text.
struct SqlBlob {
  std::string bytes;
};

// One bound argument: NULL, an integer, a real, a text or a blob.
class SqlArg {
 public:
  SqlArg(std::nullptr_t) {}
  SqlArg(int value) : value_(int64_t{value}) {}
  SqlArg(int64_t value) : value_(value) {}
  SqlArg(double value) : value_(value) {}
  SqlArg(const char* text) : value_(std::string(text)) {}
  SqlArg(std::string text) : value_(std::move(text)) {}
  SqlArg(std::string_view text) : value_(std::string(text)) {}
  SqlArg(SqlBlob blob) : value_(std::move(blob)) {}

  // Binds to parameter `index` (1-based); the statement keeps its own copy.
  int bind(sqlite3_stmt* statement, int index) const;

 private:
  std::variant<std::nullptr_t, int64_t, double, std::string, SqlBlob> value_;
};
using SqlArgs = std::vector<SqlArg>;

class SQLDatabase {
 public:
  explicit SQLDatabase(const std::string& path);
  virtual ~SQLDatabase();
  SQLDatabase(const SQLDatabase&) = delete;
  SQLDatabase& operator=(const SQLDatabase&) = delete;

  bool isOpen() const { return connection_ != nullptr; }
  sqlite3* connection() const { return connection_; }

  // Column 0 of the first row; "" when there is no row, no column or an error.
  std::string getValue(std::string_view sql, const SqlArgs& args = {});
  // A statement with its arguments bound, for nextRow/fetchRow; null when preparing fails.
  // The caller hands it back to finalize.
  sqlite3_stmt* prepare(std::string_view sql, const SqlArgs& args = {});
  // The next row's columns; empty at the end, on an error or for no statement.
  std::vector<std::string> nextRow(sqlite3_stmt* statement);
  bool fetchRow(sqlite3_stmt* statement, std::vector<std::string>& row);
  void finalize(sqlite3_stmt* statement);
  // Every row of a query, for callers that want them all at once.
  std::vector<std::vector<std::string>> allRows(std::string_view sql, const SqlArgs& args = {});

  // Runs SQL text without arguments (several statements may be given). A failure prints
  // "SQL Error: <message>\n  query: <sql>\n" on the standard output.
  bool exec(std::string_view sql);
  // Runs one statement with its arguments bound; failures print the same two lines.
  bool exec(std::string_view sql, const SqlArgs& args);
  // One statement whose single '?' gets the bytes as a blob; true when it ran to its end.
  bool execWithBlob(std::string_view sql, std::string_view bytes);

  void beginTransaction();
  void commitTransaction();
  // Stops a statement running on another thread with SQLite's interrupt error.
  void interrupt();
  // Number of interrupt calls, for tests.
  std::atomic<int> interruptCount{0};

  int transactionDepth() const { return transactionDepth_.load(std::memory_order_relaxed); }

 private:
  void printError(const char* message, std::string_view sql) const;

  sqlite3* connection_ = nullptr;
  std::mutex statementsLock_;
  std::unordered_set<sqlite3_stmt*> openStatements_;
  std::atomic<int> transactionDepth_{0};
  std::recursive_mutex lock_;
};

}  // namespace deckcore
