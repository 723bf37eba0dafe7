// SQLite underneath the device's stores: statements, transactions, opening a store file with its
// schema and setting a corrupt one aside; see sqlite_store.h.
#include "platform/sqlite_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/device.h"

namespace platform::sqlite_store {

// ---- Results and statements ----

DeviceError ErrorFromSqlite(int rc, sqlite3* db) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return kErrorSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return kErrorBusy;
    case SQLITE_NOMEM: return kErrorNotEnoughMemory;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return kErrorAccessDenied;
    case SQLITE_FULL: return kErrorDiskFull;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return kErrorBadConfiguration;
    case SQLITE_TOOBIG:
    case SQLITE_CONSTRAINT: return kErrorInvalidParameter;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR: {
      int err = db ? sqlite3_system_errno(db) : 0;
      if (err != 0) return DeviceErrorFromErrno(err);
      return (rc & 0xFF) == SQLITE_CANTOPEN ? kErrorPathNotFound : kErrorStorageNotReady;
    }
    default: return kErrorInvalidFunction;
  }
}

Query::Query(sqlite3* db, const char* sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  rc_ = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  stmt_.reset(raw);
}

Query& Query::Bind(int index, int64_t value) {
  if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_.get(), index, value);
  return *this;
}

Query& Query::Bind(int index, const std::string& text) {
  if (rc_ == SQLITE_OK) {
    rc_ = sqlite3_bind_text(stmt_.get(), index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT);
  }
  return *this;
}

Query& Query::BindBlob(int index, const void* data, size_t size) {
  if (rc_ != SQLITE_OK) return *this;
  // A null pointer would bind NULL; an empty value is a zero-length blob.
  rc_ = size == 0 ? sqlite3_bind_zeroblob(stmt_.get(), index, 0)
                  : sqlite3_bind_blob64(stmt_.get(), index, data, size, SQLITE_TRANSIENT);
  return *this;
}

bool Query::Step(DeviceError& error) {
  if (rc_ != SQLITE_OK) {
    error = ErrorFromSqlite(rc_, db_);
    return false;
  }
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  error = rc == SQLITE_DONE ? kErrorSuccess : ErrorFromSqlite(rc, db_);
  if (error == kErrorSuccess && rc != SQLITE_DONE) error = kErrorInvalidFunction;
  return false;
}

DeviceError Query::Run() {
  DeviceError error = kErrorSuccess;
  while (Step(error)) {
  }
  return error;
}

std::string Query::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_.get(), column);
  int size = sqlite3_column_bytes(stmt_.get(), column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size))
              : std::string();
}

std::vector<uint8_t> Query::Blob(int column) const {
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_.get(), column));
  int size = sqlite3_column_bytes(stmt_.get(), column);
  return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

DeviceError Exec(sqlite3* db, const char* sql) {
  return ErrorFromSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
}

