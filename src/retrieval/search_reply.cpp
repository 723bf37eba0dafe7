// Reading the feed search's reply: the translation from the live service's JSON into the
// reader's shape, and the reader's own scan of that shape.
#include "retrieval/search_reply.h"

#include <cstdint>
#include <string>
#include <vector>

#include "feeds/encodings.h"
#include "platform/code_pages.h"
#include "shared/text.h"
#include "subscriptions/channel_tree.h"

namespace nubrel {
namespace {

// ---- The live service's JSON ----

constexpr int kMaxJsonDepth = 64;

// A small JSON reader over bytes for the one thing the translation needs: the string members of
// the objects in the top-level "results" array. Every read either moves forward or fails, so any
// input ends after one pass; a failure is where the reply ends for us (cut short or broken).
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  void SkipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                                  text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Take(char c) {
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Peek(char c) {
    SkipSpace();
    return at_ < text_.size() && text_[at_] == c;
  }

  // A string at the reading position, decoded to UTF-16: its bytes as UTF-8 (a byte that is not
  // gives U+FFFD), its escapes as JSON says.
  bool String(std::u16string& out) {
    out.clear();
    if (!Take('"')) return false;
    std::string raw;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') {
        AppendUtf8(raw, out);
        return true;
      }
      if (c != '\\') {
        raw += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escaped = text_[at_++];
      switch (escaped) {
        case 'b': raw += '\b'; break;
        case 'f': raw += '\f'; break;
        case 'n': raw += '\n'; break;
        case 'r': raw += '\r'; break;
        case 't': raw += '\t'; break;
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          char16_t unit = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = HexDigit(text_[at_ + static_cast<size_t>(i)]);
            if (digit < 0) return false;
            unit = static_cast<char16_t>(unit * 16 + digit);
          }
          at_ += 4;
          AppendUtf8(raw, out);
          raw.clear();
          out += unit;  // a pair arrives as two escapes and stays a pair
          break;
        }
        default: raw += escaped; break;
      }
    }
    return false;
  }

  // Any value, read and forgotten.
  bool SkipValue(int depth) {
    if (depth > kMaxJsonDepth) return false;
    SkipSpace();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') {
      std::u16string ignored;
      return String(ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++at_;
      if (Take(close)) return true;
      for (;;) {
        if (c == '{') {
          std::u16string key;
          if (!String(key) || !Take(':')) return false;
        }
        if (!SkipValue(depth + 1)) return false;
        if (Take(',')) continue;
        return Take(close);
      }
    }
    // A number, true, false or null: the run of characters that can make one up.
    const size_t start = at_;
    while (at_ < text_.size()) {
      const char d = text_[at_];
      const bool part = (d >= '0' && d <= '9') || (d >= 'a' && d <= 'z') || d == '-' ||
                        d == '+' || d == '.' || d == 'E';
      if (!part) break;
      ++at_;
    }
    return at_ > start && at_ < text_.size();
  }

 private:
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  static void AppendUtf8(const std::string& raw, std::u16string& out) {
    if (raw.empty()) return;
    std::u16string wide;
    platform::MultiByteToWide(platform::kCodePageUtf8, raw, wide);
    out += wide;
  }

  std::string_view text_;
  size_t at_ = 0;
};

struct FoundFeed {
  std::u16string url;
  std::u16string title;
};

// One object of "results": its feedId ("feed/" and the address) and title. False when the
// reply ends inside it.
bool ReadResult(JsonReader& json, std::vector<FoundFeed>& found) {
  if (!json.Take('{')) return json.SkipValue(2);
  FoundFeed feed;
  if (!json.Take('}')) {
    for (;;) {
      std::u16string key;
      if (!json.String(key) || !json.Take(':')) return false;
      if ((key == u"feedId" || key == u"title") && json.Peek('"')) {
        std::u16string value;
        if (!json.String(value)) return false;
        (key == u"title" ? feed.title : feed.url) = std::move(value);
      } else if (!json.SkipValue(3)) {
        return false;
      }
      if (json.Take(',')) continue;
      if (json.Take('}')) break;
      return false;
    }
  }
  constexpr std::u16string_view kFeedPrefix = u"feed/";
  if (feed.url.starts_with(kFeedPrefix)) {
    feed.url.erase(0, kFeedPrefix.size());
    found.push_back(std::move(feed));
  }
  return true;
}

// A JSON string of the reader's shape: quotes, backslashes, control characters and everything
// beyond ASCII as \u escapes.
void AppendQuoted(std::string& out, std::u16string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F && unit != u'"' && unit != u'\\') {
      out += static_cast<char>(unit);
      continue;
    }
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  }
  out += '"';
}

// ---- The reader's shape ----

constexpr std::u16string_view kReplyStart = u"{\"responseData\"";
constexpr std::u16string_view kEntriesKey = u"\"entries\":[";

bool IsSpace16(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

void RemoveAll(std::u16string& text, std::u16string_view what) {
  for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at)) {
    text.erase(at, what.size());
  }
}

// A string value as the reader takes it: JSON escapes and entities decoded, bold tags gone.
std::u16string DecodeValue(std::u16string_view raw) {
  std::u16string value = decodeJsonString(raw);
  RemoveAll(value, u"<b>");
  RemoveAll(value, u"</b>");
  return value;
}

class ReplyScan {
 public:
  explicit ReplyScan(std::u16string_view text, size_t at) : text_(text), at_(at) {}

