// The buffered, replace-on-success file writer; see buffered_file_writer.h for the life of a write.
#include "shared/buffered_file_writer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "platform/case_fold.h"
#include "platform/code_pages.h"
#include "platform/utf.h"
#include "shared/file_open.h"
#include "shared/folders.h"

namespace nubrel {

namespace {

// The fault hook of the tests. Guarded by `lock`; copied out under it and called outside it.
struct WriterFaultState {
  std::mutex lock;
  WriterFaultHook hook;  // empty: no faults
};

WriterFaultState& FaultState() {
  static WriterFaultState state;
  return state;
}

[[nodiscard]] platform::DeviceError InjectedFault(WriterStep step) {
  WriterFaultHook hook;
  {
    std::lock_guard<std::mutex> guard(FaultState().lock);
    hook = FaultState().hook;
  }
  return hook ? hook(step) : platform::kErrorSuccess;
}

bool IsXmlForbidden(char16_t c) {
  return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

std::u16string TemporaryPathFor(std::u16string_view target) {
  std::u16string temp(target);
  temp += kTemporaryFileSuffix;
  return temp;
}

size_t RemoveStaleTemporaryFiles(std::u16string_view folder, int subfolderLevels) {
  std::u16string base(folder);
  if (base.empty() || base.back() != u'\\') base += u'\\';
  size_t removed = 0;
  std::vector<platform::FindData> entries;
  if (platform::FindFiles(base + u"*" + std::u16string(kTemporaryFileSuffix), entries) ==
      platform::kErrorSuccess) {
    for (const platform::FindData& entry : entries) {
      if (entry.attributes & platform::kFileAttributeDirectory) continue;
      // A file held by a writer at work answers 32 and stays.
      if (platform::DeleteAbandonedFile(base + entry.name) == platform::kErrorSuccess) ++removed;
    }
  }
  if (subfolderLevels > 0 && platform::FindFiles(base + u"*", entries) == platform::kErrorSuccess) {
    for (const platform::FindData& entry : entries) {
      if (entry.attributes & platform::kFileAttributeDirectory) {
        removed += RemoveStaleTemporaryFiles(base + entry.name, subfolderLevels - 1);
      }
    }
  }
  return removed;
}

std::u16string XmlEscape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 8);
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'\'': out += u"&apos;"; break;
      case u'"': out += u"&quot;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      default:
        if (!IsXmlForbidden(c)) out += c;
        break;
    }
  }
  return out;
}

BufferedFileWriter::BufferedFileWriter() = default;

BufferedFileWriter::~BufferedFileWriter() { Discard(); }

platform::DeviceError BufferedFileWriter::Open(std::u16string_view path, uint32_t attributes) {
  Discard();
  batch_ = nullptr;
  done_ = nullptr;
  path_.assign(path);
  tempPath_ = TemporaryPathFor(path);
  attributes_ = attributes;
  buffered_ = 0;
  error_ = platform::kErrorSuccess;

  if (path.empty() || path.back() == u'\\') return error_ = platform::kErrorInvalidName;
  // Replacing by rename would slip past a read-only file; refuse it as an open for writing would.
  uint32_t existing = 0;
  const platform::DeviceError target = platform::GetFileAttributes(path, existing);
  if (target == platform::kErrorSuccess &&
      (existing & (platform::kFileAttributeDirectory | platform::kFileAttributeReadOnly))) {
    return error_ = platform::kErrorAccessDenied;
  }
  if (!buffer_) {
    buffer_.reset(new (std::nothrow) char[kBufferSize]);
    if (!buffer_) return error_ = platform::kErrorNotEnoughMemory;
  }
  // A missing folder shows up as the open's error below; the open may also wait for a storage
  // card that is not ready yet, after which the folders may well be there. A target that is
  // there, or missing from a folder that is, needs none made (each look walks the whole path).
  if (target != platform::kErrorSuccess && target != platform::kErrorFileNotFound) {
    (void)EnsureFoldersForFile(path);
  }
  if (platform::DeviceError fault = InjectedFault(WriterStep::kOpen)) return error_ = fault;

  // Delete sharing lets Commit rename the file while we still hold it, so no second writer of
  // the same target can open (and truncate) the temporary file between our flush and the rename.
  // The look at the target tells whether a storage card keeps us waiting; only then is the open
  // the patient one.
  const uint32_t created = attributes & ~platform::kFileAttributeReadOnly;
  auto create = [&](platform::DeviceError& error) {
    return target == platform::kErrorStorageNotReady
               ? OpenFileWithRetry(tempPath_, platform::kAccessWrite, platform::kShareDelete,
                                   platform::Disposition::kCreateNew, created, &error)
               : platform::OpenFile(tempPath_, platform::kAccessWrite, platform::kShareDelete,
                                    platform::Disposition::kCreateNew, created, &error);
  };
  platform::DeviceError openError = platform::kErrorSuccess;
  file_ = create(openError);
  if (openError == platform::kErrorFileExists) {
    // The temporary file of a write that died (or of one at work, which holds it: then this
    // write is refused with 32, as opening it would be). A leftover goes with whatever
    // attributes the crashed write gave it, none of which are this write's.
    const platform::DeviceError gone = platform::DeleteAbandonedFile(tempPath_);
    if (gone && gone != platform::kErrorFileNotFound) return error_ = gone;
    file_ = create(openError);
  }
  if (!file_.IsOpen()) return error_ = openError ? openError : platform::kErrorInvalidFunction;
  state_ = State::kWriting;
  return platform::kErrorSuccess;
}

