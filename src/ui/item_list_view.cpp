// The item list view (item_list_view.h). Rows are ListRow records laid out by row_layout.h and
// painted by row_painter.h; this file builds them, keeps the selection and the scroll position,
// and turns messages into the view's behaviour; the pen, the wheel and the keys are
// item_list_input.cpp's.
//
// Map:
//   ---- Life ----                    the child window, fonts, painter, scroll bar, timers
//   ---- Rows ----                    building for a folder or a channel, sorting, identities
//   ---- Selection and scrolling ---- SelectRow with its flags, scrolling into view, timers
//   ---- Messages and redraws ----    1026, 1027, 1028, 1126-1133, 1225
//   ---- Keys ----                    the steps of Up and Down (1132, 1133)
//   ---- Activation ----              opening nodes, expanding, links, pictures, podcasts
//   ---- Painting ----
//
// Items are read under their channel's lock. A row keeps a pointer to its item, which a refresh
// may free (expiry) before its 1026 arrives; so an item is only ever dereferenced after
// ItemStillListed has found the pointer in the channel's list.
#include "ui/item_list_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "core/settings.h"
#include "feeds/item_list.h"
#include "offline/local_files.h"
#include "platform/processes.h"
#include "shell/scale.h"
#include "shell/tap_and_hold.h"
#include "shell/window_bridge.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "ui/dialog_entry_points.h"
#include "ui/font_classes.h"
#include "ui/image_dialog.h"
#include "ui/main_menus.h"
#include "ui/open_link.h"
#include "ui/row_painter.h"
#include "ui/ui_icons.h"

namespace nubrel {

namespace {

// Messages of the view's own window.
constexpr uint32_t kMessageSelectFirst = platform::kMessageUser + 102;     // 1126
constexpr uint32_t kMessageSelectPrevious = platform::kMessageUser + 103;  // 1127
constexpr uint32_t kMessageSelectNext = platform::kMessageUser + 104;      // 1128
constexpr uint32_t kMessageSelectLast = platform::kMessageUser + 105;      // 1129
constexpr uint32_t kMessageActivate = platform::kMessageUser + 106;        // 1130
constexpr uint32_t kMessageStepDown = platform::kMessageUser + 108;        // 1132
constexpr uint32_t kMessageStepUp = platform::kMessageUser + 109;          // 1133
constexpr uint32_t kMessageSelectId = platform::kMessageUser + 201;        // 1225
constexpr uint32_t kMessageChannelRow = platform::kMessageUser + 2;        // 1026
constexpr uint32_t kMessageItemRow = platform::kMessageUser + 3;           // 1027
constexpr uint32_t kMessageRowId = platform::kMessageUser + 4;             // 1028

// Climbs GetParentNode until it returns null, so the result is the topmost ancestor; a null node
// gives null without any call. Context and SortRows take their keywords from this root.
ChannelNode* RootOf(ChannelNode* node) {
  ChannelNode* root = node;
  while (ChannelNode* up = root ? GetParentNode(root) : nullptr) root = up;
  return root;
}

// Whether the folder view shows the channel (folders are always shown).
bool FolderViewShows(ChannelNode* channel, uint32_t view) {
  // Each filter maps to one count over the channel, and the channel is shown only when that count
  // is above zero; any other view value shows it.
  switch (view) {
    case kFilterUnread:
      return CountItems(channel, 0, kCountUnread) > 0;
    case kFilterEnclosure:
      return CountItems(channel, 0, kCountEnclosures) > 0;
    case kFilterRetrievedEnclosure:
      return CountItems(channel, 0, kCountCachedEnclosures) > 0;
    case kFilterRetrievedWeb:
      return CountItems(channel, 0, kCountCachedWeb) > 0;
    case kFilterNew:
      return CountItems(channel, 0, kCountNew) > 0;
    default:
      return true;
  }
}

// The accumulator passed through WalkTree's void* context: the nodes kept, in walk order, and the
// folder filter they were tested against.
struct FolderRows {
  std::vector<ChannelNode*> nodes;
  uint32_t view;
};

// WalkTree callback. Nodes without a feed URL (folders) are always kept, and channels only when
// FolderViewShows accepts them under the stored view. It returns 1 for every node.
int CollectFolderRow(ChannelNode* node, void* context, uint32_t) {
  auto* rows = static_cast<FolderRows*>(context);
  if (!HasFeedUrl(node) || FolderViewShows(node, rows->view)) rows->nodes.push_back(node);
  return 1;
}

}  // namespace

// ---- Life ----

ItemListView::ItemListView(QWidget* parent, platform::WindowHandle parentWindow)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ItemListView"));
  setFocusPolicy(Qt::StrongFocus);
  // Tells Qt that paintEvent covers every pixel, so no background is erased before the rows are
  // painted.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Every message of the view's platform window arrives in HandleMessage. handle() reads bridge_,
  // so the bridge is made first.
  bridge_ = std::make_unique<shell::WindowBridge>(
      this, u"ItemListView", u"",
      [this](const platform::WindowMessage& m) { return HandleMessage(m); }, parentWindow);
  // measurer_ and painter_ keep references to *fonts_. fonts_ is declared before them in the
  // class, so it is destroyed after them.
  fonts_ = std::make_unique<FontClasses>(logicalDpiY());
  measurer_ = std::make_unique<FontMetricsMeasurer>(*fonts_);
  icons_ = std::make_unique<ViewIcons>();
  pictures_ = std::make_unique<StoredPictures>();
  painter_ = std::make_unique<RowPainter>(*fonts_, icons_.get(), shell::ScaleFactor());
  // The bar is a child widget, so Qt deletes it. It stays hidden until UpdateScrollRange finds the
  // content taller than the view.
  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  scrollBar_->hide();
  // Dragging the bar scrolls the rows. The comparison ignores the echo when ScrollTo or
  // UpdateScrollRange set the bar's value after changing scroll_ themselves, so no second scroll
  // happens.
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (value != scroll_) ScrollTo(value);
  });
  // Both timers fire once, and StartTimers restarts them on every selection, so each acts only on
  // the row selected last.
  markReadTimer_.setSingleShot(true);
  expandTimer_.setSingleShot(true);
  connect(&markReadTimer_, &QTimer::timeout, this, [this] { MarkSelectedRead(); });
  // Delayed expansion works by selecting the still-collapsed selected row again. In SelectRow,
  // wasSelected then makes expandNow true, so the row expands.
  connect(&expandTimer_, &QTimer::timeout, this, [this] {
    if (selected_ >= 0 && rows_[selected_].kind == RowKind::kItem && !rows_[selected_].expanded) {
      SelectRow(selected_, 0);
    }
  });
  SetUpInput();
}

