// Reading theme files and listing the themes folder. No toolkit here: the reader is Expat over
// the bytes of one file, so tests and fuzzing feed it documents directly.
#include <expat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <new>

#include "core/startup_state.h"
#include "feeds/encodings.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "shared/file_open.h"
#include "shared/text.h"
#include "ui/themes.h"

namespace nubrel {

namespace {

// Ends in a backslash because ThemesFolder() is joined straight to the program folder, and
// LoadTheme joins file names straight onto the result with no separator of its own.
constexpr char16_t kThemesFolderName[] = u"themes\\";
// The pattern handed to FindFiles in ListThemes; it can also match a folder whose name ends in
// ".theme", which ListThemes skips.
constexpr char16_t kThemePattern[] = u"*.theme";
// Stripped from a file name to make the shown name when a theme carries no usable name of its own.
constexpr char16_t kThemeExtension[] = u".theme";

// The deepest an element may sit and still be read; deeper ones are ignored with what they hold.
constexpr size_t kDeepestElement = 63;

// ---- Names ----

bool SameAsciiNoCase(std::string_view a, std::string_view b) {
  // Unequal lengths fail at once; after that only 'A' to 'Z' are folded, so every other byte,
  // including each byte of a UTF-8 sequence, must match exactly: "Theme" equals "THEME", but "é"
  // never equals "É".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// kUnknown stands for any name outside the table and for "no parent" at the top level, so both
// fall into the default cases of ReadFill and OnStart.
enum class Element : uint8_t {
  kUnknown,
  kTheme,
  kWindow,
  kItem,
  kHeader,
  kMenu,
  kList,
  kBar,
  kFill,
  kFont,
};

// A linear search over the nine spellings, without regard to ASCII case: "FILL" and "Fill" both
// give kFill.
Element ElementNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, Element> kElements[] = {
      {"theme", Element::kTheme}, {"window", Element::kWindow}, {"item", Element::kItem},
      {"header", Element::kHeader}, {"menu", Element::kMenu},   {"list", Element::kList},
      {"bar", Element::kBar},       {"fill", Element::kFill},   {"font", Element::kFont},
  };
  for (const auto& [spelling, element] : kElements) {
    if (SameAsciiNoCase(name, spelling)) return element;
  }
  return Element::kUnknown;
}

// The attributes a theme element may carry, each at most once (Expat refuses repeats).
struct Attributes {
  const char* name = nullptr;
  const char* state = nullptr;
  const char* text = nullptr;
  const char* face = nullptr;
  const char* size = nullptr;
  const char* color = nullptr;
  const char* border = nullptr;

  // Any other state value, for example "normal", or no state at all, counts as unselected.
  bool selected() const { return state != nullptr && SameAsciiNoCase(state, "selected"); }
  bool textIs(std::string_view what) const {
    return text != nullptr && SameAsciiNoCase(text, what);
  }
};

// Expat hands a null-terminated array of name/value pairs. The pointers kept here point into
// Expat's buffers, which last only for the callback, so OnStart uses them before it returns.
// Attribute names outside the seven are ignored.
Attributes ReadAttributes(const XML_Char** pairs) {
  Attributes found;
  for (const XML_Char** pair = pairs; pair != nullptr && pair[0] != nullptr; pair += 2) {
    const std::string_view name = pair[0];
    const char* value = pair[1];
    if (SameAsciiNoCase(name, "name")) found.name = value;
    else if (SameAsciiNoCase(name, "state")) found.state = value;
    else if (SameAsciiNoCase(name, "text")) found.text = value;
    else if (SameAsciiNoCase(name, "face")) found.face = value;
    else if (SameAsciiNoCase(name, "size")) found.size = value;
    else if (SameAsciiNoCase(name, "color")) found.color = value;
    else if (SameAsciiNoCase(name, "border")) found.border = value;
  }
  return found;
}

// A missing attribute leaves the field untouched, so it keeps its zero default or the value an
// earlier element set; an attribute that is present but holds no digits sets 0.
void SetNumber(const char* text, uint32_t& field) {
  if (text != nullptr) field = ParseThemeNumber(text);
}
void SetSize(const char* text, int32_t& field) {
  // The unsigned value is reinterpreted as signed: "-5" parses to 4294967291, which becomes -5
  // here; the setter in ApplyTheme then decides whether it is taken.
  if (text != nullptr) field = static_cast<int32_t>(ParseThemeNumber(text));
}
// Expat reports values in UTF-8 whatever the document's own encoding, so converting from UTF-8
// fits every file.
void SetFace(const char* text, std::u16string& field) {
  if (text != nullptr) field = FromUtf8(text);
}

// ---- The reading ----

struct ThemeReader {
  // Kept so that OnStart can stop the parse when an allocation fails.
  XML_Parser parser = nullptr;
  // Collects values in document order; OnStart resets it at each "theme" element.
  Theme theme;
  // ReadThemeDocument returns nothing unless this is set.
  bool sawTheme = false;
  // Set only by OnStart's catch; ReadThemeDocument then throws away whatever was read.
  bool outOfMemory = false;
  // The elements open at each depth up to kDeepestElement; `depth` counts every open element,
  // those too deep to be kept included.
  std::array<Element, kDeepestElement> open{};
  size_t depth = 0;

