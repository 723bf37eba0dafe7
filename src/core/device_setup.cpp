// Running the device's installer for a root that this version has not set up; see
// device_setup.h.
#include "core/device_setup.h"

#include <unistd.h>

#include "platform/device.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/utf.h"

namespace nubrel {

namespace {

// One minute, the limit a kInstallerFailed result covers.
constexpr uint32_t kInstallerTimeoutMs = 60000;

std::string InstallerPath() {
  const std::string& beside = platform::Device().programBinDir;
  // Prefers an executable nbsetup in the program's bin directory and falls back to the host's
  // search. An empty result means the installer is missing.
  if (!beside.empty() && ::access((beside + "/nbsetup").c_str(), X_OK) == 0) {
    return beside + "/nbsetup";
  }
  return platform::FindHostTool("nbsetup");
}

}  // namespace

std::u16string InstalledSetupVersion() {
  platform::RegistryKey key;
  // When the open reports a nonzero result, the root counts as never set up.
  if (platform::RegistryOpenKey(platform::RegistryRoot::kLocalMachine, u"Software\\Apps\\Nubrel",
                                key)) {
    return {};
  }
  std::u16string version;
  if (platform::RegistryReadText(key, u"Version", version, 64)) return {};
  return version;
}

DeviceSetupResult EnsureDeviceSetUp(std::u16string_view programVersion) {
  // A version that already matches needs no run. For example, "1.4" recorded and "1.4" built
  // returns kUpToDate without looking for the installer.
  if (!platform::RunsFromInstallation() || InstalledSetupVersion() == programVersion) {
    return DeviceSetupResult::kUpToDate;
  }
  const std::string installer = InstallerPath();
  if (installer.empty()) return DeviceSetupResult::kInstallerMissing;
  int exitCode = -1;
  if (platform::RunHostProgram(installer, {"install", "--root", platform::Device().root},
                               kInstallerTimeoutMs, exitCode) != platform::kErrorSuccess ||
      exitCode != 0) {
    return DeviceSetupResult::kInstallerFailed;
  }
  // A run that exits with 0 but records some other version still counts as failed.
  return InstalledSetupVersion() == programVersion ? DeviceSetupResult::kSetUp
                                                   : DeviceSetupResult::kInstallerFailed;
}

// Prefixing u"" makes the build's version a UTF-16 literal. Its static storage keeps the returned
// view valid.
std::u16string_view ProgramVersion() { return u"" NUBREL_VERSION; }

}  // namespace nubrel