ItemListView::~ItemListView() = default;

platform::WindowHandle ItemListView::handle() const { return bridge_->handle(); }

// ---- Rows ----

int ItemListView::RowCount() const { return static_cast<int>(rows_.size()); }

// Built anew on each call. With no node shown, RootOf gives null and the keywords come from
// GetKeywords(nullptr).
LayoutContext ItemListView::Context() const {
  LayoutContext context;
  context.scale = shell::ScaleFactor();
  context.logicalDpi = logicalDpiY();
  context.measurer = measurer_.get();
  context.icons = icons_.get();
  context.pictures = pictures_.get();
  context.keywords = GetKeywords(RootOf(node_));
  return context;
}

// The result is at least 1 even when the widget is narrower than the bar.
int ItemListView::LayoutWidth() const {
  // Rows are always laid out as if the scroll bar were there, so showing it never re-flows them.
  return std::max(1, width() - scrollBar_->sizeHint().width());
}

// Out-of-range indexes do nothing. The width is reset to the current layout width, and the
// selected look is used when the row is selected_. Item rows are laid out only while the shown
// node's lock is held; otherwise the row keeps its old layout.
void ItemListView::LayoutRow(int index) {
  if (index < 0 || index >= RowCount()) return;
  ListRow& row = rows_[index];
  row.bounds = QRect(0, 0, LayoutWidth(), row.bounds.height());
  const LayoutContext context = Context();
  const bool selected = index == selected_;
  if (row.kind == RowKind::kNode) {
    LayOutNodeRow(row, row.node, selected, context);
  } else {
    NodeLockGuard held(node_);
    if (held) LayOutItemRow(row, row.item, selected, row.expanded, context);
  }
}

