// The files service over a temporary device root: paths and mounts, the file and folder
// operations, enumeration, attributes, times, share modes (in this process and across a child
// process), the storage card's three states, names without regard to case, and a full disk.
#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device.h"
#include "platform/utf.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Reads the whole host file as raw bytes, so checks see exactly what the service wrote on disk. A
// missing file yields an empty string rather than a failure.
std::string HostRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes host files directly, bypassing the service, to build states the service must then find:
// stray folders, dotted names and large sources. Truncation makes a second call replace the old
// content.
void HostWrite(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// lstat is used rather than stat, so a symbolic link counts as existing even when its target is
// gone, and a link is never followed.
bool HostExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Creates or truncates through the service with no sharing, so a helper call fails with the same
// error a caller's own open would get. This covers read-only files, sharing claims and mounts that
// refuse writes. The handle lives only for this call.
DeviceError PutFile(std::u16string_view path, const std::string& text) {
  DeviceError err = kErrorSuccess;
  // kCreateAlways makes the same helper serve both to create a new file and to replace an existing
  // one; the full-disk and share tests depend on the replace path.
  FileHandle file = OpenFile(path, kAccessWrite, kShareNone, Disposition::kCreateAlways,
                             kFileAttributeNormal, &err);
  if (err) return err;
  return WriteFile(file, text.data(), text.size());
}

// Reads through the service rather than the host, so case-insensitive names and mounts are
// resolved as a device caller would see them. Errors go to the optional pointer; callers that omit
// it only compare the text.
std::string GetFile(std::u16string_view path, DeviceError* error = nullptr) {
  DeviceError err = kErrorSuccess;
  FileHandle file = OpenFile(path, kAccessRead, kShareRead, Disposition::kOpenExisting,
                             kFileAttributeNormal, &err);
  std::string text;
  char buffer[256];
  size_t got = 0;
  // The loop stops on the first error, including a failed open, or on a successful read of zero
  // bytes, which marks the end of the file. Text read before an error is still returned.
  while (!err && (err = ReadFile(file, buffer, sizeof buffer, got)) == kErrorSuccess && got > 0)
    text.append(buffer, got);
  if (error) *error = err;
  return text;
}

// A failed lookup is reported as a test failure naming the path, and 0 is returned, so a caller's
// comparison fails as well.
uint32_t AttributesOf(std::u16string_view path) {
  uint32_t attributes = 0;
  EXPECT_EQ(GetFileAttributes(path, attributes), kErrorSuccess) << ToUtf8(path);
  return attributes;
}

// Entries come back in no promised order, so names are sorted before being compared with the
// expected lists.
std::vector<std::string> Names(const std::vector<FindData>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(ToUtf8(entry.name));
  std::sort(names.begin(), names.end());
  return names;
}

// A device root, a read-only program folder and (when a test asks) a storage card, all in one
// temporary folder that is removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  // Each test gets its own root and program folder under a fresh mkdtemp folder, so tests never
  // see one another's files.
  void SetUp() override {
    // mkdtemp replaces the trailing X characters in place, which is why the template is a writable
    // array and not a literal.
    char folder[] = "/tmp/nubrel-files-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    base_ = folder;
    root_ = base_ + "/root";
    program_ = base_ + "/program";
    ASSERT_EQ(::mkdir(root_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(program_.c_str(), 0755), 0);
    HostWrite(program_ + "/Default.theme", "shipped theme");
    // Starts every test with no storage card configured.
    // WithoutACardNothingIsThereAndNothingIsMade checks exactly this state without calling UseCard
    // itself.
    UseCard("");
  }

  // Owner permissions are restored first, because tests leave read-only entries behind that would
  // stop remove_all. Errors are collected into an ignored code, so cleanup never throws.
  void TearDown() override {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(base_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      // Symbolic links are skipped because permissions follows a link to its target. The paths
      // test makes links that point back at base_ itself.
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(base_, ignored);
  }

  // Each call replaces the whole configuration, so the root and program folder are set again
  // together with the card folder.
  void UseCard(const std::string& hostFolder) {
    DeviceConfig config;
    config.root = root_;
    config.programFolder = program_;
    config.storageCard = hostFolder;
    SetDeviceConfig(config);
  }

  // base_ holds everything, including the card folders some tests create beside root_, so removing
  // it in TearDown clears them too.
  std::string base_, root_, program_;
};

// ---- Paths ----

using FilesPathsTest = FilesTest;

// Each refused name is sent through three entry points, path mapping, opening and folder creation,
// and all three must report kErrorInvalidName. Nothing may be created outside the root.
TEST_F(FilesPathsTest, RefusesNamesThatCouldLeaveTheirFolder) {
  ASSERT_EQ(::symlink(base_.c_str(), (root_ + "/outside").c_str()), 0);
  fs::create_directories(root_ + "/real");
  ASSERT_EQ(::symlink(base_.c_str(), (root_ + "/real/inner").c_str()), 0);
  // The length is given explicitly because building from a pointer would stop at the embedded zero
  // and leave a harmless path.
  const std::u16string nul(u"\\a\0b", 4);
  // The rows cover several refusal cases. There are dot segments, forward slashes and control
  // characters. There are the reserved characters < > : " | ?, and a wildcard in a folder part.
  // There are also routes through the symbolic links made above, one reached with different letter
  // case.
  const std::u16string rows[] = {
      u"\\..\\escape.txt", u"\\a\\..\\..\\escape.txt", u"\\.\\escape.txt", u"\\..",
      u"\\a/b", u"\\a/../../escape.txt", u"\\a\x01z", u"\\a\tz", nul,
      u"\\a<b", u"\\a>b", u"\\a:b", u"\\a\"b", u"\\a|b", u"\\a?b", u"\\dir*\\x",
      u"\\outside\\escape.txt", u"\\outside", u"\\Program Files\\Nubrel\\..\\..\\escape.txt",
      u"\\real\\inner\\escape.txt", u"\\REAL\\inner\\root\\escape.txt",
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ToUtf8(row));
    std::string host;
    // The mapping itself must refuse, not only the operations that use it, so a caller asking for
    // a host path cannot get one that escapes.
    EXPECT_EQ(HostPathFor(row, host), kErrorInvalidName);
    DeviceError err = kErrorSuccess;
    FileHandle file = OpenFile(row, kAccessWrite, kShareNone, Disposition::kCreateAlways,
                               kFileAttributeNormal, &err);
    EXPECT_EQ(err, kErrorInvalidName);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(CreateFolder(row), kErrorInvalidName);
  }
  // Two levels are checked: the temporary folder holding the root, and the folder above it that
  // the doubled dot segments would reach.
  EXPECT_FALSE(HostExists(base_ + "/escape.txt"));
  EXPECT_FALSE(HostExists(fs::path(base_).parent_path().string() + "/escape.txt"));
  std::vector<FindData> entries;
  EXPECT_EQ(FindFiles(u"\\*", entries), kErrorSuccess);
  // The root holds the folder real and the link outside. Only real may appear, so enumeration
  // hides links as well as refusing to follow them.
  EXPECT_EQ(Names(entries), std::vector<std::string>{"real"}) << "a link is never listed";
}

// Doubled and trailing backslashes collapse and a missing leading backslash is accepted. A
// different case in the program mount's name still resolves to the host file's real spelling. A
// sibling under Program Files that is not mounted falls through to the root folder.
TEST_F(FilesPathsTest, MapsMountsAndCollapsesSeparators) {
  struct Row {
    std::u16string device;
    std::string host;
  } rows[] = {
      {u"\\My Documents\\a.txt", root_ + "/My Documents/a.txt"},
      {u"My Documents\\\\\\a.txt", root_ + "/My Documents/a.txt"},
      {u"\\\\My Documents\\", root_ + "/My Documents"},
      {u"\\", root_},
      {u"\\Program Files\\Nubrel\\Default.theme", program_ + "/Default.theme"},
      {u"\\program files\\NUBREL\\default.THEME", program_ + "/Default.theme"},
      {u"\\Program Files\\Other\\x.exe", root_ + "/Program Files/Other/x.exe"},
  };
  // Success alone is not enough here: each row also compares the exact host path, so a stray
  // trailing slash or a mount resolved to the wrong place fails.
  for (const auto& row : rows) {
    SCOPED_TRACE(ToUtf8(row.device));
    std::string host;
    EXPECT_EQ(HostPathFor(row.device, host), kErrorSuccess);
    EXPECT_EQ(host, row.host);
  }
  std::string host;
  // With the third argument true, a path in the program mount is refused with kErrorAccessDenied,
  // matching the write refusals in ProgramFolderIsReadOnly.
  EXPECT_EQ(HostPathFor(u"\\Program Files\\Nubrel\\Default.theme", host, true), kErrorAccessDenied);
  EXPECT_EQ(HostPathFor(u"", host), kErrorPathNotFound);
  EXPECT_EQ(SpecialFolderPath(5), u"\\My Documents");
  EXPECT_EQ(SpecialFolderPath(38), u"\\Program Files");
  // A number with no special folder gives an empty path, not an error code.
  EXPECT_EQ(SpecialFolderPath(1234), u"");
}

TEST_F(FilesPathsTest, PrivateFolderIsNeitherListedNorReachable) {
  std::vector<FindData> entries;
  // The private folder exists under the root, as the last check shows, yet the listing finds
  // nothing at all. It is hidden, and the fresh root holds no other entry.
  EXPECT_EQ(FindFiles(u"\\*", entries), kErrorFileNotFound);
  EXPECT_EQ(PutFile(u"\\.device\\device.conf", "clobbered"), kErrorAccessDenied);
  // Changing the letter case must not open a way into the private folder.
  EXPECT_EQ(PutFile(u"\\.DEVICE\\device.conf", "clobbered"), kErrorAccessDenied);
  EXPECT_EQ(RemoveFolder(u"\\.device\\run"), kErrorAccessDenied);
  // The failed RemoveFolder must leave the host folder in place, not half-remove it.
  EXPECT_TRUE(HostExists(root_ + "/.device/run"));
}

// ---- Files ----

TEST_F(FilesTest, CreatesWritesSeeksReadsAndTruncates) {
  // The first part follows one handle through write, size, seek, read, truncate and flush. The
  // table after it checks each open disposition against existing, missing and wrong-kind paths.
  ASSERT_EQ(CreateFolder(u"\\My Documents"), kErrorSuccess);
  DeviceError err = kErrorSuccess;
  FileHandle file = OpenFile(u"\\My Documents\\a.txt", kAccessRead | kAccessWrite, kShareNone,
                             Disposition::kCreateNew, kFileAttributeNormal, &err);
  ASSERT_EQ(err, kErrorSuccess);
  ASSERT_EQ(WriteFile(file, "hello world", 11), kErrorSuccess);
  uint64_t size = 0, position = 0;
  EXPECT_EQ(GetFileSize(file, size), kErrorSuccess);
  EXPECT_EQ(size, 11u);
  // Seeking from the end: an 11-byte file with offset -5 lands at 11 - 5 = 6, the start of
  // "world". The new position is returned through the last argument.
  EXPECT_EQ(SeekFile(file, -5, SeekOrigin::kEnd, &position), kErrorSuccess);
  EXPECT_EQ(position, 6u);
  char buffer[16] = {};
  size_t got = 0;
  EXPECT_EQ(ReadFile(file, buffer, sizeof buffer, got), kErrorSuccess);
  EXPECT_EQ(std::string(buffer, got), "world");
  EXPECT_EQ(ReadFile(file, buffer, sizeof buffer, got), kErrorSuccess);
  EXPECT_EQ(got, 0u) << "at the end a read succeeds with nothing";
  // A position before the start is refused, not clamped to zero.
  EXPECT_EQ(SeekFile(file, -1, SeekOrigin::kBegin), kErrorInvalidParameter);
  EXPECT_EQ(SeekFile(file, 5, SeekOrigin::kBegin), kErrorSuccess);
  // The file was 11 bytes and the position is now 5, so cutting here leaves "hello", which the
  // host check below reads back.
  EXPECT_EQ(SetEndOfFile(file), kErrorSuccess);
  EXPECT_EQ(FlushFile(file), kErrorSuccess);
  file.Close();
  EXPECT_EQ(HostRead(root_ + "/My Documents/a.txt"), "hello");

  // The rows run in order on the same path and reuse err. The last row empties a.txt, so it must
  // stay last; earlier rows expect "hello".
  struct Row {
    const char* what;
    Disposition disposition;
    std::u16string path;
    DeviceError expected;
    const char* contentAfter;  // nullptr: the file must not exist afterwards
  } rows[] = {
      {"create-new on an existing file", Disposition::kCreateNew, u"\\My Documents\\a.txt", kErrorFileExists, "hello"},
      {"open-always keeps the content", Disposition::kOpenAlways, u"\\My Documents\\a.txt", kErrorSuccess, "hello"},
      {"open-existing on a missing file", Disposition::kOpenExisting, u"\\My Documents\\b.txt", kErrorFileNotFound, nullptr},
      {"truncate-existing on a missing file", Disposition::kTruncateExisting, u"\\My Documents\\b.txt", kErrorFileNotFound, nullptr},
      {"a missing folder on the way", Disposition::kCreateAlways, u"\\Nowhere\\b.txt", kErrorPathNotFound, nullptr},
      {"a file used as a folder", Disposition::kCreateAlways, u"\\My Documents\\a.txt\\b.txt", kErrorPathNotFound, nullptr},
      {"a folder opened as a file", Disposition::kOpenExisting, u"\\My Documents", kErrorAccessDenied, nullptr},
      {"truncate-existing empties", Disposition::kTruncateExisting, u"\\My Documents\\a.txt", kErrorSuccess, ""},
  };
  // Each row's handle is closed before the content check, so the exclusive open never blocks the
  // GetFile read that follows.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FileHandle other = OpenFile(row.path, kAccessWrite, kShareNone, row.disposition,
                                kFileAttributeNormal, &err);
    EXPECT_EQ(err, row.expected);
    EXPECT_EQ(other.IsOpen(), row.expected == kErrorSuccess);
    other.Close();
    // The folder row has no content to compare and the folder still exists, so the attribute check
    // below is skipped for it.
    if (row.contentAfter) {
      EXPECT_EQ(GetFile(row.path), row.contentAfter);
    } else if (row.path != u"\\My Documents") {
      uint32_t attributes = 0;
      EXPECT_NE(GetFileAttributes(row.path, attributes), kErrorSuccess);
    }
  }
}

