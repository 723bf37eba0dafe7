// Painting rows: frames in the theme's colours, the background below the last row and beside a
// slide, only the update area painted, pictures (missing ones outlined, transparent ones keyed
// by their top-left colour), dimmed strip icons; and the screenshots of a channel and a folder
// at scale 1 and 2, laid out with the real font metrics.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "offline/image_files.h"
#include "offline/local_files.h"
#include "platform/files.h"
#include "support/time_fixtures.h"
#include "ui/font_classes.h"
#include "ui/row_layout.h"
#include "ui/row_painter.h"
#include "ui/layout_test_support.h"

namespace nubrel {
namespace {

using testing::DrawnIcons;
using testing::OpsOfKind;
using testing::UiTest;

constexpr QRgb kUnpainted = 0xFFFF00FF;  // magenta: what no paint reached

QRgb Rgb(uint32_t setting) { return ColorFromSetting(setting).rgb(); }

class RowPainting : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    platform::PinClock(testsupport::Utc(2024, 5, 15, 12));
    SetBackgroundColor(0x302010, false);
    SetItemBackgroundColor(0xE0E0E0, false);
    SetSelectedItemBackgroundColor(0xC0F0C0, false);
    SetHeaderBackgroundColor(0x80A0C0, false);
    SetSelectedHeaderBackgroundColor(0x60D060, false);
  }
  // Rows of `count` items laid out at width 200 with the fixed measurer.
  void MakeItemRows(int count) {
    rows_.resize(static_cast<size_t>(count));
    items_.clear();
    for (int i = 0; i < count; ++i) {
      auto item = std::make_unique<FeedItem>();
      item->title = u"Item";
      rows_[i].bounds = QRect(0, 0, 200, 0);
      LayOutItemRow(rows_[i], item.get(), false, false, context_);
      items_.push_back(std::move(item));
    }
  }
  QImage Paint(int selected, const QRegion& update, int scrollY = 0, int slideOffset = 0,
               QSize size = QSize(200, 300)) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(kUnpainted);
    QPainter painter(&image);
    painter_.PaintRows(painter, rows_, selected, QRect(QPoint(0, 0), size), update, scrollY,
                       slideOffset);
    return image;
  }

  FontClasses fonts_{96};
  DrawnIcons paintIcons_{1};
  RowPainter painter_{fonts_, &paintIcons_, 1};
  std::vector<std::unique_ptr<FeedItem>> items_;
  std::vector<ListRow> rows_;
};

TEST_F(RowPainting, FramesInTheThemeColoursAndTheBackgroundBelowTheLastRow) {
  MakeItemRows(3);  // each 41 high
  const QImage image = Paint(1, QRegion(0, 0, 200, 300));
  EXPECT_EQ(image.pixel(100, 20), Rgb(0xE0E0E0));   // inside row 0
  EXPECT_EQ(image.pixel(100, 41 + 20), Rgb(0xC0F0C0));  // inside the selected row
  EXPECT_EQ(image.pixel(1, 20), Rgb(0x302010));     // the left margin (4 wide)
  EXPECT_EQ(image.pixel(198, 20), Rgb(0x302010));   // the right margin
  EXPECT_EQ(image.pixel(100, 40), Rgb(0x302010));   // the bottom margin (3 + 1 high)
  EXPECT_EQ(image.pixel(4, 0), Rgb(0x302010));      // a rounded corner leaves the background
  EXPECT_EQ(image.pixel(100, 200), Rgb(0x302010));  // below the last row
  EXPECT_EQ(image.pixel(100, 299), Rgb(0x302010));
  for (int y = 0; y < 300; y += 7) {
    for (int x = 0; x < 200; x += 7) ASSERT_NE(image.pixel(x, y), kUnpainted) << x << "," << y;
  }
}

TEST_F(RowPainting, AFolderRowHasTheHeaderFrame) {
  ChannelNode* folder = Folder(root_, u"Folder");
  rows_.resize(1);
  rows_[0].bounds = QRect(0, 0, 200, 0);
  LayOutNodeRow(rows_[0], folder, false, context_);
  ASSERT_TRUE(rows_[0].folder);
  const int height = rows_[0].bounds.height();
  const QImage image = Paint(-1, QRegion(0, 0, 200, 300));
  EXPECT_EQ(image.pixel(1, 0), Rgb(0x302010));                // the top line
  EXPECT_EQ(image.pixel(0, 5), Rgb(0xB0B0B0));                // the outline (header highlight)
  EXPECT_EQ(image.pixel(100, 10), Rgb(0x80A0C0));             // the fill
  EXPECT_EQ(image.pixel(199, 10), Rgb(0x302010));             // the right edge 1 pixel in
  EXPECT_EQ(image.pixel(100, height - 2), Rgb(0x302010));     // the strip below the frame
  const QImage selected = Paint(0, QRegion(0, 0, 200, 300));
  EXPECT_EQ(selected.pixel(100, 10), Rgb(0x60D060));
}

