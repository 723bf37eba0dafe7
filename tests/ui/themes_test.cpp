// Themes against the settings: applying through the setters (colours always, faces when given,
// sizes when valid), "Current" restoring all 25 values, the theme list's order and what it
// leaves out, the sample item, and the shipped themes: each reads with a name, sets every value
// and keeps its texts readable on its fills.
#include <gtest/gtest.h>

#include <QFontInfo>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "feeds/item_list.h"
#include "platform/device.h"
#include "platform/device_time.h"
#include "platform/utf.h"
#include "shared/temp_device.h"
#include "ui/font_classes.h"
#include "ui/themes.h"

namespace nubrel::testing {
namespace {

// The 25 settings a theme sets, by registry name, as text (so one comparison covers them all).
std::vector<std::pair<std::string, std::string>> ThemeSettings() {
  // n turns each number into decimal text and t turns each face into UTF-8, so the 25 pairs come
  // in a fixed order and two snapshots compare with a single == or index by index.
  auto n = [](int64_t v) { return std::to_string(v); };
  auto t = [](const std::u16string& s) { return platform::ToUtf8(s); };
  return {
      {"backgroundColor", n(BackgroundColor())},
      {"selectedItemBackgroundColor", n(SelectedItemBackgroundColor())},
      {"selectedItemHighlightColor", n(SelectedItemHighlightColor())},
      {"titleFontColor", n(TitleFontColor())},
      {"timestampFontColor", n(TimestampFontColor())},
      {"summaryFontColor", n(SummaryFontColor())},
      {"hyperlinkFontColor", n(HyperlinkFontColor())},
      {"itemBackgroundColor", n(ItemBackgroundColor())},
      {"itemHighlightColor", n(ItemHighlightColor())},
      {"titleFontFace", t(TitleFontFace())},
      {"titleFontSize", n(TitleFontSize())},
      {"inactiveTitleFontColor", n(InactiveTitleFontColor())},
      {"timestampFontFace", t(TimestampFontFace())},
      {"timestampFontSize", n(TimestampFontSize())},
      {"inactiveTimestampFontColor", n(InactiveTimestampFontColor())},
      {"summaryFontFace", t(SummaryFontFace())},
      {"summaryFontSize", n(SummaryFontSize())},
      {"selectedHeaderHighlightColor", n(SelectedHeaderHighlightColor())},
      {"selectedHeaderBackgroundColor", n(SelectedHeaderBackgroundColor())},
      {"headerFontColor", n(HeaderFontColor())},
      {"headerHighlightColor", n(HeaderHighlightColor())},
      {"headerBackgroundColor", n(HeaderBackgroundColor())},
      {"inactiveHeaderFontColor", n(InactiveHeaderFontColor())},
      {"channelMenuFontFace", t(ChannelMenuFontFace())},
      {"channelMenuFontSize", n(ChannelMenuFontSize())},
  };
}

// A theme that gives every one of the 25 values something no default has.
constexpr char kFullTheme[] =
    "<theme name=\"Full\"><window color=\"0x010101\"/>"
    "<item><fill state=\"selected\" color=\"0x020202\" border=\"0x030303\"/>"
    "<fill color=\"0x040404\" border=\"0x050505\"/>"
    "<font text=\"title\" state=\"selected\" color=\"0x060606\"/>"
    "<font text=\"title\" face=\"Face A\" size=\"130\" color=\"0x070707\"/>"
    "<font text=\"timestamp\" state=\"selected\" color=\"0x080808\"/>"
    "<font text=\"timestamp\" face=\"Face B\" size=\"7\" color=\"0x090909\"/>"
    "<font text=\"summary\" state=\"selected\" color=\"0x0A0A0A\"/>"
    "<font text=\"summary\" face=\"Face C\" size=\"150\"/>"
    "<font text=\"hyperlink\" state=\"selected\" color=\"0x0B0B0B\"/></item>"
    "<header><fill state=\"selected\" color=\"0x0C0C0C\" border=\"0x0D0D0D\"/>"
    "<fill color=\"0x0E0E0E\" border=\"0x0F0F0F\"/>"
    "<font text=\"title\" state=\"selected\" color=\"0x101010\"/>"
    "<font text=\"title\" color=\"0x111111\"/></header>"
    "<menu><font text=\"channel\" face=\"Face D\" size=\"6\"/></menu></theme>";

// Settings are reset before and after each test so that values set here never reach another test,
// and TearDown also drops any fonts built under this test's settings.
class ThemesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    ResetSettings();
  }
  void TearDown() override {
    ResetSettings();
    DropCachedFonts();
  }
  // The program's folder is the shipped data folder, as the program finds it beside itself.
  void UseShippedThemes() {
    // Copies the current configuration and replaces only its program folder, so ListThemes
    // afterwards reads the shipped themes folder instead of the temporary device's.
    platform::DeviceConfig config = platform::Device();
    config.programFolder = platform::DefaultProgramFolder();
    platform::SetDeviceConfig(config);
  }
  void WriteTheme(const std::string& name, const std::string& bytes) {
    // Uses the program folder of the configuration in force, creating the themes folder first
    // because a fresh TempDevice has none; binary mode keeps the bytes as given.
    const std::string folder = platform::Device().programFolder + "/themes";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  }

