// Painting rows from their display lists: the row frames in the theme's colours, the replay of
// each list (text, icons, strip icons, pictures), the strip a horizontal slide uncovers and the
// background below the last row. Only the rows that meet the update area are painted, and the
// walk stops at the first row below the client area.
// Layout is row_layout.h; the view (ItemListView) calls PaintRows from its paint event.
//
// Threads: the interface thread only. Pictures are decoded on first paint and kept in the
// display list's HeldPicture, so later paints only draw.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <map>
#include <span>
#include <tuple>

#include "ui/display_list.h"
#include "ui/font_classes.h"
#include "ui/layout_context.h"
#include "ui/row_layout.h"

namespace nubrel {

// A colour of the settings (0x00BBGGRR) as the toolkit's.
QColor ColorFromSetting(uint32_t color);

class RowPainter {
 public:
  // icons may be null (strip icons and node icons are then left out).
  RowPainter(FontClasses& fonts, IconProvider* icons, int scale);

  // Paints the client area's part inside `update` (client coordinates): the rows stacked from
  // -scrollY, shifted left by slideOffset, each with its frame (the row at `selected` in the
  // selected colours); then backgroundColor wherever no row is: below the last row, right of
  // the rows and in the strip a slide uncovers.
  void PaintRows(QPainter& painter, std::span<ListRow> rows, int selected, const QRect& client,
                 const QRegion& update, int scrollY, int slideOffset);

  // One row with its top left at origin: the frame, then the display list replayed. Operations
  // below clip.bottom() are not drawn (a text starting below it ends the row).
  void PaintRow(QPainter& painter, ListRow& row, bool selected, const QPoint& origin,
                const QRect& clip);

  // The frame alone: the header frame of folder rows, the rounded frame of the others.
  void PaintFrame(QPainter& painter, const QRect& rowRect, bool folder, bool selected);

  // The display list alone, with the row's origin at origin.
  void Replay(QPainter& painter, const DisplayList& list, const QPoint& origin, const QRect& clip);

 private:
  void DrawPicture(QPainter& painter, const DisplayOp& op, const QRect& rect, const QColor& pen);
  void DrawListIcon(QPainter& painter, const DisplayOp& op, const QRect& rect);
  void DrawNodeIcon(QPainter& painter, const DisplayOp& op, const QRect& rect);

  FontClasses& fonts_;
  IconProvider* icons_;
  int scale_;
  // Dimmed strip icons, blended once per strip, index and colour.
  std::map<std::tuple<int, int, uint32_t>, QPixmap> dimmed_;
};

}  // namespace nubrel
