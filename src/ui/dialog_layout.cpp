// The dialog framework: layout arithmetic, painting, the page with its pen, wheel, key and
// scroll-bar handling, and the builder dialogs are declared with. The records and the contract
// are in dialog_layout.h.
//
// Map:
//   ---- Texts and units ----      StringText, DialogFont, BaseUnitsOf, ToPixels
//   ---- Layout arithmetic ----    DialogScrollRange, NextPenVelocity, StretchRow
//   ---- Painting ----             PaintDialog, DrawLinkButton, LinkButton
//   ---- The page ----             DialogPage: LayoutDialog, scrolling, pen, keys, commands
//   ---- The builder ----          DialogBuilder
//   ---- Running ----              LoadDialog
#include "ui/dialog_layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

#include "core/help.h"
#include "core/string_table.h"
#include "shell/keys.h"
#include "shell/message_box.h"
#include "platform/files.h"
#include "shell/scale.h"
#include "shell/svg_strip.h"

namespace nubrel {

// ---- Texts and units ----

QString StringText(int number) { return FromU16(LoadStringText(number)); }

// Copies the UTF-16 code units as they are; the size is a count of code units, not characters.
QString FromU16(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// QString stores UTF-16 internally, so its code units are copied one for one into the u16string.
std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<size_t>(text.size()));
}

