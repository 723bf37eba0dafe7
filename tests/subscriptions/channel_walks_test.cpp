// Walks over the channel tree and what rides on them: WalkTree's flags, the cached counts, marking
// all items, the channel navigator, merging imported trees, due channels, Clippings, the refresh
// walks and saving a channel's files, every channel's in one batch.
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "channel_tree_fixture.h"
#include "feeds/dates.h"
#include "feeds/item_list.h"
#include "shared/buffered_file_writer.h"

namespace nubrel {
namespace {

using testing::HostExists;

// ---- WalkTree ----

class ChannelWalksTest : public testing::TreeFixture {
 protected:
  // Builds My Channels( A(A1, A2), B, C(C1) ) under the fixture's root, so each flag row below can
  // be checked against one known pre-order; A is kept because half of the rows start from it.
  void SetUp() override {
    TreeFixture::SetUp();
    a_ = Folder(root_, u"A");
    Channel(a_, u"A1", u"http://a1/");
    Channel(a_, u"A2", u"http://a2/");
    Channel(root_, u"B", u"http://b/");
    ChannelNode* c = Folder(root_, u"C");
    Channel(c, u"C1", u"http://c1/");
  }

  // Context handed to Record through WalkTree's void pointer; depth stays -1, and so is left out
  // of the log, unless the walk writes a depth into it.
  struct Visits {
    int depth = -1;  // first word: where flag 128 stores the depth
    std::string log;
    std::string stopAt;
  };
  // Callback for WalkTree: appends the node's title, then ":depth" when a depth was stored and
  // "/flags" when the walk passed nonzero flags, so one string shows order, depth and flags
  // together. Returning 0 for the title in stopAt ends the walk, and WalkTree then returns 0, as
  // the "A2" row shows.
  static int Record(ChannelNode* node, void* context, uint32_t flags) {
    auto* visits = static_cast<Visits*>(context);
    if (!visits->log.empty()) visits->log += " ";
    visits->log += TitleOf(node);
    if (visits->depth >= 0) visits->log += ":" + std::to_string(visits->depth);
    if (flags) visits->log += "/" + std::to_string(flags);
    return TitleOf(node) == visits->stopAt ? 0 : 1;
  }

