// The pictures of nodes and enclosures: a channel's icon from its stored image or favicon, the
// stock pictures otherwise; enclosure type icons from the desktop's icon theme (a small theme of
// the test's own), by type, by kind, or the program's own; and a screenshot of items with their
// enclosure icon in every state, drawn with the program's pictures and a desktop theme.
#include "ui/ui_icons.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QIcon>
#include <QPainter>

#include <filesystem>
#include <string>
#include <vector>

#include "offline/local_files.h"
#include "platform/files.h"
#include "shell/scale.h"
#include "support/time_fixtures.h"
#include "ui/font_classes.h"
#include "ui/image_fixtures.h"
#include "ui/image_loading.h"
#include "ui/layout_test_support.h"
#include "ui/row_layout.h"
#include "ui/row_painter.h"

namespace nubrel {
namespace {

using testing::Encode;
using testing::IconEntry;
using testing::MakeIco;
using testing::SolidImage;

class UiIconsTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The shipped data as the program's folder, for its pictures.
    platform::DeviceConfig config = platform::Device();
    config.programFolder = NUBREL_TEST_DIR "/../../data";
    platform::SetDeviceConfig(config);
    savedTheme_ = QIcon::themeName();
    savedPaths_ = QIcon::themeSearchPaths();
    ResetEnclosureTypeIcons();
  }
  void TearDown() override {
    QIcon::setThemeSearchPaths(savedPaths_);
    QIcon::setThemeName(savedTheme_);
    ResetEnclosureTypeIcons();
    UiTest::TearDown();
  }

  // A channel whose feed names an image and whose site gives the favicon's address.
  ChannelNode* ChannelWithPictures(const std::u16string& title) {
    ChannelNode* channel = Channel(root_, title);
    auto list = newList(channel, kFeedRss20);
    list->link = u"http://" + title + u".example.com/";
    list->imageUrl = u"http://" + title + u".example.com/logo.png";
    AttachItems(channel, std::move(list));
    return channel;
  }
  // Stores bytes where the channel keeps the picture of `url`.
  void StorePicture(ChannelNode* channel, const std::u16string& url, const QByteArray& bytes) {
    const std::u16string path = LocalPathFor(channel, url, kLocalImage);
    std::string host;
    ASSERT_EQ(platform::HostPathFor(path, host, true), 0);
    testing::WriteHostFile(host, bytes.toStdString());
  }

  QString savedTheme_;
  QStringList savedPaths_;
};

QRgb Centre(const QPixmap& pixmap) {
  return pixmap.toImage().pixel(pixmap.width() / 2, pixmap.height() / 2);
}

// ---- Channel icons ----

TEST_F(UiIconsTest, AChannelIconIsItsImageItsFaviconOrTheStockPicture) {
  const QByteArray square = Encode(SolidImage(40, 40, QColor(255, 0, 0)), "png");
  const QByteArray banner = Encode(SolidImage(200, 40, QColor(255, 0, 0)), "png");
  const QByteArray broken(120, '\x33');
  const QByteArray favicon = MakeIco({{16, QColor(0, 200, 0)}, {32, QColor(0, 200, 0)}});
  const QByteArray pngFavicon = Encode(SolidImage(32, 32, QColor(0, 0, 255)), "png");
  struct Row {
    const char* name;
    const QByteArray* image;    // null: none stored
    const QByteArray* favicon;  // null: none stored
    QRgb colour;                // 0: the stock channel picture
  };
  const Row rows[] = {
      {"square image and favicon", &square, &favicon, qRgb(255, 0, 0)},
      {"banner and favicon", &banner, &favicon, qRgb(0, 200, 0)},
      {"banner alone", &banner, nullptr, 0},
      {"favicon alone", nullptr, &favicon, qRgb(0, 200, 0)},
      {"favicon that is a PNG", nullptr, &pngFavicon, qRgb(0, 0, 255)},
      {"broken image and favicon", &broken, &favicon, qRgb(0, 200, 0)},
      {"broken image and broken favicon", &broken, &broken, 0},
      {"nothing stored", nullptr, nullptr, 0},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::u16string title = u"c" + platform::FromUtf8(std::to_string(n++));
    ChannelNode* channel = ChannelWithPictures(title);
    if (row.image) StorePicture(channel, u"http://" + title + u".example.com/logo.png", *row.image);
    if (row.favicon) {
      StorePicture(channel, u"http://" + title + u".example.com/favicon.ico", *row.favicon);
    }
    for (int size : {16, 32}) {
      SCOPED_TRACE(size);
      const QPixmap icon = GetChannelIcon(channel, size);
      ASSERT_FALSE(icon.isNull());
      EXPECT_EQ(icon.size(), QSize(size, size));
      if (row.colour != 0) {
        EXPECT_EQ(Centre(icon), row.colour);
      } else {
        EXPECT_EQ(icon.toImage(), StockPicture(NodePicture::kChannel, size).toImage());
      }
    }
  }
}

