// Screenshots of the device screen at phone size (240 by 320) and at the default size (480 by
// 640): a sample page with soft keys, a dialog page, a message box over the screen, the in-bar
// bubble and the soft-key menu. Written to <build>/screenshots/shell_*_s<scale>.png, at scale 1
// here and at scale 2 by the shell_tests.screenshots_scale2 entry. Besides the pictures, each
// checks that the bars' text fits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "shell/device_screen.h"
#include "shell/message_box.h"
#include "shell/notification_bubble.h"
#include "shell/popup_menu.h"
#include "shell/scale.h"
#include "shell/screen_bars.h"
#include "shell_test_support.h"

namespace shell {
namespace {

// A main page like the reader's: a list of channels.
class SamplePage : public ScreenPage {
 public:
  SamplePage() : ScreenPage(u"Technology") {
    auto* list = new QListWidget(this);
    list->setFrameShape(QFrame::NoFrame);
    for (const char* name : {"Ars Technica (12)", "LWN.net (3)", "Hacker News (48)",
                             "The Register (0)", "Planet Debian (7)", "Slashdot (21)"}) {
      list->addItem(QString::fromUtf8(name));
    }
    list->setCurrentRow(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    SetSoftKeys({{u"Refresh", 40015}, {u"Tools", 40198, true}});
  }
};

class ScreenshotTest : public ::testing::TestWithParam<QSize> {
 protected:
  void SetUp() override {
    ResetTitleStack();
    screen_ = std::make_unique<DeviceScreen>();
    screen_->SetMainPage(new SamplePage);
    SetTitle(u"Technology");
    screen_->resize(GetParam());
    // Away from the desktop's corner, so a menu taller than a small screen opens above it.
    screen_->move(200, 340);
    screen_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen_.get()));
    test::Settle();
  }
  void TearDown() override {
    RemoveNotificationBubble();
    screen_.reset();
    ResetTitleStack();
  }

  std::string Name(const char* scene) const {
    return std::string(scene) + "_" + std::to_string(GetParam().width()) + "x" +
           std::to_string(GetParam().height());
  }

  // The screen with `overlay` (a box or a menu, a window of its own) drawn where it shows.
  QPixmap Composite(QWidget* overlay) {
    QPixmap screen = screen_->grab();
    if (!overlay) return screen;
    QPixmap top = overlay->grab();
    QRect screenRect(screen_->mapToGlobal(QPoint(0, 0)), screen_->size());
    QRect topRect(overlay->mapToGlobal(QPoint(0, 0)), overlay->size());
    QRect all = screenRect.united(topRect);
    QPixmap canvas(all.size());
    canvas.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&canvas);
    painter.drawPixmap(screenRect.topLeft() - all.topLeft(), screen);
    painter.drawPixmap(topRect.topLeft() - all.topLeft(), top);
    return canvas;
  }

  // The bars' text is drawn whole: the title and both soft-key captions, in bars tall enough.
  void ExpectBarsFit() {
    auto* keys = qobject_cast<SoftKeyBar*>(screen_->SoftKeyBarWidget());
    auto* navigation = qobject_cast<NavigationBar*>(screen_->NavigationBarWidget());
    ASSERT_TRUE(keys && navigation);
    QFont bold = screen_->font();
    bold.setBold(true);
    int textHeight = QFontMetrics(bold).height();
    EXPECT_GE(keys->height(), textHeight);
    EXPECT_GE(navigation->height(), textHeight);
    const SoftKeys& shown = screen_->TopPage()->softKeys();
    EXPECT_EQ(keys->DrawnCaption(false), QString::fromStdU16String(shown.left.caption));
    EXPECT_EQ(keys->DrawnCaption(true), QString::fromStdU16String(shown.right.caption));
    EXPECT_EQ(navigation->DrawnTitle(), screen_->ShownTitle());
  }

  std::unique_ptr<DeviceScreen> screen_;
};

TEST_P(ScreenshotTest, SamplePageWithSoftKeys) {
  ExpectBarsFit();
  test::SaveScreenshot(screen_->grab(), Name("screen"));
}

