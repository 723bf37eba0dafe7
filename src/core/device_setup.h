// Setting a device root up for the installed package: the first time an installed reader starts
// on a device root after an installation or upgrade, it runs the device's installer
// ("nbsetup install", src/setup/) for that root and waits for it, before it registers its own
// automatic updates (the installer clears the updater's registrations, which the reader then
// makes afresh). The installer records the version it set up in the device's registry (local
// machine "Software\Apps\Nubrel", value "Version"). A reader run from a build tree is no
// installation and sets nothing up.
#pragma once

#include <string>
#include <string_view>

namespace nubrel {

// The version the device's installer recorded; empty when this root was never set up.
std::u16string InstalledSetupVersion();

enum class DeviceSetupResult {
  kUpToDate,          // set up by this version already, or not an installed reader
  kSetUp,             // the installer ran and recorded this version
  kInstallerMissing,  // no nbsetup beside the reader or on PATH
  kInstallerFailed,   // it ran, but failed, or did not end within a minute
};

// Runs "nbsetup install --root <root>" when the version recorded differs from programVersion
// and this reader runs from an installation. Interface thread, before the schedule is armed.
[[nodiscard]] DeviceSetupResult EnsureDeviceSetUp(std::u16string_view programVersion);

// This program's version, as the build names it.
std::u16string_view ProgramVersion();

}  // namespace nubrel
