// The Appearance page's preview of a theme: the sample item (themes.h) laid out expanded twice,
// as the selected row and as an unselected one, and painted one below the other, each in its
// row frame with backgroundColor around, as the item list would show them. After ApplyTheme the
// page lays the rows out again (the fonts were dropped) and repaints.
//
// Threads: the interface thread only.
#pragma once

#include <QPainter>
#include <QRect>

#include <array>
#include <memory>

#include "ui/layout_context.h"
#include "ui/row_layout.h"
#include "ui/row_painter.h"

namespace nubrel {

class ThemePreview {
 public:
  ThemePreview();
  ~ThemePreview();
  ThemePreview(const ThemePreview&) = delete;
  ThemePreview& operator=(const ThemePreview&) = delete;

  // Lays both rows out for a preview `width` pixels wide with the settings as they are now.
  void LayOut(int width, const LayoutContext& context);
  // Both rows together (0 before the first LayOut).
  int Height() const;
  // Paints the preview into `area` (its width is the one laid out for): the selected row at the
  // top, the unselected one below, backgroundColor in the rest of the area.
  void Paint(QPainter& painter, RowPainter& rowPainter, const QRect& area);

  FeedItem* sample() const { return sample_.get(); }
  const ListRow& row(int index) const { return rows_[static_cast<size_t>(index)]; }

 private:
  std::unique_ptr<FeedItem> sample_;
  std::array<ListRow, 2> rows_;  // [0] selected, [1] not
};

}  // namespace nubrel