// Gestures, timers and every index into rows_ are reset before the rows are cleared, so nothing
// started for the old rows acts on the new ones. After building, the scroll range is recomputed.
// Row 0 is selected (SelectRow repaints) when SelectFirstItem allows; otherwise the view just
// repaints.
void ItemListView::Rebuild(ChannelNode* node) {
  StopGestures();
  markReadTimer_.stop();
  expandTimer_.stop();
  rows_.clear();
  selected_ = -1;
  hitElement_ = -1;
  slideOffset_ = 0;
  scroll_ = 0;
  node_ = node;
  if (node) {
    if (HasFeedUrl(node)) {
      BuildChannelRows(node);
    } else {
      BuildFolderRows(node);
    }
  }
  UpdateScrollRange();
  if (SelectFirstItem() && !rows_.empty()) {
    SelectRow(0, 0);
  } else {
    update();
  }
}

// Node rows are one line each, of the same height for every folder and for every channel. So a
// folder of thousands (the root of a large list) lays out only what the first screens show and
// gives the other rows the height of their kind; each is laid out when it is first painted or
// selected (EnsureLaidOut). The scroll range follows should a laid-out row differ.
void ItemListView::BuildFolderRows(ChannelNode* folder) {
  FolderRows collected{{}, ChannelFilter()};
  WalkTree(folder, CollectFolderRow, kWalkChildren | kWalkSkipStart, &collected);
  rows_.resize(collected.nodes.size());
  const LayoutContext context = Context();
  // Rows are laid out fully while their tops lie within twice the view's height, and within 2
  // pixels when the widget has no height yet. For example, in a 300-pixel view every row starting
  // above 600 is laid out.
  const int laidOutHeight = 2 * std::max(height(), 1);
  int top = 0;
  int folderHeight = 0;
  int channelHeight = 0;
  for (size_t i = 0; i < collected.nodes.size(); ++i) {
    ListRow& row = rows_[i];
    row.kind = RowKind::kNode;
    row.node = collected.nodes[i];
    row.folder = !HasFeedUrl(row.node);
    row.bounds = QRect(0, 0, LayoutWidth(), 0);
    // `known` refers to the height tracker of the row's kind. The first folder and the first
    // channel are laid out even beyond the band, and each laid-out row's height serves the later
    // rows of its kind.
    int& known = row.folder ? folderHeight : channelHeight;
    if (top < laidOutHeight || known == 0) {
      LayOutNodeRow(row, row.node, false, context);
      known = row.bounds.height();
    } else {
      row.bounds.setHeight(known);
    }
    top += row.bounds.height();
  }
}

// Only rows whose display list is still empty are laid out, within first..last clamped to the
// rows. The scroll range is recomputed only when a real height differs from the estimate. For
// example, a row estimated at 20 pixels that lays out to 24 adds 4 to the content.
void ItemListView::EnsureLaidOut(int first, int last) {
  bool changed = false;
  for (int i = std::max(0, first); i <= last && i < RowCount(); ++i) {
    if (!rows_[i].layout.empty()) continue;
    const int before = rows_[i].bounds.height();
    LayoutRow(i);
    changed = changed || rows_[i].bounds.height() != before;
  }
  if (changed) UpdateScrollRange();
}

// Items are filtered and laid out (collapsed, unselected) under the channel's lock. With no lock
// or no list the view stays empty and nothing is sorted. SortRows runs after the lock is released
// and takes node_'s lock itself; Rebuild has already set node_ to this channel.
void ItemListView::BuildChannelRows(ChannelNode* channel) {
  const LayoutContext context = Context();
  {
    NodeLockGuard held(channel);
    if (!held) return;
    ItemList* list = ObtainItemList(channel);
    if (!list) return;
    const uint32_t view = ShowFilter();
    for (FeedItem* item = list->first; item; item = item->next) {
      if (!passesFilter(item, static_cast<int>(view), context.keywords)) continue;
      ListRow& row = rows_.emplace_back();
      row.kind = RowKind::kItem;
      row.item = item;
      row.bounds = QRect(0, 0, LayoutWidth(), 0);
      LayOutItemRow(row, item, false, false, context);
    }
  }
  SortRows();
}

// A view holds one kind of row, so the first row decides whether to sort. The comparator reads
// items, so it runs under the lock, and an unheld lock leaves the built order. std::sort is not
// stable, so rows that compare equal may swap.
void ItemListView::SortRows() {
  if (rows_.empty() || rows_.front().kind != RowKind::kItem) return;
  const SortKeys keys = SortOrder();
  const KeywordList* keywords = GetKeywords(RootOf(node_));
  NodeLockGuard held(node_);
  if (!held) return;
  std::sort(rows_.begin(), rows_.end(), [&](const ListRow& a, const ListRow& b) {
    return compareItemsByKeys(a.item, b.item, keys, keywords) < 0;
  });
}

