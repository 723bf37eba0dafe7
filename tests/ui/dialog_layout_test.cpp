// The dialog framework: the layout arithmetic on its own, then real pages driven with pen, wheel
// and keys: scrolling only when the content is taller than the screen, taps that click the
// focused button, stretching to any width, painting, and nested dialogs' titles.
#define QTEST_QPA_MOUSE_HANDLING  // pen input takes the window system's road: grabs, propagation
#include "ui/dialog_layout.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "shell/device_screen.h"
#include "shell/message_box.h"
#include "ui/ui_test_support.h"

namespace nubrel {
namespace {

using testing::SpinUntil;

// ---- Arithmetic ----

TEST(DialogArithmetic, ScrollRangeOnlyForContentTallerThanTheClient) {
  struct Case {
    const char* name;
    int content, client, font;
    ScrollRange expected;
    bool bar;
    int furthest;
  };
  const Case cases[] = {
      {"shorter", 300, 600, 16, {0, 10, 100}, false, 0},
      {"exactly as tall", 600, 600, 16, {0, 10, 100}, false, 0},
      // 5/8 of a 16-pixel font is 10 pixels below the content; the last page ends there.
      {"taller", 900, 600, 16, {0, 910, 600}, true, 311},
      {"one pixel taller", 601, 600, 13, {0, 609, 600}, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScrollRange range = DialogScrollRange(c.content, c.client, c.font);
    EXPECT_EQ(range.min, c.expected.min);
    EXPECT_EQ(range.max, c.expected.max);
    EXPECT_EQ(range.page, c.expected.page);
    EXPECT_EQ(ShowsScrollBar(range), c.bar);
    if (c.bar) {
      EXPECT_EQ(MaxScrollPosition(range), c.furthest);
    }
  }
}

TEST(DialogArithmetic, PenVelocityIsSmoothedAndDecaysWhenThePenRests) {
  struct Case {
    const char* name;
    int previous, distance;
    int64_t elapsed;
    int scale;
    int expected;
  };
  const Case cases[] = {
      {"first move", 0, 10, 10, 1, 1024},
      {"faster replaces", 1024, 40, 10, 1, 4096},
      {"slower is averaged", 4096, 10, 10, 1, (1024 + 4096) / 2},
      {"scale 2 halves it", 0, 10, 10, 2, 512},
      {"no time counts as 1 ms", 0, 3, 0, 1, 3072},
      {"upwards is negative", 0, -10, 10, 1, -1024},
      {"resting briefly keeps it", 2000, 0, 99, 1, 2000},
      {"resting 100 ms stops it", 2000, 0, 100, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NextPenVelocity(c.previous, c.distance, c.elapsed, c.scale), c.expected);
  }
}

TEST(DialogArithmetic, StretchWidensTheFirstStretchControlAndMovesTheRest) {
  struct Case {
    const char* name;
    std::vector<QRect> rects;
    std::vector<bool> stretch;
    int clientWidth;
    std::vector<QRect> expected;
  };
  const int margin = 9;
  const Case cases[] = {
      {"label, stretching edit, spin box",
       {QRect(9, 0, 30, 10), QRect(45, 0, 100, 10), QRect(150, 0, 40, 10)},
       {false, true, false},
       400,
       {QRect(9, 0, 30, 10), QRect(45, 0, 301, 10), QRect(351, 0, 40, 10)}},
      {"only the first stretch control grows",
       {QRect(9, 0, 50, 10), QRect(60, 0, 50, 10)},
       {true, true},
       200,
       {QRect(9, 0, 131, 10), QRect(141, 0, 50, 10)}},
      {"no stretch control: nothing moves",
       {QRect(9, 0, 50, 10), QRect(60, 0, 50, 10)},
       {false, false},
       200,
       {QRect(9, 0, 50, 10), QRect(60, 0, 50, 10)}},
      {"a narrow screen shrinks it",
       {QRect(9, 0, 100, 10), QRect(115, 0, 40, 10)},
       {true, false},
       140,
       {QRect(9, 0, 76, 10), QRect(91, 0, 40, 10)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QRect> rects = c.rects;
    StretchRow(rects, c.stretch, c.clientWidth, margin);
    EXPECT_EQ(rects, c.expected);
  }
}

TEST(DialogArithmetic, CutToWidthEndsWithThreeDotsThatFit) {
  const QFontMetrics metrics(DialogFont());
  const QString text = QStringLiteral("http://a.example/a/long/address/of/a/page.html");
  const int full = metrics.horizontalAdvance(text);
  EXPECT_EQ(CutToWidth(text, metrics, full), text);
  for (int width : {full - 1, full / 2, metrics.horizontalAdvance(QStringLiteral("h...")) }) {
    SCOPED_TRACE(width);
    const QString cut = CutToWidth(text, metrics, width);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("...")));
    EXPECT_TRUE(text.startsWith(cut.chopped(3)));
    EXPECT_LE(metrics.horizontalAdvance(cut), width);
    // The longest head that fits: one more character would not.
    EXPECT_GT(metrics.horizontalAdvance(text.left(cut.size() - 2) + QStringLiteral("...")), width);
  }
  EXPECT_EQ(CutToWidth(text, metrics, 0), QStringLiteral("..."));
}

// ---- Pages ----

constexpr int kCheck = 101;
constexpr int kPush = 102;
constexpr int kEditId = 103;
constexpr int kSpinId = 104;
constexpr int kLink = 105;
constexpr int kRich = 106;

shell::SoftKeys OkCancel() {
  return shell::SoftKeys{{u"OK", shell::kIdOk}, {u"Cancel", shell::kIdCancel}};
}

class DialogPageTest : public ::testing::Test {
 protected:
  // A page on a top-level window of the given size, declared by `declare`.
  DialogPage& Open(const std::function<void(DialogBuilder&)>& declare, QSize size = {480, 640}) {
    page_ = std::make_unique<DialogPage>(u"Test", OkCancel());
    page_->onCommand = [this](int id) {
      commands_.push_back(id);
      return id != shell::kIdOk && id != shell::kIdCancel;
    };
    DialogBuilder builder(*page_);
    declare(builder);
    builder.Finish();
    page_->resize(size);
    page_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    return *page_;
  }

  // A pen stroke in page coordinates: down at `from`, through each point of `path`, up at the
  // last one. The window system hands each event to whatever lies under the pen then.
  void Stroke(QPoint from, const std::vector<QPoint>& path) {
    QTest::mousePress(page_.get(), Qt::LeftButton, {}, from);
    QPoint last = from;
    for (QPoint p : path) {
      QTest::mouseMove(page_.get(), p, 20);
      last = p;
    }
    QTest::mouseRelease(page_.get(), Qt::LeftButton, {}, last, 20);
  }
  QPoint CentreOf(QWidget* widget) { return widget->mapTo(page_.get(), widget->rect().center()); }

  // A dialog taller than any screen: 40 rows of a label and a check box, the box of row 1 first.
  static void Tall(DialogBuilder& d) {
    d.Section(3108);
    for (int row = 0; row < 40; ++row) {
      d.Row();
      d.Label(QStringLiteral("Row %1").arg(row), {6, 40});
      d.Check(row == 1 ? kCheck : 200 + row, 3117, {50, 60});
    }
  }

  std::unique_ptr<DialogPage> page_;
  std::vector<int> commands_;
};

TEST_F(DialogPageTest, ShortDialogShowsNoScrollBarAndDoesNotScrollWhenDragged) {
  DialogPage& page = Open([](DialogBuilder& d) {
    d.Section(3108);
    d.Row();
    auto* label = d.Label(3115, {6, 30});
    label->setObjectName(QStringLiteral("by"));
    d.Combo(kEditId, {40, 80, kStretch});
  });
  EXPECT_FALSE(page.scrollBar()->isVisible());
  auto* label = page.findChild<QLabel*>(QStringLiteral("by"));
  ASSERT_NE(label, nullptr);
  // Dragged upwards hard, on a label (the pen goes to the dialog) and on the empty sheet.
  const QPoint onLabel = CentreOf(label);
  Stroke(onLabel, {onLabel - QPoint(0, 1), onLabel - QPoint(0, 5), QPoint(onLabel.x(), 1)});
  Stroke({200, 600}, {{200, 500}, {200, 300}, {200, 10}});
  SpinUntil([&] { return !page.FlickRunning(); }, 2000);
  EXPECT_EQ(page.ScrollPosition(), 0);
  EXPECT_EQ(page.sheet()->y(), 0);
}

TEST_F(DialogPageTest, TallDialogScrollsToItsLastPageAndNoFurther) {
  DialogPage& page = Open(Tall);
  ASSERT_TRUE(page.scrollBar()->isVisible());
  const DialogLayout& layout = page.layout();
  const int furthest = layout.contentHeight + layout.base.height * 5 / 8 - page.height() + 1;
  EXPECT_EQ(page.scrollBar()->maximum(), furthest);
  EXPECT_EQ(layout.clientWidth, page.width() - page.scrollBar()->width());
  page.scrollBar()->setValue(page.scrollBar()->maximum());
  EXPECT_EQ(page.ScrollPosition(), furthest);
  EXPECT_EQ(page.sheet()->y(), -furthest);
  page.ScrollTo(furthest + 500);
  EXPECT_EQ(page.ScrollPosition(), furthest);
  // A resize starts again at the top.
  page.resize(page.width(), page.height() - 40);
  QApplication::processEvents();
  EXPECT_EQ(page.ScrollPosition(), 0);
}

TEST_F(DialogPageTest, OnePixelOverACheckBoxTogglesItAndTwoPixelsScrollInstead) {
  DialogPage& page = Open(Tall);
  auto* box = qobject_cast<QCheckBox*>(page.ControlWidget(kCheck));
  ASSERT_NE(box, nullptr);
  ASSERT_FALSE(box->isChecked());
  const QPoint at = CentreOf(box);

  // One pixel: still a tap. The box is toggled and reports its click.
  Stroke(at, {at + QPoint(0, -1)});
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(commands_, std::vector<int>{kCheck});

  // Two pixels: a drag. The dialog scrolls, the box stays as it was.
  page.ScrollTo(0);
  commands_.clear();
  Stroke(at, {at + QPoint(0, -1), at + QPoint(0, -2)});
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(commands_.empty());
  EXPECT_GE(page.ScrollPosition(), 2);
}

TEST_F(DialogPageTest, AFlickGoesOnAfterThePenLiftsAndSlowsToAStop) {
  DialogPage& page = Open(Tall);
  QWidget* on = &page;
  auto fling = [on] {
    QTest::mousePress(on, Qt::LeftButton, {}, {100, 400});
    for (int y = 390; y >= 340; y -= 10) QTest::mouseMove(on, {100, y}, 5);
    QTest::mouseRelease(on, Qt::LeftButton, {}, {100, 340}, 5);
  };
  fling();
  const int lifted = page.ScrollPosition();
  EXPECT_EQ(lifted, 60);  // the drag itself: the contents follow the pen
  ASSERT_TRUE(page.FlickRunning());
  ASSERT_TRUE(SpinUntil([&] { return !page.FlickRunning(); }, 10000));
  EXPECT_GT(page.ScrollPosition(), lifted);
  // A pen-down stops a running flick at once.
  page.ScrollTo(0);
  fling();
  ASSERT_TRUE(page.FlickRunning());
  QTest::mousePress(on, Qt::LeftButton, {}, {100, 300});
  EXPECT_FALSE(page.FlickRunning());
  const int held = page.ScrollPosition();
  QTest::qWait(100);
  EXPECT_EQ(page.ScrollPosition(), held);
  QTest::mouseRelease(on, Qt::LeftButton, {}, {100, 300});
}

TEST_F(DialogPageTest, WheelScrollsTheDialogEvenOverACombo) {
  DialogPage& page = Open([](DialogBuilder& d) {
    Tall(d);
    d.Row();
    d.Combo(kEditId, {6, 80});
  });
  auto* combo = qobject_cast<QComboBox*>(page.ControlWidget(kEditId));
  combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  page.ScrollTo(page.scrollBar()->maximum());
  const int before = page.ScrollPosition();
  QTest::qWait(10);
  QWheelEvent up(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(combo, &up);
  EXPECT_EQ(page.ScrollPosition(), before - page.height() / 10);
  EXPECT_EQ(combo->currentIndex(), 0);
}

TEST_F(DialogPageTest, TapsClickOnlyButtonsAndEnterAndEscapeAnswerTheDialog) {
  DialogPage& page = Open([](DialogBuilder& d) {
    d.Section(3108);
    d.Row();
    d.Push(kPush, 3012, {6, 50});
    d.Link(kLink, QStringLiteral("Details"), {60, 94, kStretch});
    d.Row();
    d.Edit(kEditId, {6, 148, kStretch});
  });
  QWidget* push = page.ControlWidget(kPush);
  QWidget* link = page.ControlWidget(kLink);
  QWidget* edit = page.ControlWidget(kEditId);
  QTest::mouseClick(push, Qt::LeftButton);
  EXPECT_TRUE(push->hasFocus());
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(commands_, (std::vector<int>{kPush, kLink}));

  // Enter on a focused button clicks it; in a text field it is OK.
  commands_.clear();
  push->setFocus();
  QTest::keyClick(push, Qt::Key_Return);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(commands_, (std::vector<int>{kPush, shell::kIdOk, shell::kIdCancel}));
}

TEST_F(DialogPageTest, TabMovesThroughTheControlsInTheirOrder) {
  DialogPage& page = Open([](DialogBuilder& d) {
    d.Row();
    d.Edit(kEditId, {6, 60});
    d.Check(kCheck, 3117, {70, 40});
    d.Row();
    d.Push(kPush, 3012, {6, 50});
  });
  page.ControlWidget(kEditId)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), page.ControlWidget(kCheck));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), page.ControlWidget(kPush));
}

