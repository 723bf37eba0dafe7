// A throw-away device with one channel in a fresh tree, for the tests of items and of their
// stored files: the channel's folders are known, the offline files answer the items' questions
// (InstallItemFileHooks), and CountsAreTrue also checks the channel's cached counts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "feeds/item_list.h"
#include "feeds/item_test_support.h"
#include "offline/item_files.h"
#include "offline/local_files.h"
#include "platform/device_time.h"
#include "platform/files.h"
#include "shared/temp_device.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"

namespace nubrel::testing {

// A device, default settings and a tree with one channel, "Feed", whose folders are known.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    ResetSettings();
    ResetChannelIdTable();
    ResetOfflineTaskHooks();
    InstallItemFileHooks();
    ChannelCountsForTests() = [](ChannelNode* channel, int32_t& unread, int32_t& fresh) {
      if (!channel->state) return false;
      unread = channel->state->unreadItems;
      fresh = channel->state->newItems;
      return true;
    };
    root_ = CreateRootNode();
    ASSERT_NE(root_, nullptr);
    channel_ = AppendChildNode(root_);
    ASSERT_NE(channel_, nullptr);
    SetNodeText(channel_, kNodeTitle, u"Feed");
    SetNodeText(channel_, kNodeXmlUrl, u"http://example.com/rss.xml");
    EnsureFileBase(channel_);
    ASSERT_TRUE(channel_->filespec.has_value());
  }
  void TearDown() override {
    FreeTree(root_);
    ChannelCountsForTests() = nullptr;
    ResetItemFileHooks();
    ResetOfflineTaskHooks();
    platform::UnpinClock();
    ResetChannelIdTable();
    ResetSettings();
  }

  // A list of the channel, not attached to it (the tests own it).
  std::unique_ptr<ItemList> ChannelList(FeedKind kind = kFeedRss20) {
    return newList(channel_, kind);
  }

  // Writes a file at a device path through the host, creating its folders.
  void PutFile(std::u16string_view devicePath, const std::string& bytes = "x") {
    std::string host;
    ASSERT_EQ(platform::HostPathFor(devicePath, host, true), 0) << platform::ToUtf8(devicePath);
    WriteHostFile(host, bytes);
  }
  bool Exists(std::u16string_view devicePath) {
    std::string host;
    return platform::HostPathFor(devicePath, host) == 0 && HostExists(host);
  }

  TempDevice device_;
  ChannelNode* root_ = nullptr;
  ChannelNode* channel_ = nullptr;
};

}  // namespace nubrel::testing
