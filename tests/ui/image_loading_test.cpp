// Decoding stored pictures: every format the reader meets, whatever the file is named; the GIF
// transparent colour; icons from icon files of several images; the program's own pictures; and
// files that must fail cleanly (missing, damaged, claiming an enormous size, too long).
#include "ui/image_loading.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>

#include <filesystem>
#include <string>

#include "platform/device.h"
#include "platform/utf.h"
#include "shared/temp_device.h"
#include "ui/image_fixtures.h"

namespace nubrel {
namespace {

using testing::BmpClaiming;
using testing::Encode;
using testing::GifSpec;
using testing::IconEntry;
using testing::MakeGif;
using testing::MakeIco;
using testing::PngClaiming;
using testing::SolidImage;

class ImageLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    platform::DeviceConfig config = platform::Device();
    config.programFolder = NUBREL_TEST_DIR "/../../data";
    platform::SetDeviceConfig(config);
  }

  // Stores the bytes as a device file; its device path.
  std::u16string Store(const std::string& name, const QByteArray& bytes) {
    const std::u16string path = u"\\My Documents\\" + platform::FromUtf8(name);
    testing::WriteHostFile(device_.Host(path), bytes.toStdString());
    return path;
  }

  testing::TempDevice device_;
};

bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// ---- Formats ----

TEST_F(ImageLoadingTest, EveryFormatDecodesByItsContentsUnderAStoredPicturesName) {
  const QColor teal(0, 128, 128);
  struct Row {
    const char* name;
    QByteArray bytes;
    QSize size;
    QRgb pixel;     // at (0, 0)
    int tolerance;  // JPEG and lossy WebP come back close, not exact
  };
  const Row rows[] = {
      {"png", Encode(SolidImage(7, 5, teal), "png"), {7, 5}, teal.rgb(), 0},
      {"jpeg", Encode(SolidImage(16, 8, teal), "jpeg", 95), {16, 8}, teal.rgb(), 12},
      {"bmp", Encode(SolidImage(3, 9, teal), "bmp"), {3, 9}, teal.rgb(), 0},
      {"webp", Encode(SolidImage(10, 10, teal), "webp", 100), {10, 10}, teal.rgb(), 12},
      {"ico", Encode(SolidImage(16, 16, teal), "ico"), {16, 16}, teal.rgb(), 0},
      {"gif", MakeGif(GifSpec{}), {2, 2}, qRgb(255, 0, 0), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.bytes.isEmpty()) << "no writer for the format";
    // Stored pictures are all named ".gif"; the name must not decide.
    const LoadedImage loaded = LoadImageFile(Store(std::string(row.name) + ".gif", row.bytes));
    ASSERT_TRUE(loaded.ok()) << platform::ToUtf8(loaded.error);
    EXPECT_TRUE(loaded.error.empty());
    EXPECT_EQ(QSize(loaded.width(), loaded.height()), row.size);
    EXPECT_TRUE(Near(loaded.image.pixel(0, 0), row.pixel, row.tolerance))
        << std::hex << loaded.image.pixel(0, 0);
  }
}

