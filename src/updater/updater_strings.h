// The updater's own string table (data/updater_strings.txt, compiled in by embed_strings): the
// names it looks for (the reader's window, its registry key and values) and the reader's
// installed path. The updater shares no code and no table with the reader.
#pragma once

#include <span>
#include <string_view>

namespace updater {

struct StringEntry {
  int number;
  std::u16string_view text;
};

// Every string of the table, sorted by number. Defined by the generated source.
std::span<const StringEntry> CompiledStrings();

// The text of a string; empty for a number the table does not have.
std::u16string_view UpdaterString(int number);

// The numbers, as the table names them.
inline constexpr int kReaderWindowTitle = 103;    // "Nubrel"
inline constexpr int kReaderInstalledPath = 107;  // "\Program Files\Nubrel\Nubrel.exe"
inline constexpr int kAutoUpdateTypeName = 108;   // "autoUpdateType"
inline constexpr int kReaderWindowClass = 109;    // "NUBREL"
inline constexpr int kSettingsKey = 110;          // "Software\nubrel"
inline constexpr int kCheckNewIntervalName = 111; // "checkNewInterval"
inline constexpr int kUpdateHoursName = 112;      // "updateHours"

}  // namespace updater
