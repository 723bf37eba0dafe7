// A whole run of the updater in-process on a device root of its own: the reader's settings as
// read, a running reader asked once and the schedule renewed, a reader started with "UpdateAll"
// and nothing registered, a refusal that renews all the same, the renewal's rules, the settle
// wait and the instance marker.
#include "updater/updater_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/device.h"
#include "platform/device_time.h"
#include "platform/notifications.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/window_messages.h"
#include "support/time_fixtures.h"
#include "updater/updater_reader.h"
#include "updater/updater_schedule.h"
#include "updater/updater_settings.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using platform::FileTime;

// One minute in FileTime units of 100 ns: 60 s times 10,000,000 gives 600,000,000.
constexpr FileTime kMinute = 600000000ULL;
// The program that every timed and event start is registered for, compared against
// TimedStart::program.
constexpr std::u16string_view kUpdater = u"\\Windows\\NubrelUpdate.exe";

// Polls every 10 ms without running any event loop. The reader script is a separate process, so
// its output turns up in reader.txt at an unknown later time.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A file that does not exist yields an empty string, which is how a reader that was never started
// shows up.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Turns a UTC time into a local SystemTime for RegisterTimedStart. Under CET-1, now_ + 45 minutes
// is 11:45 UTC and comes out as 12:45 local.
platform::SystemTime LocalAt(FileTime utc) {
  FileTime local = 0;
  EXPECT_EQ(platform::FileTimeToLocalFileTime(utc, local), platform::kErrorSuccess);
  platform::SystemTime st;
  EXPECT_EQ(platform::FileTimeToSystemTime(local, st), platform::kErrorSuccess);
  return st;
}

// A device root, the reader's settings key, a recorder standing in for the reader, a pinned
// clock at 12:00 local time and the notification service's launcher switched off.
class UpdaterRunTest : public ::testing::Test {
 protected:
  // Every test gets a fresh device root. The "nubrel" tool is a shell script that appends its
  // arguments, one line per start, to reader.txt in that root. "NubrelUpdate" maps to /bin/true,
  // and the notification launcher reports success without launching anything.
  void SetUp() override {
    saved_ = platform::Device();
    char pattern[] = "/tmp/nubrel-updater-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    platform::DeviceConfig config;
    config.root = root_;
    config.cradled = 0;
    platform::SetDeviceConfig(config);
    reader_ = root_ + "/reader.sh";
    std::ofstream(reader_) << "#!/bin/sh\necho \"$@\" >> \"$NUBREL_ROOT/reader.txt\"\n";
    ::chmod(reader_.c_str(), 0755);
    platform::SetHostToolOverride("nubrel", reader_);
    platform::SetHostToolOverride("NubrelUpdate", "/bin/true");
    platform::SetNotifyServiceLauncher([] { return platform::kErrorSuccess; });
    platform::PinClock(now_);
  }

