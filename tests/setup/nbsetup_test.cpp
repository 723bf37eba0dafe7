// nbsetup with the real setup library on a device root of its own, as processes: a first
// installation, one over an earlier installation, the question asked by message box or
// answered No, the login start of notifyd, and a removal that leaves nothing registered. The
// desktop's tools (xdg-open, zenity, systemctl) are recorders on PATH.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/device.h"
#include "platform/notifications.h"
#include "platform/processes.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class NbsetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::Device();
    char pattern[] = "/tmp/nubrel-nbsetup-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    root_ = base_ + "/root";
    fs::create_directories(root_);
    platform::DeviceConfig config;
    config.root = root_;
    platform::SetDeviceConfig(config);
    for (const char* tool : {"xdg-open", "zenity", "systemctl"}) {
      Tool(tool, "exit 0");
    }
    platform::SetNotifyServiceLauncher([] { return platform::kErrorSuccess; });
    platform::SetHostToolOverride("NubrelUpdate", "/bin/true");
  }

  void TearDown() override {
    platform::SetHostToolOverride("NubrelUpdate", "");
    platform::SetNotifyServiceLauncher({});
    platform::CloseNotifyDatabase();
    platform::CloseRegistry();
    platform::SetDeviceConfig(saved_);
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // A recorder on the test's PATH: appends its arguments, one line per call, then runs `then`.
  void Tool(const std::string& name, const std::string& then) {
    fs::create_directories(base_ + "/bin");
    fs::create_directories(base_ + "/calls");
    std::string path = base_ + "/bin/" + name;
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> '" << base_ << "/calls/" << name << "'\n"
                        << then << "\n";
    ::chmod(path.c_str(), 0755);
  }
  std::string Calls(const std::string& tool) { return ReadWholeFile(base_ + "/calls/" + tool); }

  // Runs nbsetup with a clean desktop environment of the test's making.
  Outcome Run(std::vector<std::string> args, bool display = false, bool userManager = false) {
    args.insert(args.begin(), NBSETUP_EXE);
    std::map<std::string, std::string> env = {
        {"PATH", base_ + "/bin:/usr/bin:/bin"},
        {"HOME", base_ + "/home"},
        {"XDG_CONFIG_HOME", base_ + "/config"},
        {"XDG_RUNTIME_DIR", base_ + "/runtime"},
        {"LC_ALL", "C.UTF-8"},
        {"TZ", "UTC"},
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = ::getenv(name)) env[name] = value;
    }
    if (display) env["DISPLAY"] = ":99";
    fs::create_directories(base_ + "/runtime/systemd");
    if (userManager) {
      std::ofstream(base_ + "/runtime/systemd/private") << "";
    } else {
      fs::remove(base_ + "/runtime/systemd/private");
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (base_ + "/out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (base_ + "/err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Outcome outcome;
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    if (rc != 0) return outcome;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "nbsetup did not end";
        return outcome;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadWholeFile(base_ + "/out");
    outcome.err = ReadWholeFile(base_ + "/err");
    return outcome;
  }

  bool KeyExists(RegistryRoot root, std::u16string_view path) {
    platform::RegistryKey key;
    return platform::RegistryOpenKey(root, path, key) == platform::kErrorSuccess;
  }
  uint32_t Dword(RegistryRoot root, std::u16string_view path, std::u16string_view name) {
    platform::RegistryKey key;
    uint32_t value = 0xDEAD;
    // A missing value keeps the sentinel, which is what the tests compare.
    if (platform::RegistryOpenKey(root, path, key) == 0) {
      (void)platform::RegistryReadDword(key, name, value);
    }
    return value;
  }
  std::u16string Text(RegistryRoot root, std::u16string_view path, std::u16string_view name) {
    platform::RegistryKey key;
    std::u16string value;
    if (platform::RegistryOpenKey(root, path, key) == 0) {
      (void)platform::RegistryReadText(key, name, value, 300);  // missing: empty
    }
    return value;
  }
  void ReaderSettings(std::u16string_view storagePath, std::u16string_view pathSpec) {
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryCreateKey(RegistryRoot::kCurrentUser, u"Software\\nubrel", key), 0u);
    if (!storagePath.empty()) {
      ASSERT_EQ(platform::RegistryWriteText(key, u"storagePath", storagePath), 0u);
    }
    if (!pathSpec.empty()) {
      ASSERT_EQ(platform::RegistryWriteText(key, u"pathSpec", pathSpec), 0u);
    }
  }
  void RegisterUpdaterStarts() {
    platform::SystemTime later{2040, 1, 0, 1, 8, 0, 0, 0};
    ASSERT_EQ(platform::RegisterTimedStart(u"\\Windows\\NubrelUpdate.exe", &later), 0u);
    ASSERT_EQ(platform::RegisterEventStart(u"\\Windows\\NubrelUpdate.exe", 5), 0u);
  }
  size_t Registered() {
    std::vector<platform::NotifyRecord> queue, events;
    EXPECT_EQ(platform::ReadNotifyDatabase(platform::kNotifyQueueDatabase, queue), 0u);
    EXPECT_EQ(platform::ReadNotifyDatabase(platform::kNotifyEventsDatabase, events), 0u);
    return queue.size() + events.size();
  }
  std::vector<std::string> ConfigFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(base_ + "/config", error);
         it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_directory()) files.push_back(it->path().lexically_relative(base_ + "/config").string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  static constexpr std::u16string_view kToday = u"Software\\Microsoft\\Today\\Items\\Nubrel";
  platform::DeviceConfig saved_;
  std::string base_;
  std::string root_;
};

