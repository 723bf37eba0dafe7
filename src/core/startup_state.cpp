// The windowless start-up steps of startup_state.h: registry values, the storage-folder
// question loop, the default list's place, and the start-up's message texts.
#include "core/startup_state.h"

#include "core/settings.h"
#include "core/string_table.h"
#include "platform/device_errors.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "shared/folders.h"
#include "shared/text.h"

namespace nubrel {

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

constexpr int kStringDefaultList = 67;      // "defaultChannels.opml"
// The numbers below are string-table entries, read through LoadStringText and, for the messages,
// filled in with FormatString.
constexpr int kStringCannotCreate = 133;    // "Unable to create directory"
constexpr int kStringStorageMissing = 241;  // "The %s storage location of %s cannot be found..."
constexpr int kStringListMissing = 331;
constexpr int kStringListOpen = 332;
constexpr int kStringListInaccessible = 333;
constexpr int kStringListUnparsed = 334;
constexpr int kStringTip = 1000;
constexpr int kStringChannelWord = 3001;
constexpr int kStringPodcastWord = 3002;

// Value names under SettingsKeyPath() in the current user's registry, shared by the reads and
// writes below.
constexpr std::u16string_view kInitialOutline = u"initialOutline";
constexpr std::u16string_view kInitialItem = u"initialItem";
constexpr std::u16string_view kStartupTip = u"startupTip";
// This is the value assumed when "startupTip" is missing. It is not 0, so a first start shows the
// tip.
constexpr uint32_t kTipAbsent = 1000;

// The folder chooser edits a path of at most this many characters (MAX_PATH less its zero).
constexpr size_t kChooserPathChars = 260;

// Any nonzero status from the read yields 0, which SavedSelection takes to mean "none".
uint32_t ReadDwordOrZero(const RegistryKey& key, std::u16string_view name) {
  uint32_t value = 0;
  if (platform::RegistryReadDword(key, name, value) != 0) return 0;
  return value;
}

// A path counts as present whenever its attributes can be read, so a plain file of that name also
// counts. Any error, including a denied access, counts as absent.
bool Exists(std::u16string_view path) {
  uint32_t attributes = 0;
  return platform::GetFileAttributes(path, attributes) == 0;
}

// This is re-read on every pass of EnsureStorageFolder's loop, so a path just stored by
// StoreStoragePath is the one checked next.
std::u16string StoragePathOf(StorageKind kind) {
  return kind == StorageKind::kChannel ? StoragePath() : EnclosureStoragePath();
}

void StoreStoragePath(StorageKind kind, std::u16string_view path) {
  if (kind == StorageKind::kChannel) {
    SetStoragePath(path, false);
  } else {
    SetEnclosureStoragePath(path, false);
  }
}

}  // namespace

// ---- Command line ----

bool CommandLineHasUpdateAll(std::u16string_view commandLine) {
  // The match is case-sensitive: "/updateall" does not count, while "/UpdateAllNow" does.
  return commandLine.find(u"UpdateAll") != std::u16string_view::npos;
}

// ---- The selection kept between runs ----

SavedSelection ReadSavedSelection() {
  SavedSelection saved;
  RegistryKey key;
  // The key is opened, not created, so with no key both fields stay 0.
  if (platform::RegistryOpenKey(RegistryRoot::kCurrentUser, SettingsKeyPath(), key) != 0) {
    return saved;
  }
  saved.outline = ReadDwordOrZero(key, kInitialOutline);
  saved.item = ReadDwordOrZero(key, kInitialItem);
  return saved;
}

SavedSelection SelectionToRestore() {
  SavedSelection saved = ReadSavedSelection();
  // For example, a stored outline 0 with item 5 restores {0, 0}.
  if (saved.outline == 0) saved.item = 0;
  return saved;
}