TEST_F(UiIconsTest, FoldersAndTheClippingsChannelHaveTheirStockPictures) {
  ChannelNode* folder = Folder(root_, u"News");
  const QPixmap icon = GetChannelIcon(folder, 16);
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.toImage(), StockPicture(NodePicture::kFolder, 16).toImage());
  EXPECT_EQ(icon.toImage(), IconFromBitmapResource(kBitmapFolder, 16).toImage());
  EXPECT_NE(icon.toImage(), StockPicture(NodePicture::kChannel, 16).toImage());
  // The small and the large channel pictures are the program's numbers 233 and 209.
  EXPECT_EQ(StockPicture(NodePicture::kChannel, 16).toImage(),
            IconFromBitmapResource(kBitmapChannelSmall, 16).toImage());
  EXPECT_EQ(StockPicture(NodePicture::kChannel, 32).toImage(),
            IconFromBitmapResource(kBitmapChannelLarge, 32).toImage());
  EXPECT_TRUE(GetChannelIcon(nullptr, 16).isNull());
}

// ---- Enclosure type icons ----

// A desktop icon theme of two pictures: "audio-mpeg" red, "audio-x-generic" blue, at 16 and 32.
class EnclosureIcons : public UiIconsTest {
 protected:
  void SetUp() override {
    UiIconsTest::SetUp();
    const std::string themes = device_.base() + "/icons";
    const std::string theme = themes + "/nubreltest";
    testing::WriteHostFile(theme + "/index.theme",
                           "[Icon Theme]\nName=nubreltest\nDirectories=16x16/mimetypes,32x32/mimetypes\n\n"
                           "[16x16/mimetypes]\nSize=16\nType=Fixed\n\n"
                           "[32x32/mimetypes]\nSize=32\nType=Fixed\n");
    for (int size : {16, 32}) {
      const std::string folder = theme + "/" + std::to_string(size) + "x" + std::to_string(size) +
                                 "/mimetypes/";
      testing::WriteHostFile(folder + "audio-mpeg.png",
                             Encode(SolidImage(size, size, QColor(255, 0, 0)), "png").toStdString());
      testing::WriteHostFile(folder + "audio-x-generic.png",
                             Encode(SolidImage(size, size, QColor(0, 0, 255)), "png").toStdString());
    }
    QIcon::setThemeSearchPaths({QString::fromStdString(themes)});
    QIcon::setThemeName(QStringLiteral("nubreltest"));
  }
};

TEST_F(EnclosureIcons, TheThemesIconForTheTypeOrItsKindElseTheProgramsOwn) {
  const int size = shell::Scaled(16);
  const QImage own =
      IconFromBitmapResource(shell::ScaleFactor() > 1 ? kIconEnclosureLarge : kIconEnclosureSmall,
                             size)
          .toImage();
  ASSERT_FALSE(own.isNull());
  struct Row {
    const char* type;
    QRgb colour;  // 0: the program's own picture
  };
  const Row rows[] = {
      {"audio/mpeg", qRgb(255, 0, 0)},
      {"audio/ogg", qRgb(0, 0, 255)},               // known type, no icon of its own: its kind's
      {"audio/x-nubrel-made-up", qRgb(0, 0, 255)},  // unknown type: its kind's all the same
      {"video/mp4", 0},                              // the theme has nothing for video
      {"application/x-nothing", 0},
      {"", 0},
  };
  std::vector<int> indices;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    const TypeIcon icon = EnclosureTypeIcon(platform::FromUtf8(row.type));
    ASSERT_GE(icon.index, 0);
    EXPECT_EQ(icon.size, QSize(size, size));
    const QPixmap pixmap = EnclosureTypeIconAt(icon.index);
    ASSERT_EQ(pixmap.size(), QSize(size, size));
    if (row.colour != 0) {
      EXPECT_EQ(Centre(pixmap), row.colour);
    } else {
      EXPECT_EQ(pixmap.toImage(), own);
    }
    indices.push_back(icon.index);
  }
  // One entry per type, in the order asked; the same type again (in any case, with parameters)
  // is the same entry.
  for (size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(indices[i], static_cast<int>(i));
  EXPECT_EQ(EnclosureTypeIcon(u"Audio/MPEG; bitrate=128").index, indices[0]);
  EXPECT_EQ(EnclosureTypeIcon(u"video/mp4").index, indices[3]);
  EXPECT_TRUE(EnclosureTypeIconAt(static_cast<int>(indices.size())).isNull());
  EXPECT_TRUE(EnclosureTypeIconAt(-1).isNull());
  // The view's strip is that list.
  ViewIcons view;
  EXPECT_EQ(view.EnclosureTypeIcon(u"audio/mpeg").index, indices[0]);
  EXPECT_EQ(view.StripIcon(IconStrip::kEnclosureTypes, indices[1]).toImage(),
            EnclosureTypeIconAt(indices[1]).toImage());
}

TEST_F(EnclosureIcons, WithoutADesktopThemeEveryTypeHasTheProgramsPicture) {
  QIcon::setThemeName(QString());
  const TypeIcon audio = EnclosureTypeIcon(u"audio/mpeg");
  ASSERT_GE(audio.index, 0);
  EXPECT_EQ(EnclosureTypeIconAt(audio.index).toImage(),
            IconFromBitmapResource(shell::ScaleFactor() > 1 ? kIconEnclosureLarge
                                                            : kIconEnclosureSmall,
                                   shell::Scaled(16))
                .toImage());
}

