// Automatic updates, the reader's side: keeping the background updater's registrations with the
// device's notification service (platform/notifications.h) in step with the settings, and
// reading back what is registered. The reader keeps no timer of its own: notifyd starts
// NubrelUpdate at the registered time or when the device connects, and the updater decides and
// asks the reader (src/updater/). The connectivity tests both sides use are connectivity.h's.
//
// What is registered for each autoUpdateType, after RegisterUpdaterSchedule:
//   0 "Never"                 nothing (a pending timed start is cancelled, event starts removed)
//   1 "When cradled"          a timed start and an event start (UpdaterEventCode)
//   2 "When network", 3 "Open a connection"   a timed start only
// The timed start is one-shot: the updater renews it after each run, the reader at each start.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_time.h"

namespace nubrel {

// ---- The device ----

// The operating system version as major * 256 + minor (5.2 is 1282). Version 5 and later (1280
// and up) is what "version 5 and later" means in this file.
uint32_t OsVersionWord();

// The event the updater is registered for: 9 (a serial connection, the cradle) below version 5,
// 5 (a network connection) from version 5 on, where docking makes a network connection.
uint32_t UpdaterEventCode();

// The updater's device path: the Windows folder followed by "\NubrelUpdate.exe".
const std::u16string& UpdaterLocation();

// ---- What is registered ----

struct ScheduledStart {
  bool found = false;      // a timed start of the updater is registered (or cannot be ruled out)
  bool hasTime = false;    // false when the database could not be read
  platform::FileTime localTime = 0;  // its time, as local time; meaningful with hasTime
};

// The first timed start of the updater in the notification queue (a record of 2 properties whose
// path is the updater's location). A queue that cannot be read answers found with no time, so
// that nothing is registered twice.
ScheduledStart LatestScheduledStart();

// Whether an event start of the updater for UpdaterEventCode() is registered; a database that
// cannot be read answers true.
bool HasUpdaterEventStart();

// ---- Registering ----

// Puts the updater's registrations in step with autoUpdateType and checkNewInterval (the live
// Settings), as the reader does at every start after its main window exists:
//   1. a timed start in the future is kept; with autoUpdateType 0 any pending one is cancelled;
//   2. otherwise, with autoUpdateType 1 to 3, one is registered: a minute from now when the
//      pending one was missed (it lies in the past), else checkNewInterval minutes from now (an
//      interval below one minute counts as the default 60: a start "now" would run again and
//      again);
//   3. the event start is kept or registered with autoUpdateType 1 and removed otherwise.
// Failures of the notification service are not examined: what failed stays as it was until the
// next start of the reader.
void RegisterUpdaterSchedule();

// After the Options dialog changed checkNewInterval or autoUpdateType: removes every event start
// registered for the reader's own program, brings a timed start planned further away than the
// interval to checkNewInterval minutes from now, then RegisterUpdaterSchedule.
void RegisterUpdaterScheduleAfterOptions();

}  // namespace nubrel
