// The pictures of the main window: the image strips of the navigator bar (busy frames and the
// view-filter icon, 16 scaled) and of the badges (11 scaled), the stock pictures of folders,
// channels and the Clippings channel, a node's icon with its two-slot cache (GetChannelIcon),
// the icons of enclosure types (from the desktop's icon theme where it has one), and the
// program's own icon. The program's pictures are rendered from the SVG sources shipped in its
// folder ("icons\"), at the size and scale asked, once, and kept.
// Interface thread only (pixmaps are toolkit objects).
#pragma once

#include <QIcon>
#include <QPixmap>

#include <map>
#include <string_view>

#include "ui/layout_context.h"

namespace nubrel {

struct ChannelNode;

// ---- Strips ----

inline constexpr int kNavigatorFrames = 9;  // 0-7 busy animation, 8 the view-filter icon
inline constexpr int kViewFilterFrame = 8;
inline constexpr int kBadgeFrames = 2;      // 0 success, 1 the error badge
inline constexpr int kErrorBadge = 1;

// The navigator strip at 16 scaled per frame, and the badge strip at 11 scaled.
const QPixmap& NavigatorStrip();
const QPixmap& BadgeStrip();
// One square frame of a strip whose frames are `frameSize` wide; null past its end.
QPixmap StripFrame(const QPixmap& strip, int index, int frameSize);

// ---- Node pictures ----

enum class NodePicture { kFolder, kChannel, kClippings };
// The stock picture, `size` pixels square; null when the source cannot be rendered.
QPixmap StockPicture(NodePicture picture, int size);

// A node's icon at `size`: the channel's own picture when one is stored and decodes (its image
// when that is no more than twice as wide as high or high as wide, else its favicon), else the
// stock picture of a channel, the Clippings channel or a folder. Kept in
// the node's two icon slots (slot 1 first, then slot 2, which a third size replaces), under the
// node's icon lock. Null for a null node.
QPixmap GetChannelIcon(ChannelNode* node, int size);

// ---- The item list's pictures ----

// ---- Enclosure types ----

// The icon of an enclosure's MIME type (parameters and case left aside), 16 scaled: the desktop
// icon theme's icon for the type, else the theme's icon for its kind ("audio-x-generic"), else
// the program's own enclosure picture. Kept in one list for the whole program in the order the
// types were first asked for; the answer is the icon's position in it and its size (-1 when not
// even the program's picture could be had; nothing is kept then).
TypeIcon EnclosureTypeIcon(std::u16string_view mimeType);
// The icon at a position of that list; null past its end.
QPixmap EnclosureTypeIconAt(int index);
// Tests: forgets the list (after changing the icon theme).
void ResetEnclosureTypeIcons();

// The image strips and node icons the list view's rows are drawn with: the view marks
// (16 scaled), the badges (11 scaled), the item states (20 by 26 scaled), the enclosure type
// icons above, and GetChannelIcon.
class ViewIcons : public IconProvider {
 public:
  QPixmap StripIcon(IconStrip strip, int index) override;
  TypeIcon EnclosureTypeIcon(std::u16string_view mimeType) override;
  QPixmap NodeIcon(ChannelNode* node, int size) override;

 private:
  std::map<std::pair<int, int>, QPixmap> cells_;
};

// ---- The program ----

QIcon ProgramIcon();

// The host path of a shipped icon file ("navigator.svg"): the program's folder + "icons\".
QString IconHostPath(std::u16string_view fileName);

}  // namespace nubrel
