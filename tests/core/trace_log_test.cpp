// The trace log on a temporary device with a pinned clock: the exact line of every entry form,
// appending across open and close, entries while off, a failed open, the sharing of the open
// file, long texts cut on a character boundary, and threads writing at once. Also ShowHelp,
// through a stand-in for the host's opener.
#include "core/trace_log.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include "support/time_fixtures.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/help.h"
#include "platform/code_pages.h"
#include "platform/device_time.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/threads.h"
#include "platform/utf.h"
#include "shared/temp_device.h"

namespace nubrel {
namespace {

using testsupport::Utc;
using testsupport::ZoneScope;

using platform::FileTime;
using nubrel::testing::ReadHostFile;
using nubrel::testing::TempDevice;
using nubrel::testing::WriteHostFile;

// "[0000abcd] " for the calling thread, as a reader of the log expects it.
std::string IdHead(uint32_t id) {
  // 16 bytes hold "[", eight hex digits, "] " and the terminator. %08x pads to exactly eight
  // digits, so id 0xabcd gives "[0000abcd] ".
  char text[16];
  std::snprintf(text, sizeof text, "[%08x] ", id);
  return text;
}

// Splits on '\n'. getline does not yield an empty piece after the final newline, so the count
// equals the number of entries.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A device with a channel storage folder, the clock pinned at 15 March 2024 13:04:05.067 UTC.
class TraceLogTest : public ::testing::Test {
 protected:
  // keep.txt makes the Channels folder exist, so TraceOpen can create the log there. The pinned
  // clock makes every head read 13:04:05.067.
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    ResetTraceLog();
    WriteHostFile(device_.Host("My Documents/Channels/keep.txt"), "x");
    platform::PinClock(Utc(2024, 3, 15, 13, 4, 5, 67));
  }
  void TearDown() override {
    ResetTraceLog();
    platform::UnpinClock();
  }
  std::string LogBytes() const { return ReadHostFile(device_.Host("My Documents/Channels/NubrelTrace.log")); }