  // Undoes SetUp and closes the registry and notification stores before the root holding them is
  // removed.
  void TearDown() override {
    platform::UnpinClock();
    platform::ResetWindowTable();
    platform::SetNotifyServiceLauncher({});
    platform::SetHostToolOverride("nubrel", "");
    platform::SetHostToolOverride("NubrelUpdate", "");
    platform::CloseNotifyDatabase();
    platform::CloseRegistry();
    platform::SetDeviceConfig(saved_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Creates the key if it is missing, so the setters work on a freshly deleted key.
  platform::RegistryKey SettingsKey() {
    platform::RegistryKey key;
    EXPECT_EQ(platform::RegistryCreateKey(platform::RegistryRoot::kCurrentUser, u"Software\\nubrel", key),
              platform::kErrorSuccess);
    return key;
  }
  void SetDword(std::u16string_view name, uint32_t value) {
    ASSERT_EQ(platform::RegistryWriteDword(SettingsKey(), name, value), platform::kErrorSuccess);
  }
  // A reader's main window in this process, recording what it is sent.
  std::shared_ptr<platform::RecordingSink> OpenReaderWindow() {
    auto sink = std::make_shared<platform::RecordingSink>();
    platform::WindowHandle window = platform::kNoWindow;
    EXPECT_EQ(platform::CreateWindowHandle(u"Nubrel", u"Nubrel", {}, sink, platform::kNoWindow, window),
              platform::kErrorSuccess);
    return sink;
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
  std::string ReaderStarts() { return ReadWholeFile(root_ + "/reader.txt"); }

  // CET-1 puts local time one hour ahead of UTC, so now_ falls at hour 12 for the hour mask.
  testsupport::ZoneScope zone_{"CET-1"};
  platform::DeviceConfig saved_;
  std::string root_;
  std::string reader_;
  const FileTime now_ = testsupport::Utc(2031, 3, 10, 11, 0);  // 12:00 local
};

// Each invalid value falls back to its own default while the others keep theirs: a mask above bit
// 23, an interval of 0 or 0xFFFFFFFF, and a 300-character path.
TEST_F(UpdaterRunTest, SettingsAreReadWithTheUpdatersDefaults) {
  struct Row {
    const char* name;
    std::function<void()> write;
    UpdaterSettings expected;
  } rows[] = {
      {"no key at all", [] {}, {0, 60, 0xFFFFFF, u""}},
      {"every value", [this] {
         SetDword(u"autoUpdateType", 2);
         SetDword(u"checkNewInterval", 15);
         SetDword(u"updateHours", 0x800001);
         ASSERT_EQ(platform::RegistryWriteText(SettingsKey(), u"pathSpec", u"\\x\\Nubrel.exe"), 0u);
       }, {2, 15, 0x800001, u"\\x\\Nubrel.exe"}},
      {"an hour mask above bit 23", [this] { SetDword(u"updateHours", 0x1000001); },
       {0, 60, 0xFFFFFF, u""}},
      {"an interval of 0", [this] { SetDword(u"checkNewInterval", 0); }, {0, 60, 0xFFFFFF, u""}},
      {"an interval of -1", [this] { SetDword(u"checkNewInterval", 0xFFFFFFFF); },
       {0, 60, 0xFFFFFF, u""}},
      {"a path of 300 characters", [this] {
         ASSERT_EQ(platform::RegistryWriteText(SettingsKey(), u"pathSpec", std::u16string(300, u'a')), 0u);
       }, {0, 60, 0xFFFFFF, u""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Absent at first.
    (void)platform::RegistryDeleteKey(platform::RegistryRoot::kCurrentUser, u"Software\\nubrel");
    row.write();
    UpdaterSettings settings = ReadUpdaterSettings();
    EXPECT_EQ(settings.autoUpdateType, row.expected.autoUpdateType);
    EXPECT_EQ(settings.checkNewInterval, row.expected.checkNewInterval);
    EXPECT_EQ(settings.updateHours, row.expected.updateHours);
    EXPECT_EQ(settings.pathSpec, row.expected.pathSpec);
  }
}

// Mode 3 with a 30-minute interval and a reader window open: exactly one command with wParam 40015
// is sent, and the next timed start is set 30 minutes from now_.
TEST_F(UpdaterRunTest, ARunningReaderIsAskedOnceAndTheNextStartRegistered) {
  SetDword(u"autoUpdateType", 3);
  SetDword(u"checkNewInterval", 30);
  auto reader = OpenReaderWindow();

  EXPECT_EQ(RunUpdater(u"AppRunAtTime"), 0);
  ASSERT_EQ(reader->Entries().size(), 1u);
  EXPECT_EQ(reader->Entries()[0].message.message, platform::kMessageCommand);
  EXPECT_EQ(reader->Entries()[0].message.wParam, 40015u);
  std::vector<platform::TimedStart> timed = Timed();
  ASSERT_EQ(timed.size(), 1u);
  EXPECT_EQ(timed[0].program, kUpdater);
  EXPECT_EQ(timed[0].startUtc, now_ + 30 * kMinute);
  // Gives a wrongly started reader time to write to reader.txt before the file is checked to be
  // empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReaderStarts(), "");
}

// An empty command line runs as a timed start. With no window to ask, the reader is launched with
// "UpdateAll" and no timed start is registered.
TEST_F(UpdaterRunTest, WithNoReaderRunningItIsStartedWithUpdateAllAndNothingIsRegistered) {
  SetDword(u"autoUpdateType", 3);
  EXPECT_EQ(RunUpdater(u""), 0);
  ASSERT_TRUE(WaitFor([&] { return !ReaderStarts().empty(); }, 5000));
  EXPECT_EQ(ReaderStarts(), "UpdateAll\n");
  EXPECT_TRUE(Timed().empty());
}

TEST_F(UpdaterRunTest, TheReadersOwnPathIsStartedWhenItLeftOne) {
  SetDword(u"autoUpdateType", 3);
  fs::create_directories(root_ + "/Apps");
  fs::copy_file(reader_, root_ + "/Apps/reader.exe");
  ASSERT_EQ(platform::RegistryWriteText(SettingsKey(), u"pathSpec", u"\\Apps\\reader.exe"), 0u);
  // Should the installed tool be run instead, /bin/false writes nothing and the wait below fails.
  platform::SetHostToolOverride("nubrel", "/bin/false");  // the installed reader is not wanted

  EXPECT_EQ(RunUpdater(u"AppRunAtTime"), 0);
  ASSERT_TRUE(WaitFor([&] { return !ReaderStarts().empty(); }, 5000));
  EXPECT_EQ(ReaderStarts(), "UpdateAll\n");
  EXPECT_EQ(ReaderPath(ReadUpdaterSettings()), u"\\Apps\\reader.exe");
  // An empty pathSpec falls back to the default install path.
  EXPECT_EQ(ReaderPath(UpdaterSettings{}), u"\\Program Files\\Nubrel\\Nubrel.exe");
}

TEST_F(UpdaterRunTest, ARunOutsideTheAllowedHoursAsksNothingButKeepsTheScheduleAlive) {
  SetDword(u"autoUpdateType", 2);
  SetDword(u"checkNewInterval", 120);
  // Bits 8 and 9 only.
  SetDword(u"updateHours", 0x000300);  // 8 and 9 AM only; it is noon
  auto reader = OpenReaderWindow();

  EXPECT_EQ(RunUpdater(u"AppRunAtTime"), 0);
  EXPECT_TRUE(reader->Entries().empty());
  std::vector<platform::TimedStart> timed = Timed();
  ASSERT_EQ(timed.size(), 1u);
  EXPECT_EQ(timed[0].startUtc, now_ + 120 * kMinute);
}

// Without any settings the mode defaults to 0.
TEST_F(UpdaterRunTest, WithUpdatesOffARunDoesNothingAtAll) {
  auto reader = OpenReaderWindow();
  EXPECT_EQ(RunUpdater(u"AppRunAtTime"), 0);
  EXPECT_TRUE(reader->Entries().empty());
  EXPECT_TRUE(Timed().empty());
  EXPECT_TRUE(Events().empty());
}

// Mode 2 keeps an existing later start. With no pending start it schedules one 60 minutes away,
// which is the interval of default-built settings as these rows expect. Mode 0 removes both
// starts. Mode 1 registers event code 5, or 9 when the OS major version is below 5. Mode 3 removes
// the event start.
TEST_F(UpdaterRunTest, RenewalKeepsALaterStartAndFollowsTheModeForTheEventStart) {
  platform::SystemTime later = LocalAt(now_ + 45 * kMinute);
  struct Row {
    const char* name;
    uint32_t type;
    bool pendingLater;
    bool eventBefore;
    uint32_t osMajor;
    size_t timed;
    FileTime timedAt;
    uint32_t event;  // 0: none afterwards
  } rows[] = {
      {"a later start stays", 2, true, false, 5, 1, now_ + 45 * kMinute, 0},
      {"none: one an interval away", 2, false, false, 5, 1, now_ + 60 * kMinute, 0},
      {"mode off cancels the later start", 0, true, true, 5, 0, 0, 0},
      {"cradled mode registers the network event", 1, true, false, 5, 1, now_ + 45 * kMinute, 5},
      {"cradled mode below version 5: the serial event", 1, true, false, 4, 1, now_ + 45 * kMinute, 9},
      {"another mode removes the event start", 3, true, true, 5, 1, now_ + 45 * kMinute, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row begins from a known state. The timed start is either 12:45 local or absent, and
    // code 0 leaves no event start, as the rows with an expected event of 0 show.
    ASSERT_EQ(platform::RegisterTimedStart(kUpdater, row.pendingLater ? &later : nullptr), 0u);
    ASSERT_EQ(platform::RegisterEventStart(kUpdater, 0), 0u);
    platform::DeviceConfig config = platform::Device();
    config.osVersionMajor = row.osMajor;
    platform::SetDeviceConfig(config);
    // Makes sure the row's mode really removes an event start rather than just finding none.
    if (row.eventBefore) {
      ASSERT_EQ(platform::RegisterEventStart(kUpdater, OwnEventCode()), 0u);
    }

    UpdaterSettings settings;
    settings.autoUpdateType = row.type;
    RenewSchedule(settings);
    std::vector<platform::TimedStart> timed = Timed();
    ASSERT_EQ(timed.size(), row.timed);
    if (row.timed) {
      EXPECT_EQ(timed[0].startUtc, row.timedAt);
    }
    std::vector<platform::EventStart> events = Events();
    ASSERT_EQ(events.size(), row.event ? 1u : 0u);
    if (row.event) {
      EXPECT_EQ(events[0].eventCode, row.event);
    }
  }
}

TEST_F(UpdaterRunTest, AnEventStartWaitsForTheConnectionHoldingItsMarker) {
  SetDword(u"autoUpdateType", 1);
  auto reader = OpenReaderWindow();
  // Runs in a thread so the test can look in while the run waits.
  std::thread run([] { (void)RunUpdater(u"AppRunAtRs232Detect", 400); });  // the ask is checked

  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(reader->Entries().empty()) << "asked before the connection settled";
  platform::DeviceError error = 0;
  // Trying to create the marker while the run holds it reports kErrorAlreadyExists. The probe is
  // closed at once so that it does not keep the name itself.
  platform::NamedMutex probe = platform::CreateNamedMutex(kInstanceMarkerName, false, &error);
  EXPECT_EQ(error, platform::kErrorAlreadyExists) << "no marker during the run";
  probe.Close();

  run.join();
  ASSERT_EQ(reader->Entries().size(), 1u);
  EXPECT_EQ(reader->Entries()[0].message.wParam, 40015u);
  // After the join the name is free again, so this creation succeeds.
  probe = platform::CreateNamedMutex(kInstanceMarkerName, false, &error);
  EXPECT_EQ(error, platform::kErrorSuccess) << "the marker outlived the run";
}

}  // namespace
}  // namespace updater