TEST_F(NbsetupTest, AFirstInstallationAsksInAMessageBoxAndClearsTheUpdatersStarts) {
  RegisterUpdaterStarts();
  Outcome outcome = Run({"install", "--root", root_}, /*display=*/true);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

  EXPECT_NE(Calls("zenity").find("--text=Enable Today screen plugin?"), std::string::npos);
  EXPECT_NE(Calls("zenity").find("--title=Nubrel"), std::string::npos);
  struct Value {
    std::u16string_view name;
    uint32_t data;
  } values[] = {{u"Type", 4}, {u"Enabled", 1}, {u"Options", 1}, {u"Selectability", 1}};
  for (const Value& v : values) {
    EXPECT_EQ(Dword(RegistryRoot::kLocalMachine, kToday, v.name), v.data);
  }
  EXPECT_EQ(Text(RegistryRoot::kLocalMachine, kToday, u"DLL"), u"\\Windows\\nubrel.dll");
  // No reader settings yet: no tip, no files moved, and no settings key made.
  EXPECT_FALSE(KeyExists(RegistryRoot::kCurrentUser, u"Software\\nubrel"));
  EXPECT_EQ(Registered(), 0u) << "the updater's starts were left for the reader to renew";
  EXPECT_NE(Calls("xdg-open").find("Nubrel%20Help.htm"), std::string::npos) << Calls("xdg-open");
  EXPECT_FALSE(Text(RegistryRoot::kLocalMachine, u"Software\\Apps\\Nubrel", u"Version").empty());

  // No user manager runs: notifyd starts at login through an autostart entry for this root.
  std::vector<std::string> files = ConfigFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("autostart/nubrel-notifyd-", 0), 0u);
  std::string entry = ReadWholeFile(base_ + "/config/" + files[0]);
  EXPECT_NE(entry.find("/notifyd\" --root \"" + root_ + "\""), std::string::npos) << entry;
}

