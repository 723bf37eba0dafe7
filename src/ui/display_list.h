// A row's display list: the drawing operations that row layout appends once and the painter
// replays on every paint, with the tap areas the view hit-tests. The list owns copies of its
// texts and addresses, its regions and its pictures; dropping the list frees them all.
// Layout is row_layout.h and body_layout.h; replay is row_painter.h.
//
// Coordinates are the row's own: (0, 0) is the row's top left corner.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/text_measurer.h"

namespace nubrel {

struct ChannelNode;

// ---- Operations ----

// The nine kinds; the numbers are the kinds' own.
enum class DisplayOpKind : uint8_t {
  kFont = 0,            // font class and colour for the text that follows
  kText = 1,            // characters drawn at the rectangle's top left
  kIcon = 2,            // a node's icon, fetched at the rectangle's width on first paint
  kBodyArea = 3,        // tap area of a hyperlink (hit kind 0) or an image (1) in the body
  kImage = 4,           // a picture of the body
  kEnclosureArea = 5,   // tap area of the enclosure icon
  kListIcon = 6,        // an icon of one of the view's image strips
  kWebPageArea = 7,     // tap area of the web-page icon
  kStateIconArea = 8,   // tap area of the item state icon
};

// What a tap area stands for, as the view's context menus and activation read it.
enum HitKind : int {
  kHitStateIcon = -1,
  kHitHyperlink = 0,
  kHitImage = 1,
  kHitEnclosure = 2,
  kHitWebPage = 3,
};

// The view's image strips (their pictures come from the IconProvider of layout_context.h).
enum class IconStrip : uint8_t {
  kView = 0,            // 16 scaled: 0 queued channel or enclosure, 1 failed enclosure
  kBadge = 1,           // 11 scaled: 1 the error badge
  kItemState = 2,       // 20 by 26 scaled: 0-15 item states, 16 page stored, 17 page not stored
  kEnclosureTypes = 3,  // the icons of enclosure MIME types, each at its own size
};

// A picture an operation shows: a body image (held once decoded) or a node's icon (fetched once
// on first paint). Shared so copies of a list share one decoded picture.
struct HeldPicture {
  QString file;              // host path of the stored copy; empty when none is stored
  QImage image;              // the decoded picture; null until decoded
  bool decodeTried = false;  // a failed decode is not tried again on every paint
  QImage painted;            // the picture at the operation's size, as last painted
  std::optional<QPixmap> icon;  // kIcon: the node's icon once fetched
};

// One operation. Only the fields of its kind are meaningful.
struct DisplayOp {
  DisplayOpKind kind = DisplayOpKind::kFont;
  FontClass fontClass = 0;   // kFont
  int8_t hitKind = 0;        // kBodyArea: kHitHyperlink or kHitImage
  bool flag = false;         // kImage: transparent by its top-left colour; kListIcon: dimmed
  IconStrip strip = IconStrip::kView;  // kListIcon
  int iconIndex = 0;         // kListIcon
  uint32_t color = 0;        // kFont: text colour; kListIcon: blend colour (both 0x00BBGGRR)
  QRect rect;                // kText, kIcon, kImage, kListIcon
  QString text;              // kText: the characters; kBodyArea, kImage, kEnclosureArea: address
  QRegion region;            // the tap areas
  ChannelNode* node = nullptr;             // kIcon
  std::shared_ptr<HeldPicture> picture;    // kIcon, kImage
};

// ---- The list ----

class DisplayList {
 public:
  DisplayList();

  // Drops every operation (and the copies, regions and pictures they own).
  void Clear();

  // The font and colour of the texts that follow. A font operation is added only when either
  // differs from the last one added.
  void SelectFont(FontClass fontClass, uint32_t color);
  // The characters at rect's top left, in the font selected last.
  void AddText(const QRect& rect, std::u16string_view text);
  // A node's icon, fetched when first painted (an empty icon with no node draws nothing).
  void AddNodeIcon(const QRect& rect, ChannelNode* node);
  void AddListIcon(const QRect& rect, IconStrip strip, int index, bool dimmed,
                   uint32_t blendColor);
  // A body picture: its stored copy (picture->file, maybe decoded already), the address as the
  // body wrote it, and whether its top-left colour is transparent.
  void AddImage(const QRect& rect, std::shared_ptr<HeldPicture> picture, bool transparent,
                std::u16string_view address);
  void AddBodyArea(const QRegion& region, HitKind kind, std::u16string_view address);
  void AddEnclosureArea(const QRegion& region, std::u16string_view address);
  void AddWebPageArea(const QRegion& region);
  void AddStateIconArea(const QRegion& region);

  const std::vector<DisplayOp>& ops() const { return ops_; }
  size_t size() const { return ops_.size(); }
  bool empty() const { return ops_.empty(); }
  const DisplayOp& operator[](size_t index) const { return ops_[index]; }

  // ---- Hit testing ----

  // The index of the first tap area (kinds 3, 5, 7, 8) whose region holds the point (row
  // coordinates), or -1.
  int HitTest(const QPoint& point) const;
  // The hit kind of a tap area; kHitStateIcon for kind 8 (and anything that is no tap area).
  static int HitKindOf(const DisplayOp& op);

 private:
  DisplayOp& Append(DisplayOpKind kind);

  std::vector<DisplayOp> ops_;
  bool fontSelected_ = false;  // a font operation has been added
  FontClass font_ = 0;         // the last one's class and colour
  uint32_t color_ = 0;
};

// One region covering every rectangle; linear in the rectangles' count times its logarithm, so
// a link spread over thousands of lines stays cheap.
QRegion UniteRects(const std::vector<QRect>& rects);

}  // namespace nubrel