  void SkipSpace() {
    while (at_ < text_.size() && IsSpace16(text_[at_])) ++at_;
  }
  bool Next(char16_t c) {
    SkipSpace();
    return at_ < text_.size() && text_[at_] == c;
  }
  void Step() { ++at_; }

  // The text between two quotes (no escape hides a quote); false when the second is missing.
  bool Quoted(std::u16string_view& out) {
    if (!Next(u'"')) return false;
    const size_t start = at_ + 1;
    const size_t end = text_.find(u'"', start);
    if (end == std::u16string_view::npos) return false;
    out = text_.substr(start, end - start);
    at_ = end + 1;
    return true;
  }

  // A value that is not a string: up to the "," or "}" that ends it, nested brackets and
  // quoted texts included. False when the reply ends first.
  bool SkipOther() {
    int depth = 0;
    while (at_ < text_.size()) {
      const char16_t c = text_[at_];
      if (c == u'"') {
        const size_t end = text_.find(u'"', at_ + 1);
        if (end == std::u16string_view::npos) return false;
        at_ = end + 1;
        continue;
      }
      if (depth == 0 && (c == u',' || c == u'}')) return true;
      if (c == u'{' || c == u'[') ++depth;
      if ((c == u'}' || c == u']') && depth > 0) --depth;
      ++at_;
    }
    return false;
  }

 private:
  std::u16string_view text_;
  size_t at_;
};

bool IsHttpAddress(std::u16string_view address) {
  auto startsNoCase = [&address](std::u16string_view prefix) {
    return address.size() > prefix.size() && EqualsNoCase(address.substr(0, prefix.size()), prefix);
  };
  return startsNoCase(u"http://") || startsNoCase(u"https://");
}

}  // namespace

std::string TranslateSearchReply(std::string_view reply) {
  size_t start = 0;
  if (reply.starts_with("\xEF\xBB\xBF")) start = 3;
  if (reply.substr(start).starts_with("{\"responseData\"")) return std::string(reply.substr(start));

  JsonReader json(reply.substr(start));
  if (!json.Take('{')) return {};
  bool sawResults = false;
  std::vector<FoundFeed> found;
  if (!json.Take('}')) {
    for (;;) {
      std::u16string key;
      if (!json.String(key) || !json.Take(':')) break;
      if (key == u"results" && !sawResults && json.Take('[')) {
        sawResults = true;
        if (json.Take(']')) {
          // no results
        } else {
          bool whole = true;
          for (;;) {
            if (!ReadResult(json, found)) {
              whole = false;
              break;
            }
            if (json.Take(',')) continue;
            whole = json.Take(']');
            break;
          }
          if (!whole) break;
        }
      } else if (!json.SkipValue(1)) {
        break;
      }
      if (!json.Take(',')) break;
    }
  }
  if (!sawResults) return {};

  std::string out = "{\"responseData\": {\"entries\":[";
  bool first = true;
  for (const FoundFeed& feed : found) {
    if (!first) out += ',';
    first = false;
    out += "{\"url\":";
    AppendQuoted(out, feed.url);
    if (!feed.title.empty()) {
      out += ",\"title\":";
      AppendQuoted(out, feed.title);
    }
    out += '}';
  }
  out += "]}, \"responseDetails\": null, \"responseStatus\": 200}";
  return out;
}

ChannelNode* ReadSearchReply(std::u16string_view reply) {
  if (!reply.starts_with(kReplyStart)) return nullptr;
  const size_t entries = reply.find(kEntriesKey);
  if (entries == std::u16string_view::npos) return nullptr;
  ChannelNode* root = CreateRootNode();
  if (!root) return nullptr;

  ReplyScan scan(reply, entries + kEntriesKey.size());
  ChannelNode* last = nullptr;
  while (scan.Next(u'{')) {
    scan.Step();
    OptionalText url;
    OptionalText title;
    bool closed = false;
    if (scan.Next(u'}')) {
      scan.Step();
      closed = true;
    }
    while (!closed) {
      std::u16string_view key;
      if (!scan.Quoted(key) || !scan.Next(u':')) break;
      scan.Step();
      if (scan.Next(u'"')) {
        std::u16string_view raw;
        if (!scan.Quoted(raw)) break;
        if (key == u"url" || key == u"title") {
          // Decoded whole: a value cut before decoding could leave a shorter, wrong address.
          std::u16string value = DecodeValue(raw);
          if (key == u"url") {
            url = std::move(value);
          } else {
            if (value.size() > kMaxSearchValue) value.resize(kMaxSearchValue);
            title = std::move(value);
          }
        }
      } else if (!scan.SkipOther()) {
        break;
      }
      if (scan.Next(u',')) {
        scan.Step();
        continue;
      }
      if (scan.Next(u'}')) {
        scan.Step();
        closed = true;
      }
      break;
    }
    if (!closed) break;
    if (url && url->size() <= kMaxSearchValue && IsHttpAddress(*url)) {
      ChannelNode* child = CreateChannelNode(root);
      if (child) {
        SetNodeText(child, kNodeTitle, title);
        SetNodeText(child, kNodeXmlUrl, *url);
        InsertNode(root, last, child);
        last = child;
      }
    }
    if (!scan.Next(u',')) break;
    scan.Step();
  }
  return root;
}

ChannelNode* ReadSearchReplyBytes(std::string_view reply) {
  const std::string translated = TranslateSearchReply(reply);
  if (translated.empty()) return nullptr;
  std::u16string wide;
  if (platform::MultiByteToWide(platform::DefaultCodePage(), translated, wide) != 0) return nullptr;
  return ReadSearchReply(wide);
}

}  // namespace nubrel
