// Device root discovery and the device settings file; see device.h.
#include "platform/device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// The configuration Device() returns. InitDeviceAt and ReloadDeviceSettings build a full copy and
// assign it in one step, and SetDeviceConfig also strips trailing slashes from root.
DeviceConfig g_config;

// mkdir -p for host paths; EEXIST is success.
[[nodiscard]] DeviceError MakeHostFolders(const std::string& path) {
  if (path.empty()) return kErrorPathNotFound;
  std::string prefix;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // The search starts one past pos, so a leading '/' is never taken as a prefix: for "/a/b" the
    // prefixes are "/a", then "/a/b" once find returns npos, and the loop then ends.
    pos = path.find('/', pos + 1);
    prefix = path.substr(0, pos);
    if (prefix.empty()) continue;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return DeviceErrorFromErrno(errno);
  }
  struct stat st {};
  // EEXIST also comes back when a plain file holds the name, so this final stat is what confirms
  // the whole path is a folder.
  if (::stat(path.c_str(), &st) != 0) return DeviceErrorFromErrno(errno);
  return S_ISDIR(st.st_mode) ? kErrorSuccess : kErrorPathNotFound;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  // For "  ab " b is 2 and e is 3, so the length is 2 and the result is "ab".
  return s.substr(b, e - b + 1);
}

std::string AbsoluteHostPath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  // If the working folder cannot be read, the relative path is returned unchanged.
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void ReadDeviceSettings(DeviceConfig& config) {
  // Without a settings file the stream fails, the loop never runs, and config keeps the values it
  // came with.
  std::ifstream in(config.root + "/.device/device.conf");
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' splits the line, so a value may itself contain '='; unknown keys are
    // skipped, and a later line overrides an earlier one with the same key.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (key == "storage_card") {
      config.storageCard = StripTrailingSlashes(AbsoluteHostPath(value));
    } else if (key == "offline") {
      // Any other value, the empty one included, means on-line.
      config.offline = value == "1" || value == "true" || value == "yes";
    } else if (key == "cradled") {
      // "live" or empty gives -1, "1" gives 1, and anything else ("0", "2", "no") gives 0.
      config.cradled = value == "live" || value.empty() ? -1 : (value == "1" ? 1 : 0);
    } else if (key == "os_version") {
      unsigned major = 0, minor = 0;
      // "4.21" gives 4 and 21; "6" alone gives 6.0 because sscanf returns 1 and minor stays 0; a
      // major of 0, or either part of 256 or more, leaves the previous version in place.
      if (std::sscanf(value.c_str(), "%u.%u", &major, &minor) >= 1 && major > 0 && major < 256 &&
          minor < 256) {
        config.osVersionMajor = major;
        config.osVersionMinor = minor;
      }
    } else if (key == "program_folder") {
      config.programFolder = StripTrailingSlashes(AbsoluteHostPath(value));
    }
  }
}