  ChannelNode* a_ = nullptr;
};

// Each row pairs a start node and flags with the expected visit log and return value; starting
// from the root with only kWalkSkipStart visits nothing, since children were not asked for, and
// still returns 1.
TEST_F(ChannelWalksTest, FlagsChooseWhatIsVisited) {
  struct Row {
    bool fromRoot;  // else from A, the root's first child
    uint32_t flags;
    const char* stopAt;
    const char* expected;
    int result;
  } rows[] = {
      {true, kWalkChildren | kWalkSkipStart, "", "A A1 A2 B C C1", 1},
      {false, kWalkSiblings | kWalkChildren, "", "A A1 A2 B C C1", 1},
      {false, 0, "", "A", 1},
      {false, kWalkChildren, "", "A A1 A2", 1},
      {false, kWalkSiblings, "", "A B C", 1},
      {false, kWalkSiblings | kWalkSkipStart, "", "B/64 C/64", 1},
      {true, kWalkChildren | kWalkStoreDepth, "", "My Channels:0 A:1 A1:2 A2:2 B:1 C:1 C1:2", 1},
      {true, kWalkChildren, "A2", "My Channels A A1 A2", 0},
      {true, kWalkSkipStart, "", "", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.fromRoot ? "root" : "A") + " flags " + std::to_string(row.flags));
    // A fresh context per row, so no log, depth or stop title from one row leaks into the next.
    Visits visits;
    visits.stopAt = row.stopAt;
    if (!(row.flags & kWalkStoreDepth)) visits.depth = -1;
    // With kWalkStoreDepth the walk writes each node's depth into the first word of the context
    // before calling back, giving My Channels:0, A:1, A1:2 and so on.
    const int result = WalkTree(row.fromRoot ? root_ : a_, Record, row.flags, &visits);
    EXPECT_EQ(visits.log, row.expected);
    EXPECT_EQ(result, row.result);
  }
}

// ---- Counts and marking ----

class ChannelWalksCountTest : public testing::TreeFixture {
 protected:
  // A list of `items` items; the first `unread` unread, the first `fresh` new, the first
  // `enclosures` with an enclosure.
  static std::unique_ptr<ItemList> MakeList(int items, int unread, int fresh, int enclosures) {
    // The list is made with no owning node; AttachItems later hangs it on a channel.
    auto list = newList(nullptr, kFeedRss20);
    for (int i = 0; i < items; ++i) {
      auto item = std::make_unique<FeedItem>();
      // For MakeList(5, 3, 2, 2): items 0 to 2 are unread and 3 and 4 read, items 0 and 1 are new,
      // and items 0 and 1 carry an enclosure.
      item->flags = (i < unread ? kReadStateUnread : kReadStateRead) | (i < fresh ? kItemNewBit : 0);
      item->date = 1000 - static_cast<platform::FileTime>(i);  // keeps the order above
      if (i < enclosures) {
        item->enclosure = new Enclosure;
        item->enclosure->url = u"http://media/" + platform::FromUtf8(std::to_string(i)) + u".mp3";
      }
      insertItem(list.get(), std::move(item));
    }
    return list;
  }
};

// X holds 5 items (3 unread, 2 new, 2 enclosures) inside F, Y holds 2 (1 unread, 1 enclosure) at
// the top, and Z has neither list nor counts, so the whole-tree totals are 7, 4 and 2.
TEST_F(ChannelWalksCountTest, CachedCountsAreUsedAndMissingOnesCountedAndStored) {
  ChannelNode* folder = Folder(root_, u"F");
  ChannelNode* x = Channel(folder, u"X", u"http://x/");
  ChannelNode* y = Channel(root_, u"Y", u"http://y/");
  ChannelNode* unloaded = Channel(root_, u"Z", u"http://z/");
  AttachItems(x, MakeList(5, 3, 2, 2));
  AttachItems(y, MakeList(2, 1, 0, 1));
  const uint32_t everything = kWalkChildren | kWalkSkipStart;

  EXPECT_EQ(CountItems(root_, everything, kCountAll), 7);
  EXPECT_EQ(CountItems(root_, everything, kCountUnread), 4);
  EXPECT_EQ(CountItems(root_, everything, kCountNew), 2);
  // Starting at F with kWalkChildren counts F itself plus X; the folder has no items, so only X's
  // 3 unread show.
  EXPECT_EQ(CountItems(folder, kWalkChildren, kCountUnread), 3);

  // A cached count wins over the list: drawing must not walk item lists.
  SetCounts(x, 40, 2);
  // X's cached unread of 40 replaces the 3 in its list, and Y's 1 is added: 40 + 1 = 41.
  EXPECT_EQ(CountItems(root_, everything, kCountUnread), 41);

  // Not yet counted: counted over the list, then cached (and the state to be saved).
  x->state->dirty = false;
  // -1 means no enclosure count is cached yet.
  EXPECT_EQ(GetEnclosureCount(x), -1);
  // Counted over the lists: X's 2 plus Y's 1.
  EXPECT_EQ(CountItems(root_, everything, kCountEnclosures), 3);
  EXPECT_EQ(GetEnclosureCount(x), 2);
  EXPECT_EQ(GetEnclosureCount(y), 1);
  EXPECT_TRUE(x->state->dirty);
  x->items->first->enclosure->url.reset();  // the cache is not looked behind again
  // Flags 0 visit X alone; with one enclosure URL gone a recount would differ, so 2 shows the
  // cached value was read.
  EXPECT_EQ(CountItems(x, 0, kCountEnclosures), 2);

  // Nothing is stored on disk: no enclosure or page counts as stored.
  EXPECT_EQ(CountItems(root_, everything, kCountCachedEnclosures), 0);
  EXPECT_EQ(GetCachedEnclosures(x), 0);
  EXPECT_EQ(CountItems(root_, everything, kCountCachedWeb), 0);

  // A channel without a list and without a count adds nothing and stays uncounted.
  EXPECT_EQ(GetUnreadItems(unloaded), -1);
  // Even with a kind outside the known ones, a channel with no list and no cache adds 0.
  EXPECT_EQ(CountItems(unloaded, 0, static_cast<CountKind>(99)), 0);
}

// Y has a cached unread count of 6 and X has neither list nor count, so only X should go through
// the loader hook.
TEST_F(ChannelWalksCountTest, ListsComeThroughTheLoaderHookWhenOneIsSet) {
  ChannelNode* x = Channel(root_, u"X", u"http://x/");
  ChannelNode* y = Channel(root_, u"Y", u"http://y/");
  SetCounts(y, 6, 0);
  std::vector<std::string> loaded;
  ChannelTreeHooks hooks;
  hooks.loadItems = [&](ChannelNode* node) -> ItemList* {
    loaded.push_back(TitleOf(node));
    // The hook attaches a list only when the node has none, so a second call would return the same
    // list.
    if (!node->items) AttachItems(node, MakeList(4, 4, 0, 0));
    return node->items.get();
  };
  SetChannelTreeHooks(hooks);
  // X's 4 loaded unread plus Y's cached 6.
  EXPECT_EQ(CountItems(root_, kWalkChildren | kWalkSkipStart, kCountUnread), 10);
  EXPECT_EQ(loaded, std::vector<std::string>{"X"});  // Y was cached; folders never load
  // The count taken over the loaded list is now cached on X.
  EXPECT_EQ(GetUnreadItems(x), 4);
}

// X inside F has 3 items, 2 of them unread; Y at the top has 2, both unread.
TEST_F(ChannelWalksCountTest, MarkingAllItemsUpdatesTheCachedCounts) {
  ChannelNode* folder = Folder(root_, u"F");
  ChannelNode* x = Channel(folder, u"X", u"http://x/");
  ChannelNode* y = Channel(root_, u"Y", u"http://y/");
  AttachItems(x, MakeList(3, 2, 0, 0));
  AttachItems(y, MakeList(2, 2, 0, 0));

  // Marks read (second argument true) through F and its children (third true); returns true
  // because X's items changed.
  EXPECT_TRUE(MarkAllItems(folder, true, true));
  EXPECT_EQ(GetUnreadItems(x), 0);
  EXPECT_EQ(GetUnreadItems(y), 2);  // outside the folder
  // Nothing is left to change, so false.
  EXPECT_FALSE(MarkAllItems(folder, true, true));
  // Without descending only F itself is marked, and it has no items.
  EXPECT_FALSE(MarkAllItems(folder, false, false));  // the folder alone has no items
  // Marks every item unread across the tree: X goes back to 3 and Y stays at 2, so 5 unread.
  EXPECT_TRUE(MarkAllItems(root_, false, true));
  EXPECT_EQ(GetUnreadItems(x), 3);
  EXPECT_EQ(CountItems(root_, kWalkChildren, kCountUnread), 5);
}

// ---- The channel navigator ----

class ChannelWalksNavigatorTest : public testing::TreeFixture {
 protected:
  // root( F1(c1, c2), c3, F2( F3(c4) ), F4(), c5 )
  void SetUp() override {
    // Builds root( F1(c1, c2), c3, F2( F3(c4) ), F4(), c5 ): a folder at the start, folders nested
    // two deep and an empty one, so the navigator must descend, climb and skip.
    TreeFixture::SetUp();
    ChannelNode* f1 = Folder(root_, u"F1");
    Channel(f1, u"c1", u"http://c1/");
    Channel(f1, u"c2", u"http://c2/");
    Channel(root_, u"c3", u"http://c3/");
    ChannelNode* f2 = Folder(root_, u"F2");
    ChannelNode* f3 = Folder(f2, u"F3");
    Channel(f3, u"c4", u"http://c4/");
    Folder(root_, u"F4");
    Channel(root_, u"c5", u"http://c5/");
    // Indexes every node by title, root included, for the rows below.
    for (ChannelNode* node = root_; node; node = NextNode(node)) byTitle_[TitleOf(node)] = node;
    // Each channel gets a cached unread count of 0, so the unread-only walks can decide without
    // item lists; the next test raises c2 and c5.
    for (const char* channel : {"c1", "c2", "c3", "c4", "c5"}) SetCounts(byTitle_[channel], 0, 0);
  }
  // Pre-order step: the first child if any, else the next sibling of the nearest node, itself or
  // an ancestor, that has one; climbing past the root gives nullptr, which ends the indexing loop.
  static ChannelNode* NextNode(ChannelNode* node) {  // plain pre-order, for indexing
    if (node->firstChild) return node->firstChild;
    while (node && !node->next) node = node->parent;
    return node ? node->next : nullptr;
  }
  std::map<std::string, ChannelNode*> byTitle_;
};

// Folders are never returned: next from a folder enters at its first channel, previous from a
// folder starts at its last one (F2 gives c4 both ways), the empty F4 is passed over, and nothing
// wraps at either end; "(none)" marks no channel found.
TEST_F(ChannelWalksNavigatorTest, NextAndPreviousChannel) {
  struct Row {
    const char* from;
    const char* next;
    const char* previous;
  } rows[] = {
      {"My Channels", "c1", "c5"},  // a folder with children is entered from its last child
      {"F1", "c1", "c2"},
      {"c1", "c2", "(none)"},
      {"c2", "c3", "c1"},
      {"c3", "c4", "c2"},
      {"F2", "c4", "c4"},
      {"c4", "c5", "c3"},
      {"F4", "c5", "c4"},
      {"c5", "(none)", "c4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.from);
    EXPECT_EQ(TitleOf(NextChannel(byTitle_[row.from], false)), row.next);
    EXPECT_EQ(TitleOf(PreviousChannel(byTitle_[row.from], false)), row.previous);
  }
}

TEST_F(ChannelWalksNavigatorTest, UnreadOnlyStopsAtChannelsWithUnreadItems) {
  SetCounts(byTitle_["c2"], 3, 0);
  SetCounts(byTitle_["c5"], 1, 0);
  // c1 has no unread items, so the first stop from the root is c2; from c2 the zeros at c3 and c4
  // are skipped to reach c5.
  EXPECT_EQ(TitleOf(NextChannel(root_, true)), "c2");
  EXPECT_EQ(TitleOf(NextChannel(byTitle_["c2"], true)), "c5");
  EXPECT_EQ(TitleOf(NextChannel(byTitle_["c5"], true)), "(none)");
  EXPECT_EQ(TitleOf(PreviousChannel(byTitle_["c5"], true)), "c2");
  // c1 has 0 unread, so nothing lies before c2.
  EXPECT_EQ(TitleOf(PreviousChannel(byTitle_["c2"], true)), "(none)");
}

// ---- Matching and merging ----

class ChannelWalksMergeTest : public testing::TreeFixture {};

// The probe `other` is a separate root node whose title and address each row rewrites; a node with
// an address matches a channel only by address, ignoring case, and one without an address, or with
// an empty one, matches a folder by title, ignoring case.
TEST_F(ChannelWalksMergeTest, MatchingByAddressOrByTitleForFolders) {
  ChannelNode* folder = Folder(root_, u"News");
  ChannelNode* channel = Channel(folder, u"Feed", u"http://Example.com/RSS");
  ChannelNode* other = CreateRootNode();
  struct Row {
    std::optional<std::u16string> title;
    std::optional<std::u16string> url;
    ChannelNode* expected;
  } rows[] = {
      {u"Anything", u"http://example.com/rss", channel},
      {u"Feed", u"http://example.com/other", nullptr},
      {u"NEWS", std::nullopt, folder},
      {u"NEWS", u"", folder},
      {u"Feed", std::nullopt, nullptr},  // a channel never matches by title
      {std::nullopt, std::nullopt, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.title.value_or(u"(none)")));
    other->title = row.title;
    other->xmlUrl = row.url;
    EXPECT_EQ(FindMatchingNode(root_, other), row.expected);
  }
  // The probe was never linked under root_, so it is freed on its own.
  FreeTree(other);
}

// The import holds the known address in other case, a node of type "link" with a child, and a new
// folder with two channels, one carrying credentials and sync fields and one typed "RSS".
TEST_F(ChannelWalksMergeTest, ImportAddsNewSubscriptionsUpdatesKnownOnesAndSkipsOtherTypes) {
  ChannelNode* known = Channel(root_, u"Old title", u"http://known/");
  known->description = u"old";

  ChannelNode* imported = CreateRootNode();
  ChannelNode* same = Channel(imported, u"New title", u"HTTP://KNOWN/");
  same->description = u"new";
  ChannelNode* link = Channel(imported, u"A link", u"http://link/");
  link->type = u"link";
  Channel(link, u"Below a link", u"http://below/");
  ChannelNode* folder = Folder(imported, u"Folder");
  ChannelNode* s3 = Channel(folder, u"S3", u"http://s3/");
  s3->userName = u"user";
  s3->password = u"pw";
  s3->syncService = 1;
  s3->syncId = 77;
  ChannelNode* s4 = Channel(folder, u"S4", u"http://s4/");
  s4->type = u"RSS";

  // Added: Folder, S3 and S4, though S4's type reads "RSS"; updated: the known channel; the link
  // node and its child are skipped.
  const MergeCounts first = MergeImportedTree(root_, imported);
  EXPECT_EQ(first.added, 3);
  EXPECT_EQ(first.updated, 1);
  EXPECT_EQ(Shape(root_), "New title,Folder(S3,S4)");
  // Updating copies the imported description over the old one, and the title too, as the shape
  // shows.
  EXPECT_EQ(known->description, u"new");
  // The known channel stays first, Folder follows it, and S3 is Folder's first child.
  ChannelNode* added = root_->firstChild->next->firstChild;
  EXPECT_EQ(added->userName, u"user");
  EXPECT_EQ(added->password, u"pw");
  EXPECT_EQ(added->syncService, 1u);
  EXPECT_EQ(added->syncId, 77u);
  EXPECT_EQ(added->type, std::nullopt);  // a new node is an "rss" node

  // Everything is known now: the folder by its title, the channels by their addresses.
  const MergeCounts again = MergeImportedTree(root_, imported);
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.updated, 4);
  EXPECT_EQ(Shape(root_), "New title,Folder(S3,S4)");
  FreeTree(imported);
}