TEST_F(DialogPageTest, StretchKeepsTheSpinBoxAtTheRightMarginOnEveryWidth) {
  // Widths of the device's screens: a phone's 240 to a desktop's 800, doubled at scale 2.
  for (int deviceWidth : {240, 480, 800}) {
    SCOPED_TRACE(deviceWidth);
    const int width = shell::Scaled(deviceWidth);
    DialogPage& page = Open(
        [](DialogBuilder& d) {
          d.Section(3108);
          d.Row();
          d.Label(3115, {6, 30});
          d.Edit(kEditId, {40, 70, kStretch});
          d.Spin(kSpinId, {114, 40}, 1, 20);
        },
        QSize(width, shell::Scaled(320)));
    const DialogLayout& layout = page.layout();
    QWidget* edit = page.ControlWidget(kEditId);
    QWidget* spin = page.ControlWidget(kSpinId);
    const int margin = UnitsToX(6, layout.base);
    EXPECT_EQ(spin->geometry().x() + spin->width(), width - margin);
    EXPECT_EQ(spin->width(), UnitsToX(154, layout.base) - UnitsToX(114, layout.base));
    // The gap between the edit field and the spin box is the template's.
    EXPECT_EQ(spin->x() - (edit->x() + edit->width()),
              UnitsToX(114, layout.base) - UnitsToX(110, layout.base));
    EXPECT_EQ(edit->x(), UnitsToX(40, layout.base));
  }
}

