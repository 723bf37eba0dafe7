// Reading theme files: which element and attribute sets which value (only the direct parent
// counts, names and values in any case), numbers as C literals, the last theme winning, what
// a broken or hostile document still gives, encodings, and LoadTheme's limits on the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "platform/device.h"
#include "shared/temp_device.h"
#include "ui/themes.h"

namespace nubrel::testing {
namespace {

// Wraps a body in an XML declaration and a theme element named T, so each row's elements are
// direct children of the theme, at depth 2.
std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<theme name=\"T\">" + body + "</theme>\n";
}

class ThemeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asserted first, since folder_ is taken from the device configuration; create_directories
    // does nothing when the folder already exists.
    ASSERT_TRUE(device_.valid());
    folder_ = platform::Device().programFolder + "/themes";
    std::filesystem::create_directories(folder_);
  }
  // Binary mode writes the bytes with no newline translation, so a file is exactly bytes.size()
  // long, which the size-limit test depends on; the temporary stream closes at the end of the
  // statement, before any LoadTheme call.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
  }

  TempDevice device_;
  std::string folder_;
};

// Each row pairs a text with what ParseThemeNumber returns for it. A 0x or 0X prefix selects hex
// and a lone leading 0 selects octal; otherwise the text is decimal. Leading space and a sign are
// accepted, and reading stops at the first character that is no digit of the base. Negatives wrap
// modulo 2^32, and anything past 32 bits saturates at 0xFFFFFFFF. Worked: 0377 is 3*64 + 7*8 + 7 =
// 255; 08 reads only its 0.
TEST_F(ThemeFileTest, NumbersReadLikeCLiterals) {
  struct Row {
    const char* text;
    uint32_t value;
  };
  const Row rows[] = {
      {"255", 255},
      {"0xFF", 255},
      {"0Xff", 255},
      {"0377", 255},            // octal after a leading 0
      {"0x00E0C0A0", 0xE0C0A0},
      {"  12", 12},             // leading white space
      {"+7", 7},
      {"9pt", 9},               // stops at the first non-digit
      {"08", 0},                // 8 is no octal digit
      {"0x", 0},                // "0" followed by a stray x
      {"0xg", 0},
      {"", 0},
      {"abc", 0},
      {"-1", 0xFFFFFFFFu},      // negated modulo 2^32
      {"4294967295", 0xFFFFFFFFu},
      {"4294967296", 0xFFFFFFFFu},       // beyond 32 bits: the largest
      {"0x1FFFFFFFF", 0xFFFFFFFFu},
      {"99999999999999999999999999", 0xFFFFFFFFu},
  };
  // SCOPED_TRACE names the input in any failure, and EXPECT rather than ASSERT lets every row run
  // even after one fails.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseThemeNumber(row.text), row.value);
  }
}

