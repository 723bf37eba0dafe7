// Reading a JSON Feed: a small JSON reader (a value tree, nesting bounded) and the mapping of the
// feed's fields onto the item list. What the fields mean is at parseJsonFeed in json_feed.h; the
// XML readers are feed_parser.cpp's.
#include "feeds/json_feed.h"

#include <climits>
#include <string>
#include <vector>

#include "feeds/encodings.h"
#include "platform/utf.h"
#include "shared/text.h"

namespace nubrel {

namespace {

// ---- JSON ----

constexpr int kDeepestNesting = 64;

// A parsed value. text holds a string or a number, and values holds an array's elements or an
// object's member values. For objects, names runs beside values index for index. Only the members
// and elements that the Level rules keep are ever stored.
struct JsonValue {
  enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  std::string text;               // a string's contents (UTF-8) or a number as written
  std::vector<JsonValue> values;  // an array's elements or an object's member values
  std::vector<std::string> names;  // an object's member names, beside `values`

  // A linear search that returns the first member with the name, so among duplicate names the
  // earlier one wins. Anything but an object has no members.
  const JsonValue* Member(std::string_view name) const {
    if (kind != Kind::kObject) return nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return &values[i];
    }
    return nullptr;
  }
  // The first element of an array, or the value itself when it is an object.
  const JsonValue* FirstObject() const {
    if (kind == Kind::kObject) return this;
    if (kind == Kind::kArray && !values.empty() && values[0].kind == Kind::kObject) {
      return &values[0];
    }
    return nullptr;
  }
};

// Where a value sits in a feed: only what the feed's mapping reads is kept, so that the tree
// never grows beyond the fields of the items (the rest is read and checked, then dropped).
enum class Level {
  // The place of the value being read. MemberLevel and ElementLevel map a container's level and a
  // member name or element index to the child's level. kField marks a kept leaf and kSkip a
  // dropped value.
  kRoot, kItems, kItem, kPeople, kPerson, kAttachments, kAttachment, kField, kSkip
};

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
}

// Only the root, an item, a person and an attachment keep named members, and the name picks the
// child's level: under an item, "authors" leads to a people array and "author" to one person.
// Every other object, and every unlisted name, yields kSkip.
Level MemberLevel(Level object, std::string_view name) {
  switch (object) {
    case Level::kRoot:
      if (name == "items") return Level::kItems;
      return IsOneOf(name, {"version", "title", "home_page_url", "description", "icon",
                            "favicon", "language"})
                 ? Level::kField
                 : Level::kSkip;
    case Level::kItem:
      if (name == "authors") return Level::kPeople;
      if (name == "author") return Level::kPerson;
      if (name == "attachments") return Level::kAttachments;
      return IsOneOf(name, {"id", "url", "external_url", "title", "summary", "content_html",
                            "content_text", "date_published", "date_modified"})
                 ? Level::kField
                 : Level::kSkip;
    case Level::kPerson:
      return IsOneOf(name, {"name", "avatar"}) ? Level::kField : Level::kSkip;
    case Level::kAttachment:
      return IsOneOf(name, {"url", "mime_type", "size_in_bytes"}) ? Level::kField : Level::kSkip;
    default:
      return Level::kSkip;
  }
}

// Every element of items is an item, but only the first element of authors or attachments is kept.
// For attachments [a, b, c], only a is stored.
Level ElementLevel(Level array, size_t index) {
  switch (array) {
    case Level::kItems: return Level::kItem;
    case Level::kPeople: return index == 0 ? Level::kPerson : Level::kSkip;
    case Level::kAttachments: return index == 0 ? Level::kAttachment : Level::kSkip;
    default: return Level::kSkip;
  }
}