  // Members initialise in declaration order, so the UTC zone is in force before the device is
  // built and before path_ is computed.
  ZoneScope zone_{"UTC0"};
  TempDevice device_;
  // Resolves to "\My Documents\Channels\NubrelTrace.log", the file LogBytes reads on the host.
  const std::u16string path_ = TraceLogPath(u"\\My Documents\\Channels");
};

TEST(TraceLogPath, IsTheStorageFolderAndTheLogName) {
  // A trailing backslash on the folder is not doubled before the log name.
  const std::pair<std::u16string, std::u16string> rows[] = {
      {u"\\My Documents\\Channels", u"\\My Documents\\Channels\\NubrelTrace.log"},
      {u"\\My Documents\\Channels\\", u"\\My Documents\\Channels\\NubrelTrace.log"},
      {u"\\StorageCard\\Feeds", u"\\StorageCard\\Feeds\\NubrelTrace.log"},
  };
  for (const auto& [folder, path] : rows) {
    SCOPED_TRACE(platform::ToUtf8(folder));
    EXPECT_EQ(platform::ToUtf8(TraceLogPath(folder)), platform::ToUtf8(path));
  }
}

TEST_F(TraceLogTest, EveryEntryFormHasItsExactLine) {
  ASSERT_EQ(TraceOpen(path_), 0u);
  ASSERT_TRUE(TraceIsOn());
  Trace("RETRIEVE: load URL");
  // UTF-16 text is written as UTF-8, including the surrogate pair at the end.
  TraceText("RETRIEVE: channel : ", u"Caf\u00e9 \u2713 \U0001F600");
  // A null text pointer writes only the message, as the third expected line shows.
  TraceText("RETRIEVE: channel : ", static_cast<const char16_t*>(nullptr));
  TraceText("URL : ", std::u16string(u"http://127.0.0.1/feed.xml"));
  TraceText("processItem: ", u"");
  // TraceNumber adds " [n]" after the message; the message already ends in a space, so two spaces
  // appear.
  TraceNumber("HTTP status : ", -404);
  // 4294967296 needs more than 32 bits, so it appears in full only if it is printed as a 64-bit
  // value.
  TraceNumber("retrieved bytes : ", 4294967296LL);
  // The length is given explicitly, and bytes outside ASCII pass through unchanged.
  Trace(std::string_view("raw \xff\x01 bytes", 12));
  TraceClose();
  EXPECT_FALSE(TraceIsOn());

  // Each head is the thread id, then HH:MM:SS.mmm and a space; 67 ms is padded to 067.
  const std::string head = IdHead(platform::CurrentThreadId()) + "13:04:05.067 ";
  EXPECT_EQ(LogBytes(), head + "RETRIEVE: load URL\n" +
                            head + "RETRIEVE: channel : Caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80\n" +
                            head + "RETRIEVE: channel : \n" +
                            head + "URL : http://127.0.0.1/feed.xml\n" +
                            head + "processItem: \n" +
                            head + "HTTP status :  [-404]\n" +
                            head + "retrieved bytes :  [4294967296]\n" +
                            head + "raw \xff\x01 bytes\n");
}

TEST_F(TraceLogTest, HeadShowsLocalTimeOnA24HourClock) {
  ZoneScope east("XST-10");  // 13:04 UTC is 23:04 here
  // Pinned again at 7 ms, which must appear as the three digits 007.
  platform::PinClock(Utc(2024, 3, 15, 13, 4, 5, 7));
  ASSERT_EQ(TraceOpen(path_), 0u);
  Trace("late");
  TraceClose();
  EXPECT_EQ(LogBytes(), IdHead(platform::CurrentThreadId()) + "23:04:05.007 late\n");
}

TEST_F(TraceLogTest, AppendsAcrossOpensAndWritesNothingWhileOff) {
  // The earlier content survives, so opening appends to an existing log rather than truncating it.
  WriteHostFile(device_.Host("My Documents/Channels/NubrelTrace.log"), "an earlier run\n");
  Trace("before the log is on");
  ASSERT_EQ(TraceOpen(path_), 0u);
  Trace("first");
  TraceClose();
  // Entries made while the log is off are dropped, not held back for the next open.
  Trace("while off");
  TraceText("while off", u"text");
  TraceNumber("while off", 1);
  ASSERT_EQ(TraceOpen(path_), 0u);
  Trace("second");
  TraceClose();
  const std::string head = IdHead(platform::CurrentThreadId()) + "13:04:05.067 ";
  EXPECT_EQ(LogBytes(), "an earlier run\n" + head + "first\n" + head + "second\n");
}

TEST_F(TraceLogTest, OpeningWhileOnKeepsTheFirstFile) {
  ASSERT_EQ(TraceOpen(path_), 0u);
  // The second open returns 0 but is ignored: the one entry goes to the first file, and Other.log
  // is never created.
  EXPECT_EQ(TraceOpen(u"\\My Documents\\Other.log"), 0u);
  Trace("one");
  TraceClose();
  EXPECT_FALSE(nubrel::testing::HostExists(device_.Host("My Documents/Other.log")));
  EXPECT_EQ(Lines(LogBytes()).size(), 1u);
}

TEST_F(TraceLogTest, FailedOpenLeavesTheLogOff) {
  const std::u16string rows[] = {
      u"\\No Such Folder\\NubrelTrace.log",     // the folder is not made for the log
      u"\\My Documents\\Channels\\Bad?.log",    // a name the device refuses
      u"\\My Documents\\Channels",              // a folder, not a file
      u"\\Program Files\\Nubrel\\NubrelTrace.log",  // the read-only program folder
  };
  // Each row fails for its own reason, and Trace after each failure must write nothing.
  for (const std::u16string& path : rows) {
    SCOPED_TRACE(platform::ToUtf8(path));
    EXPECT_NE(TraceOpen(path), 0u);
    EXPECT_FALSE(TraceIsOn());
    Trace("nowhere");
  }
  // A failed open does not create the missing folder.
  EXPECT_FALSE(nubrel::testing::HostExists(device_.Host("No Such Folder")));
  // The log still opens afterwards.
  ASSERT_EQ(TraceOpen(path_), 0u);
  EXPECT_TRUE(TraceIsOn());
}

TEST_F(TraceLogTest, OthersMayReadButNotWriteWhileOn) {
  // The log holds the file with write access. A second reader that shares read and write opens it,
  // while a second writer fails with kErrorSharingViolation.
  ASSERT_EQ(TraceOpen(path_), 0u);
  platform::DeviceError error = 0;
  platform::FileHandle reader =
      platform::OpenFile(path_, platform::kAccessRead, platform::kShareRead | platform::kShareWrite,
                         platform::Disposition::kOpenExisting, platform::kFileAttributeNormal, &error);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_EQ(error, 0u);
  platform::FileHandle writer =
      platform::OpenFile(path_, platform::kAccessWrite, platform::kShareRead | platform::kShareWrite,
                         platform::Disposition::kOpenExisting, platform::kFileAttributeNormal, &error);
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(error, platform::kErrorSharingViolation);
}

TEST_F(TraceLogTest, LongTextIsCutWhereACharacterEnds) {
  // The expected bytes assume UTF-8 conversion, so any other code page skips the test.
  if (platform::DefaultCodePage() != platform::kCodePageUtf8) GTEST_SKIP() << "needs a UTF-8 locale";
  struct Row {
    const char* what;
    std::u16string text;
    std::string written;  // what the entry carries after the message
  };
  // The text after the message is capped at 32767 bytes and is cut only between whole characters.
  // Worked cases: "a" plus 8191 four-byte characters is 32765 bytes, and one more would make
  // 32769. For the accents, 16383 two-byte characters are 32766 bytes, and one more would make
  // 32768.
  std::u16string emoji;
  std::string emojiBytes;
  for (int i = 0; i < 8192; ++i) emoji += u"\U0001F600";
  for (int i = 0; i < 8191; ++i) emojiBytes += "\xf0\x9f\x98\x80";
  std::u16string accents(20000, u'\u00e9');
  std::string accentBytes;
  for (int i = 0; i < 16383; ++i) accentBytes += "\xc3\xa9";
  const Row rows[] = {
      {"fits exactly", std::u16string(32767, u'a'), std::string(32767, 'a')},
      {"one byte over", std::u16string(32768, u'a'), std::string(32767, 'a')},
      {"two-byte characters", accents, accentBytes},
      {"four-byte characters", u"a" + emoji, "a" + emojiBytes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row resets the log and deletes the file, so LogBytes holds only this row's single
    // entry.
    ResetTraceLog();
    (void)platform::DeleteFile(path_);  // absent at first
    ASSERT_EQ(TraceOpen(path_), 0u);
    TraceText("T:", row.text);
    TraceClose();
    const std::string expected = IdHead(platform::CurrentThreadId()) + "13:04:05.067 T:" + row.written + "\n";
    const std::string bytes = LogBytes();
    // Comparing the sizes first reports the lengths on failure, and the plain == avoids printing
    // two 32 KB strings.
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected);
  }
}

TEST_F(TraceLogTest, ThreadsNeverMixWithinALine) {
  platform::UnpinClock();  // real times, so entries of different threads really overlap
  ASSERT_EQ(TraceOpen(path_), 0u);
  constexpr int kThreads = 4;
  constexpr int kEntries = 300;
  // Each thread records its own id, so a parsed line's id can be tied to the worker number it
  // names.
  std::vector<uint32_t> ids(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ids, t] {
      ids[t] = platform::CurrentThreadId();
      for (int i = 0; i < kEntries; ++i) {
        const std::string message = "worker " + std::to_string(t) + " entry " + std::to_string(i) + " ";
        switch (i % 3) {
          // i % 97 and i % 89 vary the line lengths from 0 to 96 and 0 to 88 characters, so writes
          // of different sizes overlap.
          case 0: Trace(message + std::string(i % 97, 'p')); break;
          case 1: TraceText(message, std::u16string(i % 89, u'w')); break;
          default: TraceNumber(message, i); break;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  TraceClose();

  // Group 1 is the id, groups 2 and 3 are the worker and entry numbers, and group 4 is the tail:
  // p's, w's, or " [n]" from TraceNumber.
  const std::regex line(R"(\[([0-9a-f]{8})\] \d\d:\d\d:\d\d\.\d{3} worker (\d) entry (\d+) (p*|w*| \[\d+\]))");
  std::vector<int> next(kThreads, 0);
  const std::vector<std::string> lines = Lines(LogBytes());
  // Exactly 1200 lines means no entry was lost and none was split across lines.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kEntries));
  for (const std::string& text : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    const int t = std::stoi(m[2]);
    const int i = std::stoi(m[3]);
    ASSERT_LT(t, kThreads);
    // substr(1, 8) drops the "[" so only the eight hex digits are compared.
    EXPECT_EQ(m[1].str(), IdHead(ids[t]).substr(1, 8)) << text;
    EXPECT_EQ(i, next[t]) << text;  // each thread's entries arrive whole and in order
    next[t] = i + 1;
    const std::string tail = m[4];
    switch (i % 3) {
      case 0: EXPECT_EQ(tail, std::string(i % 97, 'p')) << text; break;
      case 1: EXPECT_EQ(tail, std::string(i % 89, 'w')) << text; break;
      default: EXPECT_EQ(tail, " [" + std::to_string(i) + "]") << text; break;
    }
  }
}

// ---- Help ----

TEST(TraceLogHelpCommandLine, NamesTheHelpFileAndTopic) {
  // A null or empty topic gives the file name with no "#" part.
  const std::pair<const char16_t*, std::u16string> rows[] = {
      {u"Main_Contents", u"file:Nubrel Help.htm#Main_Contents"},
      {u"Options_Display", u"file:Nubrel Help.htm#Options_Display"},
      {nullptr, u"file:Nubrel Help.htm"},
      {u"", u"file:Nubrel Help.htm"},
  };
  for (const auto& [topic, line] : rows) {
    SCOPED_TRACE(topic ? platform::ToUtf8(topic) : "none");
    EXPECT_EQ(platform::ToUtf8(HelpCommandLine(topic)), platform::ToUtf8(line));
  }
}

// The host's opener replaced by a script that writes down what it was given.
class TraceLogShowHelp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    opener_ = device_.base() + "/opener";
    // The script writes its arguments to a .tmp file and then renames it to .args, so
    // OpenerArguments never reads a half-written file.
    WriteHostFile(opener_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
    ::chmod(opener_.c_str(), 0755);
    // SetHostToolOverride makes ShowHelp start this script in place of the host's xdg-open.
    platform::SetHostToolOverride("xdg-open", opener_);
    WriteHostFile(device_.Host("Windows/Nubrel Help.htm"), "<html></html>");
  }
  void TearDown() override { platform::SetHostToolOverride("xdg-open", ""); }

  // What the opener was started with, waiting up to 10 s for it to run.
  std::string OpenerArguments() {
    // 500 tries of 20 ms give the 10 s wait. The .args file is removed afterwards, so the next row
    // waits for its own run.
    const std::string args = opener_ + ".args";
    for (int i = 0; i < 500 && !nubrel::testing::HostExists(args); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string bytes = ReadHostFile(args);
    std::remove(args.c_str());
    return bytes;
  }

  TempDevice device_;
  std::string opener_;
};

TEST_F(TraceLogShowHelp, OpensTheHelpFileAtTheTopic) {
  // The expected argument is a file URL on the host root, with the space written as %20.
  const std::string file = "file://" + device_.root() + "/Windows/Nubrel%20Help.htm";
  const std::pair<const char16_t*, std::string> rows[] = {
      {u"Main_Contents", file + "#Main_Contents\n"},
      {nullptr, file + "\n"},
  };
  for (const auto& [topic, arguments] : rows) {
    SCOPED_TRACE(topic ? platform::ToUtf8(topic) : "none");
    ShowHelp(topic);
    EXPECT_EQ(OpenerArguments(), arguments);
  }
}

std::vector<std::u16string>& HelpViewerAddresses() {
  // The viewer lambda given to SetHelpViewer captures nothing, so it reaches the recorded
  // addresses through this function-local static.
  static std::vector<std::u16string> addresses;
  return addresses;
}

// The program's own viewer, once installed, is given the help file's address at the topic, and
// the host's opener is not started; the file is looked for in "\Windows", then where the
// program ships it. Without the viewer the opener starts again: it is the one start it counts.
TEST_F(TraceLogShowHelp, AnInstalledViewerIsGivenTheHelpFilesAddressAtTheTopic) {
  const std::string counting = device_.base() + "/counting-opener";
  // The counting script appends each first argument to a .log file, so every start of the opener
  // leaves one line.
  WriteHostFile(counting, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.log\"\n");
  ::chmod(counting.c_str(), 0755);
  platform::SetHostToolOverride("xdg-open", counting);
  HelpViewerAddresses().clear();
  SetHelpViewer([](std::u16string_view address) { HelpViewerAddresses().emplace_back(address); });
  ShowHelp(u"keywords");
  ShowHelp(nullptr);
  // With the Windows copy removed, the next lookup falls through to the program folder.
  std::remove(device_.Host("Windows/Nubrel Help.htm").c_str());
  // The test device's own program folder, never the shipped one.
  ASSERT_EQ(platform::Device().programFolder.rfind(device_.base(), 0), 0u);
  WriteHostFile(platform::Device().programFolder + "/Nubrel Help.htm", "<html></html>");
  ShowHelp(u"optionsweb");
  // With the viewer cleared, ShowHelp goes back to starting the opener.
  SetHelpViewer(nullptr);
  const std::vector<std::u16string> expected = {
      u"file:///Windows/Nubrel%20Help.htm#keywords",
      u"file:///Windows/Nubrel%20Help.htm",
      u"file:///Program%20Files/Nubrel/Nubrel%20Help.htm#optionsweb",
  };
  EXPECT_EQ(HelpViewerAddresses(), expected);

  ShowHelp(u"last");
  const std::string log = counting + ".log";
  // Polls for up to 10 s until the "#last" start is logged.
  for (int i = 0; i < 500 && ReadHostFile(log).find("#last") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a stray earlier start lands too
  const std::string started = ReadHostFile(log);
  // The log must hold exactly one line; any start during the viewer calls would have added another
  // before it.
  EXPECT_EQ(started, "file://" + platform::Device().programFolder + "/Nubrel%20Help.htm#last\n")
      << "the opener started while the viewer was installed";
}

}  // namespace
}  // namespace nubrel