TEST_F(ImageLoadingTest, AGifKeepsItsPixelsAndItsTransparentColourWhenAskedFor) {
  GifSpec spec;
  spec.transparentIndex = 3;
  const std::u16string path = Store("t.gif", MakeGif(spec));
  const LoadedImage loaded = LoadImageFile(path, /*wantTransparent=*/true);
  ASSERT_TRUE(loaded.ok()) << platform::ToUtf8(loaded.error);
  EXPECT_EQ(loaded.image.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(loaded.image.pixel(0, 1), qRgb(0, 0, 255));
  EXPECT_EQ(qAlpha(loaded.image.pixel(1, 1)), 0);  // index 3 is see-through
  ASSERT_TRUE(loaded.transparent.has_value());
  EXPECT_EQ(*loaded.transparent, Rgb(255, 255, 0));
  // Not asked: not looked for.
  EXPECT_FALSE(LoadImageFile(path).transparent.has_value());
}

// ---- The transparent colour ----

TEST_F(ImageLoadingTest, TheTransparentColourIsTheTableEntryTheFirstControlBlockMarks) {
  struct Row {
    const char* name;
    GifSpec spec;
    std::optional<ColorRef> colour;
  };
  GifSpec gif87;
  gif87.gif89 = false;
  gif87.transparentIndex = 3;  // the block is there, but a GIF87a has no such thing
  GifSpec index3;
  index3.transparentIndex = 3;
  GifSpec index0;
  index0.transparentIndex = 0;
  GifSpec noFlag;
  noFlag.controlWithoutTransparency = true;
  GifSpec afterLoop;  // an animation's loop block (two sub-blocks) comes first
  afterLoop.transparentIndex = 2;
  afterLoop.loopExtensionFirst = true;
  GifSpec noTable;  // an index into a table that is not there
  noTable.globalTable = false;
  noTable.transparentIndex = 1;
  const Row rows[] = {
      {"GIF87a", gif87, std::nullopt},
      {"index 3", index3, Rgb(255, 255, 0)},
      {"index 0", index0, Rgb(255, 0, 0)},
      {"flag clear", noFlag, std::nullopt},
      {"after a loop block", afterLoop, Rgb(0, 0, 255)},
      {"no global table", noTable, std::nullopt},
      {"no control block", GifSpec{}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QByteArray bytes = MakeGif(row.spec);
    QBuffer file(&bytes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek(5));  // wherever it was, it reads from the start
    EXPECT_EQ(GifTransparentColor(file), row.colour);
    EXPECT_EQ(file.pos(), 0);
  }
  // Not a GIF, and a GIF cut off inside its colour table.
  for (const QByteArray& bytes : {Encode(SolidImage(2, 2, Qt::red), "png"), MakeGif(index3).left(16)}) {
    QByteArray copy = bytes;
    QBuffer file(&copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(GifTransparentColor(file), std::nullopt);
    EXPECT_EQ(file.pos(), 0);
  }
}

// ---- Failures ----

QByteArray HugeGif() {
  GifSpec spec;
  spec.width = 65535;
  spec.height = 65535;
  return MakeGif(spec);
}

TEST_F(ImageLoadingTest, FilesThatGiveNoPictureSayWhyAndAllocateNothingLarge) {
  const QByteArray png = Encode(SolidImage(40, 40, Qt::red), "png");
  struct Row {
    const char* name;
    QByteArray bytes;
    const char* says;
  };
  const Row rows[] = {
      {"random bytes", QByteArray(300, '\x5A'), "damaged"},
      {"an empty file", QByteArray(), "damaged"},
      {"a PNG cut after its header", png.left(40), "damaged"},
      {"a GIF cut inside its picture", MakeGif(GifSpec{}).left(30), "damaged"},
      {"a PNG claiming 100000 x 100000", PngClaiming(100000, 100000), "100000 by 100000"},
      {"a GIF claiming 65535 x 65535", HugeGif(), "65535 by 65535"},
      // The toolkit's own reader refuses this one from its header already.
      {"a BMP claiming 60000 x 60000", BmpClaiming(60000, 60000), "damaged"},
      {"a PNG claiming 8000 x 8000", PngClaiming(8000, 8000), "8000 by 8000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const LoadedImage loaded = LoadImageFile(Store("bad.gif", row.bytes));
    EXPECT_FALSE(loaded.ok());
    EXPECT_NE(platform::ToUtf8(loaded.error).find(row.says), std::string::npos)
        << platform::ToUtf8(loaded.error);
  }
}

TEST_F(ImageLoadingTest, AMissingOrOverlongFileIsRefusedBeforeReading) {
  const LoadedImage missing = LoadImageFile(u"\\My Documents\\nothing here.gif");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(platform::ToUtf8(missing.error).find("cannot be read"), std::string::npos)
      << platform::ToUtf8(missing.error);

  // A sparse file past the limit: refused by its length, never read.
  const std::u16string path = Store("huge.gif", Encode(SolidImage(2, 2, Qt::red), "png"));
  std::filesystem::resize_file(device_.Host(path), kImageFileLimit + 1);
  const LoadedImage huge = LoadImageFile(path);
  EXPECT_FALSE(huge.ok());
  EXPECT_NE(platform::ToUtf8(huge.error).find("too large"), std::string::npos)
      << platform::ToUtf8(huge.error);
}

// ---- Icons ----

TEST_F(ImageLoadingTest, AnIconFileGivesItsImageThatLosesLeastAtTheSize) {
  const std::vector<IconEntry> entries = {
      {16, QColor(255, 0, 0)}, {48, QColor(0, 0, 255)}, {32, QColor(0, 255, 0)}};
  struct Row {
    int size;
    QRgb colour;
  };
  const Row rows[] = {
      {16, qRgb(255, 0, 0)},   // exact
      {32, qRgb(0, 255, 0)},   // exact, listed last
      {24, qRgb(0, 255, 0)},   // the smallest larger one
      {12, qRgb(255, 0, 0)},   // likewise
      {64, qRgb(0, 0, 255)},   // none larger: the largest
  };
  for (bool png : {false, true}) {
    const std::u16string path = Store(png ? "png.ico" : "dib.ico", MakeIco(entries, png));
    for (const Row& row : rows) {
      SCOPED_TRACE((png ? "PNG images, size " : "bitmap images, size ") + std::to_string(row.size));
      const QPixmap icon = IconFromIcoFile(path, row.size);
      ASSERT_FALSE(icon.isNull());
      EXPECT_EQ(icon.size(), QSize(row.size, row.size));
      const QImage image = icon.toImage();
      EXPECT_EQ(image.pixel(row.size / 2, row.size / 2), row.colour);
    }
  }
}

TEST_F(ImageLoadingTest, AFaviconThatIsReallyAPngServesAndBrokenOnesGiveNothing) {
  // A wide picture is centred on a transparent square.
  const QPixmap icon = IconFromIcoFile(Store("favicon.ico", Encode(SolidImage(32, 16, Qt::red), "png")), 16);
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(16, 16));
  EXPECT_EQ(qAlpha(icon.toImage().pixel(8, 1)), 0);
  EXPECT_EQ(icon.toImage().pixel(8, 8), qRgb(255, 0, 0));

  QByteArray truncated = MakeIco({{32, Qt::green}});
  truncated.truncate(200);  // the directory says more than is there
  QByteArray tooLong = MakeIco({{16, Qt::green}});
  tooLong.append(QByteArray(static_cast<qsizetype>(kIconFileLimit), '\0'));
  struct Row {
    const char* name;
    QByteArray bytes;
  };
  const Row rows[] = {{"random", QByteArray(64, '\x11')},
                      {"no images", QByteArray("\0\0\1\0\0\0", 6)},
                      {"cut short", truncated},
                      {"larger than an icon file can be", tooLong}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(IconFromIcoFile(Store("bad.ico", row.bytes), 16).isNull());
  }
  EXPECT_TRUE(IconFromIcoFile(u"\\My Documents\\absent.ico", 16).isNull());
  EXPECT_TRUE(IconFromIcoFile(Store("ok.ico", MakeIco({{16, Qt::green}})), 0).isNull());
}

TEST_F(ImageLoadingTest, TheProgramsOwnPicturesComeAtAnySizeByTheirNumbers) {
  for (int id : {kBitmapChannelSmall, kBitmapChannelLarge, kBitmapFolder, kBitmapClippings,
                 kIconEnclosureSmall, kIconEnclosureLarge}) {
    for (int size : {16, 32}) {
      SCOPED_TRACE(std::to_string(id) + " at " + std::to_string(size));
      const QPixmap icon = IconFromBitmapResource(id, size);
      ASSERT_FALSE(icon.isNull());
      EXPECT_EQ(icon.size(), QSize(size, size));
      EXPECT_NE(qAlpha(icon.toImage().pixel(size / 2, size / 2)), 0);  // something drawn
    }
  }
  // The folder and the channel are different pictures.
  EXPECT_NE(IconFromBitmapResource(kBitmapFolder, 16).toImage(),
            IconFromBitmapResource(kBitmapChannelSmall, 16).toImage());
  EXPECT_TRUE(IconFromBitmapResource(999, 16).isNull());
  EXPECT_TRUE(IconFromBitmapResource(kBitmapFolder, 0).isNull());
}

}  // namespace
}  // namespace nubrel