  // The enclosing element of the one about to open: open[0], usually "theme", when depth is 1. The
  // min clamps the index for elements past the kept range; OnStart returns before using that
  // parent.
  Element Parent() const {
    return depth == 0 ? Element::kUnknown : open[std::min(depth, kDeepestElement) - 1];
  }
};

// Only the parent decides the meaning of a fill. Under item or header the state picks the selected
// or unselected pair; under anything else, including theme, window or an unknown element, only
// color counts and sets the background, so a border there is ignored.
void ReadFill(Theme& theme, Element parent, const Attributes& a) {
  const bool selected = a.selected();
  switch (parent) {
    case Element::kItem:
      SetNumber(a.color, selected ? theme.itemFillSelected : theme.itemFill);
      SetNumber(a.border, selected ? theme.itemBorderSelected : theme.itemBorder);
      break;
    case Element::kHeader:
      SetNumber(a.color, selected ? theme.headerFillSelected : theme.headerFill);
      SetNumber(a.border, selected ? theme.headerBorderSelected : theme.headerBorder);
      break;
    default:
      SetNumber(a.color, theme.background);
      break;
  }
}

// A selected font carries only a colour, while face and size are read only from the unselected
// form. Hyperlink has no unselected setting at all, and a font with no text attribute sets
// nothing.
void ReadItemFont(Theme& theme, const Attributes& a) {
  const bool selected = a.selected();
  if (a.textIs("title")) {
    if (selected) {
      SetNumber(a.color, theme.titleColorSelected);
    } else {
      SetFace(a.face, theme.titleFace);
      SetSize(a.size, theme.titleSize);
      SetNumber(a.color, theme.titleColor);
    }
  } else if (a.textIs("timestamp")) {
    if (selected) {
      SetNumber(a.color, theme.timestampColorSelected);
    } else {
      SetFace(a.face, theme.timestampFace);
      SetSize(a.size, theme.timestampSize);
      SetNumber(a.color, theme.timestampColor);
    }
  } else if (a.textIs("summary")) {
    if (selected) {
      SetNumber(a.color, theme.summaryColorSelected);
    } else {
      // The unselected summary colour has no setting of its own: read and left.
      SetFace(a.face, theme.summaryFace);
      SetSize(a.size, theme.summarySize);
    }
  } else if (a.textIs("hyperlink")) {
    if (selected) SetNumber(a.color, theme.hyperlinkColorSelected);
  }
}

// Fonts under theme, window, list, bar, fill or an unknown element set nothing.
void ReadFont(Theme& theme, Element parent, const Attributes& a) {
  if (parent == Element::kItem) {
    ReadItemFont(theme, a);
  } else if (parent == Element::kHeader) {
    if (a.textIs("title")) {
      SetNumber(a.color, a.selected() ? theme.headerTitleColorSelected : theme.headerTitleColor);
    }
  } else if (parent == Element::kMenu) {
    if (a.textIs("channel")) {
      SetFace(a.face, theme.channelMenuFace);
      SetSize(a.size, theme.channelMenuSize);
    }
  }
}

// Expat calls this once for each opening tag, with the attribute array belonging to that tag.
void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** pairs) {
  auto* reader = static_cast<ThemeReader*>(data);
  // Read before the count goes up, so it is the enclosing element and not this one.
  const Element parent = reader->Parent();
  // The count rises even for elements too deep to keep, so each OnEnd decrement matches an
  // increment here.
  const size_t depth = reader->depth++;
  // Once an element sits at index 63, every element inside it also has a depth of 63 or more, so
  // the whole subtree is skipped.
  if (depth >= kDeepestElement) return;
  const Element element = ElementNamed(name);
  // Recorded before the switch, even for unknown names, so that children see this element as their
  // parent.
  reader->open[depth] = element;
  // FromUtf8 and the Theme assignment can allocate. Catching the exception here keeps it from
  // unwinding through Expat's C frames; the failure is recorded instead.
  try {
    const Attributes a = ReadAttributes(pairs);
    switch (element) {
      case Element::kTheme:
        // A later theme element starts afresh: the values read before it are lost.
        reader->theme = Theme();
        reader->sawTheme = true;
        SetFace(a.name, reader->theme.name);
        break;
      case Element::kWindow:
        // Writes the same field as a fill outside item and header, so whichever of the two comes
        // last in the document wins.
        SetNumber(a.color, reader->theme.background);
        break;
      case Element::kFill:
        ReadFill(reader->theme, parent, a);
        break;
      case Element::kFont:
        ReadFont(reader->theme, parent, a);
        break;
      default:
        break;  // containers and unknown elements carry nothing themselves
    }
  } catch (const std::bad_alloc&) {
    reader->outOfMemory = true;
    // XML_FALSE makes the stop final: XML_Parse returns with an error, and ReadThemeDocument sees
    // outOfMemory.
    XML_StopParser(reader->parser, XML_FALSE);
  }
}

void XMLCALL OnEnd(void* data, const XML_Char* /*name*/) {
  auto* reader = static_cast<ThemeReader*>(data);
  // The guard keeps the unsigned count from wrapping below zero.
  if (reader->depth > 0) --reader->depth;
}

}  // namespace

