// The dialog framework every dialog of the reader runs in: a full-screen page under the
// navigation bar with soft keys, whose controls sit in titled, framed sections that stretch to
// the screen's width, and which scrolls as a whole with the scroll bar, the wheel or the pen
// (drag and flick). Buttons do not track the pen themselves: the dialog turns a short tap into a
// click. Also the painting of section frames, link buttons and rich static texts.
//
// Declaring a dialog is one short function over a DialogBuilder (below): sections, rows, and
// the controls of each row at their x and width in dialog units, as a dialog template places
// them. The dialogs themselves live in their own files (about_dialog.cpp, ...); what the main
// window calls is in dialogs.h.
//
// Life of a dialog:
//   DialogPage(title, soft keys)          InitDialog: title, soft keys, dialog font
//     -> DialogBuilder ... Finish()        sections, rows, controls; the template's height
//     -> LoadDialog(page)                  shell::RunModal: title pushed, page on top, modal loop
//        [resize -> LayoutDialog]          scroll range, stretch, back to the top
//        [pen, wheel, keys -> commands]    onCommand, or EndModal(1 / 2)
//     <- result                            CloseLayout: title popped by RunModal, page hidden
// Interface thread only.
#pragma once

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFont>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/device_screen.h"

class QCheckBox;
class QComboBox;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QPainter;
class QPixmap;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QTimer;

