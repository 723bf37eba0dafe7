// The channel navigator bar (navigator_bar.h): layout of its four areas, drawing, pen input and
// the busy animation. The folder menu it opens is built in folder_menu.cpp.
#include "ui/navigator_bar.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "core/settings.h"
#include "core/string_table.h"
#include "retrieval/retrieval_hooks.h"
#include "shell/scale.h"
#include "shell/window_bridge.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "ui/colors.h"
#include "ui/font_classes.h"
#include "ui/main_menus.h"
#include "ui/ui_icons.h"

namespace nubrel {

namespace {

using shell::Scaled;

// One tick every 250 ms through 8 frames: a full turn of the busy animation takes 2 seconds.
constexpr int kFrameIntervalMs = 250;
constexpr int kBusyFrames = 8;
constexpr int kStringSelect = 126;  // "Select", over the open folder menu
// The bar is filled from this colour at the top down to a bottom colour that keeps its hue and
// saturation but takes value 0.3 (see paintEvent).
constexpr ColorRef kGradientTop = Rgb(192, 192, 224);
constexpr double kGradientBottomValue = 0.3;

QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The icon size for a height: 32 scaled, halved until it fits.
int IconSizeFor(int height) {
  // For example, with Scaled(32) at 32 and a height of 20: 32 halves to 16, which fits. The size >
  // 1 test stops at 1 for a height of 0 or less.
  int size = Scaled(32);
  while (size > height && size > 1) size /= 2;
  return size;
}

}  // namespace

// ---- Drawing helpers ----

QFont ChannelMenuFont(bool bold, int logicalDpiY) {
  const FontClass fontClass = kFontChannelMenu | (bold ? kFontBold : 0);
  return MakeFont(DescribeFontClass(fontClass, logicalDpiY));
}

// Text that fits comes back whole. If not even "..." fits, low stays 0 and only the dots come
// back.
QString ElideWithDots(const QFontMetrics& metrics, const QString& text, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  const QString dots = QStringLiteral("...");
  // The longest prefix that still fits before the dots (binary search on its length).
  qsizetype low = 0;
  qsizetype high = text.size();
  while (low < high) {
    // The midpoint rounds up so each pass narrows the range: with low 3 and high 4, middle is 4,
    // and either low becomes 4 or high becomes 3. Rounding down would give 3, and a fit would
    // repeat forever.
    const qsizetype middle = (low + high + 1) / 2;
    if (metrics.horizontalAdvance(text.left(middle) + dots) <= width) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return text.left(low) + dots;
}

// ---- Life ----

NavigatorBar::NavigatorBar(QWidget* parent, platform::WindowHandle mainWindow) : QWidget(parent) {
  setObjectName(QStringLiteral("FlatComboBox"));
  // paintEvent covers the whole rect with the gradient, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The platform window's messages go to HandleMessage. The main window hands this handle to
  // SetRetrievalWindows, which is how the run state arrives.
  bridge_ = std::make_unique<shell::WindowBridge>(
      this, u"FlatComboBox", u"", [this](const platform::WindowMessage& m) { return HandleMessage(m); },
      mainWindow);
  animation_.setInterval(kFrameIntervalMs);
  // busyFrame_ is -1 while idle. A tick steps through frames 0 to 7 and repaints only the busy
  // icon.
  connect(&animation_, &QTimer::timeout, this, [this] {
    if (busyFrame_ < 0) return;
    busyFrame_ = (busyFrame_ + 1) % kBusyFrames;
    update(busyArea_);
  });
}

NavigatorBar::~NavigatorBar() = default;

platform::WindowHandle NavigatorBar::handle() const { return bridge_->handle(); }

void NavigatorBar::SetRoot(ChannelNode* root) {
  // Without a tree there is no node to show, so the current node goes too.
  root_ = root;
  if (!root) current_ = nullptr;
  update();
}

void NavigatorBar::SetCurrent(ChannelNode* node) {
  current_ = node;
  // repaint() draws at once, unlike the update() of SetRoot.
  repaint();
}

// ---- Retrieval ----

intptr_t NavigatorBar::HandleMessage(const platform::WindowMessage& message) {
  // A nonzero lParam means retrieval is running. Any other message is ignored and answered with 0.
  if (message.message == kMessageRunState) SetBusy(message.lParam != 0);
  return 0;
}

// A start always restarts at frame 0. Stopping sets -1, which hides the icon. runStateChanged lets
// the main window switch its left soft key between Stop and Refresh.
void NavigatorBar::SetBusy(bool busy) {
  if (busy) {
    busyFrame_ = 0;
    animation_.start();
  } else {
    animation_.stop();
    busyFrame_ = -1;
  }
  update(busyArea_);
  if (runStateChanged) runStateChanged();
}

// ---- Geometry ----

int NavigatorBar::LineHeight() const {
  const QFontMetrics metrics(ChannelMenuFont(false, logicalDpiY()));
  const int height = metrics.height();
  // A font reporting zero height falls back to 11 scaled.
  return height > 0 ? height : Scaled(11);
}

int NavigatorBar::PreferredHeight() const {
  // A margin of 10 scaled plus the taller of a text line and a 16-scaled icon. For example, with a
  // 14-pixel line at scale 1 this gives 10 + 16 = 26.
  return Scaled(10) + std::max(LineHeight(), Scaled(16));
}

// The areas are laid out from the right. For example, at width 240 and scale 1: the view-filter
// icon starts at 240 - 4 - 16 = 220, the busy icon at 220 - 4 - 16 = 200, and the name area ends
// at 200 - 4 - 1 = 195.
void NavigatorBar::ComputeAreas() {
  const QRect client = rect();
  const int icon = Scaled(16);
  const int middle = client.top() + client.height() / 2;
  viewFilterArea_ = QRect(client.right() + 1 - Scaled(4) - icon, middle - icon / 2, icon, icon);
  busyArea_ = QRect(viewFilterArea_.left() - Scaled(4) - icon, middle - icon / 2, icon, icon);
  nameArea_ = QRect(QPoint(client.left() + Scaled(4), client.top() + Scaled(4)),
                    QPoint(busyArea_.left() - Scaled(4) - 1,
                           client.top() + Scaled(4) + LineHeight() - 1));
  dropDownArea_ = nameArea_;  // narrowed to the title's end when painted
}

void NavigatorBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ComputeAreas();
}

// ---- Drawing ----

void NavigatorBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect client = rect();
  const Hsv top = RgbToHsv(kGradientTop);
  const ColorRef bottom = HsvToRgb({top.hue, top.saturation, kGradientBottomValue});
  GradientFill(painter, client, kGradientTop, bottom);
  // A 2-scaled strip in the list's background colour runs along the bottom edge.
  const int strip = Scaled(2);
  painter.fillRect(QRect(client.left(), client.bottom() + 1 - strip, client.width(), strip),
                   ToQColor(BackgroundColor()));

