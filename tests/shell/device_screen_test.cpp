// The device screen: the title stack with nested modal pages, soft keys reaching the top page,
// the Back key, full screen and closing the window.
#include "shell/device_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/message_box.h"
#include "shell/scale.h"
#include "shell_test_support.h"

namespace shell {
namespace {

// A page that records its commands and can run a step once it shows.
class RecordingPage : public ScreenPage {
 public:
  using ScreenPage::ScreenPage;
  // Ids received by `OnCommand`, in arrival order.
  std::vector<int> commands;
  std::function<void()> onShown;  // runs once, from the loop, after the page first shows

  // After recording, the id goes on to the base page. Recording alone would swallow whatever the
  // base does with it.
  void OnCommand(int id) override {
    commands.push_back(id);
    ScreenPage::OnCommand(id);
  }

 protected:
  // The step is posted with a zero timer, so it runs from the event loop after the show completes.
  // That means it runs inside `RunModal`'s loop and may itself call `RunModal` or `EndModal`. The
  // function is moved into the timer and then cleared explicitly, because a moved-from
  // `std::function` is not guaranteed to be empty.
  void showEvent(QShowEvent* event) override {
    ScreenPage::showEvent(event);
    // Once: a page shows again whenever a page above it ends.
    if (onShown) QTimer::singleShot(0, this, [step = std::move(onShown)] { step(); });
    onShown = nullptr;
  }
};

// Each test gets a fresh title stack and a shown screen whose main page records commands. Waiting
// for exposure makes sizes and synthetic clicks meaningful.
class DeviceScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset on both sides, so titles pushed in one test never leak into the next.
    ResetTitleStack();
    screen_ = std::make_unique<DeviceScreen>();
    main_ = new RecordingPage(u"Main");
    screen_->SetMainPage(main_);
    screen_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen_.get()));
  }
  void TearDown() override {
    // Destroying the screen also deletes `main_`, which it owns; the titles are reset afterwards.
    screen_.reset();
    ResetTitleStack();
  }

  // The bar is treated as two halves. Clicks land at one quarter for the left key and three
  // quarters for the right, well inside each half.
  void ClickSoftKey(bool right) {
    QWidget* bar = screen_->SoftKeyBarWidget();
    QPoint at(right ? bar->width() * 3 / 4 : bar->width() / 4, bar->height() / 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, at);
  }

  std::unique_ptr<DeviceScreen> screen_;
  RecordingPage* main_ = nullptr;  // owned by the screen
};

// Each page opens the next from its own `onShown`, so three loops nest. Each record holds the top
// of the title stack, the title the screen shows and the page depth; the main page counts as depth
// 1.
TEST_F(DeviceScreenTest, ThreeNestedModalPagesEachRestoreTheTitleBeneathThem) {
  SetTitle(u"Channels");
  EXPECT_EQ(screen_->ShownTitle(), "Channels");

  RecordingPage first(u"Options"), second(u"Appearance"), third(u"Choose Folder");
  struct Seen {
    std::u16string top;
    QString shown;
    int depth;
  };
  std::vector<Seen> seen;
  auto record = [&] {
    seen.push_back({TopTitle(), screen_->ShownTitle(), screen_->PageDepth()});
  };
  // Captured from the inner `RunModal` calls, to prove each `EndModal` value reaches its own
  // caller and not another.
  int secondResult = 0, thirdResult = 0;
  first.onShown = [&] {
    record();
    secondResult = RunModal(&second);
    record();  // back on the first page
    // The first page ends only after the second has returned, so the loops unwind innermost first.
    first.EndModal(kIdOk);
  };
  second.onShown = [&] {
    record();
    thirdResult = RunModal(&third);
    record();  // back on the second page
    second.EndModal(42);
  };
  third.onShown = [&] {
    record();
    third.EndModal(kIdCancel);
  };

  EXPECT_EQ(RunModal(&first), kIdOk);
  EXPECT_EQ(secondResult, 42);
  EXPECT_EQ(thirdResult, kIdCancel);

  std::vector<std::pair<QString, int>> expected = {
      {"Options", 2}, {"Appearance", 3}, {"Choose Folder", 4}, {"Appearance", 3}, {"Options", 2}};
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(QString::fromStdU16String(seen[i].top), expected[i].first);
    EXPECT_EQ(seen[i].shown, expected[i].first);
    EXPECT_EQ(seen[i].depth, expected[i].second);
  }
  // Once every page has ended, the screen shows the pushed "Channels" again, one title is left,
  // and the main page is on top.
  EXPECT_EQ(screen_->ShownTitle(), "Channels");
  EXPECT_EQ(TitleDepth(), 1u);
  EXPECT_EQ(screen_->TopPage(), main_);
  // The pages are back with their owner, not deleted with the screen later.
  EXPECT_EQ(first.parentWidget(), nullptr);
  EXPECT_FALSE(first.isVisible());
}

