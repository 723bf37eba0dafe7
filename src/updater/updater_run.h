// One run of NubrelUpdate, from its command line to its end:
//
//   instance marker "NubrelUpdateInstance" taken (never waited for: runs may overlap)
//     -> Decide (updater_decision.h) from the settings and the device
//     -> update: [event start: settle wait] -> a running reader gets one Refresh and the
//        schedule is renewed; with none running the reader is started with "UpdateAll" and
//        renews the schedule itself when it starts
//     -> no update: the timed start is renewed all the same when autoUpdateType is above 0, or
//        automatic updates would stop for good after one run outside the allowed hours
//   marker released -> exit code 0, whatever happened on the way.
#pragma once

#include <cstdint>
#include <string_view>

namespace updater {

// How long an event start waits for its connection to settle, unless told otherwise.
inline constexpr uint32_t kSettleWaitMs = 60000;

// The marker a run holds for its whole length.
inline constexpr std::u16string_view kInstanceMarkerName = u"NubrelUpdateInstance";

// Runs once on the current device; returns the exit code (always 0).
[[nodiscard]]
int RunUpdater(std::u16string_view commandLine, uint32_t settleWaitMs = kSettleWaitMs);

}  // namespace updater
