// The real `nubrel` program as separate processes on a throw-away device, against a loopback
// feed server: one reader at a time (a second one brings the first forward and ends with 1),
// "UpdateAll" handed to a running reader (which refreshes its folder) or run alone (every due
// channel refreshed, everything saved, the program ends by itself with 0), and a plain close.
// The start-up paths that need answers to questions run in-process in program_startup_test.cpp.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "platform/registry.h"
#include "platform/utf.h"
#include "platform/window_messages.h"
#include "shared/temp_device.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/subscription_list.h"
#include "support/feed_server.h"
#include "ui/main_window_fixture.h"

extern char** environ;

namespace nubrel::testing {
namespace {

using Clock = std::chrono::steady_clock;

// One reader process. The destructor kills it when a test left it running.
class ReaderProcess {
 public:
  ReaderProcess(const std::string& root, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {NUBREL_PROGRAM, "--root", root};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) environment.emplace_back(*e);
    }
    environment.emplace_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> env;
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    if (posix_spawn(&pid_, NUBREL_PROGRAM, nullptr, nullptr, args.data(), env.data()) != 0) {
      pid_ = -1;
    }
    started_ = Clock::now();
  }
  ~ReaderProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ReaderProcess(const ReaderProcess&) = delete;
  ReaderProcess& operator=(const ReaderProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit code once the process ended within ms; -1 when it is still running (or was
  // killed by a signal: -2).
  int WaitForExit(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!ended_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        ended_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        break;
      }
      if (Clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return code_;
  }
  bool running() { return WaitForExit(0) == -1; }
  double SecondsSinceStart() const {
    return std::chrono::duration<double>(Clock::now() - started_).count();
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int code_ = -1;
  Clock::time_point started_;
};

bool Eventually(const std::function<bool()>& done, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    platform::CloseRegistry();
    ResetSettings();
    ASSERT_TRUE(server_.Start());
    server_.Feed("/a.xml", RssFeed("Alpha", 3));
    server_.Feed("/b.xml", RssFeed("Beta", 2));
    server_.Feed("/c.xml", RssFeed("Gamma", 4));
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"1.0\"><head><title>My "
        "Channels</title></head><body><outline text=\"News\">" +
        Channel("Alpha", "/a.xml") + Channel("Beta", "/b.xml") + "</outline>" +
        Channel("Gamma", "/c.xml") + "</body></opml>\n";
    WriteHostFile(device_.Host(SubscriptionListPath()), list);
    // The tip would wait for an answer that no one gives.
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryCreateKey(platform::RegistryRoot::kCurrentUser, SettingsKeyPath(),
                                          key),
              0u);
    ASSERT_EQ(platform::RegistryWriteDword(key, u"startupTip", 0), 0u);
    platform::CloseRegistry();
  }
  void TearDown() override {
    platform::ResetWindowTable();
    platform::CloseRegistry();
    ResetSettings();
  }

  std::string Channel(const std::string& title, const std::string& path) const {
    return "<outline text=\"" + title + "\" filespec=\"" + title + "\" xmlUrl=\"" +
           server_.Url(path) + "\" type=\"rss\"/>";
  }

  platform::WindowHandle ReaderWindow() { return platform::FindTopLevelWindow(u"Nubrel", u"Nubrel"); }
  bool WaitForReaderWindow() {
    return Eventually([this] { return ReaderWindow() != platform::kNoWindow; }, 30000);
  }
  std::string ItemFile(const std::string& title) {
    return device_.Host("My Documents/Channels/" + title + "/" + title + ".xml");
  }

  TempDevice device_;
  testsupport::FeedServer server_;
};

TEST_F(ProgramTest, ASecondReaderBringsTheFirstForwardAndEndsWithOne) {
  ReaderProcess first(device_.root(), {});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(WaitForReaderWindow());
  ReaderProcess second(device_.root(), {});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.WaitForExit(20000), 1);
  // Found at the first look: well before the 6 seconds a missing window would cost.
  EXPECT_LT(second.SecondsSinceStart(), 5.0);
  EXPECT_TRUE(first.running());
  EXPECT_EQ(server_.Hits("/a.xml"), 0);  // coming forward refreshes nothing

