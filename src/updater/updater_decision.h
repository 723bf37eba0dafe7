// Whether a run of the updater asks for an update: the decision table, from how the run was
// started, the reader's settings and the state of the device. No side effects, so that every
// row can be tested; the run itself is updater_run.cpp's.
//
//   started by            autoUpdateType   update when (and the hour allowed by updateHours)
//   a timed start         0                never
//                         1                cradled
//                         2                network present or cradled
//                         3                always ("Open a connection": the reader connects)
//   a connection event    1                always, after a 60 s wait for the link to settle
//                         0, 2, 3          never
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace updater {

enum class StartKind {
  kTimed,        // any command line but the two below ("AppRunAtTime", nothing)
  kNetConnect,   // "AppRunAtNetConnect"
  kRs232Detect,  // "AppRunAtRs232Detect"
};

// The kind of start, the command line compared without regard to case and surrounding spaces.
StartKind StartKindFromCommandLine(std::u16string_view commandLine);

// The reader's settings as the updater reads them, defaults applied (updater_settings.h).
struct UpdaterSettings {
  uint32_t autoUpdateType = 0;
  uint32_t checkNewInterval = 60;  // minutes
  uint32_t updateHours = 0xFFFFFF;
  std::u16string pathSpec;         // empty: the reader left none
};

struct DeviceState {
  int localHour = 0;  // 0 to 23
  bool cradled = false;
  bool networkPresent = false;
};

struct Decision {
  bool update = false;      // ask the reader to update all channels
  bool settleFirst = false; // wait for a new connection to settle before asking
};

// Whether bit `hour` of the mask is set; a mask with any bit above 23 allows nothing here (the
// settings reader never passes one: it falls back to all hours).
bool HourAllowed(uint32_t updateHours, int hour);

Decision Decide(StartKind start, const UpdaterSettings& settings, const DeviceState& device);

}  // namespace updater
