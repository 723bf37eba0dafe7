// The notification service's store and its wake-up call; see notifications.h. The service
// program that carries the starts out is platform/notifyd/.
//
// Schema of notify.db (user_version 1):
//   timed(id, program, fold, start)       start: UTC file time; one row per program (fold)
//   events(id, program, fold, event)      one row per program and event
// Ids come from AUTOINCREMENT and are never reused, so notifyd's delete of a row it is about to
// carry out can only ever remove that one start.
#include "platform/notifications.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/case_fold.h"
#include "platform/device.h"
#include "platform/processes.h"
#include "platform/sqlite_store.h"
#include "platform/utf.h"

namespace platform {

namespace {

using sqlite_store::Query;
using sqlite_store::Transaction;

constexpr sqlite_store::StoreSchema kNotifySchema{
    "notify.db", 1,
    "CREATE TABLE IF NOT EXISTS timed("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  program TEXT NOT NULL,"
    "  fold TEXT NOT NULL UNIQUE,"
    "  start INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS events("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  program TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  event INTEGER NOT NULL,"
    "  UNIQUE(fold, event));"
    "PRAGMA user_version = 1;"};

sqlite_store::StoreConnection g_store(kNotifySchema);

// Guarded by g_launcherLock: the test's launcher, or empty for the default.
std::mutex g_launcherLock;
NotifyServiceLauncher g_launcher;

// Timed starts at or past this are no date the device can hold.
constexpr FileTime kFileTimeLimit = 0x8000000000000000ULL;

bool IsUsablePath(std::u16string_view path) {
  if (path.empty()) return false;
  for (char16_t c : path) {
    if (c == 0) return false;
  }
  return true;
}

[[nodiscard]] DeviceError LaunchService() {
  NotifyServiceLauncher launcher;
  {
    std::lock_guard guard(g_launcherLock);
    launcher = g_launcher;
  }
  if (launcher) return launcher();
  return StartProgram(u"\\Windows\\notifyd.exe", u"");
}

// After a change of the store: the running notifyd looks again. A start added while none runs
// starts one to carry it out; a start taken away needs none (with none running nothing waits
// for it), so that cancelling on a device without a service leaves it so.
void AfterChange(bool added) {
  if (!WakeNotifyService() && added) (void)LaunchService();
}

void PutLe(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> TimedStartBytes(FileTime startUtc, std::u16string_view program) {
  std::vector<uint8_t> bytes(kNotifyQueuePathOffset + 2 * (program.size() + 1), 0);
  PutLe(bytes, 0, kNotifyQueuePathOffset, 4);
  PutLe(bytes, 4, kNotifyQueueKindTimed, 4);
  PutLe(bytes, 8, startUtc, 8);
  for (size_t i = 0; i < program.size(); ++i) {
    PutLe(bytes, kNotifyQueuePathOffset + 2 * i, program[i], 2);
  }
  return bytes;
}

}  // namespace

// ---- Registering ----

DeviceError RegisterTimedStart(std::u16string_view programPath, const SystemTime* localTime) {
  if (!IsUsablePath(programPath)) return kErrorInvalidParameter;
  FileTime startUtc = 0;
  if (localTime) {
    FileTime local = 0;
    if (SystemTimeToFileTime(*localTime, local)) return kErrorInvalidParameter;
    if (LocalFileTimeToFileTime(local, startUtc) || startUtc >= kFileTimeLimit) {
      return kErrorInvalidParameter;
    }
    ResolvedProgram program;
    if (ResolveProgram(programPath, program)) return kErrorFileNotFound;
  }
  const std::string name = ToUtf8(programPath);
  const std::string fold = ToUtf8(FoldCase(programPath));
  DeviceError error = g_store.With([&](sqlite3* db) -> DeviceError {
    Transaction transaction(db);
    if (DeviceError e = transaction.BeginWrite()) return e;
    if (DeviceError e = Query(db, "DELETE FROM timed WHERE fold = ?1").Bind(1, fold).Run()) return e;
    if (localTime) {
      Query insert(db, "INSERT INTO timed(program, fold, start) VALUES(?1, ?2, ?3)");
      insert.Bind(1, name).Bind(2, fold).Bind(3, static_cast<int64_t>(startUtc));
      if (DeviceError e = insert.Run()) return e;
    }
    return transaction.Commit();
  });
  if (error == kErrorSuccess) AfterChange(localTime != nullptr);
  return error;
}

DeviceError RegisterEventStart(std::u16string_view programPath, uint32_t eventCode) {
  if (!IsUsablePath(programPath)) return kErrorInvalidParameter;
  if (eventCode != kNotifyEventNone && CommandLineForEvent(eventCode).empty()) {
    return kErrorInvalidParameter;
  }
  if (eventCode != kNotifyEventNone) {
    ResolvedProgram program;
    if (ResolveProgram(programPath, program)) return kErrorFileNotFound;
  }
  const std::string name = ToUtf8(programPath);
  const std::string fold = ToUtf8(FoldCase(programPath));
  DeviceError error = g_store.With([&](sqlite3* db) -> DeviceError {
    Transaction transaction(db);
    if (DeviceError e = transaction.BeginWrite()) return e;
    if (eventCode == kNotifyEventNone) {
      if (DeviceError e = Query(db, "DELETE FROM events WHERE fold = ?1").Bind(1, fold).Run()) {
        return e;
      }
    } else {
      Query insert(db, "INSERT OR IGNORE INTO events(program, fold, event) VALUES(?1, ?2, ?3)");
      insert.Bind(1, name).Bind(2, fold).Bind(3, static_cast<int64_t>(eventCode));
      if (DeviceError e = insert.Run()) return e;
    }
    return transaction.Commit();
  });
  if (error == kErrorSuccess) AfterChange(eventCode != kNotifyEventNone);
  return error;
}

// ---- Reading ----

DeviceError ListTimedStarts(std::vector<TimedStart>& starts) {
  std::vector<TimedStart> found;
  DeviceError error = g_store.With([&](sqlite3* db) -> DeviceError {
    Query query(db, "SELECT id, program, start FROM timed ORDER BY start, id");
    DeviceError e = kErrorSuccess;
    while (query.Step(e)) {
      found.push_back({query.Int(0), static_cast<FileTime>(query.Int(2)), FromUtf8(query.Text(1))});
    }
    return e;
  });
  if (error == kErrorSuccess) starts = std::move(found);
  return error;
}

DeviceError ListEventStarts(std::vector<EventStart>& starts) {
  std::vector<EventStart> found;
  DeviceError error = g_store.With([&](sqlite3* db) -> DeviceError {
    Query query(db, "SELECT id, program, event FROM events ORDER BY id");
    DeviceError e = kErrorSuccess;
    while (query.Step(e)) {
      found.push_back(
          {query.Int(0), static_cast<uint32_t>(query.Int(2)), FromUtf8(query.Text(1))});
    }
    return e;
  });
  if (error == kErrorSuccess) starts = std::move(found);
  return error;
}

DeviceError ReadNotifyDatabase(std::u16string_view name, std::vector<NotifyRecord>& records) {
  records.clear();
  if (SameDeviceName(name, kNotifyQueueDatabase)) {
    std::vector<TimedStart> starts;
    if (DeviceError error = ListTimedStarts(starts)) return error;
    // Registration order, as the device lists its records.
    std::sort(starts.begin(), starts.end(),
              [](const TimedStart& a, const TimedStart& b) { return a.id < b.id; });
    for (const TimedStart& start : starts) {
      NotifyRecord record;
      record.properties.resize(2);
      record.properties[0].type = NotifyPropertyType::kFileTime;
      record.properties[0].number = start.startUtc;
      record.properties[1].type = NotifyPropertyType::kBytes;
      record.properties[1].bytes = TimedStartBytes(start.startUtc, start.program);
      records.push_back(std::move(record));
    }
    return kErrorSuccess;
  }
  if (SameDeviceName(name, kNotifyEventsDatabase)) {
    std::vector<EventStart> starts;
    if (DeviceError error = ListEventStarts(starts)) return error;
    for (const EventStart& start : starts) {
      NotifyRecord record;
      record.properties.resize(3);
      record.properties[0].type = NotifyPropertyType::kText;
      record.properties[0].text = start.program;
      record.properties[1].type = NotifyPropertyType::kText;
      record.properties[1].text = std::u16string(CommandLineForEvent(start.eventCode));
      record.properties[2].type = NotifyPropertyType::kUint32;
      record.properties[2].number = start.eventCode;
      records.push_back(std::move(record));
    }
    return kErrorSuccess;
  }
  return kErrorFileNotFound;
}

DeviceError TakeTimedStart(int64_t id, bool& taken) {
  taken = false;
  return g_store.With([&](sqlite3* db) -> DeviceError {
    if (DeviceError e = Query(db, "DELETE FROM timed WHERE id = ?1").Bind(1, id).Run()) return e;
    taken = sqlite3_changes(db) == 1;
    return kErrorSuccess;
  });
}

std::u16string_view CommandLineForEvent(uint32_t eventCode) {
  switch (eventCode) {
    case kNotifyEventNetConnect: return kCommandLineRunAtNetConnect;
    case kNotifyEventRs232Detect: return kCommandLineRunAtRs232Detect;
    default: return {};
  }
}

// ---- notifyd ----

std::string NotifyWakePath() { return DeviceRunFolder() + "/notifyd.wake"; }

bool WakeNotifyService() {
  if (Device().root.empty()) return false;
  // Opening a FIFO for writing without blocking fails (ENXIO) when nobody has it open to read:
  // that is how a registration tells that no notifyd runs, without touching its lock.
  int fd = ::open(NotifyWakePath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool isFifo = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
  if (isFifo) {
    const char byte = 1;
    // A full pipe (EAGAIN) already holds a wake-up the service has not read yet.
    (void)!::write(fd, &byte, 1);
  }
  ::close(fd);
  return isFifo;
}

bool NotifyServiceRunning() {
  if (Device().root.empty()) return false;
  int fd = ::open(NotifyWakePath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool isFifo = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
  ::close(fd);
  return isFifo;
}

void SetNotifyServiceLauncher(NotifyServiceLauncher launcher) {
  std::lock_guard guard(g_launcherLock);
  g_launcher = std::move(launcher);
}

int NotifyDatabasesSetAside() { return g_store.setAsideCount(); }

void CloseNotifyDatabase() { g_store.Close(); }

}  // namespace platform
