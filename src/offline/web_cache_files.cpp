// The existence tests of stored web pages (an item's page, what to open for a link) and their
// removal by age or all at once.
#include "offline/web_cache_files.h"

#include "feeds/item_list.h"
#include "offline/local_files.h"

#include <vector>

#include "platform/device_time.h"
#include "platform/files.h"
#include "shared/text.h"
#include "subscriptions/channel_tree.h"

namespace nubrel {

// False when the item has neither link nor guid, or no channel; the stored name comes from the
// optimized address, the same one CachedTargetFor looks up.
bool HasCachedWebContent(const FeedItem* item) {
  const std::u16string* address = linkOrGuid(item);
  ChannelNode* channel = channelOf(item);
  if (!address || !channel) return false;
  return LocalFileExists(LocalPathFor(channel, OptimizedUrl(*address), kLocalHtml));
}

std::u16string CachedTargetFor(ChannelNode* channel, std::u16string_view link) {
  std::u16string target = OptimizedUrl(link);
  const std::u16string path = LocalPathFor(channel, target, kLocalHtml);
  if (LocalFileExists(path)) return u"file://" + path;
  return target;
}

}  // namespace nubrel

// ---- Pruning ----

namespace nubrel {

// Worked example: days 7 gives today's local midnight less 6 days, so pages written today and on
// the 6 days before it are kept.
platform::FileTime WebCacheCutOff(int64_t days) {
  platform::SystemTime midnight = platform::CurrentLocalTime();
  midnight.hour = midnight.minute = midnight.second = midnight.milliseconds = 0;
  platform::FileTime local = 0;
  platform::FileTime cutOff = 0;
  // The midnight is taken in local time and then turned into UTC, so the cut-off falls on the
  // device's calendar day.
  if (platform::SystemTimeToFileTime(midnight, local) != platform::kErrorSuccess ||
      platform::LocalFileTimeToFileTime(local, cutOff) != platform::kErrorSuccess) {
    return 0;  // nothing is older than a time that cannot be had
  }
  constexpr platform::FileTime kDay = 86400ULL * platform::kFileTimeUnitsPerSecond;
  const platform::FileTime back = days > 1 ? static_cast<platform::FileTime>(days - 1) * kDay : 0;
  // Clamped at 0, which deletes nothing, so a large retention cannot wrap the unsigned time below
  // zero.
  return cutOff > back ? cutOff - back : 0;
}

// A missing folder or a failed listing gives 0; a file that cannot be deleted is skipped without
// an error.
int PruneWebCache(ChannelNode* channel, std::optional<std::u16string_view> retention) {
  const std::u16string folder = HtmlFolderPath(channel);
  if (folder.empty()) return 0;
  std::vector<platform::FindData> entries;
  if (platform::FindFiles(folder + u"*", entries) != platform::kErrorSuccess) return 0;
  const platform::FileTime cutOff =
      retention ? WebCacheCutOff(LeadingInteger(*retention)) : platform::FileTime(0);
  int deleted = 0;
  for (const platform::FindData& entry : entries) {
    if (entry.attributes & platform::kFileAttributeDirectory) continue;
    if (retention && entry.lastWriteTime >= cutOff) continue;
    // The folder is joined to names directly, so its path must end in a separator.
    if (platform::DeleteFile(folder + entry.name) == platform::kErrorSuccess) ++deleted;
  }
  return deleted;
}

int DeleteAllWebContent(ChannelNode* channel) { return PruneWebCache(channel, std::nullopt); }

namespace {

// The walk's context is the caller's int counter.
int pruneOne(ChannelNode* node, void* context, uint32_t) {
  *static_cast<int*>(context) += DeleteAllWebContent(node);
  return 1;
}

}  // namespace

int PruneAllWebCaches(ChannelNode* root) {
  int deleted = 0;
  // Skipping the start leaves the root's own folder alone; a null root deletes nothing.
  if (root) WalkTree(root, &pruneOne, kWalkChildren | kWalkSkipStart, &deleted);
  return deleted;
}

}  // namespace nubrel
