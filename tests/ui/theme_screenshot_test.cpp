// The item list in every shipped theme, as a person sees it, written under the build folder as
// theme_<file>_folder@<scale>.png and theme_<file>_channel@<scale>.png (scale 2 under
// QT_FONT_DPI=192): a folder view with a folder header selected, and a channel view whose items
// are in several states (selected and expanded, read, locked, new). Each picture is also checked
// for what the theme must show: its own background and fills, and text that stands out of them.
#include <QDir>
#include <QImage>
#include <QPixmap>

#include <cmath>
#include <map>
#include <set>

#include "shell/notification_bubble.h"
#include "shell/scale.h"
#include "ui/main_window_fixture.h"
#include "ui/row_painter.h"
#include "ui/theme_preview.h"
#include "ui/themes.h"
#include "ui/ui_icons.h"

namespace nubrel::testing {
namespace {

QString ShotPath(const std::u16string& fileName, const char* view) {
  QDir().mkpath(QStringLiteral(NUBREL_SCREENSHOT_DIR));
  QString stem = QString::fromStdU16String(fileName);
  stem.chop(6);  // ".theme"
  stem.replace(QLatin1Char(' '), QLatin1Char('_'));
  return QStringLiteral(NUBREL_SCREENSHOT_DIR "/theme_%1_%2@%3.png")
      .arg(stem.toLower(), QString::fromLatin1(view))
      .arg(shell::ScaleFactor());
}

// How many pixels of a picture have exactly the colour (0x00BBGGRR), every second pixel looked at.
int PixelsOf(const QImage& image, uint32_t color) {
  const QRgb wanted = ColorFromSetting(color).rgb();
  int count = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      if (image.pixel(x, y) == wanted) ++count;
    }
  }
  return count;
}

// The bounding box of the pixels of exactly that colour (0x00BBGGRR); empty when there are none.
QRect AreaOf(const QImage& image, uint32_t color) {
  const QRgb wanted = ColorFromSetting(color).rgb();
  QRect area;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == wanted) area |= QRect(x, y, 1, 1);
    }
  }
  return area;
}

// The largest difference in luminance between a pixel inside `rect` and the fill colour: text
// drawn there in a readable colour makes it large.
double StrongestInk(const QImage& image, const QRect& rect, uint32_t fill) {
  auto lum = [](QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); };
  const double base = lum(ColorFromSetting(fill).rgb());
  double strongest = 0;
  const QRect inside = rect.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      strongest = std::max(strongest, std::abs(lum(image.pixel(x, y)) - base));
    }
  }
  return strongest;
}

class ThemeScreenshotTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_TRUE(SetMarkReadInterval(-1, false));
    RefreshChannel(Node(u"Alpha"));
    RefreshChannel(Node(u"Gamma"));
    shell::RemoveNotificationBubble();
    // Items in several states: Gamma's second story read, its third locked, the rest new.
    ChannelNode* gamma = Node(u"Gamma");
    window_->ShowNode(gamma);
    Settle();
    ASSERT_GE(List()->RowCount(), 4);
    {
      NodeLockGuard held(gamma);
      ASSERT_TRUE(static_cast<bool>(held));
      setRead(List()->RowItem(1), true);
      setNew(List()->RowItem(1), false);
      setLocked(List()->RowItem(2), true);
      setNew(List()->RowItem(2), false);
    }
    // The shipped themes, as the program finds them beside itself.
    for (ThemeEntry& entry : ListThemes()) {
      if (!entry.fileName.empty()) themes_.push_back(std::move(entry));
    }
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    DropCachedFonts();
  }

  QImage Shot() {
    Settle();
    return screen_->grab().toImage();
  }

  std::vector<ThemeEntry> themes_;
};

