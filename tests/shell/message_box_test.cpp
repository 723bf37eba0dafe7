// Message boxes: the real box answered by clicking its buttons and by Escape, the device's
// answer numbers, boxes before the screen exists and from a worker thread, and the test hook.
#include "shell/message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "shell/device_screen.h"
#include "shell_test_support.h"

namespace shell {
namespace {

// What AnswerNextBox read from the box it answered, kept for the test to compare after MessageBox
// returns.
struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;  // in the box's own order
  QString defaultButton;
  // The centre of the box's geometry, compared with the device screen's centre to check placement.
  QPoint centre;
  bool ok = false;  // a box was found
};

// When the next box shows: records it, then presses `buttonText` (or Escape when empty).
void AnswerNextBox(SeenBox& seen, const QString& buttonText) {
  // Any modal that is not a QMessageBox is closed and not recorded, so MessageBox does not wait on
  // it; seen.ok then stays false.
  test::WhenModalShown([&seen, buttonText](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box) {
      widget->close();
      return;
    }
    seen.ok = true;
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
    if (box->defaultButton()) seen.defaultButton = box->defaultButton()->text();
    seen.centre = box->geometry().center();
    if (buttonText.isEmpty()) {
      QTest::keyClick(box, Qt::Key_Escape);
      return;
    }
    for (QAbstractButton* button : box->buttons()) {
      // Button texts may carry '&' shortcut markers, so they are stripped before comparing; "&Yes"
      // matches "Yes".
      if (button->text().remove(u'&') == buttonText) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    }
    ADD_FAILURE() << "no button " << buttonText.toStdString();
    // Rejecting the box lets MessageBox return even when no button matched, so a wrong row fails
    // instead of hanging the test.
    box->reject();
  });
}

// Each row gives the flags, the button to press, the answer number expected, the icon the flags
// select and how many buttons the box must show. Rows with Escape fix the Escape answers: OK for
// an OK-only box, Cancel where there is one, and otherwise No.
TEST(MessageBoxTest, TheRealBoxAnswersWithTheDevicesNumbers) {
  struct Row {
    uint32_t flags;
    const char* press;  // "" presses Escape
    int answer;
    QMessageBox::Icon icon;
    int buttons;
  };
  const Row rows[] = {
      {kMbOk | kMbIconError, "OK", kIdOk, QMessageBox::Critical, 1},
      {kMbOk | kMbIconInformation, "", kIdOk, QMessageBox::Information, 1},
      {kMbOkCancel | kMbIconWarning, "OK", kIdOk, QMessageBox::Warning, 2},
      {kMbOkCancel | kMbIconWarning, "", kIdCancel, QMessageBox::Warning, 2},
      {kMbYesNo | kMbIconQuestion, "Yes", kIdYes, QMessageBox::Question, 2},
      {kMbYesNo | kMbIconQuestion, "No", kIdNo, QMessageBox::Question, 2},
      {kMbYesNo | kMbIconWarning, "", kIdNo, QMessageBox::Warning, 2},
      {kMbYesNoCancel | kMbIconQuestion, "No", kIdNo, QMessageBox::Question, 3},
      {kMbYesNoCancel | kMbIconQuestion, "", kIdCancel, QMessageBox::Question, 3},
      {kMbRetryCancel | kMbIconError, "Retry", kIdRetry, QMessageBox::Critical, 2},
      {kMbAbortRetryIgnore, "Ignore", kIdIgnore, QMessageBox::NoIcon, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "flags " << row.flags << " press '" << row.press << "'");
    SeenBox seen;
    AnswerNextBox(seen, QString::fromLatin1(row.press));
    EXPECT_EQ(MessageBox(u"OK to delete item?", row.flags), row.answer);
    ASSERT_TRUE(seen.ok);
    // The caption is the same for every row, whatever the flags.
    EXPECT_EQ(seen.caption, "Nubrel");
    EXPECT_EQ(seen.text, "OK to delete item?");
    EXPECT_EQ(seen.icon, row.icon);
    EXPECT_EQ(seen.buttons.size(), row.buttons);
    // Only Escape rows can check EscapeAnswer, which must name the same answer the real box gave
    // when Escape was pressed.
    if (!*row.press) {
      EXPECT_EQ(EscapeAnswer(row.flags), row.answer);
    }
  }
}

