// The second reading's charsets: the larger label table (and that it never changes what the
// designed table answers), the sniff of a declaration through it, UTF-16 and UTF-32 told by their
// first bytes, and whole documents read as UTF-8 with windows-1252 for what a charset refuses.
#include <gtest/gtest.h>

#include <string>

#include "feeds/encodings.h"

namespace nubrel {
namespace {

using namespace std::string_literals;

// The rows cover case changes, an x- prefix, surrounding spaces (" cp1252 " still gives 1252) and
// near misses such as "cp125" that must give kNoCodePage. A bare "utf-32" is read as
// little-endian, while a bare "UTF-16" gives kCodePageUtf16 rather than either byte order.
TEST(DocumentDecodingLabels, AliasesBrowsersAndIconvKnow) {
  const struct {
    const char* label;
    int32_t codePage;
  } rows[] = {
      {"cp1252", 1252},          {"x-cp1251", 1251},       {"CP1250", 1250},
      {"x-cp1258", 1258},        {"windows-1252", 1252},   {"latin1", 1252},
      {"EUC-KR", 949},           {"ks_c_5601-1987", 949},  {"GBK", 936},
      {"GB18030", 54936},        {"Big5-HKSCS", 951},      {"EUC-JP", 51932},
      {"ISO-2022-JP", 50220},    {"KOI8-U", 21866},        {"koi8-r", 20866},
      {"IBM866", 866},           {"ibm850", 850},          {"cp437", 437},
      {"x-mac-roman", 10000},    {"macintosh", 10000},     {"x-mac-cyrillic", 10007},
      {"utf-16le", kCodePageUtf16Le}, {"UTF-16BE", kCodePageUtf16Be},
      {"utf-32", kCodePageUtf32Le},   {"utf-32be", kCodePageUtf32Be},
      {"UTF-16", kCodePageUtf16},     {"utf8", 65001},  {"ISO-8859-16", 28606},
      {"tis-620", 874},          {"sjis", 932},            {" cp1252 ", 1252},
      {"no-such-set", kNoCodePage}, {"cp125", kNoCodePage}, {"", kNoCodePage},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(lenientCodePageOf(row.label), row.codePage);
  }
  // A 128-character label that matches nothing must come back as kNoCodePage.
  EXPECT_EQ(lenientCodePageOf(std::string(128, 'a')), kNoCodePage);
  // The designed table is as it was: the first reading knows none of the aliases.
  EXPECT_EQ(codePageOf(std::string_view("cp1252")), kNoCodePage);
  // codePageOf is the strict lookup: both aliases that lenientCodePageOf accepts must miss here,
  // so the larger table only adds answers and never changes the strict one.
  EXPECT_EQ(codePageOf(std::string_view("EUC-KR")), kNoCodePage);
  // Pins the strict table at the 29 rows that encodings_test.cpp lists one by one; an alias added
  // to CharsetTable would change this count.
  EXPECT_EQ(CharsetTable().size(), 29u);
}

// lenientDeclaredCodePage looks only at the XML declaration. A UTF-8 mark beats the declared name,
// and an encoding attribute in the content after "?>" is not read.
TEST(DocumentDecodingLabels, TheDeclarationReadThroughTheLargerTable) {
  const struct {
    std::string document;
    int32_t codePage;
  } rows[] = {
      {"<?xml version=\"1.0\" encoding=\"cp1251\"?>", 1251},
      {"<?xml version=\"1.0\" encoding='EUC-KR'?>", 949},
      {"<?xml version=\"1.0\" encoding=\"windows-1250\"?>", 1250},  // the designed answer
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"cp1251\"?>", 65001},  // the mark decides
      {"<?xml version=\"1.0\" encoding=\"x-martian\"?>", kNoCodePage},
      {"<?xml version=\"1.0\"?><r encoding=\"cp1251\"/>", kNoCodePage},  // content, not the line
      {"<r/>", kNoCodePage},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.document);
    EXPECT_EQ(lenientDeclaredCodePage(row.document), row.codePage);
  }
}

