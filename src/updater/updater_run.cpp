// One run of the updater; see updater_run.h for its steps.
#include "updater/updater_run.h"

#include <chrono>
#include <thread>

#include "platform/sync.h"
#include "updater/updater_decision.h"
#include "updater/updater_device.h"
#include "updater/updater_reader.h"
#include "updater/updater_schedule.h"
#include "updater/updater_settings.h"

namespace updater {

int RunUpdater(std::u16string_view commandLine, uint32_t settleWaitMs) {
  // The marker is created already owned and never waited on, so overlapping runs go ahead. Whether
  // it opened is checked only at release.
  platform::NamedMutex marker = platform::CreateNamedMutex(kInstanceMarkerName, true);

  const StartKind start = StartKindFromCommandLine(commandLine);
  const UpdaterSettings settings = ReadUpdaterSettings();
  DeviceState device;
  device.localHour = LocalHour();
  device.cradled = IsCradled();
  device.networkPresent = IsNetworkPresent();
  const Decision decision = Decide(start, settings, device);

  if (decision.update) {
    if (decision.settleFirst) std::this_thread::sleep_for(std::chrono::milliseconds(settleWaitMs));
    // Renewal follows only when a running reader took the Refresh. When none is found, the reader
    // is started and this run renews nothing.
    if (AskRunningReaderToRefresh()) {
      RenewSchedule(settings);
    } else {
      (void)StartReaderToUpdate(settings);
    }
  } else if (settings.autoUpdateType > 0) {
    // There is no update, but automatic mode is on, so the schedule is renewed anyway and a later
    // timed start can still come.
    RenewSchedule(settings);
  }

  if (marker.IsOpen()) (void)platform::ReleaseNamedMutex(marker);
  marker.Close();
  return 0;
}

}  // namespace updater
