// The buffered writer: what it writes, and that the previous file survives every failure,
// a writer dropped without Close, and a writer process killed in the middle of its file; the
// same for batches of files saved together, killed at any step; and the sweep that takes the
// temporary files of writers that died while leaving those of writers at work.
#include "shared/buffered_file_writer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "shared/file_open.h"
#include "temp_device.h"

namespace nubrel {
namespace {

using testing::HostEntries;
using testing::HostExists;
using testing::PatternBytes;
using testing::ReadHostFile;
using testing::WriteHostFile;

class BufferedFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(device_.valid()); }
  void TearDown() override { SetWriterFaultHookForTests(nullptr); }

  // Writes `bytes` through a writer in pieces of `piece` bytes; returns Close's answer.
  static platform::DeviceError WriteWhole(std::u16string_view path, const std::string& bytes,
                                          size_t piece = 1000) {
    BufferedFileWriter writer;
    if (platform::DeviceError err = writer.Open(path)) return err;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      // Close reports the first failure.
      (void)writer.WriteBytes(std::string_view(bytes).substr(at, piece));
    }
    return writer.Close();
  }

  // Names in a host folder that are temporary files of the writer.
  std::vector<std::string> LeftoverTemporaries(const std::string& relativeFolder) const {
    std::vector<std::string> found;
    for (const std::string& name : HostEntries(device_.Host(relativeFolder))) {
      if (name.ends_with(".nbtmp")) found.push_back(name);
    }
    return found;
  }

  testing::TempDevice device_;
};

TEST_F(BufferedFileWriterTest, WritesExactlyTheBytesGivenAroundTheBufferSize) {
  const size_t kBuffer = BufferedFileWriter::kBufferSize;
  struct Row {
    size_t size;
    size_t piece;
  } rows[] = {
      {0, 1}, {1, 1}, {kBuffer - 1, 4096}, {kBuffer, kBuffer}, {kBuffer + 1, 7},
      {3 * kBuffer + 12345, 5000}, {200000, 200000},  // one write larger than the buffer
  };
  unsigned seed = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.size << " bytes in pieces of " << row.piece);
    const std::string bytes = PatternBytes(row.size, seed++);
    ASSERT_EQ(WriteWhole(u"\\new\\deep\\file.bin", bytes, row.piece), platform::kErrorSuccess);
    EXPECT_EQ(ReadHostFile(device_.Host("new/deep/file.bin")), bytes);
    EXPECT_TRUE(LeftoverTemporaries("new/deep").empty());
  }
}

TEST_F(BufferedFileWriterTest, ReplacesTheWholePreviousFile) {
  WriteHostFile(device_.Host("list.xml"), std::string(100000, 'o'));
  ASSERT_EQ(WriteWhole(u"\\list.xml", "short"), platform::kErrorSuccess);
  EXPECT_EQ(ReadHostFile(device_.Host("list.xml")), "short");  // no tail of the old file
}

TEST_F(BufferedFileWriterTest, WritesTextInTheCodePageAskedWithOptionalEscaping) {
  struct Row {
    std::u16string_view text;
    uint32_t codePage;
    bool escape;
    std::string_view expected;
  } rows[] = {
      {u"a&b<c>\"d'e", 65001, true, "a&amp;b&lt;c&gt;&quot;d&apos;e"},
      {u"a&b<c>\"d'e", 65001, false, "a&b<c>\"d'e"},
      {u"&amp;", 65001, true, "&amp;amp;"},  // escaping is not idempotent, and must not be
      {u"caf\u00e9 \u20ac \U0001F600", 65001, false, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {u"caf\u00e9 \u20ac", 1252, false, "caf\xE9 \x80"},
      {u"<\u00e9>", 1252, true, "&lt;\xE9&gt;"},
      {u"\u4e2d", 1252, false, "?"},
      {u"a\x01" u"b\tc\r\n\x1F\xFFFE" u"d", 65001, true, "ab\tc\r\nd"},  // XML cannot hold them
      {u"a\x01" u"b", 65001, false, "a\x01" "b"},                        // unescaped: raw
      {u"x\xD800y", 65001, true, "x\xEF\xBF\xBDy"},                      // a lone surrogate
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.text) + " in " + std::to_string(row.codePage));
    BufferedFileWriter writer;
    ASSERT_EQ(writer.Open(u"\\text.xml"), platform::kErrorSuccess);
    EXPECT_TRUE(writer.WriteText(row.text, row.codePage, row.escape));
    ASSERT_EQ(writer.Close(), platform::kErrorSuccess);
    EXPECT_EQ(ReadHostFile(device_.Host("text.xml")), row.expected);
  }
}

