#include "library/cache/sql_database.h"

#include <sqlite3.h>

#include <cstdio>

#include "library/cache/unicode_extension.h"

namespace deckcore {

int SqlArg::bind(sqlite3_stmt* statement, int index) const {
  struct Binder {
    sqlite3_stmt* statement;
    int index;
    int operator()(std::nullptr_t) const { return sqlite3_bind_null(statement, index); }
    int operator()(int64_t v) const { return sqlite3_bind_int64(statement, index, v); }
    int operator()(double v) const { return sqlite3_bind_double(statement, index, v); }
    int operator()(const std::string& v) const {
      return sqlite3_bind_text64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    int operator()(const SqlBlob& v) const {
      return sqlite3_bind_blob64(statement, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
    }
  };
  return std::visit(Binder{statement, index}, value_);
}

SQLDatabase::SQLDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  connection_ = db;
  registerUnicodeExtension(connection_);
}

SQLDatabase::~SQLDatabase() {
  if (connection_ != nullptr) {
    // Only statements handed out here: virtual tables (the search index) finalize their own
    // when the connection closes.
    for (sqlite3_stmt* open : openStatements_) sqlite3_finalize(open);
    sqlite3_close(connection_);
  }
  releaseUnicodeExtension();
}

sqlite3_stmt* SQLDatabase::prepare(std::string_view sql, const SqlArgs& args) {
  if (connection_ == nullptr) return nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
          SQLITE_OK ||
      statement == nullptr) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  {
    std::lock_guard guard(statementsLock_);
    openStatements_.insert(statement);
  }
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].bind(statement, static_cast<int>(i) + 1) != SQLITE_OK) {
      finalize(statement);
      return nullptr;
    }
  }
  return statement;
}

std::vector<std::string> SQLDatabase::nextRow(sqlite3_stmt* statement) {
  std::vector<std::string> row;
  fetchRow(statement, row);
  return row;
}

bool SQLDatabase::fetchRow(sqlite3_stmt* statement, std::vector<std::string>& row) {
  row.clear();
  if (statement == nullptr || sqlite3_step(statement) != SQLITE_ROW) return false;
  const int columns = sqlite3_column_count(statement);
  row.reserve(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
    const int count = sqlite3_column_bytes(statement, i);
    row.emplace_back(bytes != nullptr ? std::string(bytes, static_cast<size_t>(count)) : std::string());
  }
  return true;
}

void SQLDatabase::finalize(sqlite3_stmt* statement) {
  if (statement == nullptr) return;
  {
    std::lock_guard guard(statementsLock_);
    openStatements_.erase(statement);
  }
  sqlite3_finalize(statement);
}

std::string SQLDatabase::getValue(std::string_view sql, const SqlArgs& args) {
  sqlite3_stmt* statement = prepare(sql, args);
  std::vector<std::string> row = nextRow(statement);
  finalize(statement);
  return row.empty() ? std::string() : std::move(row[0]);
}

std::vector<std::vector<std::string>> SQLDatabase::allRows(std::string_view sql, const SqlArgs& args) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* statement = prepare(sql, args);
  std::vector<std::string> row;
  while (fetchRow(statement, row)) rows.push_back(std::move(row));
  finalize(statement);
  return rows;
}

void SQLDatabase::printError(const char* message, std::string_view sql) const {
  std::string line = "SQL Error: ";
  line += message != nullptr ? message : "";
  line += "\n  query: ";
  line += sql;
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

bool SQLDatabase::exec(std::string_view sql) {
  if (connection_ == nullptr) return false;
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(connection_, text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  printError(message != nullptr ? message : sqlite3_errmsg(connection_), sql);
  sqlite3_free(message);
  return false;
}

bool SQLDatabase::exec(std::string_view sql, const SqlArgs& args) {
  if (connection_ == nullptr) return false;
  sqlite3_stmt* statement = prepare(sql, args);
  int result = SQLITE_ERROR;
  if (statement != nullptr) {
    do {
      result = sqlite3_step(statement);
    } while (result == SQLITE_ROW);
  }
  if (result != SQLITE_DONE) printError(sqlite3_errmsg(connection_), sql);
  finalize(statement);
  return result == SQLITE_DONE;
}

bool SQLDatabase::execWithBlob(std::string_view sql, std::string_view bytes) {
  sqlite3_stmt* statement = prepare(sql, {SqlBlob{std::string(bytes)}});
  if (statement == nullptr) return false;
  const bool done = sqlite3_step(statement) == SQLITE_DONE;
  finalize(statement);
  return done;
}

void SQLDatabase::beginTransaction() {
  lock_.lock();
  if (transactionDepth_.load(std::memory_order_relaxed) == 0) exec("BEGIN TRANSACTION");
  transactionDepth_.fetch_add(1, std::memory_order_relaxed);
}

void SQLDatabase::commitTransaction() {
  if (transactionDepth_.fetch_sub(1, std::memory_order_relaxed) == 1) exec("COMMIT TRANSACTION");
  lock_.unlock();
}

void SQLDatabase::interrupt() {
  interruptCount.fetch_add(1);
  if (connection_ != nullptr) sqlite3_interrupt(connection_);
}

}  // namespace deckcore
