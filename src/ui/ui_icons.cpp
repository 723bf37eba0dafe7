// Rendering and keeping the main window's pictures (ui_icons.h).
#include "ui/ui_icons.h"

#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "feeds/item_list.h"
#include "offline/local_files.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "shell/scale.h"
#include "shell/svg_strip.h"
#include "subscriptions/channel_tree.h"
#include "ui/image_loading.h"

namespace nubrel {

namespace {

// A device path; HostPath turns it into a path on the host before Qt opens anything.
constexpr std::u16string_view kIconFolder = u"\\Program Files\\Nubrel\\icons\\";

// A non-zero result from HostPathFor counts as failure and gives an empty QString.
QString HostPath(std::u16string_view devicePath) {
  std::string host;
  if (platform::HostPathFor(devicePath, host) != 0) return {};
  return QString::fromStdString(host);
}

// The stored files of the channel's image and favicon (empty where none is stored).
struct ChannelPictureFiles {
  std::u16string image;
  std::u16string favicon;
};

// The item list is read only while the node's lock is held. When the lock or the list cannot be
// had, both paths stay empty.
ChannelPictureFiles StoredChannelPictures(ChannelNode* node) {
  ChannelPictureFiles files;
  NodeLockGuard held(node);
  if (!held) return files;
  ItemList* items = ObtainItemList(node);
  if (!items) return files;
  auto stored = [node](const OptionalText& url) {
    if (!url || url->empty()) return std::u16string();
    std::u16string path = LocalPathFor(node, *url, kLocalImage);
    // A URL counts only when it has a local path and the file at that path exists; in every other
    // case the result is empty.
    return !path.empty() && LocalFileExists(path) ? path : std::u16string();
  };
  files.image = stored(absoluteImageUrl(items));
  files.favicon = stored(absoluteFaviconUrl(items));
  return files;
}

// The channel's own icon: its image when that is about square (a banner squeezed into an icon
// shows nothing), else its favicon; a null pixmap when neither is stored and decodes.
QPixmap ChannelImage(ChannelNode* node, int size) {
  const ChannelPictureFiles files = StoredChannelPictures(node);
  if (!files.image.empty()) {
    const LoadedImage loaded = LoadImageFile(files.image);
    const int longer = std::max(loaded.width(), loaded.height());
    const int shorter = std::min(loaded.width(), loaded.height());
    // Accepted only when the longer side is at most twice the shorter: 120x60 passes, while 121x60
    // falls through to the favicon. ok() is checked in the same test, so a failed decode never
    // passes.
    if (loaded.ok() && longer <= 2 * shorter) return IconFromImage(loaded.image, size);
  }
  if (!files.favicon.empty()) return IconFromIcoFile(files.favicon, size);
  return {};
}

}  // namespace

// ---- Strips ----

QString IconHostPath(std::u16string_view fileName) {
  std::u16string path(kIconFolder);
  path += fileName;
  return HostPath(path);
}

const QPixmap& NavigatorStrip() {
  // Rendered once, on the first call, at the scale in effect then; later calls return the same
  // pixmap.
  static const QPixmap strip =
      shell::RenderSvgStrip(IconHostPath(u"navigator.svg"), shell::Scaled(16), kNavigatorFrames);
  return strip;
}

const QPixmap& BadgeStrip() {
  static const QPixmap strip =
      shell::RenderSvgStrip(IconHostPath(u"badges.svg"), shell::Scaled(11), kBadgeFrames);
  return strip;
}

// frameSize is in logical pixels, and multiplying by the device pixel ratio gives the frame's side
// in the strip. For frameSize 11 at ratio 2, side is 22, so index 3 covers x 66 to 87 and needs a
// strip at least 88 wide; a larger index gives a null pixmap.
QPixmap StripFrame(const QPixmap& strip, int index, int frameSize) {
  if (strip.isNull() || index < 0 || frameSize <= 0) return {};
  const qreal ratio = strip.devicePixelRatio();
  const int side = static_cast<int>(frameSize * ratio);
  if ((index + 1) * side > strip.width()) return {};
  QPixmap frame = strip.copy(index * side, 0, side, side);
  frame.setDevicePixelRatio(ratio);
  return frame;
}

// ---- Node pictures ----

QPixmap StockPicture(NodePicture picture, int size) {
  switch (picture) {
    case NodePicture::kFolder:
      return IconFromBitmapResource(kBitmapFolder, size);
    case NodePicture::kClippings:
      return IconFromBitmapResource(kBitmapClippings, size);
    case NodePicture::kChannel:
      break;
  }
  // kChannel and any value outside the enum end here: 16 picks the small bitmap, while 32 and
  // above pick the large one.
  return IconFromBitmapResource(size < 32 ? kBitmapChannelSmall : kBitmapChannelLarge, size);
}

QPixmap GetChannelIcon(ChannelNode* node, int size) {
  if (!node || size <= 0) return {};
  // The lock is taken only when the node has one, and it is held through the decode below as well
  // as the lookup.
  std::unique_lock<std::mutex> hold;
  if (node->iconLock) hold = std::unique_lock<std::mutex>(*node->iconLock);
  for (const NodeIcon& slot : node->icons) {
    // A cached size returns a copy of the stored pixmap without touching any file.
    if (slot.picture && slot.size == size) return *static_cast<const QPixmap*>(slot.picture.get());
  }
  QPixmap icon;
  const bool channel = HasFeedUrl(node);
  if (channel && !IsClippings(node)) icon = ChannelImage(node, size);
  if (icon.isNull()) {
    // No feed URL means a folder. A channel that is the clippings node gets its own picture, and
    // any other channel gets the plain channel picture.
    const NodePicture stock = !channel           ? NodePicture::kFolder
                              : IsClippings(node) ? NodePicture::kClippings
                                                  : NodePicture::kChannel;
    icon = StockPicture(stock, size);
  }
  // A null result is not cached, so the next call tries the files again.
  if (icon.isNull()) return {};
  // Slot 0 is filled first and then kept; every later size replaces slot 1. Asking for 16, then
  // 32, then 48 leaves 16 in slot 0 and 48 in slot 1.
  NodeIcon& slot = node->icons[0].picture ? node->icons[1] : node->icons[0];
  slot.picture = std::make_shared<QPixmap>(icon);
  slot.size = size;
  return icon;
}

// ---- The item list's pictures ----

namespace {

// One cell of an SVG strip whose cells are cellWidth by cellHeight (unscaled), at the scale.
QPixmap SvgCell(std::u16string_view file, int cellWidth, int cellHeight, int count, int index) {
  // Each call parses the SVG again; ViewIcons keeps what this returns.
  if (index < 0 || index >= count) return {};
  QSvgRenderer renderer(IconHostPath(file));
  if (!renderer.isValid()) return {};
  const int scale = shell::ScaleFactor();
  QPixmap cell(cellWidth * scale, cellHeight * scale);
  cell.fill(Qt::transparent);
  QPainter painter(&cell);
  // The whole strip is drawn shifted left by index cells, so only the chosen cell lands inside the
  // pixmap: for index 2, a width of 16 and scale 2, the strip spans x -64 to 0 (count * 32 wide).
  renderer.render(&painter, QRectF(-index * cellWidth * scale, 0, count * cellWidth * scale,
                                   cellHeight * scale));
  return cell;
}

// The number of cells in item_states.svg and in view_marks.svg, the index bounds that SvgCell
// checks against.
constexpr int kItemStateCells = 18;
constexpr int kViewMarkCells = 2;

}  // namespace

QPixmap ViewIcons::StripIcon(IconStrip strip, int index) {
  // The cache is keyed by strip and index, and null results are stored too, so a bad index is
  // worked out only once.
  const auto key = std::make_pair(static_cast<int>(strip), index);
  auto found = cells_.find(key);
  if (found != cells_.end()) return found->second;
  QPixmap icon;
  switch (strip) {
    case IconStrip::kView:
      icon = SvgCell(u"view_marks.svg", 16, 16, kViewMarkCells, index);
      break;
    case IconStrip::kBadge:
      icon = StripFrame(BadgeStrip(), index, shell::Scaled(11));
      break;
    case IconStrip::kItemState:
      icon = SvgCell(u"item_states.svg", 20, 26, kItemStateCells, index);
      break;
    case IconStrip::kEnclosureTypes:
      // Not kept here: the shared list grows as types come, and a reset starts it again.
      return EnclosureTypeIconAt(index);
  }
  cells_.emplace(key, icon);
  return icon;
}

TypeIcon ViewIcons::EnclosureTypeIcon(std::u16string_view mimeType) {
  return nubrel::EnclosureTypeIcon(mimeType);
}

QPixmap ViewIcons::NodeIcon(ChannelNode* node, int size) { return GetChannelIcon(node, size); }

// ---- Enclosure types ----

namespace {

struct TypeIconEntry {
  std::u16string type;  // as asked, lower case
  QPixmap icon;
};

// One list shared by every caller. A TypeIcon's number is a position in it, and those positions
// stay valid only until ResetEnclosureTypeIcons.
std::vector<TypeIconEntry>& TypeIcons() {
  static std::vector<TypeIconEntry> entries;
  return entries;
}

// The desktop theme's icon of the type (its own, else its kind's: "audio-x-generic"), drawn
// into a transparent size x size square; null when the theme has neither.
QPixmap ThemeIconOf(const QString& type, int size) {
  // A known MIME type tries its own icon name and then its generic one. An unknown type with a
  // slash after its first character tries its top-level kind, so "audio/foo" tries
  // "audio-x-generic". A type with no such slash tries nothing and gives a null pixmap.
  QStringList names;
  const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
  if (mime.isValid()) {
    names << mime.iconName() << mime.genericIconName();
  } else if (const qsizetype slash = type.indexOf(QLatin1Char('/')); slash > 0) {
    names << type.left(slash) + QStringLiteral("-x-generic");
  }
  for (const QString& name : names) {
    if (name.isEmpty() || !QIcon::hasThemeIcon(name)) continue;
    const QPixmap themed = QIcon::fromTheme(name).pixmap(QSize(size, size), 1.0);
    if (themed.isNull()) continue;
    QPixmap square(size, size);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A non-square icon is scaled to fit and centred: at size 16, a 32x16 icon becomes 16x8, drawn
    // at y 4.
    const QSize fitted = themed.size().scaled(size, size, Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(QPoint((size - fitted.width()) / 2, (size - fitted.height()) / 2),
                             fitted),
                       themed);
    return square;
  }
  return {};
}

}  // namespace

TypeIcon EnclosureTypeIcon(std::u16string_view mimeType) {
  // "Audio/MPEG; rate=44100" and "audio/mpeg" are one type.
  QString type = QString::fromStdU16String(std::u16string(mimeType));
  // Parameters after ';' are cut off before trimming and lowering, so both spellings in the
  // comment above share one key.
  if (const qsizetype semicolon = type.indexOf(QLatin1Char(';')); semicolon >= 0) {
    type.truncate(semicolon);
  }
  type = type.trimmed().toLower();
  const std::u16string key = type.toStdU16String();
  std::vector<TypeIconEntry>& entries = TypeIcons();
  for (size_t i = 0; i < entries.size(); ++i) {
    // Found by a linear search on the normalised key; the returned number is the entry's position.
    if (entries[i].type == key) return {static_cast<int>(i), entries[i].icon.size()};
  }
  const int size = shell::Scaled(16);
  QPixmap icon = ThemeIconOf(type, size);
  if (icon.isNull()) {
    // The larger bitmap is used whenever the scale factor is above 1.
    icon = IconFromBitmapResource(shell::ScaleFactor() > 1 ? kIconEnclosureLarge
                                                           : kIconEnclosureSmall,
                                  size);
  }
  // A type with no icon at all is not stored, so it is looked up again on the next call.
  if (icon.isNull()) return {};
  entries.push_back({key, icon});
  return {static_cast<int>(entries.size() - 1), icon.size()};
}

QPixmap EnclosureTypeIconAt(int index) {
  const std::vector<TypeIconEntry>& entries = TypeIcons();
  // An index from before a reset, or one from a failed lookup, falls outside the list and gives a
  // null pixmap.
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) return {};
  return entries[static_cast<size_t>(index)].icon;
}

void ResetEnclosureTypeIcons() { TypeIcons().clear(); }

// ---- The program ----

QIcon ProgramIcon() {
  QIcon icon;
  // The SVG is rendered once for each size as a one-frame strip; a size that fails to render is
  // left out, so the icon can end up empty.
  for (int size : {16, 32, 48, 64, 128}) {
    const QPixmap pixmap = shell::RenderSvgStrip(IconHostPath(u"nubrel.svg"), size, 1);
    if (!pixmap.isNull()) icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace nubrel