TEST_F(BufferedFileWriterTest, RefusedOpensLeaveTheTargetAlone) {
  WriteHostFile(device_.base() + "/program/shipped.xml", "shipped");
  std::filesystem::create_directories(device_.Host("folder.xml"));
  struct Row {
    std::u16string_view path;
    platform::DeviceError expected;
  } rows[] = {
      {u"", platform::kErrorInvalidName},
      {u"\\dir\\", platform::kErrorInvalidName},
      {u"\\Program Files\\Nubrel\\shipped.xml", platform::kErrorAccessDenied},
      {u"\\folder.xml", platform::kErrorAccessDenied},
      {u"\\StorageCard\\x.xml", platform::kErrorPathNotFound},  // no card in this device
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.path));
    BufferedFileWriter writer;
    EXPECT_EQ(writer.Open(row.path), row.expected);
    EXPECT_FALSE(writer.WriteBytes("data"));
    EXPECT_EQ(writer.Close(), row.expected);
  }
  EXPECT_EQ(ReadHostFile(device_.base() + "/program/shipped.xml"), "shipped");
  EXPECT_EQ(HostEntries(device_.base() + "/program").size(), 1u);
  EXPECT_TRUE(testing::HostIsFolder(device_.Host("folder.xml")));
  EXPECT_FALSE(HostExists(device_.Host("dir")));

  BufferedFileWriter neverOpened;
  EXPECT_FALSE(neverOpened.WriteText(u"x"));
  EXPECT_EQ(neverOpened.Close(), platform::kErrorInvalidHandle);
}

TEST_F(BufferedFileWriterTest, ReadOnlyAttributeIsKeptAndProtectsTheFile) {
  BufferedFileWriter writer;
  ASSERT_EQ(writer.Open(u"\\locked.xml", platform::kFileAttributeReadOnly), platform::kErrorSuccess);
  EXPECT_TRUE(writer.WriteBytes("first"));
  ASSERT_EQ(writer.Close(), platform::kErrorSuccess);
  uint32_t attributes = 0;
  ASSERT_EQ(platform::GetFileAttributes(u"\\locked.xml", attributes), platform::kErrorSuccess);
  EXPECT_TRUE(attributes & platform::kFileAttributeReadOnly);

  EXPECT_EQ(WriteWhole(u"\\locked.xml", "second"), platform::kErrorAccessDenied);
  EXPECT_EQ(ReadHostFile(device_.Host("locked.xml")), "first");
  EXPECT_TRUE(LeftoverTemporaries("").empty());
}

TEST_F(BufferedFileWriterTest, AFailureAtAnyStepLeavesThePreviousFileWhole) {
  const std::string previous = PatternBytes(50000, 11);
  const std::string next = PatternBytes(3 * BufferedFileWriter::kBufferSize + 100, 12);
  std::set<WriterStep> failedSteps;
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(::testing::Message() << "failing step " << failAt);
    WriteHostFile(device_.Host("ch/items.xml"), previous);
    int step = 0;
    bool injected = false;
    SetWriterFaultHookForTests([&](WriterStep kind) -> platform::DeviceError {
      ++step;
      if (step == failAt) {
        failedSteps.insert(kind);
        injected = true;
        return platform::kErrorDiskFull;
      }
      // Later steps must not run, and if they did they must not replace the first error.
      return step > failAt ? platform::kErrorAccessDenied : platform::kErrorSuccess;
    });
    const platform::DeviceError result = WriteWhole(u"\\ch\\items.xml", next, 10000);
    SetWriterFaultHookForTests(nullptr);
    EXPECT_TRUE(LeftoverTemporaries("ch").empty());
    if (!injected) {  // past the last step: the write goes through
      EXPECT_EQ(result, platform::kErrorSuccess);
      EXPECT_EQ(ReadHostFile(device_.Host("ch/items.xml")), next);
      break;
    }
    EXPECT_EQ(result, platform::kErrorDiskFull);
    EXPECT_EQ(ReadHostFile(device_.Host("ch/items.xml")), previous);
    ASSERT_LT(failAt, 100) << "the write never finished";
  }
  EXPECT_EQ(failedSteps, (std::set<WriterStep>{WriterStep::kOpen, WriterStep::kWrite,
                                               WriterStep::kFlush, WriterStep::kReplace}));
}