TEST_F(ChannelWalksMergeTest, ImportMatchesAsFindMatchingNodeWouldAndNeverSubscribesTwice) {
  // Two nodes of the tree share an address: the first in pre-order is the one updated.
  ChannelNode* deep = Folder(root_, u"Deep");
  ChannelNode* first = Channel(deep, u"First", u"http://twice/");
  ChannelNode* second = Channel(root_, u"Second", u"http://twice/");
  ChannelNode* folder = Folder(root_, u"Folder");

  ChannelNode* imported = CreateRootNode();
  Channel(imported, u"Twice renamed", u"HTTP://TWICE/");
  // The same new address twice in one list, and a folder known by its title in other case.
  Channel(imported, u"New", u"http://new/");
  Channel(imported, u"New again", u"http://NEW/");
  ChannelNode* known = Folder(imported, u"FOLDER");
  Channel(known, u"Inside", u"http://inside/");
  Channel(known, u"Inside again", u"http://inside/");

  // Nodes added earlier in the same import are matched by later ones, so New again updates New and
  // Inside again updates Inside; FOLDER matches Folder by title, ignoring case, and renames it.
  const MergeCounts counts = MergeImportedTree(root_, imported);
  EXPECT_EQ(counts.added, 2);    // New, Inside
  EXPECT_EQ(counts.updated, 4);  // Twice, New again, FOLDER, Inside again
  // First comes before Second in pre-order, so only First takes the new title.
  EXPECT_EQ(TitleOf(first), "Twice renamed");
  EXPECT_EQ(TitleOf(second), "Second");
  // New channels at the top level go after the existing nodes.
  EXPECT_EQ(Shape(root_), "Deep(Twice renamed),Second,FOLDER(Inside again),New again");
  EXPECT_EQ(folder->firstChild->xmlUrl, u"http://inside/");
  FreeTree(imported);
}

