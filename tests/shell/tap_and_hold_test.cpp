// Tap-and-hold: a press held still fires after half a second; a moved press or a quick release
// is an ordinary tap; the right button fires at once; the gesture's own events are kept from
// the widget.
#include "shell/tap_and_hold.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

#include "shell/scale.h"
#include "shell_test_support.h"

namespace shell {
namespace {

// A widget that counts the presses and releases that reach it past the filter.
class PenTarget : public QWidget {
 public:
  int presses = 0;
  int releases = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
  void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

class TapAndHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_.resize(200, 200);
    target_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target_));
    gesture_ = std::make_unique<TapAndHold>(&target_, [this](QPoint at) {
      held_.push_back(at);
      heldAfterMs_ = sincePress_.elapsed();
    });
  }

  void Press(QPoint at) {
    sincePress_.start();
    QTest::mousePress(&target_, Qt::LeftButton, {}, at);
  }
  // A move with the left button still down.
  void MoveTo(QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, target_.mapToGlobal(at), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target_, &move);
  }

  PenTarget target_;
  std::unique_ptr<TapAndHold> gesture_;
  std::vector<QPoint> held_;
  QElapsedTimer sincePress_;
  qint64 heldAfterMs_ = -1;
};

TEST_F(TapAndHoldTest, APressHeldStillFiresOnceAfterHalfASecondAndItsReleaseIsNoTap) {
  Press(QPoint(40, 50));
  MoveTo(QPoint(40 + Scaled(4), 50 - Scaled(4)));  // still within the allowance
  EXPECT_TRUE(test::WaitFor([&] { return !held_.empty(); }, 2000));
  ASSERT_EQ(held_.size(), 1u);
  EXPECT_EQ(held_[0], QPoint(40, 50));
  EXPECT_GE(heldAfterMs_, TapAndHold::kHoldMs - 5);
  QTest::mouseRelease(&target_, Qt::LeftButton, {}, QPoint(40, 50));
  EXPECT_EQ(target_.presses, 1);   // the press went through: the widget selects on it
  EXPECT_EQ(target_.releases, 0);  // the release after a hold is the gesture's
  QTest::qWait(100);
  EXPECT_EQ(held_.size(), 1u);
}

TEST_F(TapAndHoldTest, AMovedPressOrAQuickReleaseIsAnOrdinaryTap) {
  struct Row {
    const char* name;
    QPoint moveBy;
    bool release;  // release at once instead of waiting
  };
  const Row rows[] = {
      {"moved right by the allowance", QPoint(Scaled(5), 0), false},
      {"moved up by the allowance", QPoint(0, -Scaled(5)), false},
      {"released at once", QPoint(0, 0), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    held_.clear();
    target_.releases = 0;
    Press(QPoint(100, 100));
    if (row.release) {
      QTest::mouseRelease(&target_, Qt::LeftButton, {}, QPoint(100, 100));
    } else {
      MoveTo(QPoint(100, 100) + row.moveBy);
    }
    QTest::qWait(TapAndHold::kHoldMs + 200);
    EXPECT_TRUE(held_.empty());
    if (!row.release) QTest::mouseRelease(&target_, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(target_.releases, 1);  // the tap's release reaches the widget
    EXPECT_FALSE(gesture_->IsTiming());
  }
}

TEST_F(TapAndHoldTest, TheRightButtonFiresAtOnceAndKeepsItsEventsFromTheWidget) {
  QTest::mousePress(&target_, Qt::RightButton, {}, QPoint(7, 9));
  ASSERT_EQ(held_.size(), 1u);
  EXPECT_EQ(held_[0], QPoint(7, 9));
  QTest::mouseRelease(&target_, Qt::RightButton, {}, QPoint(7, 9));
  EXPECT_EQ(target_.presses, 0);
  EXPECT_EQ(target_.releases, 0);
}

TEST(TapAndHoldFeedTest, AWidgetFeedingItsOwnEventsGetsTheSameAnswers) {
  int held = 0;
  TapAndHold gesture([&](QPoint) { ++held; });
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  EXPECT_FALSE(gesture.Feed(&press));
  EXPECT_TRUE(gesture.IsTiming());
  EXPECT_TRUE(test::WaitFor([&] { return held == 1; }, 2000));
  EXPECT_TRUE(gesture.Feed(&release));
  // The next tap is a tap again.
  EXPECT_FALSE(gesture.Feed(&press));
  EXPECT_FALSE(gesture.Feed(&release));
  EXPECT_EQ(held, 1);
}

}  // namespace
}  // namespace shell