  const platform::WindowHandle window = ReaderWindow();
  ASSERT_EQ(platform::PostWindowMessage(window, platform::kMessageClose, 0, 0), 0u);
  EXPECT_EQ(first.WaitForExit(30000), 0);
  EXPECT_TRUE(HostExists(device_.Host(SubscriptionListPath())));
}

TEST_F(ProgramTest, UpdateAllHandedToARunningReaderRefreshesItsFolderAndEndsWithOne) {
  ReaderProcess first(device_.root(), {});
  ASSERT_TRUE(WaitForReaderWindow());
  ReaderProcess second(device_.root(), {"UpdateAll"});
  EXPECT_EQ(second.WaitForExit(20000), 1);
  // The first reader shows the root: every channel of the tree is due and fetched.
  EXPECT_TRUE(Eventually(
      [this] {
        return server_.Hits("/a.xml") == 1 && server_.Hits("/b.xml") == 1 &&
               server_.Hits("/c.xml") == 1;
      },
      30000));
  EXPECT_TRUE(first.running());
  ASSERT_EQ(platform::PostWindowMessage(ReaderWindow(), platform::kMessageClose, 0, 0), 0u);
  EXPECT_EQ(first.WaitForExit(30000), 0);
  EXPECT_NE(ReadHostFile(ItemFile("Gamma")).find("Gamma story 4"), std::string::npos);
}

TEST_F(ProgramTest, UpdateAllAloneRefreshesEveryDueChannelSavesAndEnds) {
  ReaderProcess reader(device_.root(), {"UpdateAll"});
  ASSERT_TRUE(reader.started());
  EXPECT_EQ(reader.WaitForExit(60000), 0);
  for (const char* path : {"/a.xml", "/b.xml", "/c.xml"}) EXPECT_EQ(server_.Hits(path), 1) << path;
  EXPECT_NE(ReadHostFile(ItemFile("Alpha")).find("Alpha story 3"), std::string::npos);
  EXPECT_NE(ReadHostFile(ItemFile("Beta")).find("Beta story 1"), std::string::npos);
  EXPECT_TRUE(HostExists(device_.Host("My Documents/Channels/Gamma/Gamma.properties")));
  // The saved selection is the root, the outline an unattended run shows.
  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryOpenKey(platform::RegistryRoot::kCurrentUser, SettingsKeyPath(), key),
            0u);
  uint32_t unread = 0;
  ASSERT_EQ(platform::RegistryReadDword(key, u"itemsUnRead", unread), 0u);
  EXPECT_EQ(unread, 3u + 2u + 4u);
  uint32_t tip = 99;
  ASSERT_EQ(platform::RegistryReadDword(key, u"startupTip", tip), 0u);
  EXPECT_EQ(tip, 0u);
  EXPECT_EQ(ReaderWindow(), platform::kNoWindow);
}

TEST_F(ProgramTest, UpdateAllLeavesTheStartupTipForTheNextOrdinaryStart) {
  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryOpenKey(platform::RegistryRoot::kCurrentUser, SettingsKeyPath(), key),
            0u);
  ASSERT_EQ(platform::RegistryDeleteValue(key, u"startupTip"), 0u);
  platform::CloseRegistry();
  ReaderProcess reader(device_.root(), {"UpdateAll"});
  EXPECT_EQ(reader.WaitForExit(60000), 0);
  platform::RegistryKey after;
  ASSERT_EQ(platform::RegistryOpenKey(platform::RegistryRoot::kCurrentUser, SettingsKeyPath(),
                                      after),
            0u);
  uint32_t tip = 0;
  EXPECT_EQ(platform::RegistryReadDword(after, u"startupTip", tip), platform::kErrorFileNotFound);
}

}  // namespace
}  // namespace nubrel::testing
