// The notification store: timed and event starts as registered, replaced and removed, read back
// as the device's two record sets, refusals that store nothing, the wake-up or start of the
// service, and a corrupt or newer database.
#include "platform/notifications.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/device.h"
#include "platform/utf.h"
#include "support/time_fixtures.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kProgram = u"\\Tools\\record.exe";
constexpr std::u16string_view kOtherProgram = u"\\Tools\\other.exe";

// Only these five fields are set and the rest keep SystemTime's defaults; the values are local
// times, which registration turns into UTC.
SystemTime LocalTime(int y, int mo, int d, int h, int mi) {
  SystemTime st;
  st.year = static_cast<uint16_t>(y);
  st.month = static_cast<uint16_t>(mo);
  st.day = static_cast<uint16_t>(d);
  st.hour = static_cast<uint16_t>(h);
  st.minute = static_cast<uint16_t>(mi);
  return st;
}

// The path a "DB_notify_queue" record's bytes hold from offset 48, up to its terminator.
std::u16string PathInQueueBytes(const std::vector<uint8_t>& bytes) {
  std::u16string path;
  // Characters are read as little-endian UTF-16 pairs, low byte first, and the bound at + 1 < size
  // stops before an odd trailing byte, so no read goes past the end.
  for (size_t at = kNotifyQueuePathOffset; at + 1 < bytes.size(); at += 2) {
    char16_t c = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
    if (c == 0) return path;
    path += c;
  }
  // This is reached only when the bytes end before a zero character; the test fails, but the
  // partial path is still returned so that the caller's comparison reports it too.
  ADD_FAILURE() << "no terminating zero after the path";
  return path;
}

uint64_t LittleEndian(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
  uint64_t value = 0;
  // Byte i fills bits 8*i upward, so the bytes {0x30, 0, 0, 0} read with width 4 give 48.
  for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
  return value;
}

// A device root of its own holding two executable programs, with the service's launcher
// replaced by a counter.
class NotificationsTest : public ::testing::Test {
 protected:
  // Each test gets a fresh mkdtemp root as its device root, so both record sets start empty, and
  // the launcher lambda counts service starts in launches_ instead of starting anything.
  void SetUp() override {
    saved_ = Device();
    char pattern[] = "/tmp/nubrel-notify-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    DeviceConfig config;
    config.root = root_;
    SetDeviceConfig(config);
    MakeProgram("record.exe");
    MakeProgram("other.exe");
    SetNotifyServiceLauncher([this] {
      ++launches_;
      return kErrorSuccess;
    });
  }

  // The launcher is cleared first because its lambda captures this, and the database is closed
  // before the directory that holds it is removed.
  void TearDown() override {
    SetNotifyServiceLauncher({});
    CloseNotifyDatabase();
    SetDeviceConfig(saved_);
    std::error_code ignored;
    // The error_code overload keeps a cleanup failure from throwing out of TearDown.
    fs::remove_all(root_, ignored);
  }

  void MakeProgram(const std::string& name) {
    fs::create_directories(root_ + "/Tools");
    std::string path = root_ + "/Tools/" + name;
    // A shell script that exits 0, made executable by mode 0755, so that registration finds an
    // existing executable file.
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    ::chmod(path.c_str(), 0755);
  }

  std::vector<NotifyRecord> Records(std::u16string_view database) {
    std::vector<NotifyRecord> records;
    // EXPECT is used rather than ASSERT because ASSERT cannot appear in a function that returns a
    // value; on failure the test goes on with the list as returned.
    EXPECT_EQ(ReadNotifyDatabase(database, records), kErrorSuccess);
    return records;
  }

  DeviceConfig saved_;
  std::string root_;
  int launches_ = 0;
};

