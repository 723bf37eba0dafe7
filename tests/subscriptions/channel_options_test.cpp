// A channel's state accessors: the options' validity rules with check-only calls, the counts'
// dirty rule, the refresh results and their display, and attaching an item list.
#include "channel_tree_fixture.h"
#include "feeds/dates.h"
#include "feeds/item_list.h"

namespace nubrel {
namespace {

// Each test gets a channel named "Options" under the fixture's root with a clean state, so any
// dirty flag a test sees comes from its own calls.
class ChannelOptionsTest : public testing::TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    node_ = Channel(root_, u"Options", u"http://options/");
    // Cleared after creation so that a test's first check of dirty measures only that test's
    // setters.
    node_->state->dirty = false;
  }
  // Linked under root_, so the fixture's tree holds it and tests never free it.
  ChannelNode* node_ = nullptr;
};

// Each row places one value on or just past an edge of its option's accepted range: the interval
// takes -1, 0 and 60 to 1440, the enclosure size 0 to 512 and the cache depth 0 to 2, and the
// neighbours outside each edge are refused.
TEST_F(ChannelOptionsTest, NumberOptionsAcceptOnlyTheirRanges) {
  using Setter = bool (*)(ChannelNode*, int32_t, bool);
  using Getter = int32_t (*)(ChannelNode*);
  // The setter's third argument selects check-only: true asks for the verdict alone, false stores.
  struct Row {
    const char* name;
    Setter set;
    Getter get;
    int32_t value;
    bool valid;
  } rows[] = {
      {"interval", SetUpdateInterval, GetUpdateInterval, -2, false},
      {"interval", SetUpdateInterval, GetUpdateInterval, -1, true},
      {"interval", SetUpdateInterval, GetUpdateInterval, 0, true},
      {"interval", SetUpdateInterval, GetUpdateInterval, 1, false},
      {"interval", SetUpdateInterval, GetUpdateInterval, 59, false},
      {"interval", SetUpdateInterval, GetUpdateInterval, 60, true},
      {"interval", SetUpdateInterval, GetUpdateInterval, 1440, true},
      {"interval", SetUpdateInterval, GetUpdateInterval, 1441, false},
      {"size", SetEnclosureSizeLimitMB, GetEnclosureSizeLimitMB, -1, false},
      {"size", SetEnclosureSizeLimitMB, GetEnclosureSizeLimitMB, 0, true},
      {"size", SetEnclosureSizeLimitMB, GetEnclosureSizeLimitMB, 1, true},
      {"size", SetEnclosureSizeLimitMB, GetEnclosureSizeLimitMB, 512, true},
      {"size", SetEnclosureSizeLimitMB, GetEnclosureSizeLimitMB, 513, false},
      {"depth", SetCacheDepth, GetCacheDepth, -1, false},
      {"depth", SetCacheDepth, GetCacheDepth, 0, true},
      {"depth", SetCacheDepth, GetCacheDepth, 2, true},
      {"depth", SetCacheDepth, GetCacheDepth, 3, false},
  };
  // Each row runs three phases in order: seed a known value, check only, then store for real, so
  // every phase is judged against the seed.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.value));
    // A value no row uses for the option, so that a store shows.
    const int32_t before = row.set == SetUpdateInterval ? 720 : 1;
    // Asserted because every later comparison with before relies on the seed being stored; dirty
    // is then cleared so only the real store can set it.
    ASSERT_TRUE(row.set(node_, before, false));
    node_->state->dirty = false;

    // A check-only call returns the same verdict as a store but leaves the value and dirty alone,
    // and it still answers for a null node, since validation reads no node.
    EXPECT_EQ(row.set(node_, row.value, true), row.valid);
    EXPECT_EQ(row.get(node_), before) << "check-only stored";
    EXPECT_EQ(row.set(nullptr, row.value, true), row.valid) << "checking needs no node";
    EXPECT_FALSE(node_->state->dirty);

    // A real store keeps the seed on refusal: for interval 59 the call returns false,
    // GetUpdateInterval stays 720 and dirty stays false, while 60 returns true, reads back 60 and
    // marks the state dirty.
    EXPECT_EQ(row.set(node_, row.value, false), row.valid);
    EXPECT_EQ(row.get(node_), row.valid ? row.value : before);
    EXPECT_EQ(node_->state->dirty, row.valid);
  }
}

