// Items and lists: insertion by date, item identity and keys, the flag setters, walks and copies,
// and the hooks through which items reach their channel and files. The counters on a channel's
// list are tests/offline/item_list_counters_test.cpp's.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feeds/item_list.h"
#include "feeds/item_test_support.h"
#include "platform/utf.h"
#include "shared/text.h"

namespace nubrel {
namespace {

using testing::At;
using testing::CountsAreTrue;
using testing::Item;
using testing::kDay;
using testing::Titles;
using testing::Utf8;

// One fixed time shared by the flag and hook tests, so the items' order and counts never depend on
// the clock.
const platform::FileTime kBase = At(2024, 5, 15, 12);

// ---- Flags ----

TEST(ItemListFlags, SettersReturnThePreviousValue) {
  // Each setter answers with the value its flag held before the call, and setNew also moves the
  // list's newCount, here 0 to 1 and back to 0.
  auto list = newList(nullptr, kFeedRss20);
  FeedItem* item = insertItem(list.get(), Item(u"a", kBase, kReadStateUndetermined));
  EXPECT_FALSE(setRead(item, true));  // undetermined was not "read"
  EXPECT_TRUE(setRead(item, false));
  EXPECT_FALSE(setNew(item, true));
  EXPECT_EQ(list->newCount, 1);
  EXPECT_TRUE(setNew(item, false));
  EXPECT_EQ(list->newCount, 0);
  EXPECT_FALSE(setLocked(item, true));
  // Locking an item that is already locked still succeeds, and it returns true because that was
  // the value it already had.
  EXPECT_TRUE(setLocked(item, true));
  EXPECT_FALSE(setServiceRead(item, true));
  // Setting service-read to true stores 1 in the field that kServiceReadMask selects; the shift
  // brings that field down to compare it.
  EXPECT_EQ((item->flags & kServiceReadMask) >> kServiceReadShift, 1u);
  EXPECT_TRUE(serviceRead(item));
}

TEST(ItemListFlags, EnclosureStatesAreStoredOnlyWhenValid) {
  auto item = Item(u"a", kBase);
  // The item has no enclosure yet, so the state is not stored and the call reports NotRetrieved;
  // the length also falls back to -1.
  EXPECT_EQ(setEnclosureState(item.get(), kEnclosureRetrieved), kEnclosureNotRetrieved);
  EXPECT_EQ(getEnclosureState(item.get()), kEnclosureNotRetrieved);
  EXPECT_EQ(enclosureLength(item.get()), -1);
  item->enclosure = new Enclosure;
  item->enclosure->type = u"audio/mpeg";
  EXPECT_FALSE(hasEnclosure(item.get()));  // no URL yet
  item->enclosure->url = u"http://example.com/a.mp3";
  EXPECT_TRUE(hasEnclosure(item.get()));
  // Once the enclosure has a URL, states are stored, and each call returns the state it replaces.
  EXPECT_EQ(setEnclosureState(item.get(), kEnclosurePending), kEnclosureNotRetrieved);
  // 9 is not a valid EnclosureState, so it is refused: the call returns the stored Pending and the
  // next line shows Pending kept.
  EXPECT_EQ(setEnclosureState(item.get(), static_cast<EnclosureState>(9)), kEnclosurePending);
  EXPECT_EQ(getEnclosureState(item.get()), kEnclosurePending);
  setEnclosureStateText(item.get(), std::u16string_view(u"failed \"here\""));
  EXPECT_EQ(testing::Utf8(item->enclosure->stateText), "failed \"here\"");
  // The major type is the part of the MIME type before the slash, so "audio/mpeg" gives "audio".
  EXPECT_EQ(testing::Utf8(enclosureMajorType(item.get())), "audio");
}

// Every entry point takes a null item or list and returns its neutral value instead of failing;
// forEachItem gives 1 here, as it does for an empty list below.
TEST(ItemListFlags, NullItemsAndListsAreHarmless) {
  EXPECT_FALSE(setRead(nullptr, true));
  EXPECT_FALSE(isNew(nullptr));
  EXPECT_EQ(title(nullptr), nullptr);
  EXPECT_EQ(linkOrGuid(nullptr), nullptr);
  EXPECT_EQ(itemKey(nullptr), 0u);
  EXPECT_EQ(insertItem(nullptr, Item(u"a", 1)), nullptr);
  EXPECT_EQ(unlinkItem(nullptr), nullptr);
  EXPECT_FALSE(markAll(nullptr, true));
  EXPECT_FALSE(expire(nullptr, u"1i", u"1i"));
  EXPECT_EQ(nthItem(nullptr, 1), nullptr);
  EXPECT_EQ(forEachItem(nullptr, nullptr, nullptr), 1);
  mergeInto(nullptr, nullptr);
  finalizeStates(nullptr, true);
  deleteItem(nullptr);
}

// ---- Insertion ----

TEST(ItemListInsertion, NewestFirstWithEqualDatesAfterAndZeroDatesLast) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char16_t*, platform::FileTime>> inserted;
    std::string expected;
  };
  // Insertion keeps newest dates first, and an item whose date equals one already present goes
  // after it. A zero date goes to the end, after earlier zeros. In the last row, c30 and a10 come
  // first; b20 then lands between them, and d5 lands after a.
  const std::vector<Row> rows = {
      {"newest first arrives in order", {{u"c", 30}, {u"b", 20}, {u"a", 10}}, "c,b,a"},
      {"oldest first is reversed", {{u"a", 10}, {u"b", 20}, {u"c", 30}}, "c,b,a"},
      {"an equal date goes after", {{u"x", 20}, {u"y", 20}, {u"z", 20}}, "x,y,z"},
      {"equal dates after, before older", {{u"old", 10}, {u"x", 20}, {u"y", 20}}, "x,y,old"},
      {"zero dates to the end", {{u"z1", 0}, {u"a", 10}, {u"z2", 0}, {u"b", 20}}, "b,a,z1,z2"},
      {"a newer one in the middle", {{u"c", 30}, {u"a", 10}, {u"b", 20}, {u"d", 5}}, "c,b,a,d"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto list = newList(nullptr, kFeedRss20);
    for (const auto& [name, date] : row.inserted) insertItem(list.get(), Item(name, date));
    EXPECT_EQ(Titles(*list), row.expected);
    // The list's counters are checked after every row, so a wrong order and wrong counts are
    // caught together.
    EXPECT_TRUE(CountsAreTrue(*list));
  }
}

// Removing the items at the end, then appending again, must append after the new last item,
// not after the one that was removed.
TEST(ItemListInsertion, AppendsAfterTheTailLeftByUnlinking) {
  auto list = newList(nullptr, kFeedRss20);
  // i runs from 5 down to 1, so titles a to e get dates 50, 40, 30, 20, 10 and arrive in order.
  for (int i = 5; i >= 1; --i) {
    insertItem(list.get(), Item(std::u16string(1, static_cast<char16_t>(u'a' + 5 - i)), i * 10));
  }
  ASSERT_EQ(Titles(*list), "a,b,c,d,e");
  // The returned owners, dropped at once, free the items.
  (void)unlinkItem(nthItem(list.get(), 5));
  (void)unlinkItem(nthItem(list.get(), 4));
  // With d and e unlinked, c (30) is the tail. f (1) follows it, g (25) fits between c and f, and
  // h (1) goes after f because equal dates go after.
  insertItem(list.get(), Item(u"f", 1));
  insertItem(list.get(), Item(u"g", 25));
  insertItem(list.get(), Item(u"h", 1));
  EXPECT_EQ(Titles(*list), "a,b,c,g,f,h");
  EXPECT_TRUE(CountsAreTrue(*list));
  while (list->first) (void)unlinkItem(list->first);
  insertItem(list.get(), Item(u"i", 7));
  insertItem(list.get(), Item(u"j", 3));
  EXPECT_EQ(Titles(*list), "i,j");
}

TEST(ItemListInsertion, AnItemStillInAListIsRefused) {
  auto a = newList(nullptr, kFeedRss20);
  auto b = newList(nullptr, kFeedRss20);
  FeedItem* item = insertItem(a.get(), Item(u"x", 5));
  // The item still points at list a, so b refuses it and returns null; a keeps the item and b
  // stays empty.
  EXPECT_EQ(insertItem(b.get(), std::unique_ptr<FeedItem>(item)), nullptr);
  EXPECT_EQ(Titles(*a), "x");
  EXPECT_EQ(b->totalCount, 0);
}

// ---- Identity ----

TEST(ItemListIdentity, SameItemRules) {
  struct Side {
    const char16_t* guid;
    const char16_t* link;
    const char16_t* title;
    platform::FileTime date;
  };
  struct Row {
    const char* name;
    Side existing, incoming;
    bool same;
  };
  // Equal guids decide on their own, compared case by case, and unequal guids make the items
  // differ. Items with no guid, link or title at all match whatever their dates. Otherwise link
  // and title must both match, and a missing side counts as different. When only one side has a
  // guid, the dates must also be equal unless one of them is zero.
  const std::vector<Row> rows = {
      {"equal guids, all else differs", {u"g", u"l1", u"t1", 1}, {u"g", u"l2", u"t2", 2}, true},
      {"guids differ in case", {u"g", u"l", u"t", 1}, {u"G", u"l", u"t", 1}, false},
      {"nothing at all", {nullptr, nullptr, nullptr, 0}, {nullptr, nullptr, nullptr, 5}, true},
      {"links differ", {nullptr, u"a", u"t", 0}, {nullptr, u"b", u"t", 0}, false},
      {"one link only", {nullptr, u"a", u"t", 0}, {nullptr, nullptr, u"t", 0}, false},
      {"titles differ", {nullptr, u"a", u"t", 0}, {nullptr, u"a", u"u", 0}, false},
      {"one title only", {nullptr, u"a", nullptr, 0}, {nullptr, u"a", u"t", 0}, false},
      {"guid on one side, a zero date", {nullptr, u"a", u"t", 0}, {u"g", u"a", u"t", 9}, true},
      {"guid on one side, equal dates", {u"g", u"a", u"t", 9}, {nullptr, u"a", u"t", 9}, true},
      {"guid on one side, dates differ", {nullptr, u"a", u"t", 8}, {u"g", u"a", u"t", 9}, false},
      {"no guids, same link and title", {nullptr, u"a", u"t", 8}, {nullptr, u"a", u"t", 9}, true},
  };
  // Only the columns given are set, so a nullptr column leaves that field absent rather than
  // empty.
  auto make = [](const Side& side) {
    auto item = std::make_unique<FeedItem>();
    if (side.guid) item->guid = side.guid;
    if (side.link) item->link = side.link;
    if (side.title) item->title = side.title;
    item->date = side.date;
    return item;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sameItem(make(row.existing).get(), make(row.incoming).get()), row.same);
  }
}

