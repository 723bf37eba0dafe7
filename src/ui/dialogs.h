// The dialogs the main window opens now: About, the retrieval Queue, the Sort dialog and the
// folder chooser. Each runs modally on the device screen (dialog_layout.h) and returns when it
// is closed. The dialogs of later work (options, channel properties, ...) have entry points of
// their own. Interface thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nubrel {

// ---- Entry points ----

// Name and version; the Network, Cradled and Trace lines. Its "Trace" soft key switches the trace
// log (in the channel storage folder) on and off.
void ShowAboutDialog();

// The four workers' running tasks with their progress, and the number of queued tasks, live.
// "Stop" cancels all retrieval and leaves the dialog open; "OK" closes it.
void ShowQueueDialog();

// The three sort keys. OK stores them in the setting sortOrder and returns 1 (the caller
// re-sorts); Cancel returns 2 and changes nothing.
int ShowSortDialog();

// Lets the user pick a folder of the device (or a file with `extension`, such as ".exe", when one
// is given) in a tree opened along `path`. OK puts the chosen path (the edit field's text, at most
// kChooseFolderPathChars characters) into `path` and returns 1; Cancel returns 2 and leaves
// `path` alone. `title` is the dialog's title; empty gives "Select".
inline constexpr std::size_t kChooseFolderPathChars = 260;
int ChooseFolder(std::u16string& path, std::u16string_view extension, std::u16string_view title);

// ---- Control and command ids (the dialogs' own, and what tests find their controls by) ----

// About
inline constexpr int kAboutTraceCommand = 1100;  // the "Trace" soft key
inline constexpr int kAboutNameText = 1101;
inline constexpr int kAboutNetworkText = 1102;
inline constexpr int kAboutCradledText = 1103;
inline constexpr int kAboutTraceText = 1104;

// Queue: lines 1110 to 1113, one per worker slot
inline constexpr int kQueueStopCommand = 1120;  // the "Stop" soft key
inline constexpr int kQueueFirstLine = 1110;
inline constexpr int kQueueCountLine = 1115;

// Sort: row r (0 to 2) has the key list kSortFirstKey + r and the box kSortFirstDesc + r
inline constexpr int kSortFirstKey = 1130;
inline constexpr int kSortFirstDesc = 1135;

// Folder chooser
inline constexpr int kChooseFolderTree = 1140;
inline constexpr int kChooseFolderEdit = 1141;

}  // namespace nubrel
