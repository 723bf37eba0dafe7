// What the updater asks of the device: the operating system version, the local hour, and the
// two connectivity tests it shares with the reader by rule, not by code (the reader's are in
// retrieval/connectivity.h).
#pragma once

#include <cstdint>

namespace updater {

// major * 256 + minor.
uint32_t OsVersionWord();

// The hour of the local time now, 0 to 23.
int LocalHour();

// The registry value "Cradled" under local machine "System\State\Hardware": non-zero is
// cradled; missing or unreadable is not.
bool IsCradled();

// Whether the device has an IPv4 address of its own other than "127.0.0.1".
bool IsNetworkPresent();

}  // namespace updater
