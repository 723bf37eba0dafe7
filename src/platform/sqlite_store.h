// SQLite underneath the device's stores (the registry, the notification database): prepared
// statements, transactions, SQLite results as device errors, and the one connection a process
// keeps per store, opened on the current device root with its schema made and a corrupt file set
// aside. What each store keeps in its tables is its own file's business (registry.cpp,
// notifications.cpp); only src/platform/ includes this header.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/device_errors.h"

namespace platform::sqlite_store {

// How long a statement waits for another process's lock before it answers 170.
inline constexpr int kBusyTimeoutMs = 5000;

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, SqliteCloser>;

// ---- Results and statements ----

// SQLite's result as the device's error: busy 170, corrupt or not a database 1610, full 112,
// read-only 5, constraint or too big 87, I/O the host's errno.
[[nodiscard]] DeviceError ErrorFromSqlite(int rc, sqlite3* db);

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// One prepared statement. Errors of preparing or binding surface at the first Step.
class Query {
 public:
  Query(sqlite3* db, const char* sql);

  Query& Bind(int index, int64_t value);
  Query& Bind(int index, const std::string& text);
  Query& BindBlob(int index, const void* data, size_t size);

  // True with a row; false when done or failed (error tells which).
  [[nodiscard]] bool Step(DeviceError& error);
  // Runs a statement that returns no rows.
  [[nodiscard]] DeviceError Run();

  int64_t Int(int column) const { return sqlite3_column_int64(stmt_.get(), column); }
  std::string Text(int column) const;
  std::vector<uint8_t> Blob(int column) const;

 private:
  sqlite3* db_;
  int rc_ = SQLITE_OK;
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> stmt_;
};

[[nodiscard]] DeviceError Exec(sqlite3* db, const char* sql);

// A transaction that rolls back unless committed. Writers begin IMMEDIATE, which takes the write
// lock up front: a deferred transaction that upgrades could fail at once instead of waiting for
// the busy time-out.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  [[nodiscard]] DeviceError BeginRead() { return Begin("BEGIN"); }
  [[nodiscard]] DeviceError BeginWrite() { return Begin("BEGIN IMMEDIATE"); }
  [[nodiscard]] DeviceError Commit();

 private:
  [[nodiscard]] DeviceError Begin(const char* sql);
  sqlite3* db_;
  bool active_ = false;
};

// ---- Stores ----

// What a store file holds: the user_version its tables carry, and the statements that make
// them in a new file (run in a write transaction; they must set that user_version).
struct StoreSchema {
  const char* fileName;  // in DevicePrivateFolder(), e.g. "registry.db"
  int version;
  const char* createSql;
};

// The process's one connection to a store. Every call of the store holds the lock for its whole
// transaction, so the threads of a process take turns; processes meet in SQLite's own locks
// (WAL, so readers never wait for a writer).
//
// Opening: a file that is not a database, or fails its quick integrity check, is renamed to
// "<file>.corrupt" (replacing an older one, under a lock file so that two processes finding it
// at once set aside only the bad file) and a fresh one is made; `setAsideCount` counts those.
// A file of a newer version (user_version above the schema's) is left alone: every call answers
// 1610, so a newer program's data is never lost.
class StoreConnection {
 public:
  explicit constexpr StoreConnection(const StoreSchema& schema) : schema_(schema) {}
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  // Runs work(db) on the open connection, opened on the current device root when needed, with
  // the lock held. 3 when no device root is set; a corrupt database found on the way closes the
  // connection, so that the next call checks the file again and sets it aside.
  template <class Work>
  [[nodiscard]] DeviceError With(Work&& work) {
    try {
      std::lock_guard guard(lock_);
      if (DeviceError error = EnsureOpen()) return error;
      DeviceError error = work(db_.get());
      if (error == kErrorBadConfiguration) db_.reset();
      return error;
    } catch (const std::bad_alloc&) {
      return kErrorNotEnoughMemory;
    }
  }

  // Closes the connection; the next call opens it again. A connection inherited over fork() is
  // abandoned rather than closed, so the parent's locks are left alone.
  void Close();

  // How many corrupt files this process has set aside so far.
  int setAsideCount() const { return setAsideCount_.load(); }

 private:
  [[nodiscard]]
  DeviceError EnsureOpen();  // caller holds lock_

  const StoreSchema schema_;
  std::mutex lock_;
  Database db_;            // guarded by lock_: the open connection, or null
  std::string path_;       // guarded by lock_: the host path db_ was opened on
  pid_t owner_ = 0;        // guarded by lock_: the process that opened db_
  std::atomic<int> setAsideCount_{0};
};

}  // namespace platform::sqlite_store
