// The database layer: rows as bytes, bound values, nested transactions, error lines.
#include "library/cache/sql_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "utils/test_support.h"

namespace deckcore {
namespace {

// Null except while a test traces. The pointer must be cleared before its vector dies, because db
// is declared first there and so closes after the vector is gone.
std::vector<std::string>* tracedStatements = nullptr;

// SQLite calls this as a statement starts; sqlite3_sql gives its text with the placeholders left
// in.
int traceStatement(unsigned, void*, void* statement, void*) {
  if (tracedStatements != nullptr) tracedStatements->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
  return 0;
}

TEST(SQLDatabase, NestedTransactionsIssueOneBeginAndOneCommit) {
  SQLDatabase db(":memory:");
  std::vector<std::string> seen;
  tracedStatements = &seen;
  sqlite3_trace_v2(db.connection(), SQLITE_TRACE_STMT, traceStatement, nullptr);
  // The depth goes 1, 2, 1, 0 over the four calls, and SQLite sees only the step from 0 to 1 and
  // the one from 1 to 0.
  db.beginTransaction();
  db.beginTransaction();
  db.exec("CREATE TABLE t (x)");
  db.commitTransaction();
  EXPECT_EQ(db.transactionDepth(), 1);
  db.commitTransaction();
  tracedStatements = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"BEGIN TRANSACTION", "CREATE TABLE t (x)", "COMMIT TRANSACTION"}));
  EXPECT_EQ(db.transactionDepth(), 0);
}

TEST(SQLDatabase, ColumnsComeBackAsBytes) {
  SQLDatabase db(":memory:");
  ASSERT_TRUE(db.exec("CREATE TABLE t (a, b)"));
  // The length 5 is given because a plain literal would end at its first zero byte.
  const std::string blob("\0a\0\xff\0", 5);
  ASSERT_TRUE(db.execWithBlob("INSERT INTO t VALUES (?, 42)", blob));
  ASSERT_TRUE(db.exec("INSERT INTO t VALUES (NULL, 7.5)"));
  sqlite3_stmt* st = db.prepare("SELECT a, b FROM t ORDER BY rowid");
  EXPECT_EQ(db.nextRow(st), (std::vector<std::string>{blob, "42"}));
  // The old content shows that fetchRow replaces the row instead of appending to it. NULL arrives
  // as an empty string, and the end of the result clears the row.
  std::vector<std::string> row{"stale"};
  EXPECT_TRUE(db.fetchRow(st, row));
  EXPECT_EQ(row, (std::vector<std::string>{"", "7.5"}));
  EXPECT_FALSE(db.fetchRow(st, row));
  EXPECT_TRUE(row.empty());
  db.finalize(st);
  EXPECT_EQ(db.getValue("SELECT a FROM t WHERE b = 42"), blob);
  // A NULL and a missing row both give an empty string, so a caller of getValue cannot tell them
  // apart.
  EXPECT_EQ(db.getValue("SELECT a FROM t WHERE b = 7.5"), "");
  EXPECT_EQ(db.getValue("SELECT a FROM t WHERE b = 0"), "");
  // Column b has no declared type, and SQLite sorts text above numbers, so 42 > 40 holds only if
  // 40 is bound as a number.
  EXPECT_EQ(db.getValue("SELECT b FROM t WHERE b > ?", {40}), "42");
}