// The rows show the routing. A fill under item or header sets that part's fill and border, the
// selected pair only for state selected, any other state counting as unselected. A fill under any
// other element sets the background. A font counts only directly inside item, header or menu, and
// its text attribute chooses the field.
TEST_F(ThemeFileTest, EachElementSetsItsValueByItsDirectParent) {
  struct Row {
    const char* what;
    std::string body;
    // Some lambdas pack two fields into one number so that a row checks both: itemFill 7 plus
    // itemBorder 8 times 100 gives 807, and timestampColor 2 times 1000 plus timestampSize 70
    // gives 2070.
    std::function<uint32_t(const Theme&)> field;
    uint32_t expected;
  };
  // Rows expecting 0 rely on a field the document leaves unset reading 0. Sizes stay as written,
  // 12 and not 120. The unselected summary row gives 0*1000 + 11 = 11 because only its size is
  // read, and a selected title font takes no size.
  const Row rows[] = {
      {"window", "<window color=\"0x123456\"/>", [](const Theme& t) { return t.background; },
       0x123456},
      {"fill in list", "<list><fill color=\"0x111111\"/></list>",
       [](const Theme& t) { return t.background; }, 0x111111},
      {"fill in bar", "<bar><fill color=\"5\"/></bar>", [](const Theme& t) { return t.background; },
       5},
      {"fill in an unknown element", "<item><box><fill color=\"6\"/></box></item>",
       [](const Theme& t) { return t.background; }, 6},
      {"fill in item, not in the unknown one",
       "<item><box><fill color=\"6\"/></box></item>",
       [](const Theme& t) { return t.itemFill; }, 0},
      {"item fill", "<item><fill color=\"7\" border=\"8\"/></item>",
       [](const Theme& t) { return t.itemFill + t.itemBorder * 100; }, 807},
      {"selected item fill", "<item><fill state=\"selected\" color=\"7\" border=\"8\"/></item>",
       [](const Theme& t) { return t.itemFillSelected + t.itemBorderSelected * 100; }, 807},
      {"a state other than selected", "<item><fill state=\"chosen\" color=\"7\"/></item>",
       [](const Theme& t) { return t.itemFill; }, 7},
      {"header fill", "<header><fill color=\"3\" border=\"4\"/></header>",
       [](const Theme& t) { return t.headerFill + t.headerBorder * 100; }, 403},
      {"selected header fill", "<header><fill state=\"selected\" color=\"3\" border=\"4\"/></header>",
       [](const Theme& t) { return t.headerFillSelected + t.headerBorderSelected * 100; }, 403},
      {"title colour", "<item><font text=\"title\" color=\"9\"/></item>",
       [](const Theme& t) { return t.titleColor; }, 9},
      {"selected title colour", "<item><font text=\"title\" state=\"selected\" color=\"9\"/></item>",
       [](const Theme& t) { return t.titleColorSelected; }, 9},
      {"selected title takes no size",
       "<item><font text=\"title\" state=\"selected\" size=\"12\"/></item>",
       [](const Theme& t) { return static_cast<uint32_t>(t.titleSize); }, 0},
      {"title size", "<item><font text=\"title\" size=\"12\"/></item>",
       [](const Theme& t) { return static_cast<uint32_t>(t.titleSize); }, 12},
      {"timestamp", "<item><font text=\"timestamp\" size=\"70\" color=\"2\"/></item>",
       [](const Theme& t) { return t.timestampColor * 1000 + static_cast<uint32_t>(t.timestampSize); },
       2070},
      {"selected timestamp",
       "<item><font text=\"timestamp\" state=\"selected\" color=\"2\"/></item>",
       [](const Theme& t) { return t.timestampColorSelected; }, 2},
      {"selected summary", "<item><font text=\"summary\" state=\"selected\" color=\"2\"/></item>",
       [](const Theme& t) { return t.summaryColorSelected; }, 2},
      {"unselected summary colour has no setting",
       "<item><font text=\"summary\" color=\"2\" size=\"11\"/></item>",
       [](const Theme& t) { return t.summaryColorSelected * 1000 + static_cast<uint32_t>(t.summarySize); },
       11},
      {"selected hyperlink", "<item><font text=\"hyperlink\" state=\"selected\" color=\"4\"/></item>",
       [](const Theme& t) { return t.hyperlinkColorSelected; }, 4},
      {"unselected hyperlink ignored", "<item><font text=\"hyperlink\" color=\"4\"/></item>",
       [](const Theme& t) { return t.hyperlinkColorSelected; }, 0},
      {"header title", "<header><font text=\"title\" color=\"5\"/></header>",
       [](const Theme& t) { return t.headerTitleColor; }, 5},
      {"selected header title", "<header><font text=\"title\" state=\"selected\" color=\"5\"/></header>",
       [](const Theme& t) { return t.headerTitleColorSelected; }, 5},
      {"channel menu, state ignored", "<menu><font text=\"channel\" state=\"selected\" size=\"7\"/></menu>",
       [](const Theme& t) { return static_cast<uint32_t>(t.channelMenuSize); }, 7},
      {"font outside item is ignored", "<font text=\"title\" color=\"9\"/>",
       [](const Theme& t) { return t.titleColor; }, 0},
      {"only the direct parent counts", "<item><list><font text=\"title\" color=\"9\"/></list></item>",
       [](const Theme& t) { return t.titleColor; }, 0},
      {"header font of another text", "<header><font text=\"summary\" color=\"9\"/></header>",
       [](const Theme& t) { return t.headerTitleColor; }, 0},
      {"capitals and mixed case",
       "<ItEm><FONT STATE=\"SeLeCtEd\" TEXT=\"TiTlE\" COLOR=\"0x00ABCDEF\"/></ItEm>",
       [](const Theme& t) { return t.titleColorSelected; }, 0xABCDEF},
      {"mixed-case fill and window", "<WINDOW Color=\"1\"/><Header><Fill State=\"SELECTED\" Color=\"2\"/></Header>",
       [](const Theme& t) { return t.background * 10 + t.headerFillSelected; }, 12},
      {"unknown attributes are skipped", "<window colour=\"1\" color=\"2\" shade=\"3\"/>",
       [](const Theme& t) { return t.background; }, 2},
  };
  // Every body here is well formed, so a missing theme is a hard failure for that row; each row
  // reads its own document, so no values carry over from one row to the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<Theme> theme = ReadThemeDocument(Doc(row.body));
    ASSERT_TRUE(theme.has_value());
    EXPECT_EQ(row.field(*theme), row.expected);
  }
}