// ---- Screenshot ----

// Items of a channel with their enclosures in each state and of several types, the second one
// expanded, painted with the program's pictures and the desktop's theme where one is installed
// (as on a GNOME desktop); at the scale the test program runs at.
TEST_F(UiIconsTest, ScreenshotOfEnclosureStates) {
  platform::PinClock(testsupport::Utc(2024, 5, 15, 12));
  if (QDir(QStringLiteral("/usr/share/icons/Adwaita")).exists()) {
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  }
  const int scale = shell::ScaleFactor();
  ChannelNode* channel = Channel(root_, u"Weekly show");
  auto list = newList(channel, kFeedRss20);
  struct Spec {
    const char16_t* title;
    int state;  // -1: no enclosure
    const char16_t* type;
    int32_t length;
  };
  const std::vector<Spec> specs = {
      {u"No enclosure: the web-page icon stands at the right", -1, u"", 0},
      {u"Episode 12, not retrieved yet (audio/mpeg)", kEnclosureNotRetrieved, u"audio/mpeg",
       1572864},
      {u"Episode 11, queued for retrieval", kEnclosurePending, u"audio/mpeg", 0},
      {u"Episode 10, retrieved and ready to play", kEnclosureRetrieved, u"audio/mpeg", 0},
      {u"Episode 9, retrieved once and deleted since", kEnclosureDeleted, u"audio/mpeg", 0},
      {u"Episode 8, the download failed", kEnclosureError, u"audio/mpeg", 0},
      {u"The trailer, retrieved (video/mp4)", kEnclosureRetrieved, u"video/mp4", 0},
      {u"Show notes, not retrieved (application/pdf)", kEnclosureNotRetrieved,
       u"application/pdf", 0},
      {u"Cover picture, retrieved (image/jpeg)", kEnclosureRetrieved, u"image/jpeg", 0},
      {u"A type nobody knows, retrieved", kEnclosureRetrieved, u"x-unknown/thing", 0},
  };
  for (size_t i = 0; i < specs.size(); ++i) {
    auto item = std::make_unique<FeedItem>();
    item->title = specs[i].title;
    item->flags = i % 3 == 0 ? kReadStateUnread : kReadStateRead;
    item->date = testsupport::Utc(2024, 5, 15, 12) -
                 static_cast<platform::FileTime>(i + 1) * 36000000000ULL;
    item->link = u"http://example.com/show/" + platform::FromUtf8(std::to_string(i));
    if (specs[i].state >= 0) {
      item->enclosure = new Enclosure;
      item->enclosure->url = u"http://example.com/show/" + platform::FromUtf8(std::to_string(i));
      item->enclosure->type = specs[i].type;
      item->enclosure->state = specs[i].state;
      if (specs[i].length > 0) item->enclosure->length = specs[i].length;
      item->enclosure->stateText = u"Connection reset by peer";
    }
    insertItem(list.get(), std::move(item));
  }
  std::vector<FeedItem*> items;
  for (FeedItem* item = list->first; item; item = item->next) items.push_back(item);
  AttachItems(channel, std::move(list));

  FontClasses fonts(96 * scale);
  FontMetricsMeasurer measurer(fonts);
  ViewIcons icons;
  LayoutContext context = context_;
  context.scale = scale;
  context.logicalDpi = 96 * scale;
  context.measurer = &measurer;
  context.icons = &icons;
  const int width = 480 * scale;
  const int selected = 1;
  std::vector<ListRow> rows(items.size());
  int height = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].bounds = QRect(0, 0, width, 0);
    LayOutItemRow(rows[i], items[i], static_cast<int>(i) == selected,
                  static_cast<int>(i) == selected, context);
    height += rows[i].bounds.height();
  }
  // Every enclosure row carries its icon: the view strip's for P and E, a type icon otherwise.
  for (size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    bool typeIcon = false;
    bool viewIcon = false;
    for (const DisplayOp* op : testing::OpsOfKind(rows[i].layout, DisplayOpKind::kListIcon)) {
      typeIcon |= op->strip == IconStrip::kEnclosureTypes;
      viewIcon |= op->strip == IconStrip::kView;
    }
    const bool queuedOrFailed =
        specs[i].state == kEnclosurePending || specs[i].state == kEnclosureError;
    EXPECT_EQ(viewIcon, queuedOrFailed);
    EXPECT_EQ(typeIcon, !queuedOrFailed);
  }
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::magenta);
  {
    QPainter painter(&image);
    RowPainter rowPainter(fonts, &icons, scale);
    const QRect client(0, 0, width, height);
    rowPainter.PaintRows(painter, rows, selected, client, QRegion(client), 0, 0);
  }
  QDir().mkpath(NUBREL_SCREENSHOT_DIR);
  const QString file =
      QStringLiteral(NUBREL_SCREENSHOT_DIR "/enclosure_states_scale%1.png").arg(scale);
  EXPECT_TRUE(image.save(file)) << file.toStdString();
}

}  // namespace
}  // namespace nubrel