// A handle keeps the access it was opened with: writing or truncating through a reader, and
// reading through a writer, give kErrorAccessDenied. A default-made handle gives
// kErrorInvalidHandle.
TEST_F(FilesTest, HandlesRefuseWhatTheyWereNotOpenedFor) {
  ASSERT_EQ(PutFile(u"\\a.txt", "data"), kErrorSuccess);
  DeviceError err = kErrorSuccess;
  FileHandle reader = OpenFile(u"\\a.txt", kAccessRead, kShareRead | kShareWrite,
                               Disposition::kOpenExisting, kFileAttributeNormal, &err);
  ASSERT_EQ(err, kErrorSuccess);
  EXPECT_EQ(WriteFile(reader, "x", 1), kErrorAccessDenied);
  EXPECT_EQ(SetEndOfFile(reader), kErrorAccessDenied);
  FileHandle writer = OpenFile(u"\\a.txt", kAccessWrite, kShareRead | kShareWrite,
                               Disposition::kOpenExisting, kFileAttributeNormal, &err);
  ASSERT_EQ(err, kErrorSuccess);
  char c;
  size_t got = 0;
  EXPECT_EQ(ReadFile(writer, &c, 1, got), kErrorAccessDenied);
  FileHandle closed;
  EXPECT_EQ(ReadFile(closed, &c, 1, got), kErrorInvalidHandle);
  EXPECT_EQ(WriteFile(closed, "x", 1), kErrorInvalidHandle);
  // Moving the handle leaves the source closed while the target keeps the open file and its
  // position. Position 0 means the write replaces the first byte, turning "data" into "Data".
  FileHandle moved = std::move(writer);
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(WriteFile(moved, "D", 1), kErrorSuccess);
  EXPECT_EQ(HostRead(root_ + "/a.txt"), "Data");
  // The test expects this access value to be refused with kErrorInvalidParameter and no handle,
  // before any sharing or disposition is considered.
  EXPECT_EQ(OpenFile(u"\\a.txt", 0x8, kShareNone, Disposition::kOpenExisting, 0, &err).IsOpen(), false);
  EXPECT_EQ(err, kErrorInvalidParameter);
}