namespace nubrel {

// ---- Texts ----

// String `number` of the string table as a QString; empty when there is none.
QString StringText(int number);
QString FromU16(std::u16string_view text);
std::u16string ToU16(const QString& text);

// The text cut at its end with "..." to what fits `width` pixels (only "..." when nothing of it
// fits); the text itself when it fits.
QString CutToWidth(const QString& text, const QFontMetrics& metrics, int width);

// ---- Pictures ----

// A picture of the program's folder ("\Program Files\Nubrel\icons\<svgName>"), `size` pixels
// square (pass a scaled size). Null when the picture is missing.
QPixmap ProgramPicture(std::u16string_view svgName, int size);

// ---- Dialog units ----

// The dialog font's base units in pixels: the average width of a character and the height of a
// line. A dialog unit is a quarter of the width horizontally and an eighth of the height
// vertically.
struct DialogBaseUnits {
  int averageWidth = 0;
  int height = 0;
};

// Average width as dialog templates measure it: the 52 letters' advance over 52, rounded.
DialogBaseUnits BaseUnitsOf(const QFont& font);

inline int UnitsToX(int units, const DialogBaseUnits& base) { return units * base.averageWidth / 4; }
inline int UnitsToY(int units, const DialogBaseUnits& base) { return units * base.height / 8; }

// A rectangle of a dialog template, in dialog units.
struct DialogRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
QRect ToPixels(const DialogRect& rect, const DialogBaseUnits& base);

// Every dialog's template font: 8 points of "Tahoma" (a variable-pitch face; the test programs
// and hosts without it substitute one), weight 400.
inline constexpr int kDialogFontPoints = 8;
// The template font at the screen's vertical logical resolution: points x dpi / 72 pixels high.
QFont DialogFont(int points = kDialogFontPoints);

// ---- The records ----

enum class ControlKind {
  kLabel,       // static text
  kRichText,    // a hidden static whose text the dialog paints as rich text
  kEdit,
  kComboBox,
  kCheckBox,    // "Button": check box
  kSpinBox,
  kPushButton,  // "Button": push button
  kLinkButton,  // "Button": owner-drawn link button
  kOther,       // any other widget (a tree, a painted line)
};

// The kinds of the window class "Button": the pen reaches the dialog instead of them.
inline bool IsButtonKind(ControlKind kind) {
  return kind == ControlKind::kCheckBox || kind == ControlKind::kPushButton ||
         kind == ControlKind::kLinkButton;
}

struct DialogControl {
  int id = 0;
  ControlKind kind = ControlKind::kOther;
  bool stretch = false;  // widened by the space a row has left (the first one of its row)
  int alignment = 0;     // link buttons: 1 centres the text
  DialogRect units;      // where the template puts it
  QWidget* widget = nullptr;  // owned by the dialog's sheet
  QRect placed;          // where LayoutDialog put it, in the sheet's pixels
};

struct DialogRow {
  std::vector<DialogControl> controls;
  bool separator = false;    // a line across the frame at the row's top
  int separatorOffset = 0;   // dialog units the line moves down (negative: up)
  bool fillsHeight = false;  // grows by the height the client has left below the content
};

struct DialogSection {
  int titleId = 0;     // the title's string number; 0: no title band
  QString title;
  DialogRect titleUnits;
  QRect titleRect;     // placed: as wide as the frame
  std::vector<DialogRow> rows;
};

// The pen on its way across the dialog. Positions are the page's (they do not move when the
// contents scroll); times are milliseconds of the page's clock.
struct PenRecord {
  bool down = false;
  int startY = 0;
  int lastY = 0;
  int64_t startTime = 0;
  int64_t lastTime = 0;
  int velocity = 0;  // pixels x 1024 per millisecond, for a scale factor of 1
  bool flickRunning = false;
};

// The vertical scroll range in the device's terms: positions min to max with a page of `page`;
// the furthest position is max - page + 1.
struct ScrollRange {
  int min = 0;
  int max = 10;
  int page = 100;
};

// Content taller than the client: 0 to content height + 5/8 of the font's height, one client
// height a page. Otherwise 0 to 10 with a page of 100, which shows no scroll bar.
ScrollRange DialogScrollRange(int contentHeight, int clientHeight, int fontHeight);
bool ShowsScrollBar(const ScrollRange& range);
int MaxScrollPosition(const ScrollRange& range);

// The next pen velocity after a move of `distance` pixels (last position minus new) in
// `elapsedMs` (0 counts as 1): (distance x 1024) / (elapsed x scale); when its size is not
// larger than the previous velocity's the two are averaged. No movement for 100 ms or more
// gives 0; no movement sooner keeps the previous velocity.
int NextPenVelocity(int previous, int distance, int64_t elapsedMs, int scale);

// Widens the first stretch control of a row (rects in the row's order) by the space the row
// has left, client width - margin - its rightmost right edge, and moves every later control
// right by the same amount. A width never goes below 0.
void StretchRow(std::vector<QRect>& rects, const std::vector<bool>& stretch, int clientWidth,
                int marginPixels);

struct DialogLayout {
  QWidget* dialog = nullptr;      // the page
  QFont font;                     // the template font
  QFont boldFont;                 // section titles and link buttons
  DialogBaseUnits base;
  int contentWidth = 0;           // the template's size in pixels
  int contentHeight = 0;
  int clientWidth = 0;            // after the last LayoutDialog, scroll bar excluded
  int clientHeight = 0;
  ScrollRange range;
  int scrollPosition = 0;
  PenRecord pen;
  std::vector<DialogSection> sections;
};

// ---- Drawing ----

// Fills the sheet white and draws every section: its frame, its title band, the rich texts of
// its hidden controls and the separator lines of its rows. `clip` limits the work.
void PaintDialog(const DialogLayout& layout, QPainter& painter, const QRect& clip);

// A link button: white, a focus rectangle when focused, the text in the bold font; centred
// (alignment 1) or left with a ">" at the right edge.
void DrawLinkButton(const DialogLayout& layout, QPainter& painter, const QRect& rect,
                    const QString& text, bool focused, int alignment);

// An owner-drawn button the dialog paints with DrawLinkButton.
class LinkButton : public QAbstractButton {
 public:
  LinkButton(const DialogLayout& layout, const QString& text, int alignment, QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const DialogLayout& layout_;
  int alignment_;
};

// ---- The page ----

class DialogSheet;

class DialogPage : public shell::ScreenPage {
  Q_OBJECT

 public:
  // InitDialog: the title (pushed on the title stack while the dialog runs), the soft keys
  // (their commands reach OnCommand), the template font and an empty sheet.
  DialogPage(std::u16string title, shell::SoftKeys keys);
  ~DialogPage() override;

  DialogLayout& layout() { return layout_; }
  const DialogLayout& layout() const { return layout_; }
  // The widget every control is a child of; it moves up as the dialog scrolls.
  QWidget* sheet() const;
  QScrollBar* scrollBar() const { return scrollBar_; }

  // The dialog procedure's share of commands: soft keys, clicks (a control's id) and Enter
  // (kIdOk). Return true when handled; otherwise kIdOk and kIdCancel end the dialog with
  // themselves as the result.
  std::function<bool(int id)> onCommand;
  // Opened with ShowHelp by the Help key (Qt::Key_Help, or Shift+F1). Empty: no help.
  std::u16string helpTopic;

  // The control with that id, null when there is none.
  DialogControl* Control(int id);
  QWidget* ControlWidget(int id);
  // Replaces a rich static text and repaints it.
  void SetRichText(int id, const QString& text);