// Returns the text unchanged when it fits. Otherwise it returns the longest head that fits with
// "..." appended. If not even "..." fits, the result is just "...", which is wider than `width`.
QString CutToWidth(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  const QString dots = QStringLiteral("...");
  int low = 0;
  int high = static_cast<int>(text.size());
  while (low < high) {  // the longest head that still fits with the dots
    // Rounding the middle up makes `low = middle` always advance, so the search ends. `low` is
    // always a length that fits (0 counts as fitting).
    const int middle = (low + high + 1) / 2;
    if (metrics.horizontalAdvance(text.left(middle) + dots) <= width) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return text.left(low) + dots;
}

QPixmap ProgramPicture(std::u16string_view svgName, int size) {
  const std::u16string path = u"\\Program Files\\Nubrel\\icons\\" + std::u16string(svgName);
  std::string host;
  // A nonzero result from HostPathFor means the icon has no host file, and a null pixmap is
  // returned.
  if (platform::HostPathFor(path, host) != 0) return QPixmap();
  return shell::RenderSvgStrip(QString::fromStdString(host), size, 1);
}

// Converts points to pixels at the primary screen's logical DPI, falling back to 96 DPI when there
// is no screen. For example, 9 points at 96 DPI is 12 pixels. The size is never below 1 pixel.
QFont DialogFont(int points) {
  QFont font(QStringLiteral("Tahoma"));
  font.setStyleHint(QFont::SansSerif);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  font.setPixelSize(std::max(1, qRound(points * dpi / 72.0)));
  font.setWeight(QFont::Normal);
  return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  DialogBaseUnits base;
  // The width of all 52 letters divided by 26 is twice the average letter width. Adding 1 and
  // halving rounds that average to the nearest pixel: 313 pixels gives 313/26 = 12, then (12+1)/2
  // = 6.
  base.averageWidth = std::max(1, (letters / 26 + 1) / 2);
  base.height = std::max(1, metrics.height());
  return base;
}

// The width and height come from the mapped edges rather than from mapping the sizes. Two
// rectangles that share an edge in units therefore share the same pixel edge.
QRect ToPixels(const DialogRect& rect, const DialogBaseUnits& base) {
  // Each edge is mapped on its own, so that controls that touch in the template touch here.
  const int left = UnitsToX(rect.x, base);
  const int top = UnitsToY(rect.y, base);
  const int right = UnitsToX(rect.x + rect.width, base);
  const int bottom = UnitsToY(rect.y + rect.height, base);
  return QRect(left, top, right - left, bottom - top);
}

// ---- Layout arithmetic ----

ScrollRange DialogScrollRange(int contentHeight, int clientHeight, int fontHeight) {
  // Content taller than the client gets a range of the content height plus five eighths of a line
  // of slack, with a page the size of the client. For content 500, font 16 and client 300, the
  // range is {0, 510, 300}.
  if (contentHeight > clientHeight) {
    return ScrollRange{0, contentHeight + fontHeight * 5 / 8, clientHeight};
  }
  // Here the page (100) is larger than the span (10), so ShowsScrollBar is false.
  return ScrollRange{0, 10, 100};
}

bool ShowsScrollBar(const ScrollRange& range) { return range.page <= range.max - range.min; }

// The last position at which a full page still lies within the range. For {0, 510, 300} that is
// 211, which shows pixels 211 to 510.
int MaxScrollPosition(const ScrollRange& range) {
  return std::max(range.min, range.max - range.page + 1);
}

// Velocity is in 1024ths of a pixel per millisecond, divided by the scale. A pen that stops moving
// keeps its velocity, unless it has rested for 100 ms or more, which drops it to 0. For example,
// 20 pixels in 10 ms at scale 2 gives 20*1024/(10*2) = 1024.
int NextPenVelocity(int previous, int distance, int64_t elapsedMs, int scale) {
  if (distance == 0) return elapsedMs >= 100 ? 0 : previous;
  const int64_t elapsed = std::max<int64_t>(elapsedMs, 1);
  const int velocity =
      static_cast<int>(static_cast<int64_t>(distance) * 1024 / (elapsed * std::max(scale, 1)));
  // A slower movement is averaged with the previous velocity, so the speed falls off gradually. A
  // faster one replaces it at once.
  if (std::abs(velocity) <= std::abs(previous)) return (velocity + previous) / 2;
  return velocity;
}

// Only the first stretching control in the row changes width: it grows by the space left between
// the row's rightmost edge and the right margin. Every control after it moves right by the same
// amount, and the ones before it stay where they are. The space can be negative, in which case the
// row shrinks, with the width held at 0 or more. A row with no stretching control is left as it
// is.
void StretchRow(std::vector<QRect>& rects, const std::vector<bool>& stretch, int clientWidth,
                int marginPixels) {
  if (rects.empty()) return;
  int rightmost = 0;
  for (const QRect& rect : rects) rightmost = std::max(rightmost, rect.x() + rect.width());
  const int space = clientWidth - marginPixels - rightmost;
  bool stretched = false;
  for (size_t i = 0; i < rects.size(); ++i) {
    if (stretched) {
      rects[i].translate(space, 0);
    } else if (i < stretch.size() && stretch[i]) {
      rects[i].setWidth(std::max(0, rects[i].width() + space));
      stretched = true;
    }
  }
}

// ---- Painting ----

namespace {

const QColor kTitleText(32, 32, 32);
const QColor kTitleBand(192, 192, 192);
const QColor kFrameGrey(128, 128, 128);

// The frame of a section on the sheet: 2 units inside the client's edges, from 3 units above
// its first row to 3 units below its last.
QRect SectionFrame(const DialogLayout& layout, const DialogSection& section) {
  // These sentinels survive only when the section has no controls. In that case top > bottom, and
  // the frame is empty, so nothing is drawn.
  int top = INT32_MAX;
  int bottom = INT32_MIN;
  for (const DialogRow& row : section.rows) {
    for (const DialogControl& control : row.controls) {
      top = std::min(top, control.placed.top());
      bottom = std::max(bottom, control.placed.y() + control.placed.height());
    }
  }
  if (top > bottom) return QRect();
  const int left = UnitsToX(2, layout.base);
  const int right = layout.clientWidth - UnitsToX(2, layout.base);
  top -= UnitsToY(3, layout.base);
  bottom += UnitsToY(3, layout.base);
  return QRect(left, top, right - left, bottom - top);
}

// Returns INT32_MAX for a row with no controls.
int RowTop(const DialogRow& row) {
  int top = INT32_MAX;
  for (const DialogControl& control : row.controls) top = std::min(top, control.placed.top());
  return top;
}

// Qt's rich-text subset renders the static's markup; the item body's own renderer, once it
// exists, can take its place here without the dialogs noticing.
void PaintRichText(const DialogLayout& layout, QPainter& painter, const DialogControl& control) {
  // The rich-text label is hidden and never draws itself. Its text is laid out to the control's
  // placed width and painted onto the sheet at the control's position.
  const auto* label = qobject_cast<const QLabel*>(control.widget);
  if (!label || control.placed.isEmpty()) return;
  QTextDocument document;
  document.setDocumentMargin(0);
  document.setDefaultFont(layout.font);
  // Links read as the words around them: a dialog's static text is never a place to tap.
  document.setDefaultStyleSheet(QStringLiteral("a { color: #000000; text-decoration: none; }"));
  document.setHtml(label->text());
  document.setTextWidth(control.placed.width());
  painter.save();
  painter.translate(control.placed.topLeft());
  document.drawContents(&painter, QRectF(0, 0, control.placed.width(), control.placed.height()));
  painter.restore();
}

}  // namespace

// The whole clip is filled white first. That is why the sheet can declare opaque painting.
void PaintDialog(const DialogLayout& layout, QPainter& painter, const QRect& clip) {
  painter.fillRect(clip, Qt::white);
  const int scale = shell::ScaleFactor();
  for (const DialogSection& section : layout.sections) {
    const QRect frame = SectionFrame(layout, section);
    QRect reach = frame.united(section.titleRect);
    // Sections entirely outside the clip are skipped, including their separators and rich text.
    if (!reach.intersects(clip)) continue;
    if (!frame.isEmpty()) {
      painter.save();
      painter.setRenderHint(QPainter::Antialiasing, true);
      QPen pen(kFrameGrey);
      pen.setWidth(shell::Scaled(1));
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      // The frame is inset by half the pen width so the whole stroke falls inside the frame
      // rectangle.
      const qreal half = pen.widthF() / 2;
      const qreal radius = 7.0 * scale / 2;
      painter.drawRoundedRect(QRectF(frame).adjusted(half, half, -half, -half), radius, radius);
      painter.restore();
    }
    for (const DialogRow& row : section.rows) {
      if (row.separator && !frame.isEmpty()) {
        // A separator line is drawn the row's offset units below the row's top, across the full
        // width of the frame.
        const int y = RowTop(row) + UnitsToY(row.separatorOffset, layout.base);
        painter.fillRect(QRect(frame.left(), y, frame.width(), shell::Scaled(1)), kFrameGrey);
      }
      for (const DialogControl& control : row.controls) {
        if (control.kind == ControlKind::kRichText && control.placed.intersects(clip)) {
          PaintRichText(layout, painter, control);
        }
      }
    }
    // The title band is drawn after the frame, so it covers the frame's top edge where the two
    // meet.
    if (section.titleId != 0 && !section.titleRect.isEmpty()) {
      painter.fillRect(section.titleRect, kTitleBand);
      painter.setFont(layout.boldFont);
      painter.setPen(kTitleText);
      const QRect text = section.titleRect.adjusted(UnitsToX(2, layout.base), 0, 0, 0);
      painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       QFontMetrics(layout.boldFont)
                           .elidedText(section.title, Qt::ElideRight, text.width()));
    }
  }
}

