// The wait cursor of wait_cursor.h.
#include "shell/wait_cursor.h"

#include <QApplication>
#include <QThread>

namespace shell {

WaitCursor::WaitCursor() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  shown_ = true;
  // Only repaints are let through, so the cursor and a half-drawn screen show before the work
  // starts; a full processEvents here would run other messages in the middle of a command.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

WaitCursor::~WaitCursor() {
  if (shown_) QApplication::restoreOverrideCursor();
}

}  // namespace shell