TEST_F(BufferedFileWriterTest, NothingIsWrittenAfterAFailedWrite) {
  WriteHostFile(device_.Host("old.xml"), "old");
  int writes = 0;
  SetWriterFaultHookForTests([&](WriterStep kind) -> platform::DeviceError {
    if (kind != WriterStep::kWrite) return platform::kErrorSuccess;
    return ++writes == 1 ? platform::kErrorDiskFull : platform::kErrorSuccess;
  });
  BufferedFileWriter writer;
  ASSERT_EQ(writer.Open(u"\\old.xml"), platform::kErrorSuccess);
  EXPECT_FALSE(writer.WriteBytes(std::string(BufferedFileWriter::kBufferSize, 'a')));
  EXPECT_EQ(writer.Error(), platform::kErrorDiskFull);
  EXPECT_TRUE(LeftoverTemporaries("").empty());  // removed at the failure, not at Close
  EXPECT_FALSE(writer.WriteBytes(std::string(BufferedFileWriter::kBufferSize, 'b')));
  EXPECT_FALSE(writer.WriteText(u"more"));
  EXPECT_EQ(writer.Close(), platform::kErrorDiskFull);
  EXPECT_EQ(writer.Close(), platform::kErrorDiskFull);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(ReadHostFile(device_.Host("old.xml")), "old");
}

TEST_F(BufferedFileWriterTest, UnknownCodePageFailsTheFile) {
  WriteHostFile(device_.Host("old.xml"), "old");
  BufferedFileWriter writer;
  ASSERT_EQ(writer.Open(u"\\old.xml"), platform::kErrorSuccess);
  EXPECT_TRUE(writer.WriteText(u"fine"));
  EXPECT_FALSE(writer.WriteText(u"x", 12345));
  EXPECT_EQ(writer.Close(), platform::kErrorInvalidParameter);
  EXPECT_EQ(ReadHostFile(device_.Host("old.xml")), "old");
}

TEST_F(BufferedFileWriterTest, DroppedWriterLeavesTheTargetAsItWas) {
  WriteHostFile(device_.Host("keep.xml"), "old");
  {
    BufferedFileWriter writer;
    ASSERT_EQ(writer.Open(u"\\keep.xml"), platform::kErrorSuccess);
    // Never closed: only the discard matters.
    (void)writer.WriteBytes(std::string(2 * BufferedFileWriter::kBufferSize, 'n'));
  }
  EXPECT_EQ(ReadHostFile(device_.Host("keep.xml")), "old");
  {
    BufferedFileWriter writer;
    ASSERT_EQ(writer.Open(u"\\fresh.xml"), platform::kErrorSuccess);
    (void)writer.WriteBytes("never closed");  // never closed: only the discard matters
    writer.Discard();
    EXPECT_NE(writer.Close(), platform::kErrorSuccess);
  }
  EXPECT_FALSE(HostExists(device_.Host("fresh.xml")));
  EXPECT_TRUE(LeftoverTemporaries("").empty());
}

TEST_F(BufferedFileWriterTest, ReadersOfTheOldFileAreUndisturbedUntilTheRename) {
  const std::string previous = PatternBytes(40000, 21);
  const std::string next = PatternBytes(90000, 22);
  WriteHostFile(device_.Host("shared.xml"), previous);
  BufferedFileWriter writer;
  ASSERT_EQ(writer.Open(u"\\shared.xml"), platform::kErrorSuccess);
  ASSERT_TRUE(writer.WriteBytes(next));  // two buffers already on storage
  {
    platform::DeviceError error = 0;
    platform::FileHandle reader = platform::OpenFile(u"\\shared.xml", platform::kAccessRead,
                                                     platform::kShareRead,
                                                     platform::Disposition::kOpenExisting,
                                                     platform::kFileAttributeNormal, &error);
    ASSERT_TRUE(reader.IsOpen()) << error;
    std::string seen(previous.size() + 10, '\0');
    size_t read = 0;
    ASSERT_EQ(platform::ReadFile(reader, seen.data(), seen.size(), read), platform::kErrorSuccess);
    seen.resize(read);
    EXPECT_EQ(seen, previous);
  }
  ASSERT_EQ(writer.Close(), platform::kErrorSuccess);
  EXPECT_EQ(ReadHostFile(device_.Host("shared.xml")), next);
}

