// notifyd's log: one line per thing it did or refused, in "<DevicePrivateFolder()>/notifyd.log",
// so that a person (or a test) can see why a program did or did not start. Each line is opened,
// appended and closed, so a device root that disappears leaves nothing open; past 256 KiB the
// file is renamed to "notifyd.log.old" (replacing the older one) and a new one begun.
#pragma once

#include <string>
#include <string_view>

namespace notifyd {

// Appends "YYYY-MM-DD HH:MM:SS [pid] text" (UTC). A log that cannot be written is skipped.
void Log(std::string_view text);

// The host path of the log of the current device root.
std::string LogPath();

}  // namespace notifyd
