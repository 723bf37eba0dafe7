// Writing a whole file through a 32768-byte buffer, safely: the bytes go to a temporary file
// beside the target ("<target>.nbtmp"), which replaces the target only once every write and the
// flush to storage succeeded. A failed write, a crash or a writer dropped without Close leave
// the previous file whole. Files are written here; what goes into them is the callers'.
//
//   (closed) --Open--> writing --Close ok: flush, fsync, rename over the target--> (closed)
//                         |  \--destroyed / Discard: temporary file removed--> (closed)
//                         \--any failure: temporary file removed--> failed --Close--> (closed)
//
// Many files saved together go through a FileWriteBatch (below): each writer's Close leaves its
// complete temporary file with the batch, and the batch's Commit makes all of them durable at
// once, then renames each over its target: one wait for storage instead of one per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/files.h"

namespace nubrel {

class FileWriteBatch;

// Appended to the target's name. Fixed, so that a leftover of a crashed write is recognisable:
// the next write of the same file removes it (unless a writer at work holds it), and
// RemoveStaleTemporaryFiles sweeps a whole folder.
inline constexpr std::u16string_view kTemporaryFileSuffix = u".nbtmp";

// The temporary file that stands in for `target` while it is written.
std::u16string TemporaryPathFor(std::u16string_view target);

// Removes the temporary files that writers which died (a crash, a killed process) left in a
// folder (a device path, with or without the final "\"): every "*.nbtmp" file that no open
// holds. A writer at work, in this process or another, holds its file, so its file stays. With
// subfolderLevels the subfolders are swept too, that many levels down. Returns how many files
// were removed; a folder that is not there has none.
size_t RemoveStaleTemporaryFiles(std::u16string_view folder, int subfolderLevels = 0);

// "&" "'" "\"" "<" ">" as "&amp;" "&apos;" "&quot;" "&lt;" "&gt;". Characters that XML 1.0
// cannot hold in any form (U+0000-U+0008, U+000B, U+000C, U+000E-U+001F, U+FFFE, U+FFFF) are
// left out: written raw they would make our own file unreadable the next time it is loaded,
// and feeds deliver them through numeric references in titles. Tab, line feed and carriage
// return stay; everything else is unchanged.
std::u16string XmlEscape(std::u16string_view text);

class BufferedFileWriter {
 public:
  static constexpr size_t kBufferSize = 32768;

  BufferedFileWriter();
  // Discards an unfinished file (Close not called, or not successful): the target is untouched.
  ~BufferedFileWriter();
  BufferedFileWriter(const BufferedFileWriter&) = delete;
  BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;

  // Starts writing `path` (a device path). Creates the missing folders of the path
  // (EnsureFoldersForFile), then creates the temporary file, waiting for a storage card that is
  // not ready (OpenFileWithRetry); a temporary file that a writer which died left in its place is
  // removed first, while one that a writer at work holds refuses the open with 32. attributes
  // (kFileAttributeReadOnly, ...Hidden) are the new file's. The target itself is not opened or
  // changed. Returns 0, or the error: 123 for an empty path or one ending in "\", 5 when the
  // target is a folder or read-only or on a read-only mount, 3 when its folder cannot be made,
  // 8 without memory, or the open's error.
  // A writer that is already open discards its unfinished file first.
  [[nodiscard]]
  platform::DeviceError Open(std::u16string_view path,
                             uint32_t attributes = platform::kFileAttributeNormal);

  // Appends bytes; the buffer is written out whenever it is full. Returns false when this or an
  // earlier step failed (or the writer is not open); nothing is written after a failure.
  [[nodiscard]] bool WriteBytes(const void* data, size_t size);
  [[nodiscard]] bool WriteBytes(std::string_view bytes);
  // Appends a wide text converted to a code page (65001 for UTF-8), XML-escaped first when asked
  // (XmlEscape). Characters the code page lacks become '?'. An unknown code page fails the file
  // (87). Returns false like WriteBytes.
  [[nodiscard]]
  bool WriteText(std::u16string_view text, uint32_t codePage = 65001, bool escapeXml = false);

  // Writes what is buffered, forces it to storage and renames the temporary file over the
  // target. Returns 0 when the target now holds exactly the bytes written; otherwise the FIRST
  // error met since Open (for the caller's message), with the temporary file removed and the
  // previous target unchanged. A writer never opened answers 6; a second Close repeats the answer.
  // A writer opened through a FileWriteBatch writes what is buffered and leaves its file with the
  // batch instead: 0 then says that the file joined the batch, and whether it replaced the
  // target is known at the batch's Commit.
  [[nodiscard]] platform::DeviceError Close();

  // Abandons the file being written: the temporary file is removed, the target is untouched.
  void Discard();

  bool IsOpen() const { return state_ == State::kWriting || state_ == State::kFailed; }
  // The first error since Open, 0 while all is well.
  platform::DeviceError Error() const { return error_; }
  const std::u16string& Path() const { return path_; }