Transaction::~Transaction() {
  if (active_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

DeviceError Transaction::Commit() {
  DeviceError error = Exec(db_, "COMMIT");
  if (error == kErrorSuccess) active_ = false;
  return error;
}

DeviceError Transaction::Begin(const char* sql) {
  DeviceError error = Exec(db_, sql);
  active_ = error == kErrorSuccess;
  return error;
}

// ---- Opening a store ----

namespace {

[[nodiscard]] DeviceError ReadUserVersion(sqlite3* db, int& version) {
  Query query(db, "PRAGMA user_version");
  DeviceError error = kErrorSuccess;
  if (!query.Step(error)) return error ? error : kErrorBadConfiguration;
  version = static_cast<int>(query.Int(0));
  return kErrorSuccess;
}

// Whether the file is not a database we can trust: not SQLite at all, or failing the quick
// integrity check. Other failures (busy, I/O) are reported, not taken for corruption.
[[nodiscard]] DeviceError CheckIntegrity(sqlite3* db, bool& corrupt) {
  corrupt = false;
  Query query(db, "PRAGMA quick_check(1)");
  DeviceError error = kErrorSuccess;
  if (query.Step(error)) {
    corrupt = query.Text(0) != "ok";
    return kErrorSuccess;
  }
  if (error == kErrorBadConfiguration) {
    corrupt = true;
    return kErrorSuccess;
  }
  return error;
}

[[nodiscard]] DeviceError CreateSchema(sqlite3* db, const StoreSchema& schema) {
  Transaction transaction(db);
  if (DeviceError error = transaction.BeginWrite()) return error;
  int version = 0;
  if (DeviceError error = ReadUserVersion(db, version)) return error;
  if (version != 0) return kErrorSuccess;  // another process made it while we waited
  if (DeviceError error = Exec(db, schema.createSql)) return error;
  return transaction.Commit();
}

[[nodiscard]] DeviceError SetWalMode(sqlite3* db) {
  // Switching the journal mode needs a moment alone with the file; the busy handler does not
  // always cover it, so wait here as long as the busy time-out would.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    Query query(db, "PRAGMA journal_mode = WAL");
    DeviceError error = kErrorSuccess;
    if (query.Step(error)) return kErrorSuccess;
    if (error != kErrorBusy || std::chrono::steady_clock::now() >= deadline) {
      return error ? error : kErrorInvalidFunction;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

[[nodiscard]] DeviceError OpenConnection(const std::string& path, int flags, Database& db) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  db.reset(raw);
  if (rc != SQLITE_OK) {
    DeviceError error = ErrorFromSqlite(rc, raw);
    db.reset();
    return error;
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return kErrorSuccess;
}

// Opens the database, makes the schema when it is new. corrupt: the file cannot be used and
// should be set aside.
[[nodiscard]]
DeviceError OpenAndCheck(const std::string& path, const StoreSchema& schema, Database& db,
                         bool& corrupt) {
  corrupt = false;
  if (DeviceError error =
          OpenConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, db)) {
    return error;
  }
  if (DeviceError error = CheckIntegrity(db.get(), corrupt); error || corrupt) {
    db.reset();
    return error ? error : kErrorBadConfiguration;
  }
  int version = 0;
  if (DeviceError error = ReadUserVersion(db.get(), version)) return error;
  // A newer program's database is left as it is: setting it aside would lose its contents.
  if (version > schema.version) {
    db.reset();
    return kErrorBadConfiguration;
  }
  if (DeviceError error = SetWalMode(db.get())) return error;
  // In WAL mode this keeps the file whole through any crash and syncs only at checkpoints; a
  // power cut may undo the last commits. Syncing every commit made saving the ~70 settings, one
  // value per transaction, take seconds on slow storage.
  if (DeviceError error = Exec(db.get(), "PRAGMA synchronous = NORMAL")) return error;
  if (version == 0) {
    if (DeviceError error = CreateSchema(db.get(), schema)) return error;
  }
  return kErrorSuccess;
}

// Renames a corrupt database to "<file>.corrupt" (replacing an older one) so that it can be
// examined, under a lock file so that two processes finding it at once set aside only the bad
// file and never the fresh one the first of them made. setAside tells whether this call did it.
[[nodiscard]] DeviceError SetCorruptFileAside(const std::string& path, bool& setAside) {
  setAside = false;
  std::string lockPath = path + ".lock";
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return DeviceErrorFromErrno(errno);
  std::unique_ptr<int, void (*)(int*)> lock(&fd, [](int* f) { ::close(*f); });
  if (::flock(fd, LOCK_EX) != 0) return DeviceErrorFromErrno(errno);

  Database probe;
  if (OpenConnection(path, SQLITE_OPEN_READWRITE, probe) == kErrorSuccess) {
    bool corrupt = false;
    DeviceError error = CheckIntegrity(probe.get(), corrupt);
    probe.reset();
    if (error) return error;
    if (!corrupt) return kErrorSuccess;  // someone else already replaced it
  }
  std::string aside = path + ".corrupt";
  if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
    return DeviceErrorFromErrno(errno);
  }
  // The journal files belong to the bad file; a fresh database must not pick them up.
  if (::rename((path + "-wal").c_str(), (aside + "-wal").c_str()) != 0 && errno != ENOENT) {
    return DeviceErrorFromErrno(errno);
  }
  ::unlink((path + "-shm").c_str());
  setAside = true;
  return kErrorSuccess;
}

[[nodiscard]]
DeviceError OpenDatabase(const std::string& path, const StoreSchema& schema, Database& db,
                         bool& setAside) {
  setAside = false;
  bool corrupt = false;
  DeviceError error = OpenAndCheck(path, schema, db, corrupt);
  if (!corrupt) return error;
  if (SetCorruptFileAside(path, setAside) != kErrorSuccess) return kErrorBadConfiguration;
  error = OpenAndCheck(path, schema, db, corrupt);
  return corrupt ? kErrorBadConfiguration : error;
}

}  // namespace

DeviceError StoreConnection::EnsureOpen() {
  if (Device().root.empty()) return kErrorPathNotFound;
  std::string path = DevicePrivateFolder() + "/" + schema_.fileName;
  pid_t self = ::getpid();
  if (db_ && owner_ != self) {
    // Inherited over fork(): closing it here could disturb the parent's locks. Abandon it.
    (void)db_.release();
  }
  if (db_ && path_ == path) return kErrorSuccess;
  db_.reset();
  ::mkdir(DevicePrivateFolder().c_str(), 0700);
  Database db;
  bool setAside = false;
  DeviceError error = OpenDatabase(path, schema_, db, setAside);
  if (setAside) ++setAsideCount_;
  if (error) return error;
  db_ = std::move(db);
  path_ = path;
  owner_ = self;
  return kErrorSuccess;
}

void StoreConnection::Close() {
  std::lock_guard guard(lock_);
  if (db_ && owner_ != ::getpid()) (void)db_.release();
  db_.reset();
  path_.clear();
}

}  // namespace platform::sqlite_store