TEST_F(RowPainting, OnlyTheUpdateAreaIsPaintedAndRowsBelowTheClientAreAlone) {
  ChannelNode* channel = Channel(root_, u"Feed");
  rows_.resize(20);
  for (ListRow& row : rows_) {
    row.bounds = QRect(0, 0, 200, 0);
    LayOutNodeRow(row, channel, false, context_);  // 31 high: 10 rows fill 310 pixels
  }
  const QImage part = Paint(-1, QRegion(0, 100, 200, 50));
  EXPECT_EQ(part.pixel(100, 99), kUnpainted);
  EXPECT_EQ(part.pixel(100, 150), kUnpainted);
  EXPECT_NE(part.pixel(100, 120), kUnpainted);
  // Rows 3 and 4 meet the area; their node icons were fetched, nobody else's.
  EXPECT_EQ(paintIcons_.nodeIconRequests, 2);
  Paint(-1, QRegion(0, 0, 200, 300));
  EXPECT_EQ(paintIcons_.nodeIconRequests, 10);  // fetched once each, only on screen
  Paint(-1, QRegion(0, 0, 200, 300), 31 * 3);    // scrolled by three rows
  EXPECT_EQ(paintIcons_.nodeIconRequests, 13);
}

TEST_F(RowPainting, ASlideUncoversAStripOfBackground) {
  MakeItemRows(2);
  const QImage left = Paint(-1, QRegion(0, 0, 200, 300), 0, 60);  // rows moved 60 to the left
  EXPECT_EQ(left.pixel(170, 20), Rgb(0x302010));
  EXPECT_EQ(left.pixel(100, 20), Rgb(0xE0E0E0));
  const QImage right = Paint(-1, QRegion(0, 0, 200, 300), 0, -60);
  EXPECT_EQ(right.pixel(30, 20), Rgb(0x302010));
  EXPECT_EQ(right.pixel(100, 20), Rgb(0xE0E0E0));
  for (const QImage* image : {&left, &right}) {
    for (int x = 0; x < 200; x += 5) ASSERT_NE(image->pixel(x, 20), kUnpainted) << x;
  }
}