// A recursive-descent reader over a view it does not own, where at_ is the offset of the next
// unread byte; the text must outlive the reader.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The whole text as one value, nothing but white space after it.
  bool ReadDocument(JsonValue& value) {
    // Trailing bytes other than white space fail the read, so "{} x" is rejected.
    if (!Value(value, 0, Level::kRoot)) return false;
    SkipSpace();
    return at_ == text_.size();
  }

 private:
  // Past the end, Peek gives '\0', which no reader accepts, so each one fails there instead of
  // reading out of range.
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Literal(std::string_view word) {
    if (text_.compare(at_, word.size(), word) != 0) return false;
    at_ += word.size();
    return true;
  }

  // `value` is filled when `level` keeps it; a skipped value is read into a scratch record.
  bool Value(JsonValue& value, int depth, Level level) {
    // The root sits at depth 0 and each nested value adds 1. Values down to depth 64 are read, and
    // deeper text fails before the recursion goes any further.
    if (depth > kDeepestNesting) return false;
    SkipSpace();
    switch (Peek()) {
      case '{': return Object(value, depth, level);
      case '[': return Array(value, depth, level);
      case '"':
        value.kind = JsonValue::Kind::kString;
        return String(value.text);
      case 't':
        value.kind = JsonValue::Kind::kBool;
        return Literal("true");
      case 'f':
        value.kind = JsonValue::Kind::kBool;
        return Literal("false");
      case 'n':
        value.kind = JsonValue::Kind::kNull;
        return Literal("null");
      default:
        // Anything else, the end of the text included, is tried as a number, and Number rejects
        // whatever does not begin with '-' or a digit.
        value.kind = JsonValue::Kind::kNumber;
        return Number(value.text);
    }
  }

  bool Object(JsonValue& value, int depth, Level level) {
    value.kind = JsonValue::Kind::kObject;
    ++at_;
    SkipSpace();
    if (Peek() == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      SkipSpace();
      std::string name;
      // A member needs a quoted name followed by a colon. After a comma the loop wants another
      // name, so a trailing comma as in {"a":1,} fails.
      if (Peek() != '"' || !String(name)) return false;
      SkipSpace();
      if (Peek() != ':') return false;
      ++at_;
      const Level member = MemberLevel(level, name);
      if (member == Level::kSkip) {
        JsonValue skipped;
        if (!Value(skipped, depth + 1, Level::kSkip)) return false;
      } else {
        // Kept members push the name and the value together, so names and values stay the same
        // length; duplicate names are both kept.
        value.names.push_back(std::move(name));
        value.values.emplace_back();
        if (!Value(value.values.back(), depth + 1, member)) return false;
      }
      SkipSpace();
      if (Peek() == ',') {
        ++at_;
      } else if (Peek() == '}') {
        ++at_;
        return true;
      } else {
        return false;
      }
    }
  }

  bool Array(JsonValue& value, int depth, Level level) {
    value.kind = JsonValue::Kind::kArray;
    ++at_;
    SkipSpace();
    if (Peek() == ']') {
      ++at_;
      return true;
    }
    // index counts skipped elements too, so ElementLevel sees real positions. A trailing comma
    // fails, because the ] that follows it is read as a number.
    for (size_t index = 0;; ++index) {
      const Level element = ElementLevel(level, index);
      if (element == Level::kSkip) {
        JsonValue skipped;
        if (!Value(skipped, depth + 1, Level::kSkip)) return false;
      } else {
        value.values.emplace_back();
        if (!Value(value.values.back(), depth + 1, element)) return false;
      }
      SkipSpace();
      if (Peek() == ',') {
        ++at_;
      } else if (Peek() == ']') {
        ++at_;
        return true;
      } else {
        return false;
      }
    }
  }

  // The grammar is -?digits(.digits)?([eE][+-]?digits)?, and the number is kept as written.
  // "1.5e3" passes, while "+1", ".5" and "1." fail; leading zeros as in "007" are accepted.
  bool Number(std::string& out) {
    const size_t start = at_;
    if (Peek() == '-') ++at_;
    auto digits = [&] {
      const size_t from = at_;
      while (Peek() >= '0' && Peek() <= '9') ++at_;
      return at_ > from;
    };
    if (!digits()) return false;
    if (Peek() == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++at_;
      if (Peek() == '+' || Peek() == '-') ++at_;
      if (!digits()) return false;
    }
    out.assign(text_, start, at_ - start);
    return true;
  }

  // Reads four hex digits in either case as a value, so "00e9" gives 233. Short or bad input gives
  // -1 and leaves at_ where it was.
  int Hex4() {
    if (at_ + 4 > text_.size()) return -1;
    int value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text_[at_ + k];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    at_ += 4;
    return value;
  }

  // From the opening quote; out receives the contents, escapes resolved (a lone surrogate is
  // U+FFFD).
  bool String(std::string& out) {
    // Runs without a quote or backslash are copied in one append. A text that ends before its
    // closing quote fails, and so does an unknown escape.
    ++at_;
    for (;;) {
      const size_t start = at_;
      while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\\') ++at_;
      out.append(text_, start, at_ - start);
      if (at_ >= text_.size()) return false;
      if (text_[at_++] == '"') return true;
      const char escape = Peek();
      ++at_;
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          int unit = Hex4();
          if (unit < 0) return false;
          char32_t c = static_cast<char32_t>(unit);
          if (unit >= 0xD800 && unit <= 0xDBFF && text_.compare(at_, 2, "\\u") == 0) {
            const size_t pair = at_;
            at_ += 2;
            const int low = Hex4();
            if (low >= 0xDC00 && low <= 0xDFFF) {
              c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                  (static_cast<char32_t>(low) - 0xDC00);
            } else {
              // Rewinding to the backslash lets the next loop read that escape afresh, while the
              // lone high half turns into U+FFFD below.
              at_ = pair;  // not a pair: the next escape is read on its own
            }
          }
          if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
          platform::AppendUtf8(out, c);
          break;
        }
        default: return false;
      }
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

