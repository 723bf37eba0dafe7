// Automatic updates end to end on a temporary device root: the reader's own scheduling code
// registers the updater, the real notifyd starts the real NubrelUpdate at the time or on an
// event, and the updater asks the reader's window or starts the reader. The test process plays
// the reader's side: it registers as the reader does at its start, and its published window
// "Nubrel" records what the updater posts; a reader that is not running is a recorder named by
// "pathSpec", as the reader leaves its own path there. Every service is stopped at the end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "core/settings.h"
#include "platform/device.h"
#include "platform/device_time.h"
#include "platform/network_state.h"
#include "platform/notifications.h"
#include "platform/registry.h"
#include "platform/window_messages.h"
#include "retrieval/update_schedule.h"

extern char** environ;

namespace nubrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr platform::FileTime kMinute = 600000000ULL;
constexpr uint32_t kRefresh = 40015;

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class AutomaticUpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::Device();
    char pattern[] = "/tmp/nubrel-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    platform::DeviceConfig config;
    config.root = root_;
    config.programBinDir = NUBREL_PROGRAM_DIR;  // where NubrelUpdate and notifyd are
    config.cradled = 0;
    platform::SetDeviceConfig(config);
    ASSERT_EQ(platform::SaveDeviceSettings(), 0u);
    ResetSettings();
    platform::SetNotifyServiceLauncher([this] {
      StartService();
      return platform::kErrorSuccess;
    });

    // The reader that is not running: it says how it was started, on which root.
    fs::create_directories(root_ + "/Apps");
    std::ofstream(root_ + "/Apps/reader.exe")
        << "#!/bin/sh\necho \"$* $NUBREL_ROOT\" >> \"$NUBREL_ROOT/reader-starts.txt\"\n";
    ::chmod((root_ + "/Apps/reader.exe").c_str(), 0755);
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryCreateKey(platform::RegistryRoot::kCurrentUser, u"Software\\nubrel", key), 0u);
    ASSERT_EQ(platform::RegistryWriteText(key, u"pathSpec", u"\\Apps\\reader.exe"), 0u);
  }

  void TearDown() override {
    platform::UnpinClock();
    platform::SetNotifyServiceLauncher({});
    for (pid_t pid : services_) StopService(pid);
    platform::ResetWindowTable();
    platform::CloseNotifyDatabase();
    platform::CloseRegistry();
    platform::SetDeviceConfig(saved_);
    ResetSettings();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The settings the reader saves, read by the updater from the registry.
  void SaveSetting(std::u16string_view name, uint32_t value) {
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryCreateKey(platform::RegistryRoot::kCurrentUser, u"Software\\nubrel", key), 0u);
    ASSERT_EQ(platform::RegistryWriteDword(key, name, value), 0u);
  }

  // What the reader does at its start, with its clock set back so that the start it registers
  // `interval` minutes from "now" falls `seconds` from now.
  void ReaderRegistersUpdatesIn(int seconds, int32_t type, int32_t interval = 15) {
    ASSERT_TRUE(SetAutoUpdateType(type, false));
    ASSERT_TRUE(SetCheckNewInterval(interval, false));
    SaveSetting(u"autoUpdateType", static_cast<uint32_t>(type));
    SaveSetting(u"checkNewInterval", static_cast<uint32_t>(interval));
    platform::PinClock(platform::CurrentFileTime() - interval * kMinute +
                       static_cast<platform::FileTime>(seconds) * platform::kFileTimeUnitsPerSecond);
    RegisterUpdaterSchedule();
    platform::UnpinClock();
  }

  // The reader's main window, published for other processes, recording what it is sent.
  void OpenReaderWindow() {
    reader_ = std::make_shared<platform::RecordingSink>();
    platform::WindowHandle window = platform::kNoWindow;
    ASSERT_EQ(platform::CreateWindowHandle(u"Nubrel", u"Nubrel", {}, reader_, platform::kNoWindow, window), 0u);
    ASSERT_EQ(platform::PublishWindow(window), 0u);
  }
  size_t RefreshesReceived() {
    size_t count = 0;
    for (const auto& entry : reader_->Entries()) {
      if (entry.message.message == platform::kMessageCommand && entry.message.wParam == kRefresh) ++count;
    }
    return count;
  }

  pid_t StartService() {
    std::string exe = std::string(NUBREL_PROGRAM_DIR) + "/notifyd";
    std::vector<std::string> args = {exe, "--root", root_};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).rfind("NUBREL_", 0) != 0) env.emplace_back(*e);
    }
    env.push_back("NUBREL_UPDATE_SETTLE_MS=200");  // the updater's wait for a new connection
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    if (pid > 0) services_.push_back(pid);
    return pid;
  }
  void StopService(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 3000);
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    std::erase(services_, pid);
  }

  std::string ReaderStarts() { return ReadWholeFile(root_ + "/reader-starts.txt"); }
  std::string ServiceLog() { return ReadWholeFile(root_ + "/.device/notifyd.log"); }
  std::vector<platform::TimedStart> Timed() {
    std::vector<platform::TimedStart> starts;
    EXPECT_EQ(platform::ListTimedStarts(starts), 0u);
    return starts;
  }
  // The updater ran and ended: it leaves no sign but its effects, so wait for the service's word
  // that it started it, then for its marker to be gone.
  bool UpdaterRan(const std::string& commandLine, int timeoutMs = 10000) {
    return WaitFor([&] { return ServiceLog().find("NubrelUpdate.exe " + commandLine) != std::string::npos; },
                   timeoutMs);
  }
  void SetDeviceSettings(bool offline, int cradled, uint32_t osMajor = 5) {
    platform::DeviceConfig config = platform::Device();
    config.offline = offline;
    config.cradled = cradled;
    config.osVersionMajor = osMajor;
    platform::SetDeviceConfig(config);
    ASSERT_EQ(platform::SaveDeviceSettings(), 0u);
  }

  platform::DeviceConfig saved_;
  std::string root_;
  std::vector<pid_t> services_;
  std::shared_ptr<platform::RecordingSink> reader_;
};