// Sorting moves rows, so the selection is found again by item pointer. It is scrolled into view
// only when the old selection's RowId was non-zero.
void ItemListView::Resort(bool redraw) {
  const uint32_t selectedId = selected_ >= 0 ? RowId(selected_) : 0;
  const FeedItem* selectedItem = selected_ >= 0 ? rows_[selected_].item : nullptr;
  SortRows();
  if (selectedItem) {
    for (int i = 0; i < RowCount(); ++i) {
      if (rows_[i].item == selectedItem) selected_ = i;
    }
  }
  if (selectedId != 0 && selected_ >= 0) EnsureVisible(selected_, 0, 0);
  if (redraw) update();
}

// Rebuild resets the selection to row 0 or none, so the identity is taken first and selected again
// afterwards. If the lock cannot be had, id stays 0 and nothing is reselected.
void ItemListView::RefreshView() {
  // The selected row's identity: its item's key while the item is still in the list, else the
  // node's id.
  uint32_t id = 0;
  if (selected_ >= 0) {
    const ListRow& row = rows_[selected_];
    if (row.kind == RowKind::kNode) {
      id = GetNodeId(row.node);
    } else if (ItemStillListed(row.item)) {
      NodeLockGuard held(node_);
      id = held ? itemKey(row.item) : 0;
    } else {
      id = GetNodeId(node_);
    }
  }
  ChannelNode* node = node_;
  Rebuild(node);
  if (id != 0) SelectRowWithId(id);
}

// Erasing shifts indexes, so the selection is found again by node or item pointer. If the selected
// row was one of those erased, nothing stays selected. UpdateScrollRange then clamps scroll_ to
// the shorter content.
void ItemListView::ForgetNode(ChannelNode* node) {
  if (!node) return;
  if (node == node_) {
    Rebuild(nullptr);
    return;
  }
  ChannelNode* selectedNode = selected_ >= 0 ? rows_[selected_].node : nullptr;
  const FeedItem* selectedItem = selected_ >= 0 ? rows_[selected_].item : nullptr;
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(),
                             [node](const ListRow& row) { return row.node == node; }),
              rows_.end());
  selected_ = -1;
  for (int i = 0; i < RowCount(); ++i) {
    if ((selectedNode && rows_[i].node == selectedNode) ||
        (selectedItem && rows_[i].item == selectedItem)) {
      selected_ = i;
    }
  }
  UpdateScrollRange();
  update();
}

// A linear pointer comparison over the shown node's list, under its lock. It returns false with no
// item, no node, no lock or no list. The row's pointer is only compared here, never read.
bool ItemListView::ItemStillListed(const FeedItem* item) const {
  if (!item || !node_) return false;
  NodeLockGuard held(node_);
  if (!held || !node_->items) return false;
  for (const FeedItem* listed = node_->items->first; listed; listed = listed->next) {
    if (listed == item) return true;
  }
  return false;
}

// Returns 0 for an index outside the rows, and also for an item row whose lock is not held.
uint32_t ItemListView::RowId(int index) const {
  if (index < 0 || index >= RowCount()) return 0;
  const ListRow& row = rows_[index];
  if (row.kind == RowKind::kNode) return GetNodeId(row.node);
  NodeLockGuard held(node_);
  return held ? itemKey(row.item) : 0;
}

ChannelNode* ItemListView::RowNode(int index) const {
  return index >= 0 && index < RowCount() ? rows_[index].node : nullptr;
}

FeedItem* ItemListView::RowItem(int index) const {
  return index >= 0 && index < RowCount() ? rows_[index].item : nullptr;
}

bool ItemListView::RowExpanded(int index) const {
  return index >= 0 && index < RowCount() && rows_[index].expanded;
}

// Sums the heights of the rows above, in content coordinates, in time linear in index. An index
// past the end gives the whole content height.
int ItemListView::RowTop(int index) const {
  int top = 0;
  for (int i = 0; i < index && i < RowCount(); ++i) top += rows_[i].bounds.height();
  return top;
}

// y is in widget coordinates, and the rows start at -scroll_. For example, with scroll_ 50 and
// rows 40 high, y=0 falls in row 1, which spans -10..30. The result is -1 below the last row.
int ItemListView::RowAt(int y) const {
  int top = -scroll_;
  for (int i = 0; i < RowCount(); ++i) {
    const int bottom = top + rows_[i].bounds.height();
    if (y >= top && y < bottom) return i;
    top = bottom;
  }
  return -1;
}

