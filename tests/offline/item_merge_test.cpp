// Resolving states and merging a parsed list into the stored one. The code is
// feeds/item_merge.cpp; its tests are here, above the channel tree and the offline files,
// because what they check is the channel's counts and the channel picture queued when not stored.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feeds/item_list.h"
#include "feeds/item_test_support.h"
#include "offline/channel_fixture.h"
#include "offline/local_files.h"

namespace nubrel {
namespace {

using testing::ChannelTest;
using testing::CountsAreTrue;
using testing::Item;
using testing::Titles;
using testing::Utf8;

// Shifts a verdict into the item's service field. In these rows 0 means unread, 1 means read and 2
// means no verdict.
constexpr uint32_t Service(uint32_t value) { return value << kServiceReadShift; }

// ---- Resolving states ----

class ItemMergeFinalize : public ChannelTest {};

TEST_F(ItemMergeFinalize, UndeterminedStatesFollowTheServiceElseUnread) {
  struct Row {
    const char* name;
    uint32_t flags;
    bool clearNew;
    uint32_t readState;
    bool isNewAfter;
  };
  // Only an undetermined state follows the service. "already read stays read" keeps read even
  // though the service says unread. With no verdict (2), the item resolves to unread and keeps its
  // new bit, because clearNew is false.
  const std::vector<Row> rows = {
      {"service read", kReadStateUndetermined | Service(1) | kItemNewBit, false, 1, true},
      {"service unread", kReadStateUndetermined | Service(0), false, 0, false},
      {"service silent", kReadStateUndetermined | Service(2) | kItemNewBit, false, 0, true},
      {"already read stays read", kReadStateRead | Service(0), false, 1, false},
      {"new cleared", kReadStateUnread | kItemNewBit, true, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto list = ChannelList();
    // The date is 5 raw FileTime units. Only its presence matters here, not its value.
    FeedItem* item = insertItem(list.get(), Item(u"a", 5, row.flags));
    // What a parser leaves: counted undetermined items, and a list written out once.
    list->dirty = false;
    finalizeStates(list.get(), row.clearNew);
    EXPECT_EQ(item->flags & kReadStateMask, row.readState);
    EXPECT_EQ(isNew(item), row.isNewAfter);
    EXPECT_TRUE(CountsAreTrue(*list));
    // The dirty flag is expected only when resolving changed something. For example, "already read
    // stays read" is neither undetermined nor clearing a new bit, so it is expected to stay clean.
    const bool changed = (row.flags & kReadStateMask) == kReadStateUndetermined ||
                         (row.clearNew && (row.flags & kItemNewBit));
    EXPECT_EQ(list->dirty, changed);
  }
}

TEST_F(ItemMergeFinalize, RepairsCountersThatDrifted) {
  auto list = ChannelList();
  insertItem(list.get(), Item(u"a", 5, kItemNewBit));
  insertItem(list.get(), Item(u"b", 4, kReadStateRead));
  // By the inserted flags the true counts are one unread ("a") and one new ("a"). Seven and zero
  // are deliberately wrong values.
  list->unreadCount = 7;  // as a service's read-state change leaves them until resolved
  list->newCount = 0;
  list->dirty = false;
  finalizeStates(list.get(), false);
  EXPECT_TRUE(CountsAreTrue(*list));
  // The flag is set although no item's flags changed: repairing the counters counts as a change.
  EXPECT_TRUE(list->dirty);
}

// ---- Merging ----

class ItemMerge : public ChannelTest {
 protected:
  // Both lists of the channel, each resolved as the refresh resolves them before merging.
  void Merge(ItemList& existing, ItemList& incoming) {
    // This is the refresh's order. Incoming items are resolved keeping their new bits, stored
    // items have theirs cleared, and dirty is reset so the test sees only what mergeInto changes.
    finalizeStates(&incoming, false);
    finalizeStates(&existing, true);
    existing.dirty = false;
    mergeInto(&existing, &incoming);
  }
};

TEST_F(ItemMerge, KnownItemsTakeTheFeedsChangedFields) {
  struct Fields {
    const char16_t* title;
    const char16_t* link;
    const char16_t* description;
    const char16_t* content;
    platform::FileTime modified;
  };
  struct Row {
    const char* name;
    Fields stored, incoming, expected;
    bool dirty;
  };
  const std::vector<Row> rows = {
      {"unchanged", {u"t", u"l", u"d", u"c", 1}, {u"t", u"l", u"d", u"c", 1},
       {u"t", u"l", u"d", u"c", 1}, false},
      {"title changed", {u"t", u"l", u"d", nullptr, 0}, {u"T", u"l", u"d", nullptr, 0},
       {u"T", u"l", u"d", nullptr, 0}, true},
      {"absent incoming texts change nothing", {u"t", u"l", u"d", u"c", 0},
       {u"t", u"l", nullptr, nullptr, 0}, {u"t", u"l", u"d", u"c", 0}, false},
      {"description and content arrive", {u"t", u"l", nullptr, nullptr, 0},
       {u"t", u"l", u"d2", u"c2", 0}, {u"t", u"l", u"d2", u"c2", 0}, true},
      {"modified date follows", {u"t", u"l", u"d", nullptr, 5}, {u"t", u"l", u"d", nullptr, 9},
       {u"t", u"l", u"d", nullptr, 9}, true},
      // Same guid "g", incoming without a link: its address is its guid, which differs from
      // the stored link, so the stored link goes (the feed's own address is now the guid).
      {"a dropped link gives way to the guid", {u"t", u"l", u"d", nullptr, 0},
       {u"t", nullptr, u"d", nullptr, 0}, {u"t", nullptr, u"d", nullptr, 0}, true},
  };
  // Null fields are left unset, so they read back as "(null)" through the expect lambda below.
  // Both items get guid "g", and both get date 100 in the loop, which is how the incoming item
  // matches the stored one.
  auto fill = [](FeedItem& item, const Fields& f) {
    if (f.title) item.title = f.title;
    if (f.link) item.link = f.link;
    if (f.description) item.description = f.description;
    if (f.content) item.content = f.content;
    item.modified = f.modified;
    item.guid = u"g";
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto existing = ChannelList();
    auto incoming = ChannelList();
    auto stored = std::make_unique<FeedItem>();
    fill(*stored, row.stored);
    stored->date = 100;
    FeedItem* kept = insertItem(existing.get(), std::move(stored));
    auto fresh = std::make_unique<FeedItem>();
    fill(*fresh, row.incoming);
    fresh->date = 100;
    // Parser flags make the incoming item resolve the way a freshly parsed one does.
    fresh->flags = kParsedItemFlags;
    insertItem(incoming.get(), std::move(fresh));
    Merge(*existing, *incoming);
    // The match leaves one item, not two.
    EXPECT_EQ(existing->totalCount, 1);
    // A null expected text means the field must have no value, which Utf8 renders as "(null)".
    auto expect = [](const OptionalText& got, const char16_t* want) {
      EXPECT_EQ(Utf8(got), want ? Utf8(std::u16string(want)) : "(null)");
    };
    expect(kept->title, row.expected.title);
    expect(kept->link, row.expected.link);
    expect(kept->description, row.expected.description);
    expect(kept->content, row.expected.content);
    EXPECT_EQ(kept->modified, row.expected.modified);
    EXPECT_EQ(existing->dirty, row.dirty);
  }
}

// The service verdict is taken over only when the stored post id already equals the incoming one.
// In "a post id arrives" the id is copied, but the item stays unread with service field 2. In "a
// new post id replaces" it stays unread with 0. A missing incoming post id keeps the stored id and
// read state.
TEST_F(ItemMerge, PostIdsAndTheServicesReadState) {
  struct Row {
    const char* name;
    const char16_t* storedPost;
    uint32_t storedFlags;
    const char16_t* incomingPost;
    uint32_t incomingService;
    const char* expectedPost;
    bool expectedRead;
    uint32_t expectedService;
  };
  const std::vector<Row> rows = {
      {"a post id arrives", nullptr, kReadStateUnread | Service(2), u"p1", 1, "p1", false, 2},
      {"a new post id replaces", u"p0", kReadStateUnread | Service(0), u"p1", 1, "p1", false, 0},
      {"same post id, the service now says read", u"p1", kReadStateUnread | Service(0), u"p1", 1,
       "p1", true, 1},
      {"same post id, the service now says unread", u"p1", kReadStateRead | Service(1), u"p1", 0,
       "p1", false, 0},
      {"same post id, same verdict", u"p1", kReadStateRead | Service(1), u"p1", 1, "p1", true, 1},
      {"no incoming post id", u"p1", kReadStateRead | Service(1), nullptr, 0, "p1", true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto existing = ChannelList();
    auto incoming = ChannelList();
    auto stored = Item(u"t", 100, row.storedFlags);
    if (row.storedPost) stored->postId = row.storedPost;
    FeedItem* kept = insertItem(existing.get(), std::move(stored));
    // This is undetermined with the row's service verdict, and Merge resolves it before merging.
    // The title and date 100 equal the stored item's.
    auto fresh = Item(u"t", 100, kReadStateUndetermined | kItemNewBit | Service(row.incomingService));
    if (row.incomingPost) fresh->postId = row.incomingPost;
    insertItem(incoming.get(), std::move(fresh));
    Merge(*existing, *incoming);
    EXPECT_EQ(Utf8(kept->postId), row.expectedPost);
    EXPECT_EQ(isRead(kept), row.expectedRead);
    EXPECT_EQ((kept->flags & kServiceReadMask) >> kServiceReadShift, row.expectedService);
    EXPECT_TRUE(CountsAreTrue(*existing));
  }
}

// Stored list: a (date 10, read, new) and b (5, read). Incoming list: n (20), m (7, service read)
// and a (10). The incoming "a" matches the stored one and stays behind, while n and m move in by
// date. The result is n,a,m,b, numbered 0 to 3 by sequence, and the list kind becomes the incoming
// Atom.
TEST_F(ItemMerge, UnknownItemsMoveOverByDateKeepingTheirFlags) {
  auto existing = ChannelList(kFeedRss091);
  insertItem(existing.get(), Item(u"a", 10, kReadStateRead | kItemNewBit));
  insertItem(existing.get(), Item(u"b", 5, kReadStateRead));
  auto incoming = ChannelList(kFeedAtom);
  insertItem(incoming.get(), Item(u"n", 20, kParsedItemFlags));
  // Reported read by the service: the parser clears its new bit.
  insertItem(incoming.get(), Item(u"m", 7, kReadStateUndetermined | Service(1)));
  insertItem(incoming.get(), Item(u"a", 10, kParsedItemFlags));
  Merge(*existing, *incoming);

  EXPECT_EQ(Titles(*existing), "n,a,m,b");
  EXPECT_EQ(existing->kind, kFeedAtom);
  EXPECT_TRUE(existing->dirty);
  EXPECT_TRUE(isNew(nthItem(existing.get(), 1)));
  EXPECT_FALSE(isRead(nthItem(existing.get(), 1)));
  // Merge resolves the stored list with clearNew set, which removes a's new bit.
  EXPECT_FALSE(isNew(nthItem(existing.get(), 2)));  // cleared before the merge
  EXPECT_TRUE(isRead(nthItem(existing.get(), 3)));
  EXPECT_FALSE(isNew(nthItem(existing.get(), 3)));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(nthItem(existing.get(), i)->sequence, i - 1);
  EXPECT_EQ(Titles(*incoming), "a");
  EXPECT_TRUE(CountsAreTrue(*existing));
  EXPECT_TRUE(CountsAreTrue(*incoming, /*channelFollows=*/false));
  // Only "n" arrives new, so the channel counts one new item.
  EXPECT_EQ(channel_->state->newItems, 1);
}

// mergeInto is called directly here, with no resolving and no reset of dirty. An empty incoming
// list leaves the stored kind, dirty flag and picture untouched, even though the incoming list
// differs in both kind and picture.
TEST_F(ItemMerge, AnEmptyIncomingListChangesNothing) {
  auto existing = ChannelList(kFeedRss091);
  insertItem(existing.get(), Item(u"a", 10));
  existing->dirty = false;
  auto incoming = ChannelList(kFeedAtom);
  incoming->imageUrl = u"http://example.com/logo.gif";
  mergeInto(existing.get(), incoming.get());
  EXPECT_EQ(existing->kind, kFeedRss091);
  EXPECT_FALSE(existing->dirty);
  EXPECT_FALSE(existing->imageUrl.has_value());
}

TEST_F(ItemMerge, ChannelPictureAndIconAreQueuedWhenNotStored) {
  // The hook records each picture address queued and checks that it belongs to the fixture's
  // channel.
  std::vector<std::string> queued;
  OfflineTaskHooks hooks;
  hooks.queueImage = [&](std::u16string_view url, uint32_t channelId, bool, bool) {
    EXPECT_EQ(channelId, channel_->id.load());
    queued.push_back(platform::ToUtf8(url));
    return true;
  };
  SetOfflineTaskHooks(hooks);
  const std::string logo = "http://example.com/logo.png";

  struct Row {
    const char* name;
    const char16_t* storedImage;
    bool pictureStored;
    bool faviconKnown;
    std::vector<std::string> expectedQueue;
  };
  // "a known icon not stored" is set up like the second row except for the absoluteFaviconUrl call
  // below. After that call, the merge queues the icon address instead of nothing.
  const std::vector<Row> rows = {
      {"a first picture", nullptr, false, false, {logo}},
      {"the same picture, stored", u"/logo.png", true, false, {}},
      {"the same picture (other case), not stored", u"http://EXAMPLE.com/logo.png", false, false,
       {logo}},
      {"a known icon not stored", u"/logo.png", true, true, {"http://example.com/favicon.ico"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    queued.clear();
    auto existing = ChannelList();
    existing->link = u"http://example.com/blog";
    if (row.storedImage) existing->imageUrl = row.storedImage;
    if (row.faviconKnown) {
      ASSERT_TRUE(absoluteFaviconUrl(existing.get()).has_value());
    }
    insertItem(existing.get(), Item(u"a", 10));
    // The picture's local path comes from the absolute logo address. Each row decides whether a
    // file exists there, and that decides whether the picture is queued.
    const std::u16string picturePath = LocalPathFor(channel_, platform::FromUtf8(logo), kLocalImage);
    ASSERT_FALSE(picturePath.empty());
    if (row.pictureStored) {
      PutFile(picturePath);
    } else {
      (void)platform::DeleteFile(picturePath);  // absent already in some rows
    }
    auto incoming = ChannelList();
    incoming->link = u"http://example.com/";
    incoming->imageUrl = u"/logo.png";  // relative: made absolute with the channel's host
    insertItem(incoming.get(), Item(u"a", 10, kParsedItemFlags));
    // The stored "a" is plain and the incoming "a" carries parser flags. Neither list is resolved
    // before this call.
    mergeInto(existing.get(), incoming.get());
    EXPECT_EQ(queued, row.expectedQueue);
    // Every row ends with the feed's picture, in its absolute form, as the stored one.
    EXPECT_EQ(Utf8(existing->imageUrl), logo);
  }
}

}  // namespace
}  // namespace nubrel