TEST_F(NotificationsTest, TimedStartReadsAsAQueueRecordWithItsUtcTimeAndPathAtOffset48) {
  // Subtracting two hours from 06:30 gives the 04:30 UTC expected both in the first property and
  // in the bytes at offset 8.
  testsupport::ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  SystemTime at = LocalTime(2031, 7, 14, 6, 30);  // summer time: UTC+2
  ASSERT_EQ(RegisterTimedStart(kProgram, &at), kErrorSuccess);

  std::vector<NotifyRecord> records = Records(kNotifyQueueDatabase);
  ASSERT_EQ(records.size(), 1u);
  const NotifyRecord& record = records[0];
  // A queue record has two properties: the start time as a file-time number, and a byte block.
  ASSERT_EQ(record.properties.size(), 2u);
  ASSERT_EQ(record.properties[0].type, NotifyPropertyType::kFileTime);
  EXPECT_EQ(record.properties[0].number, testsupport::Utc(2031, 7, 14, 4, 30));
  ASSERT_EQ(record.properties[1].type, NotifyPropertyType::kBytes);
  const std::vector<uint8_t>& bytes = record.properties[1].bytes;
  ASSERT_GE(bytes.size(), kNotifyQueuePathOffset);
  // The byte block as checked here holds the path offset (48) in bytes 0 to 3, the timed kind in
  // bytes 4 to 7, the same UTC time in bytes 8 to 15, and the UTF-16 path from offset 48.
  EXPECT_EQ(LittleEndian(bytes, 0, 4), kNotifyQueuePathOffset);
  EXPECT_EQ(LittleEndian(bytes, 4, 4), kNotifyQueueKindTimed);
  EXPECT_EQ(LittleEndian(bytes, 8, 8), testsupport::Utc(2031, 7, 14, 4, 30));
  EXPECT_EQ(PathInQueueBytes(bytes), kProgram);
}

TEST_F(NotificationsTest, ANewTimedStartReplacesTheProgramsOldOneAndNoTimeCancelsIt) {
  SystemTime first = LocalTime(2031, 1, 1, 8, 0);
  SystemTime second = LocalTime(2031, 1, 2, 9, 0);
  SystemTime others = LocalTime(2031, 1, 3, 10, 0);
  ASSERT_EQ(RegisterTimedStart(kProgram, &first), kErrorSuccess);
  ASSERT_EQ(RegisterTimedStart(kOtherProgram, &others), kErrorSuccess);
  // The same program named in other letters is the same program.
  ASSERT_EQ(RegisterTimedStart(u"\\TOOLS\\Record.EXE", &second), kErrorSuccess);

  // Only two starts remain, and the replaced one carries the spelling and time of the latest
  // registration rather than the first.
  std::vector<TimedStart> starts;
  ASSERT_EQ(ListTimedStarts(starts), kErrorSuccess);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].program, u"\\TOOLS\\Record.EXE");
  EXPECT_EQ(starts[0].startUtc, testsupport::Utc(2031, 1, 2, 9, 0));
  EXPECT_EQ(starts[1].program, kOtherProgram);

  // A null time cancels the start, and the lowercase spelling still matches the stored
  // "\\TOOLS\\Record.EXE".
  ASSERT_EQ(RegisterTimedStart(u"\\tools\\record.exe", nullptr), kErrorSuccess);
  ASSERT_EQ(ListTimedStarts(starts), kErrorSuccess);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, kOtherProgram);
}

TEST_F(NotificationsTest, EventStartsAreKeptOncePerEventAndCodeZeroRemovesAllOfTheProgram) {
  // Registering the same program and event twice keeps a single record, so four calls leave three
  // records.
  ASSERT_EQ(RegisterEventStart(kProgram, kNotifyEventNetConnect), kErrorSuccess);
  ASSERT_EQ(RegisterEventStart(kProgram, kNotifyEventNetConnect), kErrorSuccess);
  ASSERT_EQ(RegisterEventStart(kProgram, kNotifyEventRs232Detect), kErrorSuccess);
  ASSERT_EQ(RegisterEventStart(kOtherProgram, kNotifyEventRs232Detect), kErrorSuccess);

  std::vector<NotifyRecord> records = Records(kNotifyEventsDatabase);
  ASSERT_EQ(records.size(), 3u);
  // Each events record holds the program path, a command-line text naming the event, and the event
  // number: net connect is stored as 5 and RS-232 detect as 9.
  struct Row {
    std::u16string_view program;
    std::u16string_view commandLine;
    uint32_t event;
  } expected[] = {
      {kProgram, u"AppRunAtNetConnect", 5},
      {kProgram, u"AppRunAtRs232Detect", 9},
      {kOtherProgram, u"AppRunAtRs232Detect", 9},
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(records[i].properties.size(), 3u);
    EXPECT_EQ(records[i].properties[0].type, NotifyPropertyType::kText);
    EXPECT_EQ(records[i].properties[0].text, expected[i].program);
    EXPECT_EQ(records[i].properties[1].text, expected[i].commandLine);
    EXPECT_EQ(records[i].properties[2].type, NotifyPropertyType::kUint32);
    EXPECT_EQ(records[i].properties[2].number, expected[i].event);
  }

  // kNotifyEventNone under any spelling of the program removes both of its records, which leaves
  // only other.exe's.
  ASSERT_EQ(RegisterEventStart(u"\\TOOLS\\RECORD.EXE", kNotifyEventNone), kErrorSuccess);
  records = Records(kNotifyEventsDatabase);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].properties[0].text, kOtherProgram);
}

