// Small picture files made in the tests: GIFs written byte by byte (the toolkit writes none),
// icon files with several images, pictures in the toolkit's own formats, and headers that claim
// sizes no picture should have.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/crc32.h"

namespace nubrel::testing {

// ---- GIF ----

struct GifSpec {
  bool gif89 = true;
  std::vector<QRgb> palette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                               qRgb(255, 255, 0)};  // 4 entries: the global table
  bool globalTable = true;
  int transparentIndex = -1;   // a graphic control extension that marks this index; -1 none
  bool controlWithoutTransparency = false;  // a graphic control extension with the flag clear
  bool loopExtensionFirst = false;  // an application extension of two sub-blocks before it
  int width = 2;
  int height = 2;
  std::vector<int> pixels = {0, 1, 2, 3};  // palette indices, rows top first
};

// The LZW stream of a 4-colour picture without compression: a clear code before every two
// pixels keeps every code 3 bits wide.
inline std::string GifImageData(const std::vector<int>& pixels) {
  std::string out;
  uint32_t accumulator = 0;
  int bits = 0;
  auto emit = [&](int code) {
    accumulator |= static_cast<uint32_t>(code) << bits;
    bits += 3;
    while (bits >= 8) {
      out.push_back(static_cast<char>(accumulator & 0xFF));
      accumulator >>= 8;
      bits -= 8;
    }
  };
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i % 2 == 0) emit(4);  // clear
    emit(pixels[i]);
  }
  emit(5);  // end
  if (bits > 0) out.push_back(static_cast<char>(accumulator & 0xFF));
  return out;
}

inline QByteArray MakeGif(const GifSpec& spec) {
  std::string gif = spec.gif89 ? "GIF89a" : "GIF87a";
  auto word = [&gif](int value) {
    gif.push_back(static_cast<char>(value & 0xFF));
    gif.push_back(static_cast<char>((value >> 8) & 0xFF));
  };
  word(spec.width);
  word(spec.height);
  gif.push_back(static_cast<char>(spec.globalTable ? 0x80 | 0x01 : 0x00));  // 4 entries
  gif.push_back('\0');  // background
  gif.push_back('\0');  // aspect
  if (spec.globalTable) {
    for (QRgb c : spec.palette) {
      gif.push_back(static_cast<char>(qRed(c)));
      gif.push_back(static_cast<char>(qGreen(c)));
      gif.push_back(static_cast<char>(qBlue(c)));
    }
  }
  if (spec.loopExtensionFirst) {
    gif += std::string("\x21\xFF\x0B", 3) + "NETSCAPE2.0" + std::string("\x03\x01\x00\x00\x00", 5);
  }
  if (spec.transparentIndex >= 0 || spec.controlWithoutTransparency) {
    gif += std::string("\x21\xF9\x04", 3);
    gif.push_back(static_cast<char>(spec.transparentIndex >= 0 ? 0x01 : 0x00));
    gif += std::string("\x00\x00", 2);
    gif.push_back(static_cast<char>(std::max(0, spec.transparentIndex)));
    gif.push_back('\0');
  }
  gif.push_back(',');
  word(0);
  word(0);
  word(spec.width);
  word(spec.height);
  gif.push_back('\0');  // no local table
  gif.push_back('\x02');  // minimum code size: 4 colours
  const std::string data = GifImageData(spec.pixels);
  for (size_t at = 0; at < data.size(); at += 255) {
    const std::string block = data.substr(at, 255);
    gif.push_back(static_cast<char>(block.size()));
    gif += block;
  }
  gif.push_back('\0');
  gif.push_back(';');
  return QByteArray(gif.data(), static_cast<qsizetype>(gif.size()));
}

// ---- Pictures in the toolkit's formats ----

