// The content view's tests' main: like the other interface tests (offscreen, Fusion, DejaVu Sans
// for "Tahoma"), with the web engine's needs before the application exists: shared contexts,
// and the view's "device:" scheme registered by InstallContentView.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include "ui/content_view/content_view.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"));
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  nubrel::InstallContentView();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
