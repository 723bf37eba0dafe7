// The navigation bar and the soft-key bar of screen_bars.h: painting, sizes and pen handling.
// Both bars are dark with white bold text, so they read as the device's frame around the
// white content; every measure grows with the font, so nothing is cut at any DPI.
#include "shell/screen_bars.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "shell/scale.h"

namespace shell {

namespace {

// The frame's colours: a deep blue title bar, a dark slate key bar; white text on both passes
// the contrast a small bold font needs (well above 7:1).
const QColor kNavigationTop(0x2A, 0x4E, 0x75);
const QColor kNavigationBottom(0x1B, 0x36, 0x54);
const QColor kKeysTop(0x3B, 0x48, 0x57);
const QColor kKeysBottom(0x24, 0x2D, 0x38);
const QColor kKeysPressed(0x4F, 0x7C, 0xAC);
const QColor kKeysDivider(0x5B, 0x69, 0x79);
const QColor kBarText(0xFF, 0xFF, 0xFF);
const QColor kKeyDisabledText(0x93, 0x9F, 0xAC);
const QColor kBubbleFill(0xFF, 0xF6, 0xCC);
const QColor kBubbleBorder(0xC8, 0xB0, 0x4A);
const QColor kBubbleText(0x22, 0x22, 0x22);

QFont BoldFont(const QFont& base) {
  QFont font(base);
  font.setBold(true);
  return font;
}

}  // namespace

// ---- The in-bar bubble ----

BubbleFrame::BubbleFrame(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("notificationBubble"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("bubbleText"));
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  // Dark text on the light note, whatever the desktop theme says.
  QPalette palette = text_->palette();
  palette.setColor(QPalette::WindowText, kBubbleText);
  text_->setPalette(palette);
  hide_ = new QPushButton(this);
  hide_->setObjectName(QStringLiteral("bubbleHide"));
  // The Hide button must not take the focus from the item list when it appears.
  hide_->setFocusPolicy(Qt::NoFocus);
}

void BubbleFrame::SetText(const QString& text, const QString& hideLabel) {
  text_->setText(text);
  hide_->setText(hideLabel);
  updateGeometry();
  Place();
}

QMargins BubbleFrame::Padding() const { return {Scaled(8), Scaled(5), Scaled(5), Scaled(5)}; }

// Side by side while the text fits on one line beside the button; else the text wraps over the
// whole width and the button goes below it, at the right (as the bubble's own text lays it out).
bool BubbleFrame::SideBySide(int width) const {
  QMargins pad = Padding();
  int oneLine = text_->fontMetrics().horizontalAdvance(text_->text());
  return pad.left() + oneLine + Scaled(8) + hide_->sizeHint().width() + pad.right() <= width;
}

int BubbleFrame::heightForWidth(int width) const {
  QMargins pad = Padding();
  QSize button = hide_->sizeHint();
  if (SideBySide(width)) {
    return pad.top() + std::max(text_->fontMetrics().height(), button.height()) + pad.bottom();
  }
  int textWidth = std::max(width - pad.left() - pad.right(), 1);
  return pad.top() + text_->heightForWidth(textWidth) + Scaled(4) + button.height() +
         pad.bottom();
}

QSize BubbleFrame::sizeHint() const {
  QMargins pad = Padding();
  int width = pad.left() + text_->fontMetrics().horizontalAdvance(text_->text()) + Scaled(8) +
              hide_->sizeHint().width() + pad.right();
  return {width, heightForWidth(width)};
}

QSize BubbleFrame::minimumSizeHint() const {
  int width = hide_->sizeHint().width() + Padding().left() + Padding().right();
  return {width, heightForWidth(width)};
}

void BubbleFrame::Place() {
  QMargins pad = Padding();
  QRect inside = rect().marginsRemoved(pad);
  QSize button = hide_->sizeHint();
  if (SideBySide(width())) {
    hide_->setGeometry(inside.right() + 1 - button.width(),
                       inside.top() + (inside.height() - button.height()) / 2, button.width(),
                       button.height());
    text_->setGeometry(inside.left(), inside.top(),
                       std::max(hide_->x() - Scaled(8) - inside.left(), 1), inside.height());
    return;
  }
  int textHeight = text_->heightForWidth(inside.width());
  text_->setGeometry(inside.left(), inside.top(), inside.width(), textHeight);
  hide_->setGeometry(inside.right() + 1 - button.width(), inside.top() + textHeight + Scaled(4),
                     button.width(), button.height());
}

void BubbleFrame::resizeEvent(QResizeEvent*) { Place(); }

// The text or the button changed size (new text, a font, a style): our own sizes follow.
bool BubbleFrame::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    Place();
    return true;
  }
  return QWidget::event(event);
}

void BubbleFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kBubbleBorder, Scaled(1)));
  painter.setBrush(kBubbleFill);
  qreal half = Scaled(1) / 2.0;
  painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), Scaled(5), Scaled(5));
}

// ---- Navigation bar ----

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("navigationBar"));
  // Not Fixed: a fixed height would cap the height a wrapped bubble text asks for. The content
  // below takes every spare pixel (its stretch), so the bar still keeps its natural height.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

  bubble_ = new BubbleFrame(this);
  connect(bubble_->hideButton(), &QPushButton::clicked, this, [this] {
    if (onHide) onHide();
  });

  auto* column = new QVBoxLayout(this);
  column->setSpacing(0);
  column->addWidget(bubble_);
  bubble_->hide();
  UpdateMargins();
}

void NavigationBar::SetTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  update();
}

void NavigationBar::ShowBubble(const QString& text, const QString& hideLabel) {
  bubble_->show();  // first: a hidden widget's new size is not passed on to the layouts
  bubble_->SetText(text, hideLabel);
  UpdateMargins();
}

void NavigationBar::HideBubble() {
  bubble_->hide();
  UpdateMargins();
}

bool NavigationBar::IsBubbleShown() const { return !bubble_->isHidden(); }

QRect NavigationBar::TitleRect() const {
  return QRect(Scaled(8), 0, std::max(width() - Scaled(16), 0), TitleRowHeight());
}

QString NavigationBar::DrawnTitle() const {
  QFontMetrics metrics(BoldFont(font()));
  return metrics.elidedText(title_, Qt::ElideRight, TitleRect().width());
}

int NavigationBar::TitleRowHeight() const {
  QFontMetrics metrics(BoldFont(font()));
  return std::max(Scaled(26), metrics.height() + Scaled(8));
}

// The title row is painted, not laid out: the layout starts below it, and holds the bubble.
void NavigationBar::UpdateMargins() {
  int below = IsBubbleShown() ? Scaled(4) : 0;
  layout()->setContentsMargins(Scaled(4), TitleRowHeight(), Scaled(4), below);
  updateGeometry();
  update();
}

QSize NavigationBar::sizeHint() const {
  QSize hint = layout()->sizeHint();
  return {std::max(hint.width(), Scaled(240)), hint.height()};
}

QSize NavigationBar::minimumSizeHint() const {
  return {Scaled(60), layout()->minimumSize().height()};
}

void NavigationBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) UpdateMargins();
  QWidget::changeEvent(event);
}

void NavigationBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient fill(0, 0, 0, height());
  fill.setColorAt(0, kNavigationTop);
  fill.setColorAt(1, kNavigationBottom);
  painter.fillRect(rect(), fill);

  painter.setFont(BoldFont(font()));
  painter.setPen(kBarText);
  painter.drawText(TitleRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   DrawnTitle());
}

// ---- Soft-key bar ----

SoftKeyBar::SoftKeyBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("softKeyBar"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool SoftKeyBar::IsUsable(const SoftKey& key) {
  return key.enabled && key.command != 0 && !key.caption.empty();
}

void SoftKeyBar::SetKeys(const SoftKeys& keys) {
  keys_ = keys;
  pressedHalf_ = -1;
  update();
}

int SoftKeyBar::BarHeight() const {
  QFontMetrics metrics(BoldFont(font()));
  return std::max(Scaled(26), metrics.height() + Scaled(8));
}

QSize SoftKeyBar::sizeHint() const { return {Scaled(240), BarHeight()}; }
QSize SoftKeyBar::minimumSizeHint() const { return {Scaled(60), BarHeight()}; }

void SoftKeyBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

QRect SoftKeyBar::HalfRect(bool right) const {
  int middle = width() / 2;
  return right ? QRect(middle, 0, width() - middle, height()) : QRect(0, 0, middle, height());
}

void SoftKeyBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, height());
  fill.setColorAt(0, kKeysTop);
  fill.setColorAt(1, kKeysBottom);
  painter.fillRect(rect(), fill);

  PaintKey(painter, keys_.left, HalfRect(false), pressedHalf_ == 0 && pressInside_);
  PaintKey(painter, keys_.right, HalfRect(true), pressedHalf_ == 1 && pressInside_);

  // A short divider between the halves, as on the device.
  int inset = height() / 4;
  painter.setPen(QPen(kKeysDivider, Scaled(1)));
  painter.drawLine(QPointF(width() / 2 + 0.5, inset), QPointF(width() / 2 + 0.5, height() - inset));
}

