// Themes: a named set of the 25 appearance settings (the list's colours and the faces and sizes
// of its fonts), read from the small XML files in the "themes" folder of the program's own
// folder, listed for the Appearance page, applied through each setting's own setter, and
// captured from the settings as the "Current" entry that Cancel applies again.
//
// The theme file (names of elements and attributes, and the values "selected", "title",
// "timestamp", "summary", "hyperlink" and "channel", compared without regard to ASCII case):
//
//   <theme name="Paper">
//     <window color="0xB0B0B0"/>                       the list's background
//     <item>
//       <fill state="selected" color="..." border="..."/>   selected item rows
//       <fill color="..." border="..."/>                    other item rows
//       <font text="title" face="Tahoma" size="9" color="..."/>
//       <font text="title" state="selected" color="..."/>
//       ... text="timestamp" likewise; text="summary": face and size, or the selected colour;
//       text="hyperlink" state="selected": the colour of links
//     </item>
//     <header> fills as in item; <font text="title" [state="selected"] color="..."/> </header>
//     <menu><font text="channel" face="..." size="..."/></menu>
//   </theme>
//
// Only an element's direct parent gives it its meaning: a "fill" outside "item" and "header"
// colours the background, and a "font" anywhere but where the table above puts it is ignored.
// Other elements are skipped with their attributes (their children still count, with the
// unknown element as their parent); elements nested deeper than 63 are ignored with all they
// hold. Numbers are C integer literals (decimal, "0x" hexadecimal, leading-"0" octal); colours
// are 0x00BBGGRR; sizes are tenths of a point, or whole points below 10. The last "theme" element
// of a file gives its theme. A document that breaks off keeps what was read before the break.
// The encoding is the one the XML declaration names, UTF-8 without one.
//
// Nothing here needs the toolkit except ApplyTheme's dropping of the cached fonts.
// Threads: the interface thread (ApplyTheme changes settings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrel {

struct FeedItem;

// Every value zero (or empty) until the file sets it. A colour the file leaves out is applied as
// black; a face or size it leaves out leaves that setting as it is.
struct Theme {
  std::u16string name;

  uint32_t background = 0;  // backgroundColor

  uint32_t itemFillSelected = 0;    // selectedItemBackgroundColor
  uint32_t itemBorderSelected = 0;  // selectedItemHighlightColor
  uint32_t itemFill = 0;            // itemBackgroundColor
  uint32_t itemBorder = 0;          // itemHighlightColor

  uint32_t titleColorSelected = 0;  // titleFontColor
  std::u16string titleFace;         // titleFontFace
  int32_t titleSize = 0;            // titleFontSize
  uint32_t titleColor = 0;          // inactiveTitleFontColor

  uint32_t timestampColorSelected = 0;  // timestampFontColor
  std::u16string timestampFace;         // timestampFontFace
  int32_t timestampSize = 0;            // timestampFontSize
  uint32_t timestampColor = 0;          // inactiveTimestampFontColor

  uint32_t summaryColorSelected = 0;  // summaryFontColor
  std::u16string summaryFace;         // summaryFontFace
  int32_t summarySize = 0;            // summaryFontSize

  uint32_t hyperlinkColorSelected = 0;  // hyperlinkFontColor

  uint32_t headerFillSelected = 0;    // selectedHeaderBackgroundColor
  uint32_t headerBorderSelected = 0;  // selectedHeaderHighlightColor
  uint32_t headerFill = 0;            // headerBackgroundColor
  uint32_t headerBorder = 0;          // headerHighlightColor

  uint32_t headerTitleColorSelected = 0;  // headerFontColor
  uint32_t headerTitleColor = 0;          // inactiveHeaderFontColor

  std::u16string channelMenuFace;  // channelMenuFontFace
  int32_t channelMenuSize = 0;     // channelMenuFontSize

  bool operator==(const Theme&) const = default;
};

// A theme file larger than this is not read (a real one is a few hundred bytes; this keeps a
// stray large file in the folder from stalling the Appearance page).
inline constexpr size_t kLargestThemeFile = 256 * 1024;

// ---- Reading ----

// A number as the theme file writes it, read like C's strtoul on a 32-bit unsigned long:
// white space, an optional sign, then "0x"/"0X" hexadecimal, a leading "0" octal, or decimal, up
// to the first character that is not a digit of the base. No digits read as 0; a value beyond 32
// bits as 0xFFFFFFFF; a "-" negates modulo 2^32 (so a size "-5" is refused by its setter).
uint32_t ParseThemeNumber(std::string_view text);

// The theme a document holds: the last "theme" element's values, or nothing when the document
// has no "theme" element before it ends or breaks off. Never throws; bounded by the document.
std::optional<Theme> ReadThemeDocument(std::string_view bytes);

// "\Program Files\Nubrel\themes\" (the folder of this program's device path, then "themes\").
std::u16string ThemesFolder();

// Reads the file `fileName` of ThemesFolder(). Nothing when it cannot be read, is empty, is
// larger than kLargestThemeFile or holds no "theme" element.
std::optional<Theme> LoadTheme(std::u16string_view fileName);

// ---- Listing ----

struct ThemeEntry {
  std::u16string shown;     // what the list shows
  std::u16string fileName;  // empty for "Current"
  Theme theme;
};

// "Current" (CurrentTheme()) first, then one entry per "*.theme" file of ThemesFolder() that
// LoadTheme reads, sorted by the shown name without regard to case (then by file name), whatever
// order the file system lists them in. A theme without a name (or a name of only white space)
// is shown by its file name without ".theme". A missing folder leaves only "Current".
std::vector<ThemeEntry> ListThemes();

// ---- Applying ----

// The 25 settings as they are now, named "Current" (string 3142); faces copied.
Theme CurrentTheme();

// Stores the 25 values through their setters, in a fixed order: every colour as it is (one the
// file left out is black), a face only when not empty, a size only when its setter takes it
// (60 to 160 tenths, or 6 to 16 whole points). Then every cached font is dropped, so the next
// layout makes its fonts from the new settings. The caller rebuilds what it shows.
void ApplyTheme(const Theme& theme);

// ---- The preview's item ----

// "This is a sample title" / "This is a sample summary" (strings 3143 and 3144), dated now, read
// state undetermined and new (flags 0x26), in no list.
std::unique_ptr<FeedItem> MakeSampleItem();

}  // namespace nubrel
