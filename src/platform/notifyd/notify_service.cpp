// notifyd's service loop; see notify_service.h for its states and promises.
//
// Map:
//   ---- State ----           the one Service record, its descriptors and last known states
//   ---- Starting ----        starting a program and saying so in the log
//   ---- Device state ----    network present, cradled
//   ---- Evaluate ----        due timed starts, the timer, which event sources to watch
//   ---- Loop ----            poll, drain, decide
#include "platform/notifyd/notify_service.h"

#include <malloc.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/device_time.h"
#include "platform/network_state.h"
#include "platform/notifications.h"
#include "platform/notifyd/event_sources.h"
#include "platform/notifyd/notify_log.h"
#include "platform/processes.h"
#include "platform/registry_host.h"
#include "platform/utf.h"

namespace notifyd {

namespace {

using platform::DeviceError;
using platform::FileTime;

constexpr int kFallbackPollMs = 30000;  // a source that cannot tell us of changes
constexpr int kStoreRetryMs = 60000;    // a store that could not be read
// A second rise of the same event this soon after the first starts nothing: a flapping link
// must not start an updater per flap.
constexpr int64_t kEventHoldOffSeconds = 10;

// ---- State ----

// The service's one record; only the service's thread touches it.
struct Service {
  Fd wakeFifo;          // read end of "notifyd.wake"
  FolderWatch folders;  // device.conf, the FIFO, the folders themselves
  Fd timer;             // wall-clock timer at the earliest timed start
  Fd signals;           // SIGTERM, SIGINT, SIGHUP
  Fd addressWatch;      // open while a start waits for a network and netlink answers
  Fd deviceEvents;      // open while a start waits for docking on live power supplies

