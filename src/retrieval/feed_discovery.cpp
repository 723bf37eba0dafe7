// Probing a typed or suggested address, reading a page for its feed links and its refresh, and
// the online feed search.
#include "retrieval/feed_discovery.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "feeds/feed_parser.h"
#include "offline/html_scanner.h"
#include "retrieval/http_transfer.h"
#include "retrieval/search_reply.h"
#include "retrieval/url_text.h"
#include "shared/text.h"
#include "shared/url_escape.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/subscription_list.h"

namespace nubrel {
namespace {

DiscoveryHooks& Hooks() {
  static DiscoveryHooks hooks;
  return hooks;
}

// The subscription list reader builds a tree from any well-formed document with a head or a
// body, so a tidy web page would pass for an empty list: an OPML document names its element.
bool NamesOpmlElement(std::string_view body) {
  constexpr std::string_view kOpen = "<opml";
  for (size_t at = body.find('<'); at != std::string_view::npos; at = body.find('<', at + 1)) {
    if (body.size() - at < kOpen.size()) return false;
    bool same = true;
    for (size_t i = 1; i < kOpen.size() && same; ++i) {
      same = (body[at + i] | 0x20) == kOpen[i];
    }
    if (same) return true;
  }
  return false;
}

bool AttributeIs(std::span<const HtmlAttribute> attributes, std::u16string_view name,
                 std::u16string_view value) {
  const HtmlAttribute* found = FindHtmlAttribute(attributes, name);
  return found && found->value && EqualsNoCase(*found->value, value);
}

// ---- Reading a page ----

struct FeedLink {
  std::optional<std::u16string> title;
  std::u16string href;
};

// One pass over a page gathers everything discovery reads from it.
struct PageScan {
  bool sawTag = false;
  bool isWebPage = false;   // its first element is "html"
  bool inDocument = false;  // the "html" start tag was seen
  std::optional<std::u16string> base;
  std::vector<FeedLink> links;
  std::optional<std::u16string> refresh;
};

// The quoted address after the first lower-case "url=" of a refresh's content.
std::optional<std::u16string> RefreshAddress(std::u16string_view content) {
  size_t at = content.find(u"url=");
  if (at == std::u16string_view::npos) return std::nullopt;
  at += 4;
  while (at < content.size() && (content[at] == u' ' || content[at] == u'=')) ++at;
  if (at >= content.size() || (content[at] != u'"' && content[at] != u'\'')) return std::nullopt;
  const char16_t quote = content[at++];
  const size_t end = content.find(quote, at);
  std::u16string address(content.substr(at, end == std::u16string_view::npos ? end : end - at));
  if (address.empty()) return std::nullopt;
  return address;
}

void OnPageTag(void* context, std::u16string_view name, std::span<const HtmlAttribute> attributes,
               bool, uint32_t&) {
  PageScan& scan = *static_cast<PageScan*>(context);
  const int code = ElementCode(name);
  if (!scan.sawTag) {
    scan.sawTag = true;
    scan.isWebPage = code == kHtmlHtml;
  }
  if (code == kHtmlHtml) {
    scan.inDocument = true;
    return;
  }
  if (!scan.inDocument) return;
  if (code == kHtmlBase) {
    // Browsers take the first base element that has an href, wherever the links stand.
    const HtmlAttribute* href = FindHtmlAttribute(attributes, u"href");
    if (!scan.base && href && href->value) scan.base = *href->value;
    return;
  }
  if (code == kHtmlMeta) {
    if (scan.refresh || !AttributeIs(attributes, u"http-equiv", u"refresh")) return;
    const HtmlAttribute* content = FindHtmlAttribute(attributes, u"content");
    if (content && content->value) scan.refresh = RefreshAddress(*content->value);
    return;
  }
  if (code != kHtmlLink || scan.links.size() >= kMaxFeedLinks) return;
  if (!AttributeIs(attributes, u"rel", u"alternate")) return;
  if (!AttributeIs(attributes, u"type", u"application/rss+xml") &&
      !AttributeIs(attributes, u"type", u"application/atom+xml")) {
    return;
  }
  const HtmlAttribute* href = FindHtmlAttribute(attributes, u"href");
  if (!href || !href->value) return;
  const HtmlAttribute* title = FindHtmlAttribute(attributes, u"title");
  scan.links.push_back(
      {title && title->value ? std::optional<std::u16string>(*title->value) : std::nullopt,
       *href->value});
}

PageScan ScanPage(std::string_view page, int32_t codePage) {
  PageScan scan;
  HtmlScanner settings;
  settings.startTag = OnPageTag;
  settings.context = &scan;
  settings.codePage = codePage < 0 ? kHtmlUtf8 : static_cast<uint32_t>(codePage);
  ScanHtml(settings, page.substr(0, std::min(page.size(), kMaxScannedPageBytes)));
  return scan;
}

ChannelNode* FeedLinkTree(const PageScan& scan, std::u16string_view pageAddress) {
  if (scan.links.empty()) return nullptr;
  std::u16string base(pageAddress);
  if (scan.base) {
    if (auto resolved = ResolveDiscoveredUrl(pageAddress, *scan.base)) base = std::move(*resolved);
  }
  ChannelNode* root = nullptr;
  ChannelNode* last = nullptr;
  for (const FeedLink& link : scan.links) {
    std::optional<std::u16string> address = ResolveDiscoveredUrl(base, link.href);
    if (!address) continue;
    if (!root) {
      root = CreateRootNode();
      if (!root) return nullptr;
      SetNodeText(root, kNodeTitle, pageAddress);
    }
    ChannelNode* child = CreateChannelNode(root);
    if (!child) break;
    SetNodeText(child, kNodeTitle, link.title ? std::u16string_view(*link.title) : pageAddress);
    SetNodeText(child, kNodeXmlUrl, *address);
    SetNodeText(child, kNodeHtmlUrl, pageAddress);
    InsertNode(root, last, child);
    last = child;
  }
  return root;
}

// ---- Probe ----

// The host part of an address as the Authentication dialog shows it: after "scheme://" and any
// "user:password@", before the port, path, query or fragment.
std::u16string SiteOf(std::u16string_view address) {
  size_t start = address.find(u"://");
  start = start == std::u16string_view::npos ? 0 : start + 3;
  size_t end = address.find_first_of(u"/?#", start);
  if (end == std::u16string_view::npos) end = address.size();
  std::u16string_view authority = address.substr(start, end - start);
  if (const size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (!authority.starts_with(u'[')) {
    if (const size_t colon = authority.find(u':'); colon != std::u16string_view::npos) {
      authority = authority.substr(0, colon);
    }
  }
  return std::u16string(authority.substr(0, kMaxAuthenticationSite));
}

// The dialog, through the hook: true when the user gave credentials (now in the request).
bool AskCredentials(platform::WindowHandle owner, UrlRequest& request, int& prompts) {
  const DiscoveryHooks& hooks = Hooks();
  if (!hooks.askCredentials || prompts >= kMaxAuthenticationPrompts) return false;
  ++prompts;
  AuthenticationRequest credentials{SiteOf(request.url.value_or(u"")),
                                    request.user.value_or(u""), request.password.value_or(u"")};
  if (!hooks.askCredentials(owner, credentials)) return false;
  credentials.userName.resize(std::min(credentials.userName.size(), kMaxAuthenticationText));
  credentials.password.resize(std::min(credentials.password.size(), kMaxAuthenticationText));
  request.user = std::move(credentials.userName);
  request.password = std::move(credentials.password);
  return true;
}

}  // namespace

void SetDiscoveryHooks(DiscoveryHooks hooks) { Hooks() = std::move(hooks); }
void ResetDiscoveryHooks() { Hooks() = {}; }

std::optional<std::u16string> ResolveDiscoveredUrl(std::u16string_view base,
                                                   std::u16string_view reference) {
  std::u16string absolute = combineUrl(base, reference);
  // Against a base that is no web address (a saved page) an absolute reference still stands.
  if (absolute.empty()) absolute = combineUrl(reference, u"");
  auto startsNoCase = [&absolute](std::u16string_view prefix) {
    return absolute.size() > prefix.size() &&
           EqualsNoCase(std::u16string_view(absolute).substr(0, prefix.size()), prefix);
  };
  if (!startsNoCase(u"http://") && !startsNoCase(u"https://")) return std::nullopt;
  return absolute;
}

ChannelNode* FindFeedLinks(std::string_view page, int32_t codePage,
                           std::u16string_view pageAddress) {
  return FeedLinkTree(ScanPage(page, codePage), pageAddress);
}

std::optional<std::u16string> FindRefreshUrl(std::string_view page, int32_t codePage) {
  return ScanPage(page, codePage).refresh;
}

int32_t ProbeUrl(platform::WindowHandle owner, UrlRequest& request, ChannelNode** outlineOut,
                 std::unique_ptr<ItemList>* itemsOut) {
  if (outlineOut) *outlineOut = nullptr;
  if (itemsOut) itemsOut->reset();
  if (!request.url || request.url->empty()) return kUrlSuccess;

  int prompts = 0;
  // With the placeholder the site wants credentials before anything is sent; Cancel then
  // leaves nothing loaded.
  bool load = request.url->find(u"<username>") == std::u16string::npos ||
              AskCredentials(owner, request, prompts);
  int32_t result = kUrlSuccess;
  std::string body;
  int32_t codePage = kOutlineUtf8;
  bool firstPage = true;
  for (;;) {
    if (load) {
      body.clear();
      codePage = kOutlineUtf8;
      platform::NetworkConnection connection = connectNetwork();
      if (connection.IsOpen()) {
        result = loadUrlToMemory(request, body, nullptr, nullptr, &codePage);
        releaseNetwork(connection);
      } else {
        result = kUrlSuccess;
      }
      if (result == -401 && AskCredentials(owner, request, prompts)) continue;
    }
    if (result != kUrlSuccess) {
      body.clear();
      if (result == kUrlNotModified && itemsOut) *itemsOut = newList(nullptr, kFeedRss20);
      break;
    }
    if (body.empty()) break;
    const PageScan page = ScanPage(body, codePage);
    if (firstPage) {
      firstPage = false;
      // The address as sent: the transfer drops blanks around a typed address.
      const std::u16string pageAddress = Trim(*request.url);
      if (ChannelNode* links = FeedLinkTree(page, pageAddress)) {
        if (outlineOut) {
          *outlineOut = links;
        } else {
          FreeTree(links);
        }
        break;
      }
      if (page.refresh) {
        // A page that refreshes to itself would only be fetched again to the same end.
        std::optional<std::u16string> target = ResolveDiscoveredUrl(pageAddress, *page.refresh);
        if (target && *target != pageAddress) {
          request.url = std::move(*target);
          load = true;
          continue;
        }
      }
    }
    // A document whose first element is "html" is a web page, neither a list nor a feed: reading
    // a large one as either would only keep the interface waiting.
    if (page.isWebPage) break;
    const int32_t documentCodePage = codePage < 0 ? kOutlineUtf8 : codePage;
    if (outlineOut && NamesOpmlElement(body)) {
      *outlineOut = ParseOutlineDocument(body, documentCodePage, false, nullptr);
      if (*outlineOut) break;
    }
    if (itemsOut) *itemsOut = parseFeed(nullptr, body, documentCodePage, true, nullptr);
    break;
  }
  if (prompts > 0 && Hooks().afterCredentials) Hooks().afterCredentials(owner);
  return result;
}

ChannelNode* SearchFeeds(std::u16string_view terms) {
  return SearchFeedsAt(kFeedSearchAddress, terms);
}

ChannelNode* SearchFeedsAt(std::u16string_view searchAddress, std::u16string_view terms) {
  UrlRequest request;
  request.url = std::u16string(searchAddress) + urlEscape(terms);
  platform::NetworkConnection connection = connectNetwork();
  if (!connection.IsOpen()) return nullptr;
  std::string body;
  int32_t codePage = kOutlineUtf8;
  const int32_t result = loadUrlToMemory(request, body, nullptr, nullptr, &codePage);
  releaseNetwork(connection);
  if (result != kUrlSuccess || body.empty()) return nullptr;
  return ReadSearchReplyBytes(body);
}

}  // namespace nubrel