  TempDevice device_;
};

// The file sets only the background. ApplyTheme writes every colour, so the 16 other colours
// become 0, while faces and sizes absent from the file are left untouched.
TEST_F(ThemesTest, AWhiteWindowAloneMakesEveryOtherColourBlackAndKeepsFontsAndSizes) {
  ASSERT_TRUE(SetTitleFontFace(u"Verdana", false));
  ASSERT_TRUE(SetSummaryFontSize(110, false));
  const std::optional<Theme> theme =
      ReadThemeDocument("<theme name=\"White\"><window color=\"0xFFFFFF\"/></theme>");
  ASSERT_TRUE(theme.has_value());
  ApplyTheme(*theme);
  // The specific names are tested before the Face and Size substrings so that Verdana and 110
  // never reach the generic branches. The other faces and sizes keep what ResetSettings left:
  // Tahoma, 90 tenths for the title, 80 for the rest.
  for (const auto& [name, value] : ThemeSettings()) {
    SCOPED_TRACE(name);
    if (name == "backgroundColor") {
      EXPECT_EQ(value, std::to_string(0xFFFFFF));
    } else if (name == "titleFontFace") {
      EXPECT_EQ(value, "Verdana");
    } else if (name == "summaryFontSize") {
      EXPECT_EQ(value, "110");
    } else if (name.find("Face") != std::string::npos) {
      EXPECT_EQ(value, "Tahoma");
    } else if (name.find("Size") != std::string::npos) {
      EXPECT_EQ(value, name == "titleFontSize" ? "90" : "80");
    } else {
      EXPECT_EQ(value, "0");
    }
  }
}

// A file size below 10 counts as whole points and is multiplied by 10; larger values count as
// tenths, and the setter then takes or refuses the result. The rows show 60 and 160 taken and 16,
// 161 and 200 refused. Worked: 0120 is octal 80, already in tenths.
TEST_F(ThemesTest, SizesGoThroughTheSetter) {
  struct Row {
    const char* size;
    int32_t stored;  // what titleFontSize holds afterwards, starting from 100
  };
  const Row rows[] = {
      {"9", 90},     // whole points
      {"8", 80},
      {"6", 60},
      {"16", 100},   // 1.6 points: refused
      {"60", 60},
      {"160", 160},
      {"161", 100},
      {"200", 100},  // refused: the setting keeps its value
      {"0", 100},    // missing
      {"-5", 100},
      {"0x7FFFFFFF", 100},
      {"0xFFFFFFFF", 100},  // -1 as a size
      {"0120", 80},  // octal
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    // Reset to 100 for each row, so a refused or ignored size shows as 100 and not as the previous
    // row's result.
    ASSERT_TRUE(SetTitleFontSize(100, false));
    const std::optional<Theme> theme = ReadThemeDocument(
        std::string("<theme><item><font text=\"title\" size=\"") + row.size + "\"/></item></theme>");
    ASSERT_TRUE(theme.has_value());
    ApplyTheme(*theme);
    EXPECT_EQ(TitleFontSize(), row.stored);
  }
}

// Colours keep all 32 bits the number gives, with no masking to 24: -1 wraps to 0xFFFFFFFF and 077
// is octal 63.
TEST_F(ThemesTest, ColoursAreStoredAsTheFileGivesThem) {
  const std::optional<Theme> theme = ReadThemeDocument(
      "<theme><window color=\"0xFFFFFFFF\"/><item><fill color=\"-1\" border=\"077\"/></item></theme>");
  ASSERT_TRUE(theme.has_value());
  ApplyTheme(*theme);
  EXPECT_EQ(BackgroundColor(), 0xFFFFFFFFu);
  EXPECT_EQ(ItemBackgroundColor(), 0xFFFFFFFFu);
  EXPECT_EQ(ItemHighlightColor(), 077u);
}

