// SVG image strips: frames land side by side at the size asked for, on a transparent ground;
// bad files and sizes give a null picture. The program's icon renders.
#include "shell/svg_strip.h"

#include <gtest/gtest.h>

#include <QImage>

namespace shell {
namespace {

const QString kFixtures = QStringLiteral(NUBREL_TEST_DIR "/fixtures/");

TEST(SvgStripTest, FramesLieSideBySideAtTheAskedSize) {
  for (int size : {10, 16, 32}) {
    SCOPED_TRACE(size);
    QPixmap strip = RenderSvgStrip(kFixtures + "three_frames.svg", size, 3);
    ASSERT_FALSE(strip.isNull());
    EXPECT_EQ(strip.size(), QSize(3 * size, size));
    QImage image = strip.toImage();
    int middle = size / 2;
    EXPECT_EQ(image.pixelColor(middle, middle), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(size + middle, middle), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(2 * size + middle, middle), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);  // the ground stays transparent
  }
}

TEST(SvgStripTest, MissingOrBrokenFilesAndEmptySizesGiveNothing) {
  EXPECT_TRUE(RenderSvgStrip(kFixtures + "no_such.svg", 16, 1).isNull());
  EXPECT_TRUE(RenderSvgStrip(kFixtures + "broken.svg", 16, 1).isNull());
  EXPECT_TRUE(RenderSvgStrip(kFixtures + "three_frames.svg", 0, 3).isNull());
  EXPECT_TRUE(RenderSvgStrip(kFixtures + "three_frames.svg", 16, 0).isNull());
}

TEST(SvgStripTest, TheProgramIconRenders) {
  QPixmap icon = RenderSvgStrip(QStringLiteral(NUBREL_TEST_DIR "/../../data/icons/nubrel.svg"),
                                48, 1);
  ASSERT_FALSE(icon.isNull());
  QImage image = icon.toImage();
  EXPECT_GT(image.pixelColor(24, 24).alpha(), 200);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);  // rounded corners
}

}  // namespace
}  // namespace shell
