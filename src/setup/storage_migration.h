// Moving channel item files of the older storage layout into the current one. Then, a channel's
// item file lay in the storage folder itself, named like the channel's folder without an
// extension ("<storage>\ab12cd34"); now it lies in a folder of that name as that name followed
// by ".xml" ("<storage>\ab12cd34\ab12cd34.xml").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nbinst {

// What one migration did, for the installer's tests and its log.
struct MigrationResult {
  std::vector<std::u16string> moved;    // names moved into folders of their own
  std::vector<std::u16string> skipped;  // names left where they were (a target existed, a step failed)
};

// Moves every entry of the storage folder that is not a folder, is not named "queue" (compared
// with case) and has no "." in its name: rename to "<name>.xml", make the folder "<name>", move
// the file into it. A name whose "<name>.xml" or folder already exists is left alone (nothing is
// ever overwritten), and a step that fails undoes the ones before it, so each file ends where
// it was or where it belongs. A storage path the device refuses (climbing out of its root,
// missing) moves nothing.
MigrationResult MigrateStorageLayout(std::u16string_view storageFolder);

}  // namespace nbinst
