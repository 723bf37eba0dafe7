// Starting a device root's notifyd at login, for the user who runs the installer: a systemd
// user unit where a user manager runs ("$XDG_RUNTIME_DIR/systemd/private" exists), an XDG
// autostart entry otherwise. Each device root has its own entry, named after a hash of its path,
// so that several roots of one user never meet. Registrations start notifyd anyway when it is
// not running; the login start is for the starts that fall due before the reader next runs.
#pragma once

#include <string>

namespace nbsetup {

struct LoginStartFiles {
  std::string unit;         // "<config>/systemd/user/nubrel-notifyd-<hash>.service"
  std::string wantedLink;   // "<config>/systemd/user/default.target.wants/<same name>"
  std::string autostart;    // "<config>/autostart/nubrel-notifyd-<hash>.desktop"
};

// The files for the current device root, under $XDG_CONFIG_HOME (else ~/.config).
LoginStartFiles LoginStartFilesForDevice();

// Writes the unit and its wanted-by link (and tells the user manager), or the autostart entry,
// for notifyd at the given host path. Any older entry of the other kind is removed. Returns
// false when nothing could be written.
[[nodiscard]] bool RegisterLoginStart(const std::string& notifydPath);

// Removes whatever RegisterLoginStart wrote for the current device root (and tells the user
// manager). True when nothing of it is left.
[[nodiscard]] bool RemoveLoginStart();

// systemd's ExecStart quoting and the desktop entry's Exec quoting of one argument.
std::string SystemdQuoted(const std::string& argument);
std::string DesktopExecQuoted(const std::string& argument);

}  // namespace nbsetup