TEST_F(BufferedFileWriterTest, ALeftoverOfACrashIsOverwritten) {
  for (uint32_t leftoverAttributes :
       {platform::kFileAttributeNormal, platform::kFileAttributeHidden,
        platform::kFileAttributeReadOnly | platform::kFileAttributeHidden}) {
    SCOPED_TRACE(leftoverAttributes);
    WriteHostFile(device_.Host("ch/list.xml.nbtmp"), std::string(70000, 'j'));
    ASSERT_EQ(platform::SetFileAttributes(u"\\ch\\list.xml.nbtmp", leftoverAttributes),
              platform::kErrorSuccess);
    ASSERT_EQ(WriteWhole(u"\\ch\\list.xml", "fresh"), platform::kErrorSuccess);
    EXPECT_EQ(ReadHostFile(device_.Host("ch/list.xml")), "fresh");
    EXPECT_TRUE(LeftoverTemporaries("ch").empty());
    // The crashed write's attributes do not ride along into the new file.
    uint32_t attributes = 0;
    ASSERT_EQ(platform::GetFileAttributes(u"\\ch\\list.xml", attributes), platform::kErrorSuccess);
    EXPECT_EQ(attributes, platform::kFileAttributeNormal);
  }
}

// THE kill test: a writer process killed in the middle of its file leaves the previous file
// byte for byte, and the next write of the same file goes through and leaves nothing behind.
TEST_F(BufferedFileWriterTest, KilledWriterProcessLeavesThePreviousFileWhole) {
  const std::string previous = PatternBytes(150000, 31);
  ASSERT_EQ(WriteWhole(u"\\ch\\items.xml", previous, 4096), platform::kErrorSuccess);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only simple work here, and _exit: the child must never return into the test runner.
    ::close(ready[0]);
    BufferedFileWriter writer;
    if (writer.Open(u"\\ch\\items.xml")) ::_exit(2);
    const std::string chunk = PatternBytes(4096, 32);
    for (int i = 0; i < 5000; ++i) {  // ~10 s at most, far longer than the parent waits
      if (!writer.WriteBytes(chunk)) ::_exit(3);
      if (i == 20) {  // 84 KB in: two full buffers are in the temporary file by now
        const char signal = 1;
        if (::write(ready[1], &signal, 1) != 1) ::_exit(4);
      }
      ::usleep(2000);
    }
    ::_exit(5);
  }
  ::close(ready[1]);
  pollfd waitFor{ready[0], POLLIN, 0};
  const int polled = ::poll(&waitFor, 1, 10000);
  char signal = 0;
  const ssize_t got = polled == 1 ? ::read(ready[0], &signal, 1) : -1;
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ASSERT_EQ(got, 1) << "the child never reported that it was writing";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the child ended by itself with " << status;

  EXPECT_EQ(ReadHostFile(device_.Host("ch/items.xml")), previous);
  // The child really was in the middle: its half-written temporary file is still there.
  EXPECT_EQ(LeftoverTemporaries("ch"), std::vector<std::string>{"items.xml.nbtmp"});

  const std::string next = PatternBytes(70000, 33);
  ASSERT_EQ(WriteWhole(u"\\ch\\items.xml", next), platform::kErrorSuccess);
  EXPECT_EQ(ReadHostFile(device_.Host("ch/items.xml")), next);
  EXPECT_TRUE(LeftoverTemporaries("ch").empty());
}

// ---- Batches ----

// One file of a batch: where it goes, what it held before (nullopt: nothing) and what it gets.
struct BatchFile {
  std::u16string path;
  std::optional<std::string> before;
  std::string after;
  uint32_t attributes = platform::kFileAttributeNormal;
};

// What became of each file of a batch: the answer of its writer (joining), and of its done.
struct BatchOutcome {
  std::vector<platform::DeviceError> joined;
  std::vector<std::optional<platform::DeviceError>> done;  // nullopt: never called
  platform::DeviceError committed = 0;
};

