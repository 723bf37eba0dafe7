// The repair pass: what the scan mends and what it leaves alone, that its result parses where
// the original does not, the charset it reads a document in, the HTML entity set and the parser
// that reads repaired text with it (nothing fetched, the set given once). The feed parser's use
// of it is feed_parser_fallbacks_test.cpp.
#include "feeds/xml_repair.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feeds/encodings.h"
#include "shared/text.h"

namespace nubrel {
namespace {

// Record element names for the truncation mend. A cut document is trimmed back to just after the
// last complete one of these, and matching ignores case, as the uppercase ITEM row shows.
constexpr std::string_view kFeedRecords[] = {"item", "entry"};

// Only the record elements are set, so declarePrefixes keeps its default, under which the prefix
// test shows undeclared prefixes are not mended.
XmlRepairOptions FeedOptions() {
  XmlRepairOptions options;
  options.recordElements = kFeedRecords;
  return options;
}

// What Expat, told UTF-8 and given nothing else, makes of a text: "" when it parses.
std::string PlainExpatError(std::string_view text) {
  // The baseline reader: UTF-8 with only XML's own entities, so an HTML name or a bare ampersand
  // is an error here. The second test uses it to show that each mending row starts from a document
  // Expat refuses.
  ExpatParser parser(XML_ParserCreate("UTF-8"));
  // The whole text goes in one call marked final, so a document cut short fails now rather than
  // waiting for more input.
  if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) ==
      XML_STATUS_OK) {
    return "";
  }
  return XML_ErrorString(XML_GetErrorCode(parser.get()));
}

// The character data of a parse of repaired text, or "<error: ...>".
std::string ReadWithEntities(std::string_view text, XML_Char namespaceSeparator = 0) {
  // The prefix test passes '|' here to read the repair with namespace processing; every other
  // caller takes the default.
  RepairedTextParser parser(namespaceSeparator);
  EXPECT_TRUE(parser);
  std::string data;
  // Both handlers append to this one string, so attribute values and character data come out in
  // document order.
  XML_SetUserData(parser.get(), &data);
  XML_SetCharacterDataHandler(parser.get(), [](void* user, const XML_Char* s, int length) {
    static_cast<std::string*>(user)->append(s, static_cast<size_t>(length));
  });
  // Each attribute value is appended in brackets and its name dropped. In the prefix test,
  // "[2.0]d[1]" is version's value, the dc:date text, then m:y's value; the xmlns attributes the
  // repair added do not appear.
  XML_SetStartElementHandler(parser.get(), [](void* user, const XML_Char*, const XML_Char** a) {
    for (; a[0]; a += 2) *static_cast<std::string*>(user) += std::string("[") + a[1] + "]";
  });
  // The error text starts with "<error" so callers can search for that prefix instead of comparing
  // whole texts.
  if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) !=
      XML_STATUS_OK) {
    return std::string("<error: ") + XML_ErrorString(XML_GetErrorCode(parser.get())) + ">";
  }
  return data;
}

// One case for the scan: its input, the exact expected text, and the exact mend bits. Every row
// with mends of zero also has out equal to in.
struct MendRow {
  std::string name;
  std::string in;
  std::string out;
  // A bit set: a row that trips two mends ORs them. The CDATA row expects its "]]>" escapes under
  // kMendBareLessThan, alongside the control-character bit.
  uint32_t mends;
};