bool BufferedFileWriter::WriteBytes(const void* data, size_t size) {
  if (state_ != State::kWriting) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const size_t room = kBufferSize - buffered_;
    const size_t chunk = size < room ? size : room;
    std::memcpy(buffer_.get() + buffered_, p, chunk);
    buffered_ += chunk;
    p += chunk;
    size -= chunk;
    if (buffered_ == kBufferSize && !WriteBuffer()) return false;
  }
  return true;
}

bool BufferedFileWriter::WriteBytes(std::string_view bytes) {
  return WriteBytes(bytes.data(), bytes.size());
}

bool BufferedFileWriter::WriteText(std::u16string_view text, uint32_t codePage, bool escapeXml) {
  if (state_ != State::kWriting) return false;
  try {
    std::u16string escaped;
    if (escapeXml) {
      escaped = XmlEscape(text);
      text = escaped;
    }
    std::string bytes;
    if (codePage == platform::kCodePageUtf8) {
      bytes = platform::ToUtf8(text);
    } else if (platform::DeviceError err = platform::WideToMultiByte(codePage, text, bytes)) {
      Fail(err);
      return false;
    }
    return WriteBytes(bytes);
  } catch (const std::bad_alloc&) {
    Fail(platform::kErrorNotEnoughMemory);
    return false;
  }
}

platform::DeviceError BufferedFileWriter::Close() {
  switch (state_) {
    case State::kClosed:
      return error_;
    case State::kFailed:
      state_ = State::kClosed;
      return error_;
    case State::kWriting:
      break;
  }
  if (batch_) return HandOver();
  if (platform::DeviceError err = Commit()) {
    Fail(err);
    state_ = State::kClosed;
    return error_;
  }
  file_.Close();
  state_ = State::kClosed;
  return platform::kErrorSuccess;
}

void BufferedFileWriter::Discard() {
  if (state_ == State::kWriting) {
    file_.Close();
    RemoveTemporaryFile();
  }
  // Nothing was written, so a later Close must not report success.
  if (IsOpen() && !error_) error_ = platform::kErrorInvalidHandle;
  state_ = State::kClosed;
}

void BufferedFileWriter::RemoveTemporaryFile() {
  // Commit may already have made it read-only, and a read-only file is not deleted.
  // Best effort: a temporary file left behind is swept at the next start
  // (RemoveStaleTemporaryFiles), and the target is untouched either way.
  if (attributes_ & platform::kFileAttributeReadOnly) {
    (void)platform::SetFileAttributes(tempPath_, platform::kFileAttributeNormal);
  }
  (void)platform::DeleteFile(tempPath_);
}

bool BufferedFileWriter::WriteBuffer() {
  platform::DeviceError err = InjectedFault(WriterStep::kWrite);
  if (!err) err = platform::WriteFile(file_, buffer_.get(), buffered_);
  if (err) {
    Fail(err);
    return false;
  }
  buffered_ = 0;
  return true;
}