class BufferedFileWriterBatchTest : public BufferedFileWriterTest {
 protected:
  // Files in two folders, some replacing a file, some new (one in a folder not made yet), one of
  // several buffers.
  std::vector<BatchFile> SampleFiles() const {
    return {
        {u"\\ch\\a.xml", PatternBytes(20000, 41), PatternBytes(3 * BufferedFileWriter::kBufferSize + 100, 42)},
        {u"\\ch\\b.xml", "old b", "new b"},
        {u"\\new\\c.xml", std::nullopt, "new c"},
        {u"\\ch\\d.xml", std::nullopt, PatternBytes(5000, 43)},
    };
  }

  void PutBefore(const std::vector<BatchFile>& files) const {
    for (const BatchFile& file : files) {
      const std::string host = device_.Host(file.path);
      std::filesystem::remove(host);
      if (file.before) WriteHostFile(host, *file.before);
    }
  }

  // Writes every file through the batch in pieces of 10000 bytes; Commit when asked. The
  // outcome must outlive the batch, which reports to it.
  static void RunBatch(FileWriteBatch& batch, const std::vector<BatchFile>& files,
                       BatchOutcome& outcome, bool commit = true) {
    outcome = BatchOutcome{};
    outcome.done.assign(files.size(), std::nullopt);
    for (size_t i = 0; i < files.size(); ++i) {
      BufferedFileWriter writer;
      platform::DeviceError error =
          batch.Open(writer, files[i].path, files[i].attributes,
                     [&outcome, i](platform::DeviceError result) { outcome.done[i] = result; });
      if (!error) {
        for (size_t at = 0; at < files[i].after.size(); at += 10000) {
          // Close reports the first failure.
          (void)writer.WriteBytes(std::string_view(files[i].after).substr(at, 10000));
        }
        error = writer.Close();
      }
      outcome.joined.push_back(error);
    }
    if (commit) outcome.committed = batch.Commit();
  }

  // Whole old or whole new: the new bytes, or (nullopt) the old ones; fails the test otherwise.
  bool HoldsNew(const BatchFile& file) const {
    const std::string host = device_.Host(file.path);
    if (HostExists(host) && ReadHostFile(host) == file.after) return true;
    if (file.before) {
      EXPECT_EQ(ReadHostFile(host), *file.before) << platform::ToUtf8(file.path) << " is torn";
    } else {
      EXPECT_FALSE(HostExists(host)) << platform::ToUtf8(file.path) << " is torn";
    }
    return false;
  }

  size_t TemporariesLeft() const {
    return LeftoverTemporaries("ch").size() + LeftoverTemporaries("new").size();
  }
};

TEST_F(BufferedFileWriterBatchTest, PutsEveryFileInPlaceWithOneWaitForStorage) {
  for (platform::FlushMethod method :
       {platform::FlushMethod::kFileSystems, platform::FlushMethod::kEachFile}) {
    SCOPED_TRACE(static_cast<int>(method));
    std::vector<BatchFile> files = SampleFiles();
    files[1].attributes = platform::kFileAttributeReadOnly;
    files[3].attributes = platform::kFileAttributeHidden;
    PutBefore(files);
    std::vector<WriterStep> steps;
    SetWriterFaultHookForTests([&](WriterStep step) -> platform::DeviceError {
      steps.push_back(step);
      return platform::kErrorSuccess;
    });

    BatchOutcome outcome;
    FileWriteBatch batch(0, method);
    RunBatch(batch, files, outcome, /*commit=*/false);
    // Until the commit every target is as it was, and the new bytes wait beside them.
    EXPECT_EQ(batch.Pending(), files.size());
    for (const BatchFile& file : files) EXPECT_FALSE(HoldsNew(file));
    EXPECT_EQ(TemporariesLeft(), files.size());

    EXPECT_EQ(batch.Commit(), platform::kErrorSuccess);
    SetWriterFaultHookForTests(nullptr);
    EXPECT_EQ(batch.Pending(), 0u);
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(platform::ToUtf8(files[i].path));
      EXPECT_EQ(outcome.joined[i], platform::kErrorSuccess);
      EXPECT_EQ(outcome.done[i], std::optional<platform::DeviceError>(0));
      EXPECT_TRUE(HoldsNew(files[i]));
    }
    EXPECT_EQ(TemporariesLeft(), 0u);
    uint32_t attributes = 0;
    ASSERT_EQ(platform::GetFileAttributes(u"\\ch\\b.xml", attributes), platform::kErrorSuccess);
    EXPECT_EQ(attributes, platform::kFileAttributeReadOnly);
    ASSERT_EQ(platform::GetFileAttributes(u"\\ch\\d.xml", attributes), platform::kErrorSuccess);
    EXPECT_EQ(attributes, platform::kFileAttributeHidden);

    // The order that survives a power cut: every file written, all made durable at once, and
    // only then any rename.
    const auto flush = std::find(steps.begin(), steps.end(), WriterStep::kFlush);
    ASSERT_NE(flush, steps.end());
    EXPECT_EQ(std::count(steps.begin(), steps.end(), WriterStep::kFlush), 1);
    EXPECT_EQ(std::count(flush, steps.end(), WriterStep::kReplace), 4);
    EXPECT_EQ(std::count(steps.begin(), flush, WriterStep::kOpen), 4);
    EXPECT_EQ(std::count(flush, steps.end(), WriterStep::kWrite), 0);
  }
}