// Alignment 1 draws the text centred with no arrow. Any other value puts a ">" 2 units in from the
// right and the text left-aligned before it. Both are elided to fit.
void DrawLinkButton(const DialogLayout& layout, QPainter& painter, const QRect& rect,
                    const QString& text, bool focused, int alignment) {
  painter.fillRect(rect, Qt::white);
  if (focused) {
    QPen dots(Qt::black);
    dots.setStyle(Qt::DotLine);
    dots.setWidth(shell::Scaled(1));
    painter.setPen(dots);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
  }
  painter.setFont(layout.boldFont);
  painter.setPen(Qt::black);
  const QFontMetrics metrics(layout.boldFont);
  if (alignment == 1) {
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, rect.width()));
    return;
  }
  const QRect arrow = rect.adjusted(0, 0, -UnitsToX(2, layout.base), 0);
  const QString mark = QStringLiteral(">");
  painter.drawText(arrow, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, mark);
  // The text stops short of the ">" so the two never run into each other.
  QRect words = rect.adjusted(shell::Scaled(2), 0, 0, 0);
  // The text's right edge is set at the arrow's right edge, less the width of ">" and 2 more
  // units.
  words.setRight(arrow.right() - metrics.horizontalAdvance(mark) - UnitsToX(2, layout.base));
  painter.drawText(words, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(text, Qt::ElideRight, std::max(0, words.width())));
}

// The button keeps a reference to the layout for its fonts and units, so that layout must outlive
// the button. The page's own layout_ is the one the builder passes.
LinkButton::LinkButton(const DialogLayout& layout, const QString& text, int alignment,
                       QWidget* parent)
    : QAbstractButton(parent), layout_(layout), alignment_(alignment) {
  setText(text);
  setFocusPolicy(Qt::StrongFocus);
}

QSize LinkButton::sizeHint() const {
  const QFontMetrics metrics(layout_.boldFont);
  // The size hint is the text's width plus two line heights, and one and a half lines tall.
  return QSize(metrics.horizontalAdvance(text()) + metrics.height() * 2, metrics.height() * 3 / 2);
}

void LinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawLinkButton(layout_, painter, rect(), text(), hasFocus(), alignment_);
}

// ---- The page ----

// The scrolled surface: the controls are its children, and it paints the sections around them.
// Pen input that no control takes lands here and goes to the page.
class DialogSheet : public QWidget {
 public:
  explicit DialogSheet(DialogPage& page) : QWidget(&page), page_(page) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    PaintDialog(page_.layout(), painter, event->rect());
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Pen positions are mapped to page coordinates, which is what PenDown, PenMove and PenUp work
    // in.
    page_.PenDown(mapTo(&page_, event->position().toPoint()));
  }
  // A double click is treated as a fresh press, so the second tap of a quick pair still starts a
  // pen stroke.
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
  void mouseMoveEvent(QMouseEvent* event) override {
    page_.PenMove(mapTo(&page_, event->position().toPoint()));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    page_.PenUp(mapTo(&page_, event->position().toPoint()));
  }

 private:
  DialogPage& page_;
};

