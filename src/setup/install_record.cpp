// The installed version in the device's registry; see install_record.h.
#include "setup/install_record.h"

#include "platform/registry.h"

namespace nbsetup {

// Any nonzero result from opening the key or reading its value gives empty text, the same answer
// as a device that was never set up.
std::u16string RecordedVersion() {
  platform::RegistryKey key;
  if (platform::RegistryOpenKey(platform::RegistryRoot::kLocalMachine, kInstallRecordKey, key)) {
    return {};
  }
  std::u16string version;
  if (platform::RegistryReadText(key, kInstallRecordVersion, version, 64)) return {};
  return version;
}

bool RecordInstalledVersion(std::u16string_view version) {
  platform::RegistryKey key;
  // A nonzero result from creating the key means failure, and nothing is written.
  if (platform::RegistryCreateKey(platform::RegistryRoot::kLocalMachine, kInstallRecordKey, key)) {
    return false;
  }
  return platform::RegistryWriteText(key, kInstallRecordVersion, version) == platform::kErrorSuccess;
}

bool ForgetInstalledVersion() {
  platform::DeviceError error =
      platform::RegistryDeleteKey(platform::RegistryRoot::kLocalMachine, kInstallRecordKey);
  // A key that is already absent counts as removed, so forgetting twice, or on a device never set
  // up, still succeeds.
  return error == platform::kErrorSuccess || error == platform::kErrorFileNotFound;
}

}  // namespace nbsetup