TEST_F(BufferedFileWriterBatchTest, AFailureAtAnyStepLeavesEveryFileWholeOldOrNew) {
  const std::vector<BatchFile> files = SampleFiles();
  std::set<WriterStep> failedSteps;
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(::testing::Message() << "failing step " << failAt);
    PutBefore(files);
    int step = 0;
    std::optional<WriterStep> failed;
    SetWriterFaultHookForTests([&](WriterStep kind) -> platform::DeviceError {
      if (++step != failAt) return platform::kErrorSuccess;
      failed = kind;
      return platform::kErrorDiskFull;
    });
    BatchOutcome outcome;
    FileWriteBatch batch;
    RunBatch(batch, files, outcome);
    SetWriterFaultHookForTests(nullptr);
    EXPECT_EQ(TemporariesLeft(), 0u);

    size_t kept = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(platform::ToUtf8(files[i].path));
      const bool isNew = HoldsNew(files[i]);
      if (!isNew) ++kept;
      if (outcome.joined[i]) {
        // Refused while it was written: never part of the batch.
        EXPECT_EQ(outcome.joined[i], platform::kErrorDiskFull);
        EXPECT_FALSE(outcome.done[i].has_value());
        EXPECT_FALSE(isNew);
      } else {
        ASSERT_TRUE(outcome.done[i].has_value());
        EXPECT_EQ(*outcome.done[i] == 0, isNew) << "the report must say where the file is";
      }
    }
    if (!failed) {  // past the last step: everything goes through
      EXPECT_EQ(kept, 0u);
      EXPECT_EQ(outcome.committed, platform::kErrorSuccess);
      break;
    }
    failedSteps.insert(*failed);
    // One wait for storage covers every file, so its failure keeps them all; any other step
    // costs its own file only.
    EXPECT_EQ(kept, *failed == WriterStep::kFlush ? files.size() : 1u);
    const bool joinFailed = *failed == WriterStep::kOpen || *failed == WriterStep::kWrite;
    EXPECT_EQ(outcome.committed, joinFailed ? platform::kErrorSuccess : platform::kErrorDiskFull);
    ASSERT_LT(failAt, 100) << "the batch never finished";
  }
  EXPECT_EQ(failedSteps, (std::set<WriterStep>{WriterStep::kOpen, WriterStep::kWrite,
                                               WriterStep::kFlush, WriterStep::kReplace}));
}

