// The larger charset table of the second reading: labels browsers and iconv know by a common name,
// each with a code page, and the sniff of a document's label through it. The designed table and
// its sniff are charsets.cpp's and are consulted first, unchanged; decoding is
// document_decoding.cpp's.
#include <array>

#include "feeds/encodings.h"

namespace nubrel {

namespace {

struct AliasRow {
  std::string_view label;  // lower case
  int32_t codePage;
};

// Labels as browsers and iconv spell them, grouped by code page. Code pages are the usual
// Windows numbers, so a caller's default code page can name any of them too. The designed
// table's own names are not repeated: it answers them first.
constexpr AliasRow kAliases[] = {
    // Unicode
    {"utf8", 65001}, {"unicode-1-1-utf-8", 65001}, {"unicode11utf8", 65001},
    {"unicode20utf8", 65001}, {"x-unicode20utf8", 65001},
    {"utf-16le", kCodePageUtf16Le}, {"utf16le", kCodePageUtf16Le}, {"unicode", kCodePageUtf16Le},
    {"ucs-2", kCodePageUtf16Le}, {"csunicode", kCodePageUtf16Le},
    {"iso-10646-ucs-2", kCodePageUtf16Le}, {"unicodefeff", kCodePageUtf16Le},
    {"utf-16be", kCodePageUtf16Be}, {"utf16be", kCodePageUtf16Be},
    {"unicodefffe", kCodePageUtf16Be},
    {"utf-32", kCodePageUtf32Le}, {"utf32", kCodePageUtf32Le}, {"utf-32le", kCodePageUtf32Le},
    {"utf32le", kCodePageUtf32Le}, {"ucs-4", kCodePageUtf32Le},
    {"utf-32be", kCodePageUtf32Be}, {"utf32be", kCodePageUtf32Be},
    // ASCII and Latin-1 (read as windows-1252, as the designed table reads ISO-8859-1)
    {"ascii", 0}, {"us", 0}, {"ansi_x3.4-1968", 0}, {"iso646-us", 0}, {"csascii", 0},
    {"cp1252", 1252}, {"x-cp1252", 1252}, {"cp-1252", 1252}, {"windows1252", 1252},
    {"latin1", 1252}, {"latin-1", 1252}, {"l1", 1252}, {"iso88591", 1252}, {"iso_8859-1", 1252},
    {"iso_8859-1:1987", 1252}, {"iso-ir-100", 1252}, {"csisolatin1", 1252}, {"ibm819", 1252},
    {"cp819", 1252}, {"8859-1", 1252},
    // The other Windows code pages
    {"cp1250", 1250}, {"x-cp1250", 1250}, {"cp-1250", 1250}, {"windows1250", 1250},
    {"cp1251", 1251}, {"x-cp1251", 1251}, {"cp-1251", 1251}, {"windows1251", 1251},
    {"cp1253", 1253}, {"x-cp1253", 1253}, {"cp-1253", 1253}, {"windows1253", 1253},
    {"cp1254", 1254}, {"x-cp1254", 1254}, {"cp-1254", 1254}, {"windows1254", 1254},
    {"cp1255", 1255}, {"x-cp1255", 1255}, {"cp-1255", 1255}, {"windows1255", 1255},
    {"cp1256", 1256}, {"x-cp1256", 1256}, {"cp-1256", 1256}, {"windows1256", 1256},
    {"cp1257", 1257}, {"x-cp1257", 1257}, {"cp-1257", 1257}, {"windows1257", 1257},
    {"cp1258", 1258}, {"x-cp1258", 1258}, {"cp-1258", 1258}, {"windows1258", 1258},
    {"cp874", 874}, {"x-cp874", 874}, {"dos-874", 874}, {"tis-620", 874}, {"iso-8859-11", 874},
    {"iso8859-11", 874}, {"iso885911", 874},
    // ISO-8859 under their other names
    {"iso8859-2", 28592}, {"iso88592", 28592}, {"iso_8859-2", 28592}, {"latin2", 28592},
    {"l2", 28592}, {"iso-ir-101", 28592}, {"csisolatin2", 28592},
    {"iso8859-3", 28593}, {"iso88593", 28593}, {"iso_8859-3", 28593}, {"latin3", 28593},
    {"l3", 28593}, {"csisolatin3", 28593},
    {"iso8859-4", 28594}, {"iso88594", 28594}, {"iso_8859-4", 28594}, {"latin4", 28594},
    {"l4", 28594}, {"csisolatin4", 28594},
    {"iso8859-5", 28595}, {"iso88595", 28595}, {"iso_8859-5", 28595}, {"cyrillic", 28595},
    {"iso-ir-144", 28595}, {"csisolatincyrillic", 28595},
    {"iso8859-6", 28596}, {"iso88596", 28596}, {"iso_8859-6", 28596}, {"arabic", 28596},
    {"asmo-708", 28596}, {"ecma-114", 28596}, {"iso-ir-127", 28596},
    {"csisolatinarabic", 28596},
    {"iso8859-7", 28597}, {"iso88597", 28597}, {"iso_8859-7", 28597}, {"greek", 28597},
    {"greek8", 28597}, {"ecma-118", 28597}, {"elot_928", 28597}, {"iso-ir-126", 28597},
    {"csisolatingreek", 28597},
    {"iso8859-8", 28598}, {"iso88598", 28598}, {"iso_8859-8", 28598}, {"iso-8859-8-i", 28598},
    {"hebrew", 28598}, {"iso-ir-138", 28598}, {"visual", 28598}, {"logical", 28598},
    {"csisolatinhebrew", 28598}, {"csiso88598i", 28598},
    {"iso8859-9", 1254}, {"iso88599", 1254}, {"iso_8859-9", 1254}, {"latin5", 1254},
    {"l5", 1254}, {"iso-ir-148", 1254}, {"csisolatin5", 1254},
    {"iso-8859-10", 28600}, {"iso8859-10", 28600}, {"iso885910", 28600}, {"latin6", 28600},
    {"l6", 28600}, {"csisolatin6", 28600},
    {"iso-8859-13", 28603}, {"iso8859-13", 28603}, {"iso885913", 28603}, {"latin7", 28603},
    {"iso-8859-14", 28604}, {"iso8859-14", 28604}, {"iso885914", 28604}, {"latin8", 28604},
    {"iso8859-15", 28605}, {"iso885915", 28605}, {"iso_8859-15", 28605}, {"latin9", 28605},
    {"latin-9", 28605}, {"l9", 28605}, {"csisolatin9", 28605},
    {"iso-8859-16", 28606}, {"iso8859-16", 28606}, {"iso885916", 28606}, {"latin10", 28606},
    // Cyrillic
    {"koi", 20866}, {"koi8", 20866}, {"koi8_r", 20866}, {"cskoi8r", 20866},
    {"koi8-u", 21866}, {"koi8-ru", 21866}, {"koi8_u", 21866},
    // DOS and IBM code pages
    {"ibm437", 437}, {"cp437", 437}, {"437", 437}, {"cspc8codepage437", 437},
    {"ibm850", 850}, {"cp850", 850}, {"850", 850},
    {"ibm852", 852}, {"cp852", 852}, {"852", 852},
    {"ibm855", 855}, {"cp855", 855}, {"855", 855},
    {"ibm857", 857}, {"cp857", 857}, {"857", 857},
    {"ibm860", 860}, {"cp860", 860}, {"860", 860},
    {"ibm861", 861}, {"cp861", 861}, {"861", 861},
    {"ibm862", 862}, {"cp862", 862}, {"862", 862},
    {"ibm863", 863}, {"cp863", 863}, {"863", 863},
    {"ibm864", 864}, {"cp864", 864}, {"864", 864},
    {"ibm865", 865}, {"cp865", 865}, {"865", 865},
    {"ibm866", 866}, {"cp866", 866}, {"866", 866}, {"csibm866", 866},
    {"ibm869", 869}, {"cp869", 869}, {"869", 869},
    // Macintosh
    {"macintosh", 10000}, {"mac", 10000}, {"x-mac-roman", 10000}, {"macroman", 10000},
    {"csmacintosh", 10000},
    {"x-mac-cyrillic", 10007}, {"x-mac-ukrainian", 10007}, {"maccyrillic", 10007},
    {"x-mac-ce", 10029}, {"x-mac-centraleurroman", 10029}, {"maccentraleurope", 10029},
    {"x-mac-icelandic", 10079}, {"macicelandic", 10079},
    // Japanese
    {"shift-jis", 932}, {"sjis", 932}, {"x-sjis", 932}, {"ms_kanji", 932}, {"csshiftjis", 932},
    {"ms932", 932}, {"cp932", 932}, {"windows-31j", 932},
    {"euc-jp", 51932}, {"eucjp", 51932}, {"x-euc-jp", 51932}, {"cseucpkdfmtjapanese", 51932},
    {"iso-2022-jp", 50220}, {"csiso2022jp", 50220},
    // Chinese
    {"cp936", 936}, {"ms936", 936}, {"windows-936", 936}, {"x-gbk", 936}, {"chinese", 936},
    {"csgb2312", 936}, {"csiso58gb231280", 936}, {"gb_2312", 936}, {"gb_2312-80", 936},
    {"iso-ir-58", 936}, {"euc-cn", 936},
    {"gb18030", 54936},
    {"cp950", 950}, {"big-5", 950}, {"cn-big5", 950}, {"csbig5", 950}, {"x-x-big5", 950},
    {"big5-hkscs", 951}, {"big5hkscs", 951},
    // Korean
    {"euc-kr", 949}, {"euckr", 949}, {"cseuckr", 949}, {"ks_c_5601-1987", 949},
    {"ks_c_5601-1989", 949}, {"ksc5601", 949}, {"ksc_5601", 949}, {"csksc56011987", 949},
    {"iso-ir-149", 949}, {"korean", 949}, {"windows-949", 949}, {"cp949", 949}, {"uhc", 949},
};

constexpr size_t kLongestLabel = 127;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLabel(std::string_view label, std::string_view row) {
  if (label.size() != row.size()) return false;
  for (size_t i = 0; i < label.size(); ++i) {
    if (LowerAscii(label[i]) != row[i]) return false;
  }
  return true;
}

int32_t AliasCodePage(std::string_view label) {
  if (label.size() > kLongestLabel) return kNoCodePage;
  for (const AliasRow& row : kAliases) {
    if (SameLabel(label, row.label)) return row.codePage;
  }
  return kNoCodePage;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

int32_t lenientCodePageOf(std::string_view label) {
  // Labels arrive trimmed from headers and declarations alike, but a blank inside the quotes of
  // a declaration is a slip every browser forgives.
  while (!label.empty() && IsSpace(label.front())) label.remove_prefix(1);
  while (!label.empty() && IsSpace(label.back())) label.remove_suffix(1);
  const int32_t designed = codePageOf(label);
  return designed != kNoCodePage ? designed : AliasCodePage(label);
}

int32_t lenientDeclaredCodePage(std::string_view document) {
  // The designed sniff decides whatever it can; only a label it does not know is looked up
  // again, in the same place: the declaration's line, up to "?>".
  const int32_t designed = declaredCodePage(document);
  if (designed != kNoCodePage) return designed;
  const size_t start = document.find("<?xml");
  if (start == std::string_view::npos) return kNoCodePage;
  std::string_view line = document.substr(start);
  line = line.substr(0, line.find('\n'));
  line = line.substr(0, line.find("?>"));
  size_t at = 0;
  while (at < line.size()) {
    size_t found = std::string_view::npos;
    for (size_t i = at; i + 8 <= line.size(); ++i) {
      if (SameLabel(line.substr(i, 8), "encoding")) {
        found = i;
        break;
      }
    }
    if (found == std::string_view::npos) return kNoCodePage;
    const size_t open = line.find_first_of("\"'", found + 8);
    if (open == std::string_view::npos) return kNoCodePage;
    const size_t close = line.find(line[open], open + 1);
    if (close == std::string_view::npos) return kNoCodePage;
    const int32_t codePage = lenientCodePageOf(line.substr(open + 1, close - open - 1));
    if (codePage != kNoCodePage) return codePage;
    at = close + 1;
  }
  return kNoCodePage;
}

int32_t wideCodePageOf(std::string_view document) {
  auto startsWith = [&](std::string_view bytes) { return document.starts_with(bytes); };
  using namespace std::string_view_literals;
  // Four-byte marks before two-byte ones: FF FE 00 00 is UTF-32, not UTF-16 and a zero.
  if (startsWith("\xFF\xFE\0\0"sv)) return kCodePageUtf32Le;
  if (startsWith("\0\0\xFE\xFF"sv)) return kCodePageUtf32Be;
  if (startsWith("\xFF\xFE"sv)) return kCodePageUtf16Le;
  if (startsWith("\xFE\xFF"sv)) return kCodePageUtf16Be;
  if (startsWith("<\0\0\0"sv)) return kCodePageUtf32Le;
  if (startsWith("\0\0\0<"sv)) return kCodePageUtf32Be;
  if (startsWith("<\0?\0"sv)) return kCodePageUtf16Le;
  if (startsWith("\0<\0?"sv)) return kCodePageUtf16Be;
  return kNoCodePage;
}

bool isWideCodePage(int32_t codePage) {
  return codePage == kCodePageUtf16 || codePage == kCodePageUtf16Le ||
         codePage == kCodePageUtf16Be || codePage == kCodePageUtf32Le ||
         codePage == kCodePageUtf32Be;
}

}  // namespace nubrel
