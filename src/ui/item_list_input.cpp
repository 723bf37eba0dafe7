// The item list view's input (item_list_view.h): the pen's gestures, the wheel, the keys with the
// D-pad's hold, and the suspension of the hot keys while menus and dialogs are up.
//
// Map:
//   ---- Set-up ----        the clock, the tap-and-hold recogniser, the three gesture timers
//   ---- Pen ----           down, move, up: taps, double taps, drags, flicks, slides
//   ---- Flick ----         the 30 ms timer that carries a vertical drag on after the pen lifts
//   ---- Slide ----         the sideways drag and its animation to the next or previous channel
//   ---- Context menus ---- tap-and-hold: the menu of the element, the item or the node
//   ---- Wheel ----
//   ---- Keys ----          Enter, Up, Down, the digits, PageUp and PageDown, the D-pad
//   ---- Hot keys ----
//
// Velocities are pixels x 1024 per millisecond, divided by the display scale: integer
// arithmetic with enough precision for slow pens, and the same feel on both scales.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "core/settings.h"
#include "core/string_table.h"
#include "feeds/item_list.h"
#include "offline/enclosure_files.h"
#include "platform/window_messages.h"
#include "shell/device_screen.h"
#include "shell/scale.h"
#include "shell/tap_and_hold.h"
#include "subscriptions/channel_tree.h"
#include "ui/font_classes.h"
#include "ui/item_list_view.h"
#include "ui/main_menus.h"

namespace nubrel {

namespace {

constexpr int kGestureTickMs = 30;     // flick and slide animation steps
constexpr int kDpadHoldMs = 600;       // a D-pad key held this long seeks an unread channel
constexpr int kFlickFactor = 30;       // the release velocity is multiplied by this for a flick
constexpr int kFlickDecayPercent = 97; // each flick step keeps this much of the velocity
constexpr int kStoppedAfterMs = 100;   // a pen resting this long has no velocity left
constexpr int kSlideCommitVelocity = 1200;  // scaled; with a quarter of the width, commits

constexpr int kStringLaunchUrl = 3128;
constexpr int kStringLoadImage = 3129;
constexpr int kStringReloadImage = 3130;
constexpr int kStringLoadAllImages = 3138;
constexpr int kStringReloadAllImages = 3139;

int ClampToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min() / 2,
                                              std::numeric_limits<int>::max() / 2));
}

int Sign(int value) { return (value > 0) - (value < 0); }

// A popup menu, a message box or a full-screen dialog is up: keys that still reach the view
// belong to it, not to the list.
bool SomethingModalUp() {
  if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return true;
  const shell::DeviceScreen* screen = shell::DeviceScreen::Instance();
  return screen && screen->PageDepth() > 1;
}

}  // namespace

// ---- Set-up ----

void ItemListView::SetUpInput() {
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  inputClock = [clock] { return static_cast<int64_t>(clock->elapsed()); };
  tapAndHold_ = std::make_unique<shell::TapAndHold>([this](QPoint at) { OnHeld(at); });
  flickTimer_.setInterval(kGestureTickMs);
  slideTimer_.setInterval(kGestureTickMs);
  flickTimer_.setTimerType(Qt::PreciseTimer);
  slideTimer_.setTimerType(Qt::PreciseTimer);
  connect(&flickTimer_, &QTimer::timeout, this, [this] { FlickTick(); });
  connect(&slideTimer_, &QTimer::timeout, this, [this] { SlideTick(); });
  dpadTimer_.setSingleShot(true);
  dpadTimer_.setInterval(kDpadHoldMs);
  // A coarse timer may fire early: the hold must last its whole time.
  dpadTimer_.setTimerType(Qt::PreciseTimer);
  connect(&dpadTimer_, &QTimer::timeout, this, [this] { DpadHeld(); });
}

void ItemListView::StopGestures() {
  StopFlick();
  slideTimer_.stop();
}

// The width the rows take on screen: all of it, less the scroll bar while it shows.
int ItemListView::RowsAreaWidth() const {
  return scrollBar_->isVisible() ? std::max(0, width() - scrollBar_->width()) : width();
}

