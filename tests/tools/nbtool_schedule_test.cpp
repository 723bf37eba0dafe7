// nbtool schedule: the starts the notification service holds, as JSON, and a database it cannot
// read refused with a message.
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/device.h"
#include "platform/notifications.h"
#include "platform/processes.h"
#include "support/time_fixtures.h"
#include "tools/nbtool_runner.h"

namespace {

namespace fs = std::filesystem;
using nbtool_test::RunTool;

// Points the platform layer at a fresh temporary device root for the test's own calls, saving the
// previous configuration for TearDown to restore; RunTool passes nbtool the same root.
class NbtoolScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::Device();
    char pattern[] = "/tmp/nubrel-schedule-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    platform::DeviceConfig config;
    config.root = root_;
    platform::SetDeviceConfig(config);
    // The notification service launcher is stubbed to report success, and NubrelUpdate is
    // overridden with /bin/true, for the starts registered below.
    platform::SetNotifyServiceLauncher([] { return platform::kErrorSuccess; });
    platform::SetHostToolOverride("NubrelUpdate", "/bin/true");
  }
  void TearDown() override {
    platform::SetHostToolOverride("NubrelUpdate", "");
    platform::SetNotifyServiceLauncher({});
    // The database is closed before the root is deleted, and the overrides are cleared so they do
    // not carry into later tests.
    platform::CloseNotifyDatabase();
    platform::SetDeviceConfig(saved_);
    fs::remove_all(root_);
  }

  platform::DeviceConfig saved_;
  std::string root_;
};

TEST_F(NbtoolScheduleTest, PrintsTheTimedAndEventStartsOfTheDevice) {
  // Both the test process and nbtool take local time as UTC, so the start registered below prints
  // unshifted.
  testsupport::ZoneScope zone("UTC0");  // here and in nbtool, local time is UTC
  nbtool_test::ToolRun run = RunTool(root_, "schedule");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // An empty device lists no timed or event starts and reports the service as not running.
  EXPECT_NE(run.out.find("\"timed\": []"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"events\": []"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"serviceRunning\": false"), std::string::npos) << run.out;

  // Printed below as startUtc 2031-03-10T12:30:00Z.
  platform::SystemTime at{2031, 3, 0, 10, 12, 30, 0, 0};
  ASSERT_EQ(platform::RegisterTimedStart(u"\\Windows\\NubrelUpdate.exe", &at), 0u);
  // Event 9 is listed with the AppRunAtRs232Detect command line and named docking.
  ASSERT_EQ(platform::RegisterEventStart(u"\\Windows\\NubrelUpdate.exe", 9), 0u);
  run = RunTool(root_, "schedule");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* expected : {
           R"("program": "\\Windows\\NubrelUpdate.exe")",
           R"("commandLine": "AppRunAtTime")",
           R"("startUtc": "2031-03-10T12:30:00Z")",
           R"("commandLine": "AppRunAtRs232Detect")",
           R"("event": 9)",
           R"("on": "docking")",
       }) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }
}

TEST_F(NbtoolScheduleTest, ADatabaseItCannotReadIsAFailureWithItsReason) {
  // Registering a start makes sure the database exists; it is then closed so sqlite can change it
  // and nbtool reads it afresh.
  ASSERT_EQ(platform::RegisterEventStart(u"\\Windows\\NubrelUpdate.exe", 0), 0u);
  platform::CloseNotifyDatabase();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((root_ + "/.device/notify.db").c_str(), &db), SQLITE_OK);
  // After this change to user_version, nbtool must refuse the file with error 1610 in its message.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 5", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  nbtool_test::ToolRun run = RunTool(root_, "schedule");
  // Failure is exit 1, with the reason on standard error and nothing on standard output; an extra
  // argument is a usage error with exit 2.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot read the notification database: error 1610"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(RunTool(root_, "schedule now").exitCode, 2);
}

}  // namespace
