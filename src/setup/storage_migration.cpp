// The storage layout migration; see storage_migration.h.
#include "setup/storage_migration.h"

#include "platform/files.h"

namespace nbinst {

namespace {

// Any successful attribute read counts, so a folder of that name counts as existing too.
bool Exists(std::u16string_view path) {
  uint32_t attributes = 0;
  return platform::GetFileAttributes(path, attributes) == platform::kErrorSuccess;
}

// One file into its own folder, or nothing at all.
bool MoveIntoOwnFolder(const std::u16string& folder, const std::u16string& name) {
  // Example: folder "S", name "ab12" becomes "S\ab12.xml", then folder "S\ab12" is made, then the
  // file moves to "S\ab12\ab12.xml".
  const std::u16string old = folder + u"\\" + name;
  const std::u16string renamed = old + u".xml";
  // Checked before any rename, so an existing "<name>.xml" leaves the file untouched.
  if (Exists(renamed)) return false;
  if (platform::MoveFile(old, renamed, false) != platform::kErrorSuccess) return false;
  if (platform::CreateFolder(old) != platform::kErrorSuccess) {
    (void)platform::MoveFile(renamed, old, false);
    return false;
  }
  // On failure the empty folder goes first, freeing the name so the file can be renamed back.
  if (platform::MoveFile(renamed, old + u"\\" + name + u".xml", false) != platform::kErrorSuccess) {
    (void)platform::RemoveFolder(old);
    (void)platform::MoveFile(renamed, old, false);
    return false;
  }
  return true;
}

}  // namespace

MigrationResult MigrateStorageLayout(std::u16string_view storageFolder) {
  MigrationResult result;
  if (storageFolder.empty()) return result;
  std::u16string folder(storageFolder);
  // Built before trailing backslashes are stripped: "S" and "S\" both give "S\*"; the trimmed
  // folder then joins names without a doubled separator.
  const std::u16string pattern = folder + (folder.back() == u'\\' ? u"*" : u"\\*");
  while (!folder.empty() && folder.back() == u'\\') folder.pop_back();

  std::vector<platform::FindData> entries;
  if (platform::FindFiles(pattern, entries) != platform::kErrorSuccess) return result;
  for (const platform::FindData& entry : entries) {
    if (entry.attributes & platform::kFileAttributeDirectory) continue;
    // Exact-case match: "queue", and names with a dot (such as those already ending in ".xml"),
    // are not old-layout item files.
    if (entry.name == u"queue" || entry.name.find(u'.') != std::u16string::npos) continue;
    // Listed names never hold a separator; a name that did could only climb out.
    if (entry.name.find(u'\\') != std::u16string::npos || entry.name.find(u'/') != std::u16string::npos) {
      result.skipped.push_back(entry.name);
      continue;
    }
    (MoveIntoOwnFolder(folder, entry.name) ? result.moved : result.skipped).push_back(entry.name);
  }
  return result;
}

}  // namespace nbinst
