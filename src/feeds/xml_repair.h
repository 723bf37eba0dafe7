// The one repair pass for XML documents that Expat refuses, shared by every reader of feeds and
// lists: read the bytes again as UTF-8 (a larger charset table, windows-1252 for bytes the
// charset refuses), mend what a careful reader can mend in one linear scan, and parse the result
// once more with the HTML 4 entity set as the document's external subset. Sources: xml_repair.cpp
// (the scan and the whole pass), html_entity_dtd.cpp (the entity set and the parser). The
// readers' first, designed reading is theirs and is never changed by this file.
//
// How a reader uses it, after its designed parse failed with an Expat error:
//
//   RepairedXml repaired = repairXmlDocument(bytes, defaultCodePage, options);
//   RepairedTextParser parser;                 // UTF-8, HTML entities, nothing fetched
//   if (!parser) -> out of memory
//   XML_SetUserData(parser.get(), ...); XML_SetElementHandler(parser.get(), ...); ...
//   XML_Parse(parser.get(), repaired.text.data(), size, XML_TRUE);
//   success -> the reader's result; say it was repaired when repaired.mends != 0
//   failure -> the designed error text of the first parse, unchanged
//
// See docs/technotes/real-world-feeds.md for what is mended and the bounds.
#pragma once

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "feeds/encodings.h"

namespace nubrel {

// ---- What a repair mended ----

// Bits of RepairedXml::mends. Each says the document as given is not what a conforming XML
// reader accepts; a document read through the larger charset table alone (a label the designed
// table lacks, UTF-32) mends nothing.
enum XmlMend : uint32_t {
  kMendBytesAsWindows1252 = 1u << 0,  // bytes invalid in the document's charset
  kMendHtmlEntities = 1u << 1,        // HTML entities used without a declaration
  kMendBareAmpersand = 1u << 2,       // "&" beginning no reference became "&amp;"
  kMendBareLessThan = 1u << 3,        // "<" beginning no markup became "&lt;", "]]>" in text
  kMendControlCharacters = 1u << 4,   // characters XML 1.0 cannot hold were left out
  kMendLeadingSpace = 1u << 5,        // white space before the XML declaration was left out
  kMendTrailingJunk = 1u << 6,        // what followed the document element was cut
  kMendTruncated = 1u << 7,           // cut after the last whole record, open elements closed
  kMendUndeclaredPrefixes = 1u << 8,  // prefixes used without a declaration declared on the root
};

// ---- The repair pass ----

struct XmlRepairOptions {
  // Elements whose end is a safe place to end a document that was cut short ("item" and "entry"
  // for feeds, "outline" for lists), compared without ASCII case. Empty: a document cut short
  // is not mended.
  std::span<const std::string_view> recordElements;
  // For readers that process namespaces: declare on the document element, with a made-up
  // name, every prefix used where no declaration is in scope. Readers that match prefixed names
  // literally (the feed parser, the list reader) never fail on an undeclared prefix.
  bool declarePrefixes = false;
};

struct RepairedXml {
  std::string text;                // UTF-8; for RepairedTextParser
  uint32_t mends = 0;              // XmlMend bits
  int32_t codePage = kNoCodePage;  // what the bytes were read as
};

// The whole pass over a document's bytes. The charset: a UTF-16 or UTF-32 byte order mark or
// first bytes (then the whole view is read, zero bytes and all), else the label of the XML
// declaration through lenientDeclaredCodePage (a wide label on a document whose declaration
// reads as single bytes is wrong and is ignored), else defaultCodePage, else UTF-8. Otherwise the
// document ends at its first zero byte, as for the designed readers. Then repairXmlText.
// Linear in the document's size; text is at most 5 times the size of the UTF-8 reading, which
// is at most 3 times the bytes. Throws only std::bad_alloc.
RepairedXml repairXmlDocument(std::string_view document, int32_t defaultCodePage,
                              const XmlRepairOptions& options);

// The text step alone, over UTF-8 (repairXmlDocument's reading makes it so). One scan that
// mends, wherever they are: a bare "&" (one that does not begin a character reference to a
// character XML allows, or a reference to one of the predefined entities, the HTML 4 set or an
// entity the document's internal subset declares), a "<" that begins no markup and "]]>" in
// text, characters XML 1.0 cannot hold, white space before the XML declaration, anything but
// comments and processing instructions after the document element, and a document that ends
// inside its document element after at least one whole record (cut after the last one, the
// elements then open closed in order). Mends that need the document's structure (cutting,
// closing, prefixes) are given up once a tag cannot be read or an end tag does not match; the
// others still apply. codePage of the result is 65001.
RepairedXml repairXmlText(std::string_view utf8, const XmlRepairOptions& options);

// ---- The HTML 4 entity set ----

struct HtmlEntity {
  std::string_view name;  // without "&" and ";"
  char32_t character;
};

// The 252 entities of HTML 4.01, sorted by name (byte order). What the readers' HTML decoding
// turns into characters is still the 93-row table of entities.cpp: this set only lets Expat
// read a document that uses the names without declaring them.
std::span<const HtmlEntity> HtmlEntitySet();

// True for a name of the set (case-sensitive, without "&" and ";").
bool isHtmlEntityName(std::string_view name);

// ---- Parsing repaired text ----

// An Expat parser for RepairedXml::text: told UTF-8 (so a declaration naming the document's
// original charset is overridden), with the HTML 4 entity set as the document's external subset
// (XML_UseForeignDTD; a document's own external subset is answered with the same set). Every
// other external entity reads as empty: nothing is ever read from a file or the network. The set
// is given at most once per parse, so no document can make the parser read it again and again.
// Throws std::bad_alloc when its own record cannot be made; a null parser (operator bool false)
// when Expat's cannot.
class RepairedTextParser {
 public:
  struct Subset;  // what Expat's external entity handler is given; html_entity_dtd.cpp's


  // namespaceSeparator != 0: a namespace-processing parser, as CreateExpatParserFor makes.
  explicit RepairedTextParser(XML_Char namespaceSeparator = 0);
  ~RepairedTextParser();
  RepairedTextParser(RepairedTextParser&&) noexcept;
  RepairedTextParser& operator=(RepairedTextParser&&) noexcept;

  XML_Parser get() const { return parser_.get(); }
  explicit operator bool() const { return parser_ != nullptr; }

 private:
  std::unique_ptr<Subset> subset_;  // Expat's handler argument: its address must not move
  ExpatParser parser_;
};

}  // namespace nubrel
