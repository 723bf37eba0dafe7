// Helpers for the shell tests: waiting on the event loop for a condition, acting on the modal box
// or popup that a call under test opens, and writing screenshots.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include "shell/scale.h"

namespace shell::test {

// Runs the event loop until `done` is true or timeoutMs passed; returns `done`'s last answer.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Lets posted layout and paint requests run to the end: a layout pass posts further requests
// that one processEvents call leaves for the next.
inline void Settle() {
  for (int pass = 0; pass < 5; ++pass) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Calls `act` with the first widget that `find` returns once the loop runs (a modal box, a popup
// menu), polling every 20 ms for up to 5 s. Use it before the call that opens the widget and
// blocks; `act` must close it.
inline void WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act) {
  auto* poll = new QTimer;
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(poll, &QTimer::timeout, [poll, find, act, started] {
    QWidget* widget = find();
    if (!widget && started->elapsed() < 5000) return;
    poll->stop();
    poll->deleteLater();
    if (widget) act(widget);
  });
  poll->start(20);
}

inline void WhenModalShown(std::function<void(QWidget*)> act) {
  WhenShown([] { return QApplication::activeModalWidget(); }, std::move(act));
}

inline void WhenPopupShown(std::function<void(QWidget*)> act) {
  WhenShown([] { return QApplication::activePopupWidget(); }, std::move(act));
}

// Writes `picture` as <build>/screenshots/shell_<name>_s<scale>.png; returns the path written.
inline std::string SaveScreenshot(const QPixmap& picture, const std::string& name) {
  QDir().mkpath(QStringLiteral(NUBREL_SCREENSHOT_DIR));
  QString path = QStringLiteral(NUBREL_SCREENSHOT_DIR "/shell_%1_s%2.png")
                     .arg(QString::fromStdString(name))
                     .arg(ScaleFactor());
  EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
  return path.toStdString();
}

}  // namespace shell::test
