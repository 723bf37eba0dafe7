// Device path resolution: checks, mounts and the walk without regard to case; see device_paths.h.
//
// Symbolic links: the device has none, and a link inside a mount could point anywhere on the
// host. So the walk never follows one: a path whose component is a link (on the way or at its
// end) is refused with 123, FindFiles does not list links, files open with O_NOFOLLOW, and this
// service never creates a link. The walk and the operation after it are separate system calls; a
// link put in place between the two by another host program is not guarded against.
#include "platform/device_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/device.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace platform {

namespace {

constexpr std::u16string_view kProgramFilesName = u"program files";  // folded
constexpr std::u16string_view kProgramFolderName = u"nubrel";        // folded
constexpr std::u16string_view kStorageCardName = u"storagecard";     // folded
constexpr std::u16string_view kPrivateFolderName = u".device";       // folded
constexpr const char* kProgramFilesHostName = "Program Files";

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

std::vector<std::u16string> SplitComponents(std::u16string_view path) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// 123 for a component the device would never accept as a name, or that could leave its folder.
[[nodiscard]] DeviceError CheckComponent(std::u16string_view name, bool allowWildcards) {
  if (name == u"." || name == u"..") return kErrorInvalidName;
  for (char16_t c : name) {
    if (c < 0x20) return kErrorInvalidName;
    switch (c) {
      case u'/': case u'<': case u'>': case u':': case u'"': case u'|':
        return kErrorInvalidName;
      case u'*': case u'?':
        if (!allowWildcards) return kErrorInvalidName;
        break;
      default: break;
    }
  }
  return kErrorSuccess;
}

bool IsHostFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Folding never takes a character into or out of ASCII, and folds ASCII by its letters alone, so
// an ASCII entry is compared where it lies, without a conversion per entry of a large folder.
bool FoldsTo(std::string_view name, std::u16string_view foldedName, bool foldedIsAscii) {
  if (!IsAscii(name)) return FoldCase(FromUtf8(name)) == foldedName;
  if (!foldedIsAscii || name.size() != foldedName.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (FoldCase(static_cast<char16_t>(name[i])) != foldedName[i]) return false;
  }
  return true;
}

// The entry of host folder dir whose name folds to foldedName, read from the folder itself; the
// smallest such name when the host holds several (a case-sensitive host can), so the choice is
// the same on every call.
std::string ScanForEntryIgnoringCase(const std::string& dir, std::u16string_view foldedName) {
  UniqueDir handle(::opendir(dir.c_str()));
  if (!handle) return {};
  bool foldedIsAscii = true;
  for (char16_t c : foldedName) foldedIsAscii = foldedIsAscii && c < 0x80;
  std::string best;
  while (const dirent* entry = ::readdir(handle.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!FoldsTo(name, foldedName, foldedIsAscii)) continue;
    if (best.empty() || best > name) best = name;
  }
  return best;
}

// ---- Folder indexes ----
//
// A name that is not there as written is looked for among the folder's entries. A reader that
// starts with thousands of channels asks this of the channel storage folder once for every node
// without a state file of its own (a folder usually has none), and reading 5,000 entries each
// time made start-up quadratic. So a folder's entries are kept by folded name while the folder
// is unchanged: its device, inode and modification time are the same as when it was read.
//
// A folder's modification time moves by the file system's clock tick (a few milliseconds), so an
// entry made in the same tick as the reading would not show in it. An index is therefore kept only
// for a folder whose modification time was already a while in the past when it was read; a folder
// being filled is read afresh every time, as before.

constexpr time_t kSettledSeconds = 2;  // a folder unchanged this long is taken as settled
constexpr size_t kMaxIndexedFolders = 32;

struct FolderIndex {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
  std::unordered_map<std::u16string, std::string> byFoldedName;  // the smallest host name
};

struct FolderIndexes {
  std::mutex lock;  // guards folders; held for a lookup or a store, never while a folder is read
  std::unordered_map<std::string, FolderIndex> folders;
};

FolderIndexes& Indexes() {
  static FolderIndexes indexes;
  return indexes;
}

bool SameFolder(const FolderIndex& index, const struct stat& st) {
  return index.device == st.st_dev && index.inode == st.st_ino &&
         index.modified.tv_sec == st.st_mtim.tv_sec && index.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// Reads the whole folder into an index; false when it cannot be read.
bool ReadFolderIndex(const std::string& dir, const struct stat& st, FolderIndex& index) {
  UniqueDir handle(::opendir(dir.c_str()));
  if (!handle) return false;
  index.device = st.st_dev;
  index.inode = st.st_ino;
  index.modified = st.st_mtim;
  while (const dirent* entry = ::readdir(handle.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    auto [slot, added] = index.byFoldedName.try_emplace(FoldCase(FromUtf8(name)), name);
    if (!added && slot->second > name) slot->second = name;
  }
  return true;
}

std::string FindEntryIgnoringCase(const std::string& dir, std::u16string_view foldedName) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return {};
  FolderIndexes& indexes = Indexes();
  {
    std::lock_guard<std::mutex> hold(indexes.lock);
    auto found = indexes.folders.find(dir);
    if (found != indexes.folders.end()) {
      if (SameFolder(found->second, st)) {
        auto entry = found->second.byFoldedName.find(std::u16string(foldedName));
        return entry == found->second.byFoldedName.end() ? std::string() : entry->second;
      }
      indexes.folders.erase(found);
    }
  }
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec - st.st_mtim.tv_sec < kSettledSeconds) return ScanForEntryIgnoringCase(dir, foldedName);
  FolderIndex index;
  if (!ReadFolderIndex(dir, st, index)) return {};
  auto entry = index.byFoldedName.find(std::u16string(foldedName));
  std::string result = entry == index.byFoldedName.end() ? std::string() : entry->second;
  std::lock_guard<std::mutex> hold(indexes.lock);
  if (indexes.folders.size() >= kMaxIndexedFolders) indexes.folders.clear();
  indexes.folders[dir] = std::move(index);
  return result;
}

// Whether hostPath is a folder reached without any symbolic link, every component spelled as
// written: one system call where the walk below makes one per component. False also where the
// host cannot tell (no openat2); the walk then decides.
bool IsFolderWithoutLinks(const std::string& hostPath) {
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, hostPath.c_str(), &how, sizeof how);
  if (fd < 0) return false;
  ::close(static_cast<int>(fd));
  return true;
}