TEST_F(NbsetupTest, AnInstallationOverAnEarlierOneAsksNothingAndMovesTheOldFiles) {
  {
    platform::RegistryKey today;
    ASSERT_EQ(platform::RegistryCreateKey(RegistryRoot::kLocalMachine, kToday, today), 0u);
    ASSERT_EQ(platform::RegistryWriteDword(today, u"Enabled", 0), 0u);
  }
  ReaderSettings(u"\\Channels\\", u"");
  fs::create_directories(root_ + "/Channels");
  std::ofstream(root_ + "/Channels/0badf00d") << "<items/>";
  std::ofstream(root_ + "/Channels/myChannels.opml") << "<opml/>";

  Outcome outcome = Run({"install", "--root", root_}, /*display=*/true);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(Calls("zenity"), "") << "asked although the plug-in was registered";
  EXPECT_EQ(Dword(RegistryRoot::kLocalMachine, kToday, u"Enabled"), 0u) << "the user's choice kept";
  EXPECT_EQ(Dword(RegistryRoot::kCurrentUser, u"Software\\nubrel", u"startupTip"), 1u);
  EXPECT_EQ(ReadWholeFile(root_ + "/Channels/0badf00d/0badf00d.xml"), "<items/>");
  EXPECT_EQ(ReadWholeFile(root_ + "/Channels/myChannels.opml"), "<opml/>");
}

TEST_F(NbsetupTest, WithNobodyToAskTheAnswerIsNo) {
  Outcome outcome = Run({"install", "--root", root_}, /*display=*/false);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_FALSE(KeyExists(RegistryRoot::kLocalMachine, kToday));
  EXPECT_EQ(Calls("zenity"), "");

  // A message box the person closed with No is a No too.
  Tool("zenity", "exit 1");
  outcome = Run({"install", "--root", root_}, /*display=*/true);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_NE(Calls("zenity"), "");
  EXPECT_FALSE(KeyExists(RegistryRoot::kLocalMachine, kToday));
}

TEST_F(NbsetupTest, RemovalLeavesNothingRegisteredAndNoLoginStart) {
  Outcome outcome = Run({"install", "--root", root_, "--no"}, false, /*userManager=*/true);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  std::vector<std::string> files = ConfigFiles();
  ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
  EXPECT_EQ(files[0].rfind("systemd/user/default.target.wants/nubrel-notifyd-", 0), 0u)
      << ::testing::PrintToString(files);
  EXPECT_EQ(files[1].rfind("systemd/user/nubrel-notifyd-", 0), 0u);
  std::string unit = ReadWholeFile(base_ + "/config/" + files[1]);
  EXPECT_NE(unit.find("--root \"" + root_ + "\""), std::string::npos) << unit;
  EXPECT_NE(unit.find("WantedBy=default.target"), std::string::npos);
  EXPECT_EQ(Calls("systemctl"), "--user daemon-reload\n");

  // What the reader and the updater registered since.
  fs::create_directories(root_ + "/Apps");
  std::ofstream(root_ + "/Apps/reader.exe") << "#!/bin/sh\n";
  ::chmod((root_ + "/Apps/reader.exe").c_str(), 0755);
  ReaderSettings(u"", u"\\Apps\\reader.exe");
  RegisterUpdaterStarts();
  ASSERT_EQ(platform::RegisterEventStart(u"\\Apps\\reader.exe", 9), 0u);
  ASSERT_EQ(Registered(), 3u);

  outcome = Run({"remove", "--root", root_}, false, /*userManager=*/true);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(Registered(), 0u);
  EXPECT_TRUE(ConfigFiles().empty());
  EXPECT_EQ(Calls("systemctl"), "--user daemon-reload\n--user daemon-reload\n");
  EXPECT_FALSE(KeyExists(RegistryRoot::kLocalMachine, u"Software\\Apps\\Nubrel"));
}

TEST_F(NbsetupTest, BadUsageAndAMissingLibraryAreRefused) {
  EXPECT_EQ(Run({"--root", root_}).exitCode, 2);
  EXPECT_EQ(Run({"install", "remove", "--root", root_}).exitCode, 2);
  Outcome outcome = Run({"install", "--root", root_, "--library", base_ + "/missing.so"});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.err.find("cannot load the setup library"), std::string::npos) << outcome.err;
  EXPECT_FALSE(KeyExists(RegistryRoot::kLocalMachine, u"Software\\Apps\\Nubrel"));
}

}  // namespace
