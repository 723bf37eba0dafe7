// Node rows and item rows, measured with the fixed measurer at scale 1: title characters 6
// pixels wide (7 bold), line 15, ascent 12; timestamp characters 5 wide, line 12, ascent 10,
// descent 2. A row of width W has its content from x 10 to W - 10 below y 6.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/date_text.h"
#include "offline/local_files.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "support/time_fixtures.h"
#include "ui/row_layout.h"
#include "ui/layout_test_support.h"

namespace nubrel {
namespace {

using testing::ColorAt;
using testing::FontAt;
using testing::Lines;
using testing::OpsOfKind;
using testing::TextOp;
using testing::TextOps;
using testing::UiTest;
using testing::Utf8;

// Each test lays out into one reused ListRow whose width is 300 and whose height is left at 0. The
// layout sets the height: the content's bottom minus the 6-pixel top margin, plus 15.
class RowLayout : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Pinning the clock makes the date text fixed. Every MakeItem item is dated the day before
    // this moment.
    platform::PinClock(testsupport::Utc(2024, 5, 15, 12));
    row_.bounds = QRect(0, 0, 300, 0);
  }
  // A detached item: no channel, so no stored page or pictures behind it.
  std::unique_ptr<FeedItem> MakeItem(std::u16string_view title, uint32_t flags = kReadStateRead) {
    auto item = std::make_unique<FeedItem>();
    // An empty title leaves the item's title untouched, so untitled rows can be built.
    if (!title.empty()) item->title = std::u16string(title);
    item->date = testsupport::Utc(2024, 5, 14, 9, 5);
    item->flags = flags;
    return item;
  }
  void AddEnclosure(FeedItem& item, EnclosureState state,
                    std::u16string_view type = u"audio/mpeg") {
    item.enclosure = new Enclosure;
    item.enclosure->url = u"http://example.com/show.mp3";
    item.enclosure->type = std::u16string(type);
    item.enclosure->state = state;
  }
  const DisplayOp* FirstOf(DisplayOpKind kind) {
    const auto ops = OpsOfKind(row_.layout, kind);
    // Gives nullptr when the layout has no op of that kind, so tests can assert that an icon is
    // absent.
    return ops.empty() ? nullptr : ops[0];
  }
  // 264 for a width of 300: the page icon's left edge at 300 - 10 - 20 = 270, less the 6-pixel
  // gap.
  int TextRight() const { return row_.bounds.width() - 36; }  // left of the page icon

  // Each LayOut call below replaces this row's layout and bounds, so one row serves every case in
  // a test.
  ListRow row_;
};

// ---- Node rows ----

TEST_F(RowLayout, NodeCountsFollowShowTotalCountAndHideZeroUnreadCount) {
  ChannelNode* some = Channel(root_, u"Averyveryverylongchanneltitlethatneedsshortening-indeed");
  // The "3/10" cases show this channel has 3 unread items out of 10.
  GiveItems(some, 3, 10);
  ChannelNode* none = Channel(root_, u"Quiet");
  GiveItems(none, 0, 10);
  struct Row {
    ChannelNode* node;
    bool showTotal;
    bool hideZero;
    const char* count;  // "" for none
  };
  // With no unread items, "hide zero" drops the "0/" part when the total is shown, and drops the
  // count entirely when it is not.
  const std::vector<Row> rows = {
      {some, true, true, "3/10"},  {some, false, true, "3"},   {some, true, false, "3/10"},
      {none, true, true, "10"},    {none, false, true, ""},    {none, true, false, "0/10"},
      {none, false, false, "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.count) + (row.showTotal ? " total" : "") +
                 (row.hideZero ? " hide-zero" : ""));
    SetShowTotalCount(row.showTotal, false);
    SetHideZeroUnreadCount(row.hideZero, false);
    // A node row draws its count before its title, so the title is the last text op.
    LayOutNodeRow(row_, row.node, false, context_);
    const auto texts = TextOps(row_.layout);
    ASSERT_FALSE(texts.empty());
    const DisplayOp* title = texts.back();  // after the count, which is measured first
    // Only the channel with unread items is drawn bold, and its count shares the bold title font.
    const bool bold = row.node == some;
    EXPECT_EQ(FontAt(row_.layout, title), kFontTitle | (bold ? kFontBold : 0));
    const int advance = bold ? 7 : 6;
    // With no count, the title op is the only text and may run up to the content's right edge at
    // 290.
    if (*row.count == 0) {
      EXPECT_EQ(texts.size(), 1u);
      EXPECT_LE(title->rect.x() + title->rect.width(), 290);
      continue;
    }
    const DisplayOp* count = TextOp(row_.layout, row.count);
    ASSERT_NE(count, nullptr) << Lines(row_.layout);
    EXPECT_EQ(count->rect.x() + count->rect.width(), 290);  // right-aligned at C's right
    EXPECT_EQ(FontAt(row_.layout, count), kFontTitle | (bold ? kFontBold : 0));
    // The title ends 6 left of the count (no more than one character short of it).
    const int titleRight = title->rect.x() + title->rect.width();
    // When the title was cut short, its end lies within one character advance of that limit. Bold:
    // 7 pixels, otherwise 6.
    EXPECT_LE(titleRight, count->rect.x() - 6);
    if (title->text.endsWith(QStringLiteral("..."))) {
      EXPECT_GT(titleRight + advance, count->rect.x() - 6);
    }
  }
  // The same count text is also reachable without a layout.
  EXPECT_EQ(NodeCountText(3, 10, true, true), u"3/10");
}

