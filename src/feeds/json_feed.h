// JSON Feed (versions 1 and 1.1), which some sites publish instead of RSS: recognised by its
// content and read into the same item list as an XML feed, of the Atom kind, so that the item
// file and everything after it see nothing new. The parser's entry point is feed_parser.h's
// parseFeed, which calls this before its XML reading; json_feed.cpp holds the JSON reader too.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "feeds/item_list.h"
#include "platform/file_time.h"

namespace nubrel {

struct ChannelNode;

// True when the first byte after white space (and a UTF-8 byte order mark) is "{": the only
// documents worth trying as JSON. Costs nothing on an XML document.
bool looksLikeJson(std::string_view document);

// How the caller reads a date field; false leaves the time alone.
using FeedDateReader = std::function<bool(std::u16string_view text, platform::FileTime& time)>;

// A list of kind kFeedAtom for a JSON object whose "version" names JSON Feed
// ("https://jsonfeed.org/version/1", ".../1.1"), with its items inserted by date; null for
// anything else (not JSON, not an object, no such version, nesting deeper than 64 levels). The
// caller runs the after-parse pass. Channel: "title", "home_page_url" (link), "description",
// "icon" or else "favicon" (image), "language". Item: "id" (guid, a number as written),
// "url" or else "external_url" (link), "title", "summary" (description), "content_html" or else
// "content_text" escaped as HTML (content), "date_published" (date), "date_modified"
// (modified), the first of "authors" or else "author" ("name" the author, "avatar" the user
// image), the first of "attachments" (the enclosure: "url", "mime_type", "size_in_bytes").
// Texts are trimmed, and an empty one stores nothing, as in XML feeds; bytes that are not UTF-8
// are read as windows-1252. Throws only std::bad_alloc.
[[nodiscard]]
std::unique_ptr<ItemList> parseJsonFeed(ChannelNode* channel, std::string_view document,
                                        const FeedDateReader& readDate);

}  // namespace nubrel
