// The repair pass: the whole document read again as UTF-8, then one scan that copies it and
// mends on the way. The scan knows just enough XML to tell text from markup (tags with quoted
// attribute values, comments, processing instructions, CDATA sections, the DOCTYPE and its
// internal subset); it never looks back, so it is linear in the document's size. The entity set
// and the parser for the result are html_entity_dtd.cpp's; the charset tables and decoding are
// charset_aliases.cpp's and document_decoding.cpp's.
//
// Map:
//   ---- Characters ----
//   ---- The scan ----        Scan: text, references, markup, tags, the DOCTYPE, the end
//   ---- The whole pass ----  repairXmlDocument
//
// Invariants of the scan:
//  (1) `out_` holds the mended copy of in_[0, i_) (or of what was kept of it).
//  (2) `nodes_` only grows: an open element's entry, and the chain of parents from it, stay
//      readable after it is closed, so the open elements at the last record's end are one index.
//  (3) Once `confused_` is set the stack is not trusted: nothing is cut, closed or declared.
#include "feeds/xml_repair.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nubrel {

namespace {

// ---- Characters ----

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameStart(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(uint8_t c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// C0 controls XML 1.0 cannot hold, in any form.
constexpr bool IsForbiddenControl(uint8_t c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

bool IsXmlCharacter(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Bytes that stop a plain copy of text: markup, references, the end of "]]>", controls and the
// first byte of U+FFFE and U+FFFF.
constexpr std::array<bool, 256> kStopsText = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = IsForbiddenControl(static_cast<uint8_t>(c));
  stops['<'] = stops['&'] = stops['>'] = true;
  stops[0xEF] = true;
  return stops;
}();

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsPredefinedEntity(std::string_view name) {
  return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

// Names for prefixes a document forgot to declare: the module's own where it is well known (so a
// namespace-aware reader sees the name it expects), a made-up one otherwise.
struct KnownPrefix {
  std::string_view prefix;
  std::string_view uri;
};
constexpr KnownPrefix kKnownPrefixes[] = {
    {"atom", "http://www.w3.org/2005/Atom"},
    {"content", "http://purl.org/rss/1.0/modules/content/"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"itunes", "http://www.itunes.com/dtds/podcast-1.0.dtd"},
    {"media", "http://search.yahoo.com/mrss/"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"slash", "http://purl.org/rss/1.0/modules/slash/"},
    {"sy", "http://purl.org/rss/1.0/modules/syndication/"},
    {"wfw", "http://wellformedweb.org/CommentAPI/"},
};

std::string PrefixUri(std::string_view prefix) {
  for (const KnownPrefix& known : kKnownPrefixes) {
    if (known.prefix == prefix) return std::string(known.uri);
  }
  // The prefix goes into the name only when it is plain ASCII: a value is mended where a name is
  // not, and a second repair must find nothing more to do.
  for (char c : prefix) {
    if (static_cast<uint8_t>(c) >= 0x80) return "urn:x-undeclared-prefix";
  }
  return "urn:x-undeclared-prefix:" + std::string(prefix);
}

// ---- The scan ----

constexpr size_t kNoNode = SIZE_MAX;
// Longer entity names than this are never declared ones; the bound keeps a run of letters after
// an "&" from being read twice over at length.
constexpr size_t kLongestEntityName = 64;

struct OpenElement {
  size_t nameAt;        // in the input
  size_t nameLength;
  size_t parent;        // index in nodes_, kNoNode for the document element (2)
  uint32_t declared;    // prefixes its attributes declared (declarePrefixes only)
};

class Scan {
 public:
  Scan(std::string_view in, const XmlRepairOptions& options) : in_(in), options_(options) {}

  RepairedXml Run() {
    out_.reserve(in_.size() + in_.size() / 16 + 64);
    LeadingSpace();
    while (i_ < in_.size() && !stopped_) {
      if (in_[i_] == '<') {
        Markup();
      } else {
        Text();
      }
    }
    Finish();
    RepairedXml result;
    result.text = std::move(out_);
    result.mends = mends_;
    result.codePage = kCodePageUtf8;
    return result;
  }

 private:
  uint8_t At(size_t p) const { return static_cast<uint8_t>(in_[p]); }
  bool Has(size_t p, std::string_view what) const {
    return in_.compare(p, what.size(), what) == 0;
  }
  bool InContent() const { return top_ != kNoNode; }
  std::string_view NameOf(size_t node) const {
    return in_.substr(nodes_[node].nameAt, nodes_[node].nameLength);
  }
  bool IsRecord(std::string_view name) const {
    for (std::string_view record : options_.recordElements) {
      if (EqualsNoCase(name, record)) return true;
    }
    return false;
  }

  // ---- Text ----

  void LeadingSpace() {
    if (Has(0, "\xEF\xBB\xBF")) {
      out_ += "\xEF\xBB\xBF";
      i_ = 3;
    }
    size_t p = i_;
    while (p < in_.size() && IsSpace(At(p))) ++p;
    if (p > i_ && Has(p, "<?xml") && p + 5 < in_.size() && IsSpace(At(p + 5))) {
      mends_ |= kMendLeadingSpace;
      i_ = p;
    }
  }

  void Text() {
    if (!rootSeen_) {  // before the document element: not ours to mend
      const size_t end = std::min(in_.find('<', i_), in_.size());
      out_.append(in_, i_, end - i_);
      i_ = end;
      return;
    }
    if (!InContent()) {  // after it: white space, else the rest is junk
      size_t p = i_;
      while (p < in_.size() && IsSpace(At(p))) ++p;
      if (p < in_.size() && At(p) != '<') return Junk();
      out_.append(in_, i_, p - i_);
      i_ = p;
      return;
    }
    while (i_ < in_.size() && At(i_) != '<') {
      const size_t start = i_;
      while (i_ < in_.size() && !kStopsText[At(i_)]) ++i_;
      out_.append(in_, start, i_ - start);
      if (i_ < in_.size() && At(i_) != '<') Special(out_, false);
    }
  }

  // One byte that stops a plain copy (not "<" in text), mended into sink; moves i_ past it.
  void Special(std::string& sink, bool attribute) {
    const uint8_t c = At(i_);
    if (c == '&') {
      const size_t length = ReferenceLength(i_);
      if (length > 0) {
        sink.append(in_, i_, length);
        i_ += length;
      } else {
        sink += "&amp;";
        mends_ |= kMendBareAmpersand;
        ++i_;
      }
    } else if (c == '<') {  // only in attribute values
      sink += "&lt;";
      mends_ |= kMendBareLessThan;
      ++i_;
    } else if (c == '>' && !attribute && sink.ends_with("]]")) {
      // Looked for in what is written, not what is read: leaving out a control character
      // between the brackets must not make the sequence either.
      sink += "&gt;";
      mends_ |= kMendBareLessThan;
      ++i_;
    } else if (c == 0xEF && (Has(i_, "\xEF\xBF\xBE") || Has(i_, "\xEF\xBF\xBF"))) {
      mends_ |= kMendControlCharacters;  // U+FFFE, U+FFFF
      i_ += 3;
    } else if (IsForbiddenControl(c)) {
      mends_ |= kMendControlCharacters;
      ++i_;
    } else {
      sink += static_cast<char>(c);
      ++i_;
    }
  }

  // The length of the reference at `at` ("&" to ";") when it is one Expat will read, else 0.
  size_t ReferenceLength(size_t at) {
    size_t p = at + 1;
    const size_t size = in_.size();
    if (p < size && At(p) == '#') {
      ++p;
      const bool hex = p < size && At(p) == 'x';  // XML allows only the small x
      if (hex) ++p;
      uint32_t value = 0;
      size_t digits = 0;
      for (; p < size; ++p, ++digits) {
        const uint8_t c = At(p);
        int digit = -1;
        if (c >= '0' && c <= '9') {
          digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
          digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
          digit = c - 'A' + 10;
        }
        if (digit < 0) break;
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      }
      if (digits == 0 || p >= size || At(p) != ';' || !IsXmlCharacter(value)) return 0;
      return p + 1 - at;
    }
    if (p >= size || !IsNameStart(At(p))) return 0;
    const size_t nameAt = p;
    while (p < size && IsNameChar(At(p)) && p - nameAt <= kLongestEntityName) ++p;
    if (p >= size || At(p) != ';') return 0;
    const std::string_view name = in_.substr(nameAt, p - nameAt);
    if (IsPredefinedEntity(name) || declaredEntities_.contains(name)) return p + 1 - at;
    if (!isHtmlEntityName(name)) return 0;
    mends_ |= kMendHtmlEntities;
    return p + 1 - at;
  }

  // ---- Markup ----

  void Markup() {
    if (rootClosed_ && !Has(i_, "<!--") && !Has(i_, "<?")) return Junk();
    if (Has(i_, "<?")) return Delimited("?>", true);
    if (Has(i_, "<!--")) return Delimited("-->", false);
    if (Has(i_, "<![CDATA[") && InContent()) return Delimited("]]>", false);
    if (Has(i_, "<!DOCTYPE") && !rootSeen_) return Doctype();
    if (Has(i_, "<!")) return ConfusedFrom(i_, i_ + 2);
    if (i_ + 2 >= in_.size()) return Unfinished(i_);  // "<" or "</" at the very end
    if (Has(i_, "</") && IsNameStart(At(i_ + 2))) return EndTag();
    if (IsNameStart(At(i_ + 1))) return StartTag();
    if (InContent()) {  // "a < b": no markup begins here
      out_ += "&lt;";
      mends_ |= kMendBareLessThan;
      ++i_;
      return;
    }
    out_ += '<';  // before the document element: left for Expat to refuse
    ++i_;
  }

  // A comment, processing instruction or CDATA section, copied whole.
  void Delimited(std::string_view end, bool instruction) {
    const size_t close = in_.find(end, i_ + 2);
    if (close == std::string_view::npos) return Unfinished(i_);
    if (instruction && out_.size() == bomLength() && Has(i_, "<?xml") && i_ + 5 < in_.size() &&
        IsSpace(At(i_ + 5))) {
      declarationAt_ = out_.size();
      declarationEnd_ = declarationAt_ + (close + end.size() - i_);
    }
    out_.append(in_, i_, close + end.size() - i_);
    i_ = close + end.size();
  }

  size_t bomLength() const { return Has(0, "\xEF\xBB\xBF") ? 3 : 0; }

  // Markup from `start` that the scan cannot read, having read up to `from`: copied as it stands
  // up to the next ">" (never one before `from`, so nothing is read twice), and the structure
  // given up (3).
  void ConfusedFrom(size_t start, size_t from) {
    confused_ = true;
    const size_t close = in_.find('>', std::max(from, start + 1));
    if (close == std::string_view::npos) return Unfinished(start);
    out_.append(in_, start, close + 1 - start);
    i_ = close + 1;
  }

  // The document ends inside markup at `from`: kept as it stands (Finish may cut it).
  void Unfinished(size_t from) {
    out_.append(in_, from, in_.size() - from);
    i_ = in_.size();
    unfinished_ = true;
  }

  // Something after the document element that is neither a comment nor an instruction.
  void Junk() {
    if (confused_) {  // (3)
      out_.append(in_, i_, in_.size() - i_);
    } else {
      out_.resize(rootEnd_);
      mends_ |= kMendTrailingJunk;
    }
    i_ = in_.size();
    stopped_ = true;
  }

  size_t SkipSpace(size_t p) const {
    while (p < in_.size() && IsSpace(At(p))) ++p;
    return p;
  }

  // A quoted value at p (its quote); the index after the closing quote, or npos.
  size_t SkipQuoted(size_t p) const {
    const size_t close = in_.find(in_[p], p + 1);
    return close == std::string_view::npos ? close : close + 1;
  }

  void StartTag() {
    tag_.clear();
    attributes_.clear();
    const size_t start = i_;
    // A tag that is not read whole is copied as it stands: what was mended in it is not.
    const uint32_t mendsBefore = mends_;
    auto unfinished = [&] {
      mends_ = mendsBefore;
      Unfinished(start);
    };
    auto confused = [&](size_t at) {
      mends_ = mendsBefore;
      ConfusedFrom(start, at);
    };
    size_t p = i_ + 1;
    const size_t nameAt = p;
    while (p < in_.size() && IsNameChar(At(p))) ++p;
    const size_t nameLength = p - nameAt;
    tag_.append(in_, start, p - start);
    const size_t nameEndInTag = tag_.size();
    bool empty = false;
    for (;;) {
      const size_t space = p;
      p = SkipSpace(p);
      if (p >= in_.size()) return unfinished();
      if (At(p) == '>' || Has(p, "/>")) {
        empty = At(p) == '/';
        p += empty ? 2 : 1;
        tag_.append(in_, space, p - space);
        break;
      }
      if (At(p) == '/' && p + 1 >= in_.size()) return unfinished();
      if (p == space || !IsNameStart(At(p))) return confused(p);
      const size_t attributeAt = p;
      while (p < in_.size() && IsNameChar(At(p))) ++p;
      attributes_.push_back(in_.substr(attributeAt, p - attributeAt));
      p = SkipSpace(p);
      if (p >= in_.size()) return unfinished();
      if (At(p) != '=') return confused(p);
      p = SkipSpace(p + 1);
      if (p >= in_.size()) return unfinished();
      if (At(p) != '"' && At(p) != '\'') return confused(p);
      tag_.append(in_, space, p + 1 - space);
      if (!AttributeValue(p)) return unfinished();
      p = i_;
    }
    i_ = p;
    if (!rootSeen_) {
      rootSeen_ = true;
      rootNameEnd_ = out_.size() + nameEndInTag;
    }
    out_ += tag_;
    const std::string_view name = in_.substr(nameAt, nameLength);
    nodes_.push_back({nameAt, nameLength, top_, 0});
    top_ = nodes_.size() - 1;
    if (options_.declarePrefixes) Prefixes(name);
    if (empty) Close(name);
  }

  // The value whose opening quote is at `quote`, mended into tag_ with its closing quote; i_
  // ends after it. False when the document ends first.
  bool AttributeValue(size_t quote) {
    const char q = in_[quote];
    i_ = quote + 1;
    while (i_ < in_.size() && in_[i_] != q) {
      const size_t start = i_;
      while (i_ < in_.size() && in_[i_] != q && !kStopsText[At(i_)]) ++i_;
      tag_.append(in_, start, i_ - start);
      if (i_ < in_.size() && in_[i_] != q) Special(tag_, true);
    }
    if (i_ >= in_.size()) return false;
    tag_ += q;
    ++i_;
    return true;
  }

  void EndTag() {
    const size_t start = i_;
    size_t p = i_ + 2;
    const size_t nameAt = p;
    while (p < in_.size() && IsNameChar(At(p))) ++p;
    const std::string_view name = in_.substr(nameAt, p - nameAt);
    p = SkipSpace(p);
    if (p >= in_.size()) return Unfinished(start);
    if (At(p) != '>') return ConfusedFrom(start, p);
    out_.append(in_, start, p + 1 - start);
    i_ = p + 1;
    if (top_ == kNoNode || NameOf(top_) != name) {
      confused_ = true;  // a mismatched end tag is not ours to mend
      return;
    }
    Close(name);
  }

  // The element on top ends (its end tag or "/>" is in out_ already).
  void Close(std::string_view name) {
    const OpenElement& node = nodes_[top_];
    for (uint32_t k = 0; k < node.declared; ++k) {
      --inScope_[declaredPrefixes_.back()];
      declaredPrefixes_.pop_back();
    }
    top_ = node.parent;
    if (IsRecord(name)) {
      lastRecordEnd_ = out_.size();
      openAtRecordEnd_ = top_;  // (2)
      haveRecord_ = true;
    }
    if (top_ == kNoNode) {
      rootClosed_ = true;
      rootEnd_ = out_.size();
    }
  }

  // ---- Namespace prefixes (declarePrefixes) ----

  static std::string_view PrefixOf(std::string_view name) {
    const size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    return name.substr(0, colon);
  }

  void Prefixes(std::string_view element) {
    OpenElement& node = nodes_[top_];
    for (std::string_view attribute : attributes_) {
      if (attribute.starts_with("xmlns:") && attribute.size() > 6) {
        const std::string_view prefix = attribute.substr(6);
        ++inScope_[prefix];
        declaredPrefixes_.push_back(prefix);
        ++node.declared;
      }
    }
    auto use = [&](std::string_view name) {
      const std::string_view prefix = PrefixOf(name);
      if (prefix.empty() || prefix == "xml" || prefix == "xmlns") return;
      auto it = inScope_.find(prefix);
      if (it == inScope_.end() || it->second == 0) undeclared_.insert(prefix);
    };
    use(element);
    for (std::string_view attribute : attributes_) use(attribute);
  }

  // ---- The DOCTYPE ----

  // Copied as it stands; the names of the general entities its internal subset declares are
  // noted, so that references to them are not taken for bare ampersands.
  void Doctype() {
    const size_t start = i_;
    size_t p = i_ + 9;
    for (;;) {  // up to "[" or ">", past quoted identifiers
      if (p >= in_.size()) return Unfinished(start);
      const uint8_t c = At(p);
      if (c == '"' || c == '\'') {
        p = SkipQuoted(p);
        if (p == std::string_view::npos) return Unfinished(start);
      } else if (c == '>') {
        ++p;
        break;
      } else if (c == '[') {
        bool unreadable = false;
        const size_t end = InternalSubset(p + 1, unreadable);
        if (unreadable) return ConfusedFrom(start, end);
        if (end == std::string_view::npos) return Unfinished(start);
        p = end;
        break;
      } else {
        ++p;
      }
    }
    out_.append(in_, start, p - start);
    i_ = p;
  }

  // From just after "[": the index after the DOCTYPE's closing ">", or npos when the document
  // ends first; for what the scan cannot read, sets `unreadable` and gives where it stopped.
  size_t InternalSubset(size_t p, bool& unreadable) {
    for (;;) {
      p = SkipSpace(p);
      if (p >= in_.size()) return std::string_view::npos;
      if (At(p) == ']') {
        p = SkipSpace(p + 1);
        if (p >= in_.size()) return std::string_view::npos;
        if (At(p) == '>') return p + 1;
        unreadable = true;
        return p;
      }
      if (Has(p, "<!--") || Has(p, "<?")) {
        const std::string_view end = Has(p, "<?") ? "?>" : "-->";
        const size_t close = in_.find(end, p + 2);
        if (close == std::string_view::npos) return close;
        p = close + end.size();
      } else if (Has(p, "<!")) {
        if (Has(p, "<!ENTITY")) NoteEntity(SkipSpace(p + 8));
        p = DeclarationEnd(p + 2);
        if (p == std::string_view::npos) return p;
      } else if (At(p) == '%') {  // a parameter entity reference
        const size_t semicolon = in_.find(';', p);
        if (semicolon == std::string_view::npos) return semicolon;
        p = semicolon + 1;
      } else {
        unreadable = true;
        return p;
      }
    }
  }

  void NoteEntity(size_t p) {
    if (p >= in_.size() || !IsNameStart(At(p))) return;  // "%": a parameter entity
    const size_t nameAt = p;
    while (p < in_.size() && IsNameChar(At(p))) ++p;
    declaredEntities_.insert(in_.substr(nameAt, p - nameAt));
  }

  // The index after the ">" of a markup declaration, past quoted literals; npos at the end.
  size_t DeclarationEnd(size_t p) const {
    while (p < in_.size()) {
      const uint8_t c = At(p);
      if (c == '>') return p + 1;
      if (c == '"' || c == '\'') {
        p = SkipQuoted(p);
        if (p == std::string_view::npos) return p;
      } else {
        ++p;
      }
    }
    return std::string_view::npos;
  }

  // ---- The end ----

  void Finish() {
    if (!stopped_ && rootSeen_ && (unfinished_ || top_ != kNoNode)) CloseTruncated();
    if (confused_ || !rootSeen_) return;  // (3)
    if (!undeclared_.empty()) DeclarePrefixes();
    if (mends_ & kMendHtmlEntities) NotStandalone();
  }

  // A document cut short: ends after the last whole record, with the elements open there closed.
  void CloseTruncated() {
    if (confused_ || !haveRecord_ || options_.recordElements.empty()) return;
    out_.resize(lastRecordEnd_);
    for (size_t node = openAtRecordEnd_; node != kNoNode; node = nodes_[node].parent) {
      out_ += "</";
      out_ += NameOf(node);
      out_ += '>';
    }
    mends_ |= kMendTruncated;
  }

  void DeclarePrefixes() {
    std::vector<std::string_view> prefixes(undeclared_.begin(), undeclared_.end());
    std::sort(prefixes.begin(), prefixes.end());  // the same document, the same bytes
    std::string declarations;
    for (std::string_view prefix : prefixes) {
      declarations += " xmlns:";
      declarations += prefix;
      declarations += "=\"";
      declarations += PrefixUri(prefix);
      declarations += '"';
    }
    out_.insert(rootNameEnd_, declarations);
    mends_ |= kMendUndeclaredPrefixes;
  }

  // A document that calls itself standalone may not use entities its external subset declares:
  // it is told otherwise, since the HTML entities come from there.
  void NotStandalone() {
    if (declarationEnd_ == 0) return;
    const std::string_view declaration(out_.data() + declarationAt_,
                                       declarationEnd_ - declarationAt_);
    const size_t word = declaration.find("standalone");
    if (word == std::string_view::npos) return;
    const size_t quote = declaration.find_first_of("\"'", word);
    if (quote == std::string_view::npos || declaration.compare(quote + 1, 3, "yes") != 0) return;
    out_.replace(declarationAt_ + quote + 1, 3, "no");
  }

  const std::string_view in_;
  const XmlRepairOptions& options_;
  std::string out_;  // (1)
  size_t i_ = 0;
  uint32_t mends_ = 0;

  std::string tag_;                            // the start tag being read
  std::vector<std::string_view> attributes_;   // its attribute names
  std::vector<OpenElement> nodes_;             // (2)
  size_t top_ = kNoNode;                       // the innermost open element
  bool rootSeen_ = false;
  bool rootClosed_ = false;
  size_t rootNameEnd_ = 0;  // in out_: where the root's attributes begin
  size_t rootEnd_ = 0;      // in out_: just after the root's end
  bool haveRecord_ = false;
  size_t lastRecordEnd_ = 0;            // in out_
  size_t openAtRecordEnd_ = kNoNode;    // (2)
  bool confused_ = false;               // (3)
  bool unfinished_ = false;             // the document ends inside markup
  bool stopped_ = false;                // junk after the root was cut
  size_t declarationAt_ = 0;            // the XML declaration in out_, when at the start
  size_t declarationEnd_ = 0;

  std::unordered_set<std::string_view> declaredEntities_;
  std::unordered_map<std::string_view, uint32_t> inScope_;  // prefix -> declarations in scope
  std::vector<std::string_view> declaredPrefixes_;          // in order, for Close
  std::unordered_set<std::string_view> undeclared_;
};

}  // namespace

RepairedXml repairXmlText(std::string_view utf8, const XmlRepairOptions& options) {
  return Scan(utf8, options).Run();
}

// ---- The whole pass ----

RepairedXml repairXmlDocument(std::string_view document, int32_t defaultCodePage,
                              const XmlRepairOptions& options) {
  int32_t codePage = wideCodePageOf(document);
  std::string_view bytes = document;
  if (codePage == kNoCodePage) {
    bytes = bytes.substr(0, bytes.find('\0'));
    codePage = lenientDeclaredCodePage(bytes);
    // A declaration that reads as single bytes is not in UTF-16 or UTF-32, whatever it says.
    if (isWideCodePage(codePage)) codePage = kNoCodePage;
    if (codePage == kNoCodePage) codePage = defaultCodePage;
    if (isWideCodePage(codePage)) codePage = kCodePageUtf8;
  }
  std::string utf8;
  size_t windows1252Bytes = 0;
  if (!decodeToUtf8(bytes, codePage, utf8, &windows1252Bytes)) {
    codePage = kCodePageUtf8;
    (void)decodeToUtf8(bytes, codePage, utf8, &windows1252Bytes);  // UTF-8 always reads
  }
  RepairedXml repaired = repairXmlText(utf8, options);
  repaired.codePage = codePage;
  if (windows1252Bytes > 0) repaired.mends |= kMendBytesAsWindows1252;
  return repaired;
}

}  // namespace nubrel
