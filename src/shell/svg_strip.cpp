// SVG image strips (svg_strip.h).
#include "shell/svg_strip.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace shell {

QPixmap RenderSvgStrip(const QString& path, int iconSize, int count) {
  if (iconSize < 1 || count < 1) return {};
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  // For iconSize 16 and count 3 the image is 48 by 16, and the transparent fill leaves whatever
  // the picture doesn't cover see-through.
  QImage strip(iconSize * count, iconSize, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing);
  // The picture is stretched over the whole strip whatever its own proportions, so each frame
  // falls on one square.
  renderer.render(&painter, QRectF(0, 0, strip.width(), strip.height()));
  painter.end();
  return QPixmap::fromImage(strip);
}

}  // namespace shell