bool SaveSelection(uint32_t outlineId, uint32_t itemId) {
  RegistryKey key;
  if (platform::RegistryCreateKey(RegistryRoot::kCurrentUser, SettingsKeyPath(), key) != 0) {
    return false;
  }
  // Both writes are tried even when the first fails, so the item may be stored without the
  // outline.
  const bool outlineWritten = platform::RegistryWriteDword(key, kInitialOutline, outlineId) == 0;
  const bool itemWritten = platform::RegistryWriteDword(key, kInitialItem, itemId) == 0;
  return outlineWritten && itemWritten;
}

// ---- The start-up tip ----

bool ShowStartupTip(const std::function<void(std::u16string_view tip)>& show) {
  RegistryKey key;
  if (platform::RegistryOpenKey(RegistryRoot::kCurrentUser, SettingsKeyPath(), key) != 0) {
    return false;
  }
  uint32_t value = kTipAbsent;
  // A missing or unreadable value leaves kTipAbsent in place, which is what it means.
  (void)platform::RegistryReadDword(key, kStartupTip, value);
  const bool shown = value != 0;
  // With an empty `show`, nothing is displayed, yet the tip still counts as shown and is cleared
  // below.
  if (shown && show) show(LoadStringText(kStringTip));
  // Should the write fail, the tip only comes again at the next start.
  (void)platform::RegistryWriteDword(key, kStartupTip, 0);
  return shown;
}

// ---- Storage folders ----

bool EnsureStorageFolder(StorageKind kind, const StartupPrompts& prompts) {
  const std::u16string word =
      LoadStringText(kind == StorageKind::kChannel ? kStringChannelWord : kStringPodcastWord);
  // Each pass starts from the current setting. Only an existing folder, a successful create or an
  // answer other than Yes or No ends the loop.
  for (;;) {
    const std::u16string path = StoragePathOf(kind);
    if (Exists(path)) return true;
    const std::u16string question =
        FormatString(LoadStringText(kStringStorageMissing), word, path);
    const int answer = prompts.messageBox(question, kBoxYesNoCancel | kBoxIconQuestion);
    if (answer == kAnswerYes) {
      if (CreateFolderPath(path)) return true;
      // After the error box, the loop asks the same question again.
      prompts.messageBox(LoadStringText(kStringCannotCreate), kBoxOk);
    } else if (answer == kAnswerNo) {
      // The chooser edits at most kChooserPathChars characters, so a longer setting opens it on a
      // cut path.
      std::u16string chosen = path.substr(0, kChooserPathChars);
      if (prompts.chooseFolder(chosen)) {
        // For example, "\Card\News" is stored as "\Card\News\". An empty choice is stored
        // unchanged. A cancelled chooser stores nothing, and the question comes again.
        if (!chosen.empty() && chosen.back() != u'\\') chosen.push_back(u'\\');
        StoreStoragePath(kind, chosen);
      }
    } else {
      return false;
    }
  }
}

// ---- The subscription list's files ----

std::u16string ProgramFolderOf(std::u16string_view programPath) {
  // For example, "\Program Files\Nubrel\nubrel.exe" gives "\Program Files\Nubrel\", while a bare
  // "nubrel.exe" gives "\".
  const size_t slash = programPath.rfind(u'\\');
  if (slash == std::u16string_view::npos) return u"\\";
  return std::u16string(programPath.substr(0, slash + 1));
}

std::u16string DefaultListPath() {
  return ProgramFolderOf(platform::OwnProgramPath()) + LoadStringText(kStringDefaultList);
}

std::u16string NoTreeMessage(std::u16string_view listPath) {
  uint32_t attributes = 0;
  const platform::DeviceError error = platform::GetFileAttributes(listPath, attributes);
  // Readable attributes mean the file is there, so the fault lies in its content.
  if (error == 0) return LoadStringText(kStringListUnparsed);
  if (error == platform::kErrorFileNotFound) return LoadStringText(kStringListMissing);
  if (error == platform::kErrorSharingViolation) return LoadStringText(kStringListOpen);
  // Any other device error is shown by its number, converted to long for the format.
  return FormatString(LoadStringText(kStringListInaccessible), static_cast<long>(error));
}

}  // namespace nubrel
