// The shell tests' main: one QApplication for every test, offscreen, with the pinned font.
// Without NUBREL_SHELL_TESTS_SESSION_BUS no session bus is reachable, so a desktop's own bus
// never sees a test's notifications and the in-bar bubble is what shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include <cstdlib>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Scale 2 comes from the logical DPI (QT_FONT_DPI=192), never from Qt's own pixel doubling.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  // A runtime folder of our own: Qt wants one, and libdbus looks for a user bus in it.
  std::string runtimeDir;
  char pattern[] = "/tmp/nubrel-shell-run-XXXXXX";
  if (::mkdtemp(pattern)) {
    runtimeDir = pattern;
    ::setenv("XDG_RUNTIME_DIR", pattern, 1);
  }
  if (!qEnvironmentVariableIsSet("NUBREL_SHELL_TESTS_SESSION_BUS")) {
    // libdbus finds a bus through the address, then $XDG_RUNTIME_DIR/bus, then X11 autolaunch.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
  }

  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"));
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));

  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  if (!runtimeDir.empty()) ::rmdir(runtimeDir.c_str());
  return result;
}