// Return presses the box's default button. With no default flag the first button is the default,
// and kMbDefButton2 makes the second one the default.
TEST(MessageBoxTest, DefaultButtonFlagsChooseWhatEnterAnswers) {
  struct Row {
    uint32_t flags;
    int answer;
  };
  const Row rows[] = {
      {kMbYesNo, kIdYes},
      {kMbYesNo | kMbDefButton2, kIdNo},
      {kMbYesNoCancel | kMbDefButton3, kIdCancel},
      {kMbOk | kMbDefButton3, kIdOk},  // no third button: the first stays the default
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    // A new callback is registered for each row.
    test::WhenModalShown([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_EQ(MessageBox(u"Reload channel anyway?", row.flags), row.answer);
  }
}

TEST(MessageBoxTest, ABoxBeforeTheScreenExistsAndOneCentredOnTheScreen) {
  // No DeviceScreen may exist yet, so the first box is shown with no screen to centre on and must
  // still answer.
  ASSERT_EQ(DeviceScreen::Instance(), nullptr);
  SeenBox early;
  AnswerNextBox(early, QStringLiteral("Yes"));
  EXPECT_EQ(MessageBox(u"Storage card not found.  Use main memory?", kMbYesNo | kMbIconQuestion),
            kIdYes);
  EXPECT_TRUE(early.ok);

  DeviceScreen screen;
  // The screen is moved away from the origin, so a box that is not placed on the screen does not
  // pass by chance.
  screen.move(300, 200);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  SeenBox centred;
  AnswerNextBox(centred, QStringLiteral("OK"));
  EXPECT_EQ(MessageBox(u"Unable to create IE favorite", kMbOk | kMbIconError), kIdOk);
  ASSERT_TRUE(centred.ok);
  QPoint offset = centred.centre - screen.geometry().center();
  // The Manhattan distance between the two centres may be up to 40 pixels, which leaves room for
  // the frame and rounding.
  EXPECT_LE(offset.manhattanLength(), 40) << offset.x() << "," << offset.y();
}

// Three screen widths are tried. The box must stay within the screen or shrink to its layout's
// minimum, be centred on it, and show all of its wrapped text.
TEST(MessageBoxTest, ABoxKeepsWithinANarrowScreenWithAllItsTextShown) {
  const std::u16string question =
      u"The channel storage location of \\My Documents\\Channels\\ cannot be found.  YES to "
      u"create the directory, NO to set a new location and CANCEL to exit";
  // (Three buttons take about 270 pixels at scale 1: a 240-pixel screen gets a box that wide.)
  for (const QSize size : {QSize(300, 400), QSize(360, 640), QSize(480, 640)}) {
    SCOPED_TRACE(size.width());
    DeviceScreen screen;
    screen.resize(size);
    screen.move(100, 50);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    bool seen = false;
    test::WhenModalShown([&](QWidget* box) {
      seen = true;
      QTest::qWait(50);  // any further layout pass has run
      // Within the screen, or (on a double-density screen) as narrow as its buttons allow;
      // centred on it either way.
      const QRect inside = box->frameGeometry();
      const QRect within = screen.frameGeometry();
      // A box already at its layout's minimum width cannot narrow any further, so only a wider box
      // must lie inside the screen's frame.
      if (box->width() > box->layout()->minimumSize().width()) {
        EXPECT_GE(inside.left(), within.left());
        EXPECT_LE(inside.right(), within.right());
      }
      // A one-pixel slack covers halving an odd difference in width.
      EXPECT_LE(std::abs(inside.center().x() - within.center().x()), 1);
      // The text is wrapped to the box and not cut: its label is as tall as the text needs.
      auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      EXPECT_NE(label, nullptr);
      if (label) {
        EXPECT_LE(label->geometry().right(), box->width());
        // If the label is at least as tall as heightForWidth at its own width, the wrapped text is
        // not cut off.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
      }
      QTest::keyClick(box, Qt::Key_Escape);
    });
    // Escape on a Yes/No/Cancel box answers Cancel.
    EXPECT_EQ(MessageBox(question, kMbYesNoCancel | kMbIconQuestion), kIdCancel);
    EXPECT_TRUE(seen);
  }
}

TEST(MessageBoxTest, AWorkersBoxIsShownByTheInterfaceThreadWhileTheWorkerWaits) {
  SeenBox seen;
  AnswerNextBox(seen, QStringLiteral("OK"));
  // The answer is atomic because the worker writes it while this thread reads it.
  std::atomic<int> answer{0};
  std::thread worker([&] { answer = MessageBox(u"Cache thread exception", kMbOk); });
  // The answer stays 0 until the worker's MessageBox returns, so this waits for the whole round
  // trip. The join comes after it, so this thread is not blocked while the box has to be shown.
  EXPECT_TRUE(test::WaitFor([&] { return answer != 0; }));
  worker.join();
  EXPECT_EQ(answer, kIdOk);
  EXPECT_TRUE(seen.ok);
  EXPECT_EQ(seen.text, "Cache thread exception");
}

TEST(MessageBoxTest, TheHookAnswersInsteadOfABoxAndSeesTextAndFlags) {
  std::u16string seenText;
  uint32_t seenFlags = 0;
  // The hook receives the text and flags unchanged, and its return value becomes MessageBox's
  // answer.
  SetMessageBoxHook([&](std::u16string_view text, uint32_t flags) {
    seenText = text;
    seenFlags = flags;
    return kIdNo;
  });
  EXPECT_EQ(MessageBox(u"OK to delete channel?", kMbYesNo | kMbIconWarning), kIdNo);
  EXPECT_EQ(seenText, u"OK to delete channel?");
  EXPECT_EQ(seenFlags, kMbYesNo | kMbIconWarning);
  // No modal widget is left open, because the hook answered in place of a box.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // Cleared, real boxes show again.
  SetMessageBoxHook({});
  SeenBox seen;
  AnswerNextBox(seen, QStringLiteral("OK"));
  EXPECT_EQ(MessageBox(u"again", kMbOk), kIdOk);
  EXPECT_TRUE(seen.ok);
}

TEST(MessageBoxTest, LineEndsOfTheDeviceBreakLines) {
  SeenBox seen;
  AnswerNextBox(seen, QStringLiteral("OK"));
  MessageBox(u"first\r\nsecond", kMbOk);
  // The device's "\r\n" line ends reach the box as a single "\n".
  EXPECT_EQ(seen.text, "first\nsecond");
}

}  // namespace
}  // namespace shell