const DisplayList* ItemListView::RowLayout(int index) const {
  return index >= 0 && index < RowCount() ? &rows_[index].layout : nullptr;
}

QRect ItemListView::RowRect(int index) const {
  if (index < 0 || index >= RowCount()) return {};
  return QRect(rows_[index].bounds.x() - slideOffset_, RowTop(index) - scroll_,
               rows_[index].bounds.width(), rows_[index].bounds.height());
}

int ItemListView::HitAt(int index, QPoint point) {
  hitElement_ = -1;
  if (index < 0 || index >= RowCount()) return kNoHit;
  const QPoint inRow(point.x() + slideOffset_, point.y() + scroll_ - RowTop(index));
  hitElement_ = rows_[index].layout.HitTest(inRow);
  if (hitElement_ < 0) return kNoHit;
  return DisplayList::HitKindOf(rows_[index].layout[static_cast<size_t>(hitElement_)]);
}

// ---- Pen ----

void ItemListView::mousePressEvent(QMouseEvent* event) {
  // Nothing is modal any more, or the pen could not be here: a suspension nobody ended is over.
  if (hotKeysSuspended_ && !SomethingModalUp()) ResumeHotKeys();
  const Qt::MouseButton button = event->button();
  if (button != Qt::LeftButton && button != Qt::RightButton) {
    return QWidget::mousePressEvent(event);
  }
  // The rows are on their way to another channel; the pen waits for them.
  if (Sliding()) return;
  setFocus(Qt::MouseFocusReason);
  // A pen that stops a flick only stops it: its release is no tap.
  penStoppedFlick_ = Flicking();
  StopFlick();
  if (button == Qt::RightButton) {
    penDown_ = false;
    tapAndHold_->Feed(event);  // the context menu at once
    return;
  }
  penDown_ = true;
  doubleTap_ = event->type() == QEvent::MouseButtonDblClick;
  dragMode_ = DragMode::kNone;
  velocity_ = 0;
  penStart_ = penLast_ = event->position().toPoint();
  penLastTime_ = inputClock();
  if (slideOffset_ != 0) {
    slideOffset_ = 0;
    update();
  }
  tapAndHold_->Feed(event);
}

void ItemListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double tap; its release activates.
  mousePressEvent(event);
}

