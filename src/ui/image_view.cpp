// The picture viewer control (image_view.h).
#include "ui/image_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>

#include <algorithm>

#include "shell/scale.h"

namespace nubrel {

namespace {

// The ends of the zoom cycle: NextImageZoom wraps from the maximum back to the minimum.
constexpr int kMinimumZoom = 25;
constexpr int kMaximumZoom = 400;
const QColor kGround(192, 192, 192);      // the light grey around a small picture
const QColor kScrollMark(64, 64, 64, 160);  // the position bars

// Truncates, but never below 1 pixel: 3 pixels at 25% give 75 / 100 = 0, raised to 1.
int Zoomed(int pixels, int zoom) {
  return std::max(1, static_cast<int>(static_cast<int64_t>(pixels) * zoom / 100));
}

}  // namespace

// Starts at 400% and halves while the enlarged picture still fills the window both ways, stopping
// at 100%. A 100x80 picture in 240x268: 400x320 fills both, so 200%; 200x160 does not, so 200% is
// kept. A picture larger than the window ends at 100%, never below.
int InitialImageZoom(QSize picture, QSize window) {
  int zoom = kMaximumZoom;
  while (zoom > 100 && Zoomed(picture.width(), zoom) >= window.width() &&
         Zoomed(picture.height(), zoom) >= window.height()) {
    zoom /= 2;
  }
  return zoom;
}

// Doubles through 25, 50, 100, 200, 400 and then wraps to 25.
int NextImageZoom(int zoom) { return zoom >= kMaximumZoom ? kMinimumZoom : zoom * 2; }

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("NubrelImageView"));
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills every pixel itself, with the picture or the grey ground, so Qt need not clear
  // the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize ImageView::sizeHint() const { return {shell::Scaled(240), shell::Scaled(268)}; }

// A new picture drops the cached reduction, returns to the top-left and chooses its zoom for the
// control's current size; a null picture takes 100%. Returns the zoom chosen.
int ImageView::ShowPicture(const QPixmap& picture) {
  picture_ = picture;
  reduced_ = QPixmap();
  reducedZoom_ = 0;
  zoom_ = picture_.isNull() ? 100 : InitialImageZoom(picture_.size(), size());
  scroll_ = QPoint();
  SetRanges();
  update();
  return zoom_;
}

bool ImageView::SetZoom(int percent) {
  // A percentage that is not one of kImageZoomSteps changes nothing.
  if (std::find(std::begin(kImageZoomSteps), std::end(kImageZoomSteps), percent) ==
      std::end(kImageZoomSteps)) {
    return false;
  }
  zoom_ = percent;
  // The scroll position is kept where the new range holds it, not re-centred.
  SetRanges();
  update();
  return true;
}

void ImageView::StepZoom() { SetZoom(NextImageZoom(zoom_)); }

QSize ImageView::ZoomedSize() const {
  if (picture_.isNull()) return {};
  return {Zoomed(picture_.width(), zoom_), Zoomed(picture_.height(), zoom_)};
}

QPoint ImageView::MaximumScroll() const {
  const QSize zoomed = ZoomedSize();
  // Zero in a direction where the zoomed picture fits the control.
  return {std::max(0, zoomed.width() - width()), std::max(0, zoomed.height() - height())};
}

QPoint ImageView::Margins() const {
  const QSize zoomed = ZoomedSize();
  if (zoomed.isEmpty()) return {};
  // The centring offsets, with the odd pixel going to the left or top: 240 wide around 101 gives
  // (240 - 101 + 1) / 2 = 70, leaving 69 on the right. Zero once the picture is larger.
  return {std::max(0, (width() - zoomed.width() + 1) / 2),
          std::max(0, (height() - zoomed.height() + 1) / 2)};
}

// The ranges follow the zoom and the control's size; a position the new range no longer holds
// moves to its end.
void ImageView::SetRanges() {
  const QPoint maximum = MaximumScroll();
  scroll_ = QPoint(std::clamp(scroll_.x(), 0, maximum.x()), std::clamp(scroll_.y(), 0, maximum.y()));
}