  // LayoutDialog on the page's current size (done on every resize).
  void LayoutDialog();
  int ScrollPosition() const { return layout_.scrollPosition; }
  // Clamped to the range; the controls move with the contents.
  void ScrollTo(int position);
  bool FlickRunning() const { return layout_.pen.flickRunning; }

  void OnCommand(int id) override;

  // The pen, in page coordinates (the dialog's own and that forwarded by its buttons).
  void PenDown(QPoint position);
  void PenMove(QPoint position);
  void PenUp(QPoint position);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class DialogBuilder;
  friend class DialogSheet;

  // Registers a control made by the builder: buttons hand the pen to the dialog; combo and
  // spin boxes leave the wheel to it; every control scrolls into view when it takes the focus.
  void Adopt(DialogControl& control);
  void FlickTick();
  void StopFlick();
  void Click(DialogControl& control);
  void EnsureVisible(QWidget* widget);
  DialogControl* ControlAt(QPoint sheetPosition);
  DialogControl* ControlOf(const QObject* widget);

  DialogLayout layout_;
  DialogSheet* sheet_ = nullptr;
  QScrollBar* scrollBar_ = nullptr;
  QTimer* flickTimer_ = nullptr;
  QElapsedTimer clock_;
};

// ---- Declaring a dialog ----

// Where a control sits in its row: x and width in dialog units, and whether it stretches.
struct Cell {
  int x = 0;
  int width = 0;
  bool stretch = false;
};
inline constexpr bool kStretch = true;

// Lays a template out from the top: sections stacked with their frames, rows stacked inside
// them, each row as high as its tallest control, every control centred in its row. Controls are
// real Qt widgets, children of the page's sheet, in tab order.
//
//   DialogBuilder d(page);
//   d.Section(3108);
//   d.Row();
//   d.Label(3115, {6, 24});
//   auto* key = d.Combo(kKeyList, {32, 80, kStretch});
//   d.Check(kDescBox, 3117, {116, 38});
//   d.Finish();
class DialogBuilder {
 public:
  // Template width in dialog units (a screen 240 pixels wide at the device's font).
  static constexpr int kTemplateWidth = 160;
  // The left and right edges of controls in a frame; the frame itself is 2 units in.
  static constexpr int kLeft = 6;
  static constexpr int kRight = kTemplateWidth - 6;

  explicit DialogBuilder(DialogPage& page);

  // A new section below the last one, with a title band (string number; 0: no band).
  void Section(int titleString = 0);
  // A new row in the current section.
  void Row();
  // The current row gets a separator line at its top moved by the offset in dialog units
  // (negative is up); by default in the gap above the row, clear of its controls.
  void Separator(int offsetUnits = -2);
  // The current row takes the height the client has below the content, when there is any.
  void FillHeight();

  QLabel* Label(int stringNumber, Cell cell);
  QLabel* Label(const QString& text, Cell cell, int id = 0);
  // A hidden static painted as rich text, `lines` text lines high.
  void RichText(int id, const QString& text, Cell cell, int lines = 1);
  QLineEdit* Edit(int id, Cell cell);
  QComboBox* Combo(int id, Cell cell);
  QCheckBox* Check(int id, int stringNumber, Cell cell);
  QSpinBox* Spin(int id, Cell cell, int minimum, int maximum);
  QPushButton* Push(int id, int stringNumber, Cell cell);
  LinkButton* Link(int id, const QString& text, Cell cell, int alignment = 0);
  // Any other widget, `heightUnits` high; the builder makes it a child of the sheet.
  QWidget* Other(int id, QWidget* widget, Cell cell, int heightUnits);

  // Closes the last row and section and records the template's height; then lays the dialog
  // out for its current size.
  void Finish();

 private:
  DialogControl& Add(int id, ControlKind kind, QWidget* widget, Cell cell, int heightUnits);
  void CloseRow();
  void CloseSection();

  DialogPage& page_;
  int cursor_ = 4;           // the next free y, in dialog units
  bool rowOpen_ = false;
  bool sectionOpen_ = false;
  int rowTop_ = 0;
};

// ---- Running ----

// Runs the page modally on the device screen and returns its result (1 OK, 2 Cancel, or what
// the dialog ended with). CloseLayout happens on the way out: the title is popped (the previous
// one shows again) and the page leaves the screen; the caller still owns it.
int LoadDialog(DialogPage& page);

}  // namespace nubrel