TEST_F(ChannelWalksMergeTest, CopyingPropertiesAndSettingCredentials) {
  ChannelNode* source = CreateRootNode();
  source->title = u"T";
  source->description = u"D";
  source->xmlUrl = u"http://x/";
  source->htmlUrl = u"http://site/";
  source->userName = u"u";
  source->syncService = 1;
  source->syncId = 5;
  ChannelNode* target = Channel(root_, u"old", u"http://old/");
  target->password = u"old password";
  // Copies from a standalone node; a field absent in the source, like the password here, is
  // cleared on the target.
  CopyNodeProperties(target, source);
  EXPECT_EQ(target->title, u"T");
  EXPECT_EQ(target->description, u"D");
  EXPECT_EQ(target->htmlUrl, u"http://site/");
  EXPECT_EQ(target->userName, u"u");
  EXPECT_EQ(target->password, std::nullopt);
  EXPECT_EQ(target->syncId, 5u);
  // The target is now found under the id computed from the copied title and address.
  EXPECT_EQ(FindNodeById(ComputeChannelId(source->title, source->xmlUrl)), target);
  FreeTree(source);

  ChannelNode* before = Channel(root_, u"before", u"http://b/");
  ChannelNode* folder = Folder(root_, u"F");
  ChannelNode* inner = Channel(folder, u"inner", u"http://i/");
  ChannelNode* after = Channel(root_, u"after", u"http://a/");
  // Clearing the credentials on F leaves inner without a user name.
  SetCredentials(folder, std::nullopt, std::nullopt);
  EXPECT_EQ(inner->userName, std::nullopt);
  // Setting them on F reaches F, its child and the later sibling `after`, but not `before`, which
  // precedes F.
  SetCredentials(folder, u"name", u"secret");
  for (ChannelNode* node : {folder, inner, after}) {
    SCOPED_TRACE(TitleOf(node));
    EXPECT_EQ(node->userName, u"name");
    EXPECT_EQ(node->password, u"secret");
  }
  EXPECT_EQ(before->userName, std::nullopt);
}

