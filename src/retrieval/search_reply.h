// The reply of the online feed search, read into channels. The reader knows one reply shape,
// the JSON of the feed-search service the program was first written against:
//
//   {"responseData": {"query": "...", "entries": [{"url": "...", "title": "...", ...}, ...]}, ...}
//
// The live service answers in another shape (docs/technotes/feed-discovery.md); one translation
// turns its reply into the shape above, so the reader stays as it is. Both take any bytes: a
// reply that is not JSON or is cut short gives no tree or the entries read before the cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nubrel {

struct ChannelNode;

// Each title and address of a reply is decoded into at most this many characters: a longer
// title is cut, a longer address is dropped with its entry.
inline constexpr size_t kMaxSearchValue = 512;

// The live service's reply ({"results": [{"feedId": "feed/URL", "title": "..."}, ...]}) in the
// reader's shape, as UTF-8 with every character beyond ASCII (and every quote and backslash) as
// a \u escape, so that it reads the same whatever the device's code page. A reply already in
// the reader's shape is returned unchanged. Empty for a reply that is neither (not JSON, no
// "results" array at the top); a reply cut short keeps the results that were whole. Nesting
// deeper than 64 levels counts as the end of the reply.
std::string TranslateSearchReply(std::string_view reply);

// The reader's shape: the reply must begin with {"responseData" and hold "entries":[ ; the
// objects of that array become children of a new root (created here; the caller frees it), each
// with the decoded "url" (without <b> and </b>) as xmlUrl and "title" likewise as title. As
// the reader always did, a string value runs to the next quote (a backslash does not hide one);
// a value that is not a string is skipped, an entry whose address is missing, not http(s) or
// too long is left out, and an object not closed before the end is dropped. Null when the reply
// does not have the shape.
ChannelNode* ReadSearchReply(std::u16string_view reply);

// The whole reading of a reply's bytes: translated, widened with the device's default code
// page, read.
ChannelNode* ReadSearchReplyBytes(std::string_view reply);

}  // namespace nubrel