void ImageView::ScrollTo(QPoint position) {
  const QPoint maximum = MaximumScroll();
  const QPoint held(std::clamp(position.x(), 0, maximum.x()),
                    std::clamp(position.y(), 0, maximum.y()));
  // An unchanged position needs no repaint.
  if (held == scroll_) return;
  scroll_ = held;
  update();
}

void ImageView::ScrollBy(int dx, int dy) { ScrollTo(scroll_ + QPoint(dx, dy)); }

void ImageView::Scroll(Qt::Orientation direction, ScrollRequest request, int position) {
  const bool horizontal = direction == Qt::Horizontal;
  const int window = horizontal ? width() : height();
  const int current = horizontal ? scroll_.x() : scroll_.y();
  const int end = horizontal ? MaximumScroll().x() : MaximumScroll().y();
  // A line is a tenth of the window and a page nine tenths: 268 high gives 26 and 241. ScrollTo
  // clamps any target, so stepping back at 0 does nothing.
  const int line = window / 10;
  const int page = window * 9 / 10;
  int target = current;
  switch (request) {
    case ScrollRequest::kLineBack:
      target = current - line;
      break;
    case ScrollRequest::kLineForward:
      target = current + line;
      break;
    case ScrollRequest::kPageBack:
      target = current - page;
      break;
    case ScrollRequest::kPageForward:
      target = current + page;
      break;
    case ScrollRequest::kTo:
      target = position;
      break;
    case ScrollRequest::kStart:
      target = 0;
      break;
    case ScrollRequest::kEnd:
      target = end;
      break;
  }
  ScrollTo(horizontal ? QPoint(target, scroll_.y()) : QPoint(scroll_.x(), target));
}

const QPixmap& ImageView::Reduced() {
  // Rebuilt only when the zoom changed since the last build; paintEvent uses it only for zooms
  // below 200% other than 100%.
  if (reducedZoom_ != zoom_ || reduced_.isNull()) {
    reduced_ = picture_.scaled(ZoomedSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    reducedZoom_ = zoom_;
  }
  return reduced_;
}

// ---- Painting ----

void ImageView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  if (picture_.isNull()) {
    painter.fillRect(rect(), kGround);
    return;
  }
  const QSize zoomed = ZoomedSize();
  const QPoint margins = Margins();
  // A picture smaller than the control has zero scroll and positive margins; a larger one has zero
  // margins and a negative origin.
  const QPoint origin = margins - scroll_;  // where the picture's top-left corner lies
  const QRect placed(origin, zoomed);
  // The ground around a picture smaller than the control; a larger one covers everything.
  if (margins.x() > 0 || margins.y() > 0) {
    painter.save();
    // The clip leaves out the picture's own rectangle, so the ground is painted only around it.
    painter.setClipRegion(event->region().intersected(QRegion(rect()).subtracted(placed)));
    painter.fillRect(rect(), kGround);
    painter.restore();
  }
  const QRect visible = placed.intersected(event->rect());
  if (!visible.isEmpty()) {
    // At 200% and 400% each picture pixel becomes a whole square of screen pixels, drawn
    // unsmoothed from the original. With factor 2 and origin x -10, a visible left of 1 gives (1 +
    // 10) / 2 = 5, so the target starts at -10 + 10 = 0, covering the partly visible pixel; the
    // clip trims the overhang.
    if (zoom_ >= 200) {
      // Whole screen pixels per picture pixel: the source columns and rows that meet the visible
      // part, drawn to a target aligned to the factor.
      const int factor = zoom_ / 100;
      const int left = (visible.left() - origin.x()) / factor;
      const int top = (visible.top() - origin.y()) / factor;
      const int right = (visible.right() - origin.x()) / factor;
      const int bottom = (visible.bottom() - origin.y()) / factor;
      const QRect source(left, top, right - left + 1, bottom - top + 1);
      const QRect target(origin.x() + left * factor, origin.y() + top * factor,
                         source.width() * factor, source.height() * factor);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
      painter.drawPixmap(target, picture_, source);
    } else {
      const QPixmap& shown = zoom_ == 100 ? picture_ : Reduced();
      // The source is the visible rectangle moved into the shown pixmap's own coordinates.
      painter.drawPixmap(visible, shown, visible.translated(-origin));
    }
  }
  // The position bars, where the picture can scroll.
  const QPoint maximum = MaximumScroll();
  const int thickness = shell::Scaled(3);
  if (maximum.x() > 0) {
    // The bar's length is the visible share of the picture, at least twice its thickness: 240 wide
    // over a zoomed 960 gives 60. With a maximum of 720 and scroll 360 it sits at (240 - 60) * 360
    // / 720 = 90.
    const int length = std::max(thickness * 2, width() * width() / zoomed.width());
    const int at = (width() - length) * scroll_.x() / maximum.x();
    painter.fillRect(QRect(at, height() - thickness, length, thickness), kScrollMark);
  }
  if (maximum.y() > 0) {
    const int length = std::max(thickness * 2, height() * height() / zoomed.height());
    const int at = (height() - length) * scroll_.y() / maximum.y();
    painter.fillRect(QRect(width() - thickness, at, thickness, length), kScrollMark);
  }
}

void ImageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The zoom stays as it is; only the scroll position is clamped to the new size.
  SetRanges();
}

// ---- Keys and pen ----

void ImageView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
      return Scroll(Qt::Horizontal, ScrollRequest::kLineBack);
    case Qt::Key_Right:
      return Scroll(Qt::Horizontal, ScrollRequest::kLineForward);
    case Qt::Key_Up:
      return Scroll(Qt::Vertical, ScrollRequest::kLineBack);
    case Qt::Key_Down:
      return Scroll(Qt::Vertical, ScrollRequest::kLineForward);
    case Qt::Key_PageUp:
      return Scroll(Qt::Vertical, ScrollRequest::kPageBack);
    case Qt::Key_PageDown:
      return Scroll(Qt::Vertical, ScrollRequest::kPageForward);
    case Qt::Key_Home:
      // Home and End move only vertically.
      return Scroll(Qt::Vertical, ScrollRequest::kStart);
    case Qt::Key_End:
      return Scroll(Qt::Vertical, ScrollRequest::kEnd);
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
      // Return, Enter and Select cycle the zoom, as a double tap does.
      return StepZoom();
    default:
      // The Back key and the soft keys belong to the dialog.
      event->ignore();
      return;
  }
}

void ImageView::mousePressEvent(QMouseEvent* event) {
  // Other buttons are ignored so the parent can have them.
  if (event->button() != Qt::LeftButton) return event->ignore();
  setFocus(Qt::MouseFocusReason);
  penDown_ = true;
  lastPen_ = event->position().toPoint();
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
  if (!penDown_) return;
  const QPoint pen = event->position().toPoint();
  // The picture follows the pen: moving it 10 pixels right moves the scroll position 10 pixels
  // left.
  ScrollBy(lastPen_.x() - pen.x(), lastPen_.y() - pen.y());
  lastPen_ = pen;
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !penDown_) return;
  // The release point is applied as a last move before the drag ends.
  mouseMoveEvent(event);
  penDown_ = false;
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  penDown_ = true;  // the second tap's pen-up still ends a drag of its own
  lastPen_ = event->position().toPoint();
  // The double tap cycles the zoom, as the select keys do.
  StepZoom();
}

void ImageView::wheelEvent(QWheelEvent* event) {
  // A wheel notch is 120 units of angle.
  const QPoint steps = event->angleDelta() / 120;
  // Scrolls sideways for a horizontal wheel, or for a vertical one while Shift is held.
  const bool sideways = steps.x() != 0 || (event->modifiers() & Qt::ShiftModifier);
  const int notches = steps.x() != 0 ? steps.x() : steps.y();
  for (int i = 0; i < std::abs(notches); ++i) {
    // Each notch scrolls one line; turning the wheel away from the user scrolls back toward the
    // top or left.
    Scroll(sideways ? Qt::Horizontal : Qt::Vertical,
           notches > 0 ? ScrollRequest::kLineBack : ScrollRequest::kLineForward);
  }
}

}  // namespace nubrel