namespace {

// The scroll bar is as wide as the device's: 13 pixels, scaled.
int ScrollBarWidth() { return shell::Scaled(13); }

}  // namespace

DialogPage::DialogPage(std::u16string title, shell::SoftKeys keys)
    : shell::ScreenPage(std::move(title)) {
  // The layout's font, bold font and base units are fixed here. Every later conversion of units to
  // pixels uses them.
  SetSoftKeys(std::move(keys));
  layout_.dialog = this;
  layout_.font = DialogFont();
  layout_.boldFont = layout_.font;
  layout_.boldFont.setWeight(QFont::Bold);
  layout_.base = BaseUnitsOf(layout_.font);
  setFont(layout_.font);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setFocusPolicy(Qt::StrongFocus);

  sheet_ = new DialogSheet(*this);
  sheet_->setFont(layout_.font);
  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  scrollBar_->setFocusPolicy(Qt::NoFocus);
  scrollBar_->hide();
  // ScrollTo sets the bar's value back under a signal blocker, so this connection never loops.
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) { ScrollTo(value); });
  flickTimer_ = new QTimer(this);
  // The flick advances every 30 ms. PenUp's factor of 30 turns a per-millisecond velocity into a
  // step per tick.
  flickTimer_->setInterval(30);
  connect(flickTimer_, &QTimer::timeout, this, [this] { FlickTick(); });
  // The elapsed timer is the clock for every pen timestamp.
  clock_.start();
}

DialogPage::~DialogPage() = default;

QWidget* DialogPage::sheet() const { return sheet_; }

DialogControl* DialogPage::Control(int id) {
  for (DialogSection& section : layout_.sections) {
    for (DialogRow& row : section.rows) {
      for (DialogControl& control : row.controls) {
        // Id 0 never matches, so controls added without an id cannot be found by id.
        if (control.id == id && id != 0) return &control;
      }
    }
  }
  return nullptr;
}

QWidget* DialogPage::ControlWidget(int id) {
  DialogControl* control = Control(id);
  return control ? control->widget : nullptr;
}

void DialogPage::SetRichText(int id, const QString& text) {
  DialogControl* control = Control(id);
  if (!control) return;
  if (auto* label = qobject_cast<QLabel*>(control->widget)) label->setText(text);
  sheet_->update(control->placed);
}

DialogControl* DialogPage::ControlOf(const QObject* widget) {
  for (DialogSection& section : layout_.sections) {
    for (DialogRow& row : section.rows) {
      for (DialogControl& control : row.controls) {
        if (control.widget == widget) return &control;
      }
    }
  }
  return nullptr;
}

// The position is in sheet coordinates. Hidden rich-text holders and other hidden widgets are
// skipped. The first control in build order that contains the point wins.
DialogControl* DialogPage::ControlAt(QPoint sheetPosition) {
  for (DialogSection& section : layout_.sections) {
    for (DialogRow& row : section.rows) {
      for (DialogControl& control : row.controls) {
        if (control.widget && control.kind != ControlKind::kRichText &&
            control.widget->isVisible() && control.placed.contains(sheetPosition)) {
          return &control;
        }
      }
    }
  }
  return nullptr;
}