// CurrentTheme must capture all 25 values, defaults or not, because applying it is the Cancel
// path. kFullTheme first changes every one of them, checked index by index in ThemeSettings' fixed
// order, so a failure to restore any single value shows.
TEST_F(ThemesTest, ReapplyingCurrentRestoresAllTwentyFiveValues) {
  // Start from values that are not the defaults either, as a user's would be.
  ASSERT_TRUE(SetTitleFontFace(u"Verdana", false));
  ASSERT_TRUE(SetHeaderBackgroundColor(0x123456, false));
  ASSERT_TRUE(SetChannelMenuFontSize(100, false));
  const auto before = ThemeSettings();
  const Theme current = CurrentTheme();
  EXPECT_EQ(current.name, u"Current");

  const std::optional<Theme> full = ReadThemeDocument(kFullTheme);
  ASSERT_TRUE(full.has_value());
  ApplyTheme(*full);
  const auto applied = ThemeSettings();
  ASSERT_EQ(applied.size(), 25u);
  for (size_t i = 0; i < applied.size(); ++i) {
    SCOPED_TRACE(applied[i].first);
    EXPECT_NE(applied[i].second, before[i].second) << "the theme did not change it";
  }
  // Title 130 is already in tenths; timestamp 7 and menu 6 are whole points and are stored as 70
  // and 60.
  EXPECT_EQ(TitleFontSize(), 130);
  EXPECT_EQ(TimestampFontSize(), 70);
  EXPECT_EQ(ChannelMenuFontSize(), 60);

  ApplyTheme(current);  // Cancel
  EXPECT_EQ(ThemeSettings(), before);
}

// The FontClasses object is built and measured before the theme changes. A larger height
// afterwards shows that ApplyTheme dropped the cached fonts, so the object measures with the new
// size and not the stale one; its argument is a logical DPI, as the screenshot test passes
// logicalDpiY.
TEST_F(ThemesTest, ApplyingDropsTheCachedFonts) {
  FontClasses fonts(96);
  const int before = fonts.Metrics(kFontTitle).height;
  Theme large = CurrentTheme();
  large.titleSize = 160;
  ApplyTheme(large);
  EXPECT_GT(fonts.Metrics(kFontTitle).height, before);
}

// A face the machine lacks is stored verbatim, and the font still measures through whatever family
// the font system substitutes. The reader keeps all 300 units of the overlong face; only its
// setter refuses it, and ApplyTheme then leaves the stored face unchanged.
TEST_F(ThemesTest, AFaceThatDoesNotExistIsStoredAndTheFontStillWorks) {
  const std::optional<Theme> theme = ReadThemeDocument(
      "<theme><item><font text=\"title\" face=\"No Such Face 4711\" size=\"10\"/></item></theme>");
  ASSERT_TRUE(theme.has_value());
  ApplyTheme(*theme);
  EXPECT_EQ(TitleFontFace(), u"No Such Face 4711");
  FontClasses fonts(96);
  EXPECT_GT(fonts.Metrics(kFontTitle).height, 0);
  EXPECT_GT(fonts.Advance(kFontTitle, u'M'), 0);

  // A face longer than a setting can hold is refused by its setter: the face in use stays.
  const std::optional<Theme> overlong = ReadThemeDocument(
      "<theme><item><font text=\"title\" face=\"" + std::string(300, 'F') + "\"/></item></theme>");
  ASSERT_TRUE(overlong.has_value());
  EXPECT_EQ(overlong->titleFace.size(), 300u);
  ApplyTheme(*overlong);
  EXPECT_EQ(TitleFontFace(), u"No Such Face 4711");
}

