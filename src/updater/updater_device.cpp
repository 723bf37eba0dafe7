// The updater's questions to the device; see updater_device.h.
#include "updater/updater_device.h"

#include <string>
#include <vector>

#include "platform/device_time.h"
#include "platform/network_state.h"
#include "platform/registry.h"

namespace updater {

// With version 4.20 the word is 4 * 256 + 20 = 0x0414.
uint32_t OsVersionWord() { return platform::DeviceOsVersionWord(); }

int LocalHour() { return platform::CurrentLocalTime().hour; }

bool IsCradled() {
  platform::RegistryKey hardware;
  // A missing key or an unreadable value counts as not cradled. A read result of 0 is success.
  if (platform::RegistryOpenKey(platform::RegistryRoot::kLocalMachine, u"System\\State\\Hardware",
                                hardware) != platform::kErrorSuccess) {
    return false;
  }
  uint32_t cradled = 0;
  return platform::RegistryReadDword(hardware, u"Cradled", cradled) == 0 && cradled != 0;
}

bool IsNetworkPresent() {
  std::vector<std::string> addresses;
  if (platform::GetHostAddresses(addresses) != platform::kErrorSuccess) return false;
  for (const std::string& address : addresses) {
    if (address != "127.0.0.1") return true;
  }
  return false;
}

}  // namespace updater