void DialogPage::LayoutDialog() {
  DialogLayout& l = layout_;
  // A running flick is stopped because the scroll range it was moving in is about to change.
  StopFlick();
  l.clientHeight = height();
  // The range is computed from the heights first, because a visible scroll bar takes its width out
  // of the client.
  l.range = DialogScrollRange(l.contentHeight, l.clientHeight, l.base.height);
  const bool bar = ShowsScrollBar(l.range);
  l.clientWidth = std::max(0, width() - (bar ? ScrollBarWidth() : 0));

  // A row that fills the height takes what the client has below a shorter content.
  const int spare = std::max(0, l.clientHeight - l.contentHeight);
  int shift = 0;
  const int margin = UnitsToX(6, l.base);
  for (DialogSection& section : l.sections) {
    if (section.titleId != 0) {
      QRect band = ToPixels(section.titleUnits, l.base).translated(0, shift);
      band.setLeft(UnitsToX(2, l.base));
      band.setRight(l.clientWidth - UnitsToX(2, l.base) - 1);
      section.titleRect = band;
    }
    for (DialogRow& row : section.rows) {
      std::vector<QRect> rects;
      std::vector<bool> stretch;
      for (const DialogControl& control : row.controls) {
        rects.push_back(ToPixels(control.units, l.base).translated(0, shift));
        stretch.push_back(control.stretch);
      }
      StretchRow(rects, stretch, l.clientWidth, margin);
      // A row that fills the height grows by the spare space, and every row after it is shifted
      // down by the same amount through `shift`.
      const int grow = row.fillsHeight ? spare : 0;
      for (size_t i = 0; i < row.controls.size(); ++i) {
        DialogControl& control = row.controls[i];
        control.placed = rects[i].adjusted(0, 0, 0, grow);
        // Rich-text holders stay hidden. PaintDialog draws them from their `placed` rectangle.
        if (control.widget && control.kind != ControlKind::kRichText) {
          control.widget->setGeometry(control.placed);
        }
      }
      shift += grow;
    }
  }

  // With the bar, the sheet is range.max + 1 pixels tall, so at MaxScrollPosition its last pixel
  // is at the client's bottom. It is never shorter than the client.
  const int sheetHeight = bar ? l.range.max + 1 : l.clientHeight;
  sheet_->setGeometry(0, 0, l.clientWidth, std::max(sheetHeight, l.clientHeight));
  scrollBar_->setVisible(bar);
  if (bar) {
    scrollBar_->setGeometry(l.clientWidth, 0, ScrollBarWidth(), l.clientHeight);
    // Signals are blocked so that changing the range does not call ScrollTo with a clamped value
    // before the position is reset below.
    const QSignalBlocker quiet(scrollBar_);
    scrollBar_->setRange(l.range.min, MaxScrollPosition(l.range));
    scrollBar_->setPageStep(l.range.page);
    scrollBar_->setSingleStep(std::max(1, l.clientHeight / 10));
  }
  // After a resize the dialog starts again from its top.
  l.scrollPosition = -1;
  ScrollTo(0);
  sheet_->update();
}

void DialogPage::ScrollTo(int position) {
  // Without a scroll bar, the only position is 0.
  const int furthest = ShowsScrollBar(layout_.range) ? MaxScrollPosition(layout_.range) : 0;
  position = std::clamp(position, 0, furthest);
  if (position == layout_.scrollPosition) return;
  layout_.scrollPosition = position;
  // Scrolling moves the sheet up by the position. The controls are its children, so they move with
  // it.
  sheet_->move(0, -position);
  if (scrollBar_->value() != position) {
    const QSignalBlocker quiet(scrollBar_);
    scrollBar_->setValue(position);
  }
}

void DialogPage::StopFlick() {
  flickTimer_->stop();
  layout_.pen.flickRunning = false;
}

void DialogPage::FlickTick() {
  PenRecord& pen = layout_.pen;
  // Each tick moves by velocity/1024 pixels, and the velocity decays by 3%. For example, 30720
  // moves 30 pixels, then 29798 moves 29, and so on.
  const int step = pen.velocity / 1024;
  const int before = layout_.scrollPosition;
  if (step != 0) ScrollTo(before + step);
  pen.velocity = static_cast<int>(static_cast<int64_t>(pen.velocity) * 97 / 100);
  // The flick ends when the step rounds to 0 or when the scroll is held at an end and did not
  // move.
  if (step == 0 || layout_.scrollPosition == before) StopFlick();
}

void DialogPage::PenDown(QPoint position) {
  StopFlick();
  PenRecord& pen = layout_.pen;
  pen.down = true;
  pen.startY = pen.lastY = position.y();
  pen.startTime = pen.lastTime = clock_.elapsed();
  pen.velocity = 0;
}

void DialogPage::PenMove(QPoint position) {
  PenRecord& pen = layout_.pen;
  if (!pen.down) return;
  const int64_t now = clock_.elapsed();
  // A pen moving up gives a positive distance. That raises the scroll position, so the content
  // follows the pen.
  const int distance = pen.lastY - position.y();
  pen.velocity = NextPenVelocity(pen.velocity, distance, now - pen.lastTime, shell::ScaleFactor());
  // A zero move still updates the velocity, which a 100 ms rest drops to 0, but it keeps the last
  // point and time.
  if (distance == 0) return;
  pen.lastY = position.y();
  pen.lastTime = now;
  ScrollTo(layout_.scrollPosition + distance);
}

void DialogPage::PenUp(QPoint position) {
  PenRecord& pen = layout_.pen;
  if (!pen.down) return;
  pen.down = false;
  // A release 2 or more pixels from where the pen went down is a drag. It flicks only if the
  // velocity, scaled to one tick, moves at least one pixel.
  if (std::abs(position.y() - pen.startY) >= 2) {
    pen.velocity *= 30;
    if (pen.velocity / 1024 != 0) {
      pen.flickRunning = true;
      flickTimer_->start();
    }
    return;
  }
  // A tap: it clicks the button under the pen, which the pen-down gave the focus.
  DialogControl* control = ControlAt(sheet_->mapFrom(this, position));
  if (control && IsButtonKind(control->kind) && control->widget->hasFocus()) Click(*control);
}

