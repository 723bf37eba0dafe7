// The clipboard takes text on the interface thread, with the desktop's line ends, and refuses
// it from any other thread.
#include "shell/clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <thread>

namespace shell {
namespace {

TEST(ClipboardTest, TextGoesOnTheClipboardWithTheDesktopsLineEnds) {
  ASSERT_TRUE(SetClipboardText(u"Title\r\nMon, 3 Mar 2025\r\nBody \u00e9\u4e2d"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QString::fromUtf16(u"Title\nMon, 3 Mar 2025\nBody \u00e9\u4e2d"));
  ASSERT_TRUE(SetClipboardText(u"https://example.org/a?b=c"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.org/a?b=c");
}

TEST(ClipboardTest, AWorkerThreadIsRefusedAndTheClipboardKeepsItsText) {
  ASSERT_TRUE(SetClipboardText(u"kept"));
  bool set = true;
  std::thread worker([&] { set = SetClipboardText(u"from a worker"); });
  worker.join();
  EXPECT_FALSE(set);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

}  // namespace
}  // namespace shell
