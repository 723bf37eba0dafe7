// The display list's operations, the font-change rule and hit testing.
#include "ui/display_list.h"

namespace nubrel {

namespace {

// The view's length is passed explicitly, so the text need not end in a null; the operation keeps
// its own copy, and the caller's buffer may go away once the call returns.
QString Copy(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// These four kinds carry a region, and HitTest only looks at them; every other kind leaves its
// region empty.
bool IsTapArea(DisplayOpKind kind) {
  return kind == DisplayOpKind::kBodyArea || kind == DisplayOpKind::kEnclosureArea ||
         kind == DisplayOpKind::kWebPageArea || kind == DisplayOpKind::kStateIconArea;
}

}  // namespace

// Room for eight operations up front, so a short row's first appends do not reallocate.
DisplayList::DisplayList() { ops_.reserve(8); }

void DisplayList::Clear() {
  ops_.clear();
  // Font tracking is reset along with the operations, so the first SelectFont after Clear always
  // appends a font operation and replay never inherits the font of the previous list.
  fontSelected_ = false;
  font_ = 0;
  color_ = 0;
}

// The reference points into ops_ and holds only until the next append, which may reallocate;
// callers fill the new operation before adding another.
DisplayOp& DisplayList::Append(DisplayOpKind kind) {
  DisplayOp& op = ops_.emplace_back();
  op.kind = kind;
  return op;
}

void DisplayList::SelectFont(FontClass fontClass, uint32_t color) {
  // For example, SelectFont(kFontTitle, 0) twice adds one operation; a following
  // SelectFont(kFontTitle, 0x0000FF) adds a second, because the colour changed.
  if (fontSelected_ && font_ == fontClass && color_ == color) return;
  DisplayOp& op = Append(DisplayOpKind::kFont);
  op.fontClass = fontClass;
  op.color = color;
  fontSelected_ = true;
  font_ = fontClass;
  color_ = color;
}

void DisplayList::AddText(const QRect& rect, std::u16string_view text) {
  DisplayOp& op = Append(DisplayOpKind::kText);
  op.rect = rect;
  op.text = Copy(text);
}

void DisplayList::AddNodeIcon(const QRect& rect, ChannelNode* node) {
  DisplayOp& op = Append(DisplayOpKind::kIcon);
  op.rect = rect;
  op.node = node;
  // Each icon gets its own empty holder, which the painter fills with the fetched icon on first
  // paint.
  op.picture = std::make_shared<HeldPicture>();
}

void DisplayList::AddListIcon(const QRect& rect, IconStrip strip, int index, bool dimmed,
                              uint32_t blendColor) {
  DisplayOp& op = Append(DisplayOpKind::kListIcon);
  op.rect = rect;
  op.strip = strip;
  op.iconIndex = index;
  op.flag = dimmed;
  op.color = blendColor;
}

void DisplayList::AddImage(const QRect& rect, std::shared_ptr<HeldPicture> picture,
                           bool transparent, std::u16string_view address) {
  DisplayOp& op = Append(DisplayOpKind::kImage);
  op.rect = rect;
  // A null picture is replaced by an empty holder, so a kImage operation always has one.
  op.picture = picture ? std::move(picture) : std::make_shared<HeldPicture>();
  op.flag = transparent;
  op.text = Copy(address);
}

void DisplayList::AddBodyArea(const QRegion& region, HitKind kind, std::u16string_view address) {
  DisplayOp& op = Append(DisplayOpKind::kBodyArea);
  op.region = region;
  // HitKind values run from -1 to 3, so they fit in int8_t.
  op.hitKind = static_cast<int8_t>(kind);
  op.text = Copy(address);
}

void DisplayList::AddEnclosureArea(const QRegion& region, std::u16string_view address) {
  DisplayOp& op = Append(DisplayOpKind::kEnclosureArea);
  op.region = region;
  op.text = Copy(address);
}

void DisplayList::AddWebPageArea(const QRegion& region) {
  // Web-page and state-icon areas carry no address; only the region is set.
  Append(DisplayOpKind::kWebPageArea).region = region;
}

void DisplayList::AddStateIconArea(const QRegion& region) {
  Append(DisplayOpKind::kStateIconArea).region = region;
}

// ---- Hit testing ----

int DisplayList::HitTest(const QPoint& point) const {
  // Areas are searched in append order, so where regions overlap the earlier one wins; the
  // returned index is the one operator[] and HitKindOf expect.
  for (size_t i = 0; i < ops_.size(); ++i) {
    if (IsTapArea(ops_[i].kind) && ops_[i].region.contains(point)) return static_cast<int>(i);
  }
  return -1;
}

// The default branch covers kStateIconArea and any kind that is not a tap area.
int DisplayList::HitKindOf(const DisplayOp& op) {
  switch (op.kind) {
    case DisplayOpKind::kBodyArea:
      return op.hitKind;
    case DisplayOpKind::kEnclosureArea:
      return kHitEnclosure;
    case DisplayOpKind::kWebPageArea:
      return kHitWebPage;
    default:
      return kHitStateIcon;
  }
}

// Halves joined pairwise: each rectangle takes part in a logarithmic number of unions, where
// adding them one by one to a growing region would be quadratic.
QRegion UniteRects(const std::vector<QRect>& rects) {
  // An empty list returns early, because level.front() below needs at least one region.
  if (rects.empty()) return QRegion();
  std::vector<QRegion> level;
  level.reserve(rects.size());
  for (const QRect& rect : rects) level.emplace_back(rect);
  while (level.size() > 1) {
    std::vector<QRegion> next;
    next.reserve((level.size() + 1) / 2);
    for (size_t i = 0; i + 1 < level.size(); i += 2) next.push_back(level[i].united(level[i + 1]));
    // An odd region is carried up unchanged. For example, five rectangles go from 5 regions to 3,
    // then 2, then 1.
    if (level.size() % 2 != 0) next.push_back(std::move(level.back()));
    level = std::move(next);
  }
  return level.front();
}

}  // namespace nubrel
