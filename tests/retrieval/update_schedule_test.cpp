// The updater's registrations as the reader keeps them: what each automatic-update mode
// registers, a future start kept and a missed one replaced, the event of older devices, an
// unreadable database, and the Options aftermath. The clock is pinned and the zone is not UTC,
// so a mix-up of local and UTC times shows.
#include "retrieval/update_schedule.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/device.h"
#include "platform/device_time.h"
#include "platform/notifications.h"
#include "platform/processes.h"
#include "shared/temp_device.h"
#include "support/time_fixtures.h"

namespace nubrel {
namespace {

constexpr platform::FileTime kMinute = 600000000ULL;
constexpr std::u16string_view kUpdater = u"\\Windows\\NubrelUpdate.exe";

std::string OwnFolder() {
  char path[PATH_MAX] = {};
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string exe(path, n > 0 ? static_cast<size_t>(n) : 0);
  return exe.substr(0, exe.rfind('/'));
}

platform::SystemTime LocalAt(platform::FileTime utc) {
  platform::FileTime local = 0;
  EXPECT_EQ(platform::FileTimeToLocalFileTime(utc, local), platform::kErrorSuccess);
  platform::SystemTime st;
  EXPECT_EQ(platform::FileTimeToSystemTime(local, st), platform::kErrorSuccess);
  return st;
}

class UpdateScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    platform::DeviceConfig config = platform::Device();
    config.programBinDir = OwnFolder();  // where the reader's own program is found
    platform::SetDeviceConfig(config);
    ResetSettings();
    platform::SetNotifyServiceLauncher([] { return platform::kErrorSuccess; });
    platform::SetHostToolOverride("NubrelUpdate", "/bin/true");
    platform::PinClock(now_);
  }

  void TearDown() override {
    platform::UnpinClock();
    platform::SetHostToolOverride("NubrelUpdate", "");
    platform::SetNotifyServiceLauncher({});
    platform::CloseNotifyDatabase();
  }

  std::vector<platform::TimedStart> Timed() {
    std::vector<platform::TimedStart> starts;
    EXPECT_EQ(platform::ListTimedStarts(starts), platform::kErrorSuccess);
    return starts;
  }
  std::vector<platform::EventStart> Events() {
    std::vector<platform::EventStart> starts;
    EXPECT_EQ(platform::ListEventStarts(starts), platform::kErrorSuccess);
    return starts;
  }
  void RegisterUpdaterAtUtc(platform::FileTime utc) {
    platform::SystemTime at = LocalAt(utc);
    ASSERT_EQ(platform::RegisterTimedStart(kUpdater, &at), platform::kErrorSuccess);
  }
  void UseOsVersion(uint32_t major, uint32_t minor) {
    platform::DeviceConfig config = platform::Device();
    config.osVersionMajor = major;
    config.osVersionMinor = minor;
    platform::SetDeviceConfig(config);
  }

  testsupport::ZoneScope zone_{"CET-1"};  // local time is UTC + 1 hour all year
  testing::TempDevice device_;
  const platform::FileTime now_ = testsupport::Utc(2031, 3, 10, 12, 0);
};