// ---- Due channels, Clippings, refresh walks ----

class ChannelWalksUpdateTest : public testing::TreeFixture {};

TEST_F(ChannelWalksUpdateTest, DueWhenTheIntervalHasPassedWithHalfAMinuteOfSlack) {
  // Pinning the clock makes IsUpdateDue and ago() measure from the same instant.
  platform::SystemTime pinned{2024, 5, 0, 10, 18, 28, 26, 0};
  platform::FileTime now = 0;
  // SystemTimeToFileTime returns 0 on success and fills now.
  ASSERT_EQ(platform::SystemTimeToFileTime(pinned, now), 0u);
  platform::PinClock(now);
  // FileTime counts 100-nanosecond ticks, so 10,000,000 of them make one second.
  constexpr platform::FileTime kSecond = 10000000;
  // The ISO date the given minutes and seconds before now; negative minutes give a time ahead of
  // it.
  auto ago = [&](int minutes, int seconds) {
    return formatIsoDate(now - (static_cast<platform::FileTime>(minutes) * 60 + seconds) * kSecond);
  };
  // Due when the time since the last success reaches the interval less 30 seconds: 29:31 of 30
  // minutes is due and 29:29 is not; -1 takes the default 60 minutes, 0 never falls due, and with
  // -1 a loaded feed's hourly period over frequency 2 gives 30 minutes.
  struct Row {
    const char* name;
    int32_t interval;
    std::optional<std::u16string> lastSuccess;
    const char16_t* feedPeriod;  // an item list in memory with this syn:updatePeriod
    bool due;
  } rows[] = {
      {"29:31 of 30", 30, ago(29, 31), nullptr, true},
      {"29:29 of 30", 30, ago(29, 29), nullptr, false},
      {"never by interval", 0, ago(10000, 0), nullptr, false},
      {"default 60, 59:30", -1, ago(59, 30), nullptr, true},
      {"default 60, 59:29", -1, ago(59, 29), nullptr, false},
      {"feed hourly / 2, 29:31", -1, ago(29, 31), u"hourly", true},
      {"own interval beats the feed", 120, ago(61, 0), u"hourly", false},
      {"never succeeded", 60, std::nullopt, nullptr, true},
      {"unreadable date", 60, u"yesterday", nullptr, false},
      {"in the future", 60, ago(-90, 0), nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh channel per row, deleted at the end, so no row's state carries into the next.
    ChannelNode* node = Channel(root_, u"Due", u"http://due/");
    node->state->updateInterval = row.interval;
    node->state->lastSuccess = row.lastSuccess;
    if (row.feedPeriod) {
      // The feed's own period is read from the item list held in memory; frequency 2 halves the
      // hourly period.
      auto list = newList(node, kFeedRdf);
      list->updatePeriod = std::u16string(row.feedPeriod);
      list->updateFrequency = u"2";
      node->items = std::move(list);
    }
    EXPECT_EQ(IsUpdateDue(node), row.due);
    (void)DeleteNode(node);  // cleanup; the next row makes its own
  }
  // The root has no state, so it is never due.
  EXPECT_FALSE(IsUpdateDue(root_));  // no state
}

// Clippings is a channel found by its exact title; GetClippings creates it as the root's first
// child when missing, with the address "bogus".
TEST_F(ChannelWalksUpdateTest, ClippingsIsMadeOnceAtTheTopAndNeverRefreshed) {
  ChannelNode* news = Channel(root_, u"News", u"http://news/");
  ChannelNode* clippings = GetClippings(root_);
  ASSERT_NE(clippings, nullptr);
  // A second call finds the existing one instead of adding another.
  EXPECT_EQ(GetClippings(root_), clippings);
  EXPECT_EQ(Shape(root_), "Clippings,News");
  EXPECT_TRUE(IsClippings(clippings));
  EXPECT_FALSE(IsClippings(news));
  EXPECT_EQ(clippings->xmlUrl, u"bogus");
  // Only the exact title makes the channel.
  SetNodeText(clippings, kNodeTitle, u"clippings");
  EXPECT_FALSE(IsClippings(clippings));
  // After the rename no child has the exact title, so a new Clippings is made at the top, ahead of
  // the renamed one.
  EXPECT_NE(GetClippings(root_), clippings);
  EXPECT_EQ(Shape(root_), "Clippings,clippings,News");
}

// Clippings is made first, so it sits at the top, where the folder and root refreshes below must
// pass over it.
TEST_F(ChannelWalksUpdateTest, RefreshWalksQueueChannelsThenTheMarker) {
  ChannelNode* clippings = GetClippings(root_);
  ChannelNode* folder = Folder(root_, u"F");
  ChannelNode* a = Channel(folder, u"A", u"http://a/");
  ChannelNode* inner = Folder(folder, u"Inner");
  ChannelNode* b = Channel(inner, u"B", u"http://b/");
  ChannelNode* outside = Channel(root_, u"Outside", u"http://o/");
  std::vector<std::string> queued;
  ChannelTreeHooks hooks;
  hooks.queueRefresh = [&](uint32_t id, platform::WindowHandle window, bool force) {
    // Logs each queued refresh as title, "!" when forced and "@window"; FindNodeById maps the
    // queued id back to its node.
    queued.push_back(TitleOf(FindNodeById(id)) + (force ? "!" : "") + "@" + std::to_string(window));
  };
  hooks.queueNotifyMarker = [&](uint32_t id) { queued.push_back("marker " + TitleOf(FindNodeById(id))); };
  SetChannelTreeHooks(hooks);

  // Every channel under F, nested ones included, is queued in pre-order, unforced, then one notify
  // marker for F itself.
  QueueFolderRefresh(folder, 8);
  EXPECT_EQ(queued, (std::vector<std::string>{"A@8", "B@8", "marker F"}));
  queued.clear();
  QueueChannelRefresh(outside, 8, true);
  // Clippings and folders queue nothing through QueueChannelRefresh, so only Outside and its
  // marker appear.
  QueueChannelRefresh(clippings, 8, true);
  QueueChannelRefresh(folder, 8, true);
  EXPECT_EQ(queued, (std::vector<std::string>{"Outside!@8", "marker Outside"}));
  queued.clear();
  QueueFolderRefresh(root_, 4);
  // From the root the walk skips Clippings and ends with the root's marker.
  EXPECT_EQ(queued, (std::vector<std::string>{"A@4", "B@4", "Outside@4", "marker My Channels"}));
  (void)a;
  (void)b;
}

// ---- Saving ----

class ChannelWalksSaveTest : public testing::TreeFixture {
 protected:
  // Cleared here as well, so a hook left by a test that stopped early cannot fail later writes.
  void TearDown() override {
    SetWriterFaultHookForTests(nullptr);
    TreeFixture::TearDown();
  }
};

TEST_F(ChannelWalksSaveTest, SavingWritesTheDirtyStateAndTheItemFile) {
  ChannelNode* folder = Folder(root_, u"F");
  ChannelNode* changed = Channel(folder, u"Changed", u"http://changed/");
  ChannelNode* quiet = Channel(root_, u"Quiet", u"http://quiet/");
  ChannelNode* loaded = Channel(root_, u"Loaded", u"http://loaded/");
  // Returns true and leaves Changed's state marked for saving.
  EXPECT_TRUE(SetUpdateInterval(changed, 120, false));
  AttachItems(loaded, newList(nullptr, kFeedRss20));
  loaded->items->dirty = true;

  // SaveAllChannels returns 0 when everything was written; only channels with something dirty get
  // files.
  EXPECT_EQ(SaveAllChannels(root_), 0);
  EXPECT_TRUE(HostExists(Host(StateFilePath(changed))));
  EXPECT_FALSE(HostExists(Host(StateFilePath(quiet))));
  EXPECT_FALSE(HostExists(Host(ItemFilePath(quiet))));
  // A dirty item list writes the state file along with the item file.
  EXPECT_TRUE(HostExists(Host(StateFilePath(loaded))));
  EXPECT_TRUE(HostExists(Host(ItemFilePath(loaded))));
  // A successful save clears the state's dirty flag.
  EXPECT_FALSE(changed->state->dirty);

  // A list given to SaveChannel is written in place of the node's own.
  auto other = newList(quiet, kFeedRss20);
  other->dirty = true;
  EXPECT_EQ(SaveChannel(quiet, other.get()), 0);
  EXPECT_TRUE(HostExists(Host(ItemFilePath(quiet))));
}

// Saving every channel is one batch: the files all reach storage with a single wait (not one
// or two per file), and a file that does not land leaves its channel to be saved again.
TEST_F(ChannelWalksSaveTest, SavingAllChannelsWaitsForStorageOnceAndRetriesWhatDidNotLand) {
  // Six channels, three inside F and three at the top, each with an empty item list, give 12 files
  // per save: one state file and one item file each.
  std::vector<ChannelNode*> channels;
  ChannelNode* folder = Folder(root_, u"F");
  for (int i = 0; i < 6; ++i) {
    const std::u16string n = platform::FromUtf8(std::to_string(i));
    ChannelNode* channel = Channel(i < 3 ? folder : root_, u"C" + n, u"http://c" + n + u"/");
    AttachItems(channel, newList(nullptr, kFeedRss20));
    channels.push_back(channel);
  }
  const struct {
    const char* what;
    std::optional<WriterStep> fails;  // the step that fails, the first time it comes
    size_t notLanded;                 // files whose channel stays dirty
  } rows[] = {
      {"all land", std::nullopt, 0},
      {"the one wait for storage fails", WriterStep::kFlush, 12},
      {"one rename fails", WriterStep::kReplace, 1},
  };
  int round = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ++round;
    // The interval differs per round and channel (round 1 gives 70 to 75, round 2 80 to 85, round
    // 3 90 to 95), so a state file shows which save reached it.
    auto interval = [&](size_t i) { return static_cast<int32_t>(60 + 10 * round + i); };
    for (size_t i = 0; i < channels.size(); ++i) {
      ASSERT_TRUE(SetUpdateInterval(channels[i], interval(i), false));
      channels[i]->items->dirty = true;
      // Removing the item file lets its existence show whether this round's save landed.
      std::filesystem::remove(Host(ItemFilePath(channels[i])));
    }
    int flushes = 0;
    bool failed = false;
    // Counts the flush steps and fails the chosen step once with disk full; later steps, and the
    // retry, succeed.
    SetWriterFaultHookForTests([&](WriterStep step) -> platform::DeviceError {
      if (step == WriterStep::kFlush) ++flushes;
      if (row.fails && step == *row.fails && !failed) {
        failed = true;
        return platform::kErrorDiskFull;
      }
      return 0;
    });
    // The error from the failed step is what SaveAllChannels returns.
    EXPECT_EQ(SaveAllChannels(root_), row.fails ? static_cast<int>(platform::kErrorDiskFull) : 0);
    SetWriterFaultHookForTests(nullptr);
    // One flush for all 12 files, even when that flush fails.
    EXPECT_EQ(flushes, 1);
    size_t dirty = 0;
    for (size_t i = 0; i < channels.size(); ++i) {
      ChannelNode* channel = channels[i];
      SCOPED_TRACE(TitleOf(channel));
      // The flags say what is on disk: clean exactly when the file holds what was saved.
      const std::string saved = "updateInterval=\"" + std::to_string(interval(i)) + "\"";
      // Each flag must agree with the disk: a clean state means the file holds this round's
      // interval, and a clean list means the item file exists again.
      EXPECT_EQ(!channel->state->dirty,
                testing::ReadHostFile(Host(StateFilePath(channel))).find(saved) != std::string::npos);
      EXPECT_EQ(!channel->items->dirty, HostExists(Host(ItemFilePath(channel))));
      // Bools add as 0 or 1: a failed flush leaves all 12 files dirty, a failed rename only the
      // one file it was for.
      dirty += channel->state->dirty + channel->items->dirty;
    }
    EXPECT_EQ(dirty, row.notLanded);
    // With the hook gone, the retry writes what stayed dirty, and afterwards every flag is clear
    // and every item file exists.
    EXPECT_EQ(SaveAllChannels(root_), 0);  // what did not land goes now
    for (ChannelNode* channel : channels) {
      EXPECT_FALSE(channel->state->dirty);
      EXPECT_FALSE(channel->items->dirty);
      EXPECT_TRUE(HostExists(Host(ItemFilePath(channel))));
    }
  }
}

}  // namespace
}  // namespace nubrel