TEST_F(RowLayout, AFolderCountsEverythingBelowIt) {
  ChannelNode* folder = Folder(root_, u"News");
  // The folder's count sums every channel below it, nested folders included: 3/10 plus 2/5 gives
  // 5/15.
  GiveItems(Channel(folder, u"One"), 3, 10);
  ChannelNode* inner = Folder(folder, u"Inner");
  GiveItems(Channel(inner, u"Two"), 2, 5);
  SetShowTotalCount(true, false);
  SetTitleFontColor(0x0000AA, false);
  SetHeaderFontColor(0x00AA00, false);
  SetInactiveHeaderFontColor(0xAA0000, false);
  // For a folder, the third argument picks the header colour when true and the inactive header
  // colour when false.
  LayOutNodeRow(row_, folder, true, context_);
  EXPECT_TRUE(row_.folder);
  EXPECT_EQ(Lines(row_.layout), "5/15|News");
  EXPECT_EQ(ColorAt(row_.layout, TextOp(row_.layout, "News")), 0x00AA00u);
  LayOutNodeRow(row_, folder, false, context_);
  EXPECT_EQ(ColorAt(row_.layout, TextOp(row_.layout, "News")), 0xAA0000u);
  LayOutNodeRow(row_, inner, false, context_);
  EXPECT_EQ(Lines(row_.layout), "2/5|Inner");
}

TEST_F(RowLayout, AFailedRefreshShowsTheBadgeAndTheStatusBelowTheTitle) {
  ChannelNode* channel = Channel(root_, u"Broken");
  GiveItems(channel, 0, 2);
  SetLastStatus(channel, u"HTTP error 404: Not Found");
  // The status line appears under the title because the refresh's last status is an error.
  LayOutNodeRow(row_, channel, false, context_);
  EXPECT_FALSE(row_.folder);
  const DisplayOp* icon = FirstOf(DisplayOpKind::kIcon);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->rect, QRect(10, 6, 16, 16));
  EXPECT_EQ(icon->node, channel);
  const DisplayOp* badge = FirstOf(DisplayOpKind::kListIcon);
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->strip, IconStrip::kBadge);
  EXPECT_EQ(badge->iconIndex, 1);
  // Its bottom right corner 2 right of and below the icon's.
  EXPECT_EQ(badge->rect, QRect(10 + 16 + 2 - 11, 6 + 16 + 2 - 11, 11, 11));
  EXPECT_EQ(Lines(row_.layout), "Broken|HTTP error 404: Not Found");
  const DisplayOp* status = TextOp(row_.layout, "HTTP error 404: Not Found");
  // The status starts at the title's x (the icon's right plus 6) and one 15-pixel title line down.
  EXPECT_EQ(status->rect.topLeft(), QPoint(10 + 16 + 6, 6 + 15));
  // Two 15-pixel lines make 30 pixels of content; adding 15 gives 45.
  EXPECT_EQ(row_.bounds.height(), 30 + 15);

  // With the status "Success", neither the badge nor the status line is drawn.
  SetLastStatus(channel, u"Success");
  LayOutNodeRow(row_, channel, false, context_);
  EXPECT_EQ(FirstOf(DisplayOpKind::kListIcon), nullptr);
  EXPECT_EQ(Lines(row_.layout), "Broken");
  EXPECT_EQ(row_.bounds.height(), 16 + 15);  // the icon is taller than the line

  // A queued refresh replaces the channel's own icon with the first icon of the view strip.
  SetRefreshQueued(channel, true);
  LayOutNodeRow(row_, channel, false, context_);
  EXPECT_EQ(FirstOf(DisplayOpKind::kIcon), nullptr);
  ASSERT_NE(FirstOf(DisplayOpKind::kListIcon), nullptr);
  EXPECT_EQ(FirstOf(DisplayOpKind::kListIcon)->strip, IconStrip::kView);
  EXPECT_EQ(FirstOf(DisplayOpKind::kListIcon)->iconIndex, 0);
}

