// Icons drawn in code for the ui tests and the item list benchmark, standing in for the view's
// image strips until their SVG pictures exist: simple shapes in each role's colours, so a
// screenshot shows which icon stands where.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <map>
#include <string_view>
#include <utility>

#include "subscriptions/channel_tree.h"
#include "ui/layout_context.h"

namespace nubrel::testing {

// Enclosure type icons: index 0 (audio) at 16 scaled for every type. Counts its requests.
class DrawnIcons : public IconProvider {
 public:
  // The scale multiplies every strip canvas, every drawing coordinate in the strips and the
  // enclosure type icon's size. Node icons take their size from the caller instead.
  explicit DrawnIcons(int scale) : scale_(scale) {}

  // Each (strip, index) pair is drawn once, and later calls return the stored pixmap. The strip is
  // cast to int so that std::map can order the key pairs.
  QPixmap StripIcon(IconStrip strip, int index) override {
    const auto key = std::make_pair(static_cast<int>(strip), index);
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    // emplace gives back an iterator and a flag; the iterator's second member is the pixmap just
    // stored, which is then returned.
    return cache_.emplace(key, Draw(strip, index)).first->second;
  }
  // The MIME type is ignored. Every request gets strip index 0 and a square 16 times the scale,
  // for example 32 by 32 at scale 2. The counter lets a test see how often icons were asked for.
  TypeIcon EnclosureTypeIcon(std::u16string_view /*mimeType*/) override {
    ++typeIconRequests;
    return TypeIcon{0, QSize(16 * scale_, 16 * scale_)};
  }
  // Unlike StripIcon, nothing is cached here, so every call paints anew and is counted. u maps a
  // 16-unit grid onto the requested size: a size of 32 gives u = 2.
  QPixmap NodeIcon(ChannelNode* node, int size) override {
    ++nodeIconRequests;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = size / 16.0;
    // A node with a feed URL gets an orange rounded square with a dot and two arcs. Any other node
    // gets a yellow folder.
    if (HasFeedUrl(node)) {
      p.setBrush(QColor(240, 140, 30));
      p.setPen(Qt::NoPen);
      p.drawRoundedRect(QRectF(0.5 * u, 0.5 * u, 15 * u, 15 * u), 3 * u, 3 * u);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(4.5 * u, 11.5 * u), 1.6 * u, 1.6 * u);
      p.setPen(QPen(Qt::white, 1.8 * u));
      p.setBrush(Qt::NoBrush);
      // Both arc rectangles are centred on the dot at (4.5, 11.5), with radii of 6.5 and 10.5
      // units. Qt counts angles in sixteenths of a degree, so 0 to 90 * 16 is the upper right
      // quarter, and the parts of the rectangles off the pixmap are never drawn.
      p.drawArc(QRectF(-2 * u, 5 * u, 13 * u, 13 * u), 0, 90 * 16);
      p.drawArc(QRectF(-6 * u, 1 * u, 21 * u, 21 * u), 0, 90 * 16);
    } else {
      p.setPen(QPen(QColor(150, 110, 20), u));
      p.setBrush(QColor(250, 210, 90));
      QPainterPath folder;
      folder.moveTo(1 * u, 3 * u);
      folder.lineTo(6 * u, 3 * u);
      folder.lineTo(7.5 * u, 5 * u);
      folder.lineTo(15 * u, 5 * u);
      folder.lineTo(15 * u, 14 * u);
      folder.lineTo(1 * u, 14 * u);
      folder.closeSubpath();
      p.drawPath(folder);
    }
    return pixmap;
  }

  int typeIconRequests = 0;
  int nodeIconRequests = 0;

 private:
  // Canvas sizes are given in grid units and multiplied by the scale. The transparent fill leaves
  // unpainted areas see-through.
  QPixmap Canvas(int width, int height) {
    QPixmap pixmap(width * scale_, height * scale_);
    pixmap.fill(Qt::transparent);
    return pixmap;
  }

