// The wait cursor shows for as long as the outermost WaitCursor lives, and a worker's does
// nothing.
#include "shell/wait_cursor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>

#include <future>
#include <optional>
#include <thread>

namespace shell {
namespace {

std::optional<Qt::CursorShape> Shown() {
  const QCursor* cursor = QApplication::overrideCursor();
  if (!cursor) return std::nullopt;
  return cursor->shape();
}

TEST(WaitCursorTest, ShowsWhileTheOutermostLivesAndNests) {
  ASSERT_FALSE(Shown());
  {
    WaitCursor outer;
    EXPECT_EQ(Shown(), Qt::WaitCursor);
    {
      WaitCursor inner;
      EXPECT_EQ(Shown(), Qt::WaitCursor);
    }
    EXPECT_EQ(Shown(), Qt::WaitCursor);
  }
  EXPECT_FALSE(Shown());
}

TEST(WaitCursorTest, AWorkersWaitCursorLeavesTheCursorAlone) {
  std::promise<void> made, release;
  std::thread worker([&] {
    WaitCursor ignored;
    made.set_value();
    release.get_future().wait();
  });
  made.get_future().wait();
  EXPECT_FALSE(Shown());  // while the worker's instance lives
  release.set_value();
  worker.join();
  EXPECT_FALSE(Shown());
}

}  // namespace
}  // namespace shell