std::string ExecutableDir() {
  char buf[PATH_MAX];
  // readlink does not write a terminating NUL, so the string is built from the n bytes it returns.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string exe(buf, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const DeviceConfig& Device() { return g_config; }

bool RunsFromInstallation() {
  std::string exeDir = ExecutableDir();
  return !exeDir.empty() && IsDir(exeDir + "/../share/nubrel");
}

std::string DefaultProgramFolder() {
  std::string exeDir = ExecutableDir();
  if (!exeDir.empty()) {
    std::string installed = exeDir + "/../share/nubrel";
    if (IsDir(installed)) {
      char real[PATH_MAX];
      // realpath removes the "/.." so the stored folder is canonical; if it fails, the compiled-in
      // NUBREL_BUILD_DATA_DIR is used instead.
      if (::realpath(installed.c_str(), real)) return real;
    }
  }
  return NUBREL_BUILD_DATA_DIR;
}

DeviceError InitDeviceAt(const std::string& root) {
  DeviceConfig config;
  config.root = StripTrailingSlashes(AbsoluteHostPath(root));
  config.programFolder = DefaultProgramFolder();
  config.programBinDir = ExecutableDir();
  // The root must exist before its settings are read; SetDeviceConfig must come before
  // DeviceRunFolder, which reads g_config.
  if (DeviceError err = MakeHostFolders(config.root)) return err;
  ReadDeviceSettings(config);
  SetDeviceConfig(config);
  return MakeHostFolders(DeviceRunFolder());
}

DeviceError InitDevice(int& argc, char** argv) {
  std::string root;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    int consumed = 0;
    // A "--root" given as the last argument has no value and is left in argv.
    if (arg == "--root" && i + 1 < argc) {
      root = argv[i + 1];
      consumed = 2;
    } else if (arg.rfind("--root=", 0) == 0) {
      root = arg.substr(7);
      consumed = 1;
    }
    if (consumed) {
      // j + consumed may equal argc, so the null entry at argv[argc] moves down too; --i examines
      // the argument now in slot i, and a later --root overrides an earlier one.
      for (int j = i; j + consumed <= argc; ++j) argv[j] = argv[j + consumed];
      argc -= consumed;
      --i;
    }
  }
  if (root.empty()) {
    if (const char* env = std::getenv("NUBREL_ROOT"); env && *env) root = env;
  }
  if (root.empty()) {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
      root = std::string(xdg) + "/nubrel";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
      root = std::string(home) + "/.local/share/nubrel";
    } else {
      return kErrorPathNotFound;
    }
  }
  return InitDeviceAt(root);
}

void SetDeviceConfig(const DeviceConfig& config) {
  g_config = config;
  g_config.root = StripTrailingSlashes(g_config.root);
  // Best effort: whatever later opens a file in the run folder reports the failure itself.
  (void)MakeHostFolders(DeviceRunFolder());
}

void ReloadDeviceSettings() {
  // Starting from the current config keeps root, programBinDir and powerSupplyFolder; the settings
  // are reset first so that a key removed from the file falls back to its default.
  DeviceConfig config = g_config;
  config.storageCard.clear();
  config.offline = false;
  config.cradled = -1;
  config.osVersionMajor = DeviceConfig{}.osVersionMajor;
  config.osVersionMinor = DeviceConfig{}.osVersionMinor;
  config.programFolder = DefaultProgramFolder();
  ReadDeviceSettings(config);
  g_config = config;
}

DeviceError SaveDeviceSettings() {
  std::string path = DevicePrivateFolder() + "/device.conf";
  // Writing a temporary file and then renaming it means readers see either the old file or the new
  // one, never a partial write.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << "# Device settings: hardware a desktop does not have.\n";
    if (!g_config.storageCard.empty()) out << "storage_card = " << g_config.storageCard << "\n";
    out << "offline = " << (g_config.offline ? 1 : 0) << "\n";
    out << "cradled = " << (g_config.cradled < 0 ? std::string("live") : std::to_string(g_config.cradled))
        << "\n";
    if (g_config.osVersionMajor != DeviceConfig{}.osVersionMajor ||
        g_config.osVersionMinor != DeviceConfig{}.osVersionMinor) {
      out << "os_version = " << g_config.osVersionMajor << "." << g_config.osVersionMinor << "\n";
    }
    // A default program folder is not written, so a reader of the file keeps following
    // DefaultProgramFolder.
    if (g_config.programFolder != DefaultProgramFolder())
      out << "program_folder = " << g_config.programFolder << "\n";
    // Any stream failure, including a temporary file that could not be opened, is reported as 112.
    if (!out.flush()) return kErrorDiskFull;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) return DeviceErrorFromErrno(errno);
  return kErrorSuccess;
}

std::string DevicePrivateFolder() { return g_config.root + "/.device"; }
std::string DeviceRunFolder() { return g_config.root + "/.device/run"; }

}  // namespace platform