// wideCodePageOf decides from the first bytes, with or without a byte order mark. FF FE followed
// by two zero bytes is taken as UTF-32LE, not UTF-16LE. Two bytes such as "<\0" are too few to
// decide, and plain ASCII or a UTF-8 mark give kNoCodePage.
TEST(DocumentDecodingLabels, WideDocumentsByTheirFirstBytes) {
  const struct {
    std::string bytes;
    int32_t codePage;
  } rows[] = {
      {"\xFF\xFE\0\0<\0\0\0"s, kCodePageUtf32Le}, {"\0\0\xFE\xFF\0\0\0<"s, kCodePageUtf32Be},
      {"\xFF\xFE<\0"s, kCodePageUtf16Le},         {"\xFE\xFF\0<"s, kCodePageUtf16Be},
      {"<\0\0\0r\0\0\0"s, kCodePageUtf32Le},      {"\0\0\0<\0\0\0r"s, kCodePageUtf32Be},
      {"<\0?\0x\0"s, kCodePageUtf16Le},           {"\0<\0?\0x"s, kCodePageUtf16Be},
      {"<?xml"s, kNoCodePage},                    {"\xEF\xBB\xBF<?xml"s, kNoCodePage},
      {"<\0"s, kNoCodePage},                      {""s, kNoCodePage},
  };
  for (const auto& row : rows) {
    // PrintToString escapes the zero bytes, so the trace shows the whole row.
    SCOPED_TRACE(testing::PrintToString(row.bytes));
    EXPECT_EQ(wideCodePageOf(row.bytes), row.codePage);
  }
}

// The last field counts the bytes that were read as windows-1252 because the charset refused them.
// For example, the three stray bytes in "stray bytes in UTF-8" give a count of 3. The cut UTF-16BE
// unit becomes U+FFFD and also counts as 1.
TEST(DocumentDecodingRead, EachFamilyOfCharsetsAndWhatItRefuses) {
  const struct {
    const char* name;
    int32_t codePage;
    std::string bytes;
    std::string utf8;
    size_t windows1252;
  } rows[] = {
      {"UTF-8 as it is", 65001, "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80", 0},
      {"stray bytes in UTF-8", 65001, "caf\xE9 \x80 \xC3", "caf\xC3\xA9 \xE2\x82\xAC \xC3\x83", 3},
      {"overlong and surrogate forms", 65001, "\xC0\xAF\xED\xA0\x80",
       "\xC3\x80\xC2\xAF\xC3\xAD\xC2\xA0\xE2\x82\xAC", 5},
      {"ASCII's high bytes", 0, "\xE9", "\xC3\xA9", 1},
      {"a designed single-byte map", 1251, "\xCD\xEE\xE2", "\xD0\x9D\xD0\xBE\xD0\xB2", 0},
      {"windows-1252 with its unassigned bytes", 1252, "\x80\x81", "\xE2\x82\xAC\xC2\x81", 0},
      {"ISO-8859-15 refuses 0x80-0x9F", 28605, "\xA4\x80", "\xE2\x82\xAC\xE2\x82\xAC", 1},
      {"a designed double-byte pair", 932, "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC", 0},
      {"a lead byte without its trail", 932, "\x93", "\xE2\x80\x9C", 1},
      {"EUC-JP through iconv", 51932, "\xC6\xFC\xCB\xDC", "\xE6\x97\xA5\xE6\x9C\xAC", 0},
      {"ISO-2022-JP, a stateful one", 50220, "\x1B$BF|K\\\x1B(B!", "\xE6\x97\xA5\xE6\x9C\xAC!", 0},
      {"GB18030's four-byte sequences", 54936, "\x94\x39\xFC\x36\xA8\xA6",
       "\xF0\x9F\x98\x80\xC3\xA9", 0},
      {"EUC-KR read as its superset", 949, "\xC7\xD1", "\xED\x95\x9C", 0},
      {"Big5-HKSCS", 951, "\xAD\xBB", "\xE9\xA6\x99", 0},
      {"KOI8-U", 21866, "\xA4", "\xD1\x94", 0},
      {"IBM866", 866, "\x80", "\xD0\x90", 0},
      {"Mac Roman", 10000, "\x8E", "\xC3\xA9", 0},
      {"UTF-16LE, its mark dropped", kCodePageUtf16Le, "\xFF\xFE<\0\xE9\0"s, "<\xC3\xA9", 0},
      {"UTF-16BE and a cut unit", kCodePageUtf16Be, "\0<\0"s, "<\xEF\xBF\xBD", 1},
      {"UTF-32LE", kCodePageUtf32Le, "\xFF\xFE\0\0\0\xF6\x01\0"s, "\xF0\x9F\x98\x80", 0},
      {"UTF-32BE", kCodePageUtf32Be, "\0\0\0<"s, "<", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // out and the count are seeded so that the test sees decodeToUtf8 overwrite both.
    std::string out = "untouched";
    size_t windows1252 = 99;
    ASSERT_TRUE(decodeToUtf8(row.bytes, row.codePage, out, &windows1252));
    EXPECT_EQ(out, row.utf8);
    EXPECT_EQ(windows1252, row.windows1252);
  }
}

// An unreadable code page fails but still leaves out empty. Empty input for a page read through
// iconv succeeds with empty output; this call passes no count pointer.
TEST(DocumentDecodingRead, ACodePageNobodyCanReadFails) {
  std::string out = "untouched";
  EXPECT_FALSE(decodeToUtf8("abc", 12345, out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(decodeToUtf8("", 51932, out));
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace nubrel