void DialogPage::Click(DialogControl& control) {
  // A check box inverts its state and reports; a push or link button reports. Both go through
  // the button's own click, whose clicked signal carries the command to OnCommand.
  if (auto* button = qobject_cast<QAbstractButton*>(control.widget)) button->click();
}

// Scrolls so that a control only partly in view ends up 4 units inside the nearer edge. A control
// already fully in view causes no scrolling. A control taller than the view is aligned by its top.
void DialogPage::EnsureVisible(QWidget* widget) {
  DialogControl* control = ControlOf(widget);
  if (!control) return;
  const int top = control->placed.top();
  const int bottom = control->placed.y() + control->placed.height();
  const int view = layout_.clientHeight;
  if (top < layout_.scrollPosition) {
    ScrollTo(top - UnitsToY(4, layout_.base));
  } else if (bottom > layout_.scrollPosition + view) {
    ScrollTo(bottom - view + UnitsToY(4, layout_.base));
  }
}

// Each call installs the filter and adds one more clicked connection, so a control adopted twice
// would report its command twice.
void DialogPage::Adopt(DialogControl& control) {
  QWidget* widget = control.widget;
  if (!widget) return;
  widget->installEventFilter(this);
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    const int id = control.id;
    connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
  }
}

bool DialogPage::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool pen = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
                   type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
  // Only pen, wheel and focus-in events are handled here. Everything else goes to the base class.
  if (!pen && type != QEvent::Wheel && type != QEvent::FocusIn) {
    return shell::ScreenPage::eventFilter(watched, event);
  }
  DialogControl* control = ControlOf(watched);
  if (!control) return shell::ScreenPage::eventFilter(watched, event);
  // Pen events on buttons are all consumed, including other mouse buttons. A left press focuses
  // the button and starts a stroke, a move scrolls, and a release decides between a flick and a
  // tap in PenUp.
  if (pen && IsButtonKind(control->kind)) {
    // A button does not track the pen: the dialog decides between a drag and a tap.
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = control->widget->mapTo(this, mouse->position().toPoint());
    if (type == QEvent::MouseMove) {
      PenMove(at);
    } else if (mouse->button() == Qt::LeftButton) {
      if (type == QEvent::MouseButtonRelease) {
        PenUp(at);
      } else {
        control->widget->setFocus(Qt::MouseFocusReason);
        PenDown(at);
      }
    }
    return true;
  }
  if (type == QEvent::Wheel &&
      (control->kind == ControlKind::kComboBox || control->kind == ControlKind::kSpinBox)) {
    // The wheel scrolls the dialog; it never changes a value the pen is merely passing over.
    wheelEvent(static_cast<QWheelEvent*>(event));
    return true;
  }
  // Focus that arrives by Tab or Backtab scrolls the control into view. Focus from the pen does
  // not, because the pen is already on the control.
  if (type == QEvent::FocusIn) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
      EnsureVisible(control->widget);
    }
  }
  return shell::ScreenPage::eventFilter(watched, event);
}

void DialogPage::wheelEvent(QWheelEvent* event) {
  StopFlick();
  // Pixel deltas are used when the device gives them. Otherwise 120 units count as one notch, each
  // notch being a tenth of the client height: 32 pixels for a 320-pixel client. Turning the wheel
  // up lowers the scroll position.
  int pixels = event->pixelDelta().y();
  if (pixels == 0) {
    // One notch moves the contents a tenth of the screen, as a line of the scroll bar does.
    pixels = event->angleDelta().y() * std::max(1, layout_.clientHeight / 10) / 120;
  }
  ScrollTo(layout_.scrollPosition - pixels);
  event->accept();
}

void DialogPage::keyPressEvent(QKeyEvent* event) {
  StopFlick();
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Enter on a focused button is that button's click, as on the device; elsewhere it is OK.
    DialogControl* focused = ControlOf(QApplication::focusWidget());
    if (focused && (focused->kind == ControlKind::kPushButton ||
                    focused->kind == ControlKind::kLinkButton)) {
      Click(*focused);
    } else {
      OnCommand(shell::kIdOk);
    }
    event->accept();
    return;
  }
  if (shell::IsBackKey(event)) {
    // The Back key cancels a dialog, also one shown outside RunModal.
    OnCommand(shell::kIdCancel);
    event->accept();
    return;
  }
  if (shell::IsHelpKey(event)) {
    // Help opens only when the page has a help topic. The key is consumed either way.
    if (!helpTopic.empty()) ShowHelp(helpTopic.c_str());
    event->accept();
    return;
  }
  shell::ScreenPage::keyPressEvent(event);
}