// ---- Item rows ----

TEST_F(RowLayout, TheStateIconNumberAddsLockedNoKeywordReadAndNew) {
  KeywordList keywords;
  keywords.entries = {u"kiwi"};
  context_.keywords = &keywords;
  struct Row {
    const char16_t* title;
    uint32_t flags;
    int icon;
  };
  // The state icon number is a sum: 1 when locked, 2 when the title matches no keyword, 4 when
  // read, 8 when new. For example, "plain", read, locked and new gives 1 + 2 + 4 + 8 = 15.
  const std::vector<Row> rows = {
      {u"plain", kReadStateUnread, 2},
      {u"plain", kReadStateRead, 2 + 4},
      {u"plain", kReadStateRead | kItemNewBit, 2 + 4 + 8},
      {u"plain", kReadStateUndetermined | kItemNewBit, 2 + 8},  // undetermined is not read
      {u"kiwi pie", kReadStateUnread | kItemLockedBit, 1},
      {u"kiwi pie", kReadStateRead | kItemLockedBit | kItemNewBit, 1 + 4 + 8},
      {u"plain", kReadStateRead | kItemLockedBit | kItemNewBit, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.title) + " flags " + std::to_string(row.flags));
    auto item = MakeItem(row.title, row.flags);
    EXPECT_EQ(ItemStateIcon(item.get(), &keywords), row.icon);
    // The state icon is always the first op of an item row. It is 20 by 26 at the content's top
    // left.
    LayOutItemRow(row_, item.get(), false, false, context_);
    const DisplayOp& icon = row_.layout[0];
    EXPECT_EQ(icon.kind, DisplayOpKind::kListIcon);
    EXPECT_EQ(icon.strip, IconStrip::kItemState);
    EXPECT_EQ(icon.iconIndex, row.icon);
    EXPECT_EQ(icon.rect, QRect(10, 6, 20, 26));
    const DisplayOp* area = FirstOf(DisplayOpKind::kStateIconArea);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->region, QRegion(icon.rect));
    // HitTest answers with the index of the op hit, here the state icon area, because (20, 20)
    // lies inside the icon.
    EXPECT_EQ(row_.layout.HitTest(QPoint(20, 20)), static_cast<int>(area - &row_.layout[0]));
    EXPECT_EQ(DisplayList::HitKindOf(*area), kHitStateIcon);
  }
  // Without a keyword list, even a title that is a keyword gets the no-keyword 2.
  context_.keywords = nullptr;  // no keyword list: nothing matches
  auto item = MakeItem(u"kiwi", kReadStateUnread);
  EXPECT_EQ(ItemStateIcon(item.get(), nullptr), 2);
}