// Every retention option runs against the same texts; only expireHTML uses its own validity
// column.
TEST_F(ChannelOptionsTest, RetentionTextsAcceptOnlyTheirForms) {
  using Setter = bool (*)(ChannelNode*, std::optional<std::u16string_view>, bool);
  struct Option {
    const char* name;
    Setter set;
    int code;
    bool pages;  // expireHTML: days only
  } options[] = {
      {"unread", SetExpireUnread, kNodeExpireUnread, false},
      {"read", SetExpireRead, kNodeExpireRead, false},
      {"enclosures", SetExpireEnclosures, kNodeExpireEnclosures, false},
      {"pages", SetExpireHtml, kNodeExpireHtml, true},
  };
  // Absent, -1, counts with a lowercase i, day counts up to 31 with or without d, and leading
  // spaces pass; 0i, 1000i, 32, an uppercase I, empty text and letters fail.
  struct Row {
    std::optional<std::u16string> text;
    bool valid;       // for the item and enclosure limits
    bool validPages;  // for expireHTML
  } rows[] = {
      {std::nullopt, true, true}, {u"-1", true, true},    {u"-1i", true, true},
      {u"1i", true, true},        {u"999i", true, false}, {u"1000i", false, false},
      {u"0i", false, false},      {u"1", true, true},     {u"31", true, true},
      {u"7d", true, true},        {u"32", false, false},  {u"40I", false, false},
      {u"", false, false},        {u"abc", false, false}, {u"  5", true, true},
  };
  for (const Option& option : options) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(option.name) + " '" +
                   platform::ToUtf8(row.text.value_or(u"(absent)")) + "'");
      // Picks this option's column; 999i is the one text the columns disagree on, accepted for the
      // item limits and refused for expireHTML.
      const bool valid = option.pages ? row.validPages : row.valid;
      // Seeded with "3", a text every option accepts, so both a store and a refusal show in the
      // read-back.
      ASSERT_TRUE(option.set(node_, u"3", false));
      // An absent row stays nullopt rather than becoming an empty view, since the table treats
      // absent as valid and empty as invalid.
      std::optional<std::u16string_view> text;
      if (row.text) text = *row.text;
      // Whatever the verdict, check-only must leave the seeded "3" in place.
      EXPECT_EQ(option.set(node_, text, true), valid);
      EXPECT_EQ(GetNodeText(node_, option.code), u"3");
      // A valid text replaces the seed, an absent one leaving the option absent; an invalid one
      // keeps "3".
      EXPECT_EQ(option.set(node_, text, false), valid);
      EXPECT_EQ(GetNodeText(node_, option.code), valid ? row.text : OptionalText(u"3"));
    }
  }
}

// These flags take any int with no range check, so cacheHtml keeps 7 as given; the check-only call
// on cacheEnclosures returns true and stores nothing, so it reads back 0.
TEST_F(ChannelOptionsTest, FlagsAreStoredAsGiven) {
  EXPECT_TRUE(SetDisplayToday(node_, 0, false));
  EXPECT_TRUE(SetCacheHtml(node_, 7, false));
  EXPECT_TRUE(SetCacheEnclosures(node_, 1, true));  // check only
  EXPECT_TRUE(SetFilterImages(node_, 0, false));
  EXPECT_EQ(GetDisplayToday(node_), 0);
  EXPECT_EQ(GetCacheHtml(node_), 7);
  EXPECT_EQ(GetCacheEnclosures(node_), 0);
  EXPECT_EQ(GetFilterImages(node_), 0);
}

// root_ has no state, so getters return fixed fallbacks and real stores return false, while a
// check-only store still validates; a null node reads like a stateless one.
TEST_F(ChannelOptionsTest, NodesWithoutStateGiveFallbacksAndRefuseStores) {
  EXPECT_EQ(GetUpdateInterval(root_), -1);
  EXPECT_EQ(GetLastStatus(root_), u"Not set");
  EXPECT_FALSE(GetLastSuccess(root_).has_value());
  EXPECT_EQ(GetCacheDepth(root_), 0);
  EXPECT_EQ(GetDisplayToday(root_), 0);
  // An absent status counts as success, the same rule the success table below applies to a missing
  // status.
  EXPECT_TRUE(IsLastStatusSuccess(root_));
  EXPECT_FALSE(SetUpdateInterval(root_, 60, false));
  EXPECT_TRUE(SetUpdateInterval(root_, 60, true));
  EXPECT_FALSE(SetLastStatus(root_, u"Success"));
  EXPECT_EQ(GetUpdateInterval(nullptr), -1);
}

// SetCounts compares both counts with the stored ones and marks dirty only on a difference; -1 is
// the state's initial value for both.
TEST_F(ChannelOptionsTest, CountsMarkTheStateDirtyOnlyWhenTheyChange) {
  SetCounts(node_, -1, -1);  // the defaults again
  EXPECT_FALSE(node_->state->dirty);
  SetCounts(node_, 4, 2);
  EXPECT_TRUE(node_->state->dirty);
  EXPECT_EQ(GetUnreadItems(node_), 4);
  EXPECT_EQ(GetNewItems(node_), 2);
  node_->state->dirty = false;
  // The same pair again changes nothing, so dirty stays false.
  SetCounts(node_, 4, 2);
  EXPECT_FALSE(node_->state->dirty);
  // Only the new count differs, which is enough to mark dirty.
  SetCounts(node_, 4, 3);
  EXPECT_TRUE(node_->state->dirty);

  node_->state->cachedEnclosures = 5;
  node_->state->cachedWeb = 6;
  // ResetCachedCounts puts both cached counts back to -1 whatever they held.
  ResetCachedCounts(node_);
  EXPECT_EQ(GetCachedEnclosures(node_), -1);
  EXPECT_EQ(GetCachedWeb(node_), -1);
}

