/*
 * Converts colours between the packed 0x00BBGGRR form, Qt colours and hue/saturation/value, and
 * paints vertical gradients from them. GradientFill asks GradientRows for one colour per pixel
 * row. GradientRows converts both ends with RgbToHsv, blends them, and turns each row back with
 * HsvToRgb, whose channels pass through ToChannel. Nothing is kept between calls.
 */
#include "ui/colors.h"

#include <QColor>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace nubrel {
namespace {

// Truncates a channel of 0..1 to 0..255. The tiny bias keeps a channel that is mathematically
// whole (128/255 * 255) from losing one to rounding error in the division before it, so that a
// colour converted to HSV and back comes back unchanged.
int ToChannel(double unit) {
  const int channel = static_cast<int>(unit * 255.0 + 1e-7);
  return std::clamp(channel, 0, 255);
}

}  // namespace

QColor ToQColor(ColorRef color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

Hsv RgbToHsv(ColorRef color) {
  const double r = RedOf(color) / 255.0;
  const double g = GreenOf(color) / 255.0;
  const double b = BlueOf(color) / 255.0;
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  Hsv hsv;
  hsv.value = max;
  // All three channels are equal here. Each is an integer divided by 255, so the comparison is
  // exact, and delta below is never zero.
  if (max == min) return hsv;  // grey: no saturation, hue 0
  const double delta = max - min;
  hsv.saturation = delta / max;
  double hue;
  if (max == r) {
    hue = 60.0 * (g - b) / delta;
  } else if (max == g) {
    hue = 60.0 * (b - r) / delta + 120.0;
  } else {
    hue = 60.0 * (r - g) / delta + 240.0;
  }
  // When red is largest and blue exceeds green, the formula goes negative: r=1, g=0, b=0.5 gives
  // -30, stored as 330.
  if (hue < 0) hue += 360.0;
  if (hue >= 360.0) hue -= 360.0;
  hsv.hue = hue;
  return hsv;
}

ColorRef HsvToRgb(const Hsv& hsv) {
  const double v = hsv.value;
  if (hsv.saturation <= 0) {
    const int grey = ToChannel(v);
    return Rgb(grey, grey, grey);
  }
  double h = hsv.hue >= 360.0 ? 0.0 : hsv.hue;
  h /= 60.0;
  // The clamp keeps the switch within its six cases.
  const int sector = std::clamp(static_cast<int>(h), 0, 5);
  const double f = h - sector;
  const double s = hsv.saturation;
  const double p = v * (1 - s);
  const double q = v * (1 - s * f);
  const double t = v * (1 - s * (1 - f));
  double r = 0, g = 0, b = 0;
  // Example: hue 330, s=1, v=1 gives h=5.5, sector 5 and f=0.5, so p=0 and q=0.5. That yields
  // Rgb(255, 0, 127), since ToChannel truncates 127.5.
  switch (sector) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
  }
  return Rgb(ToChannel(r), ToChannel(g), ToChannel(b));
}

std::vector<ColorRef> GradientRows(ColorRef top, ColorRef bottom, int rows) {
  std::vector<ColorRef> colors;
  if (rows <= 0) return colors;
  colors.reserve(static_cast<size_t>(rows));
  const Hsv from = RgbToHsv(top);
  const Hsv to = RgbToHsv(bottom);
  // One row gives steps 1 and t=0, so the only row is `top` and nothing divides by zero. Three
  // rows give t = 0, 0.5 and 1.
  const int steps = std::max(rows - 1, 1);
  for (int row = 0; row < rows; ++row) {
    const double t = static_cast<double>(row) / steps;
    Hsv at;
    at.hue = from.hue + (to.hue - from.hue) * t;
    at.saturation = from.saturation + (to.saturation - from.saturation) * t;
    at.value = from.value + (to.value - from.value) * t;
    colors.push_back(HsvToRgb(at));
  }
  return colors;
}

void GradientFill(QPainter& painter, const QRect& rect, ColorRef top, ColorRef bottom) {
  // A rect of zero or negative height yields no rows, so nothing is painted.
  const std::vector<ColorRef> rows = GradientRows(top, bottom, rect.height());
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    painter.fillRect(QRect(rect.left(), rect.top() + row, rect.width(), 1), ToQColor(rows[row]));
  }
}

}  // namespace nubrel
