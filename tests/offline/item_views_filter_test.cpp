// The view filters and counts of feeds/item_views.cpp over a channel's list: every filter code,
// and the filters of stored enclosures and pages, which count only files that exist. Here, above
// the channel tree and the offline files, because those two filters ask the offline files.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feeds/dates.h"
#include "feeds/item_list.h"
#include "feeds/item_test_support.h"
#include "offline/channel_fixture.h"
#include "offline/enclosure_files.h"
#include "offline/local_files.h"

namespace nubrel {
namespace {

using testing::At;
using testing::ChannelTest;
using testing::Item;
using testing::kDay;
using testing::kHour;
using testing::Utf8;

KeywordList Keywords(std::vector<std::u16string> entries) {
  KeywordList list;
  list.entries = std::move(entries);
  return list;
}

// ---- Filters and counts ----

class ItemViewsFilter : public ChannelTest {
 protected:
  // Wednesday 15 May 2024, noon UTC; with TZ=UTC the local days are the UTC ones.
  const platform::FileTime now_ = At(2024, 5, 15, 12);
  void SetUp() override {
    ChannelTest::SetUp();
    platform::PinClock(now_);
  }
};

TEST_F(ItemViewsFilter, PassesFilterByCode) {
  const platform::FileTime today = localDayStart(0);
  const platform::FileTime sunday = localDayStart(-3);
  const KeywordList keywords = Keywords({u"", u"Rust"});
  auto list = ChannelList();
  struct Spec {
    const char16_t* title;
    platform::FileTime date;
    uint32_t flags;
    bool enclosure;
  };
  // One item per situation; the expected rows below name them by position (1-based).
  const std::vector<Spec> specs = {
      {u"1 now, undetermined", now_, kReadStateUndetermined, false},
      {u"2 midnight today, read", today, kReadStateRead, true},
      {u"3 last tick of yesterday, locked", today - 1, kReadStateRead | kItemLockedBit, false},
      {u"4 yesterday midnight, new, about Rust", today - kDay, kReadStateRead | kItemNewBit,
       false},
      {u"5 23 hours ago, yesterday", now_ - 23 * kHour, kReadStateRead, false},
      {u"6 Sunday midnight", sunday, kReadStateRead, false},
      {u"7 last tick of last Saturday", sunday - 1, kReadStateRead, false},
      {u"8 last week's Sunday", sunday - 7 * kDay, kReadStateRead, false},
      {u"9 before last week", sunday - 7 * kDay - 1, kReadStateRead, false},
      {u"10 in the future", now_ + kDay, kReadStateRead, false},
  };
  for (const Spec& s : specs) {
    auto item = Item(s.title, s.date, s.flags);
    if (s.enclosure) {
      item->enclosure = new Enclosure;
      item->enclosure->url = u"http://e/a.mp3";
    }
    insertItem(list.get(), std::move(item));
  }
  auto passing = [&](int code) {
    std::string out;
    for (const FeedItem* item = list->first; item; item = item->next) {
      if (passesFilter(item, code, &keywords)) {
        out += (out.empty() ? "" : ",") + Utf8(item->title).substr(0, Utf8(item->title).find(' '));
      }
    }
    return out;
  };
  struct Row {
    int code;
    const char* expected;  // positions, in list order (newest first)
  };
  const std::vector<Row> rows = {
      {kFilterAll, "10,1,2,3,5,4,6,7,8,9"},
      {kFilterUnread, "1"},
      {kFilterLocked, "3"},
      {kFilterEnclosure, "2"},
      {kFilterKeyword, "4"},
      {kFilterNew, "4"},
      {kFilterToday, "1,2"},
      {kFilterYesterday, "3,5,4"},
      {kFilterLast24Hours, "1,2,3,5"},
      {kFilterThisWeek, "10,1,2,3,5,4,6"},  // the week runs on past today
      {kFilterLastWeek, "7,8"},
      {9, ""},
      {0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(passing(row.code), row.expected);
    const int32_t expectedCount =
        row.expected[0] ? static_cast<int32_t>(std::count(row.expected, row.expected +
                                                          std::strlen(row.expected), ',') + 1)
                        : 0;
    EXPECT_EQ(count(list.get(), row.code, &keywords), expectedCount);
  }
}

TEST_F(ItemViewsFilter, StoredFilesCountOnlyWhenTheyExist) {
  auto list = ChannelList();
  auto item = Item(u"a", now_);
  item->link = u"http://example.com/a.html";
  item->enclosure = new Enclosure;
  item->enclosure->url = u"http://example.com/a.mp3";
  FeedItem* stored = insertItem(list.get(), std::move(item));
  EXPECT_FALSE(passesFilter(stored, kFilterRetrievedEnclosure, nullptr));
  EXPECT_FALSE(passesFilter(stored, kFilterRetrievedWeb, nullptr));
  PutFile(enclosureLocalPath(stored));
  PutFile(LocalPathFor(channel_, u"http://example.com/a.html", kLocalHtml));
  EXPECT_TRUE(passesFilter(stored, kFilterRetrievedEnclosure, nullptr));
  EXPECT_TRUE(passesFilter(stored, kFilterRetrievedWeb, nullptr));
  EXPECT_EQ(count(list.get(), kFilterRetrievedWeb, nullptr), 1);
  setEnclosureState(stored, kEnclosurePending);  // a download under way is not stored yet
  EXPECT_FALSE(passesFilter(stored, kFilterRetrievedEnclosure, nullptr));
}

}  // namespace
}  // namespace nubrel