// The kill test of a batch: a writer process killed before any step of a batch, from the first
// open to the last rename, leaves every file whole, old or new, and exactly the files renamed
// before the kill new. Start-up's sweep then takes the temporary files it left.
TEST_F(BufferedFileWriterBatchTest, KilledAtAnyStepEveryFileIsWholeOldOrNew) {
  const std::vector<BatchFile> files = SampleFiles();
  // The steps of the batch, in order, from a run that is not killed.
  std::vector<WriterStep> steps;
  PutBefore(files);
  SetWriterFaultHookForTests([&](WriterStep step) -> platform::DeviceError {
    steps.push_back(step);
    return platform::kErrorSuccess;
  });
  {
    BatchOutcome outcome;
    FileWriteBatch batch;
    RunBatch(batch, files, outcome);
  }
  SetWriterFaultHookForTests(nullptr);
  ASSERT_EQ(steps.size(), 4 + 7 + 1 + 4u);  // opens, buffers written, the flush, renames

  for (size_t killAt = 0; killAt <= steps.size(); ++killAt) {
    SCOPED_TRACE(::testing::Message() << "killed before step " << killAt + 1);
    PutBefore(files);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Only simple work here, and _exit: the child must never return into the test runner.
      ::close(ready[0]);
      size_t step = 0;
      SetWriterFaultHookForTests([&](WriterStep) -> platform::DeviceError {
        if (step++ == killAt) {
          const char signal = 1;
          if (::write(ready[1], &signal, 1) != 1) ::_exit(4);
          for (;;) ::pause();  // the parent kills us here
        }
        return platform::kErrorSuccess;
      });
      BatchOutcome outcome;
      FileWriteBatch batch;
      RunBatch(batch, files, outcome);
      ::_exit(0);
    }
    ::close(ready[1]);
    pollfd waitFor{ready[0], POLLIN, 0};
    const bool paused = ::poll(&waitFor, 1, 10000) == 1 && (waitFor.revents & POLLIN);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    // The last round runs to the end: nothing is left to kill it at.
    ASSERT_EQ(paused, killAt < steps.size());

    const size_t renamed = static_cast<size_t>(
        std::count(steps.begin(), steps.begin() + killAt, WriterStep::kReplace));
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(platform::ToUtf8(files[i].path));
      EXPECT_EQ(HoldsNew(files[i]), i < renamed);
    }
    // What the killed process left is nobody's now; it is not read as data and goes at start-up.
    const size_t left = TemporariesLeft();
    EXPECT_EQ(RemoveStaleTemporaryFiles(u"\\ch") + RemoveStaleTemporaryFiles(u"\\new"), left);
    EXPECT_EQ(TemporariesLeft(), 0u);
  }
  // And the next batch goes through.
  PutBefore(files);
  BatchOutcome outcome;
  FileWriteBatch batch;
  RunBatch(batch, files, outcome);
  EXPECT_EQ(outcome.committed, platform::kErrorSuccess);
  for (const BatchFile& file : files) EXPECT_TRUE(HoldsNew(file));
}

TEST_F(BufferedFileWriterBatchTest, ABatchHoldingAllItMayCommitsBeforeTakingMore) {
  std::vector<BatchFile> files;
  for (int i = 0; i < 7; ++i) {
    files.push_back({u"\\many\\f" + platform::FromUtf8(std::to_string(i)) + u".xml", "old",
                     "new " + std::to_string(i)});
  }
  PutBefore(files);
  int flushes = 0;
  SetWriterFaultHookForTests([&](WriterStep step) -> platform::DeviceError {
    if (step == WriterStep::kFlush) ++flushes;
    return platform::kErrorSuccess;
  });
  BatchOutcome outcome;
  FileWriteBatch batch(/*maxOpenFiles=*/3);
  RunBatch(batch, files, outcome);
  EXPECT_EQ(outcome.committed, platform::kErrorSuccess);
  EXPECT_EQ(flushes, 3);  // after 3, after 6, and the last one at Commit
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(outcome.done[i], std::optional<platform::DeviceError>(0));
    EXPECT_TRUE(HoldsNew(files[i]));
  }
}

TEST_F(BufferedFileWriterBatchTest, TwoFilesForOneTargetLandInTheOrderWritten) {
  WriteHostFile(device_.Host("ch/same.xml"), "old");
  BatchOutcome outcome;
  FileWriteBatch batch;
  RunBatch(batch, {{u"\\ch\\same.xml", "old", "first"}, {u"\\CH\\SAME.XML", "old", "second"}},
           outcome);
  EXPECT_EQ(outcome.joined, (std::vector<platform::DeviceError>{0, 0}));
  EXPECT_EQ(outcome.done[0], std::optional<platform::DeviceError>(0));
  EXPECT_EQ(outcome.done[1], std::optional<platform::DeviceError>(0));
  EXPECT_EQ(ReadHostFile(device_.Host("ch/same.xml")), "second");
  EXPECT_TRUE(LeftoverTemporaries("ch").empty());
}

TEST_F(BufferedFileWriterBatchTest, ABatchDroppedUncommittedLeavesEveryTargetAsItWas) {
  const std::vector<BatchFile> files = SampleFiles();
  PutBefore(files);
  BatchOutcome outcome;
  {
    FileWriteBatch batch;
    RunBatch(batch, files, outcome, /*commit=*/false);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_FALSE(HoldsNew(files[i]));
    EXPECT_EQ(outcome.done[i], std::optional<platform::DeviceError>(platform::kErrorInvalidHandle));
  }
  EXPECT_EQ(TemporariesLeft(), 0u);
}

