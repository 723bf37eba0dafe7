// Painting: row frames, display-list replay, pictures and strip icons, and the background
// around the rows.
#include "ui/row_painter.h"

#include <QImageReader>
#include <QPen>

#include <algorithm>

#include "core/settings.h"

namespace nubrel {

// Reads the setting as red in the low byte, then green, then blue, ignoring the top byte:
// 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF.
QColor ColorFromSetting(uint32_t color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

namespace {

// The picture with every pixel of its top-left pixel's colour see-through.
QImage WithTopLeftTransparent(const QImage& image) {
  // Converting to ARGB32 lets each scan line be read and written as QRgb values; if conversion
  // yields a null image the picture is returned untouched.
  QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
  if (keyed.isNull()) return image;
  // Only the colour channels are compared, so a pixel matching the key colour at any alpha is
  // cleared.
  const QRgb key = keyed.pixel(0, 0) & 0xFFFFFF;
  for (int y = 0; y < keyed.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x) {
      if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
  }
  return keyed;
}

// Fills a band 2 pixels wide along each side of a rectangle.
void OutlineTwoWide(QPainter& painter, const QRect& r, const QColor& color) {
  // Clamping to 2 keeps the bands inside a rectangle narrower or shorter than 2 pixels; the bands
  // overlap at the corners.
  const int w = std::min(2, r.width());
  const int h = std::min(2, r.height());
  painter.fillRect(QRect(r.x(), r.y(), r.width(), h), color);
  painter.fillRect(QRect(r.x(), r.y() + r.height() - h, r.width(), h), color);
  painter.fillRect(QRect(r.x(), r.y(), w, r.height()), color);
  painter.fillRect(QRect(r.x() + r.width() - w, r.y(), w, r.height()), color);
}

}  // namespace

// A scale of zero or below is taken as 1, so the frame sizes in PaintFrame never collapse to zero.
RowPainter::RowPainter(FontClasses& fonts, IconProvider* icons, int scale)
    : fonts_(fonts), icons_(icons), scale_(scale > 0 ? scale : 1) {}

// ---- Rows ----

void RowPainter::PaintRows(QPainter& painter, std::span<ListRow> rows, int selected,
                           const QRect& client, const QRegion& update, int scrollY,
                           int slideOffset) {
  // Painting is limited to the update region inside the client area; an empty area returns before
  // save(), keeping save and restore paired.
  const QRegion region = update.intersected(client);
  const QRect area = region.boundingRect();
  if (area.isEmpty()) return;
  painter.save();
  painter.setClipRegion(region);
  const QColor background = ColorFromSetting(BackgroundColor());
  const int clientBottom = client.y() + client.height();
  const int areaBottom = area.y() + area.height();

  // Rows are stacked by their heights from the client top, shifted up by the scroll position, so y
  // is each row's top on screen.
  int y = client.y() - scrollY;
  bool walkedAll = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    ListRow& row = rows[i];
    const int height = row.bounds.height();
    // Once a row starts at or below the client's bottom or the update area's bottom, the later
    // rows are not visited, and the fill below the last row is skipped.
    if (y >= clientBottom || y >= areaBottom) {
      walkedAll = false;  // the rest lies below what is to be painted
      break;
    }
    // Rows wholly above the update area are not painted but still add their height to y.
    if (y + height > area.y()) {
      // The slide offset moves every row left; the clip handed on is the row's share of the update
      // area's bounding rectangle.
      const QRect rowRect(client.x() + row.bounds.x() - slideOffset, y, row.bounds.width(), height);
      if (region.intersects(rowRect)) {
        PaintRow(painter, row, static_cast<int>(i) == selected, rowRect.topLeft(),
                 rowRect.intersected(area));
      }
    }
    y += height;
  }

  // Beside the rows: what a slide uncovers, and the strip a missing scroll bar leaves.
  const int rowsTop = client.y();
  // The side fills cover only the height the visited rows reached, cut off at the client's bottom.
  const int rowsBottom = std::min(y, clientBottom);
  if (rowsBottom > rowsTop) {
    // The first row's left edge and width stand for the whole column of rows; with no rows y stays
    // at the client top and this block is skipped.
    const int rowsLeft = client.x() + (rows.empty() ? 0 : rows[0].bounds.x()) - slideOffset;
    const int rowsRight = rowsLeft + (rows.empty() ? client.width() : rows[0].bounds.width());
    if (rowsLeft > client.x()) {
      painter.fillRect(QRect(client.x(), rowsTop, rowsLeft - client.x(), rowsBottom - rowsTop),
                       background);
    }
    const int clientRight = client.x() + client.width();
    if (rowsRight < clientRight) {
      painter.fillRect(QRect(rowsRight, rowsTop, clientRight - rowsRight, rowsBottom - rowsTop),
                       background);
    }
  }
  // Below the last row.
  if (walkedAll && y < clientBottom) {
    // Starts at the client top when y lies above it, so the fill never reaches above the client
    // area.
    painter.fillRect(QRect(client.x(), std::max(y, client.y()), client.width(),
                           clientBottom - std::max(y, client.y())),
                     background);
  }
  painter.restore();
}

void RowPainter::PaintRow(QPainter& painter, ListRow& row, bool selected, const QPoint& origin,
                          const QRect& clip) {
  // The frame is painted first so that the replayed text and icons land on top of it.
  PaintFrame(painter, QRect(origin, QSize(row.bounds.width(), row.bounds.height())), row.folder,
             selected);
  Replay(painter, row.layout, origin, clip);
}

void RowPainter::PaintFrame(QPainter& painter, const QRect& rowRect, bool folder, bool selected) {
  const int s = scale_;
  painter.fillRect(rowRect, ColorFromSetting(BackgroundColor()));
  if (folder) {
    // From the row's top + 1 to 3 scaled + 1 above its bottom, the right edge 1 pixel in.
    const QRect frame(rowRect.x(), rowRect.y() + 1, rowRect.width() - 1,
                      rowRect.height() - 1 - (3 * s + 1));
    // Example with scale 2 and a 40-pixel row: the frame starts 1 below the top and is 40 - 1 - 7
    // = 32 high; rows too small for any frame keep just the background.
    if (frame.width() <= 0 || frame.height() <= 0) return;
    painter.fillRect(frame, ColorFromSetting(selected ? SelectedHeaderBackgroundColor()
                                                      : HeaderBackgroundColor()));
    OutlineTwoWide(painter, frame, ColorFromSetting(selected ? SelectedHeaderHighlightColor()
                                                             : HeaderHighlightColor()));
    return;
  }
  // Margins of 4 scaled left and right and 3 scaled + 1 below, a rounded frame inside them.
  const QRect inner(rowRect.x() + 4 * s, rowRect.y(), rowRect.width() - 8 * s,
                    rowRect.height() - (3 * s + 1));
  // The inner rectangle must be wider and taller than the 2-scaled pen, or only the background is
  // shown.
  if (inner.width() <= 2 * s || inner.height() <= 2 * s) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(ColorFromSetting(selected ? SelectedItemHighlightColor() : ItemHighlightColor()));
  pen.setWidth(2 * s);
  painter.setPen(pen);
  painter.setBrush(
      ColorFromSetting(selected ? SelectedItemBackgroundColor() : ItemBackgroundColor()));
  // The pen is centred on the path: inset by half its width so it ends at the margins.
  const QRectF path = QRectF(inner).adjusted(s, s, -s, -s);
  painter.drawRoundedRect(path, 3.5 * s, 3.5 * s);
  painter.restore();
}

// ---- Replay ----

void RowPainter::Replay(QPainter& painter, const DisplayList& list, const QPoint& origin,
                        const QRect& clip) {
  // Each font operation replaces this colour, which is later used to outline pictures that cannot
  // be shown; it starts as black.
  QColor pen(Qt::black);
  int ascent = 0;
  const int clipBottom = clip.y() + clip.height();
  for (const DisplayOp& op : list.ops()) {
    switch (op.kind) {
      case DisplayOpKind::kFont:
        painter.setFont(fonts_.Font(op.fontClass));
        // The font's ascent turns each text rectangle's top into the baseline that drawText needs.
        ascent = fonts_.Metrics(op.fontClass).ascent;
        pen = ColorFromSetting(op.color);
        painter.setPen(pen);
        break;
      case DisplayOpKind::kText: {
        const QRect rect = op.rect.translated(origin);
        // Only text operations end the replay early, on the assumption that later text lies
        // further down the row.
        if (rect.y() >= clipBottom) return;  // the rest of the row lies below
        if (rect.intersects(clip)) painter.drawText(rect.x(), rect.y() + ascent, op.text);
        break;
      }
      case DisplayOpKind::kIcon: {
        const QRect rect = op.rect.translated(origin);
        if (rect.intersects(clip)) DrawNodeIcon(painter, op, rect);
        break;
      }
      case DisplayOpKind::kImage: {
        const QRect rect = op.rect.translated(origin);
        if (rect.intersects(clip)) DrawPicture(painter, op, rect, pen);
        break;
      }
      case DisplayOpKind::kListIcon: {
        const QRect rect = op.rect.translated(origin);
        if (rect.intersects(clip)) DrawListIcon(painter, op, rect);
        break;
      }
      default:
        break;  // tap areas draw nothing
    }
  }
}

void RowPainter::DrawPicture(QPainter& painter, const DisplayOp& op, const QRect& rect,
                             const QColor& pen) {
  HeldPicture& picture = *op.picture;
  // decodeTried makes sure a file that fails to decode is read at most once; the decoded image
  // stays in the shared HeldPicture.
  if (picture.image.isNull() && !picture.decodeTried && !picture.file.isEmpty()) {
    picture.decodeTried = true;
    QImageReader reader(picture.file);
    picture.image = reader.read();
  }
  if (picture.image.isNull()) {
    // Not stored (or not decodable): where the picture would be, an empty outline.
    painter.save();
    painter.setPen(QPen(pen, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
    return;
  }
  // The prepared copy is kept and reused for as long as the target size stays the same.
  if (picture.painted.isNull() || picture.painted.size() != rect.size()) {
    // The operation's flag turns on colour-key transparency taken from the picture's top-left
    // pixel.
    const QImage source = op.flag ? WithTopLeftTransparent(picture.image) : picture.image;
    picture.painted =
        source.size() == rect.size()
            ? source
            : source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                  .scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  painter.drawImage(rect.topLeft(), picture.painted);
}

void RowPainter::DrawListIcon(QPainter& painter, const DisplayOp& op, const QRect& rect) {
  if (!icons_) return;
  QPixmap icon = icons_->StripIcon(op.strip, op.iconIndex);
  if (icon.isNull()) return;
  if (op.flag) {
    // Dimmed icons are cached by strip, index and blend colour, so each combination is blended
    // only once.
    const auto key = std::make_tuple(static_cast<int>(op.strip), op.iconIndex, op.color);
    auto found = dimmed_.find(key);
    if (found == dimmed_.end()) {
      // Half the icon, half the blend colour, where the icon has paint.
      QImage blended = icon.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
      QPainter blend(&blended);
      // SourceAtop paints only where the icon already has alpha, so transparent pixels stay
      // transparent; the 0.5 opacity gives an even mix of icon and colour.
      blend.setCompositionMode(QPainter::CompositionMode_SourceAtop);
      blend.setOpacity(0.5);
      blend.fillRect(blended.rect(), ColorFromSetting(op.color));
      blend.end();
      found = dimmed_.emplace(key, QPixmap::fromImage(blended)).first;
    }
    icon = found->second;
  }
  // An icon of the exact size is drawn without scaling; otherwise it is stretched to fit the
  // rectangle.
  if (icon.size() == rect.size()) {
    painter.drawPixmap(rect.topLeft(), icon);
  } else {
    painter.drawPixmap(rect, icon);
  }
}

void RowPainter::DrawNodeIcon(QPainter& painter, const DisplayOp& op, const QRect& rect) {
  HeldPicture& picture = *op.picture;
  // The icon is fetched at the width of the first rectangle it is painted in; an empty pixmap is
  // stored when there is no provider or no node, so the lookup is not tried again.
  if (!picture.icon) {
    // Fetched once, at the operation's width, and kept with the list.
    picture.icon = (icons_ && op.node) ? icons_->NodeIcon(op.node, rect.width()) : QPixmap();
  }
  if (picture.icon->isNull()) return;
  if (picture.icon->size() == rect.size()) {
    painter.drawPixmap(rect.topLeft(), *picture.icon);
  } else {
    painter.drawPixmap(rect, *picture.icon);
  }
}

}  // namespace nubrel