// Every mend, and the places the scan must leave alone.
std::vector<MendRow> MendRows() {
  // In the CDATA row, "]]c]>" stays as it is because only an exact "]]>" is escaped. "]\x01]>"
  // becomes "]]&gt;", so the control byte is removed before the brackets are checked. In the
  // standalone row, the declaration is rewritten to standalone="no" because HTML names are in use.
  return {
      {"bare ampersand in text", "<r>News & Views</r>", "<r>News &amp; Views</r>",
       kMendBareAmpersand},
      {"references Expat reads are kept", "<r>&amp;&lt;&#233;&#xE9;&#x1F600;</r>",
       "<r>&amp;&lt;&#233;&#xE9;&#x1F600;</r>", 0},
      {"HTML names are kept and noted", "<r>&nbsp;&hellip;&alpha;</r>",
       "<r>&nbsp;&hellip;&alpha;</r>", kMendHtmlEntities},
      {"unknown and miscased names", "<r>&foo; &NBSP; &nbsp</r>",
       "<r>&amp;foo; &amp;NBSP; &amp;nbsp</r>", kMendBareAmpersand},
      {"references to no XML character", "<r>&#0;&#xD800;&#x110000;&#X41;&#;&#x;</r>",
       "<r>&amp;#0;&amp;#xD800;&amp;#x110000;&amp;#X41;&amp;#;&amp;#x;</r>", kMendBareAmpersand},
      {"ampersand in an attribute", "<r a=\"?a=1&b=2\" b='&amp;'/>",
       "<r a=\"?a=1&amp;b=2\" b='&amp;'/>", kMendBareAmpersand},
      {"less-than in an attribute", "<r a=\"1<2\"/>", "<r a=\"1&lt;2\"/>", kMendBareLessThan},
      {"less-than beginning no markup", "<r>1 < 2 <3 </ 4</r>",
       "<r>1 &lt; 2 &lt;3 &lt;/ 4</r>", kMendBareLessThan},
      {"end of CDATA in text", "<r>a]]>b]]c]>]\x01]></r>", "<r>a]]&gt;b]]c]>]]&gt;</r>",
       kMendBareLessThan | kMendControlCharacters},
      {"control characters", "<r a=\"x\x01\">a\x0c" "b\x1b\xEF\xBF\xBE\xEF\xBF\xBF\t\r\n</r>",
       "<r a=\"x\">ab\t\r\n</r>", kMendControlCharacters},
      {"markup that may hold anything", "<r><!-- a & b < c --><![CDATA[x & y < z]]><?p a&b?></r>",
       "<r><!-- a & b < c --><![CDATA[x & y < z]]><?p a&b?></r>", 0},
      {"space before the declaration", "\n \t<?xml version=\"1.0\"?><r/>",
       "<?xml version=\"1.0\"?><r/>", kMendLeadingSpace},
      {"space before the declaration, after a mark", "\xEF\xBB\xBF\n<?xml version=\"1.0\"?><r/>",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><r/>", kMendLeadingSpace},
      {"space before no declaration stays", "\n<r/>", "\n<r/>", 0},
      {"text after the root", "<r/> junk <b>", "<r/>", kMendTrailingJunk},
      {"a second root", "<r></r>\n<r2/>", "<r></r>", kMendTrailingJunk},
      {"comments and instructions after the root stay", "<r/>\n<!-- c --><?p x?>\n",
       "<r/>\n<!-- c --><?p x?>\n", 0},
      {"cut short after an item", "<rss><channel><item>a</item><item>b",
       "<rss><channel><item>a</item></channel></rss>", kMendTruncated},
      {"cut short inside a tag", "<rss><channel><item/><item><ti",
       "<rss><channel><item/></channel></rss>", kMendTruncated},
      {"cut short inside an attribute", "<feed><entry/><entry><link href=\"http://a",
       "<feed><entry/></feed>", kMendTruncated},
      {"cut short inside CDATA", "<rss><item>a</item><item><![CDATA[x",
       "<rss><item>a</item></rss>", kMendTruncated},
      {"cut short: record names without case", "<RSS><Channel><ITEM>a</ITEM><ITEM>",
       "<RSS><Channel><ITEM>a</ITEM></Channel></RSS>", kMendTruncated},
      {"cut short: the elements open at the last item", "<rss><channel><item/></channel><x><y>",
       "<rss><channel><item/></channel></rss>", kMendTruncated},
      {"cut short before any item stays", "<rss><channel><title>x", "<rss><channel><title>x", 0},
      {"a mismatched end tag is not ours", "<rss><channel><item>a</item></rss><item>",
       "<rss><channel><item>a</item></rss><item>", 0},
      {"an unreadable tag gives up the structure", "<rss><item/><a b=c><item>",
       "<rss><item/><a b=c><item>", 0},
      {"text before the root is left", "hello & bye", "hello & bye", 0},
      {"a tag the document ends in is kept as it was", "<r><a b=\"1&2<3", "<r><a b=\"1&2<3", 0},
      {"entities the internal subset declares",
       "<!DOCTYPE r [<!-- <!ENTITY no \"x\"> --><!ENTITY foo \"bar\"><!ENTITY % p \"\">]>"
       "<r>&foo; &no; &p;</r>",
       "<!DOCTYPE r [<!-- <!ENTITY no \"x\"> --><!ENTITY foo \"bar\"><!ENTITY % p \"\">]>"
       "<r>&foo; &amp;no; &amp;p;</r>",
       kMendBareAmpersand},
      {"a standalone document using HTML names",
       "<?xml version=\"1.0\" standalone=\"yes\"?><r>&eacute;</r>",
       "<?xml version=\"1.0\" standalone=\"no\"?><r>&eacute;</r>", kMendHtmlEntities},
      {"a standalone document without them", "<?xml version=\"1.0\" standalone='yes'?><r/>",
       "<?xml version=\"1.0\" standalone='yes'?><r/>", 0},
  };
}

// repairXmlText takes text rather than bytes, so every row must report kCodePageUtf8.
TEST(XmlRepairText, MendsWhatACarefulReaderCanAndLeavesTheRest) {
  for (const MendRow& row : MendRows()) {
    SCOPED_TRACE(row.name);
    const RepairedXml repaired = repairXmlText(row.in, FeedOptions());
    EXPECT_EQ(repaired.text, row.out);
    EXPECT_EQ(repaired.mends, row.mends);
    EXPECT_EQ(repaired.codePage, kCodePageUtf8);
  }
}

// The HTML-names row leaves its text unchanged yet still counts. Plain Expat refuses the undefined
// names, and ReadWithEntities reads them with the set, so "parses" here means through
// RepairedTextParser.
TEST(XmlRepairText, WhatItMendsParsesWhereTheOriginalDoesNot) {
  for (const MendRow& row : MendRows()) {
    if (row.mends == 0) continue;
    SCOPED_TRACE(row.name);
    EXPECT_NE(PlainExpatError(row.in), "") << "the row must show a document Expat refuses";
    EXPECT_EQ(ReadWithEntities(repairXmlText(row.in, FeedOptions()).text).find("<error"),
              std::string::npos);
  }
}

// A second pass must change no text. HTML names are kept in place and noted again on every pass,
// so only that bit may recur. The standalone row's "no" stays "no".
TEST(XmlRepairText, ASecondRepairMendsNothingMore) {
  for (const MendRow& row : MendRows()) {
    SCOPED_TRACE(row.name);
    const RepairedXml once = repairXmlText(row.in, FeedOptions());
    const RepairedXml twice = repairXmlText(once.text, FeedOptions());
    EXPECT_EQ(twice.text, once.text);
    EXPECT_EQ(twice.mends & ~kMendHtmlEntities, 0u);
  }
}

// Default options name no record elements, so the scan has no point to cut back to and returns the
// cut document untouched, with no mends.
TEST(XmlRepairText, WithoutRecordsACutDocumentIsLeftAlone) {
  const std::string cut = "<rss><channel><item>a</item><item>b";
  const RepairedXml repaired = repairXmlText(cut, XmlRepairOptions{});
  EXPECT_EQ(repaired.text, cut);
  EXPECT_EQ(repaired.mends, 0u);
}

// dc is never declared. m is declared only on <a> but used again on <m:z/> outside it. xml needs
// no declaration. The expected head declares dc and m on the root, and nothing for xml.
TEST(XmlRepairText, UndeclaredPrefixesAreDeclaredOnlyWhenAsked) {
  const std::string document =
      "<rss version=\"2.0\"><dc:date>d</dc:date><a xmlns:m=\"urn:m\"><m:x m:y=\"1\"/></a>"
      "<m:z/><xml:lang/></rss>";
  // Without declarePrefixes nothing in this document is mended, even though a namespace-aware
  // parser refuses it.
  EXPECT_EQ(repairXmlText(document, FeedOptions()).mends, 0u);

  XmlRepairOptions options = FeedOptions();
  options.declarePrefixes = true;
  const RepairedXml repaired = repairXmlText(document, options);
  EXPECT_EQ(repaired.mends, kMendUndeclaredPrefixes);
  // The new declarations go before the root's own attributes, dc first, then m. dc gets a fixed
  // namespace name; m gets a made-up urn that carries its prefix.
  EXPECT_EQ(repaired.text.substr(0, repaired.text.find('>') + 1),
            "<rss xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:m=\"urn:x-undeclared-prefix:m\" version=\"2.0\">");
  // A namespace-processing parser refuses the original and reads the repair.
  ExpatParser strict(XML_ParserCreateNS("UTF-8", '|'));
  // The original fails with an unbound prefix, which is the error the declarations remove.
  EXPECT_EQ(XML_Parse(strict.get(), document.data(), int(document.size()), XML_TRUE),
            XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(strict.get()), XML_ERROR_UNBOUND_PREFIX);
  EXPECT_EQ(ReadWithEntities(repaired.text, '|'), "[2.0]d[1]");

  // A prefix that is not plain ASCII gets one made-up name for all such: a value is mended
  // where a name is not, so the name must carry nothing a second repair would take out.
  const RepairedXml odd = repairXmlText("<r><\xC3\xA9:x/></r>", options);
  EXPECT_EQ(odd.text, "<r xmlns:\xC3\xA9=\"urn:x-undeclared-prefix\"><\xC3\xA9:x/></r>");
}

TEST(XmlRepairText, StaysLinearAndBoundedOnHostileInput) {
  // Every byte an ampersand: the largest growth there is, five times.
  const std::string ampersands = "<r>" + std::string(1 << 20, '&') + "</r>";
  const RepairedXml escaped = repairXmlText(ampersands, FeedOptions());
  // Each ampersand becomes "&amp;", five bytes. For example, 3 bytes of "<r>" plus 4 of "</r>"
  // give 7, plus 5 × 1,048,576 for the escapes.
  EXPECT_EQ(escaped.text.size(), 7 + 5 * (size_t{1} << 20));

  // Deeply nested and cut short: every open element closed, innermost first.
  std::string deep = "<rss><item/>";
  // The names cycle d0 to d6 across 20000 levels, all opened after the last record. The cut
  // therefore drops them all and closes only rss.
  for (int i = 0; i < 20000; ++i) deep += "<d" + std::to_string(i % 7) + ">";
  const RepairedXml closed = repairXmlText(deep, FeedOptions());
  EXPECT_EQ(closed.text, "<rss><item/></rss>");

  // Tags the scan cannot read, one after another: each copied as it stands, nothing mended.
  std::string unreadable = "<rss><item/>";
  // The unquoted attribute makes each tag unreadable. It is copied as it stands, and the ampersand
  // inside it is not escaped either.
  for (int i = 0; i < 20000; ++i) unreadable += "<a b=c & d>";
  const RepairedXml confused = repairXmlText(unreadable, FeedOptions());
  EXPECT_EQ(confused.text, unreadable);
  EXPECT_EQ(confused.mends, 0u);
}

// ---- The whole pass: which charset ----

TEST(XmlRepairDocument, ReadsTheCharsetItCanBestTell) {
  using namespace std::string_literals;
  const std::string cyrillic = "\xD0\x9D\xD0\xBE\xD0\xB2";  // "Нов" in UTF-8
  // defaultCodePage applies only when no label or mark decides. The rows show an unknown label
  // falling back to it, and a utf-16 label on single-byte text ignored in favour of the default.
  struct Row {
    std::string name;
    std::string bytes;
    int32_t defaultCodePage;
    int32_t codePage;
    std::string text;
    uint32_t mends;
  } rows[] = {
      {"an alias label", "<?xml version=\"1.0\" encoding=\"x-cp1251\"?><r>\xCD\xEE\xE2</r>", 65001,
       1251, "<?xml version=\"1.0\" encoding=\"x-cp1251\"?><r>" + cyrillic + "</r>", 0},
      {"a designed label", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>\xCD\xEE\xE2</r>",
       65001, 1251, "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>" + cyrillic + "</r>", 0},
      {"no label: the caller's default", "<r>\xCD\xEE\xE2</r>", 1251, 1251,
       "<r>" + cyrillic + "</r>", 0},
      {"a label nobody knows", "<?xml version=\"1.0\" encoding=\"x-martian\"?><r>\xCD\xEE\xE2</r>",
       1251, 1251, "<?xml version=\"1.0\" encoding=\"x-martian\"?><r>" + cyrillic + "</r>", 0},
      {"invalid UTF-8 as windows-1252", "<r>caf\xE9 \x93q\x94 \xC3\xA9</r>", 65001, 65001,
       "<r>caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xC3\xA9</r>", kMendBytesAsWindows1252},
      {"a wide label on single bytes", "<?xml version=\"1.0\" encoding=\"utf-16\"?><r>a</r>",
       65001, 65001, "<?xml version=\"1.0\" encoding=\"utf-16\"?><r>a</r>", 0},
      {"UTF-32LE without a mark", "<\0\0\0r\0\0\0/\0\0\0>\0\0\0"s, 65001, kCodePageUtf32Le,
       "<r/>", 0},
      {"UTF-32BE with a mark", "\0\0\xFE\xFF\0\0\0<\0\0\0r\0\0\0/\0\0\0>"s, 65001,
       kCodePageUtf32Be, "<r/>", 0},
      {"UTF-16BE with a mark", "\xFE\xFF\0<\0r\0/\0>"s, 65001, kCodePageUtf16Be, "<r/>", 0},
      {"UTF-16LE without one", "<\0?\0x\0m\0l\0 \0?\0>\0<\0r\0/\0>\0"s, 65001, kCodePageUtf16Le,
       "<?xml ?><r/>", 0},
      {"a single-byte document ends at its first zero", "<r>a</r>\0junk"s, 65001, 65001,
       "<r>a</r>", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // In the invalid-UTF-8 row, only the stray bytes are read as windows-1252, and the valid
    // "\xC3\xA9" passes through unchanged. In the zero row, everything from the first zero byte on
    // is dropped without counting as a mend.
    const RepairedXml repaired = repairXmlDocument(row.bytes, row.defaultCodePage, FeedOptions());
    EXPECT_EQ(repaired.codePage, row.codePage);
    EXPECT_EQ(repaired.text, row.text);
    EXPECT_EQ(repaired.mends, row.mends);
  }
}

// ---- The HTML 4 entity set and the parser ----

TEST(XmlRepairEntities, TheSetIsHtml4AndAgreesWithTheReadersOwnTable) {
  const auto set = HtmlEntitySet();
  ASSERT_EQ(set.size(), 252u);
  // Strictly ascending names, so no name appears twice in the set.
  for (size_t i = 1; i < set.size(); ++i) EXPECT_LT(set[i - 1].name, set[i].name);
  EXPECT_TRUE(isHtmlEntityName("nbsp"));
  EXPECT_TRUE(isHtmlEntityName("thetasym"));
  EXPECT_FALSE(isHtmlEntityName("apos"));  // XML's, not HTML 4's
  EXPECT_FALSE(isHtmlEntityName("Nbsp"));
  EXPECT_FALSE(isHtmlEntityName(""));
  // The 93 names the HTML decoding knows mean the same characters here (apos aside).
  for (const EntityRow& row : EntityTable()) {
    // Each table name loses its last unit before the comparison, and is converted from wide text
    // to UTF-8.
    const std::string name = ToUtf8(row.name.substr(0, row.name.size() - 1));
    // apos is in the decoding table but not in HTML 4, so isHtmlEntityName rejects it; it is
    // skipped here.
    if (name == "apos") continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(isHtmlEntityName(name));
    // A linear search for the set's entry with this name; only a matching entry's character is
    // compared.
    for (const HtmlEntity& entity : set) {
      if (entity.name == name) {
        EXPECT_EQ(entity.character, char32_t{row.character});
      }
    }
  }
}

// An internal-subset declaration overrides the set: &nbsp; reads as "space", while &copy; still
// comes from the set. External entities, general or parameter, contribute nothing, however often
// they are referenced.
TEST(XmlRepairEntities, RepairedTextIsReadWithTheSetAndNothingElse) {
  struct Row {
    std::string name;
    std::string document;
    std::string read;
  } rows[] = {
      {"in text and attributes", "<r a=\"&eacute;&amp;\">&nbsp;&hellip;&Omega;</r>",
       "[\xC3\xA9&]\xC2\xA0\xE2\x80\xA6\xCE\xA9"},
      {"a document with its own external subset",
       "<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
       "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\"><rss>&eacute;</rss>",
       "\xC3\xA9"},
      {"an internal subset first: its declaration wins",
       "<!DOCTYPE r [<!ENTITY nbsp \"space\">]><r>&nbsp;&copy;</r>", "space\xC2\xA9"},
      {"an external entity reads as empty",
       "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>[&e;]</r>", "[]"},
      {"parameter entities ask again and get nothing more",
       "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file:///etc/passwd\">%p;%p;%p;]><r>&nbsp;</r>",
       "\xC2\xA0"},
      {"told UTF-8 whatever the declaration says",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xC3\xA9</r>", "\xC3\xA9"},
  };
  // The attribute row's read begins with its bracketed value, "[é&]", ahead of the text, as
  // ReadWithEntities orders them.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadWithEntities(row.document), row.read);
  }
}

TEST(XmlRepairEntities, AParserMovesWithItsSubset) {
  RepairedTextParser first;
  // Only the moved-to parser is used. &euro; parsing shows the entity set travelled with the move.
  RepairedTextParser second = std::move(first);
  const std::string document = "<r>&euro;</r>";
  ASSERT_TRUE(second);
  EXPECT_EQ(XML_Parse(second.get(), document.data(), int(document.size()), XML_TRUE),
            XML_STATUS_OK);
}

}  // namespace
}  // namespace nubrel
