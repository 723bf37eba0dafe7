// The ui tests' main: a QApplication on the offscreen platform with the font pinned to DejaVu
// Sans (the device's "Tahoma" maps onto it), so layout with real font metrics and screenshots
// come out the same on every machine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QFont::insertSubstitution("Tahoma", "DejaVu Sans");
  QApplication::setFont(QFont("DejaVu Sans"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
