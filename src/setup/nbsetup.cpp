// nbsetup, the device's package installer: sets a device root up for the installed package, or
// undoes that, by loading the setup library nbinst with dlopen and calling its entry points as
// the device's installer does (installer_protocol.h), and by registering notifyd's start at
// login. The host's package manager installs and removes the files themselves.
//
//   nbsetup install [--root DIR] [--yes | --no] [--library PATH]
//   nbsetup remove  [--root DIR] [--library PATH]
//
// The reader runs "nbsetup install" itself the first time it starts on a device root after an
// installation or upgrade (install_record.h). Exit codes: 0 done, 1 the setup library could not
// be loaded, 2 usage.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "platform/device.h"
#include "platform/processes.h"
#include "platform/utf.h"
#include "setup/install_record.h"
#include "setup/installer_prompt.h"
#include "setup/installer_protocol.h"
#include "setup/login_start.h"

namespace {

constexpr char16_t kInstallFolder[] = u"\\Program Files\\Nubrel";

int Usage() {
  std::fprintf(stderr,
               "usage: nbsetup install [--root DIR] [--yes | --no] [--library PATH]\n"
               "       nbsetup remove [--root DIR] [--library PATH]\n");
  return 2;
}

std::string ExecutableFolder() {
  char path[PATH_MAX] = {};
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The setup library: the one named, else the installed one beside this program's folder, else
// the one of the build tree this program was built in.
std::string LibraryPath(const std::string& named) {
  if (!named.empty()) return named;
  std::string installed = ExecutableFolder() + "/" + NUBREL_NBINST_INSTALL_RELATIVE;
  if (IsFile(installed)) return installed;
  return NUBREL_NBINST_BUILD_PATH;
}

// notifyd beside this program, else on PATH.
std::string NotifydPath() {
  std::string beside = ExecutableFolder() + "/notifyd";
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  return platform::FindHostTool("notifyd");
}

struct SetupLibrary {
  void* handle = nullptr;
  InstallInitFunction installInit = nullptr;
  InstallExitFunction installExit = nullptr;
  UninstallInitFunction uninstallInit = nullptr;
  ~SetupLibrary() {
    if (handle) ::dlclose(handle);
  }
};

bool Load(const std::string& path, SetupLibrary& library) {
  // Never unloaded: a start the library made (the help viewer) is reaped by a thread of its own.
  library.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library.handle) {
    std::fprintf(stderr, "nbsetup: cannot load the setup library %s: %s\n", path.c_str(),
                 ::dlerror());
    return false;
  }
  library.installInit =
      reinterpret_cast<InstallInitFunction>(::dlsym(library.handle, kInstallInitName));
  library.installExit =
      reinterpret_cast<InstallExitFunction>(::dlsym(library.handle, kInstallExitName));
  library.uninstallInit =
      reinterpret_cast<UninstallInitFunction>(::dlsym(library.handle, kUninstallInitName));
  if (!library.installInit || !library.installExit || !library.uninstallInit) {
    std::fprintf(stderr, "nbsetup: %s lacks the installer's entry points\n", path.c_str());
    return false;
  }
  return true;
}

int AskThroughInstaller(const InstallerWindow* window, const char16_t* text,
                        const char16_t* caption) {
  auto mode = *static_cast<const nbsetup::PromptMode*>(window->installerData);
  return nbsetup::AskYesNo(mode, text, caption) ? 1 : 0;
}

int Install(const SetupLibrary& library, InstallerWindow& window) {
  const bool previouslyInstalled = !nbsetup::RecordedVersion().empty();
  library.installInit(&window, 1, previouslyInstalled ? 1 : 0, kInstallFolder);
  library.installExit(&window, kInstallFolder);
  std::string notifyd = NotifydPath();
  if (notifyd.empty() || !nbsetup::RegisterLoginStart(notifyd)) {
    std::fprintf(stderr, "nbsetup: notifyd will not start at login (%s)\n",
                 notifyd.empty() ? "it is not installed" : "its entry could not be written");
  }
  if (!nbsetup::RecordInstalledVersion(platform::FromUtf8(NUBREL_VERSION))) {
    std::fprintf(stderr, "nbsetup: the installed version could not be recorded (the reader will "
                         "run the set-up again at its next start)\n");
  }
  std::printf("Nubrel %s is set up on the device root %s\n", NUBREL_VERSION, window.deviceRoot);
  return 0;
}

int Remove(const SetupLibrary& library, InstallerWindow& window) {
  library.uninstallInit(&window, kInstallFolder);
  if (!nbsetup::RemoveLoginStart()) {
    std::fprintf(stderr, "nbsetup: notifyd's login entry could not be removed\n");
  }
  if (!nbsetup::ForgetInstalledVersion()) {
    std::fprintf(stderr, "nbsetup: the installed version could not be forgotten\n");
  }
  std::printf("Nubrel's registrations are removed from the device root %s\n", window.deviceRoot);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::InitDevice(argc, argv) != platform::kErrorSuccess) {
    std::fprintf(stderr, "nbsetup: cannot open the device root\n");
    return 1;
  }
  std::string command, library;
  nbsetup::PromptMode mode = nbsetup::PromptMode::kAsk;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--yes") {
      mode = nbsetup::PromptMode::kAlwaysYes;
    } else if (argument == "--no") {
      mode = nbsetup::PromptMode::kAlwaysNo;
    } else if (argument == "--library" && i + 1 < argc) {
      library = argv[++i];
    } else if (command.empty() && (argument == "install" || argument == "remove")) {
      command = argument;
    } else {
      return Usage();
    }
  }
  if (command.empty()) return Usage();

  SetupLibrary setup;
  if (!Load(LibraryPath(library), setup)) return 1;
  const std::string root = platform::Device().root;
  InstallerWindow window{sizeof(InstallerWindow), root.c_str(), AskThroughInstaller, &mode};
  return command == "install" ? Install(setup, window) : Remove(setup, window);
}
