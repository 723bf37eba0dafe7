// Whether an item's web page is stored for reading off-line, and what to open for a link: the
// stored copy when there is one, else the address to fetch; and removing stored pages by age or
// all at once. Storing and rewriting pages is page_rewriter.h's; the file naming local_files.h's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_time.h"

namespace nubrel {

struct ChannelNode;
struct FeedItem;

// The class 2 file of OptimizedUrl(linkOrGuid of the item) exists in the item's channel.
bool HasCachedWebContent(const FeedItem* item);

// "file://" + the class 2 path of OptimizedUrl(link) when that file exists, else
// OptimizedUrl(link).
std::u16string CachedTargetFor(ChannelNode* channel, std::u16string_view link);

// The moment before which a stored page is too old under a retention of `days` calendar days:
// today's local midnight (as UTC) less days - 1 days; days below 1 count as 1.
platform::FileTime WebCacheCutOff(int64_t days);

// Deletes files of the channel's html folder (not of folders below it): every one without a
// retention, else those last written before WebCacheCutOff(the retention's leading number,
// "7d" -> 7). Returns how many were deleted.
int PruneWebCache(ChannelNode* channel, std::optional<std::u16string_view> retention);

// The channel's "Delete All Web Content": PruneWebCache with no retention.
int DeleteAllWebContent(ChannelNode* channel);

// "Delete All Web Content" of the options: every channel below the root. Returns the files
// deleted.
int PruneAllWebCaches(ChannelNode* root);

}  // namespace nubrel
