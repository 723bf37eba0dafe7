// The setup library's steps on the device; see setup_steps.h.
#include "setup/setup_steps.h"

#include <cstdint>

#include "platform/files.h"
#include "platform/notifications.h"
#include "platform/processes.h"
#include "platform/registry.h"

namespace nbinst {

namespace {

constexpr std::u16string_view kTodayKey = u"Software\\Microsoft\\Today\\Items\\Nubrel";
constexpr std::u16string_view kReaderKey = u"Software\\nubrel";
constexpr std::u16string_view kReaderInstalledPath = u"\\Program Files\\Nubrel\\Nubrel.exe";
constexpr size_t kPathChars = 261;
constexpr int kWindowsFolder = 36;

// A nonzero result from either registry call means failure; a missing key or value gives an empty
// string, which callers read as the reader having none.
std::u16string ReaderText(std::u16string_view name) {
  platform::RegistryKey key;
  if (platform::RegistryOpenKey(platform::RegistryRoot::kCurrentUser, kReaderKey, key)) return {};
  std::u16string text;
  if (platform::RegistryReadText(key, name, text, kPathChars)) return {};
  return text;
}

}  // namespace

// ---- Install_Init ----

void OfferTodayPlugin(const AskYesNo& ask) {
  // Only a clean "not found" leads to the question; success or any other error returns without
  // asking, so a repeated installation asks nothing.
  platform::RegistryKey existing;
  if (platform::RegistryOpenKey(platform::RegistryRoot::kLocalMachine, kTodayKey, existing) !=
      platform::kErrorFileNotFound) {
    return;  // registered already (or the registry cannot say): nothing is asked
  }
  // No way to ask counts as No.
  if (!ask || !ask(u"Enable Today screen plugin?", u"Nubrel")) return;
  platform::RegistryKey key;
  // When the key cannot be created nothing is written; the value writes that follow are not
  // checked.
  if (platform::RegistryCreateKey(platform::RegistryRoot::kLocalMachine, kTodayKey, key)) return;
  (void)platform::RegistryWriteDword(key, u"Type", 4);
  (void)platform::RegistryWriteDword(key, u"Enabled", 1);
  (void)platform::RegistryWriteDword(key, u"Options", 1);
  (void)platform::RegistryWriteDword(key, u"Selectability", 1);
  (void)platform::RegistryWriteText(key, u"DLL",
                                    platform::SpecialFolderPath(kWindowsFolder) + u"\\nubrel.dll");
}

bool MarkStartupTip() {
  platform::RegistryKey key;
  // The key is not created here: on a first installation nothing is written and the result is
  // false.
  if (platform::RegistryOpenKey(platform::RegistryRoot::kCurrentUser, kReaderKey, key)) return false;
  (void)platform::RegistryWriteDword(key, u"startupTip", 1);
  return true;
}

std::u16string StoragePath() { return ReaderText(u"storagePath"); }

// ---- Install_Exit and Uninstall_Init ----

std::u16string UpdaterLocation() {
  return platform::SpecialFolderPath(kWindowsFolder) + u"\\NubrelUpdate.exe";
}

// Both registrations name the same program; a null time and kNotifyEventNone are what clear them.
void ClearUpdaterStarts() {
  (void)platform::RegisterTimedStart(UpdaterLocation(), nullptr);
  (void)platform::RegisterEventStart(UpdaterLocation(), platform::kNotifyEventNone);
}

void OpenHelpFile() { (void)platform::StartProgram(u"peghelp.exe", u"file:Nubrel Help.htm"); }

std::u16string ReaderPath() {
  std::u16string path = ReaderText(u"pathSpec");
  // An empty or missing "pathSpec" falls back to the default installed path.
  return path.empty() ? std::u16string(kReaderInstalledPath) : path;
}

void ClearReaderEventStarts() {
  (void)platform::RegisterEventStart(ReaderPath(), platform::kNotifyEventNone);
}

}  // namespace nbinst
