// A channel loading its own item file (readItemFile): the file at the channel's ItemFilePath comes
// back bound to the channel, whose cached counts follow the loaded list. The file's own format is
// tests/feeds/item_file_test.cpp's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "feeds/item_file.h"
#include "feeds/item_file_test_support.h"
#include "feeds/item_list.h"
#include "platform/device_time.h"
#include "shared/temp_device.h"
#include "subscriptions/channel_tree.h"

namespace nubrel {
namespace {

using testing::ExpectReloaded;
using testing::ParsedFixture;

constexpr platform::FileTime kNow = 128680560000000000ULL;  // 2008-10-10T12:00:00Z

class ChannelItemFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    platform::PinClock(kNow);
  }
  void TearDown() override {
    platform::UnpinClock();
    ResetSettings();
  }

  testing::TempDevice device_;
};

TEST_F(ChannelItemFile, AChannelLoadsItsOwnFileAndItsCountsFollow) {
  ResetSettings();
  ChannelNode* root = CreateRootNode();
  ASSERT_NE(root, nullptr);
  ChannelNode* channel = AppendChildNode(root);
  ASSERT_NE(channel, nullptr);
  SetNodeText(channel, kNodeTitle, std::u16string_view(u"Workbench"));
  SetNodeText(channel, kNodeXmlUrl, std::u16string_view(u"http://workbench.example.com/feed.xml"));
  const std::u16string path = ItemFilePath(channel);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(readItemFile(channel), nullptr);  // no file yet

  auto list = ParsedFixture("rss20.xml");
  ASSERT_NE(list, nullptr);
  setRead(list->first, true);
  ASSERT_EQ(writeItemFile(path, list.get()), 0u);
  auto reloaded = readItemFile(channel);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(reloaded->channel, channel);
  ExpectReloaded(*list, *reloaded);
  ASSERT_NE(channel->state, nullptr);
  EXPECT_EQ(channel->state->unreadItems, 2);
  EXPECT_EQ(channel->state->newItems, 3);
  FreeTree(root);
}

// A channel saved and loaded again keeps which items are new: a start must not turn every stored
// item new until the next refresh. Only the service's "read" overrides the stored flag, and the
// file written again from the reloaded list is the same file.
TEST_F(ChannelItemFile, SavedItemsStayNewOrNotAcrossAReload) {
  ResetSettings();
  ChannelNode* root = CreateRootNode();
  ASSERT_NE(root, nullptr);
  ChannelNode* channel = AppendChildNode(root);
  ASSERT_NE(channel, nullptr);
  SetNodeText(channel, kNodeTitle, std::u16string_view(u"Workbench"));
  SetNodeText(channel, kNodeXmlUrl, std::u16string_view(u"http://workbench.example.com/feed.xml"));
  auto parsed = ParsedFixture("rss20.xml");
  ASSERT_NE(parsed, nullptr);
  ASSERT_EQ(parsed->totalCount, 3);
  AttachItems(channel, std::move(parsed));
  ItemList* list = channel->items.get();
  FeedItem* first = nthItem(list, 1);
  FeedItem* second = nthItem(list, 2);
  FeedItem* third = nthItem(list, 3);
  setNew(first, false);   // seen in an earlier run
  setNew(second, true);   // arrived with the last refresh
  setNew(third, true);
  setServiceRead(third, true);  // ...but the service says it was read
  const std::string saved = itemFileBytes(*list);
  ASSERT_EQ(SaveChannel(channel), 0);

  auto reloaded = readItemFile(channel);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_FALSE(isNew(nthItem(reloaded.get(), 1)));
  EXPECT_TRUE(isNew(nthItem(reloaded.get(), 2)));
  EXPECT_FALSE(isNew(nthItem(reloaded.get(), 3)));
  EXPECT_EQ(reloaded->newCount, 1);
  ASSERT_NE(channel->state, nullptr);
  EXPECT_EQ(channel->state->newItems, reloaded->newCount);
  // The third item's flag changed on the way (the service read it); the rest is byte for byte.
  setNew(third, false);
  EXPECT_EQ(itemFileBytes(*reloaded), itemFileBytes(*list));
  EXPECT_NE(saved, itemFileBytes(*list));
  FreeTree(root);
}

}  // namespace
}  // namespace nubrel
