// The connectivity tests that fetching decisions, the About dialog and the automatic updates
// share: whether the device sits in its cradle, and whether it has a network beyond itself.
#pragma once

#include <string>
#include <vector>

namespace nubrel {

// The registry value "Cradled" under local machine "System\State\Hardware" read as a 32-bit
// number: non-zero is cradled; a missing or unreadable value is not.
bool IsCradled();

// Whether the device's own host name resolves to an IPv4 address other than "127.0.0.1". The
// device's answer for its name is the host's interface addresses (platform/network_state.h); a
// listing that fails counts as no network.
bool IsNetworkPresent();

// The rule of IsNetworkPresent on a given address list (dotted IPv4 texts): true when some
// address differs from "127.0.0.1".
bool HasAddressBeyondLoopback(const std::vector<std::string>& addresses);

}  // namespace nubrel