TEST_F(DialogPageTest, PaintsTitleBandFrameSeparatorRichTextAndLinkArrow) {
  DialogPage& page = Open([](DialogBuilder& d) {
    d.Section(3108);
    d.Row();
    d.RichText(kRich, QStringLiteral("<b>Rich</b> text"), {6, 100, kStretch});
    d.Row();
    d.Separator();
    d.Link(kLink, QStringLiteral("Go"), {6, 148, kStretch});
  });
  const QImage image = page.sheet()->grab().toImage();
  const DialogLayout& layout = page.layout();
  const DialogSection& section = layout.sections.front();
  const QRect band = section.titleRect;
  // The band is grey where no letter is, with dark text on it.
  EXPECT_EQ(image.pixelColor(band.right() - 2, band.center().y()), QColor(192, 192, 192));
  bool titleInk = false;
  for (int x = band.left(); x < band.left() + band.width() / 2; ++x) {
    titleInk |= image.pixelColor(x, band.center().y()).lightness() < 100;
  }
  EXPECT_TRUE(titleInk);
  // The frame's left edge runs 2 units in, half way down the section.
  const DialogControl* rich = page.Control(kRich);
  const DialogControl* link = page.Control(kLink);
  const int frameX = UnitsToX(2, layout.base);
  const int midY = rich->placed.center().y();
  EXPECT_EQ(image.pixelColor(frameX, midY), QColor(128, 128, 128));
  EXPECT_EQ(image.pixelColor(frameX + shell::Scaled(3), midY), QColor(Qt::white));
  // The separator crosses the frame in the gap above the link's row.
  const int separatorY = link->placed.top() + UnitsToY(-2, layout.base);
  EXPECT_EQ(image.pixelColor(page.width() / 2, separatorY), QColor(128, 128, 128));
  EXPECT_EQ(image.pixelColor(page.width() / 2, separatorY - shell::Scaled(1)), QColor(Qt::white));
  // The hidden static's text is painted in its rectangle.
  bool richInk = false;
  for (int x = rich->placed.left(); x < rich->placed.right(); ++x) {
    for (int y = rich->placed.top(); y < rich->placed.bottom(); ++y) {
      richInk |= image.pixelColor(x, y).lightness() < 100;
    }
  }
  EXPECT_TRUE(richInk);
  // The link button's ">" sits at its right edge, 2 units in.
  const QImage button = page.ControlWidget(kLink)->grab().toImage();
  bool arrowInk = false;
  const int arrowRight = button.width() - UnitsToX(2, layout.base);
  for (int x = arrowRight - layout.base.averageWidth; x < arrowRight; ++x) {
    for (int y = 0; y < button.height(); ++y) arrowInk |= button.pixelColor(x, y).lightness() < 100;
  }
  EXPECT_TRUE(arrowInk);
}

