// Rendering and keeping the main window's pictures (ui_icons.h).
#include "ui/ui_icons.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "feeds/item_list.h"
#include "offline/local_files.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "shell/scale.h"
#include "shell/svg_strip.h"
#include "subscriptions/channel_tree.h"

namespace nubrel {

namespace {

constexpr std::u16string_view kIconFolder = u"\\Program Files\\Nubrel\\icons\\";

QString HostPath(std::u16string_view devicePath) {
  std::string host;
  if (platform::HostPathFor(devicePath, host) != 0) return {};
  return QString::fromStdString(host);
}

const char16_t* PictureFile(NodePicture picture) {
  switch (picture) {
    case NodePicture::kFolder:
      return u"folder.svg";
    case NodePicture::kClippings:
      return u"clippings.svg";
    case NodePicture::kChannel:
      break;
  }
  return u"channel.svg";
}

// The channel's own picture from its stored image, or a null pixmap.
QPixmap ChannelImage(ChannelNode* node, int size) {
  std::u16string localPath;
  {
    NodeLockGuard held(node);
    if (!held) return {};
    ItemList* items = ObtainItemList(node);
    const OptionalText url = items ? absoluteImageUrl(items) : std::nullopt;
    if (!url || url->empty()) return {};
    localPath = LocalPathFor(node, *url, kLocalImage);
  }
  if (localPath.empty() || !LocalFileExists(localPath)) return {};
  QImage image(HostPath(localPath));
  if (image.isNull()) return {};
  return QPixmap::fromImage(
      image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

// ---- Strips ----

QString IconHostPath(std::u16string_view fileName) {
  std::u16string path(kIconFolder);
  path += fileName;
  return HostPath(path);
}

const QPixmap& NavigatorStrip() {
  static const QPixmap strip =
      shell::RenderSvgStrip(IconHostPath(u"navigator.svg"), shell::Scaled(16), kNavigatorFrames);
  return strip;
}

const QPixmap& BadgeStrip() {
  static const QPixmap strip =
      shell::RenderSvgStrip(IconHostPath(u"badges.svg"), shell::Scaled(11), kBadgeFrames);
  return strip;
}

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
  static std::map<std::pair<int, int>, QPixmap> rendered;
  const auto key = std::make_pair(static_cast<int>(picture), size);
  auto found = rendered.find(key);
  if (found != rendered.end()) return found->second;
  QPixmap pixmap = shell::RenderSvgStrip(IconHostPath(PictureFile(picture)), size, 1);
  rendered.emplace(key, pixmap);
  return pixmap;
}

QPixmap GetChannelIcon(ChannelNode* node, int size) {
  if (!node || size <= 0) return {};
  std::unique_lock<std::mutex> hold;
  if (node->iconLock) hold = std::unique_lock<std::mutex>(*node->iconLock);
  for (const NodeIcon& slot : node->icons) {
    if (slot.picture && slot.size == size) return *static_cast<const QPixmap*>(slot.picture.get());
  }
  QPixmap icon;
  const bool channel = HasFeedUrl(node);
  if (channel && !IsClippings(node)) icon = ChannelImage(node, size);
  if (icon.isNull()) {
    const NodePicture stock = !channel           ? NodePicture::kFolder
                              : IsClippings(node) ? NodePicture::kClippings
                                                  : NodePicture::kChannel;
    icon = StockPicture(stock, size);
  }
  if (icon.isNull()) return {};
  NodeIcon& slot = node->icons[0].picture ? node->icons[1] : node->icons[0];
  slot.picture = std::make_shared<QPixmap>(icon);
  slot.size = size;
  return icon;
}

// ---- The item list's pictures ----

namespace {

// One cell of an SVG strip whose cells are cellWidth by cellHeight (unscaled), at the scale.
QPixmap SvgCell(std::u16string_view file, int cellWidth, int cellHeight, int count, int index) {
  if (index < 0 || index >= count) return {};
  QSvgRenderer renderer(IconHostPath(file));
  if (!renderer.isValid()) return {};
  const int scale = shell::ScaleFactor();
  QPixmap cell(cellWidth * scale, cellHeight * scale);
  cell.fill(Qt::transparent);
  QPainter painter(&cell);
  renderer.render(&painter, QRectF(-index * cellWidth * scale, 0, count * cellWidth * scale,
                                   cellHeight * scale));
  return cell;
}

constexpr int kItemStateCells = 18;
constexpr int kViewMarkCells = 2;

}  // namespace

QPixmap ViewIcons::StripIcon(IconStrip strip, int index) {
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
      icon = SvgCell(u"enclosure.svg", 32, 32, 1, 0).scaled(
          shell::Scaled(16), shell::Scaled(16), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      break;
  }
  cells_.emplace(key, icon);
  return icon;
}

TypeIcon ViewIcons::EnclosureTypeIcon(std::u16string_view) {
  return {0, QSize(shell::Scaled(16), shell::Scaled(16))};
}

QPixmap ViewIcons::NodeIcon(ChannelNode* node, int size) { return GetChannelIcon(node, size); }

// ---- The program ----

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128}) {
    const QPixmap pixmap = shell::RenderSvgStrip(IconHostPath(u"nubrel.svg"), size, 1);
    if (!pixmap.isNull()) icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace nubrel
