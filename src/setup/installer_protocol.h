// The device's package installer and its setup library meet here: the three entry points nbinst
// exports and nbsetup calls through dlopen, and the record that stands for the installer's
// window. Plain C types only: the two sides are built apart and share nothing else.
//
// nbsetup install:  Install_Init(window, 1, previouslyInstalled, folder)  -> files in place
//                   (the host's package manager put them there) -> Install_Exit(window, folder)
// nbsetup remove:   Uninstall_Init(window, folder) -> files go with the host's package
#pragma once

#include <cstdint>

extern "C" {

// The installer's window as the setup library sees it: where questions are asked, and which
// device the package is installed on.
struct InstallerWindow {
  uint32_t size;           // sizeof(InstallerWindow), so that a later installer can add fields
  const char* deviceRoot;  // host folder of the device root being set up (UTF-8)
  // Asks a question with Yes and No the way the installer can (a message box when there is a
  // display, the terminal when there is one, else the answer is No). Returns 1 for Yes.
  int (*askYesNo)(const InstallerWindow* window, const char16_t* text, const char16_t* caption);
  void* installerData;     // the installer's own, untouched by the library
};

// What the entry points return: the installer goes on (the only answer this library gives).
inline constexpr int kInstallerContinue = 0;

// Before the package's files are installed; does its work on the first call only.
using InstallInitFunction = int (*)(const InstallerWindow* parent, int firstCall,
                                    int previouslyInstalled, const char16_t* installFolder);
// After the package's files are installed.
using InstallExitFunction = int (*)(const InstallerWindow* parent, const char16_t* installFolder);
// Before the package's files are removed.
using UninstallInitFunction = int (*)(const InstallerWindow* parent,
                                      const char16_t* installFolder);

}  // extern "C"

// The exported names, for dlsym.
inline constexpr const char* kInstallInitName = "Install_Init";
inline constexpr const char* kInstallExitName = "Install_Exit";
inline constexpr const char* kUninstallInitName = "Uninstall_Init";