// Caption and triangle together are centred in the half. A caption too wide in bold is drawn
// in the regular weight, and only one too wide even then is shortened with an ellipsis.
SoftKeyBar::KeyLayout SoftKeyBar::LayOutKey(const SoftKey& key, const QRect& half) const {
  KeyLayout laid;
  QString caption = QString::fromStdU16String(key.caption);
  if (caption.isEmpty()) return laid;
  laid.font = BoldFont(font());
  QFontMetrics metrics(laid.font);
  int triangle = key.opensMenu ? std::max(Scaled(7), metrics.height() / 2) : 0;
  int gap = key.opensMenu ? Scaled(4) : 0;
  int room = std::max(half.width() - Scaled(4) - triangle - gap, 0);
  if (metrics.horizontalAdvance(caption) > room) {
    laid.font = font();
    metrics = QFontMetrics(laid.font);
  }
  laid.caption = metrics.elidedText(caption, Qt::ElideRight, room);
  int captionWidth = metrics.horizontalAdvance(laid.caption);
  int left = half.left() + (half.width() - captionWidth - gap - triangle) / 2;
  laid.text = QRect(left, half.top(), captionWidth, half.height());
  if (key.opensMenu) {
    int x = laid.text.right() + 1 + gap;
    laid.triangle = QRect(x, half.center().y() - triangle / 2, triangle, triangle);
  }
  return laid;
}

QString SoftKeyBar::DrawnCaption(bool right) const {
  return LayOutKey(right ? keys_.right : keys_.left, HalfRect(right)).caption;
}

void SoftKeyBar::PaintKey(QPainter& painter, const SoftKey& key, const QRect& half,
                          bool pressed) {
  KeyLayout laid = LayOutKey(key, half);
  if (laid.caption.isEmpty()) return;
  if (pressed) painter.fillRect(half, kKeysPressed);
  QColor ink = key.enabled ? kBarText : kKeyDisabledText;
  painter.setFont(laid.font);
  painter.setPen(ink);
  painter.drawText(laid.text, Qt::AlignCenter | Qt::TextSingleLine, laid.caption);

  if (!laid.triangle.isEmpty()) {
    // Pointing up: the menu opens above the bar.
    QRectF box(laid.triangle);
    qreal h = box.width() * 0.55;
    qreal bottom = box.center().y() + h / 2;
    QPainterPath path;
    path.moveTo(box.left(), bottom);
    path.lineTo(box.right(), bottom);
    path.lineTo(box.center().x(), bottom - h);
    path.closeSubpath();
    painter.fillPath(path, ink);
  }
}

void SoftKeyBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  bool right = event->position().x() >= width() / 2;
  const SoftKey& key = right ? keys_.right : keys_.left;
  if (!IsUsable(key)) return;
  pressedHalf_ = right ? 1 : 0;
  pressInside_ = true;
  update();
}

void SoftKeyBar::mouseMoveEvent(QMouseEvent* event) {
  if (pressedHalf_ < 0) return;
  bool inside = HalfRect(pressedHalf_ == 1).contains(event->position().toPoint());
  if (inside != pressInside_) {
    pressInside_ = inside;
    update();
  }
}

void SoftKeyBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || pressedHalf_ < 0) return;
  bool right = pressedHalf_ == 1;
  bool inside = HalfRect(right).contains(event->position().toPoint());
  pressedHalf_ = -1;
  pressInside_ = false;
  update();
  // Last: the command may run a whole dialog before it returns.
  if (inside && onPressed) onPressed(right);
}

}  // namespace shell