TEST_F(ThemeScreenshotTest, TheItemListInEveryShippedTheme) {
  ASSERT_EQ(themes_.size(), 5u);
  for (const ThemeEntry& entry : themes_) {
    SCOPED_TRACE(QString::fromStdU16String(entry.fileName).toStdString());
    const Theme& theme = entry.theme;
    ApplyTheme(theme);
    window_->DisplayChanged();

    // The root folder, its "Tech" header selected.
    window_->ShowNode(root_);
    const int tech = RowOf(Node(u"Tech"));
    ASSERT_GE(tech, 0);
    List()->SelectRow(tech, 0);
    QImage folder = Shot();
    ASSERT_TRUE(folder.save(ShotPath(entry.fileName, "folder")));
    EXPECT_GT(PixelsOf(folder, theme.background), 100);
    EXPECT_GT(PixelsOf(folder, theme.headerFillSelected), 100);
    EXPECT_GT(PixelsOf(folder, theme.headerFill), 100);
    EXPECT_GT(PixelsOf(folder, theme.itemFill), 100);
    // The selected header's title stands out of its fill.
    EXPECT_GT(StrongestInk(folder, AreaOf(folder, theme.headerFillSelected),
                           theme.headerFillSelected),
              100);

    // Gamma's items, the first selected and expanded.
    window_->ShowNode(Node(u"Gamma"));
    List()->SelectRow(0, 0);
    List()->SelectRow(0, 0);
    Settle();
    EXPECT_TRUE(List()->RowExpanded(0));
    QImage channel = Shot();
    ASSERT_TRUE(channel.save(ShotPath(entry.fileName, "channel")));
    EXPECT_GT(PixelsOf(channel, theme.itemFillSelected), 100);
    EXPECT_GT(PixelsOf(channel, theme.itemFill), 100);
    for (uint32_t fill : {theme.itemFillSelected, theme.itemFill}) {
      EXPECT_GT(StrongestInk(channel, AreaOf(channel, fill), fill), 100);
    }
  }
}

// A theme with a larger channel-menu font: once the main window hears that the display changed,
// the navigator bar is as high as that font needs and the list starts below it.
TEST_F(ThemeScreenshotTest, TheNavigatorBarFollowsTheMenuFontOnceTheDisplayChanged) {
  NavigatorBar* bar = window_->navigator();
  const int before = bar->height();
  Theme large = CurrentTheme();
  large.channelMenuSize = 160;
  ApplyTheme(large);
  window_->DisplayChanged();
  Settle();
  EXPECT_GT(bar->height(), before);
  EXPECT_EQ(bar->height(), bar->PreferredHeight());
  EXPECT_EQ(List()->geometry().top(), bar->height());
  EXPECT_EQ(List()->geometry().bottom(), window_->height() - 1);
}

// The Appearance page's preview of every shipped theme: the sample item selected above the
// same item unselected, both expanded, in the theme's frames and fonts.
TEST_F(ThemeScreenshotTest, ThePreviewInEveryShippedTheme) {
  ASSERT_EQ(themes_.size(), 5u);
  const int width = shell::Scaled(220);
  for (const ThemeEntry& entry : themes_) {
    SCOPED_TRACE(QString::fromStdU16String(entry.fileName).toStdString());
    ApplyTheme(entry.theme);
    FontClasses fonts(screen_->logicalDpiY());
    FontMetricsMeasurer measurer(fonts);
    ViewIcons icons;
    LayoutContext context;
    context.icons = &icons;
    context.scale = shell::ScaleFactor();
    context.logicalDpi = screen_->logicalDpiY();
    context.measurer = &measurer;
    ThemePreview preview;
    preview.LayOut(width, context);
    ASSERT_GT(preview.Height(), 2 * shell::Scaled(41));
    EXPECT_TRUE(preview.row(0).expanded);
    EXPECT_TRUE(preview.row(1).expanded);

    QImage image(width + shell::Scaled(20), preview.Height() + shell::Scaled(20),
                 QImage::Format_RGB32);
    image.fill(Qt::magenta);
    {
      QPainter painter(&image);
      RowPainter rows(fonts, &icons, shell::ScaleFactor());
      preview.Paint(painter, rows, QRect(shell::Scaled(10), shell::Scaled(10), width,
                                         image.height() - shell::Scaled(20)));
    }
    QString path = ShotPath(entry.fileName, "preview");
    ASSERT_TRUE(image.save(path));
    // The selected row's fill on top, the unselected one's below, nothing left unpainted
    // inside the area.
    const int firstMiddle = shell::Scaled(10) + preview.row(0).bounds.height() / 2;
    const int secondMiddle =
        shell::Scaled(10) + preview.row(0).bounds.height() + preview.row(1).bounds.height() / 2;
    EXPECT_EQ(image.pixel(width, firstMiddle), ColorFromSetting(entry.theme.itemFillSelected).rgb());
    EXPECT_EQ(image.pixel(width, secondMiddle), ColorFromSetting(entry.theme.itemFill).rgb());
    EXPECT_EQ(PixelsOf(image.copy(shell::Scaled(10), shell::Scaled(10), width, preview.Height()),
                       0xFF00FF),
              0);
  }
}

}  // namespace
}  // namespace nubrel::testing
