// Whether the device sits in its cradle, read from the registry value the device keeps live (the
// platform answers it from the host's power supply), which MayCacheNow (retrieval.cpp) asks before
// caching pages and enclosures. Whether a connection can be made at all is the platform's
// connection manager, not this file's.
#include "retrieval/connectivity.h"

#include <cstdint>

#include "platform/network_state.h"
#include "platform/registry.h"

namespace nubrel {

bool IsCradled() {
  platform::RegistryKey hardware;
  if (platform::RegistryOpenKey(platform::RegistryRoot::kLocalMachine, u"System\\State\\Hardware",
                                hardware) != 0) {
    return false;
  }
  uint32_t cradled = 0;
  return platform::RegistryReadDword(hardware, u"Cradled", cradled) == 0 && cradled != 0;
}

bool HasAddressBeyondLoopback(const std::vector<std::string>& addresses) {
  for (const std::string& address : addresses) {
    if (address != "127.0.0.1") return true;
  }
  return false;
}

bool IsNetworkPresent() {
  std::vector<std::string> addresses;
  if (platform::GetHostAddresses(addresses) != 0) return false;
  return HasAddressBeyondLoopback(addresses);
}

}  // namespace nubrel
