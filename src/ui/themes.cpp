// Applying a theme to the settings, capturing the settings as "Current", and the preview's
// sample item. Reading theme files is theme_file.cpp.
#include "ui/themes.h"

#include "core/settings.h"
#include "core/string_table.h"
#include "feeds/item_list.h"
#include "platform/device_time.h"
#include "ui/font_classes.h"

namespace nubrel {

namespace {

constexpr int kStringCurrentTheme = 3142;   // "Current"
constexpr int kStringSampleTitle = 3143;    // "This is a sample title"
constexpr int kStringSampleSummary = 3144;  // "This is a sample summary"

}  // namespace

// Each "Selected" field takes the plain getter and each unselected field takes the "Inactive" one:
// titleColorSelected comes from TitleFontColor and titleColor from InactiveTitleFontColor.
// ApplyTheme maps them back the same way, so applying this result restores the settings it was
// read from.
Theme CurrentTheme() {
  Theme theme;
  theme.name = LoadStringText(kStringCurrentTheme);
  theme.background = BackgroundColor();
  theme.itemFillSelected = SelectedItemBackgroundColor();
  theme.itemBorderSelected = SelectedItemHighlightColor();
  theme.itemFill = ItemBackgroundColor();
  theme.itemBorder = ItemHighlightColor();
  theme.titleColorSelected = TitleFontColor();
  theme.titleFace = TitleFontFace();
  theme.titleSize = TitleFontSize();
  theme.titleColor = InactiveTitleFontColor();
  theme.timestampColorSelected = TimestampFontColor();
  theme.timestampFace = TimestampFontFace();
  theme.timestampSize = TimestampFontSize();
  theme.timestampColor = InactiveTimestampFontColor();
  theme.summaryColorSelected = SummaryFontColor();
  theme.summaryFace = SummaryFontFace();
  theme.summarySize = SummaryFontSize();
  theme.hyperlinkColorSelected = HyperlinkFontColor();
  theme.headerFillSelected = SelectedHeaderBackgroundColor();
  theme.headerBorderSelected = SelectedHeaderHighlightColor();
  theme.headerFill = HeaderBackgroundColor();
  theme.headerBorder = HeaderHighlightColor();
  theme.headerTitleColorSelected = HeaderFontColor();
  theme.headerTitleColor = InactiveHeaderFontColor();
  theme.channelMenuFace = ChannelMenuFontFace();
  theme.channelMenuSize = ChannelMenuFontSize();
  return theme;
}

// Every setter's result is discarded, so a refused value leaves the old setting in place while the
// later setters still run.
void ApplyTheme(const Theme& t) {
  // Each value goes through its own setter, which refuses what the settings would refuse at
  // the next load; colours are always taken. The order is the settings' own for themes.
  (void)SetBackgroundColor(t.background, false);
  (void)SetSelectedItemBackgroundColor(t.itemFillSelected, false);
  (void)SetSelectedItemHighlightColor(t.itemBorderSelected, false);
  (void)SetTitleFontColor(t.titleColorSelected, false);
  (void)SetTimestampFontColor(t.timestampColorSelected, false);
  (void)SetSummaryFontColor(t.summaryColorSelected, false);
  (void)SetHyperlinkFontColor(t.hyperlinkColorSelected, false);
  (void)SetItemBackgroundColor(t.itemFill, false);
  (void)SetItemHighlightColor(t.itemBorder, false);
  // An empty face means the file had no face for this font, so the current one is kept. A size of
  // 0 is the file's "not given" and is never passed on.
  if (!t.titleFace.empty()) (void)SetTitleFontFace(t.titleFace, false);
  if (t.titleSize != 0) (void)SetTitleFontSize(t.titleSize, false);
  (void)SetInactiveTitleFontColor(t.titleColor, false);
  if (!t.timestampFace.empty()) (void)SetTimestampFontFace(t.timestampFace, false);
  if (t.timestampSize != 0) (void)SetTimestampFontSize(t.timestampSize, false);
  (void)SetInactiveTimestampFontColor(t.timestampColor, false);
  if (!t.summaryFace.empty()) (void)SetSummaryFontFace(t.summaryFace, false);
  if (t.summarySize != 0) (void)SetSummaryFontSize(t.summarySize, false);
  (void)SetSelectedHeaderHighlightColor(t.headerBorderSelected, false);
  (void)SetSelectedHeaderBackgroundColor(t.headerFillSelected, false);
  (void)SetHeaderFontColor(t.headerTitleColorSelected, false);
  (void)SetHeaderHighlightColor(t.headerBorder, false);
  (void)SetHeaderBackgroundColor(t.headerFill, false);
  (void)SetInactiveHeaderFontColor(t.headerTitleColor, false);
  if (!t.channelMenuFace.empty()) (void)SetChannelMenuFontFace(t.channelMenuFace, false);
  if (t.channelMenuSize != 0) (void)SetChannelMenuFontSize(t.channelMenuSize, false);
  // Called once, after every setter, so the fonts are rebuilt a single time from the final values
  // and not from a half-applied theme.
  DropCachedFonts();
}

// The caller owns the item; ThemePreview keeps it for its whole life.
std::unique_ptr<FeedItem> MakeSampleItem() {
  auto item = std::make_unique<FeedItem>();
  item->title = LoadStringText(kStringSampleTitle);
  item->description = LoadStringText(kStringSampleSummary);
  // Stamped at each call, so a new preview shows the time it was made.
  item->date = platform::CurrentFileTime();
  item->flags = kParsedItemFlags;  // read state undetermined, new
  return item;
}

}  // namespace nubrel
