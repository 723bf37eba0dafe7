// notifyd as a real process on a device root of its own: timed starts at their time and once,
// missed starts, two services at once, docking and network events, a program that is gone, a
// corrupt store, a root that disappears, and an idle service that does not wake up. Every
// service a test starts is stopped at its end; every wait is bounded.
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
#include <string>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "platform/device_time.h"
#include "platform/network_state.h"
#include "platform/notifications.h"
#include "platform/processes.h"

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::u16string_view kRecorder = u"\\Tools\\record.exe";
constexpr std::u16string_view kIdleProgram = u"\\Tools\\idle.exe";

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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The local time `seconds` from now, as a registration takes it.
SystemTime LocalTimeIn(int64_t seconds) {
  FileTime local = 0;
  EXPECT_EQ(FileTimeToLocalFileTime(CurrentFileTime() + seconds * kFileTimeUnitsPerSecond, local),
            kErrorSuccess);
  SystemTime st;
  EXPECT_EQ(FileTimeToSystemTime(local, st), kErrorSuccess);
  return st;
}

// Voluntary context switches of every thread of a process: each is one wake-up.
long WakeUps(pid_t pid) {
  long total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    for (const std::string& line : Lines(ReadWholeFile(task.path().string() + "/status"))) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    }
  }
  return total;
}

