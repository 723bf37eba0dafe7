// The fonts of the item list by class: what face and size each class takes from the settings,
// the character height for the screen's logical DPI, and the cache that creates a class's font
// on first use and keeps it with its metrics. Also the measurer the view lays rows out with.
// The class bits are text_measurer.h's; drawing is row_painter.h's.
//
// Threads: the interface thread only (fonts are toolkit objects).
#pragma once

#include <QFont>
#include <QFontMetrics>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/text_measurer.h"

namespace nubrel {

// ---- What a class asks for ----

// The face, size and style of a class as the settings give them now.
struct FontDescription {
  std::u16string face;
  int sizeTenths = 0;   // tenths of a point
  int pixelHeight = 0;  // CharacterHeight(sizeTenths, dpi)
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  bool fixedPitch = false;
  bool clearType = false;  // ClearType quality: the toolkit's antialiasing is asked for
};

// The character height in pixels of a size in tenths of a point: size x DPI / 720, truncated.
int CharacterHeight(int sizeTenths, int logicalDpiY);

// Bits 5-7 choose face and size (32 title, 64 timestamp, 96 summary, 128 channel menu, anything
// else the default "Tahoma" 11.5 pt); bits 0-4 the style. Title, timestamp and summary use
// ClearType quality when "clearType" is set, the channel menu never, the default class always.
FontDescription DescribeFontClass(FontClass fontClass, int logicalDpiY);

// The toolkit font for a description (fixed pitch takes the system's fixed-pitch family).
QFont MakeFont(const FontDescription& description);

// ---- The cache ----

// Every class's font and metrics, created on first use and kept. A view owns one for the DPI of
// its screen; the painter and the measurer share it. Kerning is off, as on the device, so a
// run is as wide as its characters' advances and layout's guesses are nearly always right.
class FontClasses {
 public:
  explicit FontClasses(int logicalDpiY);
  ~FontClasses();
  FontClasses(const FontClasses&) = delete;
  FontClasses& operator=(const FontClasses&) = delete;

  const QFont& Font(FontClass fontClass);
  const QFontMetrics& QtMetrics(FontClass fontClass);
  const TextMetrics& Metrics(FontClass fontClass);
  // A character's own advance in the class's font, kept once asked for.
  int Advance(FontClass fontClass, char16_t c);
  int logicalDpi() const { return dpi_; }

 private:
  struct Entry;
  Entry& Get(FontClass fontClass);

  int dpi_;
  uint64_t generation_ = 0;  // DroppedFontsGeneration() when the entries were made
  std::array<std::unique_ptr<Entry>, 256> entries_;
};

// Drops the fonts of every FontClasses (a theme was applied, or a font setting changed): each
// is made again from the settings on its next use.
void DropCachedFonts();

// ---- The view's measurer ----

class FontMetricsMeasurer : public TextMeasurer {
 public:
  explicit FontMetricsMeasurer(FontClasses& fonts) : fonts_(fonts) {}
  TextMetrics Metrics(FontClass fontClass) override { return fonts_.Metrics(fontClass); }
  int Width(FontClass fontClass, std::u16string_view text) override;
  int CharacterAdvance(FontClass fontClass, char16_t c) override {
    return fonts_.Advance(fontClass, c);
  }

 private:
  FontClasses& fonts_;
};

}  // namespace nubrel