uint32_t ParseThemeNumber(std::string_view text) {
  size_t i = 0;
  // Past the end this yields '\0', which is neither white space nor a digit, so every scan below
  // stops there without a separate bounds check.
  auto at = [&](size_t k) { return k < text.size() ? text[k] : '\0'; };
  while (at(i) == ' ' || at(i) == '\t' || at(i) == '\n' || at(i) == '\r' || at(i) == '\v' ||
         at(i) == '\f') {
    ++i;
  }
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') {
    negative = at(i) == '-';
    ++i;
  }
  uint32_t base = 10;
  // "0x" switches to hexadecimal only when a hex digit follows. Otherwise a leading 0 means octal:
  // "0x1F" gives 31 and "017" gives 15, while "0xg" reads only its "0" and gives 0, and "09" stops
  // at the 9 and gives 0.
  if (at(i) == '0') {
    const char next = at(i + 1);
    const char after = at(i + 2);
    const bool hexDigitAfter = (after >= '0' && after <= '9') || (after >= 'a' && after <= 'f') ||
                               (after >= 'A' && after <= 'F');
    if ((next == 'x' || next == 'X') && hexDigitAfter) {
      base = 16;
      i += 2;
    } else {
      base = 8;  // "0" alone reads as 0 in any base
    }
  }
  uint64_t value = 0;
  bool overflow = false;
  // The letters a to f are accepted first and then checked against the base, so the decimal "12a"
  // stops at the 'a' and gives 12.
  for (;; ++i) {
    const char c = at(i);
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    if (digit >= base) break;
    // Before each step the value is at most UINT32_MAX, so value * 16 + 15 still fits in 64 bits.
    value = value * base + digit;
    if (value > UINT32_MAX) {
      overflow = true;
      value = UINT32_MAX;  // keep reading the digits; the answer is settled
    }
  }
  // Overflow wins over the sign: "-99999999999" also gives 0xFFFFFFFF.
  if (overflow) return UINT32_MAX;
  const auto result = static_cast<uint32_t>(value);
  // Negation wraps modulo 2^32: "-1" gives 0xFFFFFFFF.
  return negative ? static_cast<uint32_t>(0u - result) : result;
}