// The end of a good write, in the order that keeps the old file until the new one is complete
// on storage: last buffer, fsync, attributes, then the atomic rename.
platform::DeviceError BufferedFileWriter::Commit() {
  if (buffered_ > 0 && !WriteBuffer()) return error_;
  platform::DeviceError err = InjectedFault(WriterStep::kFlush);
  if (!err) err = platform::FlushFile(file_);
  if (err) return err;
  // Set only now, as the file is complete: a read-only file could not have been written.
  const uint32_t kept = platform::kFileAttributeReadOnly | platform::kFileAttributeHidden;
  if (attributes_ & kept) {
    if ((err = platform::SetFileAttributes(tempPath_, attributes_ & kept))) return err;
  }
  err = InjectedFault(WriterStep::kReplace);
  if (!err) err = platform::MoveFile(tempPath_, path_, /*replaceExisting=*/true);
  return err;
}

// The end of a good write in a batch: the last buffer goes out, and the file, still open and
// not yet on storage, is the batch's from here on.
platform::DeviceError BufferedFileWriter::HandOver() {
  if (buffered_ > 0 && !WriteBuffer()) {
    state_ = State::kClosed;
    return error_;
  }
  FileWriteBatch* batch = std::exchange(batch_, nullptr);
  batch->Adopt({path_, tempPath_, attributes_, std::move(file_), std::move(done_)});
  done_ = nullptr;
  state_ = State::kClosed;
  return platform::kErrorSuccess;
}

// Keeps the first error (the one the caller reports) and removes the partial file at once, so
// nothing half-written outlives the failure even if the writer is never closed.
void BufferedFileWriter::Fail(platform::DeviceError error) {
  if (state_ != State::kWriting) return;
  if (!error_) error_ = error;
  file_.Close();
  RemoveTemporaryFile();
  state_ = State::kFailed;
}

// ---- FileWriteBatch ----

namespace {

// What the batch may hold open when left to choose: half of the process's open files, after
// asking for enough that a whole tree of channels fits in one commit.
constexpr size_t kWantedOpenFiles = 16384;
constexpr size_t kFewestHeldFiles = 16;

size_t DefaultHeldFiles() {
  const size_t limit = platform::RaiseOpenFileLimit(kWantedOpenFiles);
  return limit / 2 > kFewestHeldFiles ? limit / 2 : kFewestHeldFiles;
}

std::u16string FolderOf(std::u16string_view path) {
  const size_t slash = path.rfind(u'\\');
  if (slash == std::u16string_view::npos || slash == 0) return u"\\";
  return std::u16string(path.substr(0, slash));
}

void RemoveTemporary(const std::u16string& tempPath, uint32_t attributes) {
  // Best effort, as BufferedFileWriter::RemoveTemporaryFile.
  if (attributes & platform::kFileAttributeReadOnly) {
    (void)platform::SetFileAttributes(tempPath, platform::kFileAttributeNormal);
  }
  (void)platform::DeleteFile(tempPath);
}

}  // namespace

FileWriteBatch::FileWriteBatch(size_t maxOpenFiles, platform::FlushMethod flush)
    : maxOpenFiles_(maxOpenFiles), flush_(flush) {}

FileWriteBatch::~FileWriteBatch() { Discard(); }

platform::DeviceError FileWriteBatch::Open(BufferedFileWriter& writer, std::u16string_view path,
                                           uint32_t attributes, Done done) {
  if (maxOpenFiles_ == 0) maxOpenFiles_ = DefaultHeldFiles();
  try {
    // The earlier file of the same target holds the temporary file's name; it lands first.
    if (files_.size() >= maxOpenFiles_ || held_.count(platform::FoldCase(path)) != 0) CommitHeld();
  } catch (const std::bad_alloc&) {
    return platform::kErrorNotEnoughMemory;
  }
  if (platform::DeviceError error = writer.Open(path, attributes)) return error;
  writer.batch_ = this;
  writer.done_ = std::move(done);
  return platform::kErrorSuccess;
}

void FileWriteBatch::Adopt(File file) {
  try {
    held_.insert(platform::FoldCase(file.path));
    files_.push_back(std::move(file));
  } catch (const std::bad_alloc&) {
    // Not kept, so not written: the target stays as it was, and the file reports that.
    file.handle.Close();
    RemoveTemporary(file.tempPath, 0);
    if (file.done) file.done(platform::kErrorNotEnoughMemory);
    if (!firstError_) firstError_ = platform::kErrorNotEnoughMemory;
  }
}