TEST_F(UpdateScheduleTest, EachModeRegistersItsStarts) {
  struct Case {
    int32_t type;
    bool timed;
    bool event;
  } cases[] = {{0, false, false}, {1, true, true}, {2, true, false}, {3, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(platform::RegisterTimedStart(kUpdater, nullptr), platform::kErrorSuccess);
    ASSERT_EQ(platform::RegisterEventStart(kUpdater, 0), platform::kErrorSuccess);
    ASSERT_TRUE(SetAutoUpdateType(c.type, false));
    ASSERT_TRUE(SetCheckNewInterval(30, false));

    RegisterUpdaterSchedule();
    std::vector<platform::TimedStart> timed = Timed();
    ASSERT_EQ(timed.size(), c.timed ? 1u : 0u);
    if (c.timed) {
      EXPECT_EQ(timed[0].program, kUpdater);
      EXPECT_EQ(timed[0].startUtc, now_ + 30 * kMinute);
    }
    std::vector<platform::EventStart> events = Events();
    ASSERT_EQ(events.size(), c.event ? 1u : 0u);
    if (c.event) {
      EXPECT_EQ(events[0].program, kUpdater);
      EXPECT_EQ(events[0].eventCode, platform::kNotifyEventNetConnect);
    }
  }
}

TEST_F(UpdateScheduleTest, BelowVersionFiveTheCradledModeWaitsForTheSerialEvent) {
  struct Case {
    uint32_t major, minor, word, event;
  } cases[] = {{4, 21, 0x0415, 9}, {5, 0, 0x0500, 5}, {5, 2, 0x0502, 5}, {6, 0, 0x0600, 5}};
  ASSERT_TRUE(SetAutoUpdateType(1, false));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(platform::RegisterEventStart(kUpdater, 0), platform::kErrorSuccess);
    UseOsVersion(c.major, c.minor);
    EXPECT_EQ(OsVersionWord(), c.word);
    EXPECT_EQ(UpdaterEventCode(), c.event);
    RegisterUpdaterSchedule();
    std::vector<platform::EventStart> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventCode, c.event);
  }
}

TEST_F(UpdateScheduleTest, NeverCancelsAPendingStartAndRemovesTheEventStart) {
  for (platform::FileTime pending : {now_ + 45 * kMinute, now_ - 10 * kMinute}) {
    SCOPED_TRACE(pending > now_ ? "a future start" : "a missed start");
    RegisterUpdaterAtUtc(pending);
    ASSERT_EQ(platform::RegisterEventStart(kUpdater, 5), platform::kErrorSuccess);
    ASSERT_TRUE(SetAutoUpdateType(0, false));
    RegisterUpdaterSchedule();
    EXPECT_TRUE(Timed().empty());
    EXPECT_TRUE(Events().empty());
  }
}

TEST_F(UpdateScheduleTest, AFutureStartIsKeptAndAMissedOneIsReplacedByOneAMinuteAway) {
  struct Case {
    const char* name;
    platform::FileTime pending;
    platform::FileTime expected;
  } cases[] = {
      {"a future start stays", now_ + 45 * kMinute, now_ + 45 * kMinute},
      {"a start due right now stays", now_, now_},
      {"a missed start is replaced", now_ - 10 * kMinute, now_ + kMinute},
  };
  ASSERT_TRUE(SetAutoUpdateType(2, false));
  ASSERT_TRUE(SetCheckNewInterval(240, false));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegisterUpdaterAtUtc(c.pending);
    ScheduledStart found = LatestScheduledStart();
    EXPECT_TRUE(found.found);
    EXPECT_TRUE(found.hasTime);
    EXPECT_EQ(found.localTime, c.pending + 60 * kMinute) << "read back as local time";
    RegisterUpdaterSchedule();
    std::vector<platform::TimedStart> timed = Timed();
    ASSERT_EQ(timed.size(), 1u);
    EXPECT_EQ(timed[0].startUtc, c.expected);
  }
}

TEST_F(UpdateScheduleTest, TheEventStartIsKeptInTheCradledModeOnly) {
  ASSERT_TRUE(SetAutoUpdateType(1, false));
  ASSERT_EQ(platform::RegisterEventStart(kUpdater, 5), platform::kErrorSuccess);
  RegisterUpdaterSchedule();
  ASSERT_EQ(Events().size(), 1u);
  ASSERT_TRUE(SetAutoUpdateType(2, false));
  RegisterUpdaterSchedule();
  EXPECT_TRUE(Events().empty());
}

