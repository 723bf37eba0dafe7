// What the setup library does to a device, step by step; nbinst.cpp calls them from the
// installer's entry points in their designed order. Every step ignores the failures of the
// device's calls (a missing key, an unreadable value, a failed rename or registration simply
// skip that step): the installer is never asked to stop.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nbinst {

// A question with Yes and No; true for Yes.
using AskYesNo = std::function<bool(std::u16string_view text, std::u16string_view caption)>;

// ---- Install_Init ----

// The Today-screen plug-in's registration (local machine "Software\Microsoft\Today\Items\Nubrel":
// Type 4, Enabled 1, Options 1, Selectability 1, DLL "<Windows folder>\nubrel.dll"). When the key
// exists already nothing is asked; otherwise "Enable Today screen plugin?" is asked and the key
// written on Yes. No plug-in exists on this platform: only its registration is kept.
void OfferTodayPlugin(const AskYesNo& ask);

// The reader's settings key (current user "Software\nubrel"), when it exists: "startupTip" 1, so
// the reader shows its tip once more. True when the key exists (an earlier installation).
bool MarkStartupTip();

// The reader's storage folder ("storagePath"), or empty when the reader has none.
std::u16string StoragePath();

// ---- Install_Exit and Uninstall_Init ----

// The updater's location: the Windows folder followed by "\NubrelUpdate.exe".
std::u16string UpdaterLocation();

// Cancels the updater's timed start and removes its event starts.
void ClearUpdaterStarts();

// Opens the help viewer at the shipped help file ("peghelp.exe" "file:Nubrel Help.htm").
void OpenHelpFile();

// The reader's program: "pathSpec" when the reader left one, else its installed path
// "\Program Files\Nubrel\Nubrel.exe".
std::u16string ReaderPath();

// Removes the event starts registered for the reader's program.
void ClearReaderEventStarts();

}  // namespace nbinst
