// The display scale factor: 1 on an ordinary screen, 2 on a double-density one. Every pixel
// measure the reader draws with (bar heights, margins, icon sizes) goes through Scaled. Qt's own
// device-pixel ratio on high-DPI desktops is Qt's business and independent of this factor.
#pragma once

namespace shell {

// 2 when the primary screen reports more than 96 logical pixels per inch horizontally, else 1.
// Decided the first time it is asked once a QGuiApplication with a screen exists, and kept for
// the rest of the process; before that it answers 1 without deciding.
int ScaleFactor();

// n pixels of an ordinary screen on this one: n × ScaleFactor().
inline int Scaled(int n) { return n * ScaleFactor(); }

}  // namespace shell