TEST_F(UpdateScheduleTest, AnIntervalBelowAMinuteCountsAsTheDefaultHour) {
  ASSERT_TRUE(SetAutoUpdateType(3, false));
  ASSERT_TRUE(SetCheckNewInterval(-1, false));
  RegisterUpdaterSchedule();
  std::vector<platform::TimedStart> timed = Timed();
  ASSERT_EQ(timed.size(), 1u);
  EXPECT_EQ(timed[0].startUtc, now_ + 60 * kMinute);
}

TEST_F(UpdateScheduleTest, OnlyTheUpdatersOwnStartsCount) {
  testing::WriteHostFile(device_.Host(std::string("Tools/other.exe")), "#!/bin/sh\n");
  std::filesystem::permissions(device_.Host(std::string("Tools/other.exe")),
                               std::filesystem::perms::owner_all);
  platform::SystemTime later = LocalAt(now_ + 30 * kMinute);
  ASSERT_EQ(platform::RegisterTimedStart(u"\\Tools\\other.exe", &later), platform::kErrorSuccess);
  ASSERT_EQ(platform::RegisterEventStart(u"\\Tools\\other.exe", 5), platform::kErrorSuccess);
  ASSERT_EQ(platform::RegisterEventStart(kUpdater, 9), platform::kErrorSuccess);  // not this version's

  EXPECT_FALSE(LatestScheduledStart().found);
  EXPECT_FALSE(HasUpdaterEventStart());
  // The updater's path is matched without regard to case.
  ASSERT_EQ(platform::RegisterEventStart(u"\\WINDOWS\\nubrelupdate.EXE", 5), platform::kErrorSuccess);
  EXPECT_TRUE(HasUpdaterEventStart());
}

TEST_F(UpdateScheduleTest, AnUnreadableDatabaseCountsAsHoldingBothStarts) {
  ASSERT_EQ(platform::RegisterTimedStart(kUpdater, nullptr), platform::kErrorSuccess);  // makes it
  platform::CloseNotifyDatabase();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((platform::DevicePrivateFolder() + "/notify.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 9", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  ScheduledStart found = LatestScheduledStart();
  EXPECT_TRUE(found.found);
  EXPECT_FALSE(found.hasTime);
  EXPECT_TRUE(HasUpdaterEventStart());
}

TEST_F(UpdateScheduleTest, AfterTheOptionsTheReadersOwnEventStartsGo) {
  const std::u16string reader = platform::OwnProgramPath();
  ASSERT_EQ(platform::RegisterEventStart(reader, 5), platform::kErrorSuccess);
  ASSERT_EQ(platform::RegisterEventStart(reader, 9), platform::kErrorSuccess);
  ASSERT_TRUE(SetAutoUpdateType(1, false));

  RegisterUpdaterScheduleAfterOptions();
  std::vector<platform::EventStart> events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].program, kUpdater);
  EXPECT_EQ(Timed().size(), 1u);
}

// A shorter interval chosen in the Options counts from now; a longer one, or a start already
// nearer than the interval, leaves the planned start where it is.
TEST_F(UpdateScheduleTest, AfterTheOptionsAShorterIntervalCountsFromNow) {
  struct Case {
    const char* name;
    platform::FileTime pending;
    int32_t interval;  // minutes
    platform::FileTime expected;
  } cases[] = {
      {"a day away, now every quarter hour", now_ + 24 * 60 * kMinute, 15, now_ + 15 * kMinute},
      {"ten minutes away, now every quarter hour", now_ + 10 * kMinute, 15, now_ + 10 * kMinute},
      {"an hour away, now every 4 hours", now_ + 60 * kMinute, 240, now_ + 60 * kMinute},
  };
  ASSERT_TRUE(SetAutoUpdateType(2, false));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegisterUpdaterAtUtc(c.pending);
    ASSERT_TRUE(SetCheckNewInterval(c.interval, false));
    RegisterUpdaterScheduleAfterOptions();
    std::vector<platform::TimedStart> timed = Timed();
    ASSERT_EQ(timed.size(), 1u);
    EXPECT_EQ(timed[0].startUtc, c.expected);
  }
}

}  // namespace
}  // namespace nubrel