TEST_F(RowLayout, TheRightIconFollowsTheEnclosureOrThePage) {
  SetItemBackgroundColor(0x101010, false);
  SetSelectedItemBackgroundColor(0x202020, false);
  struct Row {
    const char* name;
    std::optional<EnclosureState> state;  // none: no enclosure
    bool pageStored;
    IconStrip strip;
    int index;
    bool dimmed;
    QRect icon;
    int hitKind;
  };
  // An enclosure icon is 16 square and right-aligned at 290. The page icon is 20 by 26, so its
  // left edge is 270.
  const QRect small(300 - 10 - 16, 6, 16, 16);
  const QRect page(300 - 10 - 20, 6, 20, 26);
  // The not-retrieved and deleted enclosures and the unstored page are drawn dimmed. Queued and
  // failed enclosures use the view strip instead of the type strip.
  const std::vector<Row> rows = {
      {"queued", kEnclosurePending, false, IconStrip::kView, 0, false, small, kHitEnclosure},
      {"failed", kEnclosureError, false, IconStrip::kView, 1, false, small, kHitEnclosure},
      {"not retrieved", kEnclosureNotRetrieved, false, IconStrip::kEnclosureTypes, 0, true, small,
       kHitEnclosure},
      {"retrieved", kEnclosureRetrieved, false, IconStrip::kEnclosureTypes, 0, false, small,
       kHitEnclosure},
      {"deleted", kEnclosureDeleted, false, IconStrip::kEnclosureTypes, 0, true, small,
       kHitEnclosure},
      {"page stored", std::nullopt, true, IconStrip::kItemState, 16, false, page, kHitWebPage},
      {"page not stored", std::nullopt, false, IconStrip::kItemState, 17, true, page, kHitWebPage},
  };
  for (const bool selected : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (selected ? " selected" : ""));
      // The title is too long for one line, so each case also checks where truncation stops before
      // the right icon.
      auto item = MakeItem(u"A title long enough to be shortened before the icon on the right");
      if (row.state) AddEnclosure(*item, *row.state);
      // The lambda captures the loop's row by reference. It is safe to use because the layout runs
      // inside the same iteration.
      context_.webPageStored = [&](const FeedItem*) { return row.pageStored; };
      LayOutItemRow(row_, item.get(), selected, false, context_);
      const auto icons = OpsOfKind(row_.layout, DisplayOpKind::kListIcon);
      ASSERT_EQ(icons.size(), 2u);  // the state icon, then this one
      const DisplayOp& icon = *icons[1];
      EXPECT_EQ(icon.strip, row.strip);
      EXPECT_EQ(icon.iconIndex, row.index);
      EXPECT_EQ(icon.flag, row.dimmed);
      EXPECT_EQ(icon.rect, row.icon);
      // The right icon carries the row's background colour: the selected colour when the third
      // argument is true.
      EXPECT_EQ(icon.color, selected ? 0x202020u : 0x101010u);
      // The hit region reaches 2 pixels past the icon on each side, so a point 2 up and left of
      // its corner still hits it.
      const int hit = row_.layout.HitTest(row.icon.topLeft() - QPoint(2, 2));
      ASSERT_GE(hit, 0);
      EXPECT_EQ(DisplayList::HitKindOf(row_.layout[hit]), row.hitKind);
      EXPECT_EQ(row_.layout[hit].region, QRegion(row.icon.adjusted(-2, -2, 2, 2)));
      if (row.hitKind == kHitEnclosure) {
        // An enclosure hit carries the enclosure URL in its text.
        EXPECT_EQ(Utf8(row_.layout[hit].text), "http://example.com/show.mp3");
      }
      // The title ends 6 left of the icon.
      const DisplayOp* title = TextOps(row_.layout)[0];
      EXPECT_LE(title->rect.x() + title->rect.width(), row.icon.x() - 6);
      // For the 16-pixel icon at 274: a read title ends at or before 268 but after 262, so no
      // whole further 6-pixel character would fit.
      EXPECT_GT(title->rect.x() + title->rect.width() + 6, row.icon.x() - 6);
    }
  }
}