// ---- The feed ----

bool IsSpace(char c) {
  // Wider than the white space SkipSpace accepts, since it also takes \v and \f. It is used for
  // trimming texts and for finding the opening brace.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A string (or a number, as written) trimmed as XML feeds' texts are; absent when empty.
OptionalText TextOf(const JsonValue* value) {
  // Only strings and numbers give text; null, booleans, arrays and objects are absent, as is a
  // text of white space only. A number such as 3.50 keeps its written form.
  if (!value) return std::nullopt;
  if (value->kind != JsonValue::Kind::kString && value->kind != JsonValue::Kind::kNumber) {
    return std::nullopt;
  }
  std::string_view text = value->text;
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return FromUtf8(text);
}

// The second name is read only when the first gives no text, so an empty "url" falls back to
// "external_url".
OptionalText FirstTextOf(const JsonValue& object, std::string_view name, std::string_view other) {
  OptionalText text = TextOf(object.Member(name));
  return text ? text : TextOf(object.Member(other));
}

// content_text is plain text, but an item's content is shown as HTML.
OptionalText PlainTextAsHtml(OptionalText text) {
  // Only &, < and > are escaped, so "a<b & c" becomes "a&lt;b &amp; c"; quotes and line breaks
  // pass unchanged.
  if (!text) return text;
  std::u16string html;
  html.reserve(text->size());
  for (char16_t c : *text) {
    switch (c) {
      case u'&': html += u"&amp;"; break;
      case u'<': html += u"&lt;"; break;
      case u'>': html += u"&gt;"; break;
      default: html += c;
    }
  }
  return html;
}

// Absent, non-number and negative sizes give -1. Digits are read up to the first non-digit, so
// "12.5" gives 12. The cap at INT32_MAX is checked after each digit, which keeps the 64-bit total
// from overflowing.
int32_t EnclosureLength(const JsonValue* value) {
  if (!value || value->kind != JsonValue::Kind::kNumber || value->text.empty() ||
      value->text[0] == '-') {
    return -1;
  }
  int64_t length = 0;
  for (char c : value->text) {
    if (c < '0' || c > '9') break;  // the whole part of a number written with a fraction
    length = length * 10 + (c - '0');
    if (length > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(length);
}

// The first authors entry wins, and "author" is used only when authors is missing or its first
// element is no object. FirstObject accepts either an object or an array that starts with one.
void ReadAuthor(const JsonValue& item, FeedItem& out) {
  const JsonValue* authors = item.Member("authors");
  const JsonValue* author = authors ? authors->FirstObject() : nullptr;
  if (!author) {
    const JsonValue* single = item.Member("author");
    author = single ? single->FirstObject() : nullptr;
  }
  if (!author) return;
  out.author = TextOf(author->Member("name"));
  out.userImage = TextOf(author->Member("avatar"));
}

void ReadAttachment(const JsonValue& item, FeedItem& out) {
  const JsonValue* attachments = item.Member("attachments");
  const JsonValue* attachment = attachments ? attachments->FirstObject() : nullptr;
  // An attachment without a url gives no enclosure, whatever its type and size.
  if (!attachment) return;
  // The first: JSON Feed lists the same thing in several forms, the publisher's choice first.
  OptionalText url = TextOf(attachment->Member("url"));
  if (!url) return;
  auto enclosure = std::make_unique<Enclosure>();
  enclosure->url = std::move(url);
  enclosure->type = TextOf(attachment->Member("mime_type"));
  enclosure->length = EnclosureLength(attachment->Member("size_in_bytes"));
  // The item's enclosure field takes the raw pointer released from the unique_ptr.
  out.enclosure = enclosure.release();
}

void ReadDate(const JsonValue* value, const FeedDateReader& readDate, platform::FileTime& field) {
  // The field is left to readDate; absent or blank text leaves it untouched.
  if (OptionalText text = TextOf(value)) readDate(*text, field);
}

[[nodiscard]]
std::unique_ptr<FeedItem> ReadItem(const JsonValue& item, const FeedDateReader& readDate) {
  // Items start from kParsedItemFlags. The link prefers url over external_url, and content_html is
  // preferred over content_text, which is escaped to HTML only when it is used.
  auto out = std::make_unique<FeedItem>();
  out->flags = kParsedItemFlags;
  out->guid = TextOf(item.Member("id"));
  out->link = FirstTextOf(item, "url", "external_url");
  out->title = TextOf(item.Member("title"));
  out->description = TextOf(item.Member("summary"));
  out->content = TextOf(item.Member("content_html"));
  if (!out->content) out->content = PlainTextAsHtml(TextOf(item.Member("content_text")));
  ReadDate(item.Member("date_published"), readDate, out->date);
  ReadDate(item.Member("date_modified"), readDate, out->modified);
  ReadAuthor(item, *out);
  ReadAttachment(item, *out);
  return out;
}

// A substring test, so a version address ending in version/1.1 passes as well as one ending in
// version/1.
bool IsJsonFeedVersion(const JsonValue* version) {
  return version && version->kind == JsonValue::Kind::kString &&
         version->text.find("jsonfeed.org/version/1") != std::string::npos;
}

}  // namespace

bool looksLikeJson(std::string_view document) {
  // A cheap test made before any decoding: a UTF-8 byte-order mark and white space are skipped,
  // and the next byte must be '{'.
  size_t at = document.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < document.size() && IsSpace(document[at])) ++at;
  return at < document.size() && document[at] == '{';
}

std::unique_ptr<ItemList> parseJsonFeed(ChannelNode* channel, std::string_view document,
                                        const FeedDateReader& readDate) {
  if (!looksLikeJson(document)) return nullptr;
  std::string text;
  // JSON Feed is UTF-8 (stray bytes as windows-1252), a code page that always reads.
  (void)decodeToUtf8(document, kCodePageUtf8, text);
  JsonValue root;
  std::string_view json = text;
  // A byte-order mark left in the decoded text is cut here, since SkipSpace does not treat it as
  // space.
  if (json.starts_with("\xEF\xBB\xBF")) json.remove_prefix(3);
  // Text that is not one JSON value, or whose root is not an object, gives no list.
  if (!JsonReader(json).ReadDocument(root) || root.kind != JsonValue::Kind::kObject) {
    return nullptr;
  }
  if (!IsJsonFeedVersion(root.Member("version"))) return nullptr;

  // The list takes the kFeedAtom kind, and a null list is reported as out of memory.
  std::unique_ptr<ItemList> list = newList(channel, kFeedAtom);
  if (!list) throw std::bad_alloc();
  list->title = TextOf(root.Member("title"));
  list->link = TextOf(root.Member("home_page_url"));
  list->description = TextOf(root.Member("description"));
  list->imageUrl = FirstTextOf(root, "icon", "favicon");
  list->language = TextOf(root.Member("language"));
  // An items member that is missing or not an array leaves the list without items, but the list is
  // still returned. Elements that are not objects are passed over.
  if (const JsonValue* items = root.Member("items");
      items && items->kind == JsonValue::Kind::kArray) {
    for (const JsonValue& item : items->values) {
      if (item.kind == JsonValue::Kind::kObject) insertItem(list.get(), ReadItem(item, readDate));
    }
  }
  return list;
}

}  // namespace nubrel
