// Decoding stored pictures and making icons (image_loading.h).
#include "ui/image_loading.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "core/string_table.h"
#include "platform/device_errors.h"
#include "platform/files.h"
#include "shared/file_open.h"
#include "shared/text.h"
#include "shell/svg_strip.h"
#include "ui/row_layout.h"
#include "ui/ui_icons.h"

namespace nubrel {

namespace {

constexpr int kStringPictureUnreadable = 3620;  // "... cannot be read: %s"
constexpr int kStringPictureDamaged = 3621;
constexpr int kStringPictureTooLarge = 3622;      // "%d by %d pixels"
constexpr int kStringPictureFileTooLarge = 3623;  // "%s" (a size text)

LoadedImage Failure(std::u16string error) {
  LoadedImage result;
  result.error = std::move(error);
  return result;
}

// Reads a whole file of at most `limit` bytes; an empty result with `error` set otherwise.
QByteArray ReadWholeFile(std::u16string_view path, int64_t limit, std::u16string& error) {
  platform::DeviceError openError = 0;
  platform::FileHandle file = OpenFileWithRetry(path, platform::kAccessRead, platform::kShareRead,
                                                platform::Disposition::kOpenExisting,
                                                platform::kFileAttributeNormal, &openError);
  if (!file.IsOpen()) {
    error = FormatString(LoadStringText(kStringPictureUnreadable),
                         platform::SystemErrorText(openError));
    return {};
  }
  uint64_t size = 0;
  if (const platform::DeviceError sizeError = platform::GetFileSize(file, size); sizeError != 0) {
    error = FormatString(LoadStringText(kStringPictureUnreadable),
                         platform::SystemErrorText(sizeError));
    return {};
  }
  if (size > static_cast<uint64_t>(limit)) {
    error = FormatString(LoadStringText(kStringPictureFileTooLarge),
                         SizeText(static_cast<int64_t>(size)));
    return {};
  }
  QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
  size_t total = 0;
  while (total < size) {
    size_t read = 0;
    const platform::DeviceError readError =
        platform::ReadFile(file, bytes.data() + total, static_cast<size_t>(size) - total, read);
    if (readError != 0) {
      error = FormatString(LoadStringText(kStringPictureUnreadable),
                           platform::SystemErrorText(readError));
      return {};
    }
    if (read == 0) break;  // the file shrank while it was read: decode what there is
    total += read;
  }
  bytes.truncate(static_cast<qsizetype>(total));
  return bytes;
}

// A reader on the buffer that decides the type from the contents and never allocates more than a
// picture of kImagePixelLimit pixels needs (with room for the decoder's own rows).
void PrepareReader(QImageReader& reader) {
  reader.setDecideFormatFromContent(true);
  reader.setAllocationLimit(static_cast<int>(kImagePixelLimit * 4 / (1024 * 1024)) + 16);
}

bool TooLarge(const QSize& size) {
  return size.isValid() &&
         static_cast<int64_t>(size.width()) * size.height() > kImagePixelLimit;
}

std::u16string TooLargeText(const QSize& size) {
  return FormatString(LoadStringText(kStringPictureTooLarge), size.width(), size.height());
}

}  // namespace

// ---- Icons from pictures ----

QPixmap IconFromImage(const QImage& image, int size) {
  if (image.isNull() || size < 1) return {};
  QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
  square.fill(Qt::transparent);
  const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPainter painter(&square);
  painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
  painter.end();
  return QPixmap::fromImage(square);
}

// ---- Pictures ----

LoadedImage DecodeImageBytes(const QByteArray& bytes, bool wantTransparent) {
  QByteArray data = bytes;  // the buffer needs a non-const array; shares the bytes
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return Failure(LoadStringText(kStringPictureDamaged));
  LoadedImage result;
  if (wantTransparent) result.transparent = GifTransparentColor(buffer);
  QImageReader reader(&buffer);
  PrepareReader(reader);
  if (!reader.canRead()) return Failure(LoadStringText(kStringPictureDamaged));
  const QSize announced = reader.size();
  if (TooLarge(announced)) return Failure(TooLargeText(announced));
  QImage image = reader.read();
  if (image.isNull() || image.width() < 1 || image.height() < 1) {
    // Also a picture whose header hid its size and whose decoder then asked for more than the
    // reader's allocation limit.
    return Failure(LoadStringText(kStringPictureDamaged));
  }
  result.image = std::move(image);
  return result;
}

LoadedImage LoadImageFile(std::u16string_view path, bool wantTransparent) {
  std::u16string error;
  const QByteArray bytes = ReadWholeFile(path, kImageFileLimit, error);
  if (!error.empty()) return Failure(std::move(error));
  return DecodeImageBytes(bytes, wantTransparent);
}

// ---- The transparent colour of a GIF ----

std::optional<ColorRef> GifTransparentColor(QIODevice& file) {
  std::optional<ColorRef> found;
  if (!file.seek(0)) return found;
  auto readByte = [&file](int& value) {
    char c = 0;
    if (!file.getChar(&c)) return false;
    value = static_cast<unsigned char>(c);
    return true;
  };
  const QByteArray header = file.read(13);
  if (header.size() == 13 && header.startsWith("GIF89a")) {
    const int flags = static_cast<unsigned char>(header[10]);
    QByteArray table;
    if (flags & 0x80) table = file.read(3 * (qint64{1} << ((flags & 7) + 1)));
    // Extensions up to the first image (or anything else): a graphic control block of 4 bytes
    // decides; every other extension's sub-blocks are skipped up to their terminator.
    int introducer = 0;
    while (readByte(introducer) && introducer == '!') {
      int label = 0;
      int blockSize = 0;
      if (!readByte(label) || !readByte(blockSize)) break;
      if (label == 0xF9 && blockSize == 4) {
        const QByteArray control = file.read(4);
        if (control.size() == 4 && (control[0] & 1)) {
          const int index = static_cast<unsigned char>(control[3]);
          if (3 * index + 2 < table.size()) {
            found = Rgb(static_cast<unsigned char>(table[3 * index]),
                        static_cast<unsigned char>(table[3 * index + 1]),
                        static_cast<unsigned char>(table[3 * index + 2]));
          }
        }
        break;
      }
      bool ended = false;
      while (blockSize > 0) {
        if (file.skip(blockSize) != blockSize || !readByte(blockSize)) {
          ended = true;
          break;
        }
      }
      if (ended) break;
    }
  }
  file.seek(0);
  return found;
}

// ---- Icons ----

QPixmap IconFromIcoFile(std::u16string_view path, int size) {
  if (size < 1) return {};
  std::u16string error;
  QByteArray bytes = ReadWholeFile(path, kIconFileLimit, error);
  if (!error.empty() || bytes.isEmpty()) return {};
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  std::vector<QSize> sizes;
  {
    QImageReader reader(&buffer);
    PrepareReader(reader);
    if (!reader.canRead()) return {};
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
      if (i > 0 && !reader.jumpToImage(i)) break;
      sizes.push_back(reader.size());
    }
  }
  // The image that loses least when stretched: the smallest at least as large as the size, else
  // the largest there is.
  int chosen = -1;
  int chosenSide = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (!sizes[i].isValid() || TooLarge(sizes[i])) continue;
    const int side = std::max(sizes[i].width(), sizes[i].height());
    const bool better = chosen < 0 ||
                        (side >= size ? chosenSide < size || side < chosenSide
                                      : chosenSide < size && side > chosenSide);
    if (better) {
      chosen = static_cast<int>(i);
      chosenSide = side;
    }
  }
  if (chosen < 0) return {};
  buffer.seek(0);
  QImageReader reader(&buffer);
  PrepareReader(reader);
  if (chosen > 0 && !reader.jumpToImage(chosen)) return {};
  const QImage image = reader.read();
  return IconFromImage(image, size);
}

QPixmap IconFromBitmapResource(int resourceId, int size) {
  if (size < 1) return {};
  const char16_t* file = nullptr;
  switch (resourceId) {
    case kBitmapChannelSmall:
    case kBitmapChannelLarge:
      file = u"channel.svg";
      break;
    case kBitmapFolder:
      file = u"folder.svg";
      break;
    case kBitmapClippings:
      file = u"clippings.svg";
      break;
    case kIconEnclosureSmall:
    case kIconEnclosureLarge:
      file = u"enclosure.svg";
      break;
    default:
      return {};
  }
  static std::map<std::pair<int, int>, QPixmap> rendered;
  const auto key = std::make_pair(resourceId, size);
  auto found = rendered.find(key);
  if (found != rendered.end()) return found->second;
  QPixmap icon = shell::RenderSvgStrip(IconHostPath(file), size, 1);
  // A missing picture is looked for again next time (the program folder may be mounted later).
  if (!icon.isNull()) rendered.emplace(key, icon);
  return icon;
}

}  // namespace nubrel
