// The Appearance page: the theme list ("Current", then the themes found) above a preview of the
// sample item in the look chosen. Choosing a theme applies it at once, so the preview (and
// everything else drawn from the settings) shows it; OK keeps it, Cancel applies "Current" again,
// which restores every value the page found.
#include <QComboBox>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "core/settings.h"
#include "shell/scale.h"
#include "ui/dialog_entry_points.h"
#include "ui/font_classes.h"
#include "ui/layout_context.h"
#include "ui/options_support.h"
#include "ui/row_painter.h"
#include "ui/theme_preview.h"
#include "ui/themes.h"
#include "ui/ui_icons.h"

namespace nubrel {
namespace {

constexpr int kStringAppearance = 3161;
constexpr int kStringTheme = 3170;

// The preview as a control: laid out again whenever its width or the theme changes.
class PreviewWidget : public QWidget {
 public:
  PreviewWidget()
      : fonts_(logicalDpiY()), measurer_(fonts_), painter_(fonts_, &icons_, shell::ScaleFactor()) {
    context_.scale = shell::ScaleFactor();
    context_.logicalDpi = logicalDpiY();
    context_.measurer = &measurer_;
    context_.icons = &icons_;
  }

  // The preview's height at `width` with the settings as they are now.
  int HeightFor(int width) {
    preview_.LayOut(width, context_);
    laidWidth_ = -1;
    return preview_.Height();
  }

  // A theme was applied: the next paint lays the rows out with its fonts.
  void ThemeChanged() {
    laidWidth_ = -1;
    update();
  }

  const ThemePreview& preview() const { return preview_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (laidWidth_ != width()) {
      preview_.LayOut(width(), context_);
      laidWidth_ = width();
    }
    QPainter painter(this);
    preview_.Paint(painter, painter_, rect());
  }

 private:
  FontClasses fonts_;
  FontMetricsMeasurer measurer_;
  ViewIcons icons_;
  RowPainter painter_;
  LayoutContext context_;
  ThemePreview preview_;
  int laidWidth_ = -1;
};

// The height, in dialog units, that the tallest theme's preview needs at the template's width,
// so that no look is cut off; each theme is applied for the measure and "Current" again after.
int PreviewHeightUnits(PreviewWidget& preview, const std::vector<ThemeEntry>& themes,
                       const DialogLayout& layout) {
  const int width = UnitsToX(DialogBuilder::kRight - DialogBuilder::kLeft, layout.base);
  int tallest = 0;
  for (const ThemeEntry& entry : themes) {
    ApplyTheme(entry.theme);
    tallest = std::max(tallest, preview.HeightFor(width));
  }
  if (!themes.empty()) ApplyTheme(themes.front().theme);
  const int unit = std::max(1, layout.base.height);
  return (tallest * 8 + unit - 1) / unit + 2;
}

}  // namespace

int RunAppearancePage() {
  auto page = MakeOptionsPage(kStringAppearance, u"optionsappearance");
  // "Current" first: what the page found, and what Cancel applies again.
  const std::vector<ThemeEntry> themes = ListThemes();
  DialogBuilder d(*page);
  d.Section();
  d.Row();
  d.Label(kStringTheme, {6, 30});
  QComboBox* list = d.Combo(kAppearanceTheme, {38, 116, kStretch});
  for (const ThemeEntry& entry : themes) list->addItem(FromU16(entry.shown));
  list->setCurrentIndex(0);
  auto* preview = new PreviewWidget;
  d.Section();
  d.Row();
  d.FillHeight();
  d.Other(kAppearancePreview, preview,
          {DialogBuilder::kLeft, DialogBuilder::kRight - DialogBuilder::kLeft, kStretch},
          PreviewHeightUnits(*preview, themes, page->layout()));
  d.Finish();

  QObject::connect(list, &QComboBox::currentIndexChanged, preview, [&themes, preview](int index) {
    if (index < 0 || static_cast<size_t>(index) >= themes.size()) return;
    ApplyTheme(themes[static_cast<size_t>(index)].theme);
    preview->ThemeChanged();
  });
  OnOptionsOk(*page, [](bool checkOnly) {
    if (!checkOnly) NoteOptionsChange(kOptionsDisplayChanged);
    return true;
  });
  const int result = LoadDialog(*page);
  if (result != 1 && !themes.empty()) ApplyTheme(themes.front().theme);
  return result;
}

}  // namespace nubrel
