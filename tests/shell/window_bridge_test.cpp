// The window bridge: messages from workers run on the interface thread in order, sends get the
// procedure's answer, a widget's handle dies with it, and another process finds the published
// screen, sends to it and brings it to the front.
#include "shell/window_bridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window_messages.h"
#include "platform/window_test_support.h"
#include "shell/device_screen.h"
#include "shell_test_support.h"

namespace shell {
namespace {

using platform::WindowHandle;
using platform::WindowMessage;

constexpr uint32_t kAdd = platform::kMessageUser + 1;    // answers wParam + lParam
constexpr uint32_t kCount = platform::kMessageUser + 2;  // posted: counted in order
// The peer looks this class up as u"nubrelshelltest", so the cross-process test also expects the
// class match to ignore case.
constexpr const char16_t* kScreenClass = u"NubrelShellTest";
constexpr const char16_t* kScreenTitle = u"Nubrel shell test";

// Everything a procedure saw, with the thread it ran on.
struct Seen {
  // Guards both fields, because the procedure and the test's checks may run on different threads.
  std::mutex lock;
  // The wParam of each kCount message, in the order the procedure ran them.
  std::vector<uintptr_t> counted;
  // Set once any call runs off the application's thread and never cleared, so one stray call fails
  // the test.
  bool offInterfaceThread = false;
};

// The procedure keeps `seen` by reference, so each Seen must outlive the bridge built with it.
// kAdd answers the sum, kCount is recorded, and any other message answers 0.
platform::WindowProcedure Procedure(Seen& seen) {
  return [&seen](const WindowMessage& m) -> intptr_t {
    std::lock_guard<std::mutex> held(seen.lock);
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
      seen.offInterfaceThread = true;
    }
    if (m.message == kAdd) return static_cast<intptr_t>(m.wParam) + m.lParam;
    if (m.message == kCount) seen.counted.push_back(m.wParam);
    return 0;
  };
}

using WindowBridgeTest = platform::window_test::WindowTestRoot;

TEST_F(WindowBridgeTest, WorkerPostsRunOnTheInterfaceThreadInTheOrderPosted) {
  QWidget widget;
  Seen seen;
  WindowBridge bridge(&widget, u"Poster", u"", Procedure(seen));
  ASSERT_NE(bridge.handle(), platform::kNoWindow);
  constexpr int kPerWorker = 200;
  std::vector<std::thread> workers;
  // Each value encodes its worker and index as w * 1000 + i: worker 1's sixth post is 1005.
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kPerWorker; ++i) {
        EXPECT_EQ(platform::PostWindowMessage(bridge.handle(), kCount, w * 1000 + i, 0), 0u);
      }
    });
  }
  // The posts only queue here. They run on this thread once WaitFor turns the loop, which is why
  // the workers are joined first.
  for (auto& worker : workers) worker.join();
  EXPECT_TRUE(test::WaitFor([&] {
    std::lock_guard<std::mutex> held(seen.lock);
    return seen.counted.size() == 2 * kPerWorker;
  }));
  std::lock_guard<std::mutex> held(seen.lock);
  EXPECT_FALSE(seen.offInterfaceThread);
  // Each worker's messages come in the order it posted them.
  for (int w = 0; w < 2; ++w) {
    SCOPED_TRACE(w);
    uintptr_t last = 0;
    bool first = true;
    for (uintptr_t value : seen.counted) {
      // The value divided by 1000 gives back the worker (1005 / 1000 = 1), so interleaving between
      // the two workers is allowed.
      if (value / 1000 != static_cast<uintptr_t>(w)) continue;
      if (!first) {
        // Within one worker, each value must be one more than the last, proving no post was lost
        // or reordered.
        EXPECT_EQ(value, last + 1);
      }
      last = value;
      first = false;
    }
  }
}