TEST(ItemListIdentity, KeyIsTheCrcOfGuidElseTitle) {
  auto withGuid = Item(u"Title", 1);
  withGuid->guid = u"urn:x:\u00e9";
  auto titleOnly = Item(u"Title \u20ac", 1);
  auto neither = std::make_unique<FeedItem>();
  // The key is the CRC of the guid when there is one, else of the title; the test support computes
  // that CRC independently. An item with neither gets key 0.
  EXPECT_EQ(itemKey(withGuid.get()), testing::BitwiseCrcOfText(u"urn:x:\u00e9"));
  EXPECT_EQ(itemKey(titleOnly.get()), testing::BitwiseCrcOfText(u"Title \u20ac"));
  EXPECT_EQ(itemKey(neither.get()), 0u);

  auto list = newList(nullptr, kFeedRss20);
  insertItem(list.get(), Item(u"first", 3));
  FeedItem* second = insertItem(list.get(), std::move(titleOnly));
  EXPECT_EQ(findByKey(list.get(), itemKey(second)), second);
  // 12345 is a key that no item in this two-item list has, so the lookup finds nothing.
  EXPECT_EQ(findByKey(list.get(), 12345), nullptr);
}

// ---- Walks and copies ----

TEST(ItemListWalks, NthAndForEach) {
  auto list = newList(nullptr, kFeedRss20);
  // Titles "1" to "4" get dates 9 down to 6, so newest-first order keeps them in counting order
  // for the positional checks.
  for (int i = 1; i <= 4; ++i) insertItem(list.get(), Item(std::u16string(1, u'0' + i), 10 - i));
  EXPECT_EQ(testing::Utf8(nthItem(list.get(), 1)->title), "1");
  EXPECT_EQ(testing::Utf8(nthItem(list.get(), 4)->title), "4");
  EXPECT_EQ(nthItem(list.get(), 5), nullptr);
  // Positions count from 1; both 0 and one past the end give null.
  EXPECT_EQ(nthItem(list.get(), 0), nullptr);

  struct Seen {
    std::string titles;
    int stopAfter;
  } seen{"", 3};
  // The callback returns nonzero to go on and 0 to stop. With stopAfter at 3 it returns 7, 7, then
  // 0, so the walk stops after the third item, and that 0 is the walk's result.
  const int result = forEachItem(
      list.get(),
      [](FeedItem* item, void* context) {
        auto& s = *static_cast<Seen*>(context);
        s.titles += testing::Utf8(item->title);
        return --s.stopAfter > 0 ? 7 : 0;
      },
      &seen);
  EXPECT_EQ(seen.titles, "123");
  EXPECT_EQ(result, 0);
  auto empty = newList(nullptr, kFeedRss20);
  EXPECT_EQ(forEachItem(empty.get(), [](FeedItem*, void*) { return 0; }, nullptr), 1);
}

