// One SQLite connection per process under a recursive lock: the stand-ins are
// called from several threads, and a transaction must keep other threads' writes
// out until it ends. WAL mode and a busy timeout let other processes read while
// one writes and wait (bounded) for each other's transactions.
#include "platform/os/store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>

namespace {

std::recursive_mutex gStoreMutex;
sqlite3* gDb = nullptr;
pid_t gDbPid = 0;
std::string gConfiguredDirectory;
int gDepth = 0;             // transaction nesting (holder thread only)
bool gGroupFailed = false;  // a nested part failed
std::atomic<int32_t> gWritesLeft{-1};
// The change stamp: bumped by this process's changes, and whenever SQLite's
// data version shows another connection's commit.
std::atomic<uint64_t> gChangeStamp{1};
int64_t gDataVersion = -1;

// Whether the open transaction changed anything: undoing it is a change too.
bool gGroupChanged = false;

void Changed() {
  gChangeStamp.fetch_add(1, std::memory_order_acq_rel);
  if (gDepth > 0) gGroupChanged = true;
}

// After a ROLLBACK of the outer transaction.
void RolledBack() {
  if (gGroupChanged) Changed();
  gGroupChanged = false;
}

constexpr int kBusyTimeoutMs = 10000;

// Prepared statements of the open connection, by their text: preparing parses
// and plans the text anew, several times the cost of running a small
// statement, and the stand-ins run a few dozen texts over and over. A text in
// use (a query run from inside another's row callback) gets a statement of its
// own for that call.
struct CachedStatement {
  sqlite3_stmt* statement = nullptr;
  bool busy = false;
};
std::map<std::string, CachedStatement, std::less<>> gStatements;

// Finalizes the cache; only for this process's own connection.
void FinalizeStatements() {
  for (auto& [sql, cached] : gStatements) sqlite3_finalize(cached.statement);
  gStatements.clear();
}

// Creates `path` and its parents (mode 0700 for new ones).
bool MakeDirectories(const std::string& path) {
  if (path.empty()) return false;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) return false;
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string DefaultDirectory() {
  if (const char* env = std::getenv("PRN_STATE_DIR"); env != nullptr && env[0] == '/') return env;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/prn";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return std::string(home) + "/.local/state/prn";
  return "/tmp/prn-state-" + std::to_string(getuid());
}

const char* const kSchema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS registry_keys("
    "  root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE, PRIMARY KEY(root, path));"
    "CREATE TABLE IF NOT EXISTS registry_values("
    "  root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL, data BLOB, PRIMARY KEY(root, path, name));"
    "CREATE TABLE IF NOT EXISTS printers("
    "  name TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, driver TEXT, port TEXT, model_file TEXT,"
    "  devmode BLOB, datatype TEXT);"
    "CREATE TABLE IF NOT EXISTS printer_data("
    "  printer TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL, data BLOB, PRIMARY KEY(printer, name));";

// The connection, opened on first use; null when the store cannot be opened.
// Call with the lock held.
sqlite3* Db() {
  if (gDb != nullptr && gDbPid != getpid()) {
    // Inherited through fork: never use or close the parent's connection here,
    // nor its statements.
    gStatements.clear();
    gDb = nullptr;
    gDepth = 0;
    gGroupFailed = false;
  }
  if (gDb != nullptr) return gDb;
  std::string directory = StoreDirectory();
  if (!MakeDirectories(directory)) return nullptr;
  std::string path = directory + "/prnstate.db";
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  gDb = db;
  gDbPid = getpid();
  // Data versions of different connections do not compare.
  gDataVersion = -1;
  return gDb;
}

bool Bind(sqlite3_stmt* statement, std::initializer_list<StoreArg> args) {
  int index = 1;
  for (const StoreArg& arg : args) {
    int rc = SQLITE_OK;
    switch (arg.kind) {
      case StoreArg::kInteger:
        rc = sqlite3_bind_int64(statement, index, arg.integer);
        break;
      case StoreArg::kText:
        rc = sqlite3_bind_text(statement, index, arg.text.data(), static_cast<int>(arg.text.size()),
                               SQLITE_TRANSIENT);
        break;
      case StoreArg::kBlob:
        // A zero-length blob is stored as an empty blob, not NULL.
        rc = sqlite3_bind_blob(statement, index, arg.length != 0 ? arg.blob : "",
                               static_cast<int>(arg.length), SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK) return false;
    ++index;
  }
  return true;
}

// A statement for one call: the cached one of its text when free, else one
// of its own.
struct Statement {
  sqlite3_stmt* statement = nullptr;
  CachedStatement* cached = nullptr;
};

// Resets a cached statement for its next use; finalizes one of its own.
void Release(const Statement& s) {
  if (s.cached == nullptr) {
    sqlite3_finalize(s.statement);
    return;
  }
  sqlite3_reset(s.statement);
  sqlite3_clear_bindings(s.statement);
  s.cached->busy = false;
}

// Whether the calling thread's last store call failed for want of memory: a
// caller that reports the failure names that cause, not a missing record.
thread_local bool tShortOfMemory = false;

// A statement for `sql` with `args` bound (null statement on failure); give
// it back with Release.
Statement Acquire(sqlite3* db, const char* sql, std::initializer_list<StoreArg> args) {
  tShortOfMemory = false;
  Statement s;
  auto it = gStatements.find(std::string_view(sql));
  if (it == gStatements.end()) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s.statement, nullptr) != SQLITE_OK ||
        s.statement == nullptr) {
      tShortOfMemory = sqlite3_errcode(db) == SQLITE_NOMEM;
      sqlite3_finalize(s.statement);
      return {};
    }
    try {
      s.cached = &gStatements.emplace(sql, CachedStatement{s.statement, true}).first->second;
    } catch (const std::bad_alloc&) {
      // Not kept: the statement serves this call alone and is finalized
      // after it (an unfinalized one would keep the connection from closing).
    }
  } else if (!it->second.busy) {
    s = {it->second.statement, &it->second};
    it->second.busy = true;
  } else if (sqlite3_prepare_v2(db, sql, -1, &s.statement, nullptr) != SQLITE_OK || s.statement == nullptr) {
    tShortOfMemory = sqlite3_errcode(db) == SQLITE_NOMEM;
    sqlite3_finalize(s.statement);
    return {};
  }
  if (!Bind(s.statement, args)) {
    tShortOfMemory = sqlite3_errcode(db) == SQLITE_NOMEM;
    Release(s);
    return {};
  }
  return s;
}

