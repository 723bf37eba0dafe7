// The device's notification service as programs call it: timed starts (a program at a local
// time) and event starts (a program whenever the device connects to a network or is docked),
// kept in "<DevicePrivateFolder()>/notify.db" and read back as the device's two record sets
// "DB_notify_queue" and "DB_notify_events". Carrying the starts out is notifyd's
// (platform/notifyd/): this file stores, reads, and wakes or starts that service.
//
// How the two sides meet:
//   registering program            notify.db              notifyd (one per device root)
//   RegisterTimedStart ---------> timed row ---------+
//   RegisterEventStart ---------> event row          |  reads both at start and on every wake
//        |  then WakeNotifyService: a byte down       +--> sleeps on the wall clock until the
//        |  "<run>/notifyd.wake"; nobody reading it:      earliest start, starts it with
//        +--> the launcher starts notifyd                  "AppRunAtTime" and deletes the row
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_errors.h"
#include "platform/device_time.h"

namespace platform {

// ---- Events and command lines ----

inline constexpr uint32_t kNotifyEventNone = 0;         // removes a program's event starts
inline constexpr uint32_t kNotifyEventNetConnect = 5;   // a network connection is made
inline constexpr uint32_t kNotifyEventRs232Detect = 9;  // a serial connection (a cradle) is made

// The command line a started program receives, telling it why it runs.
inline constexpr std::u16string_view kCommandLineRunAtTime = u"AppRunAtTime";
inline constexpr std::u16string_view kCommandLineRunAtNetConnect = u"AppRunAtNetConnect";
inline constexpr std::u16string_view kCommandLineRunAtRs232Detect = u"AppRunAtRs232Detect";

// ---- Registering ----

// Registers a timed start of the program (a device path, compared without regard to case) at a
// local time, replacing any timed start it had: a program has at most one. The time is kept as
// UTC, so a change of time zone or summer time does not move it. A null time cancels the
// program's timed starts. Returns 0; 87 for an empty path or a time that is no date; 2 when the
// program does not exist (nothing is stored; cancelling never asks); a store error (170 busy,
// 1610 unreadable, 3 no device root). Wakes notifyd; a registration (not a cancellation) starts
// it when none runs.
[[nodiscard]]
DeviceError RegisterTimedStart(std::u16string_view programPath, const SystemTime* localTime);

// Registers an event start of the program: 5 (network connection) or 9 (docking) add it, once
// per program and event; 0 removes every event start of the program. Returns 0; 87 for an empty
// path or another event code; 2 and the store errors as above.
[[nodiscard]] DeviceError RegisterEventStart(std::u16string_view programPath, uint32_t eventCode);

// ---- Reading the record sets ----

inline constexpr std::u16string_view kNotifyQueueDatabase = u"DB_notify_queue";
inline constexpr std::u16string_view kNotifyEventsDatabase = u"DB_notify_events";

enum class NotifyPropertyType : uint8_t {
  kFileTime,  // number: a UTC file time
  kUint32,    // number
  kText,      // text
  kBytes,     // bytes
};

struct NotifyProperty {
  NotifyPropertyType type = NotifyPropertyType::kUint32;
  uint64_t number = 0;
  std::u16string text;
  std::vector<uint8_t> bytes;
};

struct NotifyRecord {
  std::vector<NotifyProperty> properties;
};

// The layout of the bytes of a timed start (property 1 of a "DB_notify_queue" record): a header
// of 48 bytes, then the program's path in UTF-16LE with its terminating zero. The header, all
// little-endian: bytes 0-3 its own size (48), 4-7 the kind (1, a timed start), 8-15 the start as
// a UTC file time, the rest zero.
inline constexpr size_t kNotifyQueuePathOffset = 48;
inline constexpr uint32_t kNotifyQueueKindTimed = 1;

// Reads a record set in the order the starts were registered:
//   "DB_notify_queue":  one record per timed start, of 2 properties: 0 the start (kFileTime,
//                       UTC), 1 the bytes laid out as above;
//   "DB_notify_events": one record per event start, of 3 properties: 0 the program's path
//                       (kText), 1 the command line it is started with (kText), 2 the event
//                       code (kUint32).
// The name is compared without regard to case. Returns 0; 2 for any other name; the store's
// error when the database cannot be opened (the caller then knows nothing of what it holds).
[[nodiscard]]
DeviceError ReadNotifyDatabase(std::u16string_view name, std::vector<NotifyRecord>& records);

// ---- The service's own view ----

struct TimedStart {
  int64_t id = 0;           // never reused
  FileTime startUtc = 0;
  std::u16string program;   // device path as registered
};

struct EventStart {
  int64_t id = 0;
  uint32_t eventCode = 0;
  std::u16string program;
};

// Every registered start, earliest timed start first (ties in registration order); event starts
// in registration order. Return 0 or the store's error.
[[nodiscard]] DeviceError ListTimedStarts(std::vector<TimedStart>& starts);
[[nodiscard]] DeviceError ListEventStarts(std::vector<EventStart>& starts);

// Removes the timed start `id` before it is carried out. taken is true only for the caller whose
// delete removed it, so that a start is never carried out twice. Returns 0 or the store's error.
[[nodiscard]] DeviceError TakeTimedStart(int64_t id, bool& taken);

// The command line for an event start: "AppRunAtNetConnect" for 5, "AppRunAtRs232Detect" for 9,
// empty for any other code.
std::u16string_view CommandLineForEvent(uint32_t eventCode);

// ---- notifyd ----

// The named mutex the running notifyd of a device root holds.
inline constexpr std::u16string_view kNotifyServiceMutexName = u"NubrelNotificationService";

// "<DeviceRunFolder()>/notifyd.wake": the FIFO a running notifyd reads; a byte written to it
// makes it read the store again.
std::string NotifyWakePath();

// Writes a byte to notifyd's FIFO. True when a notifyd has it open (it will look at the store);
// false when none does.
[[nodiscard]] bool WakeNotifyService();

// Whether a notifyd has the FIFO open, asked without waking it.
bool NotifyServiceRunning();

// What starts notifyd when a registration finds none running. The default starts
// "\Windows\notifyd.exe" with no arguments, detached, on this device root. Tests replace it; an
// empty function restores the default.
using NotifyServiceLauncher = std::function<DeviceError()>;
void SetNotifyServiceLauncher(NotifyServiceLauncher launcher);

// How many corrupt notification databases this process found and set aside (renamed to
// "notify.db.corrupt", a fresh empty one made in their place): the service logs it.
int NotifyDatabasesSetAside();

// Closes this process's connection to the store; the next call opens it again (on the device
// root in effect then). As for the registry, a process that forks a child using the store calls
// this first.
void CloseNotifyDatabase();

}  // namespace platform
