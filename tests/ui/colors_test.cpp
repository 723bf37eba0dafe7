// Colour conversion between 0x00BBGGRR and hue/saturation/value, and the gradient fill that the
// navigator bar is painted with.
#include "ui/colors.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace nubrel {
namespace {

TEST(Colors, RgbToHsvGivesTheDesignedHueSaturationAndValue) {
  struct Case {
    const char* name;
    ColorRef color;
    double hue, saturation, value;
  };
  const Case cases[] = {
      {"black", Rgb(0, 0, 0), 0, 0, 0},
      {"white", Rgb(255, 255, 255), 0, 0, 1},
      {"grey has hue 0", Rgb(128, 128, 128), 0, 0, 128 / 255.0},
      {"red", Rgb(255, 0, 0), 0, 1, 1},
      {"yellow", Rgb(255, 255, 0), 60, 1, 1},
      {"green", Rgb(0, 255, 0), 120, 1, 1},
      {"cyan", Rgb(0, 255, 255), 180, 1, 1},
      {"blue", Rgb(0, 0, 255), 240, 1, 1},
      {"magenta", Rgb(255, 0, 255), 300, 1, 1},
      {"a red just short of 360", Rgb(255, 0, 1), 360 - 60.0 / 255, 1, 1},
      {"half-saturated orange", Rgb(200, 150, 100), 30, 0.5, 200 / 255.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Hsv hsv = RgbToHsv(c.color);
    EXPECT_NEAR(hsv.hue, c.hue, 1e-9);
    EXPECT_NEAR(hsv.saturation, c.saturation, 1e-9);
    EXPECT_NEAR(hsv.value, c.value, 1e-9);
    // A hue worked out below zero must be wrapped: Rgb(255, 0, 1) gives 60 × (0 − 1) / 255, which
    // must come back as 360 − 60/255, keeping every hue in [0, 360).
    EXPECT_GE(hsv.hue, 0);
    EXPECT_LT(hsv.hue, 360);
  }
}

TEST(Colors, HsvToRgbTruncatesEachChannelAndTakes360AsZero) {
  struct Case {
    const char* name;
    Hsv hsv;
    ColorRef expected;
  };
  // Channels are value × 255 cut down, not rounded: at hue 330, saturation 0.5 and value 1 the
  // sector-5 fraction is 0.5, so green is 0.5 × 255 = 127.5 → 127 and blue is 0.75 × 255 = 191.25
  // → 191.
  const Case cases[] = {
      {"hue 360 is red", {360, 1, 1}, Rgb(255, 0, 0)},
      {"no saturation is grey at the value", {200, 0, 0.5}, Rgb(127, 127, 127)},
      {"a channel of 127.5 is truncated", {60, 1, 0.5}, Rgb(127, 127, 0)},
      {"sector 3", {210, 1, 1}, Rgb(0, 127, 255)},
      {"sector 5", {330, 0.5, 1}, Rgb(255, 127, 191)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HsvToRgb(c.hsv), c.expected);
  }
}

TEST(Colors, EveryColourComesBackFromHsvUnchanged) {
  // Every channel in steps of 15 (0 to 255), and a few in between.
  std::vector<int> levels;
  // From 0 in steps of 15 there are 18 levels, 255 being the 17th step; with the 5 extra levels
  // that makes 23 per channel, so 23³ = 12167 colours go through both conversions.
  for (int level = 0; level <= 255; level += 15) levels.push_back(level);
  levels.insert(levels.end(), {1, 127, 128, 129, 254});
  for (int r : levels) {
    for (int g : levels) {
      for (int b : levels) {
        const ColorRef color = Rgb(r, g, b);
        ASSERT_EQ(HsvToRgb(RgbToHsv(color)), color) << r << "," << g << "," << b;
      }
    }
  }
}

TEST(Colors, GradientRunsFromTheTopColourToTheBottomColour) {
  const ColorRef top = Rgb(16, 64, 160);
  const ColorRef bottom = Rgb(200, 220, 255);
  // Two rows is the fewest that hold both ends; 52 checks that a longer run still ends exactly on
  // the bottom colour.
  for (int rows : {2, 3, 26, 52}) {
    SCOPED_TRACE(rows);
    const std::vector<ColorRef> colors = GradientRows(top, bottom, rows);
    ASSERT_EQ(colors.size(), static_cast<size_t>(rows));
    EXPECT_EQ(colors.front(), top);
    EXPECT_EQ(colors.back(), bottom);
  }
  // One row can hold only the top colour, and zero rows give an empty list.
  EXPECT_EQ(GradientRows(top, bottom, 1), std::vector<ColorRef>{top});
  EXPECT_TRUE(GradientRows(top, bottom, 0).empty());
  // Between two greys only the value moves: the middle row is the grey half way.
  EXPECT_EQ(GradientRows(Rgb(0, 0, 0), Rgb(200, 200, 200), 3)[1], Rgb(100, 100, 100));
  // Hue runs as a plain number: red (0) to blue (240) passes green (120), not magenta.
  EXPECT_EQ(GradientRows(Rgb(255, 0, 0), Rgb(0, 0, 255), 3)[1], Rgb(0, 255, 0));
}

TEST(Colors, GradientFillPaintsEveryRowOfTheRectangle) {
  QImage image(10, 40, QImage::Format_RGB32);
  // The image is filled with magenta so that any pixel the gradient leaves untouched can be told
  // apart from a painted one.
  image.fill(Qt::magenta);
  const ColorRef top = Rgb(0, 0, 128);
  const ColorRef bottom = Rgb(128, 192, 255);
  {
    QPainter painter(&image);
    // QRect(2, 5, 6, 30) covers columns 2 to 7 and rows 5 to 34, so (7, 34) is its last pixel and
    // (8, 20) is the first pixel outside it on the right.
    GradientFill(painter, QRect(2, 5, 6, 30), top, bottom);
  }
  EXPECT_EQ(image.pixelColor(2, 5), ToQColor(top));
  EXPECT_EQ(image.pixelColor(7, 34), ToQColor(bottom));
  EXPECT_EQ(image.pixelColor(2, 4), QColor(Qt::magenta));   // nothing above
  EXPECT_EQ(image.pixelColor(2, 35), QColor(Qt::magenta));  // nor below
  EXPECT_EQ(image.pixelColor(8, 20), QColor(Qt::magenta));  // nor to the right
  const std::vector<ColorRef> rows = GradientRows(top, bottom, 30);
  // Column 4 of each painted row must match the colour GradientRows gives for a 30-row run, row
  // for row.
  for (int row = 0; row < 30; ++row) {
    ASSERT_EQ(image.pixelColor(4, 5 + row), ToQColor(rows[static_cast<size_t>(row)])) << row;
  }
}

}  // namespace
}  // namespace nubrel
