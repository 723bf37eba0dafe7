// The reader program `nubrel`: the device root (--root DIR, NUBREL_ROOT, or the default), the
// application object with the content view installed as the viewer, then RunProgram with the
// remaining arguments as the command line.
#include <QApplication>

#include <cstdio>
#include <string>

#include "platform/device.h"
#include "platform/utf.h"
#include "ui/content_view/content_view.h"
#include "ui/program_startup.h"
#include "ui/ui_icons.h"

int main(int argc, char** argv) {
  if (platform::DeviceError error = platform::InitDevice(argc, argv)) {
    std::fprintf(stderr, "nubrel: cannot set up the device root (error %u)\n", error);
    return 1;
  }
  // The content view's web engine draws through contexts shared with the application's.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  nubrel::InstallContentView();
  QApplication::setApplicationName(QStringLiteral("Nubrel"));
  // The reader decides itself when it ends (its close saves everything first); a message box
  // closing before the main window shows must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(nubrel::ProgramIcon());

  std::u16string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += u' ';
    commandLine += platform::FromUtf8(argv[i]);
  }
  return nubrel::RunProgram(commandLine);
}
