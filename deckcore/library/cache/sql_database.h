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
// Threads: every thread gets a connection of its own at its first call (closed when the thread
// ends), and a database file is kept in write-ahead-log mode while it is open, so a long
// statement of one thread never makes another thread's call wait, and a thread's transaction
// holds only its own writes (a rollback or an interrupt takes nothing of another thread's). An
// in-memory database has no file to share: all threads use its one connection. Transaction
// blocks nest by counting per thread under a recursive lock held by the thread inside the
// outermost block; another thread's single write waits for that block's end (busy time-out).
// Set-ups given to onEveryConnection are added while the database is opened, before other
// threads use it.
//
// A file another program holds locked (an open transaction of its own): other threads wait for
// it up to 10 s a statement; the interface thread (the one that opened the database with an
// interface budget) waits only within that budget from the opening, and never after. There a
// write that finds the file locked is not lost: it is queued, with every write after it (so
// they keep their order), until retryQueuedWrites on another thread gets them through.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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

struct SqlConnection;
struct SqlConnections;

class SQLDatabase {
 public:
  // How a file is opened. A file from outside (a drive's database) is untrusted: SQLite's
  // defensive mode is on and its schema may call no function that is not marked innocuous, so
  // a crafted trigger or view can neither write through the connection nor reach the
  // library's own functions; read only, every write fails.
  enum class Access { ReadWrite, UntrustedReadWrite, UntrustedReadOnly };
  // interfaceBudgetMs >= 0: the calling thread is the interface thread (see above).
  explicit SQLDatabase(const std::string& path, Access access = Access::ReadWrite, double interfaceBudgetMs = -1);
  virtual ~SQLDatabase();
  SQLDatabase(const SQLDatabase&) = delete;
  SQLDatabase& operator=(const SQLDatabase&) = delete;

  bool isOpen() const { return opened_; }
  Access access() const { return access_; }
  // The calling thread's connection; null when the database could not be opened.
  sqlite3* connection();
  // Runs `setup` on this thread's connection now and on every connection opened later, on the
  // thread that opens it: what SQLite keeps per connection (functions, temporary tables,
  // settings).
  void onEveryConnection(std::function<void(SQLDatabase&)> setup);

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

  // Statements that failed because another program held the file locked, counted since the
  // opening (any thread).
  int lockedFailures() const { return lockedFailures_.load(); }
  // The interface thread's writes waiting for the file; another thread tries them again in
  // order, stopping at one that still finds the file locked. True when none is left.
  size_t queuedWrites();
  bool retryQueuedWrites();
  // While false, no thread waits for another program's lock (a file found locked at the start:
  // the threads that fill the library would otherwise wait 10 s a statement). A thread that sets
  // its own wait on its connection keeps it.
  void waitForOtherPrograms(bool wait) { waitForOthers_.store(wait); }
  // Puts a file that could not be switched to its write-ahead log at the opening (it was
  // locked) into it now; true when it is.
  bool useWriteAheadLog();

  // False when the block could not begin (the file is locked by another program beyond this
  // thread's wait) or not be committed; the calls pair all the same.
  bool beginTransaction();
  bool commitTransaction();
  // Stops the statements that run under a StopCheck on other threads with SQLite's interrupt
  // error; other statements go on. An in-memory database's statements all stop.
  void interrupt();
  // Number of interrupt calls, for tests.
  std::atomic<int> interruptCount{0};

  // Depth of the calling thread's transaction blocks.
  int transactionDepth();

  // While one is alive, statements of the thread that made it stop with SQLite's interrupt
  // error (their rows end as at the end of a result) once `*stop` is set or `budgetMs` (0:
  // none) has passed; checks made inside one another all apply. Made and destroyed on one
  // thread, innermost first. No effect on an in-memory database (its one connection is shared).
  class StopCheck {
   public:
    StopCheck(SQLDatabase& database, const std::atomic<bool>* stop, double budgetMs = 0);
    ~StopCheck();
    StopCheck(const StopCheck&) = delete;
    StopCheck& operator=(const StopCheck&) = delete;
    // True once the budget ended a statement.
    bool budgetSpent() const { return spent_; }
    // Time that does not count against the budget (work between statements).
    void exclude(double ms) { start_ += ms; }

   private:
    friend class SQLDatabase;
    bool shouldStop();
    SQLDatabase& database_;
    SqlConnection* connection_;
    const std::atomic<bool>* stop_;
    double budgetMs_;
    double start_;
    bool spent_ = false;
    StopCheck* outer_;
  };
  // The clock of StopCheck budgets in milliseconds (the engine's clock unless a test sets one
  // before statements run).
  std::function<double()> clock;
  // For tests: called from inside a running statement at each of its stop checks.
  std::function<void()> insideStatement;

 private:
  SqlConnection* here();
  SqlConnection* openConnection();
  void printError(const char* message, std::string_view sql);
  static int progress(void* connection);
  static int interfaceWait(void* database, int count);
  static int threadWait(void* database, int count);
  // Runs a transaction's own statement: never queued.
  bool control(const char* sql);
  bool onInterfaceThread() const;
  // A statement's result: counts a lock of another program's, and queues the interface
  // thread's write that met it. True when the write was queued.
  bool noteResult(int result, std::string_view sql, const SqlArgs* args);
  bool queueBehindOthers(std::string_view sql, const SqlArgs* args);

  const std::string path_;
  const Access access_;
  bool opened_ = false;
  bool sharedConnection_ = false;
  bool writeAheadLog_ = false;
  std::shared_ptr<SqlConnections> connections_;
  std::mutex statementsLock_;
  std::unordered_set<sqlite3_stmt*> openStatements_;
  std::recursive_mutex lock_;
  std::atomic<int> lockedFailures_{0};
  std::atomic<bool> waitForOthers_{true};
  std::thread::id interfaceThread_;
  double interfaceUntil_ = 0;  // the engine clock's time the interface thread's waits end
  struct QueuedWrite {
    std::string sql;
    SqlArgs args;
    bool withArgs;
  };
  std::mutex queueLock_;
  std::deque<QueuedWrite> queued_;
};

}  // namespace deckcore