TEST_F(RowPainting, PicturesAreStretchedKeyedOrOutlined) {
  // A red-cornered picture with a blue middle, stored, drawn transparent; a second, not
  // stored, drawn as an outline in the text colour.
  QImage picture(20, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  for (int y = 5; y < 15; ++y) {
    for (int x = 5; x < 15; ++x) picture.setPixel(x, y, qRgb(0, 0, 255));
  }
  rows_.resize(1);
  rows_[0].bounds = QRect(0, 0, 200, 0);
  FeedItem item;
  LayOutItemRow(rows_[0], &item, false, false, context_);
  DisplayList& list = rows_[0].layout;
  list.SelectFont(kFontSummary, 0x0000FF);  // red text colour
  auto held = std::make_shared<HeldPicture>();
  held->image = picture;
  list.AddImage(QRect(50, 5, 40, 40), held, true, u"keyed.gif");
  list.AddImage(QRect(100, 5, 30, 30), nullptr, false, u"http://remote/none.png");
  rows_[0].bounds.setHeight(60);
  const QImage image = Paint(-1, QRegion(0, 0, 200, 300));
  EXPECT_EQ(image.pixel(70, 25), qRgb(0, 0, 255));  // the middle, stretched twice over
  EXPECT_EQ(image.pixel(52, 7), Rgb(0xE0E0E0));     // the red corner is see-through
  EXPECT_EQ(image.pixel(100, 20), qRgb(255, 0, 0));  // the outline's left side
  EXPECT_EQ(image.pixel(129, 20), qRgb(255, 0, 0));  // and its right side
  EXPECT_EQ(image.pixel(115, 20), Rgb(0xE0E0E0));    // empty inside
  EXPECT_EQ(held->painted.size(), QSize(40, 40));   // kept at its painted size
}

TEST_F(RowPainting, ADimmedIconIsBlendedHalfWithTheRowColour) {
  context_.webPageStored = [](const FeedItem*) { return false; };
  MakeItemRows(1);  // the page icon: not stored, so dimmed with the item background
  const DisplayOp* icon = OpsOfKind(rows_[0].layout, DisplayOpKind::kListIcon)[1];
  ASSERT_TRUE(icon->flag);
  const QImage image = Paint(-1, QRegion(0, 0, 200, 300));
  // The sheet's white paper, half white and half 0xE0E0E0.
  const QPoint paper = icon->rect.topLeft() + QPoint(6, 17);
  const QRgb pixel = image.pixel(paper);
  EXPECT_NEAR(qRed(pixel), (255 + 0xE0) / 2, 2);
  EXPECT_NEAR(qGreen(pixel), (255 + 0xE0) / 2, 2);
}

// ---- Screenshots ----

// The device screen at a scale: scale 2 is a double-density screen (192 logical DPI) of twice
// the pixels, so the two shots show the same rows.
struct Screen {
  int scale;
  int dpi;
  QSize size;
};
const Screen kScreens[] = {{1, 96, QSize(480, 640)}, {2, 192, QSize(960, 1280)}};

class Screenshot : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    platform::PinClock(testsupport::Utc(2024, 5, 15, 12));
    SetShowTotalCount(true, false);
    SetHideZeroUnreadCount(true, false);
  }

  // A stored copy of a fixture picture where the channel keeps the picture `src` of an item at
  // `link`.
  void StorePicture(ChannelNode* channel, std::u16string_view link, std::u16string_view src,
                    const char* fixture) {
    const std::u16string path =
        LocalPathFor(channel, ResolveAgainst(link, src), kLocalImage);
    std::string host;
    ASSERT_EQ(platform::HostPathFor(path, host, true), 0);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::filesystem::copy_file(std::string(NUBREL_TEST_DIR) + "/data/" + fixture, host,
                               std::filesystem::copy_options::overwrite_existing);
  }

  // Lays the rows out and paints the whole screen at each scale; every pixel is painted.
  template <typename LayOut>
  void Shoot(const std::string& name, size_t rowCount, int selected, LayOut layOut) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(name + " at scale " + std::to_string(screen.scale));
      FontClasses fonts(screen.dpi);
      FontMetricsMeasurer measurer(fonts);
      DrawnIcons icons(screen.scale);
      StoredPictures pictures;
      LayoutContext context = context_;
      context.scale = screen.scale;
      context.logicalDpi = screen.dpi;
      context.measurer = &measurer;
      context.icons = &icons;
      context.pictures = &pictures;
      std::vector<ListRow> rows(rowCount);
      for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].bounds = QRect(0, 0, screen.size.width(), 0);
        layOut(rows[i], i, static_cast<int>(i) == selected, context);
      }
      QImage image(screen.size, QImage::Format_ARGB32_Premultiplied);
      image.fill(kUnpainted);
      {
        QPainter painter(&image);
        RowPainter rowPainter(fonts, &icons, screen.scale);
        const QRect client(QPoint(0, 0), screen.size);
        rowPainter.PaintRows(painter, rows, selected, client, QRegion(client), 0, 0);
      }
      int unpainted = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) unpainted += image.pixel(x, y) == kUnpainted;
      }
      EXPECT_EQ(unpainted, 0);
      QDir().mkpath(NUBREL_SCREENSHOT_DIR);
      const QString file = QStringLiteral(NUBREL_SCREENSHOT_DIR "/%1_scale%2.png")
                               .arg(QString::fromStdString(name))
                               .arg(screen.scale);
      EXPECT_TRUE(image.save(file)) << file.toStdString();
      lastRows_ = std::move(rows);
    }
  }

  std::vector<ListRow> lastRows_;  // the scale-2 rows of the last shot
};