TEST(ItemListWalks, CopyIsDeepAndDetached) {
  auto list = newList(nullptr, kFeedRss20);
  auto original = Item(u"t", 42, kReadStateRead | kItemLockedBit);
  original->link = u"http://l";
  original->guid = u"g";
  original->content = u"c";
  original->postId = u"p";
  original->modified = 43;
  original->sequence = 7;
  // The enclosure holds, in order, state, state text, URL, length and type, as the checks on the
  // copy read back.
  original->enclosure = new Enclosure{kEnclosureError, u"why", u"http://e", 99, u"audio/x"};
  FeedItem* stored = insertItem(list.get(), std::move(original));
  auto copy = copyItem(stored);
  ASSERT_NE(copy, nullptr);
  // A copy belongs to no list and links to no item, so it can be inserted elsewhere.
  EXPECT_EQ(copy->list, nullptr);
  EXPECT_EQ(copy->next, nullptr);
  EXPECT_EQ(copy->flags, stored->flags);
  EXPECT_EQ(copy->sequence, 7);
  EXPECT_EQ(copy->modified, 43u);
  EXPECT_EQ(testing::Utf8(copy->postId), "p");
  ASSERT_NE(copy->enclosure, nullptr);
  EXPECT_NE(copy->enclosure, stored->enclosure);
  EXPECT_EQ(copy->enclosure->length, 99);
  EXPECT_EQ(testing::Utf8(copy->enclosure->stateText), "why");
  // The original's URL is changed after copying to show the copy owns a separate enclosure.
  stored->enclosure->url = u"changed";
  EXPECT_EQ(testing::Utf8(copy->enclosure->url), "http://e");
}