// Page i runs page i+1 and records the shown title when it returns. Inner pages return first, so
// `restored[0]` is "Page 8" and the last entry is "Page 0": entry i is "Page (8 - i)".
TEST_F(DeviceScreenTest, PagesNestTenDeepAndUnwindInOrder) {
  std::vector<std::unique_ptr<RecordingPage>> pages;
  for (int i = 0; i < 10; ++i) {
    // `u'0' + i` gives a one-digit name, which holds because i stays below 10.
    pages.push_back(std::make_unique<RecordingPage>(u"Page " + std::u16string(1, u'0' + i)));
  }
  std::vector<QString> restored;
  for (int i = 0; i < 10; ++i) {
    pages[i]->onShown = [&, i] {
      if (i + 1 < 10) {
        RunModal(pages[i + 1].get());
        restored.push_back(screen_->ShownTitle());
      }
      pages[i]->EndModal(100 + i);
    };
  }
  // Page 0 ends with 100 + 0. Every deeper result was checked only by reaching the next unwind.
  EXPECT_EQ(RunModal(pages[0].get()), 100);
  ASSERT_EQ(restored.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(restored[i], QStringLiteral("Page %1").arg(8 - i));
  }
  EXPECT_EQ(screen_->ShownTitle(), "Nubrel");  // the main page pushed no title
}

// The left and right keys answer both to pen clicks and to F1 and F2.
TEST_F(DeviceScreenTest, SoftKeysAndTheirKeyboardKeysReachTheTopPage) {
  main_->SetSoftKeys({{u"Refresh", 40015}, {u"Tools", 40198, true}});
  ClickSoftKey(false);
  ClickSoftKey(true);
  QTest::keyClick(screen_.get(), Qt::Key_F1);
  QTest::keyClick(screen_.get(), Qt::Key_F2);
  // Order follows the events: left click, right click, F1, F2.
  EXPECT_EQ(main_->commands, (std::vector<int>{40015, 40198, 40015, 40198}));

  // A dialog's keys replace the main page's while it runs, and come back after it.
  RecordingPage dialog(u"Sort");
  dialog.SetSoftKeys({{u"OK", kIdOk}, {u"Cancel", kIdCancel}});
  // Inside the dialog the right key is Cancel. It is recorded on the dialog, not the main page,
  // and it ends the dialog with that id.
  dialog.onShown = [&] { ClickSoftKey(true); };
  EXPECT_EQ(RunModal(&dialog), kIdCancel);
  EXPECT_EQ(dialog.commands, (std::vector<int>{kIdCancel}));
  // After the dialog returns, the main page's left key is live again.
  ClickSoftKey(false);
  EXPECT_EQ(main_->commands.back(), 40015);
}

// A widget that claims every key before the shortcuts see it, and gives back the ones it does
// not use, as a web engine's view does.
class ClaimingWidget : public QWidget {
 protected:
  // Accepting `ShortcutOverride` takes the key before any shortcut sees it. Ignoring the key press
  // then lets it travel up to the parents. The screen must still turn F1 and F2 into commands
  // after that.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    return QWidget::event(event);
  }
  void keyPressEvent(QKeyEvent* event) override { event->ignore(); }
};