// Current comes first with an empty file name, followed by themes ordered by shown name regardless
// of case, with equal names ordered by file name. A missing or blank name is shown as the file
// name without .theme. Files that do not read as a theme are left out, as are the 10 MiB file, a
// file not ending in .theme and a directory named like one.
TEST_F(ThemesTest, TheListShowsCurrentThenThemesByNameAndLeavesOutWhatIsNoTheme) {
  WriteTheme("b.theme", "<theme name=\"Zebra\"/>");
  WriteTheme("a.theme", "<theme name=\"apple\"/>");
  WriteTheme("Nameless.theme", "<theme><window color=\"1\"/></theme>");
  WriteTheme("blank.theme", "<theme name=\"  \"/>");
  WriteTheme("c.theme", "<theme name=\"Mango\"/>");
  WriteTheme("d.theme", "<theme name=\"mango\"/>");  // same name: by file name
  WriteTheme("broken.theme", "not a theme at all");
  WriteTheme("empty.theme", "");
  WriteTheme("nothing.theme", "<window color=\"1\"/>");
  WriteTheme("huge.theme", "<theme name=\"Huge\">" + std::string(10 << 20, ' ') + "</theme>");
  WriteTheme("other.xml", "<theme name=\"Not listed\"/>");
  std::filesystem::create_directories(platform::Device().programFolder + "/themes/dir.theme");

  const std::vector<ThemeEntry> entries = ListThemes();
  std::vector<std::string> shown;
  for (const ThemeEntry& entry : entries) shown.push_back(platform::ToUtf8(entry.shown));
  EXPECT_EQ(shown, (std::vector<std::string>{"Current", "apple", "blank", "Mango", "mango",
                                              "Nameless", "Zebra"}));
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_TRUE(entries[0].fileName.empty());
  EXPECT_EQ(entries[0].theme, CurrentTheme());
  EXPECT_EQ(entries[3].fileName, u"c.theme");
  EXPECT_EQ(entries[4].fileName, u"d.theme");
  // Index 5 is Nameless: a theme shown by its file name still carries the values it read.
  EXPECT_EQ(entries[5].theme.background, 1u);
}

TEST_F(ThemesTest, WithoutAThemesFolderOnlyCurrentIsListed) {
  // The fresh temporary device has no themes folder; this is no error and leaves only the Current
  // entry.
  const std::vector<ThemeEntry> entries = ListThemes();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].shown, u"Current");
}

TEST_F(ThemesTest, TheSampleItemIsNewAndUndetermined) {
  // Taking the time before and after MakeSampleItem bounds the item's date to the span of the
  // call.
  const platform::FileTime before = platform::CurrentFileTime();
  const std::unique_ptr<FeedItem> item = MakeSampleItem();
  EXPECT_EQ(item->flags, 0x26u);
  EXPECT_EQ(item->title, u"This is a sample title");
  EXPECT_EQ(item->description, u"This is a sample summary");
  EXPECT_GE(item->date, before);
  EXPECT_LE(item->date, platform::CurrentFileTime());
  EXPECT_EQ(item->list, nullptr);
}

// ---- The shipped themes ----

