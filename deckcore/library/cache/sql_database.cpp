/*
 * Runs SQL for several threads, giving each its own connection to a database file and sharing one
 * connection for an in-memory database. A call finds its connection in a lock-guarded set, or
 * opens and sets one up, then prepares, binds, steps and finalizes. The set outlives neither side
 * by accident: a thread-exit hook holds it weakly, so a handle is closed by the ending thread or
 * by the destructor, whichever comes first. Writes of the interface thread that meet a locked file
 * go into a queue that another thread replays in order. Transaction blocks hold a recursive lock
 * from begin to the matching commit.
 */
#include "library/cache/sql_database.h"

#include <sqlite3.h>

#include <cstdio>
#include <thread>
#include <unordered_map>

#include "deckcore/timebase.h"
#include "library/cache/unicode_extension.h"
#include "platform/system/file_writer.h"

namespace deckcore {

// Visits the stored alternative and returns SQLite's result code. Text and blob lengths are passed
// explicitly, so embedded zero bytes survive, and std::string's data() is not null even when
// empty, so an empty value is bound as empty rather than as NULL.
int SqlArg::bind(sqlite3_stmt* statement, int index) const {
  struct Binder {
    sqlite3_stmt* statement;
    int index;
    int operator()(std::nullptr_t) const { return sqlite3_bind_null(statement, index); }
    int operator()(int64_t v) const { return sqlite3_bind_int64(statement, index, v); }
    int operator()(double v) const { return sqlite3_bind_double(statement, index, v); }
    int operator()(const std::string& v) const {
      // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. Arguments are often
      // temporaries that are gone before the statement is stepped.
      return sqlite3_bind_text64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    int operator()(const SqlBlob& v) const {
      return sqlite3_bind_blob64(statement, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
    }
  };
  return std::visit(Binder{statement, index}, value_);
}

// Connections of the threads that used a database, kept apart from the database object so that
// a thread that ends after the database closed finds it closed.
struct SqlConnections {
  // Guards the other fields here. It is not recursive, so nothing that calls back into the
  // database may run while it is held.
  std::mutex lock;
  // Set by the database's destructor once it has taken the connections over; an ending thread that
  // sees it leaves them alone.
  bool closed = false;
  std::unordered_map<std::thread::id, std::unique_ptr<SqlConnection>> byThread;
  // The one connection of an in-memory database.
  std::unique_ptr<SqlConnection> shared;
  // Kept in the order given and run in that order on a connection opened later.
  std::vector<std::function<void(SQLDatabase&)>> setups;
};

// One thread's connection (or the shared one). `depth` and `stopChecks` belong to the thread
// using it; `checked` and `interruptAsked` change under the set's lock.
struct SqlConnection {
  // Destroying this struct does not close the handle; whoever takes the connection out of the set
  // has to close it.
  sqlite3* handle = nullptr;
  int depth = 0;
  // Innermost live check of the thread; the outer ones are reached through outer_.
  SQLDatabase::StopCheck* stopChecks = nullptr;
  bool checked = false;
  // Atomic because progress reads it without the set's lock while another thread may be setting
  // it.
  std::atomic<bool> interruptAsked{false};
};

namespace {

// A write of another thread waits this long for a transaction block to end before it fails.
constexpr int kBusyWaitMs = 10000;
// Virtual-machine steps between two stop checks of a running statement.
constexpr int kStepsPerCheck = 1000;

// SQLite gives each open of such a name a new, separate database, so the threads have to share one
// connection to see the same data.
bool memoryDatabase(const std::string& path) { return path.empty() || path == ":memory:"; }

// Returns an open handle that the caller must close, or null when the path is refused, the open
// fails or a protective setting does not take hold.
sqlite3* openHandle(const std::string& path, SQLDatabase::Access access = SQLDatabase::Access::ReadWrite) {
  sqlite3* db = nullptr;
  const bool readOnly = access == SQLDatabase::Access::UntrustedReadOnly;
  // A database is a regular file, or a link to one: a device, FIFO, socket or folder in its
  // place is never opened, so it is neither read nor written over (file_writer.h).
  if (std::string why; !memoryDatabase(path) && !tnv::platform::writeTarget(path, &why)) {
    tnv::platform::logRefusedWrite(path, why);
    return nullptr;
  }
  // Full mutex mode serializes calls on one handle, which the shared in-memory connection needs
  // when several threads use it.
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, and it must still be closed; closing
    // null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  if (access != SQLDatabase::Access::ReadWrite) {
    // Before any statement reads the schema.
    int set = 0;
    // SQLite reports the resulting state in set, so both the call's result and the value are
    // tested: 1 for defensive mode, 0 for trusted schema. If either setting did not take hold the
    // file is not opened.
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &set) != SQLITE_OK || set != 1 ||
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &set) != SQLITE_OK || set != 0) {
      sqlite3_close(db);
      return nullptr;
    }
  }
  return db;
}