int ItemListView::ContentHeight() const { return RowTop(RowCount()); }

// ---- Selection and scrolling ----

ChannelNode* ItemListView::SelectedNode() const {
  // For an item row, or when nothing is selected, the result is the node shown.
  if (selected_ >= 0 && rows_[selected_].kind == RowKind::kNode) return rows_[selected_].node;
  return node_;
}

// The row's pointer may outlive its item, so the item is returned only while it is still listed.
FeedItem* ItemListView::SelectedItem() const {
  if (selected_ < 0 || rows_[selected_].kind != RowKind::kItem) return nullptr;
  FeedItem* item = rows_[selected_].item;
  return ItemStillListed(item) ? item : nullptr;
}

void ItemListView::SelectRow(int index, int flags) {
  // The row's place on screen is taken before anything is relaid out. For example, with its top at
  // content 400 and scroll_ 350, remembered is 50; with kSelectUp and a height of 60 it is 110,
  // the bottom edge. EnsureVisible scrolls back to it.
  if (index < 0 || index >= RowCount()) return;
  int remembered = 0;
  if (flags & kSelectKeepPlace) {
    remembered = RowTop(index) - scroll_;
    if (flags & kSelectUp) remembered += rows_[index].bounds.height();
  }
  const bool wasSelected = index == selected_;
  // selected_ is cleared first because LayoutRow compares the index with selected_; this way the
  // old row is laid out collapsed and unselected.
  if (!wasSelected && selected_ >= 0) {
    const int old = selected_;
    selected_ = -1;
    rows_[old].expanded = false;
    LayoutRow(old);
  }
  // A row expands at once when it is selected a second time or the expand delay is 0. Otherwise it
  // stays collapsed until expandTimer_ fires.
  const bool expandNow = wasSelected || ExpandReadInterval() == 0;
  selected_ = index;
  hitElement_ = -1;
  ListRow& row = rows_[index];
  // With a mark-read delay of 0 the item is marked read here, if it is still listed; otherwise
  // markReadTimer_ does it.
  if (row.kind == RowKind::kItem && MarkReadInterval() == 0 && ItemStillListed(row.item)) {
    NodeLockGuard held(node_);
    if (held) setRead(row.item, true);
  }
  // The row is relaid out only when its expansion changes or it is newly selected. The range is
  // then updated before EnsureVisible, because heights may have changed.
  if (row.kind == RowKind::kItem && (expandNow != row.expanded || !wasSelected)) {
    row.expanded = expandNow;
    LayoutRow(index);
  } else if (!wasSelected) {
    LayoutRow(index);
  }
  UpdateScrollRange();
  EnsureVisible(index, flags, remembered);
  StartTimers();
  update();
}

void ItemListView::SelectRowWithId(uint32_t id) {
  // Id 0 never selects. Otherwise the first row with a matching identity is selected.
  if (id == 0) return;
  for (int i = 0; i < RowCount(); ++i) {
    if (RowId(i) == id) {
      SelectRow(i, 0);
      return;
    }
  }
}

void ItemListView::Collapse(int index) {
  if (index < 0 || index >= RowCount()) return;
  rows_[index].expanded = false;
  LayoutRow(index);
  UpdateScrollRange();
  update();
}

// For example, 1000 pixels of content in a 300-pixel view give 700; content shorter than the view
// gives 0.
int ItemListView::MaxScroll() const { return std::max(0, ContentHeight() - height()); }

void ItemListView::ScrollTo(int position) {
  // Scrolling down makes moved negative, so the painted pixels shift up. Setting the bar's value
  // echoes back through valueChanged, which finds it equal to scroll_.
  const int clamped = std::clamp(position, 0, MaxScroll());
  if (clamped == scroll_) return;
  const int moved = scroll_ - clamped;
  scroll_ = clamped;
  scrollBar_->setValue(scroll_);
  // The rows on screen move with the contents; only the strip uncovered is painted.
  scroll(0, moved, QRect(0, 0, RowsAreaWidth(), height()));
}

void ItemListView::ScrollBy(int delta) { ScrollTo(scroll_ + delta); }

