// Expiry by count and by days, and the files that go with removed (and deleted) items. The code
// is feeds/item_expiry.cpp; its tests are here, above the channel tree and the offline files,
// because what they check is the channel's counts and the files that go along.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feeds/item_list.h"
#include "feeds/item_test_support.h"
#include "offline/channel_fixture.h"
#include "offline/local_files.h"
#include "shared/text.h"

namespace nubrel {
namespace {

using testing::At;
using testing::ChannelTest;
using testing::CountsAreTrue;
using testing::Item;
using testing::kDay;
using testing::kHour;
using testing::Titles;

// The clock is pinned to this moment in SetUp, so day-based cut-offs count from a fixed time.
const platform::FileTime kNow = At(2024, 5, 15, 12);  // a Wednesday, noon UTC

class ItemExpiry : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    // Pinned after the base SetUp, so every test sees kNow.
    platform::PinClock(kNow);
  }
};

// One item to insert: its title, date, read state and whether it is locked.
struct Stored {
  std::u16string title;
  platform::FileTime date;
  bool read;
  bool locked = false;
};

// Item iN is N hours old, so i1 is the newest. Even-numbered items are read and i18 is locked.
TEST_F(ItemExpiry, KeepsWhatTheLimitsAllow) {
  // Twenty items an hour apart, read and unread in turn, the 18th locked.
  std::vector<Stored> twenty;
  std::string firstFifteen, firstFifteenAndLocked;
  for (int i = 1; i <= 20; ++i) {
    const std::u16string name = u"i" + FormatDecimal(i);
    twenty.push_back({name, kNow - i * kHour, i % 2 == 0, i == 18});
    const std::string utf8 = platform::ToUtf8(name);
    // Builds "i1,...,i15", the form Titles gives for the fifteen newest items.
    if (i <= 15) firstFifteen += (firstFifteen.empty() ? "" : ",") + utf8;
  }
  // i18 is beyond the fifteen, but as a locked item it survives the count limit and is listed
  // after them.
  firstFifteenAndLocked = firstFifteen + ",i18";

  const std::vector<Stored> mixed = {
      {u"old unread", At(2024, 5, 7), false},  // the newest, yet before the 7-day cut-off
      {u"read a", At(2024, 5, 6), true},
      {u"read b", At(2024, 5, 1), true},
  };
  const std::vector<Stored> window = {
      {u"in window", At(2024, 5, 9), false},  // the cut-off itself: 9 May 00:00 is kept
      {u"out of window", At(2024, 5, 8, 23, 59), false},
  };
  // Limits are strings: a number with "i" for a count of items or "d" for days. `removed` is what
  // expire must return.
  struct Row {
    const char* name;
    std::vector<Stored> items;
    const char16_t* unreadLimit;
    const char16_t* readLimit;
    std::string kept;
    bool removed;
  };
  // "7d" at noon on 15 May keeps from 9 May 00:00, so 8 May 23:59 goes. In the 2i read row, "old
  // unread" and "read a" fill the two places and "read b" goes, even though only one of them is
  // read.
  const std::vector<Row> rows = {
      {"15 items of both states keep the 15 newest and the locked", twenty, u"15i", u"15i",
       firstFifteenAndLocked, true},
      {"a read limit of 0 items expires nothing", twenty, u"1i", u"0i",
       "i1,i2,i3,i4,i5,i6,i7,i8,i9,i10,i11,i12,i13,i14,i15,i16,i17,i18,i19,i20", false},
      {"an unread limit of -1 expires nothing", twenty, u"-1i", u"5i",
       "i1,i2,i3,i4,i5,i6,i7,i8,i9,i10,i11,i12,i13,i14,i15,i16,i17,i18,i19,i20", false},
      {"an empty limit expires nothing", mixed, u"", u"1i", "old unread,read a,read b", false},
      {"7 days unread, 15 items read: an old unread item goes though it stands first", mixed,
       u"7d", u"15i", "read a,read b", true},
      {"the 7 days start at midnight six days back", window, u"7d", u"15i", "in window", true},
      {"1 day keeps only today's", mixed, u"1d", u"1d", "", true},
      {"a read count counts every kept item, unread ones too", mixed, u"30d", u"2i",
       "old unread,read a", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh channel list per row, so rows do not see each other's items.
    auto list = ChannelList();
    for (const Stored& s : row.items) {
      uint32_t flags = s.read ? kReadStateRead : kReadStateUnread;
      if (s.locked) flags |= kItemLockedBit;
      // Every item also carries kItemNewBit alongside its read state.
      insertItem(list.get(), Item(s.title, s.date, flags | kItemNewBit));
    }
    // Cleared so the check below sees only what expire did: the list must be marked dirty exactly
    // when something was removed.
    list->dirty = false;
    EXPECT_EQ(expire(list.get(), row.unreadLimit, row.readLimit), row.removed);
    EXPECT_EQ(Titles(*list), row.kept);
    EXPECT_EQ(list->dirty, row.removed);
    // The channel's stored counts must still agree with its items after the removal.
    EXPECT_TRUE(CountsAreTrue(*list));
  }
}

// The files of a removed item go with it, whether expiry or the user removes it; the files of
// the items that stay, and the channel's own files, stay.
TEST_F(ItemExpiry, RemovedItemsTakeTheirEnclosureAndPicturesAlong) {
  // Two ways of removing the same old item; the file checks after them are shared.
  struct Row {
    const char* name;
    std::function<void(ItemList&, FeedItem* victim)> remove;
  };
  const std::vector<Row> rows = {
      {"expire", [](ItemList& list, FeedItem*) { EXPECT_TRUE(expire(&list, u"1i", u"1i")); }},
      {"deleteItem", [](ItemList&, FeedItem* victim) { deleteItem(victim); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto list = ChannelList();
    auto keptItem = Item(u"kept", kNow);
    keptItem->link = u"http://example.com/posts/2.html";
    keptItem->description = u"<img src=\"/img/kept.png\">";
    // The kept item's enclosure is retrieved; it must still be retrieved once the other item is
    // gone.
    keptItem->enclosure = new Enclosure{kEnclosureRetrieved, {}, u"http://media/kept.mp3", 1, {}};
    insertItem(list.get(), std::move(keptItem));

    auto oldItem = Item(u"old", kNow - 2 * kDay);
    oldItem->link = u"http://example.com/posts/1.html";
    // Relative pictures resolve against the item's link: "/img/a.png" goes under the host root,
    // and "pics/b.gif?x=1&amp;y=2" goes under "/posts/" with "&amp;" decoded to "&".
    oldItem->content =
        u"<p>Look <IMG alt=x SRC='/img/a.png'> and <img src=\"pics/b.gif?x=1&amp;y=2\"></p>"
        u"<img src=\"http://other.example/c.jpg\">";
    oldItem->description = u"<img src=\"/img/only-in-description.png\">";  // not the body
    oldItem->enclosure = new Enclosure{kEnclosureRetrieved, {}, u"http://media/old.mp3", 1, {}};
    FeedItem* victim = insertItem(list.get(), std::move(oldItem));

    // The local path where channel_ stores the picture for an address.
    auto image = [&](const char16_t* url) { return LocalPathFor(channel_, url, kLocalImage); };
    // The old item's podcast file and the three pictures its content shows.
    const std::vector<std::u16string> gone = {
        LocalPathFor(channel_, u"http://media/old.mp3", kLocalPodcast),
        image(u"http://example.com/img/a.png"),
        image(u"http://example.com/posts/pics/b.gif?x=1&y=2"),
        image(u"http://other.example/c.jpg"),
    };
    // The kept item's files, the picture named only in the old item's description, and the
    // channel's own item file.
    const std::vector<std::u16string> staying = {
        LocalPathFor(channel_, u"http://media/kept.mp3", kLocalPodcast),
        image(u"http://example.com/img/kept.png"),
        image(u"http://example.com/img/only-in-description.png"),
        ItemFilePath(channel_),
    };
    for (const auto& path : gone) PutFile(path);
    for (const auto& path : staying) PutFile(path);

    row.remove(*list, victim);
    EXPECT_EQ(Titles(*list), "kept");
    for (const auto& path : gone) EXPECT_FALSE(Exists(path)) << platform::ToUtf8(path);
    for (const auto& path : staying) EXPECT_TRUE(Exists(path)) << platform::ToUtf8(path);
    // list->first is the one remaining item, "kept".
    EXPECT_EQ(getEnclosureState(list->first), kEnclosureRetrieved);
    EXPECT_TRUE(CountsAreTrue(*list));
  }
}

}  // namespace
}  // namespace nubrel
