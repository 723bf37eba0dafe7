// Image strips from SVG pictures: a row of equal square frames (busy animation frames, folder
// and channel pictures, toolbar pictures) rendered at the size the screen needs.
#pragma once

#include <QPixmap>
#include <QString>

namespace shell {

// Renders the SVG file at `path` (a host path) into a transparent strip `count` frames wide:
// iconSize × count by iconSize device-independent pixels, the picture stretched over the whole
// strip (draw a strip's SVG with a width of count times its height). iconSize is final: callers
// pass Scaled(16) and the like. A null pixmap when the file is missing or not a valid SVG, or
// for a size or count below 1. Interface thread (QPixmap).
QPixmap RenderSvgStrip(const QString& path, int iconSize, int count);

}  // namespace shell
