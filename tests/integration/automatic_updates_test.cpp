// Automatic updates end to end on a temporary device root with the real programs: the reader
// `nubrel` (offscreen) registers the updater at its start, the real notifyd starts the real
// NubrelUpdate at its time or on an event, and the updater asks the running reader to refresh
// (which fetches from a loopback feed server) or starts the reader with "UpdateAll", which
// refreshes everything and closes. "Time passing" is the test moving the reader's registered
// start up to a second or two from now; everything else is the programs' own doing. Every
// process a test caused is gone at its end: readers and services are ended by their ids.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/device.h"
#include "platform/device_time.h"
#include "platform/network_state.h"
#include "platform/notifications.h"
#include "platform/registry.h"
#include "platform/window_messages.h"
#include "shared/temp_device.h"
#include "support/feed_server.h"

extern char** environ;

namespace nubrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr platform::FileTime kMinute = 600000000ULL;
constexpr std::u16string_view kUpdater = u"\\Windows\\NubrelUpdate.exe";
const std::string kReader = std::string(NUBREL_PROGRAM_DIR) + "/nubrel";
const std::string kService = std::string(NUBREL_PROGRAM_DIR) + "/notifyd";

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string RssFeed(const std::string& title, int count) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>" +
                    title + "</title><link>http://127.0.0.1/" + title + "</link>";
  for (int n = count; n >= 1; --n) {
    xml += "<item><title>" + title + " story " + std::to_string(n) + "</title><guid>" + title +
           "-" + std::to_string(n) + "</guid><description>Story " + std::to_string(n) +
           ".</description></item>";
  }
  return xml + "</channel></rss>\n";
}

// The processes of this device root that a test caused: the programs say who they are in
// /proc, and the root they run on in their environment.
std::set<pid_t> ProcessesOnRoot(const std::string& executable, const std::string& root) {
  std::set<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ignored;
    if (fs::read_symlink(entry.path() / "exe", ignored).string() != executable) continue;
    const std::string env = ReadWholeFile(entry.path().string() + "/environ");
    const std::string cmdline = ReadWholeFile(entry.path().string() + "/cmdline");
    if (env.find("NUBREL_ROOT=" + root + '\0') != std::string::npos ||
        cmdline.find(std::string("--root") + '\0' + root + '\0') != std::string::npos) {
      found.insert(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

class AutomaticUpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    root_ = device_.root();
    platform::DeviceConfig config = platform::Device();
    config.programBinDir = NUBREL_PROGRAM_DIR;  // the updater this process registers is there
    config.programFolder = platform::DefaultProgramFolder();  // as the programs' own
    platform::SetDeviceConfig(config);
    platform::CloseRegistry();
    platform::SetNotifyServiceLauncher([this] {
      Spawn({kService, "--root", root_});
      return platform::kErrorSuccess;
    });

    ASSERT_TRUE(server_.Start());
    server_.Feed("/a.xml", RssFeed("Alpha", 3));
    server_.Feed("/b.xml", RssFeed("Beta", 2));
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"1.0\"><head><title>My "
        "Channels</title></head><body>" + Channel("Alpha", "/a.xml") + Channel("Beta", "/b.xml") +
        "</body></opml>\n";
    testing::WriteHostFile(device_.Host(std::string("My Documents/Channels/myChannels.opml")), list);
    SaveDword(u"startupTip", 0);  // the tip would wait for an answer no one gives
  }

  void TearDown() override {
    platform::SetNotifyServiceLauncher({});
    for (pid_t pid : ProcessesOnRoot(kReader, root_)) End(pid);
    for (pid_t pid : ProcessesOnRoot(kService, root_)) End(pid);
    for (pid_t pid : spawned_) ::waitpid(pid, nullptr, WNOHANG);
    platform::ResetWindowTable();
    platform::CloseNotifyDatabase();
    platform::CloseRegistry();
  }

  std::string Channel(const std::string& title, const std::string& path) const {
    return "<outline text=\"" + title + "\" filespec=\"" + title + "\" xmlUrl=\"" +
           server_.Url(path) + "\" type=\"rss\"/>";
  }
  void SaveDword(std::u16string_view name, uint32_t value) {
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryCreateKey(platform::RegistryRoot::kCurrentUser, u"Software\\nubrel", key), 0u);
    ASSERT_EQ(platform::RegistryWriteDword(key, name, value), 0u);
  }
  void SetDeviceSettings(bool offline, int cradled, uint32_t osMajor = 5) {
    platform::DeviceConfig config = platform::Device();
    config.offline = offline;
    config.cradled = cradled;
    config.osVersionMajor = osMajor;
    platform::SetDeviceConfig(config);
    ASSERT_EQ(platform::SaveDeviceSettings(), 0u);
  }

  // A program of the test's, offscreen, its updater's settle wait shortened; reaped by the test.
  pid_t Spawn(std::vector<std::string> args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.rfind("NUBREL_", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0) env.emplace_back(v);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("NUBREL_UPDATE_SETTLE_MS=200");
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    if (pid > 0) spawned_.push_back(pid);
    return pid;
  }
  void End(pid_t pid) {
    ::kill(pid, SIGTERM);
    if (!WaitFor([&] { return ::kill(pid, 0) != 0 || ::waitpid(pid, nullptr, WNOHANG) == pid; }, 5000)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, WNOHANG);
    }
  }

  platform::WindowHandle ReaderWindow() { return platform::FindTopLevelWindow(u"Nubrel", u"Nubrel"); }
  // Starts the reader and waits until its window is up and its start registered the updater.
  void StartReader() {
    ASSERT_GT(Spawn({kReader, "--root", root_}), 0);
    ASSERT_TRUE(WaitFor([&] { return ReaderWindow() != platform::kNoWindow; }, 30000));
    ASSERT_TRUE(WaitFor([&] { return !Timed().empty(); }, 10000)) << "the reader registered nothing";
  }
  std::vector<platform::TimedStart> Timed() {
    std::vector<platform::TimedStart> starts;
    EXPECT_EQ(platform::ListTimedStarts(starts), 0u);
    return starts;
  }
  // Time passes: the updater's registered start comes due `seconds` from now.
  void StartDueIn(int seconds) {
    platform::FileTime local = 0;
    ASSERT_EQ(platform::FileTimeToLocalFileTime(
                  platform::CurrentFileTime() +
                      static_cast<platform::FileTime>(seconds) * platform::kFileTimeUnitsPerSecond,
                  local),
              0u);
    platform::SystemTime at;
    ASSERT_EQ(platform::FileTimeToSystemTime(local, at), 0u);
    ASSERT_EQ(platform::RegisterTimedStart(kUpdater, &at), 0u);
  }
  std::string ServiceLog() { return ReadWholeFile(root_ + "/.device/notifyd.log"); }
  size_t UpdaterStarts() {
    size_t count = 0;
    const std::string log = ServiceLog();
    for (size_t at = log.find("NubrelUpdate.exe App"); at != std::string::npos;
         at = log.find("NubrelUpdate.exe App", at + 1)) {
      ++count;
    }
    return count;
  }
  bool BothFetched() { return server_.Hits("/a.xml") >= 1 && server_.Hits("/b.xml") >= 1; }
  // After a refresh was seen: long enough for a second one to show, if there were one.
  void ExpectOneRefresh() {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(server_.Hits("/a.xml"), 1);
    EXPECT_EQ(server_.Hits("/b.xml"), 1);
    EXPECT_EQ(UpdaterStarts(), 1u) << ServiceLog();
  }

  testing::TempDevice device_;
  std::string root_;
  testsupport::FeedServer server_;
  std::vector<pid_t> spawned_;
};