  PaintName(painter);

  // The busy frame is drawn only while busy. The view-filter icon is drawn always.
  if (busyFrame_ >= 0) {
    painter.drawPixmap(busyArea_.topLeft(), StripFrame(NavigatorStrip(), busyFrame_, Scaled(16)));
  }
  painter.drawPixmap(viewFilterArea_.topLeft(),
                     StripFrame(NavigatorStrip(), kViewFilterFrame, Scaled(16)));
}

void NavigatorBar::PaintName(QPainter& painter) {
  const QFont font = ChannelMenuFont(true, logicalDpiY());
  const QFontMetrics metrics(font);
  painter.setFont(font);
  painter.setPen(Qt::black);
  int textLeft = nameArea_.left();
  QString text;
  // With the folder menu open, "Select" is shown without an icon. With no node and no menu, the
  // text is empty but the triangle is still drawn.
  if (menuOpen_) {
    text = ToQString(LoadStringText(kStringSelect));
  } else if (current_) {
    const int iconSize = IconSizeFor(nameArea_.height());
    const QRect iconRect(nameArea_.left(), nameArea_.top() + (nameArea_.height() - iconSize) / 2,
                         iconSize, iconSize);
    const QPixmap icon = GetChannelIcon(current_, iconSize);
    if (!icon.isNull()) painter.drawPixmap(iconRect, icon);
    // When the node's last retrieval did not succeed, an error badge is drawn over the icon's
    // lower right, reaching 2 scaled beyond it.
    if (!IsLastStatusSuccess(current_)) {
      const int badge = Scaled(11);
      const QPoint corner = iconRect.bottomRight() + QPoint(1 + Scaled(2), 1 + Scaled(2));
      painter.drawPixmap(corner - QPoint(badge, badge),
                         StripFrame(BadgeStrip(), kErrorBadge, badge));
    }
    textLeft = iconRect.right() + 1 + Scaled(8);
    text = ToQString(GetNodeText(current_, kNodeTitle).value_or(u""));
  }
  // Room for the 4-scaled gap and the 6-scaled triangle is reserved, so an elided title and its
  // triangle stay inside the name area.
  const int triangleSpace = Scaled(4) + Scaled(6);
  const int available = std::max(0, nameArea_.right() + 1 - textLeft - triangleSpace);
  const QString shown = ElideWithDots(metrics, text, available);
  const int textWidth = metrics.horizontalAdvance(shown);
  painter.drawText(QRect(textLeft, nameArea_.top(), textWidth, nameArea_.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);

  // The drop-down triangle, 4 scaled after the title.
  const int left = textLeft + textWidth + Scaled(4);
  const int middle = nameArea_.top() + nameArea_.height() / 2;
  QPainterPath triangle;
  // The triangle is 6 wide and 3 tall, pointing down, centred on the line's middle.
  triangle.moveTo(left, middle - Scaled(3) / 2);
  triangle.lineTo(left + Scaled(6), middle - Scaled(3) / 2);
  triangle.lineTo(left + Scaled(3), middle - Scaled(3) / 2 + Scaled(3));
  triangle.closeSubpath();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(triangle, Qt::black);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The pen area now ends at the triangle. Presses are tested against the last paint's title
  // width.
  dropDownArea_ = QRect(QPoint(nameArea_.left(), nameArea_.top()),
                        QPoint(left + Scaled(6), nameArea_.bottom()));
}

// ---- Pen ----

void NavigatorBar::mousePressEvent(QMouseEvent* event) {
  // The menu opens on the press, not the release.
  if (event->button() == Qt::LeftButton && dropDownArea_.contains(event->position().toPoint())) {
    OpenFolderMenu();
    return;
  }
  QWidget::mousePressEvent(event);
}

void NavigatorBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint point = event->position().toPoint();
  if (viewFilterArea_.contains(point)) {
    // The view command is sent at once. The queue command is posted, so it runs after this handler
    // returns, and it is posted only while the busy icon shows.
    if (sendCommand) sendCommand(kCmdViewsIcon);
  } else if (busyArea_.contains(point) && IsBusy()) {
    if (postCommand) postCommand(kCmdQueue);
  }
}

void NavigatorBar::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click anywhere outside the title and triangle, icons included, toggles full screen.
  if (event->button() == Qt::LeftButton && !dropDownArea_.contains(event->position().toPoint())) {
    if (sendCommand) sendCommand(kCmdFullScreen);
  }
}

}  // namespace nubrel
