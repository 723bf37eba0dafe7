// notifyd's start at login; see login_start.h.
#include "setup/login_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/device.h"
#include "platform/processes.h"

namespace nbsetup {

namespace {

namespace fs = std::filesystem;

// Upper bound in milliseconds passed to RunHostProgram for the daemon-reload; the reload's exit
// code is never looked at, so a slow or failing reload only delays.
constexpr uint32_t kServiceManagerTimeoutMs = 10000;

// Follows the XDG base directory rule: $XDG_CONFIG_HOME when set and non-empty, else
// $HOME/.config; empty when neither is usable, which leaves every path of LoginStartFilesForDevice
// empty.
std::string ConfigFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) return config;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return {};
}

// The user manager's private socket under $XDG_RUNTIME_DIR is taken as the sign that a systemd
// user instance runs; without the runtime variable the answer is no and the autostart entry is
// used instead.
bool UserManagerRuns() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/systemd/private").c_str(), &st) == 0;
}

// FNV-1a of the root's path: a stable name for the same root, from any process.
std::string RootTag(const std::string& root) {
  // The 64-bit FNV offset basis and prime, each byte XORed in before the multiply; paths that
  // differ only in case or a trailing slash give different tags.
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : root) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  // Sixteen hex digits plus the terminator; %016llx zero-pads, so the tag is always exactly 16
  // characters.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Writes "<path>.tmp" and renames it over path, so the target is never half written; the folder is
// made first with its error ignored, leaving any failure to the stream or the rename.
bool WriteWholeFile(const std::string& path, const std::string& text) {
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    out.flush();
    // The check after flush catches write errors still buffered in the stream; the stream closes
    // at the end of this block, before the rename.
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Makes systemd reread its unit files, so a unit written or removed is seen without a new login;
// without systemctl on the host nothing is done.
void TellUserManager() {
  std::string systemctl = platform::FindHostTool("systemctl");
  if (systemctl.empty()) return;
  int exitCode = 0;
  (void)platform::RunHostProgram(systemctl, {"--user", "daemon-reload"}, kServiceManagerTimeoutMs,
                                 exitCode);
}

// True only when nothing is left at path, not even a dangling symlink, since symlink_status looks
// at the link itself; removing a missing path counts as success.
bool RemoveIfThere(const std::string& path) {
  std::error_code error;
  fs::remove(path, error);
  return !fs::exists(fs::symlink_status(path, error));
}

}  // namespace

// Example: a"b%c becomes "a\"b%%c" (quote escaped, percent doubled); a $ likewise becomes $$.
std::string SystemdQuoted(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';  // a specifier otherwise
    if (c == '$') out += '$';  // a variable otherwise
    out += c;
  }
  return out + "\"";
}

// Two layers: Exec quoting first, then the entry's own escaping of the whole quoted text. Example:
// a$b becomes "a\$b", then "a\\$b".
std::string DesktopExecQuoted(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';  // a field code otherwise
    out += c;
  }
  out += '"';
  // The desktop entry's own string escaping applies on top: each backslash is written twice.
  std::string escaped;
  for (char c : out) {
    escaped += c;
    if (c == '\\') escaped += '\\';
  }
  return escaped;
}

LoginStartFiles LoginStartFilesForDevice() {
  LoginStartFiles files;
  const std::string config = ConfigFolder();
  if (config.empty()) return files;
  const std::string name = "nubrel-notifyd-" + RootTag(platform::Device().root);
  files.unit = config + "/systemd/user/" + name + ".service";
  files.wantedLink = config + "/systemd/user/default.target.wants/" + name + ".service";
  files.autostart = config + "/autostart/" + name + ".desktop";
  return files;
}

bool RegisterLoginStart(const std::string& notifydPath) {
  const LoginStartFiles files = LoginStartFilesForDevice();
  const std::string& root = platform::Device().root;
  if (files.unit.empty() || notifydPath.empty()) return false;
  // Exactly one kind of entry is kept: with a user manager the unit and its link, and any
  // autostart entry goes; otherwise the autostart entry, and any unit and link go.
  if (UserManagerRuns()) {
    const std::string unit =
        "[Unit]\n"
        "Description=Nubrel notification service for " + root + "\n\n"
        "[Service]\n"
        "ExecStart=" + SystemdQuoted(notifydPath) + " --root " + SystemdQuoted(root) + "\n\n"
        "[Install]\n"
        "WantedBy=default.target\n";
    if (!WriteWholeFile(files.unit, unit)) return false;
    std::error_code error;
    fs::create_directories(fs::path(files.wantedLink).parent_path(), error);
    // create_symlink fails when the link exists, so an old link is removed first; the relative
    // target "../<name>.service" resolves from default.target.wants to the unit beside it.
    RemoveIfThere(files.wantedLink);
    fs::create_symlink("../" + fs::path(files.unit).filename().string(), files.wantedLink, error);
    RemoveIfThere(files.autostart);
    TellUserManager();
    // error holds create_symlink's result, which overwrote that of create_directories, so true
    // means the link was made.
    return !error;
  }
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Nubrel notification service\n"
      "Comment=Starts Nubrel's automatic updates for " + root + "\n"
      "Exec=" + DesktopExecQuoted(notifydPath) + " --root " + DesktopExecQuoted(root) + "\n"
      "NoDisplay=true\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  if (!WriteWholeFile(files.autostart, entry)) return false;
  RemoveIfThere(files.wantedLink);
  RemoveIfThere(files.unit);
  return true;
}

bool RemoveLoginStart() {
  const LoginStartFiles files = LoginStartFilesForDevice();
  // No config folder means nothing can have been written, so nothing is left to remove.
  if (files.unit.empty()) return true;
  // Looked at before removal: the reload is needed only when a unit existed to be forgotten.
  bool hadUnit = fs::exists(files.unit);
  // Uses &= rather than &&, so each removal runs even after an earlier one failed.
  bool gone = RemoveIfThere(files.wantedLink);
  gone &= RemoveIfThere(files.unit);
  gone &= RemoveIfThere(files.autostart);
  if (hadUnit && UserManagerRuns()) TellUserManager();
  return gone;
}

}  // namespace nbsetup
