// Colour arithmetic of the interface: 0x00BBGGRR colours to hue, saturation and value and back,
// and the vertical gradient the navigator bar is painted with. Which colours a theme picks is the
// theme's; this file only converts and fills.
#pragma once

#include <cstdint>
#include <vector>

class QPainter;
class QRect;
class QColor;

namespace nubrel {

// A colour as the reader stores it: 0x00BBGGRR.
using ColorRef = uint32_t;

inline constexpr ColorRef Rgb(int r, int g, int b) {
  return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr int RedOf(ColorRef c) { return static_cast<int>(c & 0xFF); }
inline constexpr int GreenOf(ColorRef c) { return static_cast<int>((c >> 8) & 0xFF); }
inline constexpr int BlueOf(ColorRef c) { return static_cast<int>((c >> 16) & 0xFF); }

QColor ToQColor(ColorRef color);

// ---- Hue, saturation, value ----

// hue in degrees, 0 <= hue < 360; saturation and value 0 to 1.
struct Hsv {
  double hue = 0;
  double saturation = 0;
  double value = 0;
};

// value = the largest channel / 255; saturation = (max - min) / max, 0 for a grey (whose hue is
// then 0); hue by the usual sector formula from the differences to the largest channel.
Hsv RgbToHsv(ColorRef color);

// The sector formula on hue / 60 (360 counts as 0), each channel times 255 and truncated.
// A saturation of 0 is grey at the value.
ColorRef HsvToRgb(const Hsv& hsv);

// ---- Gradient ----

// The colour of each one-pixel row of a gradient `rows` high: hue, saturation and value run
// linearly from `top` (first row) to `bottom` (last row). Hue is interpolated as a plain number,
// never around the circle. Empty for rows <= 0; one row is `top`.
std::vector<ColorRef> GradientRows(ColorRef top, ColorRef bottom, int rows);

// Fills `rect` row by row with GradientRows over its height.
void GradientFill(QPainter& painter, const QRect& rect, ColorRef top, ColorRef bottom);

}  // namespace nubrel