// ---- Hooks ----

// Items reach their channel and their files only through the hooks the folders above set; here
// a token stands for the channel, which items carry but never look into.
class ItemListHooks : public ::testing::Test {
 protected:
  // The hooks capture test locals by reference, so both hook sets are reset before those locals go
  // away and before the next test runs.
  void TearDown() override {
    ResetItemChannelHooks();
    ResetItemFileHooks();
  }
  int token_ = 0;
  // The token's address only serves as a channel identity to compare against; it is never read
  // through.
  ChannelNode* const channel_ = reinterpret_cast<ChannelNode*>(&token_);
};

TEST_F(ItemListHooks, EveryCountChangeReachesTheChannelOfTheList) {
  std::vector<std::string> heard;
  ItemChannelHooks hooks;
  hooks.countsChanged = [&](ChannelNode* channel, int32_t unread, int32_t fresh) {
    EXPECT_EQ(channel, channel_);
    heard.push_back(std::to_string(unread) + "/" + std::to_string(fresh));
  };
  SetItemChannelHooks(hooks);
  auto list = newList(channel_, kFeedRss20);
  FeedItem* a = insertItem(list.get(), Item(u"a", kBase, kItemNewBit));
  insertItem(list.get(), Item(u"b", kBase - kDay, kReadStateRead));
  setRead(a, true);
  setNew(a, false);
  setLocked(a, true);  // no count the channel keeps
  markAll(list.get(), false);
  // Inserting a (unread, new) gives 1/1. Inserting b, already read, still reports 1/1. Reading a
  // gives 0/1, and clearing its new bit gives 0/0. Locking reports nothing. Marking all unread
  // reports once, with both items unread: 2/0.
  EXPECT_EQ(heard, (std::vector<std::string>{"1/1", "1/1", "0/1", "0/0", "2/0"}));

  heard.clear();
  auto alone = newList(nullptr, kFeedRss20);
  insertItem(alone.get(), Item(u"c", kBase));
  EXPECT_TRUE(heard.empty());  // a list without a channel tells nobody
}