void ItemListView::UpdateScrollRange() {
  // The bar's maximum is the largest scroll. The page step is one more than the height and the
  // single step a tenth of it. For example, a 300-pixel view gets steps of 301 and 30. scroll_ is
  // clamped when the content shrank and the bar is resynced.
  const int content = ContentHeight();
  const bool needed = content > height();
  scrollBar_->setRange(0, std::max(0, content - height()));
  scrollBar_->setPageStep(height() + 1);
  scrollBar_->setSingleStep(std::max(1, height() / 10));
  scrollBar_->setVisible(needed);
  if (scroll_ > MaxScroll()) scroll_ = MaxScroll();
  scrollBar_->setValue(scroll_);
}

// top() and bottom() are lambdas so they read scroll_ again after each scroll. With
// kSelectKeepPlace, the remembered edge is restored and only a collapsed row is then nudged fully
// into view. Moving down shows the top, then as much of the bottom as keeps the top in view. For
// example, in a 300-pixel view, a row at 900 that is 100 high with scroll 0 gets ScrollBy(min(900,
// 700)), which shows it at 200..300. Moving up mirrors this for the bottom.
void ItemListView::EnsureVisible(int index, int flags, int rememberedEdge) {
  if (index < 0 || index >= RowCount()) return;
  const int rowTop = RowTop(index);
  const int rowHeight = rows_[index].bounds.height();
  const int view = height();
  auto top = [&] { return rowTop - scroll_; };
  auto bottom = [&] { return rowTop + rowHeight - scroll_; };
  if (flags & kSelectKeepPlace) {
    ScrollTo((flags & kSelectUp) ? rowTop + rowHeight - rememberedEdge : rowTop - rememberedEdge);
    if (!rows_[index].expanded) {
      if (bottom() > view) {
        ScrollBy(bottom() - view);
      } else if (top() < 0) {
        ScrollBy(top());
      }
    }
  } else if (!(flags & kSelectUp)) {
    if (top() < 0) ScrollTo(rowTop);
    if (bottom() > view) ScrollBy(std::min(top(), bottom() - view));
  } else {
    if (bottom() > view) ScrollBy(bottom() - view);
    if (top() < 0) ScrollBy(-std::min(view - bottom(), -top()));
  }
}

void ItemListView::StartTimers() {
  markReadTimer_.stop();
  expandTimer_.stop();
  // The delays are in seconds: 3 becomes 3000 ms. A delay of 0 starts no timer, because SelectRow
  // acts at once.
  if (MarkReadInterval() > 0) markReadTimer_.start(MarkReadInterval() * 1000);
  if (ExpandReadInterval() > 0) expandTimer_.start(ExpandReadInterval() * 1000);
}

void ItemListView::MarkSelectedRead() {
  // Nothing happens if the selection changed kind, the item is gone or it is already read. The
  // lock's scope ends before LayoutRow, which takes the lock again itself.
  if (selected_ < 0 || rows_[selected_].kind != RowKind::kItem) return;
  FeedItem* item = rows_[selected_].item;
  if (!ItemStillListed(item)) return;
  {
    NodeLockGuard held(node_);
    if (!held || isRead(item)) return;
    setRead(item, true);
  }
  LayoutRow(selected_);
  update();
}

// ---- Messages and redraws ----

intptr_t ItemListView::HandleMessage(const platform::WindowMessage& message) {
  // Every message returns 0. A 1026 node is used only when IsRegisteredNode accepts it. A 1027
  // item is only compared with row pointers in RedrawItem.
  switch (message.message) {
    case kMessageChannelRow: {
      auto* node = reinterpret_cast<ChannelNode*>(message.lParam);
      if (node && IsRegisteredNode(node)) RedrawNode(node);
      return 0;
    }
    case kMessageItemRow:
      RedrawItem(reinterpret_cast<FeedItem*>(message.lParam));
      return 0;
    case kMessageRowId:
      RedrawRowWithId(static_cast<uint32_t>(message.lParam));
      return 0;
    case kMessageSelectFirst:
      if (!rows_.empty() && selected_ != 0) SelectRow(0, 0);
      return 0;
    case kMessageSelectPrevious:
      // Previous and Next take their flags from lParam, and Previous adds kSelectUp. With no
      // selection both go to row 0; past either end the index is out of range and SelectRow
      // ignores it.
      SelectRow(selected_ < 0 ? 0 : selected_ - 1, static_cast<int>(message.lParam) | kSelectUp);
      return 0;
    case kMessageSelectNext:
      SelectRow(selected_ < 0 ? 0 : selected_ + 1, static_cast<int>(message.lParam));
      return 0;
    case kMessageSelectLast:
      SelectRow(RowCount() - 1, 0);
      return 0;
    case kMessageActivate:
      ActivateSelected();
      return 0;
    case kMessageStepDown:
      StepDown();
      return 0;
    case kMessageStepUp:
      StepUp();
      return 0;
    case kMessageSelectId:
      SelectRowWithId(static_cast<uint32_t>(message.lParam));
      return 0;
    case platform::kMessageCommand:
      // The command id is the low 16 bits of wParam.
      OnCommand(static_cast<int>(message.wParam & 0xFFFF));
      return 0;
    default:
      return 0;
  }
}