  // u equals the scale, so every coordinate below is in grid units.
  QPixmap Draw(IconStrip strip, int index) {
    const double u = scale_;
    switch (strip) {
      case IconStrip::kView: {
        QPixmap pixmap = Canvas(16, 16);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Index 0 draws a blue clock; every other index draws a red cross.
        p.setBrush(index == 0 ? QColor(40, 110, 220) : QColor(200, 30, 30));
        p.drawEllipse(QRectF(1 * u, 1 * u, 14 * u, 14 * u));
        p.setPen(QPen(Qt::white, 2 * u, Qt::SolidLine, Qt::RoundCap));
        if (index == 0) {  // queued: a clock
          p.drawLine(QPointF(8 * u, 8 * u), QPointF(8 * u, 4 * u));
          p.drawLine(QPointF(8 * u, 8 * u), QPointF(11 * u, 9.5 * u));
        } else {  // failed: a cross
          p.drawLine(QPointF(5 * u, 5 * u), QPointF(11 * u, 11 * u));
          p.drawLine(QPointF(11 * u, 5 * u), QPointF(5 * u, 11 * u));
        }
        return pixmap;
      }
      case IconStrip::kBadge: {
        // The badge looks the same for every index.
        QPixmap pixmap = Canvas(11, 11);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, u));
        p.setBrush(QColor(210, 30, 30));
        p.drawEllipse(QRectF(0.5 * u, 0.5 * u, 10 * u, 10 * u));
        p.setPen(QPen(Qt::white, 1.6 * u, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5.5 * u, 2.8 * u), QPointF(5.5 * u, 6 * u));
        p.drawPoint(QPointF(5.5 * u, 8.2 * u));
        return pixmap;
      }
      case IconStrip::kItemState: {
        QPixmap pixmap = Canvas(20, 26);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Every index from 16 up draws the same page. Below 16, each of the four low bits adds or
        // changes one mark.
        if (index >= 16) {  // the web page: a sheet with a folded corner and lines
          p.setPen(QPen(QColor(90, 90, 90), u));
          p.setBrush(Qt::white);
          QPainterPath sheet;
          sheet.moveTo(4 * u, 3 * u);
          sheet.lineTo(12 * u, 3 * u);
          sheet.lineTo(16 * u, 7 * u);
          sheet.lineTo(16 * u, 19 * u);
          sheet.lineTo(4 * u, 19 * u);
          sheet.closeSubpath();
          p.drawPath(sheet);
          p.setPen(QPen(QColor(40, 110, 220), u));
          for (int line = 0; line < 4; ++line) {
            p.drawLine(QPointF(6 * u, (9 + 2.5 * line) * u), QPointF(14 * u, (9 + 2.5 * line) * u));
          }
          return pixmap;
        }
        // The keyword bit is inverted: the mark shows when bit 1 is clear. For example, index 5
        // (binary 0101) is locked, has the keyword mark because bit 1 is clear, is read, and is
        // not new.
        const bool locked = index & 1;
        const bool keyword = !(index & 2);
        const bool read = index & 4;
        const bool isNew = index & 8;
        p.setPen(QPen(read ? QColor(130, 130, 130) : QColor(30, 90, 200), 1.5 * u));
        // A read item gets a fully transparent fill, so only its grey outline shows.
        p.setBrush(read ? QColor(0, 0, 0, 0) : QColor(60, 130, 240));
        p.drawEllipse(QRectF(4 * u, 5 * u, 11 * u, 11 * u));
        if (isNew) {
          p.setPen(Qt::NoPen);
          p.setBrush(QColor(255, 170, 0));
          p.drawEllipse(QRectF(13 * u, 2 * u, 6 * u, 6 * u));
        }
        if (keyword) {
          p.setPen(Qt::NoPen);
          p.setBrush(QColor(220, 40, 120));
          p.drawRect(QRectF(1 * u, 2 * u, 4 * u, 4 * u));
        }
        if (locked) {
          p.setPen(QPen(QColor(60, 60, 60), 1.2 * u));
          p.setBrush(Qt::NoBrush);
          // 180 * 16 sixteenths is the upper half of the ellipse, which forms the lock's shackle
          // above its body.
          p.drawArc(QRectF(7.5 * u, 16 * u, 4 * u, 5 * u), 0, 180 * 16);
          p.setPen(Qt::NoPen);
          p.setBrush(QColor(60, 60, 60));
          p.drawRect(QRectF(6.5 * u, 18.5 * u, 6 * u, 5 * u));
        }
        return pixmap;
      }
      case IconStrip::kEnclosureTypes: {
        // The same notes are drawn for every index in this strip.
        QPixmap pixmap = Canvas(16, 16);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 60, 170));
        p.drawEllipse(QRectF(2 * u, 10 * u, 5 * u, 4 * u));
        p.drawEllipse(QRectF(9 * u, 8 * u, 5 * u, 4 * u));
        p.setPen(QPen(QColor(120, 60, 170), 1.5 * u));
        p.drawLine(QPointF(6.5 * u, 12 * u), QPointF(6.5 * u, 3 * u));
        p.drawLine(QPointF(13.5 * u, 10 * u), QPointF(13.5 * u, 1.5 * u));
        p.drawLine(QPointF(6.5 * u, 3 * u), QPointF(13.5 * u, 1.5 * u));
        return pixmap;
      }
    }
    // This is reached only for a strip value outside the four cases. StripIcon then caches the
    // null pixmap like any other result.
    return QPixmap();
  }

  int scale_;
  // Keyed by (strip as int, index). It gains an entry for each new pair and is never emptied.
  std::map<std::pair<int, int>, QPixmap> cache_;
};

}  // namespace nubrel::testing