// A statement without arguments or rows (BEGIN, COMMIT, ROLLBACK): kept
// prepared too, as every read of a stored blob runs in a transaction.
bool ExecPlain(sqlite3* db, const char* sql) {
  const Statement s = Acquire(db, sql, {});
  if (s.statement == nullptr) return false;
  const bool ok = sqlite3_step(s.statement) == SQLITE_DONE;
  Release(s);
  return ok;
}

}  // namespace

std::string StoreDirectory() {
  std::lock_guard<std::recursive_mutex> lock(gStoreMutex);
  return gConfiguredDirectory.empty() ? DefaultDirectory() : gConfiguredDirectory;
}

void StoreSetDirectory(const std::string& directory) {
  std::lock_guard<std::recursive_mutex> lock(gStoreMutex);
  StoreClose();
  gConfiguredDirectory = directory;
}

void StoreClose() {
  std::lock_guard<std::recursive_mutex> lock(gStoreMutex);
  if (gDb != nullptr && gDbPid == getpid()) {
    FinalizeStatements();
    sqlite3_close_v2(gDb);
  }
  gStatements.clear();
  gDb = nullptr;
  gDepth = 0;
  gGroupFailed = false;
  // The next database may be another one.
  gDataVersion = -1;
  Changed();
}

uint64_t StoreChangeStamp() {
  std::lock_guard<std::recursive_mutex> lock(gStoreMutex);
  sqlite3* db = Db();
  if (db == nullptr) return gChangeStamp.load(std::memory_order_acquire);
  const Statement s = Acquire(db, "PRAGMA data_version", {});
  int64_t version = -1;
  if (s.statement != nullptr && sqlite3_step(s.statement) == SQLITE_ROW) version = sqlite3_column_int64(s.statement, 0);
  if (s.statement != nullptr) Release(s);
  // Unreadable: nothing can be known unchanged.
  if (version < 0 || version != gDataVersion) Changed();
  gDataVersion = version;
  return gChangeStamp.load(std::memory_order_acquire);
}

uint64_t StoreLocalChangeStamp() { return gChangeStamp.load(std::memory_order_acquire); }

void StoreFailWritesAfter(int32_t count) { gWritesLeft.store(count); }