// A device root with a recording program, and services started and stopped by the test.
class NotifydTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Device();
    char pattern[] = "/tmp/nubrel-notifyd-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    DeviceConfig config;
    config.root = root_;
    config.cradled = 0;
    SetDeviceConfig(config);
    ASSERT_EQ(SaveDeviceSettings(), kErrorSuccess);
    // What the service starts says why and on which device root it runs.
    MakeProgram("record.exe",
                "#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"$NUBREL_ROOT\" >> \"$NUBREL_ROOT/started.txt\"\n");
    MakeProgram("idle.exe", "#!/bin/sh\nexit 0\n");
    SetNotifyServiceLauncher([this] {
      StartService();
      return kErrorSuccess;
    });
  }

  void TearDown() override {
    SetNotifyServiceLauncher({});
    for (pid_t pid : services_) StopService(pid);
    CloseNotifyDatabase();
    SetDeviceConfig(saved_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void MakeProgram(const std::string& name, const std::string& script) {
    fs::create_directories(root_ + "/Tools");
    std::string path = root_ + "/Tools/" + name;
    std::ofstream(path) << script;
    ::chmod(path.c_str(), 0755);
  }

  // Starts notifyd on the test's root (through `wrapper` when given, e.g. unshare).
  pid_t StartService(const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> args = wrapper;
    args.push_back(NOTIFYD_EXE);
    args.push_back("--root");
    args.push_back(root_);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = wrapper.empty()
                 ? ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                 : ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    EXPECT_EQ(rc, 0);
    if (rc == 0) services_.push_back(pid);
    return rc == 0 ? pid : -1;
  }

  // The exit code of a service that ended within timeoutMs; -1 while it still runs.
  int WaitForExit(pid_t pid, int timeoutMs) {
    int code = -1;
    WaitFor(
        [&] {
          int status = 0;
          if (::waitpid(pid, &status, WNOHANG) != pid) return false;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          std::erase(services_, pid);
          return true;
        },
        timeoutMs);
    return code;
  }

  void StopService(pid_t pid) {
    ::kill(pid, SIGTERM);
    if (WaitForExit(pid, 3000) < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  std::vector<std::string> Started() { return Lines(ReadWholeFile(root_ + "/started.txt")); }
  std::string Log() { return ReadWholeFile(root_ + "/.device/notifyd.log"); }
  bool LogSays(const std::string& text, int timeoutMs = 5000) {
    return WaitFor([&] { return Log().find(text) != std::string::npos; }, timeoutMs);
  }
  size_t TimedStartsLeft() {
    std::vector<TimedStart> starts;
    EXPECT_EQ(ListTimedStarts(starts), kErrorSuccess);
    return starts.size();
  }
  void SetDeviceSetting(bool offline, int cradled) {
    DeviceConfig config = Device();
    config.offline = offline;
    config.cradled = cradled;
    SetDeviceConfig(config);
    ASSERT_EQ(SaveDeviceSettings(), kErrorSuccess);
  }

  DeviceConfig saved_;
  std::string root_;
  std::vector<pid_t> services_;  // started and not yet seen to end
};

TEST_F(NotifydTest, ATimedStartRunsAtItsTimeOnceAndTheServiceThenEnds) {
  SystemTime later = LocalTimeIn(3600);
  ASSERT_EQ(RegisterTimedStart(kIdleProgram, &later), kErrorSuccess);  // starts the service
  ASSERT_EQ(services_.size(), 1u);
  pid_t service = services_[0];
  ASSERT_TRUE(LogSays("serving device root"));

  // A registration while the service sleeps wakes it for an earlier start.
  auto registered = Clock::now();
  SystemTime soon = LocalTimeIn(2);
  ASSERT_EQ(RegisterTimedStart(kRecorder, &soon), kErrorSuccess);
  ASSERT_EQ(services_.size(), 1u) << "a running service must be woken, not started again";
  ASSERT_TRUE(WaitFor([&] { return !Started().empty(); }, 10000));
  EXPECT_GE(Clock::now() - registered, std::chrono::milliseconds(900));
  EXPECT_EQ(Started(), std::vector<std::string>{"AppRunAtTime " + root_});
  EXPECT_EQ(TimedStartsLeft(), 1u);

  // Nothing left to do: the service ends by itself.
  ASSERT_EQ(RegisterTimedStart(kIdleProgram, nullptr), kErrorSuccess);
  EXPECT_EQ(WaitForExit(service, 5000), 0);
  EXPECT_NE(Log().find("nothing registered: ending"), std::string::npos);
  EXPECT_EQ(Started().size(), 1u);
}

TEST_F(NotifydTest, AStartMissedWhileNoServiceRanRunsOnceWhenOneStarts) {
  SetNotifyServiceLauncher([] { return kErrorSuccess; });  // the machine was off
  SystemTime past = LocalTimeIn(-3600);
  ASSERT_EQ(RegisterTimedStart(kRecorder, &past), kErrorSuccess);

  EXPECT_EQ(WaitForExit(StartService(), 10000), 0);
  EXPECT_EQ(Started(), std::vector<std::string>{"AppRunAtTime " + root_});
  EXPECT_EQ(WaitForExit(StartService(), 10000), 0);
  EXPECT_EQ(Started().size(), 1u) << "a missed start ran twice";
}

TEST_F(NotifydTest, TwoServicesStartedAtOnceStartADueProgramOnce) {
  SetNotifyServiceLauncher([] { return kErrorSuccess; });
  SystemTime past = LocalTimeIn(-60);
  SystemTime later = LocalTimeIn(3600);
  ASSERT_EQ(RegisterTimedStart(kRecorder, &past), kErrorSuccess);
  ASSERT_EQ(RegisterTimedStart(kIdleProgram, &later), kErrorSuccess);

  pid_t first = StartService();
  pid_t second = StartService();
  ASSERT_TRUE(LogSays("another notifyd serves this device root: leaving"));
  // The one that left did so cleanly; the other still serves.
  pid_t left = -1;
  int exitCode = -1;
  WaitFor(
      [&] {
        for (pid_t pid : {first, second}) {
          int status = 0;
          if (::waitpid(pid, &status, WNOHANG) == pid) {
            left = pid;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::erase(services_, pid);
            return true;
          }
        }
        return false;
      },
      5000);
  ASSERT_NE(left, -1);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(WaitForExit(left == first ? second : first, 200), -1);
  EXPECT_EQ(Started(), std::vector<std::string>{"AppRunAtTime " + root_});
}

TEST_F(NotifydTest, DockingStartsTheEventProgramsWithRs232Detect) {
  ASSERT_EQ(RegisterEventStart(kRecorder, kNotifyEventRs232Detect), kErrorSuccess);
  ASSERT_TRUE(LogSays("waiting for docking (now not docked)"));
  EXPECT_TRUE(Started().empty());

  SetDeviceSetting(false, 1);
  ASSERT_TRUE(WaitFor([&] { return !Started().empty(); }, 5000));
  EXPECT_EQ(Started(), std::vector<std::string>{"AppRunAtRs232Detect " + root_});

  // Settings written again without a change of state start nothing.
  SetDeviceSetting(false, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Started().size(), 1u);
}

TEST_F(NotifydTest, GoingOnLineStartsTheEventProgramsWithNetConnect) {
  std::vector<std::string> addresses;
  ASSERT_EQ(GetHostAddresses(addresses), kErrorSuccess);
  if (addresses.size() < 2) GTEST_SKIP() << "this host has no address beyond loopback";
  SetDeviceSetting(true, 0);
  ASSERT_EQ(RegisterEventStart(kRecorder, kNotifyEventNetConnect), kErrorSuccess);
  ASSERT_TRUE(LogSays("waiting for a network connection (now not connected)"));

  SetDeviceSetting(false, 0);
  ASSERT_TRUE(WaitFor([&] { return !Started().empty(); }, 5000));
  EXPECT_EQ(Started(), std::vector<std::string>{"AppRunAtNetConnect " + root_});
}

// The kernel's own address events, in a network namespace of the test's own: only root can
// make one, so elsewhere this is skipped.
TEST_F(NotifydTest, AnAddressComingUpStartsTheEventProgramsWithNetConnect) {
  if (::geteuid() != 0 || FindHostTool("unshare").empty() || FindHostTool("nsenter").empty() ||
      FindHostTool("ip").empty() || std::system("unshare -n true 2>/dev/null") != 0) {
    GTEST_SKIP() << "needs root with unshare, nsenter and ip";
  }
  SetNotifyServiceLauncher([] { return kErrorSuccess; });
  ASSERT_EQ(RegisterEventStart(kRecorder, kNotifyEventNetConnect), kErrorSuccess);
  pid_t service = StartService({"unshare", "-n", "--"});
  ASSERT_TRUE(LogSays("waiting for a network connection (now not connected)"));
  EXPECT_EQ(Log().find("address events unavailable"), std::string::npos);

  std::string inside = "nsenter -t " + std::to_string(service) + " -n ip ";
  ASSERT_EQ(std::system((inside + "link set lo up").c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Started().empty()) << "loopback alone is no network";
  ASSERT_EQ(std::system((inside + "addr add 10.9.9.9/32 dev lo").c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return !Started().empty(); }, 5000));
  EXPECT_EQ(Started(), std::vector<std::string>{"AppRunAtNetConnect " + root_});
}

TEST_F(NotifydTest, AStartOfAProgramThatIsGoneIsLoggedAndDropped) {
  SystemTime soon = LocalTimeIn(1);
  ASSERT_EQ(RegisterTimedStart(kRecorder, &soon), kErrorSuccess);
  ASSERT_EQ(services_.size(), 1u);
  pid_t service = services_[0];
  fs::remove(root_ + "/Tools/record.exe");

  ASSERT_TRUE(LogSays("cannot start \\Tools\\record.exe AppRunAtTime: the program no longer exists"));
  EXPECT_EQ(WaitForExit(service, 5000), 0);
  EXPECT_EQ(TimedStartsLeft(), 0u);
}

TEST_F(NotifydTest, ACorruptStoreIsLoggedAndSetAside) {
  SetNotifyServiceLauncher([] { return kErrorSuccess; });
  std::ofstream(root_ + "/.device/notify.db") << std::string(8192, '\x5a');

  EXPECT_EQ(WaitForExit(StartService(), 10000), 0);
  EXPECT_NE(Log().find("the notification database was corrupt"), std::string::npos);
  EXPECT_TRUE(fs::exists(root_ + "/.device/notify.db.corrupt"));
  SystemTime past = LocalTimeIn(-1);
  ASSERT_EQ(RegisterTimedStart(kRecorder, &past), kErrorSuccess);
  EXPECT_EQ(WaitForExit(StartService(), 10000), 0);
  EXPECT_EQ(Started().size(), 1u);
}

TEST_F(NotifydTest, TheServiceEndsWhenItsDeviceRootDisappears) {
  SystemTime later = LocalTimeIn(3600);
  ASSERT_EQ(RegisterTimedStart(kIdleProgram, &later), kErrorSuccess);
  ASSERT_EQ(services_.size(), 1u);
  ASSERT_TRUE(LogSays("serving device root"));
  CloseNotifyDatabase();
  fs::remove_all(root_);
  EXPECT_EQ(WaitForExit(services_[0], 5000), 0);
}

// No polling: between two starts a service with nothing to watch but the clock sleeps.
TEST_F(NotifydTest, AServiceWaitingForATimedStartDoesNotWakeUp) {
  SystemTime later = LocalTimeIn(3600);
  ASSERT_EQ(RegisterTimedStart(kIdleProgram, &later), kErrorSuccess);
  ASSERT_EQ(services_.size(), 1u);
  ASSERT_TRUE(LogSays("serving device root"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it reach its poll
  long before = WakeUps(services_[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(WakeUps(services_[0]), before);
}

}  // namespace
}  // namespace platform