// Attribute values are decoded: the UTF-8 bytes C3 A9 become U+00E9, &amp; becomes &, and faces
// keep their inner spaces.
TEST_F(ThemeFileTest, FacesAndNamesAreText) {
  const std::optional<Theme> theme = ReadThemeDocument(
      "<theme name=\"Caf\xC3\xA9 &amp; Bar\"><item><font text=\"title\" face=\"DejaVu Serif\"/>"
      "<font text=\"timestamp\" face=\"Mono\"/><font text=\"summary\" face=\"Sans\"/></item>"
      "<menu><font text=\"channel\" face=\"Menu Face\"/></menu></theme>");
  ASSERT_TRUE(theme.has_value());
  EXPECT_EQ(theme->name, u"Caf\u00E9 & Bar");
  EXPECT_EQ(theme->titleFace, u"DejaVu Serif");
  EXPECT_EQ(theme->timestampFace, u"Mono");
  EXPECT_EQ(theme->summaryFace, u"Sans");
  EXPECT_EQ(theme->channelMenuFace, u"Menu Face");
}

// Reading starts over at each theme element, so the first theme's window colour 1 and item fill 2
// are gone; only the second theme's name and selected fill 3 remain.
TEST_F(ThemeFileTest, TheLastThemeElementGivesTheRecord) {
  const std::optional<Theme> theme = ReadThemeDocument(
      "<themes><theme name=\"first\"><window color=\"1\"/><item><fill color=\"2\"/></item></theme>"
      "<theme name=\"second\"><item><fill state=\"selected\" color=\"3\"/></item></theme></themes>");
  ASSERT_TRUE(theme.has_value());
  EXPECT_EQ(theme->name, u"second");
  EXPECT_EQ(theme->background, 0u);  // the first one's values are lost
  EXPECT_EQ(theme->itemFill, 0u);
  EXPECT_EQ(theme->itemFillSelected, 3u);
}

// Elements deeper than depth 63 are skipped, but reading goes on, so the window that follows the
// deep branch, back at depth 2, is still read.
TEST_F(ThemeFileTest, ElementsNestedTooDeepAreIgnored) {
  // The font is the child of an item element at depth `itemDepth` (the theme is depth 1).
  auto nested = [](int itemDepth) {
    // The loop adds itemDepth - 2 boxes at depths 2 to itemDepth - 1, so the item lands at
    // itemDepth; close is built by prepending so the end tags come in reverse order. For 62: 60
    // boxes, the item at 62, the font at 63.
    std::string open, close;
    for (int d = 2; d < itemDepth; ++d) {
      open += "<box>";
      close = "</box>" + close;
    }
    return "<theme name=\"deep\">" + open + "<item><font text=\"title\" color=\"9\"/></item>" +
           close + "<window color=\"4\"/></theme>";
  };
  const std::optional<Theme> fits = ReadThemeDocument(nested(62));  // font at depth 63
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->titleColor, 9u);
  const std::optional<Theme> deeper = ReadThemeDocument(nested(63));  // font at depth 64
  ASSERT_TRUE(deeper.has_value());
  EXPECT_EQ(deeper->titleColor, 0u);
  EXPECT_EQ(deeper->background, 4u);  // what follows at a shallower depth still counts
}

