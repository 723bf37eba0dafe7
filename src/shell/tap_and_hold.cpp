// The tap-and-hold recogniser of tap_and_hold.h.
#include "shell/tap_and_hold.h"

#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>
#include <utility>

#include "shell/scale.h"

namespace shell {

TapAndHold::TapAndHold(QWidget* target, HeldHandler onHeld)
    : TapAndHold(std::move(onHeld), target) {
  if (target) target->installEventFilter(this);
}

TapAndHold::TapAndHold(HeldHandler onHeld, QObject* parent)
    : QObject(parent), onHeld_(std::move(onHeld)) {
  timer_.setSingleShot(true);
  timer_.setInterval(kHoldMs);
  // A coarse timer may fire up to 5% early: a hold must last the whole half second.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &TapAndHold::Fire);
}

void TapAndHold::Fire() {
  // Set before the handler runs, so that Feed later swallows the left release that ends this hold.
  held_ = true;
  if (onHeld_) onHeld_(start_);
}

void TapAndHold::Cancel() {
  timer_.stop();
  held_ = false;
  rightDown_ = false;
}

bool TapAndHold::Feed(const QMouseEvent* event) {
  QPoint at = event->position().toPoint();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // A right press reports at once and stops any left press still being timed. Its release is
      // swallowed later through rightDown_.
      if (event->button() == Qt::RightButton) {
        timer_.stop();
        rightDown_ = true;
        if (onHeld_) onHeld_(at);
        return true;
      }
      if (event->button() == Qt::LeftButton) {
        // A fresh left press, double click included, clears an earlier hold and restarts the
        // half-second count from this point.
        held_ = false;
        start_ = at;
        timer_.start();
      }
      return false;
    case QEvent::MouseMove:
      if (timer_.isActive()) {
        QPoint moved = at - start_;
        // Only a press still being timed can be spoiled. A move of Scaled(5) or more on either
        // axis stops the timer, while one pixel less keeps it running.
        if (std::abs(moved.x()) >= Scaled(kStillPixels) ||
            std::abs(moved.y()) >= Scaled(kStillPixels)) {
          timer_.stop();
        }
      }
      return false;
    case QEvent::MouseButtonRelease:
      if (event->button() == Qt::RightButton && rightDown_) {
        rightDown_ = false;
        return true;
      }
      if (event->button() == Qt::LeftButton) {
        timer_.stop();
        // Returns true only if the hold fired. A release before that is an ordinary tap, left to
        // the widget.
        bool wasHeld = std::exchange(held_, false);
        return wasHeld;
      }
      return false;
    default:
      return false;
  }
}

bool TapAndHold::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      // A true answer stops the event from ever reaching the widget.
      return Feed(static_cast<QMouseEvent*>(event));
    case QEvent::Hide:
      // Stops the timer so that a hidden widget's unfinished press cannot fire afterwards.
      Cancel();
      return false;
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace shell
