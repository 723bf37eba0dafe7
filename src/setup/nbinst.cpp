// nbinst, the setup library: the three entry points the device's package installer calls
// (installer_protocol.h). Each sets the device up from the installer's window and runs the
// steps of setup_steps.h in order; all return kInstallerContinue.
//
//   Install_Init (first call):  Today-screen question -> startupTip -> old storage layout moved
//   Install_Exit:               the updater's starts cleared (the reader registers afresh at its
//                               next start) -> the help file opened
//   Uninstall_Init:             the reader's event starts and the updater's starts removed
#include "platform/device.h"
#include "platform/notifications.h"
#include "platform/registry.h"
#include "setup/installer_protocol.h"
#include "setup/setup_steps.h"
#include "setup/storage_migration.h"

namespace {

// The library keeps device services of its own: it takes its device from the installer's
// window, and lets go of its databases when it is done so the installer may unload it.
class DeviceSession {
 public:
  explicit DeviceSession(const InstallerWindow* window) {
    if (window && window->size >= sizeof(InstallerWindow) && window->deviceRoot &&
        *window->deviceRoot) {
      // The installer has this root open already: should a second opening fail, the steps
      // still run on the same device through the installer's session.
      (void)platform::InitDeviceAt(window->deviceRoot);
    }
  }
  ~DeviceSession() {
    platform::CloseNotifyDatabase();
    platform::CloseRegistry();
  }
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;
};

nbinst::AskYesNo AskThrough(const InstallerWindow* window) {
  if (!window || window->size < sizeof(InstallerWindow) || !window->askYesNo) return {};
  return [window](std::u16string_view text, std::u16string_view caption) {
    std::u16string t(text), c(caption);
    return window->askYesNo(window, t.c_str(), c.c_str()) == 1;
  };
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Install_Init(const InstallerWindow* parent,
                                                        int firstCall, int /*previouslyInstalled*/,
                                                        const char16_t* /*installFolder*/) {
  if (!firstCall) return kInstallerContinue;
  DeviceSession session(parent);
  nbinst::OfferTodayPlugin(AskThrough(parent));
  nbinst::MarkStartupTip();
  std::u16string storage = nbinst::StoragePath();
  if (!storage.empty()) nbinst::MigrateStorageLayout(storage);
  return kInstallerContinue;
}

__attribute__((visibility("default"))) int Install_Exit(const InstallerWindow* parent,
                                                        const char16_t* /*installFolder*/) {
  DeviceSession session(parent);
  nbinst::ClearUpdaterStarts();
  nbinst::OpenHelpFile();
  return kInstallerContinue;
}

__attribute__((visibility("default"))) int Uninstall_Init(const InstallerWindow* parent,
                                                          const char16_t* /*installFolder*/) {
  DeviceSession session(parent);
  nbinst::ClearReaderEventStarts();
  nbinst::ClearUpdaterStarts();
  return kInstallerContinue;
}

}  // extern "C"