TEST_F(AutomaticUpdatesTest, AtItsTimeTheRunningReaderRefreshesOnceAndTheNextStartIsRegistered) {
  SaveDword(u"autoUpdateType", 3);
  SaveDword(u"checkNewInterval", 30);
  StartReader();
  ASSERT_EQ(Timed().size(), 1u);
  EXPECT_GT(Timed()[0].startUtc, platform::CurrentFileTime() + 29 * kMinute)
      << "the reader's start is not an interval away";
  EXPECT_EQ(server_.Hits("/a.xml"), 0);

  StartDueIn(2);
  ASSERT_TRUE(WaitFor([&] { return BothFetched(); }, 20000)) << ServiceLog();
  ExpectOneRefresh();
  ASSERT_TRUE(WaitFor([&] { return Timed().size() == 1; }, 5000));
  EXPECT_GT(Timed()[0].startUtc, platform::CurrentFileTime() + 29 * kMinute)
      << "the updater did not renew the start";
  EXPECT_NE(testing::ReadHostFile(device_.Host(std::string("My Documents/Channels/Alpha/Alpha.xml")))
                .find("Alpha story 3"),
            std::string::npos);
}

TEST_F(AutomaticUpdatesTest, WithNoReaderRunningItIsStartedWithUpdateAllAndRefreshesAndCloses) {
  SaveDword(u"autoUpdateType", 3);
  StartDueIn(1);  // the service is started by this registration
  ASSERT_TRUE(WaitFor([&] { return BothFetched(); }, 30000)) << ServiceLog();
  EXPECT_NE(ServiceLog().find("NubrelUpdate.exe AppRunAtTime"), std::string::npos);
  // The reader started for this update ends by itself once it is done, its schedule armed.
  ASSERT_TRUE(WaitFor([&] { return ProcessesOnRoot(kReader, root_).empty(); }, 30000));
  EXPECT_NE(testing::ReadHostFile(device_.Host(std::string("My Documents/Channels/Beta/Beta.xml")))
                .find("Beta story 2"),
            std::string::npos);
  ASSERT_EQ(Timed().size(), 1u);
  EXPECT_GT(Timed()[0].startUtc, platform::CurrentFileTime() + 59 * kMinute);
  EXPECT_EQ(server_.Hits("/a.xml"), 1);
}