TEST(SQLDatabase, FailingExecPrintsMessageAndQuery) {
  SQLDatabase db(":memory:");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(db.exec("SELECT * FROM nowhere"));
  // The printed query keeps its question mark, so a bound value does not show up in the output.
  EXPECT_FALSE(db.exec("DELETE FROM nowhere WHERE x = ?", {1}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "SQL Error: no such table: nowhere\n  query: SELECT * FROM nowhere\n"
            "SQL Error: no such table: nowhere\n  query: DELETE FROM nowhere WHERE x = ?\n");
}

TEST(SQLDatabase, HostileValuesAreStoredAndFoundExactly) {
  test::ScratchDir dir;
  SQLDatabase db(dir / "t.db");
  ASSERT_TRUE(db.exec("CREATE TABLE files (name TEXT); CREATE TABLE folders (path TEXT);"
                      "INSERT INTO folders VALUES ('/m/')"));
  // The second name holds a zero byte and needs its length, 7, to be kept whole. The last two
  // would change the tables if they were pasted into the SQL text.
  const std::string values[] = {"it's", std::string("a\0b.mp3", 7), "'); DROP TABLE files;--",
                                "x'); DELETE FROM folders; --"};
  for (const std::string& v : values) ASSERT_TRUE(db.exec("INSERT INTO files (name) VALUES (?)", {v}));
  for (const std::string& v : values) {
    EXPECT_EQ(db.getValue("SELECT name FROM files WHERE name = ?", {v}), v);
    EXPECT_EQ(db.getValue("SELECT count(*) FROM files WHERE name = ?", {v}), "1");
  }
  EXPECT_EQ(db.getValue("SELECT count(*) FROM files"), "4");
  EXPECT_EQ(db.getValue("SELECT count(*) FROM folders"), "1");
  // This would count 1 if the stored name or the bound value were cut at the zero byte.
  EXPECT_EQ(db.getValue("SELECT count(*) FROM files WHERE name = ?", {std::string("a")}), "0");
}

TEST(SQLDatabase, UnopenableFileFailsSoftly) {
  test::ScratchDir dir;
  // SQLite creates a missing file but not its missing folders, so the open fails.
  SQLDatabase db(dir / "missing/folder/t.db");
  EXPECT_FALSE(db.isOpen());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(db.exec("CREATE TABLE t (x)"));
  EXPECT_FALSE(db.execWithBlob("INSERT INTO t VALUES (?)", "x"));
  EXPECT_EQ(db.getValue("SELECT 1"), "");
  EXPECT_EQ(db.prepare("SELECT 1"), nullptr);
  EXPECT_TRUE(db.nextRow(nullptr).empty());
  db.beginTransaction();
  db.commitTransaction();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A statement of the test's helper thread held inside its run (at its first stop check) until
// the main thread's calls are done, or 20 s have passed.
class HeldStatement {
 public:
  explicit HeldStatement(SQLDatabase& db) : db_(db) {
    db_.insideStatement = [this] {
      // The hook can run many times in one statement. Only the first call may block, since a
      // second set_value on the promise would throw.
      if (inside_.exchange(true)) return;
      entered_.set_value();
      releasedInTime_ = released_.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    };
    thread_ = std::thread([this] {
      SQLDatabase::StopCheck check(db_, nullptr);
      // The count needs three million steps before its single row, which leaves plenty of run for
      // a stop check to fall into.
      sqlite3_stmt* st = db_.prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) "
                                     "SELECT count(*) FROM n");
      std::vector<std::string> row;
      db_.fetchRow(st, row);
      // Read before finalize, which can replace the connection's last result code.
      result_ = sqlite3_errcode(db_.connection());
      db_.finalize(st);
    });
    // The constructor returns only once the statement is inside its run, so whatever the test does
    // next really overlaps it.
    entered_.get_future().wait();
  }
  // Lets the statement go on; true when that came before its 20 s were up.
  bool release() {
    // Call this exactly once: the promise takes one value, and a thread that is still joinable
    // must not be destroyed. The join also makes releasedInTime_ and result_ ready to read here.
    released_.set_value();
    thread_.join();
    return releasedInTime_;
  }
  int result() const { return result_; }

 private:
  SQLDatabase& db_;
  std::atomic<bool> inside_{false};
  std::promise<void> entered_, released_;
  bool releasedInTime_ = false;
  int result_ = SQLITE_OK;
  std::thread thread_;
};

TEST(SQLDatabase, ALongStatementNeverHoldsUpAnotherThreadsReadsOrWrites) {
  test::ScratchDir dir;
  SQLDatabase db(dir / "t.db");
  ASSERT_TRUE(db.exec("CREATE TABLE t (x)"));
  ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
  // With a write-ahead log a reader does not block the writer, nor the writer a reader; the calls
  // below depend on that.
  EXPECT_EQ(db.getValue("PRAGMA journal_mode"), "wal");
  HeldStatement held(db);
  EXPECT_EQ(db.getValue("SELECT count(*) FROM t"), "1");
  EXPECT_TRUE(db.exec("INSERT INTO t VALUES (2)"));
  EXPECT_EQ(db.getValue("SELECT count(*) FROM t"), "2");
  EXPECT_TRUE(held.release());
  // SQLITE_ROW means the held statement reached its row undisturbed by the insert.
  EXPECT_EQ(held.result(), SQLITE_ROW);
}

TEST(SQLDatabase, AnInterruptStopsTheCheckedStatementAndNoOtherThreadsTransaction) {
  test::ScratchDir dir;
  SQLDatabase db(dir / "t.db");
  ASSERT_TRUE(db.exec("CREATE TABLE t (x)"));
  HeldStatement held(db);
  // The interrupt comes while this thread's own write runs inside its transaction: only the
  // held listing stops, the write and its transaction stay whole.
  db.beginTransaction();
  ASSERT_TRUE(db.exec("INSERT INTO t VALUES (0)"));
  int calls = 0;
  std::pair<SQLDatabase*, int*> hook{&db, &calls};
  // Runs about every 100 virtual machine steps of this thread's connection. The first call
  // interrupts, and returning 0 lets the insert itself go on.
  sqlite3_progress_handler(
      db.connection(), 100,
      [](void* data) {
        auto* d = static_cast<std::pair<SQLDatabase*, int*>*>(data);
        if ((*d->second)++ == 0) d->first->interrupt();
        return 0;
      },
      &hook);
  EXPECT_TRUE(db.exec("INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                      "SELECT i FROM n"));
  // Removed before the commit, so the handler sees no statement but the insert.
  sqlite3_progress_handler(db.connection(), 0, nullptr, nullptr);
  db.commitTransaction();
  EXPECT_GT(calls, 0);
  EXPECT_TRUE(held.release());
  EXPECT_EQ(held.result(), SQLITE_INTERRUPT);
  // One row from the first insert and 10000 from the second: an interrupted write would leave
  // fewer.
  EXPECT_EQ(db.getValue("SELECT count(*) FROM t"), "10001");
}

TEST(SQLDatabase, TheFileGoesBackToARollbackJournalWhenClosed) {
  test::ScratchDir dir;
  { SQLDatabase db(dir / "t.db"); ASSERT_TRUE(db.exec("CREATE TABLE t (x)")); }
  // Opened through plain SQLite and read only, so that looking at the journal mode cannot change
  // it, as opening an SQLDatabase would.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir / "t.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "delete");
  sqlite3_finalize(st);
  sqlite3_close(raw);
}

}  // namespace
}  // namespace deckcore