TEST_F(Screenshot, AChannelWithCollapsedAndExpandedItems) {
  ChannelNode* channel = Channel(root_, u"Nubrel News");
  KeywordList keywords;
  keywords.entries = {u"release"};
  context_.keywords = &keywords;
  auto list = newList(channel, kFeedRss20);
  const std::u16string link = u"http://example.com/news/engine.html";
  StorePicture(channel, link, u"badge.png", "float.png");
  StorePicture(channel, link, u"images/landscape.png", "wide.png");
  struct Spec {
    const char16_t* title;
    uint32_t flags;
    int hoursAgo;
    std::optional<EnclosureState> enclosure;  // none: no enclosure
  };
  const std::vector<Spec> specs = {
      {u"Morning briefing: what changed overnight", kReadStateUnread | kItemNewBit, 1,
       std::nullopt},
      {u"A faster item list: rows laid out once, painted from display lists", kReadStateUnread,
       3, std::nullopt},
      {u"Podcast: episode 42, the one about feeds", kReadStateUnread | kItemNewBit, 5,
       kEnclosureNotRetrieved},
      {u"Why the tracking pixel never shows", kReadStateRead, 26, std::nullopt},
      {u"Locked for later: the release checklist", kReadStateRead | kItemLockedBit, 30,
       std::nullopt},
      {u"An interview that failed to download, with a title long enough to be cut short",
       kReadStateRead, 50, kEnclosureError},
  };
  for (size_t i = 0; i < specs.size(); ++i) {
    auto item = std::make_unique<FeedItem>();
    item->title = specs[i].title;
    item->flags = specs[i].flags;
    item->date = testsupport::Utc(2024, 5, 15, 12) - static_cast<platform::FileTime>(specs[i].hoursAgo) * 36000000000ULL;
    item->link = i == 1 ? link : u"http://example.com/news/" + std::u16string(1, u'a' + i);
    if (specs[i].enclosure) {
      item->enclosure = new Enclosure;
      item->enclosure->url = u"http://example.com/ep42.mp3";
      item->enclosure->type = u"audio/mpeg";
      item->enclosure->state = *specs[i].enclosure;
      item->enclosure->stateText = u"Connection reset by peer";
    }
    if (i == 1) {
      item->author = u"The Nubrel team";
      item->commentCount = u"12";
      item->description =
          u"<p>The <b>new layout engine</b> lays each row out once and replays it, so "
          u"scrolling stays <i>smooth</i> even on a phone. Read the "
          u"<a href=\"http://example.com/notes\">full release notes</a> for the details.</p>"
          u"<img src=\"badge.png\" width=\"48\" height=\"48\">Pictures that fit beside the "
          u"text float on the left, and the words flow around them until the picture ends."
          u"<ul><li>Bold, <i>italic</i> and <a href=\"http://example.com/links\">links</a></li>"
          u"<li>Lists and quotes</li><li><s>Remote pictures</s> stored pictures only</li></ul>"
          u"<blockquote>\u201CFast, exact and smooth: that is where a reader spends their "
          u"time.\u201D</blockquote>"
          u"<img src=\"images/landscape.png\" width=\"1000\">A picture wider than the body "
          u"is scaled to its width, and the text goes on below it. <code>code stays fixed</code>."
          u"<img src=\"http://example.com/t.gif\" width=\"1\" height=\"1\">";
    }
    insertItem(list.get(), std::move(item));
  }
  std::vector<FeedItem*> items;
  for (FeedItem* item = list->first; item; item = item->next) items.push_back(item);
  context_.webPageStored = [&](const FeedItem* item) { return item == items[0]; };
  AttachItems(channel, std::move(list));

  // Every row collapsed (the selected one too), then the selected one expanded.
  Shoot("channel_collapsed", items.size(), 1,
        [&](ListRow& row, size_t i, bool selected, const LayoutContext& context) {
          LayOutItemRow(row, items[i], selected, /*expanded=*/false, context);
        });
  Shoot("channel", items.size(), 1,
        [&](ListRow& row, size_t i, bool selected, const LayoutContext& context) {
          LayOutItemRow(row, items[i], selected, /*expanded=*/selected, context);
        });
  // What the screenshot shows, checked in the layout: both pictures drawn from their stored
  // files (at scale 2 the wide one takes the body's width), the tracker nowhere.
  const auto images = OpsOfKind(lastRows_[1].layout, DisplayOpKind::kImage);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0]->rect.size(), QSize(48, 48));
  EXPECT_FALSE(images[0]->picture->file.isEmpty());
  EXPECT_FALSE(images[1]->picture->image.isNull());  // decoded to paint it
  // 1000 wide by the attribute, as high as the stored 400 by 300 file makes it (750), then
  // scaled to the body's width: C, the state icon, the page icon and its gap taken off.
  const int bodyWidth = 960 - 2 * 20 - 52 - 40 - 12;
  EXPECT_EQ(images[1]->rect.size(), QSize(bodyWidth, 750 * bodyWidth / 1000));
}

TEST_F(Screenshot, AFolderViewWithCountsAndAnErrorBadge) {
  ChannelNode* news = Folder(root_, u"News");
  ChannelNode* world = Channel(news, u"World headlines");
  GiveItems(world, 3, 10);
  ChannelNode* science = Channel(news, u"Science &amp; technology");
  GiveItems(science, 0, 12);
  ChannelNode* broken = Channel(news, u"A feed that moved away");
  GiveItems(broken, 2, 4);
  SetLastStatus(broken, u"HTTP error 404: Not Found");
  ChannelNode* podcasts = Folder(root_, u"Podcasts");
  ChannelNode* queued = Channel(podcasts, u"Weekly show");
  GiveItems(queued, 1, 6);
  SetRefreshQueued(queued, true);
  ChannelNode* empty =
      Channel(podcasts, u"Quiet channel with a title long enough that it has to be cut short at the count");
  GiveItems(empty, 0, 0);
  const std::vector<ChannelNode*> nodes = {news, world, science, broken, podcasts, queued, empty};
  Shoot("folder", nodes.size(), 1,
        [&](ListRow& row, size_t i, bool selected, const LayoutContext& context) {
          LayOutNodeRow(row, nodes[i], selected, context);
        });
  EXPECT_TRUE(lastRows_[0].folder);
  EXPECT_FALSE(lastRows_[1].folder);
}

}  // namespace
}  // namespace nubrel