void ItemListView::mouseMoveEvent(QMouseEvent* event) {
  tapAndHold_->Feed(event);
  if (!penDown_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint point = event->position().toPoint();
  if (dragMode_ == DragMode::kNone) {
    // A pen never lands perfectly still: within the hold's own tolerance it is still a tap.
    const QPoint moved = point - penStart_;
    const int still = shell::Scaled(shell::TapAndHold::kStillPixels);
    if (std::abs(moved.x()) < still && std::abs(moved.y()) < still) return;
    dragMode_ = std::abs(point.x() - penLast_.x()) > std::abs(point.y() - penLast_.y())
                    ? DragMode::kHorizontal
                    : DragMode::kVertical;
  }
  const bool sideways = dragMode_ == DragMode::kHorizontal;
  const int distance = sideways ? penLast_.x() - point.x() : penLast_.y() - point.y();
  const int64_t now = inputClock();
  const int64_t elapsed = now - penLastTime_;
  if (distance == 0 && elapsed >= kStoppedAfterMs) {
    velocity_ = 0;
  } else {
    const int sample = ClampToInt(int64_t{distance} * 1024 /
                                  (std::max<int64_t>(elapsed, 1) * shell::ScaleFactor()));
    // A slowing pen is smoothed; a quickening one is followed at once.
    velocity_ = std::abs(sample) <= std::abs(velocity_) ? (sample + velocity_) / 2 : sample;
  }
  penLast_ = point;
  penLastTime_ = now;
  if (sideways) {
    SlideBy(distance);
  } else if (MaxScroll() > 0) {
    ScrollBy(distance);
  }
}

void ItemListView::mouseReleaseEvent(QMouseEvent* event) {
  const bool gestureTookIt = tapAndHold_->Feed(event);
  if (event->button() != Qt::LeftButton || !penDown_) return;
  penDown_ = false;
  const bool stoppedFlick = std::exchange(penStoppedFlick_, false);
  const bool doubleTap = std::exchange(doubleTap_, false);
  const DragMode mode = std::exchange(dragMode_, DragMode::kNone);
  if (gestureTookIt) return;
  if (mode == DragMode::kVertical) {
    if (MaxScroll() > 0) {
      velocity_ = ClampToInt(int64_t{velocity_} * kFlickFactor);
      if (std::abs(velocity_) >= 1024) flickTimer_.start();
    }
    return;
  }
  if (mode == DragMode::kHorizontal) return EndSlide();
  if (stoppedFlick) return;

  const QPoint point = event->position().toPoint();
  if (doubleTap) {
    if (selected_ < 0) return;
    const int kind = HitAt(selected_, point);
    return Activate(selected_, kind);
  }
  const int index = RowAt(point.y());
  if (index < 0) return;
  if (index != selected_) return SelectRow(index, kSelectKeepPlace);
  if (!rows_[index].expanded) return SelectRow(index, 0);
  const int kind = HitAt(index, point);
  if (kind == kNoHit) return;
  if (kind == kHitStateIcon) return Collapse(index);
  Activate(index, kind);
}

// ---- Flick ----

void ItemListView::StopFlick() {
  // The velocity is the pen's or the slide's while no flick runs: left alone then.
  if (!flickTimer_.isActive()) return;
  flickTimer_.stop();
  velocity_ = 0;
}

void ItemListView::FlickTick() {
  const int before = scroll_;
  ScrollBy(velocity_ / 1024);
  velocity_ = ClampToInt(int64_t{velocity_} * kFlickDecayPercent / 100);
  // Below 1024 a step moves nothing any more, and the velocity only falls: the flick is over
  // (and a tap now is a tap again).
  if (scroll_ == before || std::abs(velocity_) < 1024) StopFlick();
}

// ---- Slide ----

void ItemListView::SlideBy(int delta) {
  if (delta == 0) return;
  slideOffset_ += delta;
  // The rows move sideways on screen; only the strip uncovered is painted.
  scroll(-delta, 0, QRect(0, 0, RowsAreaWidth(), height()));
}

// The pen lifted after a sideways drag: far enough, or fast enough and a quarter of the way,
// the rows fly out towards the next or previous channel; otherwise they snap back.
void ItemListView::EndSlide() {
  velocity_ = ClampToInt(int64_t{velocity_} * kFlickFactor);
  const int size = std::abs(slideOffset_);
  const int client = width();
  const bool commit = size > client / 2 ||
                      (size > client / 4 && std::abs(velocity_) >= shell::Scaled(kSlideCommitVelocity));
  const int direction = velocity_ != 0 ? Sign(velocity_) : Sign(slideOffset_);
  // At the first or last channel there is nowhere to go: the rows come back at once rather
  // than fly out first.
  const bool target = commit && direction != 0 && findChannel &&
                      findChannel(node_, direction > 0, false) != nullptr;
  if (!target) {
    velocity_ = 0;
    if (slideOffset_ != 0) {
      slideOffset_ = 0;
      update();
    }
    return;
  }
  slideTimer_.start();
}

void ItemListView::SlideTick() {
  const int direction = velocity_ != 0 ? Sign(velocity_) : Sign(slideOffset_);
  SlideBy(velocity_ / 1024);
  velocity_ = ClampToInt(int64_t{velocity_} + int64_t{direction} * (int64_t{width()} * 1024 / 20));
  if (std::abs(slideOffset_) <= width()) return;
  slideTimer_.stop();
  velocity_ = 0;
  // Pen moved to the left (a positive velocity): the next channel; to the right: the previous.
  ChannelNode* channel = findChannel ? findChannel(node_, direction > 0, false) : nullptr;
  if (channel && showNode) showNode(channel);
  // Showing a channel rebuilds the rows with no offset; otherwise they come back.
  if (slideOffset_ != 0) {
    slideOffset_ = 0;
    update();
  }
}

// ---- Context menus ----

void ItemListView::OnHeld(QPoint position) {
  penDown_ = false;
  dragMode_ = DragMode::kNone;
  if (!isVisible()) return;  // a dialog came over the list while the pen was down
  const int index = RowAt(position.y());
  if (index < 0) return;
  if (index != selected_) SelectRow(index, kSelectKeepPlace);
  const int kind = HitAt(selected_, position);
  const shell::Menu menu = ContextMenu(selected_, kind);
  if (menu.entries.empty()) return;
  SuspendHotKeys();
  const int chosen = shell::TrackPopupMenu(menu, mapToGlobal(position));
  ResumeHotKeys();
  // The element's commands are the view's own; the view passes every other one on.
  if (chosen != 0) {
    (void)platform::PostWindowMessage(handle(), platform::kMessageCommand,
                                      static_cast<uintptr_t>(chosen), 0);  // to its own window
  }
}

// The menu of the element under the pen in the selected row, else of the row itself.
shell::Menu ItemListView::ContextMenu(int index, int hitKind) const {
  if (index < 0 || index >= RowCount()) return {};
  auto build = [this](int number) { return prepareMenu ? prepareMenu(number) : BuildMenu(number); };
  const ListRow& row = rows_[index];
  switch (hitKind) {
    case kHitHyperlink:
      return build(kMenuLink);
    case kHitImage: {
      shell::Menu menu = build(kMenuImage);
      bool stored = false;
      if (hitElement_ > 0) {
        const DisplayOp& image = row.layout[static_cast<size_t>(hitElement_) - 1];
        stored = image.kind == DisplayOpKind::kImage && image.picture &&
                 !image.picture->file.isEmpty() && QFileInfo::exists(image.picture->file);
      }
      if (!stored) {
        // Nothing to launch, view or mail before the picture is stored.
        menu.Remove(kCmdLaunchImage);
        menu.Remove(kCmdViewImage);
        menu.Remove(kCmdEmailImage);
      }
      menu.entries.push_back(shell::MenuEntry::Item(
          kCmdLoadImage, LoadStringText(stored ? kStringReloadImage : kStringLoadImage)));
      menu.entries.push_back(shell::MenuEntry::Item(
          kCmdLoadAllImages, LoadStringText(stored ? kStringReloadAllImages : kStringLoadAllImages)));
      return menu;
    }
    case kHitEnclosure: {
      if (!ItemStillListed(row.item)) return {};
      bool stored = false;
      EnclosureState state = kEnclosureNotRetrieved;
      {
        NodeLockGuard held(node_);
        if (!held) return {};
        stored = IsEnclosureStored(row.item);
        state = getEnclosureState(row.item);
      }
      shell::Menu menu = build(kMenuEnclosure);
      if (stored) {
        menu.Remove(kCmdRetrievePodcast);
        menu.Remove(kCmdCancelRetrieval);
        return menu;
      }
      const int launch = menu.IndexOf(kCmdLaunchPodcast);
      if (launch >= 0) {
        menu.ReplaceAt(static_cast<size_t>(launch),
                       shell::MenuEntry::Item(kCmdLaunchPodcast, LoadStringText(kStringLaunchUrl)));
      }
      menu.Remove(kCmdDeletePodcast);
      if (state == kEnclosurePending) {
        menu.Enable(kCmdRetrievePodcast, false);
      } else {
        menu.Remove(kCmdCancelRetrieval);
      }
      return menu;
    }
    case kHitWebPage:
      return build(kMenuWebIcon);
    default:
      break;
  }
  // No element (or the state icon): the row's own menu.
  const bool itemRow = row.kind == RowKind::kItem;
  const bool channel = !itemRow && row.node && HasFeedUrl(row.node);
  shell::Menu menu = build(itemRow ? kMenuItem : channel ? kMenuChannel : kMenuFolder);
  if (itemRow || channel) {
    menu.Enable(kCmdClip, !(node_ && IsClippings(node_)));
    menu.Enable(kCmdToggleLock, true);
  }
  return menu;
}

// ---- Wheel ----

// A wheel notch scrolls the desktop's number of lines (of the summary font, the line the keys
// step by); fine-grained wheels and touchpads add up their parts, and a touchpad's pixels scroll
// as far as a drag of the same length.
void ItemListView::wheelEvent(QWheelEvent* event) {
  StopFlick();
  event->accept();
  if (!event->pixelDelta().isNull()) {
    wheelRemainder_ = 0;
    ScrollBy(-event->pixelDelta().y());
    return;
  }
  const int line = std::max(1, fonts_->Metrics(kFontSummary).height);
  const int notch = std::max(1, QApplication::wheelScrollLines()) * line;
  wheelRemainder_ += event->angleDelta().y() * notch;
  const int pixels = wheelRemainder_ / 120;
  wheelRemainder_ -= pixels * 120;
  const int before = scroll_;
  ScrollBy(-pixels);
  if (scroll_ == before) wheelRemainder_ = 0;  // at an end: nothing saved up for the way back
}

// ---- Keys ----

void ItemListView::keyPressEvent(QKeyEvent* event) {
  StopFlick();
  if (InputBlocked()) return event->accept();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return ActivateSelected();
    case Qt::Key_Down:
      return StepDown();
    case Qt::Key_Up:
      return StepUp();
    case Qt::Key_PageDown:
      return ScrollBy(height());
    case Qt::Key_PageUp:
      return ScrollBy(-height());
    case Qt::Key_Left:
    case Qt::Key_Right:
      // The desktop repeats a held key; the D-pad's hold is timed from the first press.
      if (!event->isAutoRepeat()) DpadPressed(event->key() == Qt::Key_Right);
      return;
    case Qt::Key_0:
      return PostToMain(kCmdFullScreen);
    case Qt::Key_1:
      return SelectRow(0, 0);
    case Qt::Key_2:
      return SelectRow(selected_ + 1, 0);
    case Qt::Key_3:
      return SelectRow(RowCount() - 1, 0);
    case Qt::Key_7:
      return PostToMain(kCmdQueue);
    case Qt::Key_8:
      return PostToMain(kCmdViewsKey);
    case Qt::Key_9:
      return PostToMain(kCmdProperties);
    default:
      QWidget::keyPressEvent(event);
  }
}

