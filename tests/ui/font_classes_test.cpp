// Font classes: which settings give each class its face and size, the character height for a
// DPI, ClearType quality as the toolkit's antialiasing, and the cache dropped by a theme.
#include <gtest/gtest.h>

#include <QFontInfo>

#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/utf.h"
#include "ui/font_classes.h"

namespace nubrel {
namespace {

// SetUp and TearDown both reset the settings, so each test starts from the defaults and leaves
// none behind. TearDown also drops cached fonts, so a font made from one test's settings does not
// carry into the next.
class FontClassesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override {
    ResetSettings();
    DropCachedFonts();
  }
};

TEST_F(FontClassesTest, CharacterHeightIsSizeTimesDpiOver720Truncated) {
  struct Row {
    int tenths;
    int dpi;
    int pixels;
  };
  // Each row expects tenths times dpi divided by 720, truncated. For example, 115 at 96 is 11040 /
  // 720 = 15.33, giving 15, and 60 at 131 is 7860 / 720 = 10.9, giving 10.
  const std::vector<Row> rows = {{90, 96, 12}, {80, 96, 10},  {115, 96, 15}, {160, 96, 21},
                                 {90, 192, 24}, {80, 192, 21}, {115, 192, 30}, {60, 131, 10}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.tenths) + " at " + std::to_string(row.dpi));
    EXPECT_EQ(CharacterHeight(row.tenths, row.dpi), row.pixels);
  }
}

TEST_F(FontClassesTest, BitsFiveToSevenChooseTheSettingsAndBitsZeroToFourTheStyle) {
  // Each class gets its own face and size, so a lookup that reads the wrong settings shows as a
  // mismatch.
  SetTitleFontFace(u"Title Face", false);
  SetTitleFontSize(100, false);
  SetTimestampFontFace(u"Stamp Face", false);
  SetTimestampFontSize(70, false);
  SetSummaryFontFace(u"Summary Face", false);
  SetSummaryFontSize(120, false);
  SetChannelMenuFontFace(u"Menu Face", false);
  SetChannelMenuFontSize(140, false);
  struct Row {
    FontClass fontClass;
    const char* face;
    int tenths;
    bool clearTypeOff;  // quality with the "clearType" setting off
    bool clearTypeOn;   // and on
  };
  // The value 160 is not one of the named classes and is expected to fall back to the default's
  // face and size.
  const std::vector<Row> rows = {
      {kFontTitle, "Title Face", 100, false, true},
      {kFontTimestamp, "Stamp Face", 70, false, true},
      {kFontSummary, "Summary Face", 120, false, true},
      {kFontChannelMenu, "Menu Face", 140, false, false},  // never ClearType
      {kFontDefault, "Tahoma", 115, true, true},           // always ClearType
      {160, "Tahoma", 115, true, true},                    // other values: the default
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.face);
    for (const bool clearType : {false, true}) {
      SetClearType(clearType, false);
      // The bold bit is added to every class, checking that a style bit does not change which
      // settings are used.
      const FontDescription described = DescribeFontClass(row.fontClass | kFontBold, 96);
      EXPECT_EQ(platform::ToUtf8(described.face), row.face);
      EXPECT_EQ(described.sizeTenths, row.tenths);
      EXPECT_EQ(described.pixelHeight, CharacterHeight(row.tenths, 96));
      EXPECT_EQ(described.clearType, clearType ? row.clearTypeOn : row.clearTypeOff);
      EXPECT_TRUE(described.bold);
      EXPECT_FALSE(described.italic);
      const QFont font = MakeFont(described);
      // The description's clearType flag is expected to appear as exactly the PreferAntialias
      // strategy bit in the made font.
      EXPECT_EQ(font.styleStrategy() & QFont::PreferAntialias,
                described.clearType ? QFont::PreferAntialias : 0);
    }
  }
  const FontDescription styled =
      DescribeFontClass(kFontSummary | kFontItalic | kFontUnderline | kFontStrikeOut, 96);
  EXPECT_TRUE(styled.italic && styled.underline && styled.strikeOut);
  EXPECT_FALSE(styled.bold || styled.fixedPitch);
  const QFont font = MakeFont(styled);
  EXPECT_TRUE(font.italic() && font.underline() && font.strikeOut());
  EXPECT_EQ(font.weight(), QFont::Normal);
  // 120 tenths at 96 DPI is 11520 / 720 = 16 pixels.
  EXPECT_EQ(font.pixelSize(), 16);
}

TEST_F(FontClassesTest, FixedPitchTakesAFixedPitchFamily) {
  const QFont fixed = MakeFont(DescribeFontClass(kFontSummary | kFontFixedPitch, 96));
  // QFontInfo reports the font actually matched, so this checks the family that resolves, not only
  // the request.
  EXPECT_TRUE(QFontInfo(fixed).fixedPitch());
  const QFont variable = MakeFont(DescribeFontClass(kFontSummary, 96));
  EXPECT_FALSE(QFontInfo(variable).fixedPitch());
}

TEST_F(FontClassesTest, FontsAreKeptUntilDroppedThenMadeFromTheNewSettings) {
  FontClasses fonts(192);
  // At 192 DPI, 24 pixels is what the height rows give for 90 tenths. After the setting changes to
  // 120 tenths, 23040 / 720 = 32.
  EXPECT_EQ(fonts.Font(kFontTitle).pixelSize(), 24);
  const TextMetrics before = fonts.Metrics(kFontTitle);
  EXPECT_EQ(before.height, before.ascent + before.descent);
  EXPECT_GT(before.averageCharWidth, 0);
  SetTitleFontSize(120, false);
  // Changing the setting alone leaves an already-made font untouched until DropCachedFonts is
  // called.
  EXPECT_EQ(fonts.Font(kFontTitle).pixelSize(), 24);  // kept
  DropCachedFonts();
  EXPECT_EQ(fonts.Font(kFontTitle).pixelSize(), 32);
  EXPECT_GT(fonts.Metrics(kFontTitle).height, before.height);
  FontMetricsMeasurer measurer(fonts);
  EXPECT_EQ(measurer.Width(kFontTitle, u""), 0);
  EXPECT_GT(measurer.Width(kFontTitle | kFontBold, u"Wide"), measurer.Width(kFontTitle, u"Wide"));
}

}  // namespace
}  // namespace nubrel
