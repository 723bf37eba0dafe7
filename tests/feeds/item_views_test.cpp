// What the views ask: sort comparison, keywords, channel texts with absolute image and icon
// addresses, and the feed's update period. The view filters and counts over a channel's list are
// tests/offline/item_views_filter_test.cpp's.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/date_text.h"
#include "feeds/dates.h"
#include "feeds/item_list.h"
#include "feeds/item_test_support.h"

namespace nubrel {
namespace {

using testing::At;
using testing::Item;
using testing::kDay;
using testing::kHour;
using testing::Utf8;

// Fills only the entries of a KeywordList and leaves its other members as constructed, so each
// test names just the words it matches on.
KeywordList Keywords(std::vector<std::u16string> entries) {
  KeywordList list;
  list.entries = std::move(entries);
  return list;
}

// ---- Sorting ----

TEST(ItemViewsSort, CompareItemsByEachKey) {
  // The pair differs on every key the rows test: date 10 against 20, unread against read, unlocked
  // against locked, not new against new, no enclosure against one, and only newer's description
  // holds kiwi. Sequence 1 against 4 serves the sequence rows.
  auto older = Item(u"apple", 10, kReadStateUnread);
  auto newer = Item(u"Banana", 20, kReadStateRead | kItemLockedBit | kItemNewBit);
  newer->enclosure = new Enclosure;
  newer->enclosure->url = u"http://e";
  newer->description = u"about kiwi";
  older->sequence = 1;
  newer->sequence = 4;
  // Built with an empty title and then reset, so its title holds no value at all rather than an
  // empty text; the row that uses it expects that comparison to be a tie.
  auto untitled = Item(u"", 30);
  untitled->title.reset();
  const KeywordList kiwi = Keywords({u"kiwi"});

  struct Row {
    const char* name;
    int key;
    const FeedItem* a;
    const FeedItem* b;
    const KeywordList* keywords;
    int expected;  // sign
  };
  const FeedItem* o = older.get();
  const FeedItem* n = newer.get();
  // Only the sign is expected, so any magnitude passes. Title ignores case: apple against Banana
  // gives -1, although code order puts B before a. The unknown code 99 falls back to sequence,
  // where newer's 4 against older's 1 gives -1, the same higher-first direction as kSortSequence.
  const std::vector<Row> rows = {
      {"date: older first", kSortDate, o, n, nullptr, -1},
      {"date descending", kSortDate | kSortDescending, o, n, nullptr, 1},
      {"date equal to itself", kSortDate, o, o, nullptr, 0},
      {"read: unread first", kSortRead, o, n, nullptr, -1},
      {"keyword: matching first", kSortKeyword, n, o, &kiwi, -1},
      {"keyword without a list: equal", kSortKeyword, n, o, nullptr, 0},
      {"lock: unlocked first", kSortLock, o, n, nullptr, -1},
      {"new: not new first", kSortNew, n, o, nullptr, 1},
      {"title ignores case", kSortTitle, o, n, nullptr, -1},
      {"title descending", kSortTitle | kSortDescending, o, n, nullptr, 1},
      {"title missing on one side: equal", kSortTitle, untitled.get(), o, nullptr, 0},
      {"enclosure: without first", kSortEnclosure, o, n, nullptr, -1},
      {"none: equal", kSortNone, o, n, nullptr, 0},
      {"sequence: higher first", kSortSequence, o, n, nullptr, 1},
      {"unknown code sorts by sequence", 99, n, o, nullptr, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int result = compareItems(row.a, row.b, row.key, row.keywords);
    // (result > 0) - (result < 0) folds any result into -1, 0 or 1 before it meets the row's sign.
    EXPECT_EQ((result > 0) - (result < 0), row.expected);
  }
  // A null item on one side compares equal.
  EXPECT_EQ(compareItems(nullptr, n, kSortDate, nullptr), 0);
}

TEST(ItemViewsSort, CompareItemsByKeysStopsAtTheFirstDifferenceAndBreaksTiesBySequence) {
  // Same date; they differ in title, read state and sequence only.
  auto first = Item(u"Zebra", 50, kReadStateRead);
  auto second = Item(u"apple", 50, kReadStateUnread);
  first->sequence = 1;
  second->sequence = 4;
  const FeedItem* a = first.get();
  const FeedItem* b = second.get();
  constexpr int kDesc = kSortDescending;
  struct Row {
    const char* name;
    std::vector<int32_t> keys;
    int expected;  // sign of compareItemsByKeys(a, b)
  };
  // Keys are read in order up to the first zero. On a tie over all of them, the lower sequence
  // comes first only when a date key read carries the descending flag; otherwise the higher one
  // does. Traced: {kSortRead, kSortTitle|kDesc, 0} stops at read state, where a is read and b
  // unread, so b comes first and the sign is +1. {kSortNew, 0, kSortTitle} ties on new and stops
  // at the zero before title, and the ascending tie puts b (sequence 4) first, again +1.
  const std::vector<Row> rows = {
      {"date descending ties: stored order (lower sequence first)", {kSortDate | kDesc, 0, 0}, -1},
      {"date ascending ties: higher sequence first", {kSortDate, 0, 0}, 1},
      {"no key at all: higher sequence first", {0, 0, 0}, 1},
      {"the first key that differs decides", {kSortRead, kSortTitle | kDesc, 0}, 1},
      {"a tie moves on to the next key", {kSortDate | kDesc, kSortTitle, 0}, 1},
      {"the next key descending", {kSortDate, kSortTitle | kDesc, 0}, -1},
      {"a zero key ends the list: no title, and no date for the tie", {kSortNew, 0, kSortTitle}, 1},
      {"date descending anywhere among the keys orders the tie",
       {kSortLock, kSortNew, kSortDate | kDesc}, -1},
      {"another key descending leaves the tie ascending", {kSortLock | kDesc, kSortNew, 0}, 1},
      {"descending flag on its own is no key", {kDesc, kSortTitle, 0}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both orders are checked so the comparison stays antisymmetric, which std::sort needs from
    // its ordering.
    const int forward = compareItemsByKeys(a, b, row.keys, nullptr);
    const int backward = compareItemsByKeys(b, a, row.keys, nullptr);
    EXPECT_EQ((forward > 0) - (forward < 0), row.expected);
    EXPECT_EQ((backward > 0) - (backward < 0), -row.expected);
  }
}

TEST(ItemViewsSort, SortingByKeysKeepsEqualItemsInStoredOrder) {
  // Read items below unread ones, newest first, equal dates in stored order: the default view's
  // order must not depend on the order the rows were in before.
  std::vector<std::unique_ptr<FeedItem>> items;
  const struct {
    const char16_t* title;
    platform::FileTime date;
    uint32_t flags;
  } specs[] = {{u"r-old", 10, kReadStateRead}, {u"u-tie-a", 30, kReadStateUnread},
               {u"u-tie-b", 30, kReadStateUnread}, {u"r-new", 40, kReadStateRead},
               {u"u-old", 20, kReadStateUnread}, {u"u-tie-c", 30, kReadStateUnread}};
  // Sequences follow the specs' order, so the three unread items dated 30 carry 1, 2 and 5. With
  // read state first and then date descending, the unread items lead, with the ties at 30 in
  // lower-sequence order (a, b, c), then u-old at 20, then the read items r-new at 40 and r-old at
  // 10.
  int sequence = 0;
  for (const auto& spec : specs) {
    items.push_back(Item(spec.title, spec.date, spec.flags));
    items.back()->sequence = sequence++;
  }
  const std::vector<int32_t> keys = {kSortRead, kSortDate | kSortDescending, 0};
  std::vector<const FeedItem*> order;
  for (const auto& item : items) order.push_back(item.get());
  // std::sort is not stable, so each pass starts from a different order (the reversed input, then
  // the reversed sorted result); only the sequence tie-break can make both passes agree.
  for (int pass = 0; pass < 2; ++pass) {
    std::reverse(order.begin(), order.end());  // the previous order must not matter
    std::sort(order.begin(), order.end(), [&](const FeedItem* x, const FeedItem* y) {
      return compareItemsByKeys(x, y, keys, nullptr) < 0;
    });
    std::string titles;
    for (const FeedItem* item : order) titles += Utf8(item->title) + " ";
    EXPECT_EQ(titles, "u-tie-a u-tie-b u-tie-c u-old r-new r-old ");
  }
}

TEST(ItemViewsKeywords, CaseSensitiveSubstringsOfFourFields) {
  // "Go " keeps its trailing blank, so "Go tips" matches on the space after Go, and "Rusty"
  // matches Rust as a substring. The cases show that title, description, subject and content are
  // searched, that case counts, and that author is left out.
  const KeywordList keywords = Keywords({u"Rust", u"Go "});
  struct Case {
    const char* name;
    std::function<void(FeedItem&)> fill;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"title", [](FeedItem& i) { i.title = u"Why Rust"; }, true},
      {"description", [](FeedItem& i) { i.description = u"<b>Rusty</b>"; }, true},
      {"subject", [](FeedItem& i) { i.subject = u"Go tips"; }, true},
      {"content", [](FeedItem& i) { i.content = u"x Rust y"; }, true},
      {"other case", [](FeedItem& i) { i.title = u"rust"; }, false},
      {"author is not searched", [](FeedItem& i) { i.author = u"Rust"; }, false},
      {"nothing", [](FeedItem&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeedItem item;
    c.fill(item);
    EXPECT_EQ(matchesKeywords(&item, &keywords), c.matches);
  }
  FeedItem any;
  any.title = u"anything";
  // A list whose only entry is empty matches nothing, and so does a null list.
  const KeywordList onlyEmpty = Keywords({u""});
  EXPECT_FALSE(matchesKeywords(&any, &onlyEmpty));
  EXPECT_FALSE(matchesKeywords(&any, nullptr));
}

// ---- Channel texts ----

TEST(ItemViewsChannel, AbsoluteImageAndFaviconAddresses) {
  struct Row {
    const char* name;
    const char16_t* link;
    const char16_t* image;
    const char* expectedImage;
    const char* expectedFavicon;
  };
  const std::vector<Row> rows = {
      {"absolute", u"http://a.example/blog", u"HTTP://cdn.example/x.gif", "HTTP://cdn.example/x.gif",
       "http://a.example/favicon.ico"},
      {"https stays", u"http://a.example/", u"https://cdn.example/x.gif",
       "https://cdn.example/x.gif", "http://a.example/favicon.ico"},
      {"rooted", u"http://a.example:8080/blog", u"/img/x.gif", "http://a.example/img/x.gif",
       "http://a.example/favicon.ico"},
      {"relative, appended as it stands", u"http://a.example/blog/", u"img/x.gif",
       "http://a.exampleimg/x.gif", "http://a.example/favicon.ico"},
      {"without a scheme", u"https://a.example", u"//cdn.example/x.gif",
       "http://cdn.example/x.gif", "http://a.example/favicon.ico"},
      {"user in the link", u"http://me:pw@a.example/", u"/x.gif", "http://a.example/x.gif",
       "http://a.example/favicon.ico"},
      {"a link without host", u"a.example/blog", u"/x.gif", "/x.gif", "(null)"},
      {"no link", nullptr, u"/x.gif", "/x.gif", "(null)"},
      {"no image", u"http://a.example/", nullptr, "(null)", "http://a.example/favicon.ico"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a fresh list, because the image call writes its result back and the favicon is
    // computed only once per list.
    auto list = newList(nullptr, kFeedRss20);
    if (row.link) list->link = row.link;
    if (row.image) list->imageUrl = row.image;
    EXPECT_EQ(Utf8(absoluteImageUrl(list.get())), row.expectedImage);
    EXPECT_EQ(Utf8(list->imageUrl), row.expectedImage);  // stored back in place
    EXPECT_EQ(Utf8(absoluteImageUrl(list.get())), row.expectedImage);  // and stable
    EXPECT_EQ(Utf8(listText(list.get(), kListFaviconUrl)), row.expectedFavicon);
  }
}

TEST(ItemViewsChannel, FaviconIsComputedOnce) {
  // After the first call the favicon is kept, so changing the link later leaves it pointing at the
  // first host.
  auto list = newList(nullptr, kFeedRss20);
  list->link = u"http://first.example/";
  EXPECT_EQ(Utf8(absoluteFaviconUrl(list.get())), "http://first.example/favicon.ico");
  list->link = u"http://second.example/";
  EXPECT_EQ(Utf8(absoluteFaviconUrl(list.get())), "http://first.example/favicon.ico");
}

TEST(ItemViewsChannel, ListTexts) {
  auto list = newList(nullptr, kFeedRss20);
  list->title = u"T";
  list->language = u"en";
  struct Row {
    int which;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {kListTitle, "T"},           {kListDescription, ""},      {kListImageUrl, "(null)"},
      {kListFaviconUrl, "(null)"}, {kListLanguage, "en"},       {kListCopyright, "(null)"},
      {kListUpdatePeriod, ""},     {kListUpdateFrequency, ""},  {9, "(null)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.which);
    EXPECT_EQ(Utf8(listText(list.get(), row.which)), row.expected);
  }
}

TEST(ItemViewsChannel, UpdateIntervalMinutes) {
  struct Row {
    const char16_t* period;
    const char16_t* frequency;
    int32_t minutes;
  };
  // The period names a span in minutes, matched regardless of case and surrounding blanks, and a
  // positive numeric frequency divides it: daily over 3 gives 1440 / 3 = 480, hourly over 4 gives
  // 60 / 4 = 15, and monthly over 2 gives 30 × 1440 / 2. A frequency that is zero, negative or not
  // a number leaves the span whole. An unknown or missing period gives 0 whatever the frequency.
  const std::vector<Row> rows = {
      {u"hourly", nullptr, 60},       {u"Daily", nullptr, 1440},
      {u"WEEKLY", nullptr, 10080},    {u"monthly", u"2", 15 * 1440},
      {u"yearly", nullptr, 525600},   {u"daily", u"3", 480},
      {u"daily", u"0", 1440},         {u"daily", u"-2", 1440},
      {u"daily", u"x", 1440},         {u"fortnightly", u"2", 0},
      {nullptr, u"2", 0},             {u" hourly\n", u"4", 15},
  };
  for (const Row& row : rows) {
    // Utf8 prints an absent field as (null), so the trace tells a missing period from an empty
    // one.
    SCOPED_TRACE(Utf8(row.period ? OptionalText(row.period) : std::nullopt) + " / " +
                 Utf8(row.frequency ? OptionalText(row.frequency) : std::nullopt));
    auto list = newList(nullptr, kFeedRss20);
    if (row.period) list->updatePeriod = row.period;
    if (row.frequency) list->updateFrequency = row.frequency;
    EXPECT_EQ(updateIntervalMinutes(list.get()), row.minutes);
  }
}

// ---- Item texts ----

TEST(ItemViewsTexts, BodyAddressAndDateFallBack) {
  auto list = newList(nullptr, kFeedRss20);
  list->date = At(2024, 1, 31, 9, 5);
  auto item = Item(u"t", 0);
  item->description = u"d";
  item->guid = u"g";
  // insertItem takes ownership of the item and returns where it is stored. The zero-date fallback
  // below gets the list's date through that stored item.
  FeedItem* stored = insertItem(list.get(), std::move(item));
  // Each accessor prefers its first field and falls back to the second while the first is unset:
  // content before description, and link before guid.
  EXPECT_EQ(*contentOrDescription(stored), u"d");
  EXPECT_EQ(*linkOrGuid(stored), u"g");
  stored->content = u"c";
  stored->link = u"l";
  EXPECT_EQ(*contentOrDescription(stored), u"c");
  EXPECT_EQ(*linkOrGuid(stored), u"l");
  // A zero date shows the list's date, the same text DateText gives for it.
  EXPECT_EQ(itemDateText(stored, false), DateText(list->date, false, false));
  stored->date = At(2023, 12, 24, 18, 0);
  EXPECT_EQ(itemDateText(stored, false), DateText(stored->date, false, false));
  EXPECT_NE(itemDateText(stored, false), itemDateText(nullptr, false));
}

}  // namespace
}  // namespace nubrel