TEST_P(ScreenshotTest, DialogPage) {
  ScreenPage dialog(u"Sort Items");
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QLabel(QStringLiteral("Sort by: Date, then Read, then Title."), &dialog);
  text->setWordWrap(true);
  layout->addWidget(text);
  layout->addStretch(1);
  dialog.SetSoftKeys({{u"OK", kIdOk}, {u"Cancel", kIdCancel}});
  QTimer::singleShot(0, [&] {
    test::Settle();
    ExpectBarsFit();
    test::SaveScreenshot(screen_->grab(), Name("dialog"));
    dialog.EndModal(kIdOk);
  });
  EXPECT_EQ(RunModal(&dialog), kIdOk);
}

TEST_P(ScreenshotTest, MessageBoxOverTheScreen) {
  bool shot = false;
  test::WhenModalShown([&](QWidget* box) {
    test::Settle();
    test::SaveScreenshot(Composite(box), Name("message_box"));
    shot = true;
    QTest::keyClick(box, Qt::Key_Escape);
  });
  EXPECT_EQ(MessageBox(u"Update interval has not passed.  Reload channel anyway?",
                       kMbYesNo | kMbIconQuestion),
            kIdNo);
  EXPECT_TRUE(shot);
}

TEST_P(ScreenshotTest, InBarBubble) {
  ShowNotificationBubble(3, u"<html><body><p>3 new messages</p><p align='right'><input "
                            u"type=button name='cmd:3' value='Hide'></p></body></html>");
  ASSERT_EQ(CurrentNotificationBubble(), BubbleState::kInBar);
  test::Settle();
  auto* hide = screen_->findChild<QPushButton*>(QStringLiteral("bubbleHide"));
  auto* label = screen_->findChild<QLabel*>(QStringLiteral("bubbleText"));
  ASSERT_TRUE(hide && label);
  // Text and button inside the note, apart, the text wrapped between words and never cut.
  QWidget* note = label->parentWidget();
  EXPECT_TRUE(note->rect().contains(label->geometry()));
  EXPECT_TRUE(note->rect().contains(hide->geometry()));
  EXPECT_FALSE(label->geometry().intersects(hide->geometry()));
  EXPECT_GE(hide->width(), hide->sizeHint().width());
  EXPECT_GE(label->height(), label->heightForWidth(label->width()));
  for (const QString& word : label->text().split(u' ')) {
    EXPECT_LE(label->fontMetrics().horizontalAdvance(word), label->width()) << word.toStdString();
  }
  test::SaveScreenshot(screen_->grab(), Name("bubble"));
}

TEST_P(ScreenshotTest, SoftKeyMenu) {
  Menu menu;
  menu.entries = {MenuEntry::Item(40004, u"Refresh"),
                  MenuEntry::Item(40197, u"Mark read"),
                  MenuEntry::Item(40041, u"Mark All Read"),
                  MenuEntry::Separator(),
                  MenuEntry::Popup(u"View", {MenuEntry::Item(40141, u"All items")}),
                  MenuEntry::Item(40216, u"View Queue\t7"),
                  MenuEntry::Item(40254, u"Full Screen\t0"),
                  MenuEntry::Separator(),
                  MenuEntry::Item(40005, u"Properties...\t9"),
                  MenuEntry::Item(40124, u"Exit")};
  menu.Check(40254);
  menu.Enable(40041, false);
  bool shot = false;
  test::WhenPopupShown([&](QWidget* popup) {
    test::Settle();
    test::SaveScreenshot(Composite(popup), Name("menu"));
    shot = true;
    QTest::keyClick(popup, Qt::Key_Escape);
  });
  TrackPopupMenu(menu, screen_->SoftKeyMenuPoint(), kMenuAlignCenter | kMenuAlignBottom);
  EXPECT_TRUE(shot);
}

// The scale follows the logical DPI: 2 in the run with QT_FONT_DPI=192, 1 in the plain run.
TEST(ScreenshotScaleTest, TheScaleFollowsTheLogicalDpi) {
  int expected = qEnvironmentVariableIntValue("QT_FONT_DPI") > 96 ? 2 : 1;
  EXPECT_EQ(ScaleFactor(), expected);
  EXPECT_EQ(Scaled(26), 26 * expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenshotTest,
                         ::testing::Values(QSize(240, 320), QSize(480, 640)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                           return std::to_string(info.param.width()) + "x" +
                                  std::to_string(info.param.height());
                         });

}  // namespace
}  // namespace shell
