// The persistent state store behind the registry, printer-data and spooler
// stand-ins: one SQLite database ("prnstate.db") in a state directory that the
// host chooses (environment PRN_STATE_DIR; else $XDG_STATE_HOME/prn, else
// $HOME/.local/state/prn, else /tmp/prn-state-<uid>). Several processes share
// it as they share the real spooler and registry; SQLite's locking keeps their
// updates whole.
//
// A process keeps one connection, used under a recursive lock. A child made by
// fork() drops the inherited connection and opens its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The state directory in use (configured or default).
std::string StoreDirectory();
// Closes the open database; the next use opens "prnstate.db" under `directory`
// (created when missing). An empty text goes back to the default.
void StoreSetDirectory(const std::string& directory);
void StoreClose();

// One all-or-nothing group of changes. Holds the store lock for its lifetime;
// without Commit the changes are rolled back. Nested transactions join the
// outer one (a failure anywhere rolls back the whole).
class StoreTransaction {
 public:
  StoreTransaction();
  ~StoreTransaction();
  StoreTransaction(const StoreTransaction&) = delete;
  StoreTransaction& operator=(const StoreTransaction&) = delete;

  // False when the transaction could not be started.
  bool Ok() const { return ok_; }
  // Marks the group failed: it will be rolled back whatever Commit says.
  void Fail();
  // True when the changes are (or, nested, will be) kept.
  bool Commit();

 private:
  bool ok_ = false;
  bool outer_ = false;
  bool nested_ = false;
  bool done_ = false;
};

// A stamp of everything the store holds, as this process sees it: it changes
// with every change made through this process (including a rolled-back one and
// a switch of the state directory) and with every change another process
// commits. Equal stamps mean the stored data has not changed in between, so
// what was built from it may be reused.
uint64_t StoreChangeStamp();
// The stamp as last taken, moved on by this process's own changes only: what
// another process committed since the last StoreChangeStamp is not seen.
uint64_t StoreLocalChangeStamp();

// Testing aid: lets `count` more changing statements succeed, then fails every
// following one until called with -1.
void StoreFailWritesAfter(int32_t count);

// ---- used by the stand-ins ------------------------------------------------------

// One bound statement argument.
struct StoreArg {
  enum Kind { kInteger, kText, kBlob } kind;
  int64_t integer = 0;
  std::string_view text;
  const void* blob = nullptr;
  size_t length = 0;

  StoreArg(int64_t v) : kind(kInteger), integer(v) {}  // NOLINT: arguments convert freely
  StoreArg(uint32_t v) : kind(kInteger), integer(v) {}  // NOLINT
  StoreArg(int32_t v) : kind(kInteger), integer(v) {}  // NOLINT
  StoreArg(std::string_view v) : kind(kText), text(v) {}  // NOLINT
  StoreArg(const std::string& v) : kind(kText), text(v) {}  // NOLINT
  StoreArg(const char* v) : kind(kText), text(v) {}  // NOLINT
  StoreArg(const void* data, size_t size) : kind(kBlob), blob(data), length(size) {}
};

// A column of a result row.
class StoreRow {
 public:
  explicit StoreRow(void* statement) : statement_(statement) {}
  int64_t Integer(int column) const;
  std::string Text(int column) const;
  std::vector<uint8_t> Blob(int column) const;
  bool IsNull(int column) const;

 private:
  void* statement_;
};

// Runs a changing statement; answers false on failure. `changes`, when given,
// receives the number of rows changed.
bool StoreExecute(const char* sql, std::initializer_list<StoreArg> args, int64_t* changes = nullptr);
// Runs a query and calls `row` for each result row (until it answers false).
// Answers false when the statement failed.
bool StoreQuery(const char* sql, std::initializer_list<StoreArg> args,
                const std::function<bool(const StoreRow&)>& row);
// Whether the calling thread's last StoreQuery (or the statement it
// prepared) failed because memory ran out.
bool StoreShortOfMemory();