  bool watchingNetwork = false;  // some program waits for event 5
  bool watchingDock = false;     // some program waits for event 9
  bool networkPresent = false;   // last state seen while watching
  bool cradled = false;
  bool storeFailing = false;     // the last look at the store failed
  DeviceError lastStoreError = 0;
  std::chrono::steady_clock::time_point lastRise[2];  // 0: network, 1: dock
  bool everRose[2] = {false, false};
  int setAsideLogged = 0;        // corrupt stores already logged
};

std::string Utf8(std::u16string_view text) { return platform::ToUtf8(text); }

std::string ErrorText(DeviceError error) {
  return std::to_string(error) + " (" + Utf8(platform::SystemErrorText(error)) + ")";
}

// ---- Starting ----

void StartRegistered(const std::u16string& program, std::u16string_view commandLine) {
  int pid = 0;
  DeviceError error = platform::StartProgram(program, commandLine, &pid);
  if (error == platform::kErrorSuccess) {
    Log("started " + Utf8(program) + " " + Utf8(commandLine) + " as process " +
        std::to_string(pid));
  } else if (error == platform::kErrorFileNotFound) {
    Log("cannot start " + Utf8(program) + " " + Utf8(commandLine) +
        ": the program no longer exists");
  } else {
    Log("cannot start " + Utf8(program) + " " + Utf8(commandLine) + ": error " + ErrorText(error));
  }
}

// ---- Device state ----

// The reader's test of a network, with the device's "off-line" setting on top: an address of
// the device's own beyond 127.0.0.1.
bool NetworkPresent() {
  if (platform::Device().offline) return false;
  std::vector<uint32_t> addresses;
  if (platform::GetHostAddressNumbers(addresses)) return false;
  for (uint32_t address : addresses) {
    if (address != 0x7F000001u) return true;
  }
  return false;
}

bool Cradled() { return platform::ReadCradledState() == 1; }

// Whether docking must be learnt from the power supplies, which only the kernel's device events
// (or polling) can tell of; a pinned "cradled" setting changes only through device.conf.
bool DockFollowsPowerSupplies() { return platform::Device().cradled < 0; }

void FireEvent(uint32_t eventCode) {
  std::vector<platform::EventStart> starts;
  if (DeviceError error = platform::ListEventStarts(starts)) {
    Log("cannot read the event starts: error " + ErrorText(error));
    return;
  }
  for (const platform::EventStart& start : starts) {
    if (start.eventCode == eventCode) {
      StartRegistered(start.program, platform::CommandLineForEvent(eventCode));
    }
  }
}

// A rise of an event: starts its programs unless it rose a moment ago.
void EventRose(Service& service, uint32_t eventCode) {
  const int which = eventCode == platform::kNotifyEventNetConnect ? 0 : 1;
  const auto now = std::chrono::steady_clock::now();
  const char* what = which == 0 ? "network connected" : "device docked";
  if (service.everRose[which] &&
      now - service.lastRise[which] < std::chrono::seconds(kEventHoldOffSeconds)) {
    Log(std::string(what) + " again within " + std::to_string(kEventHoldOffSeconds) +
        " s: nothing started");
    return;
  }
  service.everRose[which] = true;
  service.lastRise[which] = now;
  Log(what);
  FireEvent(eventCode);
}

void CheckNetwork(Service& service) {
  if (!service.watchingNetwork) return;
  bool present = NetworkPresent();
  if (present && !service.networkPresent) EventRose(service, platform::kNotifyEventNetConnect);
  if (!present && service.networkPresent) Log("network disconnected");
  service.networkPresent = present;
}

void CheckDock(Service& service) {
  if (!service.watchingDock) return;
  bool cradled = Cradled();
  if (cradled && !service.cradled) EventRose(service, platform::kNotifyEventRs232Detect);
  if (!cradled && service.cradled) Log("device undocked");
  service.cradled = cradled;
}

// Opens or closes the event sources so that exactly the events someone waits for are watched.
void WatchEvents(Service& service, bool network, bool dock) {
  if (network && !service.watchingNetwork) {
    service.watchingNetwork = true;
    service.networkPresent = NetworkPresent();
    service.addressWatch = OpenAddressWatch();
    Log(std::string("waiting for a network connection (now ") +
        (service.networkPresent ? "connected" : "not connected") + ")");
    if (!service.addressWatch.IsOpen()) {
      Log("address events unavailable: looking at the network every 30 s");
    }
  } else if (!network && service.watchingNetwork) {
    service.watchingNetwork = false;
    service.addressWatch.Reset();
  }
  bool powerEvents = dock && DockFollowsPowerSupplies();
  if (dock && !service.watchingDock) {
    service.watchingDock = true;
    service.cradled = Cradled();
    Log(std::string("waiting for docking (now ") + (service.cradled ? "docked" : "not docked") +
        ")");
  } else if (!dock) {
    service.watchingDock = false;
  }
  if (powerEvents && !service.deviceEvents.IsOpen()) {
    service.deviceEvents = OpenDeviceEventWatch();
    if (!service.deviceEvents.IsOpen()) {
      Log("device events unavailable: looking at the power supplies every 30 s");
    }
  } else if (!powerEvents) {
    service.deviceEvents.Reset();
  }
}

// ---- Evaluate ----

enum class Outcome { kServing, kNothingRegistered };

void NoteStoreError(Service& service, DeviceError error) {
  if (!service.storeFailing || service.lastStoreError != error) {
    Log("cannot read the notification database: error " + ErrorText(error) +
        "; trying again in 60 s");
  }
  service.storeFailing = true;
  service.lastStoreError = error;
}

void NoteSetAside(Service& service) {
  int setAside = platform::NotifyDatabasesSetAside();
  if (setAside > service.setAsideLogged) {
    Log("the notification database was corrupt: set aside as notify.db.corrupt, starting empty");
    service.setAsideLogged = setAside;
  }
}

Outcome Evaluate(Service& service) {
  std::vector<platform::TimedStart> timed;
  std::vector<platform::EventStart> events;
  DeviceError error = platform::ListTimedStarts(timed);
  if (!error) error = platform::ListEventStarts(events);
  NoteSetAside(service);
  if (error) {
    NoteStoreError(service, error);
    return Outcome::kServing;
  }
  if (service.storeFailing) Log("the notification database can be read again");
  service.storeFailing = false;

  // (1) and (3): whatever is due now runs, once.
  const FileTime now = platform::CurrentFileTime();
  FileTime next = 0;
  size_t left = 0;
  for (const platform::TimedStart& start : timed) {
    if (start.startUtc > now) {
      if (next == 0) next = start.startUtc;  // the list is in time order
      ++left;
      continue;
    }
    bool taken = false;
    if (DeviceError e = platform::TakeTimedStart(start.id, taken)) {
      NoteStoreError(service, e);
      ++left;
      continue;
    }
    if (taken) StartRegistered(start.program, platform::kCommandLineRunAtTime);
  }
  ArmWallClockTimer(service.timer.get(), next);

  bool network = false, dock = false;
  for (const platform::EventStart& start : events) {
    network |= start.eventCode == platform::kNotifyEventNetConnect;
    dock |= start.eventCode == platform::kNotifyEventRs232Detect;
  }
  WatchEvents(service, network, dock);
  return left == 0 && events.empty() && !service.storeFailing ? Outcome::kNothingRegistered
                                                              : Outcome::kServing;
}

// ---- Loop ----

int PollTimeoutMs(const Service& service) {
  int timeout = -1;
  auto shorten = [&](int ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
  if (service.storeFailing) shorten(kStoreRetryMs);
  if (service.watchingNetwork && !service.addressWatch.IsOpen()) shorten(kFallbackPollMs);
  if (service.watchingDock && DockFollowsPowerSupplies() && !service.deviceEvents.IsOpen()) {
    shorten(kFallbackPollMs);
  }
  return timeout;
}

// A service with nothing registered ends, but a registration made while it decides must not be
// lost: with the FIFO closed a registration finds no reader and starts a new service (which
// waits for this one's lock), and one made before that is seen by the last look here.
bool EndIfStillIdle(Service& service) {
  service.wakeFifo.Reset();
  if (Evaluate(service) == Outcome::kNothingRegistered) {
    Log("nothing registered: ending");
    return true;
  }
  service.wakeFifo = OpenWakeFifo(platform::NotifyWakePath());
  return false;
}

// Gives back what the last look at the store used: the service sleeps small.
void Shrink() {
  platform::CloseNotifyDatabase();
  ::malloc_trim(0);
}

}  // namespace

int RunService() {
  Service service;
  service.signals = OpenSignalWatch();
  service.wakeFifo = OpenWakeFifo(platform::NotifyWakePath());
  service.timer = OpenWallClockTimer();
  service.folders = OpenFolderWatch();
  if (!service.wakeFifo.IsOpen() || !service.timer.IsOpen() || !service.folders.fd.IsOpen() ||
      !service.signals.IsOpen()) {
    Log("cannot set up the service's wake-up sources: ending");
    return 1;
  }
  Log("serving device root " + platform::Device().root);

  bool reevaluate = true;
  for (;;) {
    if (reevaluate) {
      if (Evaluate(service) == Outcome::kNothingRegistered && EndIfStillIdle(service)) return 0;
      Shrink();
    }
    reevaluate = false;

    pollfd fds[6] = {
        {service.signals.get(), POLLIN, 0},      {service.wakeFifo.get(), POLLIN, 0},
        {service.folders.fd.get(), POLLIN, 0},   {service.timer.get(), POLLIN, 0},
        {service.addressWatch.get(), POLLIN, 0}, {service.deviceEvents.get(), POLLIN, 0},
    };
    int ready = ::poll(fds, 6, PollTimeoutMs(service));
    if (ready < 0) {
      if (errno == EINTR) continue;
      Log("poll failed: ending");
      return 1;
    }
    if (ready == 0) {  // a fallback's time: look at everything that may have changed
      CheckNetwork(service);
      CheckDock(service);
      reevaluate = service.storeFailing;
      continue;
    }
    if (fds[0].revents) {
      int signal = ReadSignal(service.signals.get());
      if (signal == SIGTERM || signal == SIGINT) {
        Log("stopped by signal " + std::to_string(signal));
        return 0;
      }
      platform::ReloadDeviceSettings();
      reevaluate = true;
    }
    if (fds[1].revents) {
      Drain(service.wakeFifo.get());
      reevaluate = true;
    }
    if (fds[2].revents) {
      FolderEvents events = ReadFolderEvents(service.folders);
      if (events.folderGone) {
        // Nothing can be logged into a folder that is gone; the host's own log has stderr.
        std::fprintf(stderr, "notifyd: device root %s is gone: ending\n",
                     platform::Device().root.c_str());
        return 0;
      }
      if (events.wakeFifoGone || !IsSameFile(service.wakeFifo.get(), platform::NotifyWakePath())) {
        Log("the wake FIFO was removed: made again");
        service.wakeFifo = OpenWakeFifo(platform::NotifyWakePath());
        reevaluate = true;
      }
      if (events.settingsChanged) {
        platform::ReloadDeviceSettings();
        // Which dock source to use depends on the settings ("cradled" pinned or live).
        WatchEvents(service, service.watchingNetwork, service.watchingDock);
        CheckNetwork(service);
        CheckDock(service);
      }
    }
    if (fds[3].revents) {
      ReadWallClockTimer(service.timer.get());
      reevaluate = true;
    }
    if (fds[4].revents) {
      Drain(service.addressWatch.get());
      CheckNetwork(service);
    }
    if (fds[5].revents) {
      if (ReadPowerSupplyEvents(service.deviceEvents.get())) CheckDock(service);
    }
  }
}

}  // namespace notifyd
