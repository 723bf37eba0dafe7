// Reading a whole document as UTF-8 for the repair pass: UTF-8 checked sequence by sequence, the
// designed table's code pages through the byte maps Expat gets from expat_encodings.cpp, every
// other charset through iconv. Whatever a charset gives no character for is read as windows-1252,
// the usual truth about a mislabelled feed. Which code page a document is in is
// charset_aliases.cpp's question; this file only reads.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "feeds/encodings.h"
#include "platform/code_pages.h"
#include "platform/utf.h"

namespace nubrel {

namespace {

// Bytes 0x80-0x9F of windows-1252. The five it leaves unassigned stay the C1 characters of the
// same number, as the designed 1252 map passes them (expat_encodings.cpp).
constexpr std::array<char16_t, 32> kWindows1252C1 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendWindows1252(std::string& out, uint8_t byte) {
  platform::AppendUtf8(out, byte >= 0x80 && byte < 0xA0 ? kWindows1252C1[byte - 0x80] : byte);
}

// ---- UTF-8 ----

// The length of the well-formed UTF-8 sequence at p (no overlongs, no surrogates, nothing past
// U+10FFFF: what Expat accepts), or 0.
size_t Utf8SequenceLength(const uint8_t* p, size_t left) {
  const uint8_t b = p[0];
  auto trail = [&](size_t k) { return k < left && (p[k] & 0xC0) == 0x80; };
  if (b >= 0xC2 && b <= 0xDF) return trail(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!trail(1) || !trail(2)) return 0;
    if (b == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (b == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!trail(1) || !trail(2) || !trail(3)) return 0;
    if (b == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (b == 0xF4 && p[1] >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

void DecodeUtf8(std::string_view bytes, std::string& out, size_t& fallbacks) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  size_t i = 0;
  while (i < size) {
    size_t run = i;
    while (run < size && p[run] < 0x80) ++run;
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i >= size) break;
    const size_t length = Utf8SequenceLength(p + i, size - i);
    if (length == 0) {
      AppendWindows1252(out, p[i]);
      ++fallbacks;
      ++i;
    } else {
      out.append(bytes.data() + i, length);
      i += length;
    }
  }
}

// ---- The designed table's code pages ----

bool IsCharacter(int entry) {
  return entry >= 0 && entry != 0xFFFE && entry != 0xFFFF && !(entry >= 0xD800 && entry <= 0xDFFF);
}

bool DecodeWithByteMap(std::string_view bytes, int32_t codePage, std::string& out,
                       size_t& fallbacks) {
  int map[256];
  const char* name = nameOfCodePage(codePage);
  if (name == nullptr || expatEncodingFor(name, map) == kNoCodePage) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  for (size_t i = 0; i < size;) {
    const int entry = map[p[i]];
    if (IsCharacter(entry)) {
      platform::AppendUtf8(out, static_cast<char32_t>(entry));
      ++i;
      continue;
    }
    char16_t c = 0;
    if (entry == -2 && i + 1 < size &&
        platform::DoubleByteToWide(static_cast<uint32_t>(codePage), p[i], p[i + 1], c) == 0 &&
        IsCharacter(c)) {
      platform::AppendUtf8(out, c);
      i += 2;
      continue;
    }
    AppendWindows1252(out, p[i]);
    ++fallbacks;
    ++i;
  }
  return true;
}

// ---- iconv ----

struct IconvRow {
  int32_t codePage;
  const char* iconvName;
};

// Code pages outside the designed table, as glibc's iconv names them.
constexpr IconvRow kIconvNames[] = {
    {kCodePageUtf16, "UTF-16"},        {kCodePageUtf16Le, "UTF-16LE"},
    {kCodePageUtf16Be, "UTF-16BE"},    {kCodePageUtf32Le, "UTF-32LE"},
    {kCodePageUtf32Be, "UTF-32BE"},    {437, "IBM437"},
    {850, "IBM850"},                   {852, "IBM852"},
    {855, "IBM855"},                   {857, "IBM857"},
    {860, "IBM860"},                   {861, "IBM861"},
    {862, "IBM862"},                   {863, "IBM863"},
    {864, "IBM864"},                   {865, "IBM865"},
    {866, "IBM866"},                   {869, "IBM869"},
    {949, "UHC"},                      {951, "BIG5-HKSCS"},
    {10000, "MACINTOSH"},              {10007, "MAC-CYRILLIC"},
    {10029, "MAC-CENTRALEUROPE"},      {10079, "MAC-IS"},
    {21866, "KOI8-U"},                 {28591, "ISO-8859-1"},
    {28599, "ISO-8859-9"},             {28600, "ISO-8859-10"},
    {28603, "ISO-8859-13"},            {28604, "ISO-8859-14"},
    {28606, "ISO-8859-16"},            {50220, "ISO-2022-JP"},
    {51932, "EUC-JP"},                 {54936, "GB18030"},
};

const char* IconvNameOf(int32_t codePage) {
  for (const IconvRow& row : kIconvNames) {
    if (row.codePage == codePage) return row.iconvName;
  }
  return nullptr;
}

size_t UnitOf(int32_t codePage) {
  if (codePage == kCodePageUtf32Le || codePage == kCodePageUtf32Be) return 4;
  if (codePage == kCodePageUtf16 || codePage == kCodePageUtf16Le || codePage == kCodePageUtf16Be) {
    return 2;
  }
  return 1;
}

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

bool DecodeWithIconv(std::string_view bytes, int32_t codePage, std::string& out,
                     size_t& fallbacks) {
  const char* name = IconvNameOf(codePage);
  if (name == nullptr) return false;
  iconv_t opened = iconv_open("UTF-8", name);
  if (opened == reinterpret_cast<iconv_t>(-1)) return false;
  std::unique_ptr<void, IconvCloser> cd(opened);
  const size_t unit = UnitOf(codePage);
  char* in = const_cast<char*>(bytes.data());  // iconv's prototype; it never writes the input
  size_t inLeft = bytes.size();
  std::array<char, 4096> buffer;
  while (inLeft > 0) {
    char* o = buffer.data();
    size_t oLeft = buffer.size();
    const size_t result = iconv(opened, &in, &inLeft, &o, &oLeft);
    const int error = errno;
    out.append(buffer.data(), static_cast<size_t>(o - buffer.data()));
    if (result != static_cast<size_t>(-1) || error == E2BIG) continue;
    if (error != EILSEQ && error != EINVAL) return false;
    // A sequence the charset gives nothing for, or one cut short by the end: one unit of it.
    const size_t skip = std::min(unit, inLeft);
    if (unit == 1) {
      AppendWindows1252(out, static_cast<uint8_t>(*in));
    } else {
      platform::AppendUtf8(out, 0xFFFD);
    }
    ++fallbacks;
    in += skip;
    inLeft -= skip;
  }
  // A stateful charset (ISO-2022-JP) may hold something back until told the input has ended.
  char* o = buffer.data();
  size_t oLeft = buffer.size();
  iconv(opened, nullptr, nullptr, &o, &oLeft);
  out.append(buffer.data(), static_cast<size_t>(o - buffer.data()));
  return true;
}

std::string_view WithoutWideMark(std::string_view bytes, int32_t codePage) {
  using namespace std::string_view_literals;
  switch (codePage) {
    case kCodePageUtf16Le:
      if (bytes.starts_with("\xFF\xFE"sv)) bytes.remove_prefix(2);
      break;
    case kCodePageUtf16Be:
      if (bytes.starts_with("\xFE\xFF"sv)) bytes.remove_prefix(2);
      break;
    case kCodePageUtf32Le:
      if (bytes.starts_with("\xFF\xFE\0\0"sv)) bytes.remove_prefix(4);
      break;
    case kCodePageUtf32Be:
      if (bytes.starts_with("\0\0\xFE\xFF"sv)) bytes.remove_prefix(4);
      break;
    default:
      break;
  }
  return bytes;
}

}  // namespace

bool decodeToUtf8(std::string_view bytes, int32_t codePage, std::string& out,
                  size_t* windows1252Bytes) {
  out.clear();
  size_t fallbacks = 0;
  bool read = true;
  if (codePage == kCodePageUtf8 || codePage == kCodePageUsAscii) {
    out.reserve(bytes.size());
    DecodeUtf8(bytes, out, fallbacks);
  } else if (codePage != kCodePageUtf16 && nameOfCodePage(codePage) != nullptr) {
    out.reserve(bytes.size() + bytes.size() / 2);
    read = DecodeWithByteMap(bytes, codePage, out, fallbacks);
  } else {
    out.reserve(bytes.size());
    read = DecodeWithIconv(WithoutWideMark(bytes, codePage), codePage, out, fallbacks);
  }
  if (!read) {
    out.clear();
    return false;
  }
  if (windows1252Bytes) *windows1252Bytes = fallbacks;
  return true;
}

}  // namespace nubrel
