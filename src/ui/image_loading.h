// Decoding the pictures the reader keeps: stored item and body pictures, channel images and
// favicons (GIF, JPEG, PNG, BMP, WebP and ICO, through the toolkit's image decoders, whatever
// the file's name says: stored pictures are all named ".gif"), the transparent colour of a GIF,
// icons from icon files, and the program's own pictures (the SVGs in its "icons\" folder) as
// icons of any size.
//
// Stored files come from the network: a file that does not decode, claims a size no screen
// needs or is larger than any picture worth showing gives no picture and a text saying why,
// before anything large is allocated. Interface thread for the pixmaps; LoadImageFile and
// GifTransparentColor work on any thread (QImage only).
#pragma once

#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/colors.h"

class QIODevice;

namespace nubrel {

// The largest picture decoded: 32 mebipixels (128 MB as 32-bit pixels, a little more than
// 5,792 pixels square). Larger pictures are refused from their header, before decoding.
inline constexpr int64_t kImagePixelLimit = int64_t{32} * 1024 * 1024;
// The largest stored file read for a picture, and for an icon.
inline constexpr int64_t kImageFileLimit = int64_t{64} * 1024 * 1024;
inline constexpr int64_t kIconFileLimit = int64_t{1024} * 1024;

// What LoadImageFile gives: the picture, or the reason there is none.
struct LoadedImage {
  QImage image;                            // null when the file gave no picture
  std::optional<ColorRef> transparent;     // when asked for: the GIF's transparent colour
  std::u16string error;                    // when image is null: why, for the user

  bool ok() const { return !image.isNull(); }
  int width() const { return image.width(); }
  int height() const { return image.height(); }
};

// Decodes the picture of a device path (opened as every file is, waiting for a storage card).
// The type comes from the contents. With wantTransparent, a GIF89a's transparent colour is
// found too (GifTransparentColor). Never throws; a failure leaves image null with error set.
LoadedImage LoadImageFile(std::u16string_view path, bool wantTransparent = false);
// The same on bytes already read (the type, again, from the contents).
LoadedImage DecodeImageBytes(const QByteArray& bytes, bool wantTransparent = false);

// The transparent colour of a GIF89a: the colour-table entry that the first graphic control
// extension before the first image marks transparent. None for other files, GIF87a, a GIF
// without one, or a colour index outside the global table. Reads from the device's start and
// leaves it positioned at its start again.
std::optional<ColorRef> GifTransparentColor(QIODevice& file);

// A picture as an icon of size x size pixels: stretched smoothly, keeping its proportions,
// centred on a transparent square. Null for a null picture or a size below 1.
QPixmap IconFromImage(const QImage& image, int size);

// An icon of size x size pixels from an icon file (a favicon; PNG or another picture type
// under an icon's name serves as well): of the file's images, the smallest at least as large as
// the size, else the largest, stretched to the size with its transparency. Null when the file is
// missing, larger than kIconFileLimit or not a picture.
QPixmap IconFromIcoFile(std::u16string_view path, int size);

// The program's own pictures by their resource numbers, drawn from the SVG sources of its
// "icons\" folder.
inline constexpr int kBitmapChannelLarge = 209;       // a channel, 32 and above
inline constexpr int kIconEnclosureSmall = 213;       // an enclosure type without its own icon
inline constexpr int kIconEnclosureLarge = 214;       // the same on double-density screens
inline constexpr int kBitmapChannelSmall = 233;       // a channel, below 32
inline constexpr int kBitmapFolder = 234;             // a folder
inline constexpr int kBitmapClippings = 235;          // the Clippings channel
// The picture of a resource number as an icon of size x size pixels (pass a scaled size);
// null for an unknown number, a size below 1, or a picture missing from the program's folder.
QPixmap IconFromBitmapResource(int resourceId, int size);

}  // namespace nubrel
