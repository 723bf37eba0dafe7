// Importing a list of 5,000 channels through the add-channel wizard into a tree that already
// holds 5,000 (200 folders of 25): the wizard is opened with the main window's "New Channel",
// an OPML file of the device is read (page 4), every entry of the selection page is ticked, and
// the time runs from the Finish key to the main window's list drawn again: the ticked entries
// collected, the merge, the subscription list saved, the report (answered at once), the
// navigator and the list rebuilt and painted. Offscreen unless a platform is set.
//
//   bench_wizard_import [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/settings.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "platform/utf.h"
#include "shell/device_screen.h"
#include "shell/message_box.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/subscription_list.h"
#include "ui/add_channel_wizard.h"
#include "ui/item_list_view.h"
#include "ui/main_menus.h"
#include "ui/main_window.h"

namespace {

using nubrel::ChannelNode;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 200;
constexpr int kChannelsPerFolder = 25;
constexpr int kImported = 5000;

// Makes a fresh temporary device root once, because the benchmark holds it in a static. It points
// the platform layer at "<base>/root" with an empty "My Documents" folder, then resets the
// settings to their defaults for that root.
struct BenchDevice {
  std::string base;
  BenchDevice() {
    char pattern[] = "/tmp/nubrel-bench-XXXXXX";
    // mkdtemp fills in the Xs of pattern in place. When it fails, base stays empty and the
    // destructor removes nothing.
    base = ::mkdtemp(pattern) ? pattern : "";
    platform::DeviceConfig config;
    config.root = base + "/root";
    config.programFolder = platform::DefaultProgramFolder();
    std::filesystem::create_directories(config.root + "/My Documents");
    platform::SetDeviceConfig(config);
    nubrel::ResetSettings();
  }
  ~BenchDevice() {
    std::error_code ignored;
    if (!base.empty()) std::filesystem::remove_all(base, ignored);
  }
};

std::u16string U(const std::string& s) { return platform::FromUtf8(s); }

ChannelNode* ExistingTree() {
  ChannelNode* root = nubrel::CreateRootNode();
  nubrel::SetNodeText(root, nubrel::kNodeTitle, u"My Channels");
  for (int f = 0; f < kFolders; ++f) {
    ChannelNode* folder = nubrel::AppendChildNode(root);
    nubrel::SetNodeText(folder, nubrel::kNodeTitle, U("Folder " + std::to_string(f)));
    for (int c = 0; c < kChannelsPerFolder; ++c) {
      const std::string n = std::to_string(f * kChannelsPerFolder + c);
      ChannelNode* channel = nubrel::AppendChildNode(folder);
      nubrel::SetNodeText(channel, nubrel::kNodeTitle, U("Channel " + n));
      nubrel::SetNodeText(channel, nubrel::kNodeXmlUrl, U("http://127.0.0.1:9/" + n + "/rss.xml"));
    }
  }
  return root;
}

// 5,000 channels in 100 folders: a tenth of them already subscribed (other case), the rest new.
std::string ImportedList() {
  std::string xml = "<?xml version=\"1.0\"?><opml version=\"1.0\"><head><title>Big list</title>"
                    "</head><body>";
  for (int f = 0; f < kImported / 50; ++f) {
    xml += "<outline text=\"Imported " + std::to_string(f) + "\">";
    for (int c = 0; c < 50; ++c) {
      const int n = f * 50 + c;
      const std::string url = n % 10 == 0 ? "HTTP://127.0.0.1:9/" + std::to_string(n) + "/RSS.XML"
                                          : "http://feeds.example/" + std::to_string(n);
      xml += "<outline text=\"Imported channel " + std::to_string(n) + "\" xmlUrl=\"" + url +
             "\" type=\"rss\"/>";
    }
    xml += "</outline>";
  }
  return xml + "</body></opml>";
}

void BM_WizardImportFinishToRedrawnList(benchmark::State& state) {
  static BenchDevice device;
  {
    std::ofstream out(device.base + "/root/My Documents/big.opml");
    out << ImportedList();
  }
  int added = -1;
  for (auto _ : state) {
    nubrel::ResetChannelIdTable();
    auto* screen = new shell::DeviceScreen();
    auto* window = new nubrel::MainWindow();
    screen->SetMainPage(window);
    screen->show();
    ChannelNode* root = ExistingTree();
    window->SetRoot(root);
    window->ShowNode(root);
    // Lets the first layout and painting of the window finish before the wizard opens.
    QCoreApplication::processEvents();

    Clock::time_point finish;
    int step = 0;
    QTimer driver;
    driver.setInterval(5);
    // Runs every 5 ms from inside the OnCommand call below. step makes each stage act only once,
    // even though the timer keeps firing while a page is still showing.
    QObject::connect(&driver, &QTimer::timeout, &driver, [&] {
      nubrel::WizardFrame* wizard = nubrel::ActiveWizard();
      // Waits while no wizard is up or a transfer wait is running, such as while the file is being
      // read.
      if (!wizard || nubrel::TransferWaitRunning()) return;
      if (step == 0 && wizard->CurrentPage() == nubrel::kPageChooseMethod) {
        step = 1;
        wizard->ShowPage(nubrel::kPageImportFromFile);
      } else if (step == 1 && wizard->CurrentPage() == nubrel::kPageImportFromFile) {
        step = 2;
        qobject_cast<QLineEdit*>(wizard->ControlWidget(nubrel::kWizardPathField))
            ->setText(QStringLiteral("\\My Documents\\big.opml"));
        // The key is queued so that NextKey runs after this timer slot returns, not nested inside
        // it.
        QMetaObject::invokeMethod(qApp, [wizard] { wizard->NextKey(); }, Qt::QueuedConnection);
      } else if (step == 2 && wizard->CurrentPage() == nubrel::kPageSelectChannels) {
        step = 3;
        QMetaObject::invokeMethod(qApp, [wizard, &finish] {
          // The action key on the top entry ticks everything below it.
          QWidget* tree = wizard->ControlWidget(nubrel::kWizardChannelTree);
          QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
          QApplication::sendEvent(tree, &press);
          // The clock starts after the entries are ticked, so only the work from Finish onwards is
          // timed.
          finish = Clock::now();
          wizard->NextKey();  // Finish
        }, Qt::QueuedConnection);
      }
    });
    // Answers the report box at once with OK. It reads the added count as the number after the
    // report's first blank line.
    shell::SetMessageBoxHook([&added](std::u16string_view text, uint32_t) {
      const std::string report = platform::ToUtf8(text);
      added = std::atoi(report.c_str() + report.find("\n\n") + 2);
      return shell::kIdOk;
    });
    driver.start();
    window->OnCommand(nubrel::kCmdNewChannel);
    // Paints synchronously, so drawn is taken after the list is actually painted.
    window->listView()->repaint();
    const auto drawn = Clock::now();
    driver.stop();
    // Manual time: only the span from finish to drawn counts toward the result.
    state.SetIterationTime(std::chrono::duration<double>(drawn - finish).count());
    if (step != 3) {
      state.SkipWithError("the wizard did not reach Finish");
      break;
    }
    window->Close();
    delete screen;
    // Lets events queued by closing and deleting run before the next iteration builds a new
    // window.
    QCoreApplication::processEvents();
  }
  // The added count comes from the last iteration's report, or stays -1 when no report appeared.
  state.counters["added"] = added;
}

BENCHMARK(BM_WizardImportFinishToRedrawnList)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // An explicitly set platform is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The main window closes at the end of each iteration, and this setting stops that from quitting
  // the application.
  QApplication::setQuitOnLastWindowClosed(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
