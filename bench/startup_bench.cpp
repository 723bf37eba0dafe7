// How long the reader takes to come up and to go away with a large subscription list: 5,000
// channels in 200 folders, each with a state file, on a throw-away device root under /tmp.
//   - start-up to a painted main window: the single-instance check, the main window (settings,
//     list view, navigator, retrieval), the storage folders, the list and every state file, the
//     root's 5,200 rows laid out, and the window painted;
//   - shutdown with nothing changed: retrieval stopped, the selection and settings saved, every
//     channel and the list found clean, the tree freed, the window gone.
// The application object is made once, as a program makes it once. Offscreen unless a
// platform is set.
//
//   bench_startup [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <QApplication>
#include <QFont>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "platform/utf.h"
#include "shell/device_screen.h"
#include "shell/message_box.h"
#include "subscriptions/channel_state_file.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/subscription_list.h"
#include "ui/main_window.h"
#include "ui/program_startup.h"

namespace {

using nubrel::ChannelNode;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 200;
constexpr int kChannelsPerFolder = 25;

struct BenchDevice {
  std::string base;
  BenchDevice() {
    char pattern[] = "/tmp/nubrel-bench-XXXXXX";
    base = ::mkdtemp(pattern) ? pattern : "";
    platform::DeviceConfig config;
    config.root = base + "/root";
    config.programFolder = platform::DefaultProgramFolder();
    std::filesystem::create_directories(config.root);
    platform::SetDeviceConfig(config);
    nubrel::ResetSettings();
  }
  ~BenchDevice() {
    std::error_code ignored;
    if (!base.empty()) std::filesystem::remove_all(base, ignored);
  }
};

std::u16string U(const std::string& s) { return platform::FromUtf8(s); }

// A device that could not be prepared would be measured as something else: stop at once.
void Require(bool done, const char* what) {
  if (done) return;
  std::fprintf(stderr, "startup_bench: %s failed\n", what);
  std::exit(1);
}

int SaveState(ChannelNode* node, void*, uint32_t) {
  Require(nubrel::SaveChannelState(node) == platform::kErrorSuccess, "saving a channel state");
  return 1;
}

// The list and every state file, as a reader that ran before left them; the tip already seen.
void PrepareDevice() {
  static BenchDevice device;
  static bool prepared = false;
  if (prepared) return;
  ChannelNode* root = nubrel::CreateRootNode();
  nubrel::SetNodeText(root, nubrel::kNodeTitle, u"My Channels");
  for (int f = 0; f < kFolders; ++f) {
    ChannelNode* folder = nubrel::AppendChildNode(root);
    nubrel::SetNodeText(folder, nubrel::kNodeTitle, U("Folder " + std::to_string(f)));
    for (int c = 0; c < kChannelsPerFolder; ++c) {
      const std::string n = std::to_string(f * kChannelsPerFolder + c);
      ChannelNode* channel = nubrel::AppendChildNode(folder);
      nubrel::SetNodeText(channel, nubrel::kNodeTitle, U("Channel " + n + " & friends"));
      nubrel::SetNodeText(channel, nubrel::kNodeXmlUrl, U("http://127.0.0.1:9/" + n + "/rss.xml"));
      nubrel::ChannelState& s = *channel->state;
      s.unreadItems = c;
      s.newItems = 1;
      s.enclosures = 0;
      s.cachedEnclosures = 0;
      s.cachedWeb = 0;
      s.lastStatus = u"Success";
      s.lastUpdated = u"2008-10-21T18:28:26-00:00";
      s.lastSuccess = u"2008-10-21T18:28:26-00:00";
      s.updateInterval = 120;
      s.dirty = true;
    }
  }
  nubrel::SaveSubscriptionList(root);
  nubrel::WalkTree(root->firstChild, SaveState, nubrel::kWalkSiblings | nubrel::kWalkChildren,
                   nullptr);
  nubrel::FreeTree(root);
  platform::RegistryKey key;
  Require(platform::RegistryCreateKey(platform::RegistryRoot::kCurrentUser,
                                     nubrel::SettingsKeyPath(), key) == platform::kErrorSuccess,
          "making the settings key");
  Require(platform::RegistryWriteDword(key, u"startupTip", 0) == platform::kErrorSuccess,
          "writing startupTip");
  // Written a minute ago, as a reader finds its storage folder between two starts (a folder
  // still being filled is read afresh for every name looked up without regard to case).
  const std::string storage = device.base + "/root/My Documents/Channels";
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 60;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, storage.c_str(), times, 0);
  prepared = true;
}

// Up to a painted main window; false when the reader did not come up.
bool StartReader() {
  if (nubrel::PrepareProgram(u"") != nubrel::kProgramRuns) return false;
  if (shell::DeviceScreen* screen = shell::DeviceScreen::Instance()) screen->repaint();
  return true;
}

void StopReader() {
  if (nubrel::MainWindow* window = nubrel::TheMainWindow()) window->Close();
  nubrel::EndInstance();
  QCoreApplication::processEvents();
}

void BM_StartupToPaintedWindow(benchmark::State& state) {
  PrepareDevice();
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool up = StartReader();
    const auto painted = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(painted - start).count());
    if (!up) {
      state.SkipWithError("the reader did not start");
      break;
    }
    StopReader();
  }
}

void BM_ShutdownNothingChanged(benchmark::State& state) {
  PrepareDevice();
  for (auto _ : state) {
    if (!StartReader()) {
      state.SkipWithError("the reader did not start");
      break;
    }
    const auto start = Clock::now();
    StopReader();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

BENCHMARK(BM_StartupToPaintedWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ShutdownNothingChanged)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // Any question would wait for an answer no one gives: answer it as Escape would, and count it.
  shell::SetMessageBoxHook([](std::u16string_view, uint32_t flags) {
    return shell::EscapeAnswer(flags);
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
