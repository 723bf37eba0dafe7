// Renewing the updater's own registrations after a run: the timed start that brings the next
// run, and the event start of the "When cradled" mode, read from and written to the device's
// notification service (platform/notifications.h).
#pragma once

#include <string>

#include "updater/updater_decision.h"

namespace updater {

// The updater's own device path: the Windows folder followed by "\NubrelUpdate.exe", the path
// the reader registers.
const std::u16string& OwnLocation();

// The event this device registers: 9 below operating system version 5, 5 from version 5 on.
uint32_t OwnEventCode();

// Renews the registrations:
//   1. the latest of all the timed starts of this program (as local time): when it is not
//      before now it stays (with autoUpdateType 0 it is cancelled); otherwise, with
//      autoUpdateType above 0, a timed start is registered checkNewInterval minutes from now;
//   2. an event start for OwnEventCode(): kept with autoUpdateType 1, else all of this
//      program's event starts are removed; with none and autoUpdateType 1, they are removed and
//      the event start is registered.
// A notification database that cannot be read counts as holding a matching start.
// Registration failures are not reported.
void RenewSchedule(const UpdaterSettings& settings);

}  // namespace updater