std::optional<Theme> ReadThemeDocument(std::string_view bytes) {
  try {
    // XML_Parse takes an int length, so a document longer than INT_MAX cannot be passed in one
    // call.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
    // The code page found in the bytes, with UTF-8 as the fallback passed here, decides which
    // Expat parser is made.
    ExpatParser parser = CreateExpatParserFor(documentCodePage(bytes, kCodePageUtf8));
    if (!parser) return std::nullopt;
    // Lives on this stack frame as Expat's user data. That is enough because the single final
    // XML_Parse call below makes every callback before it returns.
    ThemeReader reader;
    reader.parser = parser.get();
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    // A parse error ends the reading; what was read before it stands.
    (void)XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
    // Without a "theme" element the document yields nothing, even when it parsed without error.
    if (reader.outOfMemory || !reader.sawTheme) return std::nullopt;
    return std::move(reader.theme);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::u16string ThemesFolder() {
  return ProgramFolderOf(platform::OwnProgramPath()) + kThemesFolderName;
}

std::optional<Theme> LoadTheme(std::u16string_view fileName) {
  try {
    // The file name is joined as given; no separator is added or checked.
    const std::u16string path = ThemesFolder() + std::u16string(fileName);
    platform::FileHandle file = OpenFileWithRetry(path, platform::kAccessRead,
                                                  platform::kShareRead,
                                                  platform::Disposition::kOpenExisting);
    if (!file.IsOpen()) return std::nullopt;
    uint64_t size = 0;
    if (platform::GetFileSize(file, size) != platform::kErrorSuccess) return std::nullopt;
    // Checked before allocating, so an empty file or one over 256 KiB costs no buffer.
    if (size == 0 || size > kLargestThemeFile) return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t total = 0;
    // A single read may return fewer bytes than asked, so reading continues until the buffer is
    // full or a read returns nothing.
    while (total < bytes.size()) {
      size_t read = 0;
      if (platform::ReadFile(file, bytes.data() + total, bytes.size() - total, read) !=
          platform::kErrorSuccess) {
        return std::nullopt;
      }
      if (read == 0) break;  // the file shrank while we read: what is there is the document
      total += read;
    }
    // Trims the buffer when the loop stopped early, so the parser never sees the unread zero
    // bytes.
    bytes.resize(total);
    return ReadThemeDocument(bytes);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::vector<ThemeEntry> ListThemes() {
  std::vector<ThemeEntry> entries;
  // Captured before the folder is scanned; "Current" has an empty fileName.
  Theme current = CurrentTheme();
  std::u16string currentName = current.name;
  // The name is copied out first because current is moved into the same entry.
  entries.push_back({std::move(currentName), {}, std::move(current)});

  std::vector<platform::FindData> found;
  // A failed search, as with a missing folder, leaves the list holding "Current" alone.
  if (platform::FindFiles(ThemesFolder() + kThemePattern, found) != platform::kErrorSuccess) {
    return entries;
  }
  std::vector<ThemeEntry> files;
  for (const platform::FindData& data : found) {
    if ((data.attributes & platform::kFileAttributeDirectory) != 0) continue;
    std::optional<Theme> theme = LoadTheme(data.name);
    if (!theme) continue;
    // TrimView turns a name of only white space into an empty one, which takes the file-name path
    // below.
    std::u16string shown(TrimView(theme->name));
    if (shown.empty()) {
      shown = data.name;
      if (EndsWithNoCase(shown, kThemeExtension)) {
        // ".theme" is 6 characters, so "Paper.THEME" (11) is cut to "Paper" (5).
        shown.resize(shown.size() - std::char_traits<char16_t>::length(kThemeExtension));
      }
    }
    files.push_back({std::move(shown), data.name, std::move(*theme)});
  }
  // Two files with the same shown name are ordered by file name, which keeps their order from
  // depending on what the file system returned.
  std::sort(files.begin(), files.end(), [](const ThemeEntry& a, const ThemeEntry& b) {
    const int byName = CompareNoCase(a.shown, b.shown);
    if (byName != 0) return byName < 0;
    return CompareNoCase(a.fileName, b.fileName) < 0;
  });
  // Appended after the sort, so "Current" stays first whatever its name.
  for (ThemeEntry& entry : files) entries.push_back(std::move(entry));
  return entries;
}

}  // namespace nubrel
