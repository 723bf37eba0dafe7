// The part of the reader's start-up and shutdown that needs neither a window nor the channel
// tree: the registry values the start-up reads and the main window's destruction writes
// ("initialOutline", "initialItem", "startupTip"), the storage-folder check with its questions,
// where the default list is, and the texts of the start-up's messages. Every question goes
// through a StartupPrompts record, so the interface shows real boxes and tests answer them.
// Loading the subscription list is ui/startup_list.h's; the single-instance rule, the windows
// and the message loop are ui/program_startup.h's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nubrel {

// ---- Message boxes, in the device's numbers ----
// The engine never shows a box itself; these are what it hands to StartupPrompts::messageBox.

inline constexpr uint32_t kBoxOk = 0x0;
inline constexpr uint32_t kBoxYesNoCancel = 0x3;
inline constexpr uint32_t kBoxYesNo = 0x4;
inline constexpr uint32_t kBoxIconError = 0x10;
inline constexpr uint32_t kBoxIconQuestion = 0x20;
inline constexpr uint32_t kBoxIconWarning = 0x30;  // the exclamation mark
inline constexpr uint32_t kBoxIconInformation = 0x40;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// How the start-up asks. Both are called on the interface thread and must be set.
struct StartupPrompts {
  // Shows text with the caption "Nubrel" and the flags above; returns the answer.
  std::function<int(std::u16string_view text, uint32_t flags)> messageBox;
  // The folder chooser, opened at `path`: true with the chosen folder in `path`, false when the
  // user cancelled (path then unchanged).
  std::function<bool(std::u16string& path)> chooseFolder;
};

// ---- Command line ----

// Whether the command line asks for an unattended update of every channel: "UpdateAll" as a
// case-sensitive substring anywhere in it.
bool CommandLineHasUpdateAll(std::u16string_view commandLine);

// ---- The selection kept between runs ----

// What was current at the last exit. outline is a channel or folder id; item an item key or,
// when a node row was selected, that node's id. 0 means none.
struct SavedSelection {
  uint32_t outline = 0;
  uint32_t item = 0;
};

// "initialOutline" and "initialItem" as stored: each 0 when the key, the value or its DWORD
// form is missing.
SavedSelection ReadSavedSelection();
// What the start-up restores: the stored values, except that an item without an outline is
// not restored (item 0 when outline is 0).
SavedSelection SelectionToRestore();
// Writes both values, creating the key when it is missing. Whether both were written.
[[nodiscard]] bool SaveSelection(uint32_t outlineId, uint32_t itemId);

// ---- The start-up tip ----

// The first-start tip: when the settings key exists and "startupTip" is not 0 (an absent value
// counts as 1000), `show` gets string 1000; then "startupTip" becomes 0. Without the key
// nothing happens. Returns whether the tip was shown. An unattended start (UpdateAll) does not
// call this, so the tip waits for the next ordinary start.
bool ShowStartupTip(const std::function<void(std::u16string_view tip)>& show);

// ---- Storage folders ----

enum class StorageKind {
  kChannel,  // the setting "storagePath"
  kPodcast,  // the setting "enclosureStoragePath"
};

// Asks until the storage folder of `kind` exists (string 241 with Yes, No, Cancel): Yes creates
// it (CreateFolderPath, which never makes "\StorageCard"; a failure shows string 133 and asks
// again), No opens the folder chooser and stores the chosen folder, with a final "\", as the
// new setting (saved with the settings at exit), Cancel ends the check. Returns true when the
// folder is there, false when the user chose to exit (the program then ends with code 0).
[[nodiscard]] bool EnsureStorageFolder(StorageKind kind, const StartupPrompts& prompts);

// ---- The subscription list's files ----

// The folder of a program's device path, up to and with its last "\"; "\" when it has none.
std::u16string ProgramFolderOf(std::u16string_view programPath);
// The shipped default list: this program's folder + "defaultChannels.opml".
std::u16string DefaultListPath();

// The message for a start-up that could not make a tree at all, chosen by the state of the list
// file: missing (331), already open elsewhere (332), not accessible (333 with the error number),
// or there but not parseable (334).
std::u16string NoTreeMessage(std::u16string_view listPath);

}  // namespace nubrel
