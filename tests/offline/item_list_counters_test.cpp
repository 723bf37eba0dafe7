// The counters of feeds/item_list.cpp kept true through every operation on a channel's list, the
// channel's cached counts following, and the dirty flag set by changes only. Here, above the
// channel tree, because the channel's counts are what they check.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feeds/item_list.h"
#include "feeds/item_test_support.h"
#include "offline/channel_fixture.h"

namespace nubrel {
namespace {

using testing::At;
using testing::ChannelTest;
using testing::CountsAreTrue;
using testing::Item;
using testing::kDay;

// Items are dated whole days before this fixed time, so in each row item "a" (1 day) is newer than
// "b" (2 days), which is newer than "c" (3 days).
const platform::FileTime kBase = At(2024, 5, 15, 12);

// ---- Counters ----

class ItemListCounters : public ChannelTest {};

// Operation sequences over a list of the channel; after every step the four counters must equal
// a recount and the channel must show the list's unread and new counts.
TEST_F(ItemListCounters, StayTrueAfterEveryOperation) {
  using Step = std::function<void(ItemList&)>;
  // Makes a step that inserts a fresh item dated `days` days before kBase, carrying the given
  // flags unchanged.
  auto insert = [](const char16_t* title, int days, uint32_t flags) -> Step {
    return [=](ItemList& list) { insertItem(&list, Item(title, kBase - days * kDay, flags)); };
  };
  // Makes a step that applies `act` to the n-th item of the list. n is 1-based, matching how
  // nthItem is used elsewhere in these tests.
  auto on = [](int n, std::function<void(FeedItem*)> act) -> Step {
    return [=](ItemList& list) { act(nthItem(&list, n)); };
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  // These are the flags a parser leaves when the service gives no verdict: the state is
  // undetermined, the new bit is set and the service field is 2. The merge tests resolve such an
  // item to unread.
  const uint32_t undetermined = kReadStateUndetermined | kItemNewBit | (2u << kServiceReadShift);
  // Several rows repeat a change (new twice, locked twice, unread twice). A repeated change that
  // alters nothing must not move any counter a second time.
  const std::vector<Row> rows = {
      {"flags of inserted items",
       {insert(u"a", 1, kParsedItemFlags), insert(u"b", 2, kReadStateRead | kItemLockedBit),
        insert(u"c", 0, kItemNewBit)}},
      {"read, unread and undetermined",
       {insert(u"a", 1, undetermined), insert(u"b", 2, kReadStateRead),
        on(1, [](FeedItem* i) { setRead(i, true); }), on(1, [](FeedItem* i) { setRead(i, false); }),
        on(2, [](FeedItem* i) { setRead(i, false); }), on(2, [](FeedItem* i) { setRead(i, false); })}},
      {"new and locked toggled twice",
       {insert(u"a", 1, 0), on(1, [](FeedItem* i) { setNew(i, true); }),
        on(1, [](FeedItem* i) { setNew(i, true); }), on(1, [](FeedItem* i) { setLocked(i, true); }),
        on(1, [](FeedItem* i) { setLocked(i, true); }),
        on(1, [](FeedItem* i) { setNew(i, false); }),
        on(1, [](FeedItem* i) { setLocked(i, false); })}},
      {"unlink and delete",
       {insert(u"a", 1, kItemNewBit | kItemLockedBit), insert(u"b", 2, kReadStateRead),
        insert(u"c", 3, 0), [](ItemList& l) { (void)unlinkItem(nthItem(&l, 2)); },
        [](ItemList& l) { deleteItem(nthItem(&l, 1)); },
        [](ItemList& l) { deleteItem(nthItem(&l, 1)); }}},
      {"mark all and resolve",
       {insert(u"a", 1, undetermined), insert(u"b", 2, kReadStateRead | kItemNewBit),
        [](ItemList& l) { markAll(&l, true); }, [](ItemList& l) { markAll(&l, false); },
        [](ItemList& l) { finalizeStates(&l, false); },
        [](ItemList& l) { finalizeStates(&l, true); }}},
      {"merge and expire",
       {insert(u"a", 1, kReadStateRead), insert(u"b", 2, 0),
        [](ItemList& l) {
          // Builds a second list for the same channel, holding a parsed copy of "b" and a newer
          // item "n". Both lists are resolved the way ItemMerge::Merge resolves them: the incoming
          // one keeps its new bits and the stored one has them cleared.
          auto incoming = newList(l.channel, kFeedRss20);
          insertItem(incoming.get(), Item(u"b", kBase - 2 * kDay, kParsedItemFlags));
          insertItem(incoming.get(), Item(u"n", kBase, kParsedItemFlags));
          finalizeStates(incoming.get(), false);
          finalizeStates(&l, true);
          mergeInto(&l, incoming.get());
          // The incoming list is not the channel's own list, so only its four counters are checked
          // against a recount, not the channel's counts.
          EXPECT_TRUE(CountsAreTrue(*incoming, /*channelFollows=*/false));
        },
        [](ItemList& l) { expire(&l, u"1i", u"1i"); }}},
      {"copies inserted",
       {insert(u"a", 1, kItemNewBit | kItemLockedBit),
        [](ItemList& l) { insertItem(&l, copyItem(l.first)); },
        on(2, [](FeedItem* i) { setRead(i, true); })}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from an empty list of the channel, so no row inherits counts from the rows
    // before it.
    auto list = ChannelList();
    for (size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      row.steps[i](*list);
      // ASSERT returns from the whole test, so the first step whose counters drift also stops
      // every later row.
      ASSERT_TRUE(CountsAreTrue(*list));
    }
  }
}

// The rows run in order on one item that starts read. So "read again", "new again", "service
// unread again" and "mark all unread" are no-ops only because of the state left by earlier rows.
// For example, "mark all unread" comes after "unread", so the single item is already unread.
TEST_F(ItemListCounters, ChangesMarkTheListDirtyAndNoChangeDoesNot) {
  auto list = ChannelList();
  FeedItem* item = insertItem(list.get(), Item(u"a", kBase, kReadStateRead));
  ASSERT_NE(item, nullptr);
  struct Row {
    const char* name;
    std::function<void()> act;
    bool dirties;
  };
  const std::vector<Row> rows = {
      {"read again", [&] { setRead(item, true); }, false},
      {"unread", [&] { setRead(item, false); }, true},
      {"new", [&] { setNew(item, true); }, true},
      {"new again", [&] { setNew(item, true); }, false},
      {"locked", [&] { setLocked(item, true); }, true},
      {"service unread again", [&] { setServiceRead(item, false); }, false},
      {"service read", [&] { setServiceRead(item, true); }, true},
      {"enclosure state without enclosure",
       [&] { setEnclosureState(item, kEnclosureRetrieved); }, false},
      {"mark all unread when all are", [&] { markAll(list.get(), false); }, false},
      {"resolve with nothing to resolve", [&] { finalizeStates(list.get(), false); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The flag is cleared before every row so that each expectation sees only that row's own
    // change.
    list->dirty = false;
    row.act();
    EXPECT_EQ(list->dirty, row.dirties);
  }
}

}  // namespace
}  // namespace nubrel