TEST_F(AutomaticUpdatesTest, AtItsTimeTheRunningReaderIsAskedOnceAndTheNextStartRegistered) {
  OpenReaderWindow();
  auto registered = platform::CurrentFileTime();
  ReaderRegistersUpdatesIn(2, /*type=*/3);
  ASSERT_EQ(services_.size(), 1u) << "the registration did not start the service";
  ASSERT_EQ(Timed().size(), 1u);

  ASSERT_TRUE(WaitFor([&] { return RefreshesReceived() > 0; }, 15000)) << ServiceLog();
  EXPECT_GE(platform::CurrentFileTime() - registered, 1 * platform::kFileTimeUnitsPerSecond);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(RefreshesReceived(), 1u);
  EXPECT_EQ(ReaderStarts(), "") << "a running reader must not be started again";
  // The updater renewed the start a whole interval on.
  ASSERT_TRUE(WaitFor([&] { return Timed().size() == 1; }, 5000));
  EXPECT_GT(Timed()[0].startUtc, platform::CurrentFileTime() + 14 * kMinute);
}

TEST_F(AutomaticUpdatesTest, WithNoReaderRunningTheReaderIsStartedWithUpdateAll) {
  ReaderRegistersUpdatesIn(1, /*type=*/3);
  ASSERT_TRUE(WaitFor([&] { return !ReaderStarts().empty(); }, 15000)) << ServiceLog();
  EXPECT_EQ(ReaderStarts(), "UpdateAll " + root_ + "\n");
  EXPECT_TRUE(Timed().empty()) << "the reader renews the start when it starts, not the updater";
}

TEST_F(AutomaticUpdatesTest, AnHourThatIsNotAllowedAsksNothingAndKeepsTheScheduleAlive) {
  OpenReaderWindow();
  const int hour = platform::CurrentLocalTime().hour;
  SaveSetting(u"updateHours", 0xFFFFFFu & ~(1u << hour) & ~(1u << ((hour + 1) % 24)));
  ReaderRegistersUpdatesIn(1, /*type=*/3);
  ASSERT_TRUE(UpdaterRan("AppRunAtTime"));
  ASSERT_TRUE(WaitFor([&] { return Timed().size() == 1; }, 5000)) << "automatic updates stopped";
  EXPECT_EQ(RefreshesReceived(), 0u);
  EXPECT_EQ(ReaderStarts(), "");
}

TEST_F(AutomaticUpdatesTest, GoingOnLineStartsTheUpdaterForTheCradledMode) {
  std::vector<std::string> addresses;
  ASSERT_EQ(platform::GetHostAddresses(addresses), 0u);
  if (addresses.size() < 2) GTEST_SKIP() << "this host has no address beyond loopback";
  OpenReaderWindow();
  SetDeviceSettings(/*offline=*/true, /*cradled=*/0);
  ReaderRegistersUpdatesIn(3600, /*type=*/1);
  ASSERT_TRUE(WaitFor([&] { return ServiceLog().find("waiting for a network connection") != std::string::npos; },
                      5000));

  SetDeviceSettings(/*offline=*/false, /*cradled=*/0);
  ASSERT_TRUE(WaitFor([&] { return RefreshesReceived() > 0; }, 15000)) << ServiceLog();
  EXPECT_NE(ServiceLog().find("NubrelUpdate.exe AppRunAtNetConnect"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(RefreshesReceived(), 1u);
}

TEST_F(AutomaticUpdatesTest, DockingAnOlderDeviceStartsTheUpdaterForTheCradledMode) {
  OpenReaderWindow();
  SetDeviceSettings(/*offline=*/false, /*cradled=*/0, /*osMajor=*/4);  // registers event 9
  ReaderRegistersUpdatesIn(3600, /*type=*/1);
  ASSERT_TRUE(WaitFor([&] { return ServiceLog().find("waiting for docking (now not docked)") != std::string::npos; },
                      5000));

  SetDeviceSettings(/*offline=*/false, /*cradled=*/1, /*osMajor=*/4);
  ASSERT_TRUE(WaitFor([&] { return RefreshesReceived() > 0; }, 15000)) << ServiceLog();
  EXPECT_NE(ServiceLog().find("NubrelUpdate.exe AppRunAtRs232Detect"), std::string::npos);
}

TEST_F(AutomaticUpdatesTest, AStartMissedWhileTheServiceWasStoppedRunsOnceWhenItRestarts) {
  OpenReaderWindow();
  ReaderRegistersUpdatesIn(3, /*type=*/3);
  ASSERT_EQ(services_.size(), 1u);
  StopService(services_[0]);  // before the start falls due
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  ASSERT_EQ(RefreshesReceived(), 0u);

  StartService();
  ASSERT_TRUE(WaitFor([&] { return RefreshesReceived() > 0; }, 15000)) << ServiceLog();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(RefreshesReceived(), 1u);
}

}  // namespace
}  // namespace nubrel