// ---- Leftovers of writers that died ----

TEST_F(BufferedFileWriterTest, StaleTemporaryFilesGoButThoseOfWritersAtWorkStay) {
  WriteHostFile(device_.Host("ch/a.xml.nbtmp"), "stale");
  WriteHostFile(device_.Host("ch/B.XML.NBTMP"), "stale, other case");
  WriteHostFile(device_.Host("ch/locked.xml.nbtmp"), "stale, read-only and hidden");
  ASSERT_EQ(platform::SetFileAttributes(u"\\ch\\locked.xml.nbtmp",
                                        platform::kFileAttributeReadOnly | platform::kFileAttributeHidden),
            platform::kErrorSuccess);
  WriteHostFile(device_.Host("ch/a.xml"), "data");
  WriteHostFile(device_.Host("ch/nbtmp"), "not a temporary file");
  std::filesystem::create_directories(device_.Host("ch/folder.nbtmp"));
  WriteHostFile(device_.Host("ch/sub/deep.xml.nbtmp"), "stale, one level down");

  // A writer of this process at work: its file is shared for deletion, yet it stays.
  BufferedFileWriter busy;
  ASSERT_EQ(busy.Open(u"\\ch\\busy.xml"), platform::kErrorSuccess);
  ASSERT_TRUE(busy.WriteBytes("in the middle"));
  // A writer of another process at work.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    BufferedFileWriter other;
    const char signal = other.Open(u"\\ch\\other.xml") == 0 ? 'K' : 'E';
    if (::write(ready[1], &signal, 1) != 1) ::_exit(2);
    pollfd waitFor{done[0], POLLIN, 0};
    ::poll(&waitFor, 1, 10000);
    ::_exit(0);
  }
  pollfd waitFor{ready[0], POLLIN, 0};
  char signal = 0;
  ASSERT_EQ(::poll(&waitFor, 1, 10000), 1);
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  ASSERT_EQ(signal, 'K');

  EXPECT_EQ(RemoveStaleTemporaryFiles(u"\\ch"), 3u);
  std::vector<std::string> left = LeftoverTemporaries("ch");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"busy.xml.nbtmp", "folder.nbtmp", "other.xml.nbtmp"}));
  EXPECT_EQ(ReadHostFile(device_.Host("ch/a.xml")), "data");
  EXPECT_EQ(ReadHostFile(device_.Host("ch/nbtmp")), "not a temporary file");
  EXPECT_TRUE(HostExists(device_.Host("ch/sub/deep.xml.nbtmp")));
  EXPECT_EQ(RemoveStaleTemporaryFiles(u"\\ch\\", /*subfolderLevels=*/1), 1u);
  EXPECT_FALSE(HostExists(device_.Host("ch/sub/deep.xml.nbtmp")));

  // The writers at work finish undisturbed; the other process's file is stale once it is gone.
  ASSERT_EQ(busy.Close(), platform::kErrorSuccess);
  EXPECT_EQ(ReadHostFile(device_.Host("ch/busy.xml")), "in the middle");
  EXPECT_EQ(::write(done[1], "q", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  EXPECT_EQ(RemoveStaleTemporaryFiles(u"\\ch"), 1u);
  EXPECT_EQ(LeftoverTemporaries("ch"), std::vector<std::string>{"folder.nbtmp"});
  EXPECT_EQ(RemoveStaleTemporaryFiles(u"\\nowhere"), 0u);
}

TEST_F(BufferedFileWriterTest, FolderListingsByExtensionNeverTakeATemporaryFile) {
  WriteHostFile(device_.Host("ch/list.opml"), "data");
  WriteHostFile(device_.Host("ch/list.opml.nbtmp"), "half a list");
  WriteHostFile(device_.Host("ch/x.properties.nbtmp"), "half a state");
  for (std::u16string_view pattern : {u"\\ch\\*.opml", u"\\ch\\*.properties", u"\\ch\\*.OPML"}) {
    SCOPED_TRACE(platform::ToUtf8(pattern));
    std::vector<platform::FindData> entries;
    (void)platform::FindFiles(pattern, entries);  // no match leaves the list empty
    for (const platform::FindData& entry : entries) {
      EXPECT_FALSE(platform::ToUtf8(entry.name).ends_with(".nbtmp")) << platform::ToUtf8(entry.name);
    }
  }
}

}  // namespace
}  // namespace nubrel
