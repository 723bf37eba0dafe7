// notifyd's service loop: carries out the starts registered in the notification store
// (platform/notifications.h) for one device root, and ends when none is left.
//
//   start ──> Evaluate ──> poll() on: wake FIFO │ folder watch │ wall-clock timer │ signals
//               ^   │                  address events (only while a start waits for a network)
//               │   │                  device events (only while a start waits for docking)
//               │   └── nothing registered: close the FIFO, look once more, end
//               └────── any of them ready (or a fallback poll's time-out)
//
// Evaluate: every timed start whose time has come (wall clock, UTC) is taken out of the store
// and started with "AppRunAtTime"; the timer is armed for the earliest one left. Event starts:
// a network coming up (not present -> present: an IPv4 address beyond 127.0.0.1 and the device
// not set off-line) starts the programs of event 5 with "AppRunAtNetConnect"; docking (not
// cradled -> cradled: mains power online, or the device's "cradled" setting) starts those of
// event 9 with "AppRunAtRs232Detect". A state the service finds when it starts or when a start
// is first registered counts as the current state, not as a change.
//
// Promises:
//   (1) A timed start runs at most once: it is deleted from the store before it is started, and
//       only by the process whose delete removed it.
//   (2) No wake-up between starts unless a source had to fall back to polling (30 s) or the
//       store could not be read (looked at again after 60 s). Never a busy loop: every ready
//       descriptor is drained before the next poll.
//   (3) A start whose time passed while nothing ran (machine off, asleep, service stopped) runs
//       once when the service next looks; a clock set backwards only moves the next wake-up.
#pragma once

namespace notifyd {

// Runs the service on the current device root until it is stopped (SIGTERM, SIGINT), its root
// disappears, or nothing is registered any more. Returns the process's exit code: 0, or 1 when
// the service could not set itself up.
[[nodiscard]] int RunService();

}  // namespace notifyd