// Covers moves between folders and over an existing file, including a change of letter case only.
// It also checks that a copy keeps content, attributes and last write time, and how missing paths
// are reported.
TEST_F(FilesTest, MovesCopiesAndDeletes) {
  ASSERT_EQ(PutFile(u"\\a.txt", "alpha"), kErrorSuccess);
  ASSERT_EQ(PutFile(u"\\b.txt", "beta"), kErrorSuccess);
  ASSERT_EQ(CreateFolder(u"\\Sub"), kErrorSuccess);

  // Without the replace flag a move onto an existing file fails, and the target keeps its content,
  // as the next check shows.
  EXPECT_EQ(MoveFile(u"\\a.txt", u"\\b.txt"), kErrorAlreadyExists);
  EXPECT_EQ(GetFile(u"\\b.txt"), "beta");
  EXPECT_EQ(MoveFile(u"\\a.txt", u"\\Sub\\a2.txt"), kErrorSuccess);
  EXPECT_EQ(GetFile(u"\\Sub\\a2.txt"), "alpha");
  EXPECT_FALSE(HostExists(root_ + "/a.txt"));
  // With the third argument true the target b.txt is replaced, and the moved file's content
  // "alpha" is found there.
  EXPECT_EQ(MoveFile(u"\\Sub\\a2.txt", u"\\b.txt", true), kErrorSuccess);
  EXPECT_EQ(GetFile(u"\\b.txt"), "alpha");
  // Case-insensitive names would make the new name match the old file; the host checks show the
  // name really changes spelling on disk.
  EXPECT_EQ(MoveFile(u"\\b.txt", u"\\B.TXT"), kErrorSuccess) << "a change of case only";
  EXPECT_TRUE(HostExists(root_ + "/B.TXT"));
  EXPECT_FALSE(HostExists(root_ + "/b.txt"));
  EXPECT_EQ(MoveFile(u"\\Sub", u"\\Sub2"), kErrorSuccess) << "folders move too";
  EXPECT_EQ(MoveFile(u"\\missing.txt", u"\\c.txt"), kErrorFileNotFound);
  // A missing source file gives kErrorFileNotFound, while a missing folder on either side gives
  // kErrorPathNotFound, the same split used throughout the service.
  EXPECT_EQ(MoveFile(u"\\Nowhere\\x.txt", u"\\c.txt"), kErrorPathNotFound);
  EXPECT_EQ(MoveFile(u"\\B.TXT", u"\\Nowhere\\x.txt"), kErrorPathNotFound);

  const FileTime written = FileTimeFromUnix(1'000'000'000, 0);
  ASSERT_EQ(SetFileTimes(u"\\B.TXT", nullptr, nullptr, &written), kErrorSuccess);
  ASSERT_EQ(SetFileAttributes(u"\\B.TXT", kFileAttributeHidden), kErrorSuccess);
  // The hidden attribute and write time are set just before copying, so the checks below prove a
  // copy carries them over. It does not take fresh values.
  EXPECT_EQ(CopyFile(u"\\B.TXT", u"\\Sub2\\copy.txt", true), kErrorSuccess);
  EXPECT_EQ(GetFile(u"\\Sub2\\copy.txt"), "alpha");
  EXPECT_EQ(AttributesOf(u"\\Sub2\\copy.txt"), kFileAttributeHidden);
  FileTime copiedWrite = 0;
  EXPECT_EQ(GetFileTimes(u"\\Sub2\\copy.txt", nullptr, nullptr, &copiedWrite), kErrorSuccess);
  EXPECT_EQ(copiedWrite, written);
  ASSERT_EQ(PutFile(u"\\Sub2\\other.txt", "other"), kErrorSuccess);
  // With the third argument true the copy refuses an existing target, and the old content must
  // survive; false overwrites it.
  EXPECT_EQ(CopyFile(u"\\Sub2\\other.txt", u"\\Sub2\\copy.txt", true), kErrorFileExists);
  EXPECT_EQ(GetFile(u"\\Sub2\\copy.txt"), "alpha");
  EXPECT_EQ(CopyFile(u"\\Sub2\\other.txt", u"\\Sub2\\copy.txt", false), kErrorSuccess);
  EXPECT_EQ(GetFile(u"\\Sub2\\copy.txt"), "other");
  // Copying a file onto itself is refused as a sharing violation, so the source is never truncated
  // while it is being read.
  EXPECT_EQ(CopyFile(u"\\Sub2\\copy.txt", u"\\Sub2\\copy.txt", false), kErrorSharingViolation);
  EXPECT_EQ(CopyFile(u"\\missing.txt", u"\\x.txt", false), kErrorFileNotFound);
  std::vector<FindData> entries;
  EXPECT_EQ(FindFiles(u"\\Sub2\\*", entries), kErrorSuccess);
  // Copying may stage its data somewhere; listing the folder proves that only the two real files
  // remain.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"copy.txt", "other.txt"}))
      << "no temporary file is left beside the target";

  EXPECT_EQ(DeleteFile(u"\\Sub2\\copy.txt"), kErrorSuccess);
  EXPECT_EQ(DeleteFile(u"\\Sub2\\copy.txt"), kErrorFileNotFound);
  EXPECT_EQ(DeleteFile(u"\\Nowhere\\copy.txt"), kErrorPathNotFound);
  // Both a folder and the root are refused as files, so DeleteFile can never remove a folder's
  // host entry.
  EXPECT_EQ(DeleteFile(u"\\Sub2"), kErrorAccessDenied) << "a folder is not deleted as a file";
  EXPECT_EQ(DeleteFile(u"\\"), kErrorAccessDenied);
}

// ---- Folders ----

TEST_F(FilesTest, CreatesAndRemovesFolders) {
  // Folders: a new folder reports only the directory attribute. A second creation fails even with
  // other case and a trailing backslash. A missing parent is reported as a path error.
  EXPECT_EQ(CreateFolder(u"\\Channels"), kErrorSuccess);
  EXPECT_EQ(AttributesOf(u"\\Channels"), kFileAttributeDirectory);
  EXPECT_EQ(CreateFolder(u"\\Channels"), kErrorAlreadyExists);
  EXPECT_EQ(CreateFolder(u"\\channels\\"), kErrorAlreadyExists);
  EXPECT_EQ(CreateFolder(u"\\Missing\\Channels"), kErrorPathNotFound);
  ASSERT_EQ(PutFile(u"\\Channels\\item.xml", "x"), kErrorSuccess);
  EXPECT_EQ(RemoveFolder(u"\\Channels"), kErrorDirNotEmpty);
  // A file named where a folder is expected gives kErrorDirectory, not a not-found error.
  EXPECT_EQ(RemoveFolder(u"\\Channels\\item.xml"), kErrorDirectory);
  EXPECT_EQ(RemoveFolder(u"\\Gone"), kErrorFileNotFound);
  // The root and the Program Files folder holding the program mount are both refused.
  EXPECT_EQ(RemoveFolder(u"\\"), kErrorAccessDenied);
  EXPECT_EQ(RemoveFolder(u"\\Program Files"), kErrorAccessDenied);
  ASSERT_EQ(DeleteFile(u"\\Channels\\item.xml"), kErrorSuccess);
  // Removal resolves the name without regard to case, and the host check confirms the real folder
  // went.
  EXPECT_EQ(RemoveFolder(u"\\CHANNELS"), kErrorSuccess);
  EXPECT_FALSE(HostExists(root_ + "/Channels"));
}

// ---- Enumeration ----

TEST_F(FilesTest, FindsByPatternWithoutRegardToCase) {
  // Six files of five bytes plus one subfolder, with names chosen so that case, extension, ? and *
  // rows each match a different subset. Sorting puts upper-case names before lower-case ones,
  // which is why the expected lists begin with B.TXT and Sub.
  ASSERT_EQ(CreateFolder(u"\\Themes"), kErrorSuccess);
  for (const char* name : {"a.txt", "B.TXT", "abc.xml", "abd.xml", "noext", ".hidden"})
    HostWrite(root_ + "/Themes/" + name, "12345");
  ASSERT_EQ(::mkdir((root_ + "/Themes/Sub").c_str(), 0755), 0);

  // The "*.*" row also matches noext and Sub, which have no dot, and so behaves like "*". A
  // pattern that matches nothing gives kErrorFileNotFound, as does an empty name after the folder.
  // A wildcard in a folder part gives kErrorInvalidName.
  struct Row {
    std::u16string pattern;
    DeviceError expected;
    std::vector<std::string> names;
  } rows[] = {
      {u"\\Themes\\*", kErrorSuccess, {".hidden", "B.TXT", "Sub", "a.txt", "abc.xml", "abd.xml", "noext"}},
      {u"\\Themes\\*.*", kErrorSuccess, {".hidden", "B.TXT", "Sub", "a.txt", "abc.xml", "abd.xml", "noext"}},
      {u"\\themes\\*.txt", kErrorSuccess, {"B.TXT", "a.txt"}},
      {u"\\Themes\\AB?.XML", kErrorSuccess, {"abc.xml", "abd.xml"}},
      {u"\\Themes\\a*c.xml", kErrorSuccess, {"abc.xml"}},
      {u"\\Themes\\a.txt", kErrorSuccess, {"a.txt"}},
      {u"\\Themes\\*.theme", kErrorFileNotFound, {}},
      {u"\\Themes\\", kErrorFileNotFound, {}},
      {u"\\Nowhere\\*", kErrorPathNotFound, {}},
      {u"\\Themes\\a.txt\\*", kErrorPathNotFound, {}},
      {u"\\Th*\\*", kErrorInvalidName, {}},
  };
  // Entries are cleared for each row, so a failing row must also leave the output empty.
  for (const auto& row : rows) {
    SCOPED_TRACE(ToUtf8(row.pattern));
    std::vector<FindData> entries;
    EXPECT_EQ(FindFiles(row.pattern, entries), row.expected);
    EXPECT_EQ(Names(entries), row.names);
  }

  std::vector<FindData> entries;
  ASSERT_EQ(FindFiles(u"\\Themes\\*", entries), kErrorSuccess);
  for (const auto& entry : entries) {
    SCOPED_TRACE(ToUtf8(entry.name));
    const bool isFolder = entry.name == u"Sub";
    // Files report the five bytes written above; the folder reports size 0 whatever the host gives
    // for a directory.
    EXPECT_EQ(entry.size, isFolder ? 0u : 5u);
    EXPECT_EQ(entry.attributes & kFileAttributeDirectory, isFolder ? kFileAttributeDirectory : 0u);
    // Only the name beginning with a dot is hidden, because it was made on the host; see the
    // dotted-name checks in the attribute test.
    EXPECT_EQ((entry.attributes & kFileAttributeHidden) != 0, entry.name == u".hidden");
    EXPECT_NE(entry.lastWriteTime, 0u);
  }

  // The mount point is listed where it is mounted, whatever the host has there.
  ASSERT_EQ(FindFiles(u"\\Program Files\\*", entries), kErrorSuccess);
  // The root holds no Program Files folder, yet the mount folder is listed under it.
  EXPECT_EQ(Names(entries), std::vector<std::string>{"Nubrel"});
  ASSERT_EQ(FindFiles(u"\\Program Files\\Nubrel\\*.theme", entries), kErrorSuccess);
  EXPECT_EQ(Names(entries), std::vector<std::string>{"Default.theme"});
}

// ---- Attributes and times ----

TEST_F(FilesTest, KeepsReadOnlyAndHiddenAttributes) {
  // Read-only and hidden are kept and reported. Read-only refuses any write open, PutFile and
  // DeleteFile, while reading still works. Clearing it returns the file to plain.
  ASSERT_EQ(PutFile(u"\\plain.txt", "x"), kErrorSuccess);
  EXPECT_EQ(AttributesOf(u"\\plain.txt"), kFileAttributeNormal);
  EXPECT_EQ(AttributesOf(u"\\"), kFileAttributeDirectory);

  ASSERT_EQ(SetFileAttributes(u"\\plain.txt", kFileAttributeReadOnly | kFileAttributeHidden), kErrorSuccess);
  EXPECT_EQ(AttributesOf(u"\\plain.txt"), kFileAttributeReadOnly | kFileAttributeHidden);
  DeviceError err = kErrorSuccess;
  // The open is refused even with kOpenExisting and no truncation asked for; write access alone is
  // enough to be turned away.
  EXPECT_FALSE(OpenFile(u"\\plain.txt", kAccessWrite, kShareNone, Disposition::kOpenExisting,
                        kFileAttributeNormal, &err).IsOpen());
  EXPECT_EQ(err, kErrorAccessDenied);
  EXPECT_EQ(PutFile(u"\\plain.txt", "overwritten"), kErrorAccessDenied);
  EXPECT_EQ(DeleteFile(u"\\plain.txt"), kErrorAccessDenied);
  EXPECT_EQ(GetFile(u"\\plain.txt"), "x") << "reading a read-only file works";

  ASSERT_EQ(SetFileAttributes(u"\\plain.txt", kFileAttributeNormal), kErrorSuccess);
  EXPECT_EQ(AttributesOf(u"\\plain.txt"), kFileAttributeNormal);
  EXPECT_EQ(DeleteFile(u"\\plain.txt"), kErrorSuccess);

  // Attributes given at creation; a host-made dotted name is hidden, a dotted file the device
  // made without asking for it is not.
  FileHandle made = OpenFile(u"\\made.txt", kAccessWrite, kShareNone, Disposition::kCreateNew,
                             kFileAttributeHidden | kFileAttributeReadOnly, &err);
  // The file was created with both attributes set, yet the handle that made it can still write;
  // read-only only binds opens made later.
  ASSERT_EQ(err, kErrorSuccess);
  EXPECT_EQ(WriteFile(made, "ok", 2), kErrorSuccess) << "the creating handle may still write";
  made.Close();
  EXPECT_EQ(AttributesOf(u"\\made.txt"), kFileAttributeHidden | kFileAttributeReadOnly);
  // A file made on the host with a leading dot reads back as hidden. A dotted file made through
  // the service without asking for hidden reads back as plain.
  HostWrite(root_ + "/.dotted", "");
  EXPECT_EQ(AttributesOf(u"\\.dotted"), kFileAttributeHidden);
  ASSERT_EQ(PutFile(u"\\.mine", ""), kErrorSuccess);
  EXPECT_EQ(AttributesOf(u"\\.mine"), kFileAttributeNormal);

  uint32_t attributes = 0;
  // A failed lookup also sets the output to kInvalidFileAttributes, so a caller that ignores the
  // error code still gets a value it can tell apart.
  EXPECT_EQ(GetFileAttributes(u"\\gone.txt", attributes), kErrorFileNotFound);
  EXPECT_EQ(attributes, kInvalidFileAttributes);
  EXPECT_EQ(GetFileAttributes(u"\\Gone\\x.txt", attributes), kErrorPathNotFound);
  EXPECT_EQ(SetFileAttributes(u"\\gone.txt", kFileAttributeHidden), kErrorFileNotFound);
}

// Reading and setting times by path and by handle. Access and write times are kept exactly,
// creation time cannot be set, and a time passed as null keeps its old value.
TEST_F(FilesTest, ReadsAndSetsFileTimes) {
  ASSERT_EQ(PutFile(u"\\t.txt", "x"), kErrorSuccess);
  FileTime creation = 0, access = 0, write = 0;
  ASSERT_EQ(GetFileTimes(u"\\t.txt", &creation, &access, &write), kErrorSuccess);
  // A newly written file must have a creation time after the Unix epoch, and no later than its
  // last write.
  EXPECT_GT(creation, kUnixEpochAsFileTime);
  EXPECT_LE(creation, write);

  const FileTime newAccess = FileTimeFromUnix(1'100'000'000, 123'456'700);
  const FileTime newWrite = FileTimeFromUnix(1'200'000'000, 500);
  // A creation time is passed with the others, and the call still succeeds, but the read-back
  // below shows it was not stored.
  const FileTime ignoredCreation = FileTimeFromUnix(5, 0);
  EXPECT_EQ(SetFileTimes(u"\\t.txt", &ignoredCreation, &newAccess, &newWrite), kErrorSuccess);
  FileTime readCreation = 0;
  ASSERT_EQ(GetFileTimes(u"\\t.txt", &readCreation, &access, &write), kErrorSuccess);
  EXPECT_EQ(access, newAccess);
  EXPECT_EQ(write, newWrite);
  EXPECT_NE(readCreation, ignoredCreation) << "creation time cannot be set on this host";

  DeviceError err = kErrorSuccess;
  FileHandle file = OpenFile(u"\\t.txt", kAccessWrite, kShareNone, Disposition::kOpenExisting,
                             kFileAttributeNormal, &err);
  ASSERT_EQ(err, kErrorSuccess);
  const FileTime handleWrite = FileTimeFromUnix(1'300'000'000, 0);
  // Only the write time is given, so the access time set by path above must be unchanged, as the
  // message on the later check states.
  EXPECT_EQ(SetFileTimes(file, nullptr, nullptr, &handleWrite), kErrorSuccess);
  FileTime handleAccess = 0;
  EXPECT_EQ(GetFileTimes(file, nullptr, &handleAccess, &write), kErrorSuccess);
  EXPECT_EQ(write, handleWrite);
  EXPECT_EQ(handleAccess, newAccess) << "a time not given is kept";
  EXPECT_EQ(GetFileTimes(u"\\none.txt", nullptr, nullptr, &write), kErrorFileNotFound);
  EXPECT_EQ(SetFileTimes(u"\\none\\x.txt", nullptr, nullptr, &write), kErrorPathNotFound);
}

// ---- Share modes ----

using FilesSharingTest = FilesTest;

// One case for two opens of the same file: the first open's access and share mode, the second's,
// and the result the second open must get.
struct ShareRow {
  const char* what;
  uint32_t firstAccess, firstShare, secondAccess, secondShare;
  DeviceError expected;
};

// In each row the second open needs sharing from the first for the access it asks for, and must
// itself share the access the first already holds. For example, a reader joining a writer must
// share writing. The last row shows that an open asking for no access joins even an open that
// shares nothing.
const ShareRow kShareRows[] = {
    {"readers sharing reading", kAccessRead, kShareRead, kAccessRead, kShareRead, kErrorSuccess},
    {"a writer joins readers who share writing", kAccessRead, kShareRead | kShareWrite,
     kAccessWrite, kShareRead | kShareWrite, kErrorSuccess},
    {"a writer joins readers who do not share writing", kAccessRead, kShareRead, kAccessWrite,
     kShareRead | kShareWrite, kErrorSharingViolation},
    {"a reader that shares nothing joins a reader", kAccessRead, kShareRead, kAccessRead, kShareNone,
     kErrorSharingViolation},
    {"a reader joins a writer without sharing writing", kAccessWrite, kShareRead, kAccessRead,
     kShareRead, kErrorSharingViolation},
    {"a reader joins a writer sharing reading, sharing writing", kAccessWrite, kShareRead,
     kAccessRead, kShareRead | kShareWrite, kErrorSuccess},
    {"anyone joins an open that shares nothing", kAccessRead, kShareNone, kAccessRead,
     kShareRead | kShareWrite | kShareDelete, kErrorSharingViolation},
    {"an open without access joins an open that shares nothing", kAccessRead, kShareNone, 0,
     kShareNone, kErrorSuccess},
};

// Both handles of each row go out of scope at the end of its iteration, so every row starts with
// the file unclaimed.
TEST_F(FilesSharingTest, FollowsTheDeviceRulesInThisProcess) {
  ASSERT_EQ(PutFile(u"\\shared.txt", "contents"), kErrorSuccess);
  // ASSERT_EQ inside the loop ends the whole test on the first row whose first open fails, since
  // later rows would be meaningless.
  for (const auto& row : kShareRows) {
    SCOPED_TRACE(row.what);
    DeviceError err = kErrorSuccess;
    FileHandle first = OpenFile(u"\\shared.txt", row.firstAccess, row.firstShare,
                                Disposition::kOpenExisting, kFileAttributeNormal, &err);
    ASSERT_EQ(err, kErrorSuccess);
    // The second open spells the name in upper case, so the claim must be tracked per file, not
    // per spelling of its name.
    FileHandle second = OpenFile(u"\\SHARED.TXT", row.secondAccess, row.secondShare,
                                 Disposition::kOpenExisting, kFileAttributeNormal, &err);
    EXPECT_EQ(err, row.expected);
    EXPECT_EQ(second.IsOpen(), row.expected == kErrorSuccess);
  }
  // A refused create-always must not have emptied the file.
  DeviceError err = kErrorSuccess;
  // The holder shares only reading, so PutFile's exclusive create-always must be refused before it
  // truncates anything.
  FileHandle holder = OpenFile(u"\\shared.txt", kAccessRead, kShareRead, Disposition::kOpenExisting,
                               kFileAttributeNormal, &err);
  ASSERT_EQ(err, kErrorSuccess);
  EXPECT_EQ(PutFile(u"\\shared.txt", ""), kErrorSharingViolation);
  holder.Close();
  // Content is checked after the holder closes, otherwise GetFile would itself be blocked.
  EXPECT_EQ(GetFile(u"\\shared.txt"), "contents");
  EXPECT_EQ(PutFile(u"\\shared.txt", "after"), kErrorSuccess) << "closing ends the claim";
}

// Deleting or renaming a file needs every open of it to share deletion. This holds whether the
// file is the source of a move or the target it would replace.
TEST_F(FilesSharingTest, DeleteAndMoveNeedDeleteSharing) {
  ASSERT_EQ(PutFile(u"\\open.txt", "x"), kErrorSuccess);
  ASSERT_EQ(PutFile(u"\\target.txt", "y"), kErrorSuccess);
  DeviceError err = kErrorSuccess;
  {
    // This first open shares reading and writing but not deletion; the block ends it before the
    // second open below.
    FileHandle held = OpenFile(u"\\open.txt", kAccessRead, kShareRead | kShareWrite,
                               Disposition::kOpenExisting, kFileAttributeNormal, &err);
    ASSERT_EQ(err, kErrorSuccess);
    EXPECT_EQ(DeleteFile(u"\\open.txt"), kErrorSharingViolation);
    EXPECT_EQ(MoveFile(u"\\open.txt", u"\\moved.txt"), kErrorSharingViolation);
    // Replacing an open file by moving another file onto it is refused too, and the source keeps
    // its content.
    EXPECT_EQ(MoveFile(u"\\target.txt", u"\\open.txt", true), kErrorSharingViolation);
    EXPECT_EQ(GetFile(u"\\target.txt"), "y");
  }
  // Sharing deletion lets the open file be moved and then deleted while it is still held.
  FileHandle held = OpenFile(u"\\open.txt", kAccessRead, kShareRead | kShareDelete,
                             Disposition::kOpenExisting, kFileAttributeNormal, &err);
  ASSERT_EQ(err, kErrorSuccess);
  EXPECT_EQ(MoveFile(u"\\open.txt", u"\\moved.txt"), kErrorSuccess);
  EXPECT_EQ(DeleteFile(u"\\moved.txt"), kErrorSuccess);
}

// Waits (bounded) for one byte from a pipe; '\0' when none came.
char ReadByte(int fd, int timeoutMs) {
  // One poll followed by one read. A timeout, end of pipe or read error all give 0, which no
  // caller sends as a real signal byte.
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  // Reading only after poll reports readiness keeps the read from blocking past the timeout.
  if (::poll(&p, 1, timeoutMs) == 1 && ::read(fd, &c, 1) == 1) return c;
  return 0;
}

// Returns true only if the child exited normally with status 0.
bool ReapChild(pid_t pid) {
  // Polls for up to 1000 rounds of 10 ms, about ten seconds, then kills the child. It waits for it
  // so no zombie is left, and returns false.
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    // WNOHANG keeps each round from blocking, which bounds the total wait.
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ::usleep(10'000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return false;
}

// Share modes must hold against an open in another process, not only against handles in this one.
// Each row forks a child that holds an open while the parent tries its own.
TEST_F(FilesSharingTest, OpensWithoutSharingExcludeOtherProcesses) {
  ASSERT_EQ(PutFile(u"\\cross.txt", "x"), kErrorSuccess);
  struct Row {
    const char* what;
    uint32_t childAccess, childShare, parentAccess, parentShare;
    DeviceError expected;
  } rows[] = {
      {"both share", kAccessRead, kShareRead, kAccessRead, kShareRead | kShareWrite, kErrorSuccess},
      {"the child shares nothing", kAccessRead, kShareNone, kAccessRead, kShareRead | kShareWrite,
       kErrorSharingViolation},
      {"we share nothing", kAccessRead, kShareRead | kShareWrite, kAccessWrite, kShareNone,
       kErrorSharingViolation},
  };
  // Fresh pipes for each row: toParent carries the child's ready byte and toChild the parent's
  // release byte, so both sides know the other's state.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    // The fork happens after the file was created, so the child sees the same device configuration
    // and root.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child opens, reports 'K' or 'E', then waits for the release byte. _exit ends it without
    // returning into the test, so it never reaches the fixture's TearDown, which would delete the
    // shared folder.
    if (pid == 0) {
      DeviceError err = kErrorSuccess;
      FileHandle held = OpenFile(u"\\cross.txt", row.childAccess, row.childShare,
                                 Disposition::kOpenExisting, kFileAttributeNormal, &err);
      const char ready = err ? 'E' : 'K';
      if (::write(toParent[1], &ready, 1) != 1) ::_exit(2);
      // The child holds its open until the parent has finished its checks; the ten-second bound
      // keeps a failed parent from stranding it.
      ReadByte(toChild[0], 10'000);
      ::_exit(0);
    }
    // The parent tries its open only after the child reports its open succeeded, so the result
    // depends on sharing, not on timing.
    EXPECT_EQ(ReadByte(toParent[0], 10'000), 'K');
    DeviceError err = kErrorSuccess;
    FileHandle mine = OpenFile(u"\\cross.txt", row.parentAccess, row.parentShare,
                               Disposition::kOpenExisting, kFileAttributeNormal, &err);
    EXPECT_EQ(err, row.expected);
    // When the child shares nothing, deleting from the parent is refused across processes as well.
    if (row.childShare == kShareNone) {
      EXPECT_EQ(DeleteFile(u"\\cross.txt"), kErrorSharingViolation);
    }
    mine.Close();
    // The release byte is sent only after the parent's handle is closed, so the row leaves no
    // claim of its own behind.
    EXPECT_EQ(::write(toChild[1], "q", 1), 1);
    EXPECT_TRUE(ReapChild(pid));
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
    // Once the child is gone an exclusive write open must succeed, showing that the child's claim
    // ended with its process and no lock outlived it.
    FileHandle after = OpenFile(u"\\cross.txt", kAccessWrite, kShareNone,
                                Disposition::kOpenExisting, kFileAttributeNormal, &err);
    EXPECT_EQ(err, kErrorSuccess) << "the child's lock ended with it";
  }
}

// DeleteAbandonedFile only removes a file that no open holds, in this process or another, whatever
// the sharing. It removes such a file even when read-only, which DeleteFile refuses.
TEST_F(FilesSharingTest, OnlyAFileNoOpenHoldsIsDeletedAsAbandoned) {
  ASSERT_EQ(PutFile(u"\\left.tmp", "x"), kErrorSuccess);
  DeviceError err = kErrorSuccess;
  {
    // Sharing deletion lets DeleteFile take it; a file in use is never abandoned, though.
    FileHandle held = OpenFile(u"\\left.tmp", kAccessWrite, kShareDelete,
                               Disposition::kOpenExisting, kFileAttributeNormal, &err);
    ASSERT_EQ(err, kErrorSuccess);
    // The holder shares deletion, so DeleteFile could remove the file; DeleteAbandonedFile still
    // refuses because it is open at all.
    EXPECT_EQ(DeleteAbandonedFile(u"\\left.tmp"), kErrorSharingViolation);
    // The upper-case spelling must find the same open, so the refusal cannot be avoided by
    // changing case.
    EXPECT_EQ(DeleteAbandonedFile(u"\\LEFT.TMP"), kErrorSharingViolation);
  }
  // Held by another process, even with every kind of sharing.
  int toParent[2], toChild[2];
  // The same pipe handshake as in the cross-process test: the child holds an open with every kind
  // of sharing until the parent releases it.
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DeviceError childErr = kErrorSuccess;
    FileHandle held = OpenFile(u"\\left.tmp", kAccessRead, kShareRead | kShareWrite | kShareDelete,
                               Disposition::kOpenExisting, kFileAttributeNormal, &childErr);
    const char ready = childErr ? 'E' : 'K';
    if (::write(toParent[1], &ready, 1) != 1) ::_exit(2);
    ReadByte(toChild[0], 10'000);
    ::_exit(0);
  }
  EXPECT_EQ(ReadByte(toParent[0], 10'000), 'K');
  EXPECT_EQ(DeleteAbandonedFile(u"\\left.tmp"), kErrorSharingViolation);
  EXPECT_EQ(::write(toChild[1], "q", 1), 1);
  EXPECT_TRUE(ReapChild(pid));
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
  // The refused call must have left the host file in place.
  EXPECT_TRUE(HostExists(root_ + "/left.tmp"));

  // Nobody's: gone, read-only or not.
  ASSERT_EQ(SetFileAttributes(u"\\left.tmp", kFileAttributeReadOnly | kFileAttributeHidden),
            kErrorSuccess);
  // Read-only stops DeleteFile with kErrorAccessDenied, yet the abandoned-file delete succeeds on
  // the same file.
  EXPECT_EQ(DeleteFile(u"\\left.tmp"), kErrorAccessDenied);
  EXPECT_EQ(DeleteAbandonedFile(u"\\left.tmp"), kErrorSuccess);
  EXPECT_FALSE(HostExists(root_ + "/left.tmp"));
  EXPECT_EQ(DeleteAbandonedFile(u"\\left.tmp"), kErrorFileNotFound);
  EXPECT_EQ(DeleteAbandonedFile(u"\\nowhere\\left.tmp"), kErrorPathNotFound);
  ASSERT_EQ(CreateFolder(u"\\folder.tmp"), kErrorSuccess);
  // Folders and the root are never taken as abandoned files.
  EXPECT_EQ(DeleteAbandonedFile(u"\\folder.tmp"), kErrorAccessDenied);
  EXPECT_EQ(DeleteAbandonedFile(u"\\"), kErrorAccessDenied);
}

// FlushFiles with kFileSystems records the file systems the handles live on. SyncFileSystems later
// syncs from that set alone, without holding any file. kEachFile syncs file by file and records
// nothing.
TEST_F(FilesTest, FlushesAndSyncsManyFilesAndFoldersTogether) {
  ASSERT_EQ(CreateFolder(u"\\a"), kErrorSuccess);
  ASSERT_EQ(CreateFolder(u"\\b"), kErrorSuccess);
  std::vector<FileHandle> files;
  for (const char16_t* path : {u"\\a\\1.txt", u"\\a\\2.txt", u"\\b\\3.txt"}) {
    DeviceError err = kErrorSuccess;
    files.push_back(OpenFile(path, kAccessWrite, kShareNone, Disposition::kCreateNew,
                             kFileAttributeNormal, &err));
    ASSERT_EQ(err, kErrorSuccess);
    ASSERT_EQ(WriteFile(files.back(), "data", 4), kErrorSuccess);
  }
  std::vector<FileHandle*> handles;
  for (FileHandle& file : files) handles.push_back(&file);
  FileSystemSet systems;
  // Three handles in two folders of one root give at least one file system in the set.
  EXPECT_EQ(FlushFiles(handles, FlushMethod::kFileSystems, &systems), kErrorSuccess);
  EXPECT_FALSE(systems.empty());
  for (FileHandle& file : files) file.Close();
  // All handles are closed before the sync, so the set must be enough for it by itself.
  EXPECT_EQ(SyncFileSystems(systems), kErrorSuccess) << "the files are not needed for it";
  // Writing and deleting the same files afterwards shows the set keeps no claim on them.
  EXPECT_EQ(PutFile(u"\\a\\1.txt", "again"), kErrorSuccess) << "nor are they held by it";
  EXPECT_EQ(DeleteAbandonedFile(u"\\a\\2.txt"), kErrorSuccess);
  FileSystemSet none;
  EXPECT_EQ(SyncFileSystems(none), kErrorSuccess);
  files.clear();
  for (const char16_t* path : {u"\\a\\1.txt", u"\\a\\2.txt", u"\\b\\3.txt"}) {
    DeviceError err = kErrorSuccess;
    files.push_back(OpenFile(path, kAccessWrite, kShareNone, Disposition::kCreateAlways,
                             kFileAttributeNormal, &err));
    ASSERT_EQ(err, kErrorSuccess);
  }
  handles.clear();
  for (FileHandle& file : files) handles.push_back(&file);
  // The set is still full from the first flush, and this call leaves it empty, so kEachFile clears
  // the set it is given.
  EXPECT_EQ(FlushFiles(handles, FlushMethod::kEachFile, &systems), kErrorSuccess);
  EXPECT_TRUE(systems.empty()) << "nothing to keep for syncs of each file";
  for (FlushMethod method : {FlushMethod::kFileSystems, FlushMethod::kEachFile}) {
    SCOPED_TRACE(static_cast<int>(method));
    EXPECT_EQ(FlushFiles(handles, method), kErrorSuccess);
    EXPECT_EQ(FlushFiles({}, method), kErrorSuccess);
    // Folder names resolve without regard to case, and the root is accepted.
    EXPECT_EQ(SyncFolders({u"\\a", u"\\B", u"\\"}, method), kErrorSuccess);
    // The first missing folder's error comes back even with a good folder after it.
    EXPECT_EQ(SyncFolders({u"\\a", u"\\missing", u"\\b"}, method), kErrorFileNotFound);
    EXPECT_EQ(SyncFolders({u"\\a\\1.txt"}, method), kErrorDirectory);
  }
  EXPECT_EQ(SyncFolder(u"\\a"), kErrorSuccess);
  EXPECT_EQ(SyncFolder(u"\\missing\\deeper"), kErrorPathNotFound);
  files[1].Close();
  // One closed handle in the list makes the whole flush report kErrorInvalidHandle.
  EXPECT_EQ(FlushFiles(handles), kErrorInvalidHandle);
}

// RaiseOpenFileLimit returns the soft limit in force afterwards. It only raises the soft limit, up
// to the hard one, and never lowers it.
TEST_F(FilesTest, TheOpenFileLimitIsRaisedButNeverLowered) {
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // Asking for less than the current limit changes nothing and returns the current value. For
  // example, with a soft limit of 1024, asking for 1 returns 1024. An unlimited soft limit instead
  // returns the value asked for.
  EXPECT_EQ(RaiseOpenFileLimit(1), before.rlim_cur == RLIM_INFINITY ? 1 : before.rlim_cur);
  // One above the current soft limit, so the call has to try to raise it; 64 is used when the
  // limit is unlimited.
  const size_t wanted = before.rlim_cur == RLIM_INFINITY ? 64 : before.rlim_cur + 1;
  const size_t raised = RaiseOpenFileLimit(wanted);
  struct rlimit after {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(raised, after.rlim_cur == RLIM_INFINITY ? wanted : after.rlim_cur);
  // With room below the hard limit, for example soft 1024 and hard 4096, asking for 1025 gets
  // 1025. With soft equal to hard the old soft limit comes back.
  if (before.rlim_max == RLIM_INFINITY || before.rlim_max > before.rlim_cur) {
    EXPECT_EQ(raised, wanted);  // room below the hard limit was given
  } else {
    EXPECT_EQ(raised, before.rlim_cur);
  }
  ::setrlimit(RLIMIT_NOFILE, &before);
}

// Five threads each try 200 exclusive opens of one file. holders counts handles open at the same
// moment, and maxHolders keeps its peak, which must stay 1. A sharing violation is expected
// contention; any other error is counted as unexpected.
TEST_F(FilesSharingTest, ExclusiveOpensStayExclusiveAcrossThreads) {
  ASSERT_EQ(PutFile(u"\\busy.txt", "x"), kErrorSuccess);
  std::atomic<int> holders{0}, maxHolders{0}, opened{0}, unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        DeviceError err = kErrorSuccess;
        FileHandle file = OpenFile(u"\\busy.txt", kAccessRead | kAccessWrite, kShareNone,
                                   Disposition::kOpenExisting, kFileAttributeNormal, &err);
        // A refusal because another thread holds the file is the normal outcome under contention,
        // so it is neither counted as opened nor as unexpected.
        if (err == kErrorSharingViolation) continue;
        if (err) {
          ++unexpected;
          continue;
        }
        ++opened;
        // The count rises only while this thread holds its handle. Another thread succeeding here
        // at the same time would push the count to 2.
        int now = ++holders;
        int seen = maxHolders.load();
        // The compare-exchange retries only while this count is higher than the recorded peak; on
        // failure seen is reloaded, so the loop ends once the peak is at least now.
        while (now > seen && !maxHolders.compare_exchange_weak(seen, now)) {}
        // The count drops before the handle is released at the end of the iteration, so it never
        // overstates how many opens exist.
        --holders;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // opened must be above zero as well, so a run where every open failed cannot pass.
  EXPECT_EQ(maxHolders.load(), 1);
  EXPECT_GT(opened.load(), 0);
  EXPECT_EQ(unexpected.load(), 0);
}

// ---- Mounts ----

TEST_F(FilesTest, ProgramFolderIsReadOnly) {
  // The program mount can be read and copied from, but every change through it is refused. This
  // includes changes to the mount folder itself and moves in and out.
  EXPECT_EQ(GetFile(u"\\Program Files\\Nubrel\\Default.theme"), "shipped theme");
  EXPECT_EQ(AttributesOf(u"\\Program Files\\Nubrel"), kFileAttributeDirectory);
  ASSERT_EQ(PutFile(u"\\mine.txt", "mine"), kErrorSuccess);
  DeviceError err = kErrorSuccess;
  // Every row's operation runs while the array is built, in the order listed, and only then are
  // the results checked.
  struct Row {
    const char* what;
    DeviceError result;
  } rows[] = {
      {"overwrite", PutFile(u"\\Program Files\\Nubrel\\Default.theme", "changed")},
      {"create", PutFile(u"\\Program Files\\Nubrel\\new.txt", "new")},
      {"open-always", (OpenFile(u"\\Program Files\\Nubrel\\new.txt", kAccessRead, kShareRead,
                                Disposition::kOpenAlways, kFileAttributeNormal, &err), err)},
      {"delete", DeleteFile(u"\\Program Files\\Nubrel\\Default.theme")},
      {"move out", MoveFile(u"\\Program Files\\Nubrel\\Default.theme", u"\\taken.theme")},
      {"move in", MoveFile(u"\\mine.txt", u"\\Program Files\\Nubrel\\mine.txt")},
      {"copy in", CopyFile(u"\\mine.txt", u"\\Program Files\\Nubrel\\mine.txt", false)},
      {"create folder", CreateFolder(u"\\Program Files\\Nubrel\\Sub")},
      {"remove the mount", RemoveFolder(u"\\Program Files\\Nubrel")},
      {"attributes", SetFileAttributes(u"\\Program Files\\Nubrel\\Default.theme", kFileAttributeHidden)},
      {"times", SetFileTimes(u"\\Program Files\\Nubrel\\Default.theme", nullptr, nullptr, nullptr)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.result, kErrorAccessDenied);
  }
  // The host side confirms the refusals: the shipped file is unchanged and the folder still holds
  // exactly one entry.
  EXPECT_EQ(HostRead(program_ + "/Default.theme"), "shipped theme");
  EXPECT_EQ(std::distance(fs::directory_iterator(program_), fs::directory_iterator()), 1);
  // Copying out of the read-only mount into the root is allowed and carries the content.
  EXPECT_EQ(CopyFile(u"\\Program Files\\Nubrel\\Default.theme", u"\\copied.theme", true), kErrorSuccess);
  EXPECT_EQ(GetFile(u"\\copied.theme"), "shipped theme");
}

using FilesStorageCardTest = FilesTest;

// With no card configured, the card's name does not exist: it cannot be read, listed, created as a
// folder or file, or used as a move target. Nothing with that name is made on the host.
TEST_F(FilesStorageCardTest, WithoutACardNothingIsThereAndNothingIsMade) {
  uint32_t attributes = 0;
  EXPECT_EQ(GetFileAttributes(u"\\StorageCard", attributes), kErrorFileNotFound);
  // Lower-case spelling gives the same result, and a path below the missing card is a path error.
  EXPECT_EQ(GetFileAttributes(u"\\storagecard\\Channels", attributes), kErrorPathNotFound);
  // Creating the card folder itself is refused outright, not treated as a plain folder under the
  // root.
  EXPECT_EQ(CreateFolder(u"\\StorageCard"), kErrorAccessDenied);
  EXPECT_EQ(CreateFolder(u"\\StorageCard\\Channels"), kErrorPathNotFound);
  EXPECT_EQ(PutFile(u"\\StorageCard", "x"), kErrorAccessDenied);
  EXPECT_EQ(PutFile(u"\\StorageCard\\x.txt", "x"), kErrorPathNotFound);
  ASSERT_EQ(PutFile(u"\\x.txt", "x"), kErrorSuccess);
  EXPECT_EQ(MoveFile(u"\\x.txt", u"\\StorageCard"), kErrorAccessDenied);
  EXPECT_EQ(MoveFile(u"\\x.txt", u"\\StorageCard\\x.txt"), kErrorPathNotFound);
  std::vector<FindData> entries;
  EXPECT_EQ(FindFiles(u"\\StorageCard\\*", entries), kErrorPathNotFound);
  EXPECT_EQ(FindFiles(u"\\*", entries), kErrorSuccess);
  EXPECT_EQ(Names(entries), std::vector<std::string>{"x.txt"});
  // Host names are lower-cased before comparing, so no spelling of the card's folder may appear in
  // the root.
  for (const auto& entry : fs::directory_iterator(root_)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    EXPECT_NE(name, "storagecard");
  }
}

// A configured card whose host folder does not exist reports kErrorStorageNotReady for each kind
// of use. It is not created on demand.
TEST_F(FilesStorageCardTest, ACardWhoseFolderIsMissingIsNotReady) {
  UseCard(base_ + "/card");
  uint32_t attributes = 0;
  std::vector<FindData> entries;
  std::string host;
  DeviceError err = kErrorSuccess;
  // As in the program-folder test, all calls run while the array is built, and the checks follow.
  struct Row {
    const char* what;
    DeviceError result;
  } rows[] = {
      {"attributes of the mount", GetFileAttributes(u"\\StorageCard", attributes)},
      {"attributes below", GetFileAttributes(u"\\StorageCard\\a.txt", attributes)},
      {"open", (OpenFile(u"\\StorageCard\\a.txt", kAccessRead, kShareRead, Disposition::kOpenExisting,
                         kFileAttributeNormal, &err), err)},
      {"create", PutFile(u"\\StorageCard\\a.txt", "x")},
      {"folder", CreateFolder(u"\\StorageCard\\Channels")},
      {"find", FindFiles(u"\\StorageCard\\*", entries)},
      {"host path", HostPathFor(u"\\StorageCard\\a.txt", host)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.result, kErrorStorageNotReady);
  }
  // Neither the configured card folder nor a folder of the same name under the root may be created
  // by the failed calls.
  EXPECT_FALSE(HostExists(base_ + "/card"));
  EXPECT_FALSE(HostExists(root_ + "/StorageCard"));
}

// A present card maps the card name to its own host folder. It reports directory plus temporary,
// and cannot be removed or moved.
TEST_F(FilesStorageCardTest, APresentCardHoldsFiles) {
  ASSERT_EQ(::mkdir((base_ + "/card").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((root_ + "/StorageCard").c_str(), 0755), 0);  // a stray host folder
  HostWrite(root_ + "/StorageCard/stray.txt", "stray");
  UseCard(base_ + "/card");
  // The card reports directory plus temporary, while an ordinary folder reports only directory.
  EXPECT_EQ(AttributesOf(u"\\StorageCard"), kFileAttributeDirectory | kFileAttributeTemporary);
  ASSERT_EQ(CreateFolder(u"\\StorageCard\\Channels"), kErrorSuccess);
  ASSERT_EQ(PutFile(u"\\storagecard\\channels\\c.xml", "card data"), kErrorSuccess);
  EXPECT_EQ(HostRead(base_ + "/card/Channels/c.xml"), "card data");
  DeviceError err = kErrorSuccess;
  // The stray file sits in the root's host folder of the same name; reading through the card name
  // must not reach it.
  GetFile(u"\\StorageCard\\stray.txt", &err);
  EXPECT_EQ(err, kErrorFileNotFound) << "the stray host folder is not the card";
  std::vector<FindData> entries;
  ASSERT_EQ(FindFiles(u"\\*", entries), kErrorSuccess);
  // The root lists the card once, even though a host folder of that name also exists there.
  ASSERT_EQ(Names(entries), std::vector<std::string>{"StorageCard"});
  EXPECT_EQ(entries[0].attributes, kFileAttributeDirectory | kFileAttributeTemporary);
  // The mount point itself cannot be removed or renamed.
  EXPECT_EQ(RemoveFolder(u"\\StorageCard"), kErrorAccessDenied);
  EXPECT_EQ(MoveFile(u"\\StorageCard", u"\\Elsewhere"), kErrorAccessDenied);
}

// ---- Names without regard to case ----

TEST_F(FilesTest, FindsExistingEntriesWhateverTheCase) {
  // Names resolve to existing host entries whatever their case, including accented and Cyrillic
  // letters. A new file's name is kept exactly as given, and replacing a file keeps its existing
  // host name.
  ASSERT_EQ(::mkdir((root_ + "/My Documents").c_str(), 0755), 0);
  HostWrite(root_ + "/My Documents/a.txt", "lower");
  ASSERT_EQ(::mkdir((root_ + "/Caf\xC3\xA9 \xC3\x84pfel").c_str(), 0755), 0);  // "Café Äpfel"
  ASSERT_EQ(::mkdir((root_ + "/\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8").c_str(), 0755), 0);  // "Новости"

  // The folder part always takes the host's spelling; a final part that does not exist yet keeps
  // the caller's spelling, as the new.txt row shows.
  struct Row {
    std::u16string device;
    std::string host;
  } rows[] = {
      {u"\\my documents\\A.TXT", root_ + "/My Documents/a.txt"},
      {u"\\MY DOCUMENTS\\new.txt", root_ + "/My Documents/new.txt"},
      {u"\\CAF\u00C9 \u00E4PFEL\\x", root_ + "/Caf\xC3\xA9 \xC3\x84pfel/x"},
      {u"\\\u043D\u041E\u0412\u041E\u0421\u0422\u0418\\x",
       root_ + "/\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8/x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ToUtf8(row.device));
    std::string host;
    EXPECT_EQ(HostPathFor(row.device, host), kErrorSuccess);
    EXPECT_EQ(host, row.host);
  }
  // The read uses a different case from the host file and must still find it.
  EXPECT_EQ(GetFile(u"\\my documents\\A.TXT"), "lower");
  // Replacing through A.Txt writes into the existing a.txt rather than creating a second file, as
  // the listing below shows.
  ASSERT_EQ(PutFile(u"\\MY DOCUMENTS\\A.Txt", "replaced"), kErrorSuccess);
  ASSERT_EQ(PutFile(u"\\my documents\\New.txt", "new"), kErrorSuccess);
  std::vector<std::string> hostNames;
  for (const auto& entry : fs::directory_iterator(root_ + "/My Documents"))
    hostNames.push_back(entry.path().filename().string());
  std::sort(hostNames.begin(), hostNames.end());
  // Exactly two host files: the replaced a.txt and New.txt spelled as given, so no duplicate under
  // another case was made.
  EXPECT_EQ(hostNames, (std::vector<std::string>{"New.txt", "a.txt"}));
  EXPECT_EQ(HostRead(root_ + "/My Documents/a.txt"), "replaced");
  // The existing folder is found under another case, so no second folder is made.
  EXPECT_EQ(CreateFolder(u"\\MY DOCUMENTS"), kErrorAlreadyExists);
}

// A folder that has not changed for a while is read once and its entries kept; what is added to
// it or removed from it afterwards must still show, whatever the case of the name asked for.
TEST_F(FilesTest, NamesWithoutRegardToCaseFollowAFolderThatChangesAfterItWasRead) {
  // Fifty files make a folder with enough entries that name lookup is more than a trivial check.
  const std::string folder = root_ + "/Channels";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  for (int i = 0; i < 50; ++i) HostWrite(folder + "/Feed" + std::to_string(i) + ".xml", "x");
  // Sets the folder's access and modification times one minute back. After a change the folder
  // again looks unchanged, so a change cannot be noticed from its modification time alone.
  auto settle = [&folder] {
    // Unchanged for a minute, as a storage folder is between two starts.
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    // Both access and modification times are set to the same moment, now minus 60 seconds.
    times[0].tv_sec -= 60;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
  };
  auto attributesOf = [](std::u16string_view path) {
    uint32_t attributes = 0;
    return GetFileAttributes(path, attributes);
  };
  // The first lookups run on a settled folder: an existing name found in another case, and a
  // missing name reported as not found.
  settle();
  EXPECT_EQ(attributesOf(u"\\channels\\FEED7.XML"), kErrorSuccess);
  EXPECT_EQ(attributesOf(u"\\channels\\late.xml"), kErrorFileNotFound);
  // Added on the host after the folder was read; the next lookup, in a different case, must find
  // it.
  HostWrite(folder + "/Late.xml", "x");
  EXPECT_EQ(attributesOf(u"\\channels\\late.xml"), kErrorSuccess);
  settle();
  // After settling again, the addition must still be found with yet another spelling.
  EXPECT_EQ(attributesOf(u"\\CHANNELS\\LATE.XML"), kErrorSuccess);
  // A removal without settling afterwards must make the old name disappear.
  ASSERT_EQ(::unlink((folder + "/Feed7.xml").c_str()), 0);
  EXPECT_EQ(attributesOf(u"\\channels\\FEED7.XML"), kErrorFileNotFound);
  ASSERT_EQ(::rename((folder + "/Feed8.xml").c_str(), (folder + "/Renamed.xml").c_str()), 0);
  // The rename is followed by settling, so the old name must be gone and the new name found even
  // though the folder's time shows no change.
  settle();
  EXPECT_EQ(attributesOf(u"\\channels\\feed8.xml"), kErrorFileNotFound);
  EXPECT_EQ(attributesOf(u"\\channels\\RENAMED.xml"), kErrorSuccess);
}

// ---- A full disk ----

// A small tmpfs stands in for a full storage card; mounting needs privileges a test machine may
// not grant, and then the test is skipped.
class FilesFullDiskTest : public FilesTest {
 protected:
  // Builds a card on a 64 KB tmpfs mounted at the card folder. If mounting fails the test is
  // skipped, and mounted_ stays false so TearDown does not try to unmount.
  void SetUp() override {
    FilesTest::SetUp();
    card_ = base_ + "/card";
    ASSERT_EQ(::mkdir(card_.c_str(), 0755), 0);
    // The size option caps the file system, so the 256 KB writes in the tests cannot fit.
    if (::mount("tmpfs", card_.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    // Set only after a successful mount, since GTEST_SKIP above returns from SetUp early.
    mounted_ = true;
    UseCard(card_);
  }
  // The mount is detached before the base TearDown walks and removes the folders, so removal sees
  // only the empty mount point.
  void TearDown() override {
    // MNT_DETACH unmounts even when something still uses the file system.
    if (mounted_) ::umount2(card_.c_str(), MNT_DETACH);
    FilesTest::TearDown();
  }
  std::string card_;
  bool mounted_ = false;
};

// On a full card a write either fits whole or stores nothing. A failed copy over an existing file
// leaves the old content and no extra entries.
TEST_F(FilesFullDiskTest, WritesAllOrNothingAndKeepsWhatWasStored) {
  ASSERT_EQ(PutFile(u"\\StorageCard\\kept.txt", "kept"), kErrorSuccess);
  // 256 KB is four times the card's 64 KB, so it cannot fit whatever space is left.
  const std::string big(256 * 1024, 'x');
  DeviceError err = kErrorSuccess;
  FileHandle file = OpenFile(u"\\StorageCard\\big.bin", kAccessWrite, kShareNone,
                             Disposition::kCreateNew, kFileAttributeNormal, &err);
  ASSERT_EQ(err, kErrorSuccess);
  // The small write succeeds and sets the size that must survive the failed large write.
  ASSERT_EQ(WriteFile(file, "head", 4), kErrorSuccess);
  EXPECT_EQ(WriteFile(file, big.data(), big.size()), kErrorDiskFull);
  uint64_t size = 0;
  EXPECT_EQ(GetFileSize(file, size), kErrorSuccess);
  // The file ends at the four bytes of "head": none of the part written before space ran out
  // remains.
  EXPECT_EQ(size, 4u) << "the part that did not fit is taken back";
  file.Close();

  HostWrite(root_ + "/big.bin", big);
  // The source lives in the root, off the card; copying it over kept.txt fails with kErrorDiskFull
  // and must not truncate the target.
  EXPECT_EQ(CopyFile(u"\\big.bin", u"\\StorageCard\\kept.txt", false), kErrorDiskFull);
  EXPECT_EQ(GetFile(u"\\StorageCard\\kept.txt"), "kept");
  std::vector<FindData> entries;
  ASSERT_EQ(FindFiles(u"\\StorageCard\\*", entries), kErrorSuccess);
  // Only big.bin and kept.txt are listed, so neither the failed write nor the failed copy left
  // other files.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"big.bin", "kept.txt"}));
}

// The root and the mounted card are different file systems. A file moves across them, leaving
// nothing behind, while a folder move is refused with kErrorNotSameDevice.
TEST_F(FilesFullDiskTest, MovesFilesButNotFoldersBetweenFileSystems) {
  ASSERT_EQ(PutFile(u"\\travel.txt", "travel"), kErrorSuccess);
  // The file is on the card's host folder afterwards and gone from the root, so the move did not
  // leave a copy.
  EXPECT_EQ(MoveFile(u"\\travel.txt", u"\\StorageCard\\travel.txt"), kErrorSuccess);
  EXPECT_EQ(HostRead(card_ + "/travel.txt"), "travel");
  EXPECT_FALSE(HostExists(root_ + "/travel.txt"));
  ASSERT_EQ(CreateFolder(u"\\Folder"), kErrorSuccess);
  // The refused folder move must leave the folder where it was.
  EXPECT_EQ(MoveFile(u"\\Folder", u"\\StorageCard\\Folder"), kErrorNotSameDevice);
  EXPECT_TRUE(HostExists(root_ + "/Folder"));
}

}  // namespace
}  // namespace platform
