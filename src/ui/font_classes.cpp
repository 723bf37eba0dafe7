// Font classes: the settings behind each class, the character height rule, and the per-class
// cache of fonts and their metrics.
#include "ui/font_classes.h"

#include <QFontDatabase>
#include <QString>

#include <algorithm>
#include <optional>

#include "core/settings.h"

namespace nubrel {

namespace {

// Bumped by DropCachedFonts; a cache made before the bump starts again.
uint64_t droppedFontsGeneration = 0;

// These are used for any class whose face bits match none of the four settings: 11.5 points, held
// in tenths.
constexpr int kDefaultSizeTenths = 115;
constexpr char16_t kDefaultFace[] = u"Tahoma";

}  // namespace

// Tenths of a point become pixels at 720 tenths per inch. For example, 115 at 96 dpi gives 11040 /
// 720 = 15 (15.33, truncated). The 64-bit product keeps large sizes from overflowing.
int CharacterHeight(int sizeTenths, int logicalDpiY) {
  return static_cast<int>(static_cast<int64_t>(sizeTenths) * logicalDpiY / 720);
}

FontDescription DescribeFontClass(FontClass fontClass, int logicalDpiY) {
  FontDescription description;
  // Only the face bits choose the settings; the style bits are applied after the switch, whatever
  // the face.
  switch (fontClass & kFontFaceMask) {
    case kFontTitle:
      description.face = TitleFontFace();
      description.sizeTenths = TitleFontSize();
      description.clearType = ClearType();
      break;
    case kFontTimestamp:
      description.face = TimestampFontFace();
      description.sizeTenths = TimestampFontSize();
      description.clearType = ClearType();
      break;
    case kFontSummary:
      description.face = SummaryFontFace();
      description.sizeTenths = SummaryFontSize();
      description.clearType = ClearType();
      break;
    case kFontChannelMenu:
      description.face = ChannelMenuFontFace();
      description.sizeTenths = ChannelMenuFontSize();
      // The channel-menu font ignores the ClearType setting.
      description.clearType = false;
      break;
    default:
      description.face = kDefaultFace;
      description.sizeTenths = kDefaultSizeTenths;
      description.clearType = true;
      break;
  }
  description.pixelHeight = CharacterHeight(description.sizeTenths, logicalDpiY);
  description.bold = (fontClass & kFontBold) != 0;
  description.italic = (fontClass & kFontItalic) != 0;
  description.underline = (fontClass & kFontUnderline) != 0;
  description.strikeOut = (fontClass & kFontStrikeOut) != 0;
  description.fixedPitch = (fontClass & kFontFixedPitch) != 0;
  return description;
}

QFont MakeFont(const FontDescription& description) {
  QFont font;
  if (description.fixedPitch) {
    // A proportional face asked for fixed pitch gets the system's fixed-pitch family, as the
    // device's font mapper would substitute one.
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
  } else {
    font = QFont(QString::fromStdU16String(description.face));
  }
  // A size that rounds to zero or below becomes 1 pixel, because Qt does not accept a pixel size
  // under 1.
  font.setPixelSize(description.pixelHeight > 0 ? description.pixelHeight : 1);
  font.setWeight(description.bold ? QFont::Bold : QFont::Normal);
  font.setItalic(description.italic);
  font.setUnderline(description.underline);
  font.setStrikeOut(description.strikeOut);
  font.setStyleStrategy(description.clearType ? QFont::PreferAntialias : QFont::PreferDefault);
  // With kerning off, a run's width does not depend on pairs of neighbouring characters.
  font.setKerning(false);
  return font;
}

// ---- The cache ----

struct FontClasses::Entry {
  QFont font;
  // The metrics are optional because QFontMetrics has no default constructor; they are built from
  // the finished font in Get.
  std::optional<QFontMetrics> qtMetrics;
  TextMetrics metrics;
  // Character advances by 256-character page; -1 not asked for yet.
  std::array<std::unique_ptr<std::array<int16_t, 256>>, 256> advances;
};

// A dpi of zero or below falls back to 96. Recording the current generation makes a new cache
// start out valid.
FontClasses::FontClasses(int logicalDpiY)
    : dpi_(logicalDpiY > 0 ? logicalDpiY : 96), generation_(droppedFontsGeneration) {}

FontClasses::~FontClasses() = default;

FontClasses::Entry& FontClasses::Get(FontClass fontClass) {
  // Every cache checks the shared counter on each lookup, so one DropCachedFonts call empties all
  // caches lazily. References returned before the reset then point at freed entries.
  if (generation_ != droppedFontsGeneration) {
    for (auto& entry : entries_) entry.reset();
    generation_ = droppedFontsGeneration;
  }
  std::unique_ptr<Entry>& slot = entries_[fontClass];
  if (!slot) {
    auto entry = std::make_unique<Entry>();
    entry->font = MakeFont(DescribeFontClass(fontClass, dpi_));
    entry->qtMetrics.emplace(entry->font);
    entry->metrics.ascent = entry->qtMetrics->ascent();
    entry->metrics.descent = entry->qtMetrics->descent();
    // The height is ascent plus descent, with no leading.
    entry->metrics.height = entry->metrics.ascent + entry->metrics.descent;
    entry->metrics.averageCharWidth = entry->qtMetrics->averageCharWidth();
    slot = std::move(entry);
  }
  return *slot;
}

const QFont& FontClasses::Font(FontClass fontClass) { return Get(fontClass).font; }
const QFontMetrics& FontClasses::QtMetrics(FontClass fontClass) { return *Get(fontClass).qtMetrics; }
const TextMetrics& FontClasses::Metrics(FontClass fontClass) { return Get(fontClass).metrics; }

int FontClasses::Advance(FontClass fontClass, char16_t c) {
  Entry& entry = Get(fontClass);
  // The high byte picks the page and the low byte the slot, so U+00E9 is page 0, slot 0xE9. A page
  // is allocated only when one of its characters is first measured.
  auto& page = entry.advances[c >> 8];
  if (!page) {
    page = std::make_unique<std::array<int16_t, 256>>();
    page->fill(-1);
  }
  int16_t& advance = (*page)[c & 0xFF];
  // -1 means not yet measured. A measured advance is clamped to 0 or more, so a zero width is
  // cached too.
  if (advance < 0) {
    advance = static_cast<int16_t>(std::clamp(entry.qtMetrics->horizontalAdvance(QChar(c)), 0, 32767));
  }
  return advance;
}

// This only bumps the counter; each cache discards its entries on its next Get.
void DropCachedFonts() { ++droppedFontsGeneration; }

// ---- The measurer ----

int FontMetricsMeasurer::Width(FontClass fontClass, std::u16string_view text) {
  // Empty text returns 0 without building a string.
  if (text.empty()) return 0;
  const QString run = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  // The whole run is measured by Qt, not summed from the Advance cache.
  return fonts_.QtMetrics(fontClass).horizontalAdvance(run);
}

}  // namespace nubrel
