// The reader's start-up and the end of its process (program_startup.h).
#include "ui/program_startup.h"

#include <QApplication>
#include <QPointer>
#include <QSize>

#include <chrono>
#include <string>
#include <thread>

#include "core/device_setup.h"
#include "core/startup_state.h"
#include "core/string_table.h"
#include "platform/sync.h"
#include "platform/window_messages.h"
#include "retrieval/gzip.h"
#include "retrieval/update_schedule.h"
#include "shell/device_screen.h"
#include "shell/message_box.h"
#include "subscriptions/subscription_list.h"
#include "ui/dialogs.h"
#include "ui/main_menus.h"
#include "ui/main_window.h"
#include "ui/startup_list.h"

namespace nubrel {

namespace {

constexpr int kStringTitle = 1;      // "Nubrel"
constexpr int kStringClassName = 3;  // "Nubrel"
constexpr char16_t kInstanceMutex[] = u"NubrelInstance";

// Process-wide, interface thread only.
struct ProgramState {
  platform::NamedMutex instance;        // held for the first reader's whole life
  QPointer<shell::DeviceScreen> screen;  // the desktop window; owns the main window
  QPointer<MainWindow> mainWindow;
  InstanceLookup lookup;
};

ProgramState& Program() {
  static ProgramState state;
  return state;
}

StartupPrompts InterfacePrompts() {
  StartupPrompts prompts;
  prompts.messageBox = [](std::u16string_view text, uint32_t flags) {
    return shell::MessageBox(text, flags);
  };
  prompts.chooseFolder = [](std::u16string& path) {
    return ChooseFolder(path, u"", u"") == shell::kIdOk;
  };
  return prompts;
}

// Another reader runs: find its window, then have it refresh or come forward.
void ForwardToRunningReader(bool updateAll) {
  const std::u16string className = LoadStringText(kStringClassName);
  const std::u16string title = LoadStringText(kStringTitle);
  const InstanceLookup lookup = Program().lookup;
  platform::WindowHandle window = platform::kNoWindow;
  for (int attempt = 0; attempt < lookup.attempts; ++attempt) {
    window = platform::FindTopLevelWindow(className, title);
    if (window != platform::kNoWindow) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(lookup.pauseMs));
  }
  if (window == platform::kNoWindow) return;
  if (updateAll) {
    platform::PostWindowMessage(window, platform::kMessageCommand, kCmdRefreshFolder, 0);
  } else {
    // Back in the top-left corner at the size a new reader gets, then in front with any box it
    // has open.
    const QSize size = shell::DeviceScreen::StartSize();
    platform::PlaceWindow(window, {0, 0, size.width(), size.height()});
    platform::BringWindowToFront(window, true);
  }
}

}  // namespace

// ---- Instance ----

MainWindow* TheMainWindow() { return Program().mainWindow.data(); }

void SetInstanceLookupForTests(InstanceLookup lookup) { Program().lookup = lookup; }

bool StartInstance(std::u16string_view commandLine) {
  ProgramState& program = Program();
  const bool updateAll = CommandLineHasUpdateAll(commandLine);
  platform::DeviceError error = 0;
  program.instance = platform::CreateNamedMutex(kInstanceMutex, true, &error);
  if (error != 0) {
    program.instance.Close();
    ForwardToRunningReader(updateAll);
    return false;
  }

  BuildGzipFixedTables();
  auto* screen = new shell::DeviceScreen();
  screen->resize(shell::DeviceScreen::StartSize());
  auto* mainWindow = new MainWindow();
  screen->SetMainPage(mainWindow);
  program.screen = screen;
  program.mainWindow = mainWindow;
  if (mainWindow->handle() == platform::kNoWindow) {
    EndInstance();
    return false;
  }
  mainWindow->Publish();
  mainWindow->quitLoop = [](int code) { QCoreApplication::exit(code); };
  shell::SetTitle(LoadStringText(kStringClassName));

  if (updateAll) {
    // Unattended: minimised at the bottom, the update-and-close command to itself, and no
    // saved selection restored.
    screen->showMinimized();
    screen->lower();
    platform::PostWindowMessage(mainWindow->handle(), platform::kMessageCommand,
                                kCmdUpdateAllAndClose, 0);
    return true;
  }
  screen->show();
  screen->repaint();
  const SavedSelection saved = SelectionToRestore();
  if (saved.outline != 0) {
    platform::PostWindowMessage(mainWindow->handle(), kMessageShowSaved, 0, saved.outline);
    if (saved.item != 0) {
      platform::PostWindowMessage(mainWindow->handle(), kMessageSelectSaved, 0, saved.item);
    }
  }
  return true;
}

void EndInstance() {
  ProgramState& program = Program();
  delete program.screen.data();
  program.screen.clear();
  program.mainWindow.clear();
  if (program.instance.IsOpen()) {
    platform::ReleaseNamedMutex(program.instance);
    program.instance.Close();
  }
}

// ---- The program ----

int PrepareProgram(std::u16string_view commandLine) {
  const bool updateAll = CommandLineHasUpdateAll(commandLine);
  if (!StartInstance(commandLine)) return 1;
  // A device root this installed version has not set up yet is set up first: the installer
  // clears the updater's starts, which the reader then arms afresh.
  EnsureDeviceSetUp(ProgramVersion());
  RegisterUpdaterSchedule();

  const StartupPrompts prompts = InterfacePrompts();
  if (!EnsureStorageFolder(StorageKind::kChannel, prompts) ||
      !EnsureStorageFolder(StorageKind::kPodcast, prompts)) {
    EndInstance();
    return 0;
  }
  StartupList list = LoadStartupList(prompts);
  if (!list.root) {
    shell::MessageBox(NoTreeMessage(list.path), shell::kMbOk | shell::kMbIconWarning);
    EndInstance();
    return 1;
  }
  MainWindow* mainWindow = TheMainWindow();
  mainWindow->SetRoot(list.root);
  if (list.defaultTaken) {
    SaveSubscriptionList(list.root);
    mainWindow->SetSubscriptionsChanged();
  }
  mainWindow->ShowNode(list.root);
  if (!updateAll) {
    ShowStartupTip([](std::u16string_view tip) {
      shell::MessageBox(tip, shell::kMbOk | shell::kMbIconInformation);
    });
  }
  return kProgramRuns;
}

int RunProgram(std::u16string_view commandLine) {
  int code = PrepareProgram(commandLine);
  if (code != kProgramRuns) return code;
  // A close that came during the start-up's boxes has already saved and freed everything.
  MainWindow* mainWindow = TheMainWindow();
  code = mainWindow && !mainWindow->IsDestroyed() ? QApplication::exec() : 0;
  EndInstance();
  return code;
}

}  // namespace nubrel