// WCAG's relative luminance of a 0x00BBGGRR colour and the contrast ratio of two colours.
double Luminance(uint32_t color) {
  // Each byte is scaled to 0..1 and linearised, by a straight segment up to 0.03928 and the 2.4
  // power above it; the red weight applies to the low byte and the blue weight to the high one, as
  // colours here are 0x00BBGGRR.
  auto channel = [](uint32_t byte) {
    const double c = byte / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(color & 0xFF) + 0.7152 * channel((color >> 8) & 0xFF) +
         0.0722 * channel((color >> 16) & 0xFF);
}
// Divides the lighter luminance by the darker, each plus 0.05, so the ratio runs from 1 for equal
// colours to 21 for black against white, (1 + 0.05) / (0 + 0.05), in either argument order.
double Contrast(uint32_t a, uint32_t b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Worked for 0x777777: 119/255 = 0.467 linearises to about 0.184 in each channel, so against white
// the ratio is 1.05 / 0.234 = 4.48. Pure red, low byte 0xFF, has luminance 0.2126, giving 0.2626 /
// 0.05 = 5.25 against black.
TEST_F(ThemesTest, ContrastRatiosAsWcagDefinesThem) {
  EXPECT_NEAR(Contrast(0x000000, 0xFFFFFF), 21.0, 1e-9);
  EXPECT_NEAR(Contrast(0x777777, 0xFFFFFF), 4.48, 0.01);  // the classic just-too-light grey
  EXPECT_NEAR(Contrast(0x0000FF, 0xFF0000), Contrast(0xFF0000, 0x0000FF), 1e-12);
  EXPECT_NEAR(Contrast(0x0000FF, 0x000000), 5.25, 0.01);  // red (low byte)
}

// The five shipped files follow Current in this order. Every size setting starts at 150, so a size
// a theme omits or its setter refuses leaves 150 and fails the comparison, unless the theme itself
// asks for 150. Each expected value applies the rule that a size below 10 is whole points.
TEST_F(ThemesTest, EachShippedThemeLoadsWithANameAndSetsEveryValue) {
  UseShippedThemes();
  const std::vector<ThemeEntry> entries = ListThemes();
  std::vector<std::string> files;
  for (const ThemeEntry& entry : entries) files.push_back(platform::ToUtf8(entry.fileName));
  EXPECT_EQ(files, (std::vector<std::string>{"", "Daylight.theme", "High Contrast.theme",
                                              "Large Type.theme", "Night.theme", "Sepia.theme"}));
  for (const ThemeEntry& entry : entries) {
    if (entry.fileName.empty()) continue;
    SCOPED_TRACE(platform::ToUtf8(entry.fileName));
    const Theme& theme = entry.theme;
    EXPECT_FALSE(theme.name.empty());
    EXPECT_EQ(entry.shown, theme.name);
    // Every face and size given and within the settings' range.
    ResetSettings();
    ASSERT_TRUE(SetTitleFontSize(150, false));
    ASSERT_TRUE(SetTimestampFontSize(150, false));
    ASSERT_TRUE(SetSummaryFontSize(150, false));
    ASSERT_TRUE(SetChannelMenuFontSize(150, false));
    ApplyTheme(theme);
    for (const std::u16string& face :
         {theme.titleFace, theme.timestampFace, theme.summaryFace, theme.channelMenuFace}) {
      EXPECT_FALSE(face.empty());
    }
    EXPECT_EQ(TitleFontFace(), theme.titleFace);
    int32_t size = theme.titleSize < 10 ? theme.titleSize * 10 : theme.titleSize;
    EXPECT_EQ(TitleFontSize(), size);
    size = theme.timestampSize < 10 ? theme.timestampSize * 10 : theme.timestampSize;
    EXPECT_EQ(TimestampFontSize(), size);
    size = theme.summarySize < 10 ? theme.summarySize * 10 : theme.summarySize;
    EXPECT_EQ(SummaryFontSize(), size);
    size = theme.channelMenuSize < 10 ? theme.channelMenuSize * 10 : theme.channelMenuSize;
    EXPECT_EQ(ChannelMenuFontSize(), size);
    // Every face is one the machine has (or that it maps onto one, as "Tahoma").
    for (const std::u16string& face : {theme.titleFace, theme.summaryFace}) {
      FontDescription description;
      description.face = face;
      description.sizeTenths = 90;
      description.pixelHeight = 12;
      const QString family = QFontInfo(MakeFont(description)).family();
      EXPECT_TRUE(face == u"Tahoma" ||
                  family.compare(QString::fromStdU16String(face), Qt::CaseInsensitive) == 0)
          << platform::ToUtf8(face) << " is shown as " << family.toStdString();
    }
  }
}

// Pairs each text colour with every fill it is drawn on. The reader keeps no unselected summary or
// hyperlink colour, so the selected ones are checked on both fills.
TEST_F(ThemesTest, TheShippedThemesTextsAreReadableOnTheirFills) {
  UseShippedThemes();
  const std::vector<ThemeEntry> entries = ListThemes();
  // More entries than Current alone, so the loop below checks at least one shipped theme.
  ASSERT_GT(entries.size(), 1u);
  for (const ThemeEntry& entry : entries) {
    if (entry.fileName.empty()) continue;
    const Theme& t = entry.theme;
    struct Pair {
      const char* what;
      uint32_t text;
      uint32_t fill;
    };
    // Selected colours also meet the unselected fill: the preview shows an unselected row
    // expanded, whose extra lines and body use them.
    const Pair pairs[] = {
        {"title on item fill", t.titleColor, t.itemFill},
        {"selected title on selected fill", t.titleColorSelected, t.itemFillSelected},
        {"timestamp on item fill", t.timestampColor, t.itemFill},
        {"selected timestamp on selected fill", t.timestampColorSelected, t.itemFillSelected},
        {"selected timestamp on item fill", t.timestampColorSelected, t.itemFill},
        {"summary on selected fill", t.summaryColorSelected, t.itemFillSelected},
        {"summary on item fill", t.summaryColorSelected, t.itemFill},
        {"link on selected fill", t.hyperlinkColorSelected, t.itemFillSelected},
        {"link on item fill", t.hyperlinkColorSelected, t.itemFill},
        {"folder title on header", t.headerTitleColor, t.headerFill},
        {"selected folder title on selected header", t.headerTitleColorSelected,
         t.headerFillSelected},
    };
    for (const Pair& pair : pairs) {
      SCOPED_TRACE(platform::ToUtf8(entry.fileName) + ": " + pair.what);
      // Every pair must reach a ratio of at least 4.5; Contrast gives the same result whichever
      // colour comes first.
      EXPECT_GE(Contrast(pair.text, pair.fill), 4.5);
    }
  }
}

}  // namespace
}  // namespace nubrel::testing