// Set once the thread's ThreadEnd has run. Trivially destructible, so still readable by a
// database used later in the same thread's exit (a static owner destroyed after the main
// thread's thread-local objects): such a connection is left to the database's own close.
thread_local bool threadEnded = false;

// Closes the connections of an ending thread whose databases are still open.
class ThreadEnd {
 public:
  // Remembers a set this thread has a connection in. Entries of databases that are gone are
  // dropped first, so a long-lived thread's list does not grow with each database it ever used.
  void note(const std::shared_ptr<SqlConnections>& connections) {
    std::erase_if(used_, [](const std::weak_ptr<SqlConnections>& weak) { return weak.expired(); });
    used_.push_back(connections);
  }
  ~ThreadEnd() {
    threadEnded = true;
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& weak : used_) {
      const std::shared_ptr<SqlConnections> connections = weak.lock();
      if (connections == nullptr) continue;
      // The connection is moved out under the lock and closed after it, so other threads' lookups
      // do not wait for the close.
      std::unique_ptr<SqlConnection> mine;
      {
        std::lock_guard guard(connections->lock);
        // The destructor already took the connections and closes them itself; closing here too
        // would free a handle twice.
        if (connections->closed) continue;
        auto found = connections->byThread.find(self);
        if (found == connections->byThread.end()) continue;
        mine = std::move(found->second);
        connections->byThread.erase(found);
      }
      // Statements it still has are finalized with the database; the handle goes with them.
      sqlite3_close_v2(mine->handle);
    }
  }

 private:
  // Weak, so that a thread's list does not keep the set of a destroyed database alive.
  std::vector<std::weak_ptr<SqlConnections>> used_;
};

thread_local ThreadEnd threadEnd;

}  // namespace

// A failed opening does not throw: opened_ goes back to false and later calls get a null
// connection.
SQLDatabase::SQLDatabase(const std::string& path, Access access, double interfaceBudgetMs)
    : clock(timeGetExactTime), path_(path), access_(access), connections_(std::make_shared<SqlConnections>()) {
  sharedConnection_ = memoryDatabase(path);
  if (interfaceBudgetMs >= 0 && !sharedConnection_) {
    interfaceThread_ = std::this_thread::get_id();
    // One absolute deadline for the waits of this thread, not a budget per statement: opened at
    // 1000 ms with a budget of 200, waiting ends at 1200 however many statements run.
    interfaceUntil_ = timeGetExactTime() + interfaceBudgetMs;
  }
  opened_ = true;
  if (openConnection() == nullptr) {
    opened_ = false;
    return;
  }
  // Readers and one writer at a time on their own connections, none waiting for another.
  if (!sharedConnection_ && access != Access::UntrustedReadOnly) {
    writeAheadLog_ = getValue("PRAGMA journal_mode=WAL") == "wal";
  }
}

