// Row layout: a node row (folder or channel: icon, error badge, title, counts, status) or an item
// row (state icon, enclosure or web-page icon, title, date, and when expanded the enclosure and
// extra lines and the body) laid out into the row's display list, with the row's height.
// The view (ItemListView) holds the rows and decides when each is laid out again; painting them
// is row_painter.h; the theme preview lays out its sample rows here too.
//
// Row coordinates: (0, 0) is the row's top left; x runs to bounds.width(). Everything here runs
// on the interface thread and reads the settings as they are at the call.
#pragma once

#include <QRect>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/display_list.h"
#include "ui/layout_context.h"

namespace nubrel {

struct ChannelNode;
struct FeedItem;

// ---- Rows ----

enum class RowKind : uint8_t {
  kNode = 0,  // a folder or a channel of the shown folder
  kItem = 1,  // an item of the shown channel
};

struct ListRow {
  // Left and right edges of the row, set by the view before layout; layout sets top 0 and the
  // height (rows are stacked by summing heights).
  QRect bounds;
  DisplayList layout;     // rebuilt by every layout of the row
  bool expanded = false;  // the item row shows its body
  RowKind kind = RowKind::kNode;
  bool folder = false;    // a folder's row: painted with the header frame, not the rounded one
  ChannelNode* node = nullptr;  // kind kNode
  FeedItem* item = nullptr;     // kind kItem
};

// ---- Layout ----

// Lays the node's row out afresh (the old list dropped) and sets its height. Never fails: when
// memory runs out the row is left with no operations and its smallest height (frame only).
void LayOutNodeRow(ListRow& row, ChannelNode* node, bool selected, const LayoutContext& context);

// The same for an item's row, collapsed or expanded; sets row.expanded.
void LayOutItemRow(ListRow& row, FeedItem* item, bool selected, bool expanded,
                   const LayoutContext& context);

// ---- The view's web-page question for a whole channel ----

// Answers webContentCached for the items of one channel from a single listing of the
// channel's page folder, made now, instead of a file look-up for every row: the view sets it as
// LayoutContext::webPageStored while it builds a channel's rows. Pages stored later are not
// seen (the view asks again at the next rebuild); items of other channels get the file look-up.
std::function<bool(const FeedItem*)> StoredPagesOf(ChannelNode* channel);

// ---- Pieces the view and tests share ----

// The item state icon's number in the kItemState strip: 1 locked + 2 matching no keyword
// + 4 read + 8 new.
int ItemStateIcon(const FeedItem* item, const KeywordList* keywords);

// The count text of a node row: "%d/%d" (unread, total) with showTotalCount, else "%d"
// (unread); a zero unread count under hideZeroUnreadCount leaves only the total, or nothing.
std::u16string NodeCountText(int32_t unread, int32_t total, bool showTotalCount,
                             bool hideZeroUnreadCount);

// A byte count as the reader shows sizes: "1.50MB" above half a megabyte, else whole
// kilobytes rounded up ("512KB", "1KB"); empty below 0.
std::u16string SizeText(int64_t bytes);

}  // namespace nubrel