TEST(NestedDialogs, ThreeDialogsRestoreEachOthersTitlesAsTheyClose) {
  shell::ResetTitleStack();
  shell::DeviceScreen screen;
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  shell::PushTitle(u"Main");

  std::vector<std::unique_ptr<DialogPage>> pages;
  for (const char16_t* title : {u"First", u"Second", u"Third"}) {
    pages.push_back(std::make_unique<DialogPage>(title, OkCancel()));
    DialogBuilder d(*pages.back());
    d.Row();
    d.Label(QString::fromUtf16(title), {6, 60});
    d.Finish();
  }
  std::vector<QString> seen;  // the navigation bar's title at each step
  auto note = [&] { seen.push_back(screen.ShownTitle()); };
  int results[3] = {0, 0, 0};
  // Each dialog, once up, notes the title and opens the next; the innermost ends at once, the
  // others when the one they opened has returned.
  std::function<void(int)> arm = [&](int i) {
    QTimer::singleShot(0, pages[static_cast<size_t>(i)].get(), [&, i] {
      note();
      if (i < 2) {
        arm(i + 1);
        results[i + 1] = LoadDialog(*pages[static_cast<size_t>(i + 1)]);
        note();
      }
      pages[static_cast<size_t>(i)]->EndModal(10 + i);
    });
  };
  arm(0);
  results[0] = LoadDialog(*pages[0]);
  note();
  EXPECT_EQ(results[0], 10);
  EXPECT_EQ(results[1], 11);
  EXPECT_EQ(results[2], 12);
  EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("First"), QStringLiteral("Second"),
                                        QStringLiteral("Third"), QStringLiteral("Second"),
                                        QStringLiteral("First"), QStringLiteral("Main")}));
  shell::ResetTitleStack();
}

}  // namespace
}  // namespace nubrel