void DialogPage::resizeEvent(QResizeEvent* event) {
  shell::ScreenPage::resizeEvent(event);
  // Every resize lays the dialog out again and, through LayoutDialog, goes back to the top.
  LayoutDialog();
}

void DialogPage::showEvent(QShowEvent* event) {
  shell::ScreenPage::showEvent(event);
  // The first control that takes the focus has it when the dialog opens.
  if (!isAncestorOf(QApplication::focusWidget())) {
    for (DialogSection& section : layout_.sections) {
      for (DialogRow& row : section.rows) {
        for (DialogControl& control : row.controls) {
          QWidget* widget = control.widget;
          if (widget && widget->isVisible() && widget->isEnabled() &&
              (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
          }
        }
      }
    }
    setFocus(Qt::OtherFocusReason);
  }
}

void DialogPage::OnCommand(int id) {
  // A hook that returns true consumes the command. Otherwise the base class handles it.
  if (onCommand && onCommand(id)) return;
  shell::ScreenPage::OnCommand(id);
}

// ---- The builder ----

namespace {

// Control heights in dialog units: tall enough for the widgets this desktop draws them with.
constexpr int kLabelHeight = 10;
// Heights are in dialog units. Within a row, controls are centred on the tallest, so their
// different heights matter only within that row.
constexpr int kEditHeight = 13;
constexpr int kComboHeight = 14;
constexpr int kCheckHeight = 11;
constexpr int kSpinHeight = 13;
constexpr int kButtonHeight = 14;
constexpr int kTitleHeight = 11;
constexpr int kRowGap = 3;
constexpr int kFrameInset = 3;
constexpr int kSectionGap = 5;

}  // namespace

DialogBuilder::DialogBuilder(DialogPage& page) : page_(page) {}

// Opening a section closes the previous one. A titled section reserves an 11-unit band from the
// cursor before the frame inset. An untitled section (title 0) reserves only the inset.
void DialogBuilder::Section(int titleString) {
  if (sectionOpen_) CloseSection();
  DialogSection section;
  section.titleId = titleString;
  if (titleString != 0) {
    section.title = StringText(titleString);
    section.titleUnits = DialogRect{2, cursor_, kTemplateWidth - 4, kTitleHeight};
    cursor_ += kTitleHeight;
  }
  cursor_ += kFrameInset;
  page_.layout_.sections.push_back(std::move(section));
  sectionOpen_ = true;
}

// The row gap is added only between rows of the same section. After CloseSection, rowOpen_ is
// false, so the first row of a new section gets no gap.
void DialogBuilder::Row() {
  if (!sectionOpen_) Section(0);
  if (rowOpen_) {
    CloseRow();
    cursor_ += kRowGap;
  }
  page_.layout_.sections.back().rows.emplace_back();
  rowTop_ = cursor_;
  rowOpen_ = true;
}

// A separator marks the row currently open, opening one if needed. The separator's offset is
// measured from that row's top.
void DialogBuilder::Separator(int offsetUnits) {
  if (!rowOpen_) Row();
  DialogRow& row = page_.layout_.sections.back().rows.back();
  row.separator = true;
  row.separatorOffset = offsetUnits;
}

void DialogBuilder::FillHeight() {
  if (!rowOpen_) Row();
  page_.layout_.sections.back().rows.back().fillsHeight = true;
}

// Each control is centred vertically on the row's tallest control. With a 10-unit label and a
// 13-unit edit, the label's y is the row top plus 1, because (13-10)/2 = 1. The cursor then moves
// to the row's bottom.
void DialogBuilder::CloseRow() {
  if (!rowOpen_) return;
  DialogRow& row = page_.layout_.sections.back().rows.back();
  int height = 0;
  for (const DialogControl& control : row.controls) height = std::max(height, control.units.height);
  for (DialogControl& control : row.controls) {
    control.units.y = rowTop_ + (height - control.units.height) / 2;
  }
  cursor_ = rowTop_ + height;
  rowOpen_ = false;
}

void DialogBuilder::CloseSection() {
  CloseRow();
  // The cursor passes the bottom inset of the closed frame, then the gap before the next section.
  cursor_ += kFrameInset + kSectionGap;
  sectionOpen_ = false;
}

DialogControl& DialogBuilder::Add(int id, ControlKind kind, QWidget* widget, Cell cell,
                                  int heightUnits) {
  if (!rowOpen_) Row();
  DialogControl control;
  control.id = id;
  control.kind = kind;
  control.stretch = cell.stretch;
  control.units = DialogRect{cell.x, rowTop_, cell.width, heightUnits};
  control.widget = widget;
  if (widget) {
    // Controls are parented to the sheet so they scroll with it. The page owns the sheet, so it
    // also owns every control.
    widget->setParent(page_.sheet());
    widget->setFont(page_.layout_.font);
    if (kind == ControlKind::kRichText) {
      widget->hide();
    } else {
      widget->show();
    }
  }
  DialogRow& row = page_.layout_.sections.back().rows.back();
  // push_back can reallocate the row's control vector, which moves earlier records. That is why
  // Adopt, which looks records up by address, waits for Finish.
  row.controls.push_back(control);
  // Only valid until the next control: Finish hands the records to the page once they stay put.
  return row.controls.back();
}

QLabel* DialogBuilder::Label(int stringNumber, Cell cell) {
  return Label(StringText(stringNumber), cell);
}

QLabel* DialogBuilder::Label(const QString& text, Cell cell, int id) {
  auto* label = new QLabel(text);
  // A plain label shows its text literally, even if it contains markup.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Add(id, ControlKind::kLabel, label, cell, kLabelHeight);
  return label;
}

void DialogBuilder::RichText(int id, const QString& text, Cell cell, int lines) {
  auto* holder = new QLabel(text);
  holder->setTextFormat(Qt::RichText);
  // A rich-text control is 8 units per line plus 2, with at least one line: 3 lines gives 26
  // units.
  Add(id, ControlKind::kRichText, holder, cell, std::max(1, lines) * 8 + 2);
}

QLineEdit* DialogBuilder::Edit(int id, Cell cell) {
  auto* edit = new QLineEdit;
  Add(id, ControlKind::kEdit, edit, cell, kEditHeight);
  return edit;
}

QComboBox* DialogBuilder::Combo(int id, Cell cell) {
  auto* combo = new QComboBox;
  combo->setFocusPolicy(Qt::StrongFocus);
  Add(id, ControlKind::kComboBox, combo, cell, kComboHeight);
  return combo;
}

QCheckBox* DialogBuilder::Check(int id, int stringNumber, Cell cell) {
  auto* box = new QCheckBox(StringText(stringNumber));
  Add(id, ControlKind::kCheckBox, box, cell, kCheckHeight);
  return box;
}

QSpinBox* DialogBuilder::Spin(int id, Cell cell, int minimum, int maximum) {
  auto* spin = new QSpinBox;
  spin->setRange(minimum, maximum);
  spin->setFocusPolicy(Qt::StrongFocus);
  Add(id, ControlKind::kSpinBox, spin, cell, kSpinHeight);
  return spin;
}

QPushButton* DialogBuilder::Push(int id, int stringNumber, Cell cell) {
  auto* button = new QPushButton(StringText(stringNumber));
  // With autoDefault off, Enter reaches the page's keyPressEvent, which clicks the focused button
  // or sends OK.
  button->setAutoDefault(false);
  Add(id, ControlKind::kPushButton, button, cell, kButtonHeight);
  return button;
}

LinkButton* DialogBuilder::Link(int id, const QString& text, Cell cell, int alignment) {
  auto* button = new LinkButton(page_.layout_, text, alignment, nullptr);
  DialogControl& control = Add(id, ControlKind::kLinkButton, button, cell, kButtonHeight);
  // The alignment is recorded on the control as well as given to the button, which draws with it.
  control.alignment = alignment;
  return button;
}

QWidget* DialogBuilder::Other(int id, QWidget* widget, Cell cell, int heightUnits) {
  Add(id, ControlKind::kOther, widget, cell, heightUnits);
  return widget;
}

void DialogBuilder::Finish() {
  if (sectionOpen_) CloseSection();
  DialogLayout& layout = page_.layout_;
  layout.contentWidth = UnitsToX(kTemplateWidth, layout.base);
  // The content height in pixels comes from the final cursor. LayoutDialog uses it to decide
  // whether the dialog needs a scroll bar.
  layout.contentHeight = UnitsToY(cursor_, layout.base);
  // Every record has its final address now: hand the controls to the page.
  for (DialogSection& section : layout.sections) {
    for (DialogRow& row : section.rows) {
      for (DialogControl& control : row.controls) page_.Adopt(control);
    }
  }
  page_.LayoutDialog();
}

// ---- Running ----

int LoadDialog(DialogPage& page) {
  // The page is hidden after the modal run and is kept, not deleted. The caller reads the
  // controls' values after this returns.
  const int result = shell::RunModal(&page);
  page.hide();
  return result;
}

}  // namespace nubrel