StoreTransaction::StoreTransaction() {
  gStoreMutex.lock();
  sqlite3* db = Db();
  if (db == nullptr) return;
  if (gDepth > 0) {
    ++gDepth;
    nested_ = true;
    ok_ = !gGroupFailed;
    return;
  }
  if (!ExecPlain(db, "BEGIN IMMEDIATE")) return;
  gDepth = 1;
  gGroupChanged = false;
  gGroupFailed = false;
  outer_ = true;
  ok_ = true;
}

StoreTransaction::~StoreTransaction() {
  if (!done_) {
    // Ended without Commit: the whole group is undone.
    if (nested_) {
      gGroupFailed = true;
      --gDepth;
    } else if (outer_) {
      if (gDb != nullptr) ExecPlain(gDb, "ROLLBACK");
      RolledBack();
      gDepth = 0;
      gGroupFailed = false;
    }
  }
  gStoreMutex.unlock();
}

void StoreTransaction::Fail() {
  ok_ = false;
  if (outer_ || nested_) gGroupFailed = true;
}

bool StoreTransaction::Commit() {
  if (done_) return false;
  done_ = true;
  if (nested_) {
    --gDepth;
    if (!ok_) gGroupFailed = true;
    return ok_ && !gGroupFailed;
  }
  if (!outer_) return false;
  bool kept = ok_ && !gGroupFailed && gDb != nullptr && ExecPlain(gDb, "COMMIT");
  if (!kept && gDb != nullptr) ExecPlain(gDb, "ROLLBACK");
  if (!kept) RolledBack();
  gGroupChanged = false;
  gDepth = 0;
  gGroupFailed = false;
  return kept;
}

int64_t StoreRow::Integer(int column) const {
  return sqlite3_column_int64(static_cast<sqlite3_stmt*>(statement_), column);
}

std::string StoreRow::Text(int column) const {
  auto* statement = static_cast<sqlite3_stmt*>(statement_);
  const unsigned char* text = sqlite3_column_text(statement, column);
  int length = sqlite3_column_bytes(statement, column);
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), length);
}

std::vector<uint8_t> StoreRow::Blob(int column) const {
  auto* statement = static_cast<sqlite3_stmt*>(statement_);
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
  int length = sqlite3_column_bytes(statement, column);
  return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + length);
}

bool StoreRow::IsNull(int column) const {
  return sqlite3_column_type(static_cast<sqlite3_stmt*>(statement_), column) == SQLITE_NULL;
}

bool StoreExecute(const char* sql, std::initializer_list<StoreArg> args, int64_t* changes) {
  std::lock_guard<std::recursive_mutex> lock(gStoreMutex);
  if (changes != nullptr) *changes = 0;
  int32_t left = gWritesLeft.load();
  if (left == 0) {
    if (gDepth > 0) gGroupFailed = true;
    return false;
  }
  if (left > 0) gWritesLeft.store(left - 1);
  sqlite3* db = Db();
  if (db == nullptr) return false;
  const Statement s = Acquire(db, sql, args);
  const int64_t before = sqlite3_total_changes64(db);
  bool ok = s.statement != nullptr && sqlite3_step(s.statement) == SQLITE_DONE;
  // A statement that failed part way may still have changed rows.
  if (!ok || sqlite3_total_changes64(db) != before) Changed();
  if (ok && changes != nullptr) *changes = sqlite3_changes(db);
  if (s.statement != nullptr) Release(s);
  if (!ok && gDepth > 0) gGroupFailed = true;
  return ok;
}

bool StoreQuery(const char* sql, std::initializer_list<StoreArg> args,
                const std::function<bool(const StoreRow&)>& row) {
  std::lock_guard<std::recursive_mutex> lock(gStoreMutex);
  tShortOfMemory = false;
  sqlite3* db = Db();
  if (db == nullptr) return false;
  const Statement s = Acquire(db, sql, args);
  if (s.statement == nullptr) return false;
  // Released however the row callback ends, a throw included: a statement
  // left stepping holds its read open, and one never finalized keeps the
  // connection from closing.
  struct Releaser {
    const Statement& s;
    ~Releaser() { Release(s); }
  } releaser{s};
  sqlite3_stmt* statement = s.statement;
  bool ok = true;
  for (;;) {
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      tShortOfMemory = rc == SQLITE_NOMEM;
      ok = false;
      break;
    }
    if (!row(StoreRow(statement))) break;
  }
  return ok;
}

bool StoreShortOfMemory() { return tShortOfMemory; }