void ItemListView::RedrawItem(FeedItem* item) {
  // Relays out the first row holding the pointer and stops. A pointer not shown in the view does
  // nothing.
  if (!item) return;
  for (int i = 0; i < RowCount(); ++i) {
    if (rows_[i].item == item) {
      LayoutRow(i);
      UpdateScrollRange();
      update();
      return;
    }
  }
}

void ItemListView::RedrawNode(ChannelNode* node) {
  if (!node) return;
  bool found = false;
  // Relays out the rows of the node and of each ancestor that has a parent; the topmost node is
  // not visited.
  for (ChannelNode* up = node; up && GetParentNode(up); up = GetParentNode(up)) {
    for (int i = 0; i < RowCount(); ++i) {
      if (rows_[i].node == up) {
        LayoutRow(i);
        if (up == node) found = true;
      }
    }
  }
  // Under the unread filter, a channel without a row inside the shown folder may now pass
  // FolderViewShows. So the whole folder is rebuilt through RefreshView, which keeps the
  // selection.
  if (!found && node_ && !HasFeedUrl(node_) && ChannelFilter() == kFilterUnread) {
    for (ChannelNode* up = GetParentNode(node); up; up = GetParentNode(up)) {
      if (up == node_) return RefreshView();
    }
  }
  UpdateScrollRange();
  update();
}

void ItemListView::RedrawRowWithId(uint32_t id) {
  for (int i = 0; i < RowCount(); ++i) {
    // Every matching row is relaid out, not just the first.
    if (RowId(i) == id) LayoutRow(i);
  }
  UpdateScrollRange();
  update();
}

// ---- Keys ----

void ItemListView::StepDown() {
  // The step is LinesToAdvance summary lines; for example, 3 lines of 16 pixels give 48. A
  // collapsed row hands over to the next row. An expanded row whose bottom is on screen hands over
  // when the next row's middle is visible or its top would be within two lines after a step.
  // Otherwise the view scrolls one step through the expanded row.
  const int line = fonts_->Metrics(kFontSummary).height;
  const int step = std::max(1, LinesToAdvance() * line);
  if (selected_ < 0) return SelectRow(0, kSelectKeepPlace);
  if (!rows_[selected_].expanded) return SelectRow(selected_ + 1, kSelectKeepPlace);
  const int bottom = RowTop(selected_) + rows_[selected_].bounds.height() - scroll_;
  const int next = selected_ + 1;
  if (bottom <= height() && next < RowCount()) {
    const int nextTop = RowTop(next) - scroll_;
    const int nextMiddle = nextTop + rows_[next].bounds.height() / 2;
    if ((nextMiddle >= 0 && nextMiddle < height()) || nextTop - step <= 2 * line) {
      return SelectRow(next, kSelectKeepPlace);
    }
  }
  ScrollBy(step);
}

void ItemListView::StepUp() {
  const int line = fonts_->Metrics(kFontSummary).height;
  const int step = std::max(1, LinesToAdvance() * line);
  // Mirrors StepDown, moving upwards with kSelectUp.
  if (selected_ < 0) return SelectRow(0, kSelectKeepPlace);
  if (!rows_[selected_].expanded) {
    if (selected_ > 0) SelectRow(selected_ - 1, kSelectKeepPlace | kSelectUp);
    return;
  }
  const int top = RowTop(selected_) - scroll_;
  const int previous = selected_ - 1;
  if (top >= 0 && previous >= 0) {
    // The previous row ends where the selected row begins, so its bottom on screen is the selected
    // row's top.
    const int previousBottom = RowTop(selected_) - scroll_;
    const int previousMiddle = previousBottom - rows_[previous].bounds.height() / 2;
    if ((previousMiddle >= 0 && previousMiddle < height()) ||
        height() - (previousBottom + step) <= 2 * line) {
      return SelectRow(previous, kSelectKeepPlace | kSelectUp);
    }
  }
  ScrollBy(-step);
}

