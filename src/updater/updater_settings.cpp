// Reading the reader's settings; see updater_settings.h.
#include "updater/updater_settings.h"

#include "platform/registry.h"
#include "updater/updater_strings.h"

namespace updater {

namespace {

constexpr uint32_t kAllHours = 0xFFFFFF;
constexpr uint32_t kDefaultIntervalMinutes = 60;
constexpr size_t kPathSpecChars = 261;  // 260 characters and the terminator

}  // namespace

UpdaterSettings ReadUpdaterSettings() {
  UpdaterSettings settings;
  platform::RegistryKey key;
  if (platform::RegistryOpenKey(platform::RegistryRoot::kCurrentUser,
                                UpdaterString(kSettingsKey), key) != platform::kErrorSuccess) {
    return settings;
  }
  uint32_t value = 0;
  if (platform::RegistryReadDword(key, UpdaterString(kAutoUpdateTypeName), value) == 0) {
    settings.autoUpdateType = value;
  }
  // Read as the reader stores it, a signed number: its "-1" is no interval either.
  if (platform::RegistryReadDword(key, UpdaterString(kCheckNewIntervalName), value) == 0 &&
      static_cast<int32_t>(value) >= 1) {
    settings.checkNewInterval = value;
  } else {
    settings.checkNewInterval = kDefaultIntervalMinutes;
  }
  if (platform::RegistryReadDword(key, UpdaterString(kUpdateHoursName), value) == 0 &&
      (value & ~kAllHours) == 0) {
    settings.updateHours = value;
  }
  std::u16string path;
  if (platform::RegistryReadText(key, u"pathSpec", path, kPathSpecChars) == 0) {
    settings.pathSpec = path;
  }
  return settings;
}

}  // namespace updater
