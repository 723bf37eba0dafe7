// Tap-and-hold, the pen's context-menu gesture: the left button held still for half a second, or
// a right-button press at once. A widget either lets a TapAndHold watch its mouse events (as an
// event filter) or feeds them itself; a release before the hold is an ordinary tap, left to the
// widget.
#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <functional>

class QMouseEvent;
class QWidget;

namespace shell {

class TapAndHold : public QObject {
  Q_OBJECT

 public:
  // How long the pen stays down, and how far (in unscaled pixels, exclusive) it may wander.
  static constexpr int kHoldMs = 500;
  static constexpr int kStillPixels = 5;

  // Called on the interface thread with the point (the widget's coordinates) where the pen went
  // down, once per gesture.
  using HeldHandler = std::function<void(QPoint position)>;

  // Watches `target`'s mouse events as its event filter (and lives as long as it does). Qt also
  // sends the target a context-menu event for the right button: the widget should leave
  // contextMenuEvent alone (the default), or the menu would open twice.
  TapAndHold(QWidget* target, HeldHandler onHeld);
  // For a widget that feeds its events itself through Feed.
  explicit TapAndHold(HeldHandler onHeld, QObject* parent = nullptr);

  // Hands one event over (mouse presses, moves, releases, double clicks; others are ignored).
  // Returns true when the event belongs to the gesture and the widget must not act on it: the
  // right button's press and release, and the release that ends a hold.
  bool Feed(const QMouseEvent* event);
  // Forgets a press being timed (the widget lost the pen another way).
  void Cancel();
  // True while a left press is being timed.
  bool IsTiming() const { return timer_.isActive(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fire();

  HeldHandler onHeld_;
  QTimer timer_;
  QPoint start_;
  bool held_ = false;       // the hold fired; the left release still to come is swallowed
  bool rightDown_ = false;  // a right press fired; its release is swallowed
};

}  // namespace shell
