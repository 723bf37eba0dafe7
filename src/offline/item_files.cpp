// The offline answers plugged into feeds' ItemFileHooks, each one call to the file that owns it.
#include "offline/item_files.h"

#include <string>
#include <string_view>

#include "feeds/item_list.h"
#include "offline/enclosure_files.h"
#include "offline/image_files.h"
#include "offline/local_files.h"
#include "offline/web_cache_files.h"
#include "subscriptions/channel_tree.h"

namespace nubrel {

namespace {

// An item leaving its list takes its enclosure file and the pictures its body shows along.
void deleteFiles(FeedItem* item, ChannelNode* channel) {
  DeleteEnclosure(item);
  if (const std::u16string* body = contentOrDescription(item)) {
    const std::u16string* base = linkOrGuid(item);
    ScanItemImages(*body, base ? std::u16string_view(*base) : std::u16string_view(), channel,
                   ImageScanMode::kDelete);
  }
}

bool channelImageStored(ChannelNode* channel, std::u16string_view url) {
  return LocalFileExists(LocalPathFor(channel, url, kLocalImage));
}

void fetchChannelImage(ChannelNode* channel, std::u16string_view url) {
  // A picture refused now is asked for again the next time the channel's icon is wanted.
  (void)QueueImageTask(url, GetNodeId(channel), /*conditional=*/true, /*startManager=*/true);
}

}  // namespace

void InstallItemFileHooks() {
  ItemFileHooks hooks;
  hooks.enclosureStored = IsEnclosureStored;
  hooks.webContentStored = HasCachedWebContent;
  hooks.deleteFiles = deleteFiles;
  hooks.channelImageStored = channelImageStored;
  hooks.fetchChannelImage = fetchChannelImage;
  SetItemFileHooks(std::move(hooks));
}

}  // namespace nubrel