// Accepted are an absent status, the word in any case and its no-changes form; "Success." is
// refused, so a match on the leading word alone would fail this table.
TEST_F(ChannelOptionsTest, SuccessIsRecognisedWithoutRegardToCase) {
  struct Row {
    std::optional<std::u16string> status;
    bool success;
  } rows[] = {
      {std::nullopt, true},
      {u"Success", true},
      {u"SUCCESS. no changes.", true},
      {u"Success.", false},
      {u"Unable to retrieve RSS feed (URL not found - HTTP 404)", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.status.value_or(u"(absent)")));
    // Assigned directly, bypassing any setter, so only the recognition is under test.
    node_->state->lastStatus = row.status;
    EXPECT_EQ(IsLastStatusSuccess(node_), row.success);
  }
}

TEST_F(ChannelOptionsTest, AttachingAListStampsTheStateAndItsCounts) {
  const platform::FileTime now = 133000000000000000ULL;  // a fixed instant of 2022
  // Pinning the clock makes the stamps written by AttachItems equal formatIsoDate(now).
  platform::PinClock(now);
  // A stale enclosure count, to show that attaching discards it.
  node_->state->enclosures = 9;
  auto list = newList(nullptr, kFeedRss20);
  for (int i = 0; i < 3; ++i) {
    auto item = std::make_unique<FeedItem>();
    // Item 0 is read and items 1 and 2 are unread and new, which gives the expected 2 unread and 2
    // new.
    item->flags = i == 0 ? kReadStateRead : (kReadStateUnread | kItemNewBit);
    // Dated now, one day back and two days back.
    item->date = now - static_cast<platform::FileTime>(i) * kFileTimeDay;
    insertItem(list.get(), std::move(item));
  }
  // Kept before the move so the test can compare it with the list the node ends up holding.
  ItemList* attached = list.get();
  // The node takes ownership; attaching also stamps the status and dates and recounts from the
  // items.
  AttachItems(node_, std::move(list));

  EXPECT_EQ(node_->items.get(), attached);
  EXPECT_EQ(attached->channel, node_);
  EXPECT_EQ(GetLastStatus(node_), u"Success");
  EXPECT_EQ(GetLastUpdated(node_), formatIsoDate(now));
  EXPECT_EQ(GetLastSuccess(node_), formatIsoDate(now));
  EXPECT_EQ(GetUnreadItems(node_), 2);
  EXPECT_EQ(GetNewItems(node_), 2);
  EXPECT_EQ(GetEnclosureCount(node_), -1);  // to be counted again over the new list
  EXPECT_TRUE(node_->state->dirty);

  // The item operations keep the cached counts true from here on.
  setRead(attached->first->next, true);
  // Marking the second item read lowers the node's unread count from 2 to 1 with no further
  // attach.
  EXPECT_EQ(GetUnreadItems(node_), 1);
}

// Noon keeps the checks clear of midnight: two hours back stays on the same day, and one day back
// lands on the day before.
TEST_F(ChannelOptionsTest, DatesAreShownRelativeOrAsNotSet) {
  platform::SystemTime noon{2024, 3, 0, 15, 12, 0, 0, 0};
  platform::FileTime now = 0;
  // A zero return means the conversion succeeded and now holds the pinned instant.
  ASSERT_EQ(platform::SystemTimeToFileTime(noon, now), 0u);
  platform::PinClock(now);
  EXPECT_EQ(GetLastUpdatedText(node_), u"Not set");
  // Two hours back, at 10,000,000 ticks a second.
  SetLastUpdated(node_, formatIsoDate(now - 2 * 3600 * 10000000ULL));
  // rfind from position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(GetLastUpdatedText(node_).rfind(u"Today,", 0), 0u);
  SetLastSuccess(node_, formatIsoDate(now - kFileTimeDay));
  EXPECT_EQ(GetLastSuccessText(node_).rfind(u"Yesterday,", 0), 0u);
  // A stamp that does not parse shows as "Not set", the same as no stamp.
  SetLastSuccess(node_, u"not a date");
  EXPECT_EQ(GetLastSuccessText(node_), u"Not set");
}

}  // namespace
}  // namespace nubrel