SQLDatabase::~SQLDatabase() {
  if (opened_) {
    {
      // Only statements handed out here: virtual tables (the search index) finalize their own
      // when the connection closes.
      std::lock_guard guard(statementsLock_);
      for (sqlite3_stmt* open : openStatements_) sqlite3_finalize(open);
      openStatements_.clear();
    }
    // Connections are gathered under the lock and closed after it is released. With closed set in
    // the same locked section, a thread ending at that moment either took its own connection
    // before or leaves it to this list.
    std::vector<std::unique_ptr<SqlConnection>> all;
    {
      std::lock_guard guard(connections_->lock);
      connections_->closed = true;
      for (auto& [thread, connection] : connections_->byThread) all.push_back(std::move(connection));
      connections_->byThread.clear();
      if (connections_->shared != nullptr) all.push_back(std::move(connections_->shared));
    }
    for (const auto& connection : all) sqlite3_close_v2(connection->handle);
    // The file goes back to a rollback journal, so that it can be read where no log can be
    // written (read-only media, another machine's drive).
    if (writeAheadLog_) {
      // Leaving write-ahead mode needs the file to itself, so this comes after the closes above
      // and uses a fresh handle. If another program still has the file open the switch fails and
      // the file stays in write-ahead mode.
      if (sqlite3* last = openHandle(path_)) {
        sqlite3_exec(last, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_close(last);
      }
    }
  }
  releaseUnicodeExtension();
}

// Opens, stores and sets up a connection for the calling thread. It takes the set's lock itself,
// so it must be called without it.
SqlConnection* SQLDatabase::openConnection() {
  auto made = std::make_unique<SqlConnection>();
  made->handle = openHandle(path_, access_);
  if (made->handle == nullptr) return nullptr;
  SqlConnection* connection = made.get();
  std::vector<std::function<void(SQLDatabase&)>> setups;
  {
    std::lock_guard guard(connections_->lock);
    // Stored before the set-ups run: they call database methods, and here() must then find this
    // connection rather than open another one without end.
    if (sharedConnection_) connections_->shared = std::move(made);
    else connections_->byThread[std::this_thread::get_id()] = std::move(made);
    // Copied so that the set-ups run without the lock, which their own database calls take.
    setups = connections_->setups;
  }
  // The shared connection belongs to no single thread, so it is not noted. After threadEnded the
  // thread's hook has been destroyed and must not be touched.
  if (!sharedConnection_ && !threadEnded) threadEnd.note(connections_);
  registerUnicodeExtension(connection->handle);
  // The wait rule is fixed here for the life of the connection, according to the thread that opens
  // it.
  if (onInterfaceThread()) sqlite3_busy_handler(connection->handle, &SQLDatabase::interfaceWait, this);
  else sqlite3_busy_handler(connection->handle, &SQLDatabase::threadWait, this);
  for (const auto& setup : setups) setup(*this);
  return connection;
}

bool SQLDatabase::onInterfaceThread() const {
  // A default id stands for no thread, so a database opened without an interface budget has no
  // interface thread.
  return interfaceThread_ != std::thread::id() && interfaceThread_ == std::this_thread::get_id();
}

// SQLite calls this when a lock is held: 1 makes it try again, 0 makes the statement fail as busy.
// Past the deadline it returns 0 at once, without sleeping.
int SQLDatabase::interfaceWait(void* database, int) {
  if (timeGetExactTime() >= static_cast<SQLDatabase*>(database)->interfaceUntil_) return 0;
  sqlite3_sleep(5);
  return 1;
}

int SQLDatabase::threadWait(void* database, int count) {
  constexpr int kStepMs = 5;
  // SQLite passes the number of earlier calls for the same lock. At 5 ms a step, count 2000
  // reaches 10000 and the wait ends. The flag is read at each call, so turning waiting off also
  // ends a wait already under way.
  if (!static_cast<SQLDatabase*>(database)->waitForOthers_.load() || count * kStepMs >= kBusyWaitMs) return 0;
  sqlite3_sleep(kStepMs);
  return 1;
}

bool SQLDatabase::noteResult(int result, std::string_view sql, const SqlArgs* args) {
  // The low byte is the primary code; extended codes add bits above it. SQLITE_BUSY_SNAPSHOT is
  // 517, and 517 & 0xff is 5, SQLITE_BUSY.
  if ((result & 0xff) != SQLITE_BUSY && (result & 0xff) != SQLITE_LOCKED) return false;
  lockedFailures_.fetch_add(1);
  if (!onInterfaceThread()) return false;
  std::lock_guard guard(queueLock_);
  // Bounded: a file locked for good must not take the memory with it. The oldest go first.
  constexpr size_t kMostQueued = 20000;
  if (queued_.size() >= kMostQueued) {
    printError("the database stays locked by another program: its oldest queued write is dropped",
               queued_.front().sql);
    queued_.pop_front();
  }
  // withArgs records which exec the write came from, because an empty argument list and no list
  // replay differently: one prepared statement against plain text that may hold several.
  queued_.push_back({std::string(sql), args ? *args : SqlArgs{}, args != nullptr});
  return true;
}

// Once a write is queued, later ones must queue as well even if the file is free again; otherwise
// an update could run before the insert it depends on. True means queued, not yet run.
bool SQLDatabase::queueBehindOthers(std::string_view sql, const SqlArgs* args) {
  if (!onInterfaceThread()) return false;
  std::lock_guard guard(queueLock_);
  if (queued_.empty()) return false;
  queued_.push_back({std::string(sql), args ? *args : SqlArgs{}, args != nullptr});
  return true;
}

size_t SQLDatabase::queuedWrites() {
  std::lock_guard guard(queueLock_);
  return queued_.size();
}

// Replays from the front on the calling thread's own connection, so that thread's wait rule
// applies and not the interface thread's.
bool SQLDatabase::retryQueuedWrites() {
  for (;;) {
    QueuedWrite next;
    {
      std::lock_guard guard(queueLock_);
      if (queued_.empty()) return true;
      // Copied, not taken out: while it runs the queue stays non-empty, so new writes of the
      // interface thread still line up behind it, and a write that meets the lock again keeps its
      // place.
      next = queued_.front();
    }
    sqlite3* connection = this->connection();
    if (connection == nullptr) return false;
    int result = SQLITE_ERROR;
    if (next.withArgs) {
      sqlite3_stmt* statement = prepare(next.sql, next.args);
      if (statement != nullptr) {
        do result = sqlite3_step(statement);
        while (result == SQLITE_ROW);
      }
      finalize(statement);
    } else {
      result = sqlite3_exec(connection, next.sql.c_str(), nullptr, nullptr, nullptr);
      // sqlite3_exec reports success as SQLITE_OK and stepping as SQLITE_DONE; this brings both to
      // one value for the tests below.
      if (result == SQLITE_OK) result = SQLITE_DONE;
    }
    if ((result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED) return false;
    // Other errors are printed and the write is then removed, so one bad statement cannot block
    // those behind it.
    if (result != SQLITE_DONE) printError(sqlite3_errmsg(connection), next.sql);
    std::lock_guard guard(queueLock_);
    queued_.pop_front();
  }
}

bool SQLDatabase::useWriteAheadLog() {
  if (writeAheadLog_ || sharedConnection_ || access_ == Access::UntrustedReadOnly) return writeAheadLog_;
  writeAheadLog_ = getValue("PRAGMA journal_mode=WAL") == "wal";
  return writeAheadLog_;
}

// Finds the calling thread's connection, opening it on first use. The pointer stays valid after
// the lock is released, since other threads' insertions do not move the pointed-to object and only
// this thread's end or the destructor removes it.
SqlConnection* SQLDatabase::here() {
  if (!opened_) return nullptr;
  {
    std::lock_guard guard(connections_->lock);
    if (sharedConnection_) return connections_->shared.get();
    auto found = connections_->byThread.find(std::this_thread::get_id());
    if (found != connections_->byThread.end()) return found->second.get();
  }
  return openConnection();
}

sqlite3* SQLDatabase::connection() {
  SqlConnection* connection = here();
  return connection != nullptr ? connection->handle : nullptr;
}

void SQLDatabase::onEveryConnection(std::function<void(SQLDatabase&)> setup) {
  if (!opened_) return;
  {
    std::lock_guard guard(connections_->lock);
    connections_->setups.push_back(setup);
  }
  if (here() != nullptr) setup(*this);
}

// Only the first statement in the text is compiled. Text with nothing to run, such as a lone
// comment, yields no statement and counts as a failure.
sqlite3_stmt* SQLDatabase::prepare(std::string_view sql, const SqlArgs& args) {
  sqlite3* connection = this->connection();
  if (connection == nullptr) return nullptr;
  sqlite3_stmt* statement = nullptr;
  if (const int result = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
      result != SQLITE_OK || statement == nullptr) {
    if ((result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED) lockedFailures_.fetch_add(1);
    sqlite3_finalize(statement);
    return nullptr;
  }
  {
    std::lock_guard guard(statementsLock_);
    // Recorded before binding, so that finalize can undo it when an argument fails, and so that
    // the destructor can finalize what a caller never handed back.
    openStatements_.insert(statement);
  }
  for (size_t i = 0; i < args.size(); ++i) {
    // args[0] goes to parameter 1. Too many arguments fail here with a range error; parameters
    // left without one stay NULL.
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

// False means the end, an error or no statement alike; a caller cannot tell them apart from the
// result.
bool SQLDatabase::fetchRow(sqlite3_stmt* statement, std::vector<std::string>& row) {
  row.clear();
  if (statement == nullptr) return false;
  if (const int result = sqlite3_step(statement); result != SQLITE_ROW) {
    if ((result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED) lockedFailures_.fetch_add(1);
    return false;
  }
  const int columns = sqlite3_column_count(statement);
  row.reserve(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    // The blob is asked for before its size, since asking for it may convert the value, a number
    // to its text for instance, and the size must be that of the converted form.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
    const int count = sqlite3_column_bytes(statement, i);
    // The pointer is null for NULL and for an empty blob, so both become an empty string. The
    // bytes are copied because SQLite's buffer lasts only until the next step or finalize.
    row.emplace_back(bytes != nullptr ? std::string(bytes, static_cast<size_t>(count)) : std::string());
  }
  return true;
}

void SQLDatabase::finalize(sqlite3_stmt* statement) {
  if (statement == nullptr) return;
  {
    std::lock_guard guard(statementsLock_);
    // Removed before finalizing: afterwards SQLite may reuse the address for another thread's new
    // statement, and a late erase would drop that one from the set.
    openStatements_.erase(statement);
  }
  sqlite3_finalize(statement);
}

std::string SQLDatabase::getValue(std::string_view sql, const SqlArgs& args) {
  sqlite3_stmt* statement = prepare(sql, args);
  std::vector<std::string> row = nextRow(statement);
  finalize(statement);
  // The row holds copies, so it is still good after the statement is finalized.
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

void SQLDatabase::printError(const char* message, std::string_view sql) {
  std::string line = "SQL Error: ";
  line += message != nullptr ? message : "";
  line += "\n  query: ";
  line += sql;
  line += "\n";
  // The report is built whole and written in one call, so that reports of two threads do not mix
  // mid-line.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

bool SQLDatabase::exec(std::string_view sql) {
  sqlite3* connection = this->connection();
  if (connection == nullptr) return false;
  // Comes before running anything, so that order is kept; true here means the write was accepted
  // for later.
  if (queueBehindOthers(sql, nullptr)) return true;
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  const std::string text(sql);
  char* message = nullptr;
  const int result = sqlite3_exec(connection, text.c_str(), nullptr, nullptr, &message);
  if (result == SQLITE_OK) return true;
  if (noteResult(result, sql, nullptr)) {
    sqlite3_free(message);
    return true;
  }
  printError(message != nullptr ? message : sqlite3_errmsg(connection), sql);
  sqlite3_free(message);
  return false;
}

bool SQLDatabase::exec(std::string_view sql, const SqlArgs& args) {
  sqlite3* connection = this->connection();
  if (connection == nullptr) return false;
  if (queueBehindOthers(sql, &args)) return true;
  sqlite3_stmt* statement = prepare(sql, args);
  int result = SQLITE_ERROR;
  if (statement != nullptr) {
    // Rows a statement gives back are discarded; it has finished only when stepping reports
    // SQLITE_DONE.
    do {
      result = sqlite3_step(statement);
    } while (result == SQLITE_ROW);
  }
  // A statement the locked file's schema kept from being prepared failed as its step would.
  const int why = statement != nullptr ? result : sqlite3_errcode(connection);
  if (result != SQLITE_DONE && noteResult(why, sql, &args)) {
    if (statement == nullptr) lockedFailures_.fetch_sub(1);  // counted by prepare already
    finalize(statement);
    return true;
  }
  if (result != SQLITE_DONE) printError(sqlite3_errmsg(connection), sql);
  finalize(statement);
  return result == SQLITE_DONE;
}

// Neither queues nor prints, so the result is the caller's only notice of a failed step. A
// statement that returns a row gives false too, as it is stepped once.
bool SQLDatabase::execWithBlob(std::string_view sql, std::string_view bytes) {
  sqlite3_stmt* statement = prepare(sql, {SqlBlob{std::string(bytes)}});
  if (statement == nullptr) return false;
  const bool done = sqlite3_step(statement) == SQLITE_DONE;
  finalize(statement);
  return done;
}

// A queued BEGIN or COMMIT would be replayed on another thread's connection, away from the writes
// it should enclose, so a lock is reported as failure instead.
bool SQLDatabase::control(const char* sql) {
  sqlite3* connection = this->connection();
  if (connection == nullptr) return false;
  const int result = sqlite3_exec(connection, sql, nullptr, nullptr, nullptr);
  if (result == SQLITE_OK) return true;
  if ((result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED) lockedFailures_.fetch_add(1);
  printError(sqlite3_errmsg(connection), sql);
  return false;
}

// Takes the lock that commitTransaction releases and keeps it even when returning false, so each
// call needs its commit whatever the result.
bool SQLDatabase::beginTransaction() {
  lock_.lock();
  SqlConnection* connection = here();
  if (connection == nullptr) return false;
  // Only the outermost block sends SQL: depth 0 becomes 1 and goes on to BEGIN, depth 1 becomes 2
  // and returns here.
  if (connection->depth++ > 0) return true;
  // The write lock from the start: a block that read first could not write once another
  // thread's write came in between.
  const bool writable = !sharedConnection_ && sqlite3_db_readonly(connection->handle, "main") == 0;
  return control(writable ? "BEGIN IMMEDIATE TRANSACTION" : "BEGIN TRANSACTION");
}

// Only the call that brings the depth from 1 to 0 commits. An inner call returns true without
// anything having been saved, so the outermost result is the one that counts.
bool SQLDatabase::commitTransaction() {
  SqlConnection* connection = here();
  bool committed = true;
  if (connection != nullptr && connection->depth > 0 && --connection->depth == 0) {
    // A block that cannot be committed is not left open to take in this thread's later writes.
    committed = sqlite3_get_autocommit(connection->handle) == 0 && control("COMMIT TRANSACTION");
    if (!committed && sqlite3_get_autocommit(connection->handle) == 0) control("ROLLBACK TRANSACTION");
  }
  // Released after the COMMIT, so that another thread's block does not start before this one has
  // ended.
  lock_.unlock();
  return committed;
}

int SQLDatabase::transactionDepth() {
  SqlConnection* connection = here();
  return connection != nullptr ? connection->depth : 0;
}

void SQLDatabase::interrupt() {
  interruptCount.fetch_add(1);
  if (!opened_) return;
  // Held across the calls below so that the destructor cannot take and close a handle in the
  // meantime.
  std::lock_guard guard(connections_->lock);
  if (connections_->shared != nullptr) sqlite3_interrupt(connections_->shared->handle);
  for (auto& [thread, connection] : connections_->byThread) {
    // Only a flag is set; the running statement sees it at its next progress call, within about
    // 1000 virtual-machine steps. Connections without a StopCheck are passed over.
    if (connection->checked) connection->interruptAsked = true;
  }
}

// SQLite's progress handler: returning 1 ends the statement with SQLITE_INTERRUPT.
int SQLDatabase::progress(void* data) {
  auto* connection = static_cast<SqlConnection*>(data);
  StopCheck* innermost = connection->stopChecks;
  if (innermost == nullptr) return 0;
  if (innermost->database_.insideStatement) innermost->database_.insideStatement();
  // Not cleared here, so later statements under the same outermost check stop as well.
  if (connection->interruptAsked.load()) return 1;
  // An outer check's stop flag or budget also ends a statement started under an inner one.
  for (StopCheck* check = innermost; check != nullptr; check = check->outer_) {
    if (check->shouldStop()) return 1;
  }
  return 0;
}

SQLDatabase::StopCheck::StopCheck(SQLDatabase& database, const std::atomic<bool>* stop, double budgetMs)
    : database_(database),
      connection_(database.sharedConnection_ ? nullptr : database.here()),
      stop_(stop),
      budgetMs_(budgetMs),
      start_(database.clock()),
      outer_(nullptr) {
  // Null for an in-memory database or one that could not be opened; the check then does nothing.
  if (connection_ == nullptr) return;
  outer_ = connection_->stopChecks;
  connection_->stopChecks = this;
  // The handler is installed once, by the outermost check; inner ones only join the chain it
  // walks.
  if (outer_ != nullptr) return;
  {
    std::lock_guard guard(database_.connections_->lock);
    connection_->checked = true;
    // An interrupt asked for before this check began must not stop its statements.
    connection_->interruptAsked = false;
  }
  // Gets the connection rather than this check, since the innermost check changes while the
  // handler stays installed.
  sqlite3_progress_handler(connection_->handle, kStepsPerCheck, &SQLDatabase::progress, connection_);
}

SQLDatabase::StopCheck::~StopCheck() {
  if (connection_ == nullptr) return;
  // Puts the enclosing check back as innermost, which is right only when checks are destroyed in
  // reverse order of their making.
  connection_->stopChecks = outer_;
  if (outer_ != nullptr) return;
  sqlite3_progress_handler(connection_->handle, 0, nullptr, nullptr);
  std::lock_guard guard(database_.connections_->lock);
  connection_->checked = false;
  connection_->interruptAsked = false;
}

bool SQLDatabase::StopCheck::shouldStop() {
  if (stop_ != nullptr && stop_->load()) return true;
  // With start 1000 and budget 50, a clock of 1050 goes on and 1051 stops; after exclude(20) the
  // start is 1020 and 1051 goes on. spent_ is never reset, and a stop through the flag leaves it
  // unset, so budgetSpent tells the two causes apart.
  if (budgetMs_ > 0 && database_.clock() - start_ > budgetMs_) spent_ = true;
  return spent_;
}

}  // namespace deckcore
