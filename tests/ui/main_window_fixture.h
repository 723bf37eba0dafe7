// The main window on a throw-away device: a subscription list of two folders (one empty), three
// channels served by a loopback feed server, the real device screen, the real retrieval queue,
// and helpers that wait for the interface while it works.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/settings.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "platform/utf.h"
#include "retrieval/retrieval.h"
#include "shared/folders.h"
#include "shared/temp_device.h"
#include "shell/device_screen.h"
#include "shell/message_box.h"
#include "shell/popup_menu.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/subscription_list.h"
#include "support/feed_server.h"
#include "ui/item_list_view.h"
#include "ui/main_window.h"
#include "ui/navigator_bar.h"

namespace nubrel::testing {

// "07": an hour of the day, two digits.
inline std::string Hour(int hour) {
  const std::string digits = std::to_string(hour % 24);
  return digits.size() == 1 ? "0" + digits : digits;
}

// An RSS 2.0 document of `count` items, the newest first (story `count` is the newest), each with
// a guid, link and date.
inline std::string RssFeed(const std::string& title, int count) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>" + title +
      "</title><link>http://127.0.0.1/" + title + "</link><description>About " + title +
      "</description>";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(count - i);
    xml += "<item><title>" + title + " story " + n + "</title><link>http://127.0.0.1/" + title +
           "/" + n + "</link><guid>" + title + "-" + n + "</guid><description>The body of " +
           title + " story " + n + ".</description><pubDate>Tue, 10 Nov 2026 " + Hour(count - i) +
           ":00:00 GMT</pubDate></item>";
  }
  return xml + "</channel></rss>\n";
}

// Waits (running the interface's events) until `done` holds or `ms` pass; whether it held.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct FoundNode {
  std::u16string title;
  ChannelNode* node = nullptr;
};

inline int FindTitled(ChannelNode* node, void* context, uint32_t) {
  auto* found = static_cast<FoundNode*>(context);
  if (GetNodeText(node, kNodeTitle) == found->title) {
    found->node = node;
    return 0;
  }
  return 1;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    // The shipped pictures, as the program finds them.
    platform::DeviceConfig config = platform::Device();
    config.programFolder = platform::DefaultProgramFolder();
    platform::SetDeviceConfig(config);
    platform::CloseRegistry();
    ResetSettings();
    ResetChannelIdTable();
    ResetSubscriptionListState();
    shell::ResetTitleStack();
    ASSERT_TRUE(server_.Start());
    server_.Feed("/a.xml", RssFeed("Alpha", 3));
    server_.Feed("/b.xml", RssFeed("Beta", 2));
    server_.Feed("/c.xml", RssFeed("Gamma", 4));
    WriteHostFile(device_.Host(SubscriptionListPath()), ListDocument());
    ASSERT_TRUE(EnsureFolders(StoragePath()));
    root_ = LoadSubscriptionList({}, true);
    ASSERT_NE(root_, nullptr);
    screen_ = new shell::DeviceScreen();
    window_ = new MainWindow();
    screen_->SetMainPage(window_);
    screen_->show();
    window_->SetRoot(root_);
    window_->ShowNode(root_);
    Settle();
  }

  void TearDown() override {
    shell::SetPopupMenuHook({});
    shell::SetMessageBoxHook({});
    if (window_ && !window_->IsDestroyed()) window_->Close();
    delete screen_;
    Settle();
    ResetChannelIdTable();
    ResetSubscriptionListState();
    ResetSettings();
    platform::CloseRegistry();
  }

  std::string ListDocument() const {
    auto channel = [this](const std::string& title, const std::string& path) {
      return "<outline text=\"" + title + "\" xmlUrl=\"" + server_.Url(path) + "\" type=\"rss\"/>";
    };
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"1.0\"><head><title>My "
           "Channels</title></head><body><outline text=\"News\">" +
           channel("Alpha", "/a.xml") + channel("Beta", "/b.xml") +
           "</outline><outline text=\"Tech\">" + channel("Gamma", "/c.xml") +
           "</outline><outline text=\"Empty\"/></body></opml>\n";
  }

  ChannelNode* Node(std::u16string_view title) {
    FoundNode found{std::u16string(title)};
    WalkTree(root_, FindTitled, kWalkChildren, &found);
    return found.node;
  }

  ItemListView* List() { return window_->listView(); }

  // The list's row of a node; -1 when it has none.
  int RowOf(ChannelNode* node) {
    for (int i = 0; i < List()->RowCount(); ++i) {
      if (List()->RowNode(i) == node) return i;
    }
    return -1;
  }

  intptr_t Send(uint32_t message) {
    intptr_t answer = -1;
    EXPECT_EQ(platform::SendWindowMessage(window_->handle(), message, 0, 0, answer, 5000), 0u);
    return answer;
  }

  // Refreshes a channel through the window's own command and waits for the run to end.
  void RefreshChannel(ChannelNode* channel) {
    window_->ShowNode(GetParentNode(channel));
    List()->SelectRow(RowOf(channel), 0);
    window_->OnCommand(kCmdRefresh);
    ASSERT_TRUE(WaitForRetrievalIdle(20000));
    Settle();
  }

  // The menu a command opens, as prepared, through the popup-menu hook (nothing is chosen).
  shell::Menu MenuOpenedBy(int command) {
    shell::Menu seen;
    shell::SetPopupMenuHook([&seen](const shell::Menu& menu, QPoint) {
      seen = menu;
      return 0;
    });
    window_->OnCommand(command);
    shell::SetPopupMenuHook({});
    return seen;
  }

  TempDevice device_;
  testsupport::FeedServer server_;
  ChannelNode* root_ = nullptr;
  shell::DeviceScreen* screen_ = nullptr;
  MainWindow* window_ = nullptr;
};

}  // namespace nubrel::testing