TEST_F(NotificationsTest, RefusedRegistrationsStoreNothing) {
  SystemTime valid = LocalTime(2031, 1, 1, 8, 0);
  // There is no 30 February, so a registration at this time must be refused as an invalid
  // parameter.
  SystemTime noDate = LocalTime(2031, 2, 30, 8, 0);
  struct Case {
    const char* what;
    // Lambdas without captures convert to this function pointer, so each case receives both times
    // as arguments instead of capturing them.
    DeviceError (*call)(const SystemTime*, const SystemTime*);
    DeviceError expected;
  } cases[] = {
      {"empty path", [](const SystemTime* v, const SystemTime*) { return RegisterTimedStart(u"", v); },
       kErrorInvalidParameter},
      {"30 February", [](const SystemTime*, const SystemTime* n) { return RegisterTimedStart(kProgram, n); },
       kErrorInvalidParameter},
      {"timed start of a missing program",
       [](const SystemTime* v, const SystemTime*) { return RegisterTimedStart(u"\\Tools\\gone.exe", v); },
       kErrorFileNotFound},
      {"event start of a missing program",
       [](const SystemTime*, const SystemTime*) { return RegisterEventStart(u"\\Tools\\gone.exe", 5); },
       kErrorFileNotFound},
      {"event code 7", [](const SystemTime*, const SystemTime*) { return RegisterEventStart(kProgram, 7); },
       kErrorInvalidParameter},
      {"a zero inside the path",
       [](const SystemTime*, const SystemTime*) {
         // The explicit length of 8 keeps the embedded zero and the trailing x inside the view,
         // whereas a view built from the literal alone would stop at the zero.
         return RegisterEventStart(std::u16string_view(u"\\Tools\0x", 8), 5);
       },
       kErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each call receives the valid time first and the impossible date second.
    EXPECT_EQ(c.call(&valid, &noDate), c.expected);
  }
  // Besides returning the right codes, no refused call may leave a record in either set or start
  // the service.
  EXPECT_TRUE(Records(kNotifyQueueDatabase).empty());
  EXPECT_TRUE(Records(kNotifyEventsDatabase).empty());
  EXPECT_EQ(launches_, 0);

  // Taking back what a program that no longer exists registered always works.
  EXPECT_EQ(RegisterTimedStart(u"\\Tools\\gone.exe", nullptr), kErrorSuccess);
  // Removal does not need the program file to exist, whereas adding a start for the same missing
  // file reports kErrorFileNotFound.
  EXPECT_EQ(RegisterEventStart(u"\\Tools\\gone.exe", kNotifyEventNone), kErrorSuccess);
}

TEST_F(NotificationsTest, AStartIsTakenByOneCallerOnly) {
  SystemTime at = LocalTime(2031, 1, 1, 8, 0);
  ASSERT_EQ(RegisterTimedStart(kProgram, &at), kErrorSuccess);
  std::vector<TimedStart> starts;
  ASSERT_EQ(ListTimedStarts(starts), kErrorSuccess);
  ASSERT_EQ(starts.size(), 1u);
  bool first = false, second = true;
  // Both takes of the same id succeed, but only the first reports that it got the start; second
  // starts as true, so a false proves that the call wrote it.
  ASSERT_EQ(TakeTimedStart(starts[0].id, first), kErrorSuccess);
  ASSERT_EQ(TakeTimedStart(starts[0].id, second), kErrorSuccess);
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  // Taking the start also deletes its queue record.
  EXPECT_TRUE(Records(kNotifyQueueDatabase).empty());
}

TEST_F(NotificationsTest, ARegistrationStartsTheServiceWhenNoneRunsAndWakesARunningOne) {
  SystemTime at = LocalTime(2031, 1, 1, 8, 0);
  ASSERT_EQ(RegisterTimedStart(kProgram, &at), kErrorSuccess);
  // No FIFO exists yet, so the first registration finds no running service and calls the launcher.
  EXPECT_EQ(launches_, 1);

  // A service is whoever holds the FIFO open for reading.
  ASSERT_EQ(::mkfifo(NotifyWakePath().c_str(), 0600), 0);
  // O_NONBLOCK lets a read-only open succeed with no writer, and this open reader then makes the
  // FIFO count as a running service.
  int service = ::open(NotifyWakePath().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(service, 0);
  ASSERT_EQ(RegisterEventStart(kProgram, kNotifyEventRs232Detect), kErrorSuccess);
  EXPECT_EQ(launches_, 1);
  char byte = 0;
  // Instead of launching, the registration must have written at least one byte to the FIFO, and
  // the nonblocking read returns 1 only if that byte arrived.
  EXPECT_EQ(::read(service, &byte, 1), 1) << "the service was not woken";
  ::close(service);

  // Taking starts away needs no service; adding one with nobody reading the FIFO starts it.
  ASSERT_EQ(RegisterEventStart(kProgram, kNotifyEventNone), kErrorSuccess);
  ASSERT_EQ(RegisterTimedStart(kProgram, nullptr), kErrorSuccess);
  // Removals neither launch the service nor need the FIFO, so the count stays at 1.
  EXPECT_EQ(launches_, 1);
  ASSERT_EQ(RegisterEventStart(kProgram, kNotifyEventNetConnect), kErrorSuccess);
  // After the close the FIFO still exists but has no reader, so the next addition launches again.
  EXPECT_EQ(launches_, 2) << "a FIFO nobody reads is no service";
}

TEST_F(NotificationsTest, ACorruptDatabaseIsSetAsideAndAFreshOneServes) {
  fs::create_directories(DevicePrivateFolder());
  // 4096 'x' bytes do not form a valid SQLite file, so opening this database must treat it as
  // corrupt.
  std::ofstream(DevicePrivateFolder() + "/notify.db") << std::string(4096, 'x');
  // The counter is read before and after, and the test checks an increase of one rather than an
  // absolute value.
  int setAsideBefore = NotifyDatabasesSetAside();

  EXPECT_TRUE(Records(kNotifyQueueDatabase).empty());
  EXPECT_EQ(NotifyDatabasesSetAside(), setAsideBefore + 1);
  // The bad file is kept under the .corrupt name, and a new database takes its place for the
  // registration that follows.
  EXPECT_TRUE(fs::exists(DevicePrivateFolder() + "/notify.db.corrupt"));
  SystemTime at = LocalTime(2031, 1, 1, 8, 0);
  EXPECT_EQ(RegisterTimedStart(kProgram, &at), kErrorSuccess);
  EXPECT_EQ(Records(kNotifyQueueDatabase).size(), 1u);
}

TEST_F(NotificationsTest, ADatabaseOfANewerVersionCannotBeReadAndIsLeftAlone) {
  SystemTime at = LocalTime(2031, 1, 1, 8, 0);
  ASSERT_EQ(RegisterTimedStart(kProgram, &at), kErrorSuccess);
  // The database is closed so that the test's own SQLite connection can change the file and the
  // next call opens it again.
  CloseNotifyDatabase();
  std::string path = DevicePrivateFolder() + "/notify.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Once the file's user_version is raised to 7, both reading and registering return
  // kErrorBadConfiguration, and unlike the corrupt case the file is not renamed.
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  std::vector<NotifyRecord> records;
  EXPECT_EQ(ReadNotifyDatabase(kNotifyQueueDatabase, records), kErrorBadConfiguration);
  EXPECT_EQ(RegisterTimedStart(kProgram, &at), kErrorBadConfiguration);
  EXPECT_FALSE(fs::exists(path + ".corrupt"));
}

TEST_F(NotificationsTest, OnlyTheTwoRecordSetsExist) {
  std::vector<NotifyRecord> records;
  // Record-set names match without regard to case, and an unknown name reports kErrorFileNotFound
  // rather than an empty list.
  EXPECT_EQ(ReadNotifyDatabase(u"db_NOTIFY_queue", records), kErrorSuccess);
  EXPECT_EQ(ReadNotifyDatabase(u"DB_notify_other", records), kErrorFileNotFound);
}

}  // namespace
}  // namespace platform