TEST_F(DeviceScreenTest, ASoftKeyAWidgetClaimedAndGaveBackStillActs) {
  main_->SetSoftKeys({{u"Back", 40015}, {u"Menu", 40198, true}});
  auto* claiming = new ClaimingWidget;
  claiming->setParent(main_);
  claiming->setFocusPolicy(Qt::StrongFocus);
  claiming->show();
  claiming->setFocus();
  QTest::keyClick(claiming, Qt::Key_F1);
  QTest::keyClick(claiming, Qt::Key_F2);
  // Ctrl+F1 must not count as the left key, so only two ids are expected.
  QTest::keyClick(claiming, Qt::Key_F1, Qt::ControlModifier);  // some other shortcut
  EXPECT_EQ(main_->commands, (std::vector<int>{40015, 40198}));
}

// Three kinds of key must do nothing: an empty caption, command 0, and an explicit disabled flag
// in the fourth field. The right key is set to an empty `SoftKey` in every row.
TEST_F(DeviceScreenTest, BlankDisabledOrMissedKeysDoNothing) {
  struct Row {
    const char* name;
    SoftKey key;
  };
  const Row rows[] = {
      {"no caption", {u"", 40015}},
      {"no command", {u"Up", 0}},
      {"disabled", {u"Up", 40100, false, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    main_->commands.clear();
    main_->SetSoftKeys({row.key, {}});
    ClickSoftKey(false);
    QTest::keyClick(screen_.get(), Qt::Key_F1);
    EXPECT_TRUE(main_->commands.empty());
  }

  // A pen that leaves the key before it lifts is no press.
  main_->SetSoftKeys({{u"Up", 40100}, {}});
  main_->commands.clear();
  QWidget* bar = screen_->SoftKeyBarWidget();
  // The press starts on the left key and the release lands on the right, so neither key fires.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 4, bar->height() / 2));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
  EXPECT_TRUE(main_->commands.empty());
}

// Backspace in a focused line edit edits the text and is not Back. Escape in the same field still
// cancels the dialog.
TEST_F(DeviceScreenTest, BackKeyCancelsADialogButNotTypingInItsTextField) {
  RecordingPage dialog(u"Properties");
  auto* field = new QLineEdit(&dialog);
  field->setText(QStringLiteral("abc"));
  std::vector<int> commandsAfterBackspace;
  dialog.onShown = [&] {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Backspace);
    // A snapshot taken right after Backspace proves it produced no command.
    commandsAfterBackspace = dialog.commands;
    QTest::keyClick(field, Qt::Key_Escape);
  };
  EXPECT_EQ(RunModal(&dialog), kIdCancel);
  EXPECT_TRUE(commandsAfterBackspace.empty());
  EXPECT_EQ(field->text(), "ab");
  EXPECT_EQ(dialog.commands, (std::vector<int>{kIdCancel}));

  // Backspace on the page itself is Back.
  RecordingPage plain(u"About");
  // With the page itself focused, Backspace ends the dialog with `kIdCancel`.
  plain.onShown = [&] { QTest::keyClick(&plain, Qt::Key_Backspace); };
  EXPECT_EQ(RunModal(&plain), kIdCancel);

  // On the main page the Back key is the page's own business.
  main_->setFocus();
  QTest::keyClick(main_, Qt::Key_Escape);
  EXPECT_TRUE(main_->commands.empty());
}

// Ending before running makes `RunModal` return the stored value at once and leave no title
// pushed. A second run works normally with its own new result, so the early end does not stick.
TEST_F(DeviceScreenTest, EndModalBeforeRunningReturnsAtOnceAndAPageMayRunAgain) {
  RecordingPage page(u"Tip");
  page.EndModal(7);
  EXPECT_EQ(RunModal(&page), 7);
  EXPECT_EQ(TitleDepth(), 0u);
  page.onShown = [&] { page.EndModal(8); };
  EXPECT_EQ(RunModal(&page), 8);
}

TEST_F(DeviceScreenTest, APageDeletedWhileRunningEndsItsLoopAndLeavesTheScreenWhole) {
  auto* doomed = new RecordingPage(u"Doomed");
  // The page deletes itself from inside its own loop. `RunModal` still returns `kIdCancel`, and
  // the screen is left with only the main page and an empty title stack.
  doomed->onShown = [doomed] { delete doomed; };
  EXPECT_EQ(RunModal(doomed), kIdCancel);
  EXPECT_EQ(screen_->TopPage(), main_);
  EXPECT_EQ(screen_->PageDepth(), 1);
  EXPECT_EQ(TitleDepth(), 0u);
}

// The layout settles asynchronously, so both heights are polled. In full screen the content takes
// the whole window height; afterwards it returns to its old height and the soft key bar is at
// least `Scaled(26)` tall again.
TEST_F(DeviceScreenTest, FullScreenHidesBothBarsAndGivesTheContentTheWindow) {
  QWidget* content = main_->parentWidget();
  int normal = content->height();
  screen_->SetFullScreen(true);
  EXPECT_TRUE(test::WaitFor([&] { return content->height() == screen_->height(); }));
  EXPECT_FALSE(screen_->NavigationBarWidget()->isVisible());
  EXPECT_FALSE(screen_->SoftKeyBarWidget()->isVisible());
  screen_->SetFullScreen(false);
  EXPECT_TRUE(test::WaitFor([&] { return content->height() == normal; }));
  EXPECT_TRUE(screen_->SoftKeyBarWidget()->isVisible());
  EXPECT_GE(screen_->SoftKeyBarWidget()->height(), Scaled(26));
}

TEST_F(DeviceScreenTest, ClosingTheWindowCancelsTheTopDialogFirstThenAsksTheMainPage) {
  // A page that counts close requests and answers each with `allow`.
  class Guarded : public RecordingPage {
   public:
    using RecordingPage::RecordingPage;
    bool allow = false;
    int asked = 0;
    bool OnCloseRequest() override {
      ++asked;
      return allow;
    }
  };
  auto* guarded = new Guarded(u"Main");
  screen_->SetMainPage(guarded);

  RecordingPage dialog(u"Queue");
  bool stillOpen = false;
  dialog.onShown = [&] {
    // Closing while a dialog runs only cancels the dialog: the window stays visible and the main
    // page is never asked.
    screen_->close();
    stillOpen = screen_->isVisible();
  };
  EXPECT_EQ(RunModal(&dialog), kIdCancel);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(guarded->asked, 0);

  // With no dialog open, a close asks the main page. A false answer keeps the window; a true one
  // lets it close.
  EXPECT_FALSE(screen_->close());
  EXPECT_EQ(guarded->asked, 1);
  guarded->allow = true;
  EXPECT_TRUE(screen_->close());
}

// With no screen alive, `RunModal` brings one up showing the page's title and removes it once the
// page ends.
TEST(DeviceScreenWithoutScreen, RunModalBringsUpATemporaryScreenForItsPage) {
  ASSERT_EQ(DeviceScreen::Instance(), nullptr);
  ScreenPage page(u"Storage");
  QString shown;
  QTimer::singleShot(0, [&] {
    DeviceScreen* temporary = DeviceScreen::Instance();
    if (temporary) shown = temporary->ShownTitle();
    page.EndModal(kIdOk);
  });
  EXPECT_EQ(RunModal(&page), kIdOk);
  EXPECT_EQ(shown, "Storage");
  EXPECT_EQ(DeviceScreen::Instance(), nullptr);
  // There is no fixture here, so the title stack is reset by hand.
  ResetTitleStack();
}

TEST_F(DeviceScreenTest, ALabelOnAPageGreysOutWhenDisabledLikeItsField) {
  auto* label = new QLabel(QStringLiteral("every"), main_);
  label->show();
  const QImage enabled = label->grab().toImage();
  label->setEnabled(false);
  const QImage disabled = label->grab().toImage();
  // The darkest pixel is the text: black while enabled, a mid grey while disabled.
  auto darkest = [](const QImage& image) {
    // Starts at white (255) and keeps the lowest grey level found in the image.
    int value = 255;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) value = std::min(value, qGray(image.pixel(x, y)));
    }
    return value;
  };
  // The enabled text must be nearly black (below 40) and the disabled text clearly lighter (above
  // 90).
  EXPECT_LT(darkest(enabled), 40);
  EXPECT_GT(darkest(disabled), 90);
}

}  // namespace
}  // namespace shell