TEST_F(WindowBridgeTest, SendsGetTheProceduresAnswerFromWorkersAndFromTheInterfaceItself) {
  QWidget widget;
  Seen seen;
  WindowBridge bridge(&widget, u"Adder", u"", Procedure(seen));
  std::atomic<bool> done{false};
  intptr_t workerAnswer = 0;
  // Anything but 0 here, so only a successful send can make the check below pass.
  platform::DeviceError workerError = 99;
  std::thread worker([&] {
    workerError = platform::SendWindowMessage(bridge.handle(), kAdd, 40, 2, workerAnswer, 5000);
    done = true;
  });
  // The worker's send waits for this thread to run the procedure, so the loop has to turn before
  // the join.
  EXPECT_TRUE(test::WaitFor([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(workerError, 0u);
  EXPECT_EQ(workerAnswer, 42);

  // A send on the interface thread runs the procedure at once, with no loop turning.
  intptr_t answer = 0;
  EXPECT_EQ(platform::SendWindowMessage(bridge.handle(), kAdd, 1, 2, answer), 0u);
  EXPECT_EQ(answer, 3);
  EXPECT_FALSE(seen.offInterfaceThread);
}

TEST_F(WindowBridgeTest, TheHandleDiesWithTheWidgetAndItsWaitingSenderHearsSo) {
  auto widget = std::make_unique<QWidget>();
  Seen seen;
  WindowBridge bridge(widget.get(), u"Doomed", u"", Procedure(seen));
  WindowHandle handle = bridge.handle();
  // No loop turns before the widget goes, so this post is still queued when the handle dies.
  EXPECT_EQ(platform::PostWindowMessage(handle, kCount, 1, 0), 0u);

  // The worker's send is queued (or comes too late): either way it hears the window is gone.
  std::atomic<bool> done{false};
  platform::DeviceError error = 0;
  std::thread worker([&] {
    intptr_t answer = 0;
    error = platform::SendWindowMessage(handle, kAdd, 1, 1, answer, 5000);
    done = true;
  });
  // Gives the worker time to start its send before the widget is destroyed, though the check below
  // accepts either order.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  widget.reset();
  EXPECT_EQ(bridge.handle(), platform::kNoWindow);
  EXPECT_TRUE(test::WaitFor([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(error, platform::kErrorInvalidWindowHandle);
  EXPECT_FALSE(platform::IsWindowHandle(handle));
  EXPECT_EQ(platform::PostWindowMessage(handle, kCount, 2, 0),
            platform::kErrorInvalidWindowHandle);
  // Turns the loop once more to show the dropped post does not run late.
  QCoreApplication::processEvents();
  std::lock_guard<std::mutex> held(seen.lock);
  EXPECT_TRUE(seen.counted.empty());  // the post queued before the end was dropped
}

// ---- Another process ----

// The peer: finds the published screen, sends it kAdd(20, 22), puts it at (0, 0) sized 360 by
// 500, brings it to the front, reports.
int PeerBringsScreenForward() {
  // Each failing step returns its own code (2, 3, 5, 4), so Reap's result shows where the peer
  // stopped. Only full success reports 1.
  WindowHandle window = platform::FindTopLevelWindow(u"nubrelshelltest", kScreenTitle);
  if (window == platform::kNoWindow) return 2;
  intptr_t answer = 0;
  if (platform::SendWindowMessage(window, kAdd, 20, 22, answer) != 0 || answer != 42) return 3;
  if (platform::PlaceWindow(window, {0, 0, 360, 500}) != 0) return 5;
  if (platform::BringWindowToFront(window, false) != 0) return 4;
  platform::window_test::Report(1);
  return 0;
}
// Registers the function under the name that Peer::Start is given below.
const platform::window_test::RoleRegistration kBringForwardRole("shell-bring-forward",
                                                                PeerBringsScreenForward);

TEST_F(WindowBridgeTest, AnotherProcessFindsThePublishedScreenPlacesItAndBringsItToTheFront) {
  DeviceScreen screen;
  screen.move(50, 70);
  screen.resize(300, 400);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  Seen seen;
  WindowBridge bridge(&screen, kScreenClass, kScreenTitle, Procedure(seen));
  // Publishing is what lets FindTopLevelWindow in the other process reach this screen by class and
  // title.
  ASSERT_EQ(bridge.Publish(), 0u);

  // Another window is made active and the screen minimized, so the peer's bring-to-front has
  // something to undo.
  QWidget other;
  other.setWindowTitle(QStringLiteral("another program"));
  other.show();
  other.activateWindow();
  ASSERT_TRUE(test::WaitFor([&] { return QApplication::activeWindow() == &other; }));
  screen.showMinimized();
  ASSERT_TRUE(test::WaitFor([&] { return screen.isMinimized(); }));

  platform::window_test::Peer peer;
  ASSERT_TRUE(peer.Start("shell-bring-forward"));
  // The loop must turn: the peer's send is answered on this thread.
  int report = -1;
  // Polling inside WaitFor keeps the loop turning while the peer's kAdd send waits for an answer
  // on this thread.
  EXPECT_TRUE(test::WaitFor([&] {
    report = peer.ReadReport(0);
    return report == 1;
  }, 10000));
  EXPECT_EQ(peer.Reap(5000), 0);
  EXPECT_TRUE(test::WaitFor([&] { return QApplication::activeWindow() == &screen; }));
  EXPECT_FALSE(screen.isMinimized());
  EXPECT_TRUE(screen.isVisible());
  EXPECT_EQ(screen.pos(), QPoint(0, 0));
  EXPECT_EQ(screen.size(), QSize(360, 500));
}

TEST_F(WindowBridgeTest, APlaceSurvivesPackingAndLeavesAFullScreenAlone) {
  struct Row {
    platform::WindowPlace place;
    platform::WindowPlace expected;
  };
  // The third row shows the packing limits: x -40000 becomes -32768, y 40000 becomes 32767, width
  // 70000 becomes 65535, and height -5 becomes 0.
  const Row rows[] = {
      {{0, 0, 480, 640}, {0, 0, 480, 640}},
      {{-20, 7, 1280, 800}, {-20, 7, 1280, 800}},
      {{-40000, 40000, 70000, -5}, {-32768, 32767, 65535, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.place.x);
    platform::WindowPlace seen;
    auto sink = std::make_shared<platform::RecordingSink>();
    WindowHandle window = platform::kNoWindow;
    // A handle backed by a RecordingSink keeps the messages it gets, so the packed place can be
    // read back without a widget.
    ASSERT_EQ(platform::CreateWindowHandle(u"Placed", u"", {}, sink, platform::kNoWindow, window),
              0u);
    ASSERT_EQ(platform::PlaceWindow(window, row.place), 0u);
    ASSERT_TRUE(sink->WaitForEntries(1, 2000));
    // The message is copied out of the entries before being unpacked with WindowPlaceOf.
    const WindowMessage message = sink->Entries()[0].message;
    EXPECT_EQ(message.message, platform::kMessagePlaceWindow);
    seen = platform::WindowPlaceOf(message);
    EXPECT_EQ(seen.x, row.expected.x);
    EXPECT_EQ(seen.y, row.expected.y);
    EXPECT_EQ(seen.width, row.expected.width);
    EXPECT_EQ(seen.height, row.expected.height);
    // Each row's handle is destroyed before the next row makes a new one.
    platform::DestroyWindowHandle(window);
  }

  DeviceScreen screen;
  screen.showFullScreen();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  const QRect before = screen.geometry();
  // A full-screen screen keeps its geometry through the call. After showNormal, the same call
  // resizes it.
  PlaceScreen(nullptr, {0, 0, 300, 400});
  EXPECT_EQ(screen.geometry(), before);
  screen.showNormal();
  PlaceScreen(nullptr, {0, 0, 300, 400});
  EXPECT_EQ(screen.size(), QSize(300, 400));
}

}  // namespace
}  // namespace shell
