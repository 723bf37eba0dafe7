// The share-mode table and the host locks behind it; see files_share.h.
//
// In this process the table is exact: every open with access is recorded by host device and
// inode, and a new open is checked against each of them both ways. Other processes cannot see the
// table, so each open also holds a lock on its own open file description: an open that shares
// neither reading nor writing takes an exclusive lock, any other open a shared one, and a lock
// that cannot be had answers 32. flock is used rather than fcntl(F_OFD_SETLK): both belong to the
// open file description, but an exclusive OFD lock needs a descriptor open for writing, and a
// file opened for reading only without sharing must exclude writers too.
#include "platform/files_share.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/files.h"

namespace platform {

namespace {

struct OpenClaim {
  dev_t device;     // host device of the open file
  ino_t inode;      // host inode of the open file
  uint32_t access;  // kAccessRead | kAccessWrite, never 0 (such opens claim nothing)
  uint32_t share;   // kShare... bits the open grants to others
};

struct FileKey {
  dev_t device;
  ino_t inode;
  bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
  size_t operator()(const FileKey& key) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(key.inode) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(key.device));
  }
};

// Every open file of this process that claims access. All fields guarded by `lock`, which is
// also held while a descriptor with a claim is closed, so a claim and its host lock end together.
// Opens are found by file, so that a batch holding thousands of files open pays nothing for it
// at each further open, move or delete.
struct ShareTable {
  std::mutex lock;
  std::unordered_map<uint64_t, OpenClaim> opens;                         // by open id
  std::unordered_map<FileKey, std::vector<uint64_t>, FileKeyHash> files;  // open ids by file
  uint64_t nextId = 1;  // next open id; 0 means "no claim"
};

ShareTable& Table() {
  static ShareTable table;
  return table;
}

bool Conflicts(const OpenClaim& a, const OpenClaim& b) {
  auto denied = [](uint32_t access, uint32_t share) {
    return ((access & kAccessRead) && !(share & kShareRead)) ||
           ((access & kAccessWrite) && !(share & kShareWrite));
  };
  return denied(a.access, b.share) || denied(b.access, a.share);
}

bool SharesNothing(uint32_t share) { return (share & (kShareRead | kShareWrite)) == 0; }

// Whether another process holds a lock that excludes `operation` (LOCK_SH or LOCK_EX). A file we
// cannot even open for the probe is left to the host call that follows.
bool HeldElsewhere(const std::string& hostPath, int operation) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool held = ::flock(fd, operation | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// The claims of the opens of one file (none: an empty list).
const std::vector<uint64_t>& OpensOf(dev_t device, ino_t inode) {
  static const std::vector<uint64_t> kNone;
  const auto found = Table().files.find(FileKey{device, inode});
  return found == Table().files.end() ? kNone : found->second;
}

bool HasClaims(dev_t device, ino_t inode) { return !OpensOf(device, inode).empty(); }

}  // namespace

ShareTableLock LockShareTable() { return ShareTableLock(Table().lock); }

DeviceError ClaimOpen(int fd, dev_t device, ino_t inode, uint32_t access, uint32_t share,
                      uint64_t& openId) {
  openId = 0;
  if (access == 0) return kErrorSuccess;
  const OpenClaim claim{device, inode, access, share};
  ShareTableLock guard = LockShareTable();
  for (uint64_t id : OpensOf(claim.device, claim.inode)) {
    if (Conflicts(claim, Table().opens.at(id))) return kErrorSharingViolation;
  }
  const int operation = SharesNothing(share) ? LOCK_EX : LOCK_SH;
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? kErrorSharingViolation : DeviceErrorFromErrno(errno);
  }
  openId = Table().nextId++;
  Table().opens.emplace(openId, claim);
  Table().files[FileKey{claim.device, claim.inode}].push_back(openId);
  return kErrorSuccess;
}

void ReleaseOpenAndClose(uint64_t openId, int fd) {
  ShareTableLock guard = LockShareTable();
  if (fd >= 0) ::close(fd);
  if (openId == 0) return;
  const auto open = Table().opens.find(openId);
  if (open == Table().opens.end()) return;
  const FileKey key{open->second.device, open->second.inode};
  Table().opens.erase(open);
  const auto file = Table().files.find(key);
  if (file == Table().files.end()) return;
  std::vector<uint64_t>& ids = file->second;
  ids.erase(std::remove(ids.begin(), ids.end(), openId), ids.end());
  if (ids.empty()) Table().files.erase(file);
}

DeviceError CheckDeleteSharingLocked(const ShareTableLock&, const std::string& hostPath,
                                     dev_t device, ino_t inode) {
  if (HasClaims(device, inode)) {
    for (uint64_t id : OpensOf(device, inode)) {
      if (!(Table().opens.at(id).share & kShareDelete)) return kErrorSharingViolation;
    }
    return kErrorSuccess;  // our own locks would answer the probe; the table is exact here
  }
  return HeldElsewhere(hostPath, LOCK_SH) ? kErrorSharingViolation : kErrorSuccess;
}

DeviceError CheckReplaceableLocked(const ShareTableLock&, const std::string& hostPath,
                                   dev_t device, ino_t inode) {
  if (HasClaims(device, inode)) return kErrorSharingViolation;
  return HeldElsewhere(hostPath, LOCK_EX) ? kErrorSharingViolation : kErrorSuccess;
}

DeviceError UnlinkUnusedLocked(const ShareTableLock&, const std::string& hostPath) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ELOOP ? kErrorInvalidName : DeviceErrorFromErrno(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat held {};
  if (::fstat(fd, &held) != 0) return DeviceErrorFromErrno(errno);
  if (!S_ISREG(held.st_mode)) return kErrorAccessDenied;
  // Every open of ours with access holds a lock of its own description, so the lock below would
  // refuse them too; the table also covers an open whose lock is still being taken.
  if (HasClaims(held.st_dev, held.st_ino)) return kErrorSharingViolation;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? kErrorSharingViolation : DeviceErrorFromErrno(errno);
  }
  // The name may have been given to another file since it was opened here: leave that one be.
  struct stat named {};
  if (::lstat(hostPath.c_str(), &named) != 0) return DeviceErrorFromErrno(errno);
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return kErrorSharingViolation;
  if (::unlink(hostPath.c_str()) != 0) return DeviceErrorFromErrno(errno);
  return kErrorSuccess;
}

}  // namespace platform