void ItemListView::keyReleaseEvent(QKeyEvent* event) {
  const bool dpad = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right;
  if (!dpad) return QWidget::keyReleaseEvent(event);
  if (event->isAutoRepeat()) return;
  if (InputBlocked()) {
    dpadTimer_.stop();
    dpadArmed_ = false;
    return;
  }
  DpadReleased(event->key() == Qt::Key_Right);
}

void ItemListView::DpadPressed(bool next) {
  dpadArmed_ = true;
  dpadFired_ = false;
  dpadNext_ = next;
  dpadTimer_.start();
}

// Released before the hold: the plain next or previous channel, as the main window finds it.
void ItemListView::DpadReleased(bool next) {
  if (!dpadArmed_ || dpadNext_ != next) return;
  dpadTimer_.stop();
  dpadArmed_ = false;
  if (!std::exchange(dpadFired_, false)) {
    PostToMain(next ? kCmdNextChannel : kCmdPreviousChannel);
  }
}

// Held: the next or previous channel with unread items; the release then does nothing more.
void ItemListView::DpadHeld() {
  if (!dpadArmed_ || InputBlocked()) {
    dpadArmed_ = false;
    return;
  }
  dpadFired_ = true;
  ChannelNode* channel = findChannel ? findChannel(node_, dpadNext_, true) : nullptr;
  if (channel && showNode) showNode(channel);
}

// ---- Hot keys ----

bool ItemListView::InputBlocked() const { return hotKeysSuspended_ || SomethingModalUp(); }

void ItemListView::SuspendHotKeys() {
  hotKeysSuspended_ = true;
  // A D-pad key held when the menu came up acts no more, neither by its hold nor its release.
  dpadTimer_.stop();
  dpadArmed_ = false;
  dpadFired_ = false;
}

void ItemListView::ResumeHotKeys() { hotKeysSuspended_ = false; }

void ItemListView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (hotKeysSuspended_ && !SomethingModalUp()) ResumeHotKeys();
}

// The D-pad belongs to the list while it has the focus: a key held as the focus leaves acts no
// more (its release goes elsewhere).
void ItemListView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  dpadTimer_.stop();
  dpadArmed_ = false;
  dpadFired_ = false;
}

}  // namespace nubrel