TEST_F(AutomaticUpdatesTest, AnHourThatIsNotAllowedRefreshesNothingButKeepsTheSchedule) {
  SaveDword(u"autoUpdateType", 3);
  const int hour = platform::CurrentLocalTime().hour;
  SaveDword(u"updateHours", 0xFFFFFFu & ~(1u << hour) & ~(1u << ((hour + 1) % 24)));
  StartReader();
  StartDueIn(1);
  ASSERT_TRUE(WaitFor([&] { return UpdaterStarts() == 1; }, 15000)) << ServiceLog();
  ASSERT_TRUE(WaitFor([&] { return Timed().size() == 1; }, 5000)) << "automatic updates stopped";
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(server_.Hits("/a.xml"), 0);
  EXPECT_EQ(ProcessesOnRoot(kReader, root_).size(), 1u) << "a second reader was started";
}

TEST_F(AutomaticUpdatesTest, GoingOnLineRefreshesTheRunningReaderInTheCradledMode) {
  std::vector<std::string> addresses;
  ASSERT_EQ(platform::GetHostAddresses(addresses), 0u);
  if (addresses.size() < 2) GTEST_SKIP() << "this host has no address beyond loopback";
  SaveDword(u"autoUpdateType", 1);
  StartReader();
  ASSERT_TRUE(WaitFor([&] { return ServiceLog().find("waiting for a network connection (now connected)") !=
                                   std::string::npos; },
                      10000));
  // The connection drops and comes back, as the service sees the device. (The running reader
  // keeps the device settings it started with, so its own fetches are not cut off.)
  SetDeviceSettings(/*offline=*/true, /*cradled=*/0);
  ASSERT_TRUE(WaitFor([&] { return ServiceLog().find("network disconnected") != std::string::npos; }, 5000));
  EXPECT_EQ(UpdaterStarts(), 0u);
  SetDeviceSettings(/*offline=*/false, /*cradled=*/0);
  ASSERT_TRUE(WaitFor([&] { return BothFetched(); }, 20000)) << ServiceLog();
  EXPECT_NE(ServiceLog().find("NubrelUpdate.exe AppRunAtNetConnect"), std::string::npos);
  ExpectOneRefresh();
}

TEST_F(AutomaticUpdatesTest, DockingAnOlderDeviceRefreshesTheRunningReaderInTheCradledMode) {
  SaveDword(u"autoUpdateType", 1);
  SetDeviceSettings(/*offline=*/false, /*cradled=*/0, /*osMajor=*/4);  // the reader registers event 9
  StartReader();
  ASSERT_TRUE(WaitFor([&] { return ServiceLog().find("waiting for docking (now not docked)") != std::string::npos; },
                      10000));

  SetDeviceSettings(/*offline=*/false, /*cradled=*/1, /*osMajor=*/4);
  ASSERT_TRUE(WaitFor([&] { return BothFetched(); }, 20000)) << ServiceLog();
  EXPECT_NE(ServiceLog().find("NubrelUpdate.exe AppRunAtRs232Detect"), std::string::npos);
  ExpectOneRefresh();
}

TEST_F(AutomaticUpdatesTest, AStartMissedWhileTheServiceWasStoppedRunsOnceWhenItRestarts) {
  SaveDword(u"autoUpdateType", 3);
  StartReader();
  // The service the reader's registration started, once it is up: stopped.
  ASSERT_TRUE(WaitFor([] { return platform::NotifyServiceRunning(); }, 10000));
  for (pid_t pid : ProcessesOnRoot(kService, root_)) End(pid);
  ASSERT_FALSE(platform::NotifyServiceRunning());
  platform::SetNotifyServiceLauncher([] { return platform::kErrorSuccess; });
  StartDueIn(1);  // no service runs to read this: the machine is off, the start is missed
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(server_.Hits("/a.xml"), 0);

  Spawn({kService, "--root", root_});
  ASSERT_TRUE(WaitFor([&] { return BothFetched(); }, 20000)) << ServiceLog();
  ExpectOneRefresh();
}

}  // namespace
}  // namespace nubrel
