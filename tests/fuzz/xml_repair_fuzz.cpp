// The repair pass reads documents the parser has already refused, so it meets the worst bytes
// there are: whatever they are, it must end, stay within its bound on growth, give UTF-8 that a
// second repair leaves as it is (one pass mends all it can), and the parser for repaired text
// must read it or refuse it cleanly. The first input byte picks the caller's default code page
// and whether prefixes are declared.
#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "feeds/xml_repair.h"

namespace {

constexpr int32_t kDefaultCodePages[] = {65001, 1252, 1251, 932, 949, 51932, 50220, 54936, 0, 1};
constexpr std::string_view kRecords[] = {"item", "entry", "outline"};

bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = p[i];
    size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t codePage =
      kDefaultCodePages[data[0] % (sizeof kDefaultCodePages / sizeof kDefaultCodePages[0])];
  nubrel::XmlRepairOptions options;
  options.recordElements = kRecords;
  options.declarePrefixes = (data[0] & 0x80) != 0;
  // Not zero-terminated on purpose: the pass must stop at the view's end.
  const std::string_view document(reinterpret_cast<const char*>(data + 1), size - 1);

  const nubrel::RepairedXml repaired = nubrel::repairXmlDocument(document, codePage, options);
  if (!IsUtf8(repaired.text)) __builtin_trap();
  // Decoding gives at most 3 bytes a byte, mending at most 5 a byte; closing tags and declared
  // prefixes repeat names the document holds.
  if (repaired.text.size() > 64 * (document.size() + 1)) __builtin_trap();

  const nubrel::RepairedXml again = nubrel::repairXmlText(repaired.text, options);
  if (again.text != repaired.text) __builtin_trap();
  if ((again.mends & ~nubrel::kMendHtmlEntities) != 0) __builtin_trap();

  nubrel::RepairedTextParser parser(options.declarePrefixes ? '|' : 0);
  if (!parser) return 0;
  XML_Parse(parser.get(), repaired.text.data(), static_cast<int>(repaired.text.size()), XML_TRUE);
  return 0;
}