// A width x height picture of one colour.
inline QImage SolidImage(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

inline QByteArray Encode(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

// ---- Icon files ----

// An icon file of 32-bit images (a colour part bottom row first, then an all-zero mask), one per
// entry: each a square of its size in its colour. With `pngEntries`, each image is stored as
// PNG inside the icon file instead, as large favicons are.
struct IconEntry {
  int size;
  QColor color;
};

// Little-endian words appended to a byte string.
struct LittleEndian {
  std::string& out;
  void Word(uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  void Dword(uint32_t v) {
    Word(v & 0xFFFF);
    Word(v >> 16);
  }
};

inline std::string IconDib(const IconEntry& e) {
  std::string dib;
  LittleEndian le{dib};
  le.Dword(40);  // header size
  le.Dword(static_cast<uint32_t>(e.size));
  le.Dword(static_cast<uint32_t>(e.size * 2));  // colour part and mask
  le.Word(1);
  le.Word(32);
  for (int i = 0; i < 6; ++i) le.Dword(0);  // compression, sizes, resolutions, colours
  for (int i = 0; i < e.size * e.size; ++i) {
    dib.push_back(static_cast<char>(e.color.blue()));
    dib.push_back(static_cast<char>(e.color.green()));
    dib.push_back(static_cast<char>(e.color.red()));
    dib.push_back(static_cast<char>(0xFF));
  }
  const int maskRow = ((e.size + 31) / 32) * 4;
  dib.append(static_cast<size_t>(maskRow * e.size), '\0');
  return dib;
}

inline QByteArray MakeIco(const std::vector<IconEntry>& entries, bool pngEntries = false) {
  std::vector<std::string> images;
  for (const IconEntry& e : entries) {
    if (pngEntries) {
      const QByteArray png = Encode(SolidImage(e.size, e.size, e.color), "png");
      images.emplace_back(png.constData(), static_cast<size_t>(png.size()));
    } else {
      images.push_back(IconDib(e));
    }
  }
  std::string out;
  LittleEndian le{out};
  le.Word(0);  // reserved
  le.Word(1);  // an icon
  le.Word(static_cast<uint32_t>(entries.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const int size = entries[i].size;
    out.push_back(static_cast<char>(size >= 256 ? 0 : size));
    out.push_back(static_cast<char>(size >= 256 ? 0 : size));
    out.push_back('\0');  // colours
    out.push_back('\0');  // reserved
    le.Word(1);           // planes
    le.Word(32);          // bits
    le.Dword(static_cast<uint32_t>(images[i].size()));
    le.Dword(offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const std::string& image : images) out += image;
  return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

// ---- Headers that claim too much ----

// A PNG of one pixel whose header claims width x height (the header's checksum made right, so
// only the size is wrong).
inline QByteArray PngClaiming(int width, int height) {
  QByteArray png = Encode(SolidImage(1, 1, Qt::red), "png");
  auto put32 = [&png](int at, uint32_t v) {
    png[at] = static_cast<char>(v >> 24);
    png[at + 1] = static_cast<char>((v >> 16) & 0xFF);
    png[at + 2] = static_cast<char>((v >> 8) & 0xFF);
    png[at + 3] = static_cast<char>(v & 0xFF);
  };
  // Signature (8), IHDR length (4), "IHDR" (4) at 12, width at 16, height at 20, CRC at 29.
  put32(16, static_cast<uint32_t>(width));
  put32(20, static_cast<uint32_t>(height));
  const uint32_t crc = Crc32(png.constData() + 12, 17, kCrc32StandardStart);
  put32(29, crc);
  return png;
}

// A BMP of a few bytes whose header claims width x height at 24 bits.
inline QByteArray BmpClaiming(int width, int height) {
  QByteArray bmp = Encode(SolidImage(2, 2, Qt::blue).convertToFormat(QImage::Format_RGB888), "bmp");
  auto put32 = [&bmp](int at, int32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  };
  put32(18, width);
  put32(22, height);
  return bmp;
}

}  // namespace nubrel::testing