platform::DeviceError FileWriteBatch::Commit() {
  try {
    CommitHeld();
  } catch (const std::bad_alloc&) {
    Discard();
    if (!firstError_) firstError_ = platform::kErrorNotEnoughMemory;
  }
  return std::exchange(firstError_, platform::kErrorSuccess);
}

// The order is what keeps every file whole across a power cut: no rename before all the data is
// on storage (a renamed file whose data never got there could come back empty or torn), and the
// folders last, so the new entries are on storage too when Commit returns. Whatever needs memory
// is made before the first rename, so running out cannot cut the renames short.
void FileWriteBatch::CommitHeld() {
  if (files_.empty()) return;
  std::vector<platform::DeviceError> results(files_.size(), platform::kErrorSuccess);
  std::vector<platform::FileHandle*> handles;
  handles.reserve(files_.size());
  for (File& file : files_) handles.push_back(&file.handle);

  platform::FileSystemSet systems;
  platform::DeviceError flushed = InjectedFault(WriterStep::kFlush);
  if (!flushed) flushed = platform::FlushFiles(handles, flush_, &systems);
  // Without the file systems in hand, every folder renamed into is synced on its own.
  std::vector<std::u16string> folders;
  if (!flushed && systems.empty()) {
    std::vector<std::pair<std::u16string, std::u16string>> named;  // case folded, as written
    named.reserve(files_.size());
    for (const File& file : files_) {
      std::u16string folder = FolderOf(file.path);
      named.emplace_back(platform::FoldCase(folder), std::move(folder));
    }
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                named.end());
    folders.reserve(named.size());
    for (auto& folder : named) folders.push_back(std::move(folder.second));
  }
  for (size_t i = 0; i < files_.size(); ++i) {
    File& file = files_[i];
    platform::DeviceError err = flushed;
    // Set only now, as the file is complete: a read-only file could not have been written.
    const uint32_t kept = platform::kFileAttributeReadOnly | platform::kFileAttributeHidden;
    if (!err && (file.attributes & kept)) {
      err = platform::SetFileAttributes(file.tempPath, file.attributes & kept);
    }
    if (!err) err = InjectedFault(WriterStep::kReplace);
    if (!err) {
      err = platform::MoveFile(file.tempPath, file.path, /*replaceExisting=*/true,
                               /*syncFolder=*/false);
    }
    // Held until now, so no other writer of the target could reopen the temporary file.
    file.handle.Close();
    if (err) {
      RemoveTemporary(file.tempPath, file.attributes);
      results[i] = err;
    }
  }
  // Every folder renamed into, once and all together: with kFileSystems one more syncfs of the
  // same file systems, however many folders (each channel has a folder of its own). Best
  // effort, as for single writes: a file system that cannot sync a folder loses nothing it had.
  if (!flushed && !systems.empty()) {
    (void)platform::SyncFileSystems(systems);
  } else if (!flushed) {
    (void)platform::SyncFolders(folders, flush_);
  }
  Finish(results);
}

// Allocates nothing, as it also runs from the destructor.
void FileWriteBatch::Discard() {
  std::vector<File> dropped = std::move(files_);
  files_.clear();
  held_.clear();
  for (File& file : dropped) {
    file.handle.Close();
    RemoveTemporary(file.tempPath, 0);
    if (!firstError_) firstError_ = platform::kErrorInvalidHandle;
    if (file.done) file.done(platform::kErrorInvalidHandle);
  }
}

// Tells every file its outcome, then forgets them. The list is taken first, so a report that
// saves again through this batch starts a new round rather than disturbing this one.
void FileWriteBatch::Finish(const std::vector<platform::DeviceError>& results) {
  std::vector<File> finished = std::move(files_);
  files_.clear();
  held_.clear();
  for (size_t i = 0; i < finished.size(); ++i) {
    if (results[i] && !firstError_) firstError_ = results[i];
    if (finished[i].done) finished[i].done(results[i]);
  }
}

WriterFaultHook SetWriterFaultHookForTests(WriterFaultHook hook) {
  std::lock_guard<std::mutex> guard(FaultState().lock);
  return std::exchange(FaultState().hook, std::move(hook));
}

}  // namespace nubrel
