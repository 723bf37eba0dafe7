// The one seam through which row layout measures text: the font classes' bits, the four numbers
// layout needs of a font, and the TextMeasurer interface. The view measures with the toolkit's
// font metrics (font_classes.h, FontMetricsMeasurer); layout tests measure with a deterministic
// measurer, so every position they check can be worked out by hand. Nothing here includes Qt.
#pragma once

#include <cstdint>
#include <string_view>

namespace nubrel {

// ---- Font classes ----
// Every font of the item list is named by an 8-bit class: style bits 0-4, and in bits 5-7 which
// settings give its face and size.

using FontClass = uint8_t;

inline constexpr FontClass kFontBold = 0x01;        // weight 700, else 400
inline constexpr FontClass kFontItalic = 0x02;
inline constexpr FontClass kFontUnderline = 0x04;
inline constexpr FontClass kFontStrikeOut = 0x08;
inline constexpr FontClass kFontFixedPitch = 0x10;  // else variable pitch
inline constexpr FontClass kFontStyleMask = 0x1F;

inline constexpr FontClass kFontDefault = 0;        // "Tahoma", 11.5 points
inline constexpr FontClass kFontTitle = 32;         // titleFontFace, titleFontSize
inline constexpr FontClass kFontTimestamp = 64;     // timestampFontFace, timestampFontSize
inline constexpr FontClass kFontSummary = 96;       // summaryFontFace, summaryFontSize
inline constexpr FontClass kFontChannelMenu = 128;  // channelMenuFontFace, channelMenuFontSize
inline constexpr FontClass kFontFaceMask = 0xE0;

// ---- Measuring ----

// What layout needs of a font, in pixels. height = ascent + descent is one line.
struct TextMetrics {
  int height = 0;
  int ascent = 0;
  int descent = 0;
  int averageCharWidth = 0;
};

// Measures text in a font class. Implementations cache per class; callers on the interface
// thread only. Widths are of the run as drawn (a run is drawn in one piece from its left edge).
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual TextMetrics Metrics(FontClass fontClass) = 0;
  // The advance of the whole run; 0 for an empty one.
  virtual int Width(FontClass fontClass, std::u16string_view text) = 0;
  // The advance of one character on its own, without shaping: cheap. Layout adds these up only
  // to guess how much of a text fits a line, and then measures the run it draws with Width, so
  // a guess that is off costs time, never a wrong width. The default measures it as a run.
  virtual int CharacterAdvance(FontClass fontClass, char16_t c) {
    return Width(fontClass, std::u16string_view(&c, 1));
  }
};

}  // namespace nubrel
