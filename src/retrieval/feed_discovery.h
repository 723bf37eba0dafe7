// Turning what a user types or picks while adding channels into channels: an address probed for
// an OPML document, a feed or a web page with feed links (following one refresh), and the online
// feed search. Each call blocks its caller during its transfers (the add-channel wizard makes
// them on a thread of its own while the interface waits); every transfer ends early when the
// transfer-abort signal is raised (url_request.h), which is how the wizard lets the user give
// up on a dead site.
//
// The Authentication dialog belongs to the interface: the probe reaches it through
// DiscoveryHooks, which the interface sets. Without a hook the probe behaves as if the user
// cancelled the dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "feeds/item_list.h"
#include "platform/window_messages.h"
#include "retrieval/url_request.h"

namespace nubrel {

struct ChannelNode;

// ---- The Authentication dialog, through the interface ----

// What the dialog shows and gives back: the site (host part of the address) and the request's
// user name and password, which the dialog replaces with the typed texts on OK.
struct AuthenticationRequest {
  std::u16string site;
  std::u16string userName;
  std::u16string password;
};

inline constexpr size_t kMaxAuthenticationSite = 511;
inline constexpr size_t kMaxAuthenticationText = 255;  // a typed user name or password

struct DiscoveryHooks {
  // Shows the dialog modally over `owner`; true (OK) with the typed texts in `credentials`,
  // false for Cancel.
  std::function<bool(platform::WindowHandle owner, AuthenticationRequest& credentials)>
      askCredentials;
  // Once at the end of a probe that showed the dialog: the input panel goes down and the
  // owner's parent is repainted.
  std::function<void(platform::WindowHandle owner)> afterCredentials;
};

// Set by the interface (before it probes) and by tests; read by the probe, on whichever thread
// it runs. askCredentials itself must bring the dialog to the interface thread.
void SetDiscoveryHooks(DiscoveryHooks hooks);
void ResetDiscoveryHooks();

// A site that keeps refusing the typed credentials is asked at most this many times in one
// probe; after that the probe goes on with the refusal, as after Cancel.
inline constexpr int kMaxAuthenticationPrompts = 8;

// ---- Probing an address ----

// Fetches request.url (no validators) and classifies what came back. Outputs (each optional,
// cleared first; the caller owns what they receive):
// - *outlineOut: the feed links of a web page (FindFeedLinks), or an OPML document's tree;
// - *itemsOut: a feed's items, or an empty RSS 2.0 list for a 304 answer.
// A missing or empty address gives 0 at once. An address holding "<username>", and a 401
// answer, ask for credentials first (DiscoveryHooks); OK stores them in the request and loads
// again, Cancel goes on with what was loaded. On the first page fetched, feed links end the
// probe; otherwise a meta refresh (resolved against the page, http or https only, and not to
// the page itself) replaces request.url and is loaded once, and that second page is not
// searched for links or refreshes. Then the body is read as OPML (when it holds an opml
// element), then as a feed.
// Returns 0 or the last loadUrl result (kUrlAborted when the abort signal ended a transfer).
int32_t ProbeUrl(platform::WindowHandle owner, UrlRequest& request, ChannelNode** outlineOut,
                 std::unique_ptr<ItemList>* itemsOut);

// ---- Reading a page ----

// Links and refreshes are looked for in the first 4 MB of a page (they stand in its head).
inline constexpr size_t kMaxScannedPageBytes = size_t{4} * 1024 * 1024;

// A page offering more feed links than this is not an honest page; the first ones are kept.
inline constexpr size_t kMaxFeedLinks = 500;

// The alternate links (RSS or Atom) of a page, after its "html" start tag: a root titled with
// the page address holding one channel per link (title: the link's title or else the page
// address; xmlUrl: the href made absolute against the page's first <base href>, or the page
// address when it has none or it is not http(s); htmlUrl: the page address). Hrefs that are
// not http or https once absolute are skipped. Null when no link qualifies. codePage as the HTML
// scanner takes it; a negative one (a charset we do not know) reads as UTF-8.
ChannelNode* FindFeedLinks(std::string_view page, int32_t codePage,
                           std::u16string_view pageAddress);

// The address of the page's first <meta http-equiv="refresh"> (after the "html" start tag)
// whose content holds a quoted address after a lower-case "url=", exactly as written there.
std::optional<std::u16string> FindRefreshUrl(std::string_view page, int32_t codePage);

// `reference` made absolute against `base`, when the result is an http or https address. When
// `base` is no web address (a saved page's file), an absolute reference stands on its own.
std::optional<std::u16string> ResolveDiscoveredUrl(std::u16string_view base,
                                                   std::u16string_view reference);

// ---- The online feed search ----

// The search service the program asks: its reply shape and why it was chosen are in
// docs/technotes/feed-discovery.md. The escaped terms are appended to it.
inline constexpr std::u16string_view kFeedSearchAddress =
    u"https://cloud.feedly.com/v3/search/feeds?count=50&query=";

// The channels a search finds: one child of a new root per entry with an http(s) address, in
// the service's order; a root without children when it found nothing; null when nothing could
// be reached or the reply is not a search reply.
ChannelNode* SearchFeeds(std::u16string_view terms);
// The same against another search address (tests, nbtool --address).
ChannelNode* SearchFeedsAt(std::u16string_view searchAddress, std::u16string_view terms);

}  // namespace nubrel