TEST_F(RowLayout, StoredPagesOfAChannelAnswersAsTheFileLookUpDoes) {
  ChannelNode* channel = Channel(root_, u"Pages");
  ChannelNode* other = Channel(root_, u"Other");
  auto list = newList(channel, kFeedRss20);
  auto otherList = newList(other, kFeedRss20);
  FeedItem* stored = insertItem(list.get(), MakeItem(u"stored"));
  stored->link = u"http://example.com/Stored.html";
  FeedItem* missing = insertItem(list.get(), MakeItem(u"missing"));
  missing->link = u"http://example.com/missing.html";
  FeedItem* linkless = insertItem(list.get(), MakeItem(u"no link"));
  FeedItem* elsewhere = insertItem(otherList.get(), MakeItem(u"elsewhere"));
  elsewhere->link = u"http://example.com/elsewhere.html";
  // A page is written only for "stored" and "elsewhere", at the same local path the lookup is
  // expected to build from the item's channel and link.
  for (FeedItem* item : {stored, elsewhere}) {
    const std::u16string path =
        LocalPathFor(channelOf(item), OptimizedUrl(*item->link), kLocalHtml);
    std::string host;
    // HostPathFor answers 0 when it converts the path; the file cannot be created without that.
    ASSERT_EQ(platform::HostPathFor(path, host, true), 0);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host) << "<html></html>";
  }
  const auto lookup = StoredPagesOf(channel);
  for (FeedItem* item : {stored, missing, linkless, elsewhere}) {
    SCOPED_TRACE(Utf8(QString::fromStdU16String(*item->title)));
    // The lookup must agree with webContentCached for each item: a stored page, an unwritten one,
    // an item with no link, and an item of another channel.
    EXPECT_EQ(lookup(item), webContentCached(item));
  }
  EXPECT_TRUE(lookup(stored));
  EXPECT_TRUE(lookup(elsewhere));  // another channel's item: looked up in its own folder
  context_.webPageStored = lookup;
  LayOutItemRow(row_, stored, false, false, context_);
  EXPECT_EQ(OpsOfKind(row_.layout, DisplayOpKind::kListIcon)[1]->iconIndex, 16);
  LayOutItemRow(row_, missing, false, false, context_);
  EXPECT_EQ(OpsOfKind(row_.layout, DisplayOpKind::kListIcon)[1]->iconIndex, 17);
  // A channel whose page folder was never made has no page stored.
  ChannelNode* empty = Channel(root_, u"Empty");
  auto emptyList = newList(empty, kFeedRss20);
  FeedItem* unstored = insertItem(emptyList.get(), MakeItem(u"unstored"));
  unstored->link = u"http://example.com/Stored.html";
  EXPECT_FALSE(StoredPagesOf(empty)(unstored));
}

TEST_F(RowLayout, ATooWideTitleEndsInDotsWithinItsSpace) {
  SetTruncateItemTitle(true, false);
  for (const bool unread : {false, true}) {
    SCOPED_TRACE(unread ? "unread (bold)" : "read");
    const int advance = unread ? 7 : 6;
    // No blank where either cut falls (a blank before the dots would be dropped).
    auto item = MakeItem(u"Supercalifragilisticexpialidocious-and-more words here",
                         unread ? kReadStateUnread : kReadStateRead);
    LayOutItemRow(row_, item.get(), false, false, context_);
    const DisplayOp* title = TextOps(row_.layout)[0];
    EXPECT_TRUE(title->text.endsWith(QStringLiteral("..."))) << Utf8(title->text);
    // The title starts at 36: the content's left at 10, plus the 20-pixel state icon, plus a
    // 6-pixel gap.
    EXPECT_EQ(title->rect.x(), 36);
    EXPECT_EQ(title->rect.width(), advance * static_cast<int>(title->text.size()));
    const int space = TextRight() - 36;
    EXPECT_LE(title->rect.width(), space);
    // The space is 228. A read title keeps 38 characters (228 pixels); a bold one keeps 32 (224),
    // since 33 would need 231.
    EXPECT_GT(title->rect.width() + advance, space);  // one more character would not fit
    EXPECT_EQ(FontAt(row_.layout, title), kFontTitle | (unread ? kFontBold : 0));
  }
  // Expanded, the same title wraps instead, every line inside the space.
  auto item = MakeItem(u"Parliament passes the long-awaited bill on everything after a night");
  // The last argument expands the row. Expanded titles are wrapped, not cut.
  LayOutItemRow(row_, item.get(), false, true, context_);
  EXPECT_TRUE(row_.expanded);
  EXPECT_EQ(Lines(row_.layout).find("..."), std::string::npos);
  for (const DisplayOp* line : TextOps(row_.layout)) EXPECT_LE(line->rect.right(), TextRight());
}

TEST_F(RowLayout, AHundredThousandCharacterTitleIsLaidOutWithoutBlowingUp) {
  auto item = MakeItem(std::u16string(100000, u'x'));
  LayOutItemRow(row_, item.get(), false, false, context_);
  EXPECT_TRUE(TextOps(row_.layout)[0]->text.endsWith(QStringLiteral("...")));
  // The measuring work is capped, so truncating a huge title must not measure it character by
  // character from the start.
  EXPECT_LT(measurer_.measuredUnits, 5000);
  measurer_.measuredUnits = 0;
  LayOutItemRow(row_, item.get(), false, true, context_);  // expanded: wrapped, 38 to a line
  // 100000 / 38 gives 2631 full lines. The 22 characters left make one more line, and the date,
  // always shown when expanded, makes the last op.
  EXPECT_EQ(TextOps(row_.layout).size(), 100000 / 38 + 1 + 1);  // the lines and the date
  EXPECT_LT(measurer_.measuredUnits, 20 * 100000);
}

