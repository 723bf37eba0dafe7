// Node rows and item rows: where each piece of a row goes, in the order the row is read.
//
//   C = the row inset by 10 scaled left and right, 6 scaled at the top, 9 scaled at the bottom
//   node row:  [icon 16 + badge] [title ...................] [count]
//                                [status, when the last refresh failed]
//   item row:  [state 20x26] [title ........................] [enclosure or page icon]
//                            [date, or moved up onto the title's last line]
//                            [expanded: enclosure lines, extra lines, 6 scaled, body]
#include "ui/row_layout.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/settings.h"
#include "core/string_table.h"
#include "feeds/item_list.h"
#include "offline/local_files.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "shared/text.h"
#include "subscriptions/channel_node.h"
#include "subscriptions/channel_tree.h"
#include "ui/body_layout.h"
#include "ui/text_layout.h"

namespace nubrel {

namespace {

// Strings of the expanded item's extra lines.
constexpr int kStringEnclosure = 3250;     // " enclosure"
constexpr int kStringInDuration = 3251;    // " in duration"
constexpr int kStringPostedBy = 3252;      // "posted by "
constexpr int kStringFromThe = 3253;       // "from the "
constexpr int kStringDept = 3254;          // " dept."
constexpr int kStringComments = 3255;      // " comments"
constexpr int kStringDiggs = 3256;         // " diggs"
constexpr int kStringNotSet = 121;         // "Not set"
constexpr int kStringSizeMegabytes = 3052;  // "%ld.%02ldMB"
constexpr int kStringSizeKilobytes = 3053;  // "%ldKB"

// The least room between a title's last line and the date for the date to share that line.
constexpr int kDateGap = 6;

// The content rectangle C, as left, top and right edges (rows have no fixed bottom).
struct Content {
  int left;
  int top;
  int right;
};

Content ContentOf(const ListRow& row, const LayoutContext& context) {
  return {context.Scaled(10), context.Scaled(6), row.bounds.width() - context.Scaled(10)};
}

void ResetRow(ListRow& row, RowKind kind) {
  row.layout.Clear();
  row.kind = kind;
  row.bounds.setTop(0);
  row.node = nullptr;
  row.item = nullptr;
  row.expanded = false;
  row.folder = false;
}

void SetHeight(ListRow& row, int height) {
  row.bounds.setTop(0);
  row.bounds.setHeight(height);
}

// A tap area around an icon: the icon and 2 pixels around it.
QRegion AroundIcon(const QRect& icon) { return QRegion(icon.adjusted(-2, -2, 2, 2)); }

// ---- Node rows ----

int BuildNodeRow(ListRow& row, ChannelNode* node, bool selected, const LayoutContext& context) {
  DisplayList& list = row.layout;
  TextMeasurer& measurer = *context.measurer;
  const Content c = ContentOf(row, context);
  const bool channel = HasFeedUrl(node);
  row.folder = !channel;

  // 1. The icon, and the error badge over its bottom right corner.
  const int iconSize = context.Scaled(16);
  const QRect icon(c.left, c.top, iconSize, iconSize);
  if (GetRefreshQueued(node)) {
    list.AddListIcon(icon, IconStrip::kView, 0, false, 0);
  } else {
    list.AddNodeIcon(icon, node);
  }
  const bool success = IsLastStatusSuccess(node);
  if (!success) {
    const int badge = context.Scaled(11);
    const int right = icon.x() + icon.width() + context.Scaled(2);
    const int bottom = icon.y() + icon.height() + context.Scaled(2);
    list.AddListIcon(QRect(right - badge, bottom - badge, badge, badge), IconStrip::kBadge, 1,
                     false, 0);
  }

  // 2-4. Text start, colour and the count at the right edge.
  const int textLeft = c.left + iconSize + context.Scaled(6);
  const uint32_t color = channel ? (selected ? TitleFontColor() : InactiveTitleFontColor())
                                 : (selected ? HeaderFontColor() : InactiveHeaderFontColor());
  const uint32_t walk = channel ? 0 : kWalkChildren;
  const int32_t unread = CountItems(node, walk, kCountUnread);
  const int32_t total = CountItems(node, walk, kCountAll);
  const FontClass font = kFontTitle | (unread > 0 ? kFontBold : 0);
  const TextMetrics metrics = measurer.Metrics(font);
  const std::u16string count =
      NodeCountText(unread, total, ShowTotalCount(), HideZeroUnreadCount());
  int titleRight = c.right;
  const FittedLine countLine = FitSingleLine(measurer, font, count, c.right - textLeft);
  if (!countLine.text.empty()) {
    const int countLeft = c.right - countLine.width;
    list.SelectFont(font, color);
    list.AddText(QRect(countLeft, c.top, countLine.width, metrics.height), countLine.text);
    titleRight = countLeft - context.Scaled(6);
  }

  // 5. The title.
  const OptionalText rawTitle = GetNodeText(node, kNodeTitle);
  const std::u16string title = rawTitle ? PrepareText(*rawTitle) : std::u16string();
  const QRect titleSpace(textLeft, c.top, std::max(1, titleRight - textLeft), metrics.height);
  int bottom = c.top;
  if (!title.empty()) {
    if (TruncateItemTitle()) {
      SingleLineText(list, measurer, title, font, color, titleSpace);
      bottom = c.top + metrics.height;
    } else {
      bottom = WrappedText(list, measurer, title, font, color, titleSpace).bottom;
    }
  }

  // 6. The status of a refresh that failed.
  if (!success) {
    const OptionalText status = GetLastStatus(node);
    const std::u16string text = PrepareText(status ? *status : LoadStringText(kStringNotSet));
    bottom = WrappedText(list, measurer, text, font, color,
                         QRect(textLeft, bottom, std::max(1, c.right - textLeft), 0))
                 .bottom;
  }

  // 7. The height.
  return std::max(bottom - c.top, iconSize) + context.Scaled(15);
}

// ---- Item rows ----

// The enclosure icon or the web-page icon at the row's top right, with its tap area. Returns
// its rectangle.
QRect AddRightIcon(DisplayList& list, const FeedItem* item, bool selected, const Content& c,
                   const LayoutContext& context) {
  const uint32_t background = selected ? SelectedItemBackgroundColor() : ItemBackgroundColor();
  if (hasEnclosure(item)) {
    const EnclosureState state = getEnclosureState(item);
    QRect icon;
    if (state == kEnclosurePending || state == kEnclosureError) {
      const int size = context.Scaled(16);
      icon = QRect(c.right - size, c.top, size, size);
      list.AddListIcon(icon, IconStrip::kView, state == kEnclosurePending ? 0 : 1, false,
                       background);
    } else {
      const OptionalText& type = item->enclosure->type;
      const TypeIcon typeIcon =
          context.icons ? context.icons->EnclosureTypeIcon(type ? *type : std::u16string())
                        : TypeIcon{};
      const QSize size = typeIcon.index >= 0 && typeIcon.size.isValid() && !typeIcon.size.isEmpty()
                             ? typeIcon.size
                             : QSize(context.Scaled(16), context.Scaled(16));
      icon = QRect(QPoint(c.right - size.width(), c.top), size);
      if (typeIcon.index >= 0) {
        list.AddListIcon(icon, IconStrip::kEnclosureTypes, typeIcon.index,
                         state != kEnclosureRetrieved, background);
      }
    }
    list.AddEnclosureArea(AroundIcon(icon), *item->enclosure->url);
    return icon;
  }
  const QRect icon(c.right - context.Scaled(20), c.top, context.Scaled(20), context.Scaled(26));
  const bool stored = context.webPageStored ? context.webPageStored(item) : webContentCached(item);
  list.AddListIcon(icon, IconStrip::kItemState, stored ? 16 : 17, !stored, background);
  list.AddWebPageArea(AroundIcon(icon));
  return icon;
}

// The expanded row's lines between the date and the body, each wrapped below the previous.
int AddExtraLines(DisplayList& list, const FeedItem* item, int left, int top, int width,
                  TextMeasurer& measurer) {
  const uint32_t color = TimestampFontColor();
  int bottom = top;
  auto line = [&](const std::u16string& text, FontClass font) {
    bottom = WrappedText(list, measurer, PrepareText(text), font, color,
                         QRect(left, bottom, width, 0))
                 .bottom;
  };
  if (getEnclosureState(item) == kEnclosureError && item->enclosure &&
      item->enclosure->stateText) {
    line(*item->enclosure->stateText, kFontTimestamp | kFontBold);
  }
  if (hasEnclosure(item)) {
    std::u16string text = enclosureMajorType(item).value_or(u"") + LoadStringText(kStringEnclosure);
    if (enclosureLength(item) > 0) text += u" (" + SizeText(enclosureLength(item)) + u")";
    line(text, kFontTimestamp);
  }
  if (const std::u16string* value = duration(item)) {
    line(*value + LoadStringText(kStringInDuration), kFontTimestamp);
  }
  if (const std::u16string* value = author(item)) {
    line(LoadStringText(kStringPostedBy) + *value, kFontTimestamp);
  }
  if (const std::u16string* value = department(item)) {
    line(LoadStringText(kStringFromThe) + *value + LoadStringText(kStringDept), kFontTimestamp);
  }
  if (const std::u16string* value = commentCount(item)) {
    line(*value + LoadStringText(kStringComments), kFontTimestamp);
  }
  if (const std::u16string* value = diggCount(item)) {
    line(*value + LoadStringText(kStringDiggs), kFontTimestamp);
  }
  return bottom;
}

int BuildItemRow(ListRow& row, FeedItem* item, bool selected, bool expanded,
                 const LayoutContext& context) {
  DisplayList& list = row.layout;
  TextMeasurer& measurer = *context.measurer;
  const Content c = ContentOf(row, context);

  // 1-2. The state icon and its tap area; the text starts right of it.
  const QRect stateIcon(c.left, c.top, context.Scaled(20), context.Scaled(26));
  list.AddListIcon(stateIcon, IconStrip::kItemState, ItemStateIcon(item, context.keywords), false,
                   0);
  list.AddStateIconArea(QRegion(stateIcon));
  const int textLeft = c.left + context.Scaled(26);

  // 3. The right icon; the text ends 6 scaled left of it.
  const QRect rightIcon = AddRightIcon(list, item, selected, c, context);
  const int textRight = std::max(textLeft + 1, rightIcon.x() - context.Scaled(6));
  const int textWidth = textRight - textLeft;

  // 4. The title, bold while unread.
  const FontClass titleFont = kFontTitle | (isRead(item) ? 0 : kFontBold);
  const TextMetrics titleMetrics = measurer.Metrics(titleFont);
  const uint32_t titleColor = selected ? TitleFontColor() : InactiveTitleFontColor();
  const std::u16string titleText = item->title ? PrepareText(*item->title) : std::u16string();
  const bool hasTitle = !titleText.empty();
  int bottom = c.top;
  int lastLineRight = textLeft;
  if (hasTitle) {
    const QRect space(textLeft, c.top, textWidth, titleMetrics.height);
    if (expanded || !TruncateItemTitle()) {
      const WrappedTextResult title =
          WrappedText(list, measurer, titleText, titleFont, titleColor, space);
      bottom = title.bottom;
      lastLineRight = title.lastLineRight;
    } else {
      lastLineRight = textLeft + SingleLineText(list, measurer, titleText, titleFont, titleColor,
                                                space);
      bottom = c.top + titleMetrics.height;
    }
  }

  // 5. The date, right-aligned: on the title's last line when 6 pixels remain there, with the
  // two baselines level; else on a line of its own. Expanded rows always show it; collapsed
  // ones when "show time collapsed" is set, or when there is no title to show instead.
  const TextMetrics dateMetrics = measurer.Metrics(kFontTimestamp);
  bool dateOnOwnLine = false;
  // An item without any date (its own or its list's) shows none rather than the epoch's.
  const bool dated = item->date != 0 || (item->list && item->list->date != 0);
  if (dated && (expanded || ShowCollapsedTime() || !hasTitle)) {
    const FittedLine date = FitSingleLine(measurer, kFontTimestamp,
                                          itemDateText(item, ShowRelativeDates()), textWidth);
    if (!date.text.empty()) {
      const uint32_t dateColor = selected ? TimestampFontColor() : InactiveTimestampFontColor();
      const int dateLeft = textRight - date.width;
      int dateTop = bottom;
      if (hasTitle && dateLeft - lastLineRight >= kDateGap) {
        dateTop = bottom - (titleMetrics.height - titleMetrics.ascent + dateMetrics.ascent);
      } else {
        dateOnOwnLine = true;
        bottom += dateMetrics.height;
      }
      list.SelectFont(kFontTimestamp, dateColor);
      list.AddText(QRect(dateLeft, dateTop, date.width, dateMetrics.height), date.text);
    }
  }

  // 6. Expanded: the enclosure and extra lines, then the body.
  if (expanded) {
    bottom = AddExtraLines(list, item, textLeft, bottom, textWidth, measurer);
    const std::u16string* body = contentOrDescription(item);
    if (body && !body->empty()) {
      ChannelNode* channel = channelOf(item);
      BodyOptions options;
      options.item = item;
      options.filterImages = channel && GetFilterImages(channel) != 0;
      bottom = LayOutBody(list, context, *body,
                          BodyFrame{textLeft, bottom + context.Scaled(6), textRight}, options);
    }
  }

  // 7. The height; a collapsed row ending in the date does without the date's descent.
  int block = bottom - c.top;
  if (!expanded && dateOnOwnLine) block -= dateMetrics.descent;
  return std::max(context.Scaled(26), block) + context.Scaled(15);
}

}  // namespace

// ---- Entry points ----

void LayOutNodeRow(ListRow& row, ChannelNode* node, bool selected, const LayoutContext& context) {
  ResetRow(row, RowKind::kNode);
  row.node = node;
  int height = context.Scaled(16) + context.Scaled(15);
  if (node && context.measurer) {
    try {
      height = BuildNodeRow(row, node, selected, context);
    } catch (const std::bad_alloc&) {
      row.layout.Clear();
    }
  }
  SetHeight(row, height);
}

void LayOutItemRow(ListRow& row, FeedItem* item, bool selected, bool expanded,
                   const LayoutContext& context) {
  ResetRow(row, RowKind::kItem);
  row.item = item;
  row.expanded = expanded;
  int height = context.Scaled(26) + context.Scaled(15);
  if (item && context.measurer) {
    try {
      height = BuildItemRow(row, item, selected, expanded, context);
    } catch (const std::bad_alloc&) {
      row.layout.Clear();
    }
  }
  SetHeight(row, height);
}

// ---- Stored pages ----

std::function<bool(const FeedItem*)> StoredPagesOf(ChannelNode* channel) {
  const std::u16string folder = channel ? HtmlFolderPath(channel) : std::u16string();
  auto names = std::make_shared<std::unordered_set<std::u16string>>();
  std::vector<platform::FindData> entries;
  if (!folder.empty() && platform::FindFiles(folder + u"*", entries) == platform::kErrorSuccess) {
    for (const platform::FindData& entry : entries) {
      if (!(entry.attributes & platform::kFileAttributeDirectory)) {
        names->insert(platform::FoldCase(entry.name));
      }
    }
  }
  return [channel, folder, names](const FeedItem* item) {
    if (folder.empty() || channelOf(item) != channel) return webContentCached(item);
    const std::u16string* address = linkOrGuid(item);
    if (!address || names->empty()) return false;
    const std::u16string path = LocalPathFor(channel, OptimizedUrl(*address), kLocalHtml);
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) {
      return webContentCached(item);  // named some other way: ask the files
    }
    return names->count(platform::FoldCase(std::u16string_view(path).substr(folder.size()))) != 0;
  };
}

// ---- Pieces ----

int ItemStateIcon(const FeedItem* item, const KeywordList* keywords) {
  if (!item) return 0;
  return (isLocked(item) ? 1 : 0) + (matchesKeywords(item, keywords) ? 0 : 2) +
         (isRead(item) ? 4 : 0) + (isNew(item) ? 8 : 0);
}

std::u16string NodeCountText(int32_t unread, int32_t total, bool showTotalCount,
                             bool hideZeroUnreadCount) {
  const bool hideUnread = unread == 0 && hideZeroUnreadCount;
  if (showTotalCount) {
    return hideUnread ? FormatString(u"%d", total) : FormatString(u"%d/%d", unread, total);
  }
  return hideUnread ? std::u16string() : FormatString(u"%d", unread);
}

std::u16string SizeText(int64_t bytes) {
  constexpr int64_t kMegabyte = 1048576;
  if (bytes < 0) return std::u16string();
  if (bytes > kMegabyte / 2) {
    return FormatString(LoadStringText(kStringSizeMegabytes), bytes / kMegabyte,
                        (bytes % kMegabyte) * 100 / kMegabyte);
  }
  return FormatString(LoadStringText(kStringSizeKilobytes), (bytes + 1023) / 1024);
}

}  // namespace nubrel
