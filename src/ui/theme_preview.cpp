// The theme preview: two layouts of the sample item and the painter's own row walk over them.
#include "ui/theme_preview.h"

#include <QRegion>

#include "feeds/item_list.h"
#include "ui/themes.h"

namespace nubrel {

ThemePreview::ThemePreview() : sample_(MakeSampleItem()) {}

ThemePreview::~ThemePreview() = default;

void ThemePreview::LayOut(int width, const LayoutContext& context) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    ListRow& row = rows_[i];
    row.bounds = QRect(0, 0, width, 0);
    LayOutItemRow(row, sample_.get(), i == 0, true, context);
  }
}

int ThemePreview::Height() const { return rows_[0].bounds.height() + rows_[1].bounds.height(); }

void ThemePreview::Paint(QPainter& painter, RowPainter& rowPainter, const QRect& area) {
  painter.save();
  painter.translate(area.topLeft());
  const QRect client(QPoint(0, 0), area.size());
  rowPainter.PaintRows(painter, rows_, 0, client, QRegion(client), 0, 0);
  painter.restore();
}

}  // namespace nubrel
