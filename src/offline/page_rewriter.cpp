// The page rewriter: one scanner pass that copies the page as UTF-8 and points its links at the
// stored copies it queues.
#include "offline/page_rewriter.h"

#include "feeds/encodings.h"
#include "offline/image_files.h"
#include "offline/local_files.h"
#include "shared/buffered_file_writer.h"
#include "shared/text.h"
#include "subscriptions/channel_node.h"

namespace nubrel {

int32_t PageTaskParameter(int32_t depth, int32_t frameLevel) {
  if (depth < 0) return -1;
  return (depth & 0xFF) + frameLevel * kFrameLevelUnit;
}

int32_t PageDepthOf(int32_t parameter) { return parameter < 0 ? parameter : parameter & 0xFF; }

int32_t PageFrameLevelOf(int32_t parameter) {
  return parameter < 0 ? 0 : parameter / kFrameLevelUnit;
}

namespace {

// Only these schemes reach the transfer; "javascript:", "mailto:", "data:" and the like keep
// their text.
bool isFetchable(std::u16string_view url) {
  return StartsWithNoCase(url, u"http:") || StartsWithNoCase(url, u"https:");
}

struct LinkPlan {
  bool fetch = false;
  int32_t depth = -1;
  int32_t frameLevel = 0;
  std::u16string_view extension;
};

LinkPlan planFor(int elementCode, std::span<const HtmlAttribute> attributes,
                 const PageRewrite& page) {
  LinkPlan plan;
  switch (elementCode) {
    case kHtmlA:
      plan.fetch = page.depth - 1 >= 0;
      plan.depth = page.depth - 1;
      break;
    case kHtmlImg:
      // Every stored picture bears ".gif" whatever its format; the viewer decodes by content.
      plan.fetch = true;
      plan.extension = u".gif";
      break;
    case kHtmlLink: {
      const HtmlAttribute* rel = FindHtmlAttribute(attributes, u"rel");
      plan.fetch = rel && rel->value && EqualsNoCase(TrimView(*rel->value), u"stylesheet");
      break;
    }
    case kHtmlFrame:
      plan.fetch = page.depth >= 0 && page.frameLevel < kMaxFrameNesting;
      plan.depth = page.depth;
      plan.frameLevel = page.frameLevel + 1;
      break;
    default:
      break;
  }
  return plan;
}

}  // namespace

std::u16string ResolvePageLink(std::u16string_view value, int elementCode,
                               std::span<const HtmlAttribute> attributes, const PageRewrite& page,
                               int32_t& fetched) {
  const LinkPlan plan = planFor(elementCode, attributes, page);
  const std::u16string resolved = ResolveAgainst(page.baseUrl, decodeEntities(value));
  if (!plan.fetch || fetched >= kMaxFetchedLinksPerPage) {
    return resolved.empty() ? std::u16string(value) : resolved;
  }
  if (!isFetchable(resolved)) return std::u16string(value);
  std::u16string path = LocalPathFor(page.channel, resolved, kLocalHtml);
  if (path.empty()) return resolved;
  if (!plan.extension.empty()) path = ReplaceExtension(path, plan.extension);
  ++fetched;
  if (page.queueLinked) {
    // The link points at the stored copy either way: one refused now is fetched when the page
    // is stored again.
    (void)QueueWebPageTask(resolved, page.channel->id.load(), /*itemKey=*/0,
                           /*conditional=*/true, PageTaskParameter(plan.depth, plan.frameLevel),
                           /*startManager=*/true, plan.extension);
  }
  return u"file://" + path;
}

namespace {

struct Rewrite {
  PageRewrite page;
  int32_t fetched = 0;
  std::string out;
};

// UTF-16 to UTF-8 straight onto the output (lone surrogates as U+FFFD, as ToUtf8 does).
void appendUtf8(std::string& out, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A value goes out between double quotes; one that held a double quote (it was written between
// single quotes) keeps it as a reference, so the attribute still ends where it did.
void appendValue(std::string& out, std::u16string_view value) {
  size_t start = 0;
  for (size_t quote = value.find(u'"'); quote != std::u16string_view::npos;
       quote = value.find(u'"', start)) {
    appendUtf8(out, value.substr(start, quote - start));
    out += "&quot;";
    start = quote + 1;
  }
  appendUtf8(out, value.substr(start));
}

// The charset named in a meta tag's content ("text/html; charset=iso-8859-1"): where the name
// starts and how long it is; npos when there is none.
size_t charsetName(std::u16string_view content, size_t& length) {
  static constexpr std::u16string_view kKey = u"charset=";
  for (size_t i = 0; i + kKey.size() <= content.size(); ++i) {
    if (EqualsNoCase(content.substr(i, kKey.size()), kKey)) {
      const size_t start = i + kKey.size();
      const size_t end = std::min(content.find_first_of(u"; ", start), content.size());
      length = end - start;
      return start;
    }
  }
  return std::u16string_view::npos;
}

void switchCodePage(std::u16string_view name, uint32_t& codePage) {
  const int32_t named = codePageOf(TrimView(name));
  if (named != kNoCodePage) codePage = static_cast<uint32_t>(named);
}

void onStartTag(void* context, std::u16string_view name, std::span<const HtmlAttribute> attributes,
                bool selfClosing, uint32_t& codePage) {
  auto& rewrite = *static_cast<Rewrite*>(context);
  const int code = ElementCode(name);
  if (code == kHtmlBase) {
    const HtmlAttribute* href = FindHtmlAttribute(attributes, u"href");
    if (href && href->value) {
      rewrite.page.baseUrl = ResolveAgainst(rewrite.page.baseUrl, decodeEntities(*href->value));
    }
    return;
  }
  const bool linking = code == kHtmlA || code == kHtmlImg || code == kHtmlLink ||
                       code == kHtmlFrame;
  const std::u16string_view target =
      (code == kHtmlA || code == kHtmlLink) ? std::u16string_view(u"href") : u"src";

  std::string& out = rewrite.out;
  out += '<';
  if (name.find_first_of(u"&'\"<>") == std::u16string_view::npos) {
    appendUtf8(out, name);
  } else {
    appendUtf8(out, XmlEscape(name));
  }
  for (const HtmlAttribute& attribute : attributes) {
    out += ' ';
    appendUtf8(out, attribute.name);
    if (!attribute.value) continue;
    out += "=\"";
    if (linking && EqualsNoCase(attribute.name, target)) {
      appendValue(out, ResolvePageLink(*attribute.value, code, attributes, rewrite.page,
                                       rewrite.fetched));
    } else if (code == kHtmlMeta && EqualsNoCase(attribute.name, u"content")) {
      // The stored page is UTF-8 whatever it was, and must say so.
      size_t length = 0;
      const size_t start = charsetName(*attribute.value, length);
      if (start == std::u16string_view::npos) {
        appendValue(out, *attribute.value);
      } else {
        switchCodePage(std::u16string_view(*attribute.value).substr(start, length), codePage);
        std::u16string value = *attribute.value;
        value.replace(start, length, u"utf-8");
        appendValue(out, value);
      }
    } else if (code == kHtmlMeta && EqualsNoCase(attribute.name, u"charset")) {
      switchCodePage(*attribute.value, codePage);
      out += "utf-8";
    } else {
      appendValue(out, *attribute.value);
    }
    out += '"';
  }
  out += selfClosing ? "/>" : ">";
}

void onEndTag(void* context, std::u16string_view name) {
  std::string& out = static_cast<Rewrite*>(context)->out;
  out += "</";
  appendUtf8(out, name);
  out += '>';
}

void onText(void* context, std::u16string_view text) {
  appendUtf8(static_cast<Rewrite*>(context)->out, text);
}

}  // namespace

std::string RewritePageText(const PageRewrite& page, std::string_view bytes) {
  Rewrite rewrite;
  rewrite.page = page;
  if (!page.channel) rewrite.page.queueLinked = false;
  rewrite.out.reserve(bytes.size() + bytes.size() / 4);
  HtmlScanner settings;
  settings.startTag = &onStartTag;
  settings.endTag = &onEndTag;
  settings.text = &onText;
  settings.context = &rewrite;
  settings.codePage = page.codePage;
  settings.decodeEntities = false;
  settings.fragment = false;
  settings.dropScripts = false;
  // A page cut off inside a tag is stored as far as it was read, as a browser shows it.
  (void)ScanHtml(settings, bytes);
  return std::move(rewrite.out);
}

platform::DeviceError RewritePage(const PageRewrite& page, std::string_view bytes,
                                  std::u16string_view path) {
  const std::string text = RewritePageText(page, bytes);
  BufferedFileWriter writer;
  if (const platform::DeviceError error = writer.Open(path); error != platform::kErrorSuccess) {
    return error;
  }
  (void)writer.WriteBytes(text);  // a failure is Close's first error
  return writer.Close();
}

}  // namespace nubrel