// A break met before any theme element gives nothing; a break met after one ends reading and keeps
// what was read. In the mismatched row the stray end tag stops the reader, so the later window 8
// is never seen and the background stays 7.
TEST_F(ThemeFileTest, BadDocumentsGiveNothingOrWhatWasReadBeforeTheBreak) {
  struct Row {
    const char* what;
    std::string bytes;
    // Whether a theme is expected at all; background is compared only when one comes back.
    bool theme;
    uint32_t background;
  };
  // Each entity is ten references to the one before, so the name would expand to 30 times 10^7 =
  // 300,000,000 characters; such a document must give no theme, not even its window colour.
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE theme [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
      "<theme name=\"&h;\"><window color=\"1\"/></theme>";
  const Row rows[] = {
      {"empty", "", false, 0},
      {"not XML", "This is not a theme.\n", false, 0},
      {"binary", std::string("\x00\x01\xFF\xFE\x89PNG", 8), false, 0},
      {"no theme element", "<themes><window color=\"1\"/></themes>", false, 0},
      {"values before the theme element are lost", "<x><window color=\"1\"/><theme/></x>", true, 0},
      {"cut short", "<theme name=\"a\"><window color=\"7\"/><item><fill", true, 7},
      {"broken after a value", "<theme name=\"a\"><window color=\"7\"/><x a=1/></theme>", true, 7},
      {"mismatched end tag", "<theme><window color=\"7\"/></item><window color=\"8\"/>", true, 7},
      {"broken before the theme element", "<x <theme name=\"a\"/>", false, 0},
      {"entity expansion", bomb, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<Theme> theme = ReadThemeDocument(row.bytes);
    EXPECT_EQ(theme.has_value(), row.theme);
    if (theme) {
      EXPECT_EQ(theme->background, row.background);
    }
  }
}

// The encoding follows the declaration when there is one, a byte order mark when there is one, and
// UTF-8 otherwise; a declared single-byte encoding maps each byte to one UTF-16 unit.
TEST_F(ThemeFileTest, EncodingsAsTheDeclarationNamesThem) {
  // FF FE is the little-endian UTF-16 byte order mark, each ASCII character is followed by a zero
  // byte, and E9 00 is the single unit U+00E9.
  static constexpr char kUtf16Theme[] =
      "\xFF\xFE<\0t\0h\0e\0m\0e\0 \0n\0a\0m\0e\0=\0\"\0\xE9\0\"\0/\0>\0";
  struct Row {
    const char* what;
    std::string bytes;
    std::u16string name;
  };
  // The UTF-16 row's string is built with an explicit length: sizeof counts the literal's closing
  // NUL, hence the minus one, and a bare const char* constructor would stop at the zero byte right
  // after the <.
  const Row rows[] = {
      {"UTF-8 without a declaration", "<theme name=\"Caf\xC3\xA9\"/>", u"Caf\u00E9"},
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><theme name=\"Caf\xE9\"/>",
       u"Caf\u00E9"},
      {"windows-1251, through a byte map",
       "<?xml version=\"1.0\" encoding=\"windows-1251\"?><theme name=\"\xD2\xE5\xEC\xE0\"/>",
       u"\u0422\u0435\u043C\u0430"},
      {"UTF-16 with a byte order mark",
       std::string(kUtf16Theme, sizeof kUtf16Theme - 1),
       u"\u00E9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<Theme> theme = ReadThemeDocument(row.bytes);
    ASSERT_TRUE(theme.has_value());
    EXPECT_EQ(theme->name, row.name);
  }
}

// LoadTheme takes a bare file name and reads it from the themes folder that Write fills, while
// ThemesFolder reports that folder as a device path with backslashes and a trailing separator; a
// file that is not there gives nothing.
TEST_F(ThemeFileTest, LoadThemeReadsTheProgramsThemesFolder) {
  EXPECT_EQ(ThemesFolder(), u"\\Program Files\\Nubrel\\themes\\");
  Write("Blue.theme", "<theme name=\"Blue\"><window color=\"0xFF0000\"/></theme>");
  const std::optional<Theme> theme = LoadTheme(u"Blue.theme");
  ASSERT_TRUE(theme.has_value());
  EXPECT_EQ(theme->name, u"Blue");
  EXPECT_EQ(theme->background, 0xFF0000u);
  EXPECT_FALSE(LoadTheme(u"Missing.theme").has_value());
}

TEST_F(ThemeFileTest, LargeFilesAreNotRead) {
  // 10 MB of a well-formed theme: refused by its size before it is read at all.
  const std::string head = "<theme name=\"Huge\"><window color=\"1\"/>";
  // The 10 MiB of spaces sit inside the theme element, so the file is well formed and is refused
  // only for its size.
  std::string huge = head + std::string(10 * 1024 * 1024, ' ') + "</theme>";
  Write("Huge.theme", huge);
  EXPECT_FALSE(LoadTheme(u"Huge.theme").has_value());
  // Just within the limit it is a theme like any other.
  std::string large = head + "</theme>";
  // Spaces are inserted after head, inside the theme element, to bring the text to exactly
  // kLargestThemeFile bytes; this count needs kLargestThemeFile to be at least head plus the end
  // tag. The file being accepted shows the limit includes its own value.
  large.insert(head.size(), kLargestThemeFile - large.size(), ' ');
  ASSERT_EQ(large.size(), kLargestThemeFile);
  Write("Large.theme", large);
  EXPECT_TRUE(LoadTheme(u"Large.theme").has_value());
  // The reader itself is linear in what it is given: 10 MB in memory reads to its end.
  const std::optional<Theme> inMemory = ReadThemeDocument(huge);
  ASSERT_TRUE(inMemory.has_value());
  EXPECT_EQ(inMemory->background, 1u);
}

}  // namespace
}  // namespace nubrel::testing