// Finds component name (as written: written8) in host folder dir. Returns 0 with the host's
// spelling in found and its lstat in st, or the errno that says why not (ENOENT: no entry).
int LookUpComponent(const std::string& dir, std::u16string_view name, const std::string& written8,
                    std::string& found, struct stat& st) {
  if (::lstat((dir + "/" + written8).c_str(), &st) == 0) {
    found = written8;
    return 0;
  }
  if (errno != ENOENT) return errno;
  std::string other = FindEntryIgnoringCase(dir, FoldCase(name));
  if (other.empty()) return ENOENT;
  if (::lstat((dir + "/" + other).c_str(), &st) != 0) return errno;
  found = other;
  return 0;
}

// "\Program Files" always exists on the device, because the program folder is mounted below it.
void EnsureProgramFilesFolder(const std::string& root) {
  std::string found;
  struct stat st {};
  if (LookUpComponent(root, kProgramFilesName, kProgramFilesHostName, found, st) == ENOENT)
    ::mkdir((root + "/" + kProgramFilesHostName).c_str(), 0777);
}

}  // namespace

// ---- Names without regard to case ----

bool MatchesDevicePattern(std::u16string_view name, std::u16string_view pattern) {
  if (pattern == u"*.*") return true;
  const std::u16string n = FoldCase(name);
  const std::u16string p = FoldCase(pattern);
  size_t ni = 0, pi = 0, star = std::u16string::npos, resume = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == u'?' || p[pi] == n[ni])) {
      ++ni, ++pi;
    } else if (pi < p.size() && p[pi] == u'*') {
      star = pi++;
      resume = ni;
    } else if (star != std::u16string::npos) {
      pi = star + 1;
      ni = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

bool IsValidDeviceName(std::u16string_view name) {
  return !name.empty() && CheckComponent(name, false) == kErrorSuccess;
}

// ---- Resolution ----

DeviceError ResolveDevicePath(std::u16string_view path, PathUse use, ResolvedPath& out) {
  out = ResolvedPath{};
  if (path.empty()) return kErrorPathNotFound;
  const bool isPattern = use == PathUse::kPattern;
  std::vector<std::u16string> parts = SplitComponents(path);
  const bool endsInPattern = isPattern && path.back() != u'\\';
  for (size_t i = 0; i < parts.size(); ++i) {
    if (DeviceError err = CheckComponent(parts[i], endsInPattern && i + 1 == parts.size())) return err;
  }
  // "\folder\" as a pattern names the folder with an empty pattern, which matches nothing.
  if (endsInPattern && !parts.empty()) {
    out.pattern = parts.back();
    parts.pop_back();
  }
  std::vector<std::u16string> folded;
  for (const auto& part : parts) folded.push_back(FoldCase(part));

  // The mount decides the host folder the walk starts from.
  const DeviceConfig& device = Device();
  std::string base;
  size_t first = 0;
  if (folded.size() >= 2 && folded[0] == kProgramFilesName && folded[1] == kProgramFolderName) {
    if (use == PathUse::kWrite) return kErrorAccessDenied;
    if (device.programFolder.empty()) return kErrorPathNotFound;
    base = device.programFolder;
    first = 2;
    out.readOnly = true;
  } else if (!folded.empty() && folded[0] == kStorageCardName) {
    if (device.storageCard.empty()) {
      if (folded.size() == 1 && !isPattern) {
        return use == PathUse::kWrite ? kErrorAccessDenied : kErrorFileNotFound;
      }
      return kErrorPathNotFound;
    }
    if (!IsHostFolder(device.storageCard)) return kErrorStorageNotReady;
    base = device.storageCard;
    first = 1;
    if (folded.size() == 1 && !isPattern)
      out.virtualAttributes = kFileAttributeDirectory | kFileAttributeTemporary;
  } else {
    if (device.root.empty()) return kErrorPathNotFound;
    base = device.root;
    if (!folded.empty() && folded[0] == kPrivateFolderName) return kErrorAccessDenied;
    if (!folded.empty() && folded[0] == kProgramFilesName) EnsureProgramFilesFolder(base);
    if (folded.empty() && !isPattern) out.virtualAttributes = kFileAttributeDirectory;
  }
  out.pinned = first == parts.size() ||
               (first == 0 && parts.size() == 1 && folded[0] == kProgramFilesName);
  if (isPattern && first == 0 && parts.empty()) out.role = FolderRole::kDeviceRoot;
  if (isPattern && first == 0 && parts.size() == 1 && folded[0] == kProgramFilesName)
    out.role = FolderRole::kProgramFiles;

  // The walk: each component as the host spells it, or as written once nothing matches.
  std::string current = base;
  bool missing = false;
  if (first == parts.size()) {
    out.leafExists = IsHostFolder(base);
    if (!parts.empty()) out.leafAsWritten = ToUtf8(parts.back());
  }
  // The folders on the way usually exist as written: one look at all of them, and the walk
  // (which finds other spellings and says why a path fails) only for the last component.
  size_t walkFrom = first;
  if (parts.size() >= first + 2) {
    std::string parent = base;
    for (size_t i = first; i + 1 < parts.size(); ++i) parent += "/" + ToUtf8(parts[i]);
    if (IsFolderWithoutLinks(parent)) {
      current = std::move(parent);
      walkFrom = parts.size() - 1;
    }
  }
  for (size_t i = walkFrom; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string written = ToUtf8(parts[i]);
    if (last) {
      out.hostParent = current;
      out.leafAsWritten = written;
    }
    if (missing) {
      current += "/" + written;
      continue;
    }
    std::string found;
    struct stat st {};
    if (LookUpComponent(current, parts[i], written, found, st) == 0) {
      if (S_ISLNK(st.st_mode)) return kErrorInvalidName;
      current += "/" + found;
      if (!last && !S_ISDIR(st.st_mode)) missing = true;
      if (last) {
        out.leafExists = true;
        out.leafStatKnown = true;
        out.leafStat = st;
      }
    } else {
      current += "/" + written;
      if (!last) missing = true;
    }
  }
  out.host = current;
  out.parentMissing = missing;
  return kErrorSuccess;
}

}  // namespace platform