TEST_F(ItemListHooks, StoredFilesAreAskedForAndDeletedThroughTheFileHooks) {
  auto list = newList(channel_, kFeedRss20);
  FeedItem* kept = insertItem(list.get(), Item(u"kept", kBase));
  FeedItem* old = insertItem(list.get(), Item(u"old", kBase - kDay));
  FeedItem* gone = insertItem(list.get(), Item(u"gone", kBase - 2 * kDay));
  list->link = u"http://example.com/";
  EXPECT_FALSE(enclosureRetrieved(kept));  // no hooks: no item has a stored file
  EXPECT_FALSE(webContentCached(kept));

  std::vector<std::string> calls;
  ItemFileHooks hooks;
  // The file hooks alone decide what is stored: only kept has a retrieved enclosure and only old
  // has cached web content.
  hooks.enclosureStored = [&](const FeedItem* item) { return item == kept; };
  hooks.webContentStored = [&](const FeedItem* item) { return item == old; };
  hooks.deleteFiles = [&](FeedItem* item, ChannelNode* channel) {
    EXPECT_EQ(channel, channel_);
    EXPECT_NE(item->list, nullptr);  // asked while the item still knows its list
    calls.push_back("delete " + Utf8(item->title));
  };
  hooks.channelImageStored = [&](ChannelNode* channel, std::u16string_view url) {
    EXPECT_EQ(channel, channel_);
    calls.push_back("stored? " + platform::ToUtf8(url));
    return false;
  };
  hooks.fetchChannelImage = [&](ChannelNode* channel, std::u16string_view url) {
    EXPECT_EQ(channel, channel_);
    calls.push_back("fetch " + platform::ToUtf8(url));
  };
  SetItemFileHooks(hooks);
  EXPECT_TRUE(enclosureRetrieved(kept));
  EXPECT_FALSE(enclosureRetrieved(old));
  EXPECT_TRUE(webContentCached(old));
  EXPECT_FALSE(webContentCached(kept));

  // Deleting an item first asks the hook to delete its files, which is the first call recorded.
  deleteItem(gone);
  // This expire removes old, deleting its files through the same hook, and leaves only kept in the
  // list.
  EXPECT_TRUE(expire(list.get(), u"1i", u"1i"));
  auto incoming = newList(channel_, kFeedRss20);
  incoming->link = u"http://example.com/";
  incoming->imageUrl = u"/logo.png";
  insertItem(incoming.get(), Item(u"kept", kBase, kParsedItemFlags));
  mergeInto(list.get(), incoming.get());  // a new picture: fetched without asking
  mergeInto(list.get(), incoming.get());  // the same picture: fetched again as it is not stored
  EXPECT_EQ(calls, (std::vector<std::string>{"delete gone", "delete old",
                                             "fetch http://example.com/logo.png",
                                             "stored? http://example.com/logo.png",
                                             "fetch http://example.com/logo.png"}));
  // After both merges the list still holds a single "kept"; the incoming item with the same title
  // and date was not added as a second item.
  EXPECT_EQ(Titles(*list), "kept");
}

}  // namespace
}  // namespace nubrel
