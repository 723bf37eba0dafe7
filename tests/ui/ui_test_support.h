// What the UI tests share: waiting on the event loop, and writing screenshots at the scale the
// test program runs at (scale 2 under QT_FONT_DPI=192).
#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <string>

#include "shell/scale.h"

namespace nubrel::testing {

// Runs the event loop until the condition holds, at most `ms`; whether it came true.
inline bool SpinUntil(const std::function<bool()>& condition, int ms = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Grabs `widget` into "<build>/screenshots/<name>_scale<N>.png"; the path, empty on failure.
inline QString SaveScreenshot(QWidget* widget, const QString& name) {
  QDir().mkpath(QStringLiteral(NUBREL_SCREENSHOT_DIR));
  const QString path = QStringLiteral(NUBREL_SCREENSHOT_DIR) + QLatin1Char('/') + name +
                       QStringLiteral("_scale") + QString::number(shell::ScaleFactor()) +
                       QStringLiteral(".png");
  QApplication::processEvents();
  const QPixmap shot = widget->grab();
  return shot.save(path, "PNG") ? path : QString();
}

}  // namespace nubrel::testing
