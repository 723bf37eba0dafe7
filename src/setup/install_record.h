// Which version of the package set this device up: local machine "Software\Apps\Nubrel",
// value "Version" (text). nbsetup writes it after an installation and removes the key on
// removal; the reader reads it at start (core/device_setup.h) and runs "nbsetup install" when
// it differs from its own version, so that each device root is set up once per installed
// version, by the user who owns it.
#pragma once

#include <string>
#include <string_view>

namespace nbsetup {

inline constexpr std::u16string_view kInstallRecordKey = u"Software\\Apps\\Nubrel";
inline constexpr std::u16string_view kInstallRecordVersion = u"Version";

// The version recorded, or empty when this device was never set up (or was set up and removed).
std::u16string RecordedVersion();
[[nodiscard]] bool RecordInstalledVersion(std::u16string_view version);
[[nodiscard]] bool ForgetInstalledVersion();

}  // namespace nbsetup