 private:
  friend class FileWriteBatch;
  enum class State { kClosed, kWriting, kFailed };

  [[nodiscard]] bool WriteBuffer();
  void Fail(platform::DeviceError error);
  void RemoveTemporaryFile();
  [[nodiscard]] platform::DeviceError Commit();
  [[nodiscard]] platform::DeviceError HandOver();

  State state_ = State::kClosed;
  platform::DeviceError error_ = platform::kErrorInvalidHandle;  // never opened: 6
  std::u16string path_;       // the target
  std::u16string tempPath_;   // the temporary file beside it
  uint32_t attributes_ = 0;   // the new file's attributes, applied before the rename
  platform::FileHandle file_;  // the temporary file, open while writing
  std::unique_ptr<char[]> buffer_;
  size_t buffered_ = 0;       // bytes waiting in buffer_
  FileWriteBatch* batch_ = nullptr;          // the batch Close hands the file to, if any
  std::function<void(platform::DeviceError)> done_;  // its report of this file's outcome
};

// Files saved together, with the safety of single writes: after a crash or a power cut at any
// moment, every target holds its whole previous file or its whole new one. The steps:
//   1. each file is written to its temporary file (FileWriteBatch::Open, the writer's calls,
//      Close), which stays open, so no other writer of the same target can touch it;
//   2. Commit forces every temporary file to storage together (platform::FlushFiles);
//   3. then renames each over its target, and syncs the folders it renamed into, all together
//      (one more syncfs of the same file systems; see docs/technotes/atomic-file-writes.md).
// A file whose step fails keeps its previous target and loses its temporary file; the others go
// on (a failure of step 2 keeps them all). One thread uses a batch at a time.
class FileWriteBatch {
 public:
  // A file's outcome at Commit: 0 when its target now holds the new bytes, safely on storage.
  using Done = std::function<void(platform::DeviceError result)>;

  // maxOpenFiles: how many finished files the batch may hold open before it commits them on its
  // own; 0 for half of what the process may open (raised first where the host allows).
  explicit FileWriteBatch(size_t maxOpenFiles = 0,
                          platform::FlushMethod flush = platform::FlushMethod::kFileSystems);
  // Discards what was not committed: temporary files removed, targets untouched, each file's
  // done told 6. Commit or Discard before what those reports touch goes away.
  ~FileWriteBatch();
  FileWriteBatch(const FileWriteBatch&) = delete;
  FileWriteBatch& operator=(const FileWriteBatch&) = delete;

  // Opens `writer` on `path` (BufferedFileWriter::Open) for this batch; the writer's Close then
  // leaves the file here, and `done` (optional) hears the file's outcome at Commit; it is not
  // called for a file that never joined (Open or Close answered an error). A target the batch
  // already holds a file for, or a batch that holds as many files as it may, is committed first,
  // so files of the same target land in the order they were written.
  [[nodiscard]]
  platform::DeviceError Open(BufferedFileWriter& writer, std::u16string_view path,
                             uint32_t attributes = platform::kFileAttributeNormal, Done done = {});

  // Puts every file that joined in place (steps 2 and 3) and reports each to its done. Returns 0
  // or the first error of a file that joined since the last Commit (early commits included).
  [[nodiscard]] platform::DeviceError Commit();

  // Abandons the files that joined: temporary files removed, targets untouched, each done told 6.
  void Discard();

  // Files that joined and wait for Commit.
  size_t Pending() const { return files_.size(); }

 private:
  friend class BufferedFileWriter;
  struct File {
    std::u16string path;       // the target
    std::u16string tempPath;   // its complete temporary file, still open
    uint32_t attributes = 0;   // applied before the rename
    platform::FileHandle handle;
    Done done;
  };

  void Adopt(File file);
  void CommitHeld();
  void Finish(const std::vector<platform::DeviceError>& results);

  size_t maxOpenFiles_;
  platform::FlushMethod flush_;
  std::vector<File> files_;                 // joined, in the order they were opened
  std::unordered_set<std::u16string> held_;  // their targets, case folded
  platform::DeviceError firstError_ = 0;    // since the last Commit
};

// ---- Fault injection (tests) ----

// The steps of a write that touch storage. A test hook sees each one before it happens and may
// make it fail by returning an error number (0 lets the real step run). A batch has one kFlush
// for all its files (at each commit), between the last kWrite and the first kReplace.
enum class WriterStep {
  kOpen,     // creating the temporary file
  kWrite,    // writing out one buffer (32768 bytes, or the rest at Close)
  kFlush,    // forcing the file (a batch: all its files) to storage
  kReplace,  // renaming the temporary file over the target
};
using WriterFaultHook = std::function<platform::DeviceError(WriterStep step)>;

// Installs a hook for every writer of the process (empty: none). Returns the previous one.
WriterFaultHook SetWriterFaultHookForTests(WriterFaultHook hook);

}  // namespace nubrel