void ItemListView::PostToMain(int command) {
  // Nothing happens while passCommand is not wired.
  if (passCommand) passCommand(command);
}

// ---- Activation ----

void ItemListView::ActivateSelected() {
  if (selected_ < 0) return;
  // A remembered hit element outside the selected row's display list counts as no element, -2.
  const int kind = hitElement_ >= 0 && hitElement_ < static_cast<int>(rows_[selected_].layout.size())
                       ? DisplayList::HitKindOf(rows_[selected_].layout[static_cast<size_t>(hitElement_)])
                       : -2;
  Activate(selected_, kind);
}

// hitKind: a tap area's kind, kHitStateIcon, or -2 for no element.
void ItemListView::Activate(int index, int hitKind) {
  // Node rows navigate through showNode, if it is wired. On a collapsed item row, SelectRow
  // selects it; if it was already selected, this expands it.
  if (index < 0 || index >= RowCount()) return;
  ListRow& row = rows_[index];
  if (row.kind == RowKind::kNode) {
    if (showNode) showNode(row.node);
    return;
  }
  if (!row.expanded) return SelectRow(index, 0);
  if (!ItemStillListed(row.item)) return;
  if (hitKind == kHitStateIcon) return Collapse(index);
  // The picture is taken from the display op just before the hit area, and only if that op is an
  // image with a loaded picture. hitElement_ > 0 keeps that index inside the list.
  if (hitKind == kHitImage && hitElement_ > 0) {
    const DisplayOp& image = row.layout[static_cast<size_t>(hitElement_) - 1];
    if (image.kind == DisplayOpKind::kImage && image.picture && !image.picture->image.isNull()) {
      ShowImageDialog(QPixmap::fromImage(image.picture->image));
    }
    return;
  }
  if (hitKind == kHitEnclosure) {
    // As its menu's "Launch podcast" does, once this tap has been dealt with.
    (void)platform::PostWindowMessage(handle(), platform::kMessageCommand, kCmdLaunchPodcast, 0);
    return;
  }
  std::u16string address;
  // A hyperlink opens the hit element's text. Any other tap opens the item's link or guid, read
  // under the lock. An empty address opens nothing.
  if (hitKind == kHitHyperlink) {
    address = row.layout[static_cast<size_t>(hitElement_)].text.toStdU16String();
  } else {
    NodeLockGuard held(node_);
    if (!held) return;
    const std::u16string* link = linkOrGuid(row.item);
    if (link) address = *link;
  }
  if (!address.empty()) OpenLink(address, row.item);
}

// Opens an address with its stored copy when the web cache of the item's channel holds it (a
// folder's row: its own channel's cache).
void ItemListView::OpenLink(const std::u16string& address, FeedItem* item) {
  // A null item, or an item without a channel, falls back to the node shown.
  ChannelNode* channel = item ? channelOf(item) : nullptr;
  ::nubrel::OpenLink(channel ? channel : node_, address);
}

// ---- Painting ----

void ItemListView::paintEvent(QPaintEvent* event) {
  // The rows on screen, laid out before they are drawn (a large folder lays out the rest late).
  const int first = RowAt(0);
  // last runs one row past the last visible row, or to RowCount, and EnsureLaidOut clamps it.
  // Laying out first may change heights and the scroll range before anything is drawn.
  if (first >= 0) {
    int last = first;
    for (int top = RowTop(first) - scroll_; last < RowCount() && top < height(); ++last) {
      top += rows_[last].bounds.height();
    }
    EnsureLaidOut(first, last);
  }
  QPainter painter(this);
  // The painter gets the whole rectangle, the region to repaint, the scroll position and
  // slideOffset_.
  painter_->PaintRows(painter, rows_, selected_, rect(), event->region(), scroll_, slideOffset_);
}

void ItemListView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int barWidth = scrollBar_->sizeHint().width();
  // The bar is pinned to the right edge at full height. After a width change every row differs
  // from LayoutWidth, so all are relaid out, including rows a large folder left for later; a
  // change of height alone relays out none.
  scrollBar_->setGeometry(width() - barWidth, 0, barWidth, height());
  for (int i = 0; i < RowCount(); ++i) {
    if (rows_[i].bounds.width() != LayoutWidth()) LayoutRow(i);
  }
  UpdateScrollRange();
}

}  // namespace nubrel