TEST_F(RowLayout, TheDateMovesUpOntoTheTitlesLastLineWhenSixPixelsRemain) {
  SetShowRelativeDates(false, false);
  auto probe = MakeItem(u"x");
  const std::u16string date = itemDateText(probe.get(), false);
  const int dateWidth = 5 * static_cast<int>(date.size());
  const int space = TextRight() - 36;  // 228: 38 title characters
  // The longest last line that leaves 6 pixels, and one character more.
  const int roomy = (space - dateWidth - 6) / 6;
  struct Row {
    const char* name;
    bool truncate;
    bool wrapped;  // the title takes a full first line, then its last line
    int lastLine;  // characters on the title's last line
    bool movesUp;
    int dateTop;
    int height;
  };
  const std::vector<Row> rows = {
      {"one line, room", true, false, roomy, true, 6 + 12 - 10, 26 + 15},
      {"one line, no room", true, false, roomy + 1, false, 6 + 15, 26 + 15},
      {"two lines, room", false, true, roomy, true, 6 + 15 + 12 - 10, 30 + 15},
      {"two lines, no room", false, true, roomy + 1, false, 6 + 30, 30 + 12 - 2 + 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // With truncation off, a collapsed title too wide for one line wraps instead of ending in
    // dots.
    SetTruncateItemTitle(row.truncate, false);
    std::u16string title(static_cast<size_t>(row.lastLine), u'y');
    // 38 characters fill the first line exactly, so the blank forces the break and the rest forms
    // the last line.
    if (row.wrapped) title = std::u16string(38, u'z') + u" " + title;
    auto item = MakeItem(title);
    LayOutItemRow(row_, item.get(), false, false, context_);
    const DisplayOp* dateOp = TextOp(row_.layout, platform::ToUtf8(date));
    ASSERT_NE(dateOp, nullptr) << Lines(row_.layout);
    const DisplayOp* lastTitleLine = TextOps(row_.layout)[row.wrapped ? 1 : 0];
    EXPECT_EQ(dateOp->rect.x() + dateOp->rect.width(), TextRight());  // right-aligned
    EXPECT_EQ(dateOp->rect.y(), row.dateTop);
    if (row.movesUp) {
      // The baselines are level: title top + title ascent = date top + date ascent.
      EXPECT_EQ(dateOp->rect.y() + 10, lastTitleLine->rect.y() + 12);
      // rect.right() is the last pixel column, so right() + 1 is where the title ends and this
      // difference is the gap in pixels.
      EXPECT_GE(dateOp->rect.x() - lastTitleLine->rect.right() - 1, 6);
    } else {
      EXPECT_LT(dateOp->rect.x() - lastTitleLine->rect.right() - 1, 6);
    }
    EXPECT_EQ(FontAt(row_.layout, dateOp), kFontTimestamp);
    EXPECT_EQ(row_.bounds.height(), row.height);
  }
}

TEST_F(RowLayout, TheDateShowsWhenAskedForExpandedOrWithoutATitle) {
  SetTimestampFontColor(0x0000EE, false);
  SetInactiveTimestampFontColor(0x00EE00, false);
  auto titled = MakeItem(u"Title");
  auto untitled = MakeItem(u"");
  const std::string date = platform::ToUtf8(itemDateText(titled.get(), ShowRelativeDates()));
  // With collapsed time off, a collapsed titled row shows no date. An expanded one still does.
  SetShowCollapsedTime(false, false);
  LayOutItemRow(row_, titled.get(), false, false, context_);
  EXPECT_EQ(Lines(row_.layout), "Title");
  // The third argument picks the timestamp colour here, as it picks the background colour for the
  // right icon.
  LayOutItemRow(row_, titled.get(), true, true, context_);
  EXPECT_EQ(Lines(row_.layout), "Title|" + date);
  EXPECT_EQ(ColorAt(row_.layout, TextOp(row_.layout, date)), 0x0000EEu);
  // An untitled row shows its date even collapsed, in the inactive timestamp colour since it is
  // not selected.
  LayOutItemRow(row_, untitled.get(), false, false, context_);
  EXPECT_EQ(Lines(row_.layout), date);
  EXPECT_EQ(TextOps(row_.layout)[0]->rect.y(), 6);  // the first line, with no title above
  EXPECT_EQ(ColorAt(row_.layout, TextOps(row_.layout)[0]), 0x00EE00u);
}

TEST_F(RowLayout, AnExpandedRowShowsTheEnclosureTheExtraLinesAndTheBody) {
  auto item = MakeItem(u"Show notes");
  AddEnclosure(*item, kEnclosureError);
  item->enclosure->stateText = u"Server said no";
  // 1572864 bytes is 1.5 times 1048576, so the enclosure line reads 1.50MB.
  item->enclosure->length = 1572864;
  item->duration = u"3:10";
  item->author = u"Ann <b>Smith</b>";
  item->department = u"big &amp; small";
  item->commentCount = u"12";
  item->diggCount = u"7";
  item->description = u"Body <b>text</b>";
  SetShowCollapsedTime(false, false);
  SetShowRelativeDates(false, false);
  // HTML in the author, department and body is rendered as text: tags are dropped and "&amp;"
  // becomes "&". A bold body run becomes its own op in the bold summary font.
  LayOutItemRow(row_, item.get(), true, true, context_);
  const std::string date = platform::ToUtf8(itemDateText(item.get(), false));
  EXPECT_EQ(Lines(row_.layout), "Show notes|" + date +
                                    "|Server said no|audio enclosure (1.50MB)|3:10 in duration"
                                    "|posted by Ann Smith|from the big & small dept.|12 comments"
                                    "|7 diggs|Body |text");
  // The enclosure's state text is bold in the timestamp font. The counts and other extra lines use
  // the plain timestamp font.
  EXPECT_EQ(FontAt(row_.layout, TextOp(row_.layout, "Server said no")),
            kFontTimestamp | kFontBold);
  EXPECT_EQ(FontAt(row_.layout, TextOp(row_.layout, "7 diggs")), kFontTimestamp);
  EXPECT_EQ(FontAt(row_.layout, TextOp(row_.layout, "text")), kFontSummary | kFontBold);
  // Each block below the previous; the body 6 further down.
  const DisplayOp* diggs = TextOp(row_.layout, "7 diggs");
  const DisplayOp* body = TextOp(row_.layout, "Body ");
  EXPECT_EQ(TextOp(row_.layout, "12 comments")->rect.y() + 12, diggs->rect.y());
  EXPECT_EQ(body->rect.topLeft(), QPoint(36, diggs->rect.y() + 12 + 6));
  // The body's single 15-pixel line ends the content, and the height follows the same rule as
  // every row: bottom minus 6, plus 15.
  EXPECT_EQ(row_.bounds.height(), body->rect.y() + 15 - 6 + 15);
}

TEST_F(RowLayout, AnItemWithNothingButFlagsStillGetsARow) {
  FeedItem bare;
  // Even selected and expanded, a default item produces no text ops; only the state icon and the
  // page icon are drawn.
  LayOutItemRow(row_, &bare, true, true, context_);
  // The 26-pixel state icon alone sets the content height.
  EXPECT_EQ(row_.bounds.height(), 26 + 15);
  EXPECT_EQ(OpsOfKind(row_.layout, DisplayOpKind::kListIcon).size(), 2u);
  EXPECT_TRUE(TextOps(row_.layout).empty());
  EXPECT_EQ(row_.kind, RowKind::kItem);
  EXPECT_EQ(row_.item, &bare);
}

TEST(SizeText, MegabytesAboveHalfAMegabyteElseKilobytesRoundedUp) {
  struct Row {
    int64_t bytes;
    const char16_t* text;
  };
  // 524289 bytes is just over half a megabyte, so it shows as 0.50MB. Exactly 524288 stays in
  // kilobytes. Any remainder rounds up a kilobyte, so 1 byte gives 1KB, while a negative size
  // gives no text.
  const std::vector<Row> rows = {
      {1572864, u"1.50MB"}, {524289, u"0.50MB"}, {524288, u"512KB"},
      {1, u"1KB"},          {0, u"0KB"},         {-1, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(SizeText(row.bytes), row.text);
  }
}

}  // namespace
}  // namespace nubrel
