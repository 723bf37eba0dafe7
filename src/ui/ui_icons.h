// The pictures of the main window: the image strips of the navigator bar (busy frames and the
// view-filter icon, 16 scaled) and of the badges (11 scaled), the stock pictures of folders,
// channels and the Clippings channel, a node's icon with its two-slot cache (GetChannelIcon),
// and the program's own icon. Everything is rendered from the SVG sources shipped in the
// program's folder ("icons\"), at the size and scale asked, once, and kept.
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

// A node's icon at `size`: the channel's own image (stored in its image folder) when it has one
// that decodes, else the stock picture of a channel, the Clippings channel or a folder. Kept in
// the node's two icon slots (slot 1 first, then slot 2, which a third size replaces), under the
// node's icon lock. Null for a null node.
QPixmap GetChannelIcon(ChannelNode* node, int size);

// ---- The item list's pictures ----

// The image strips and node icons the list view's rows are drawn with: the view marks
// (16 scaled), the badges (11 scaled), the item states (20 by 26 scaled), one generic enclosure
// icon for every media type, and GetChannelIcon.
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
