// When a channel is due, the Clippings channel, the refresh walks of the interface's commands
// (the queue itself is the retrieval code's, reached through ChannelTreeHooks), loading a
// channel's item file, saving a channel's files (many together in one batch) and sweeping away
// what crashed saves left. What the files hold is channel_state_file.cpp's and feeds/item_file's.
#include <new>
#include <utility>

#include "core/settings.h"
#include "core/string_table.h"
#include "feeds/dates.h"
#include "feeds/item_file.h"
#include "feeds/item_list.h"
#include "platform/device_time.h"
#include "platform/files.h"
#include "subscriptions/channel_state_file.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/channel_tree_internal.h"

namespace nubrel {

namespace {

constexpr int kStringClippings = 207;
constexpr std::u16string_view kClippingsFeedUrl = u"bogus";
constexpr int64_t kFileTimeSecond = 10000000;
constexpr int32_t kDefaultIntervalMinutes = 60;

}  // namespace

// ---- Due ----

bool IsUpdateDue(ChannelNode* channel) {
  NodeLockGuard held(channel);
  if (!held || !channel->state) return false;
  const ChannelState& state = *channel->state;
  if (!state.lastSuccess) return true;
  platform::FileTime lastSuccess = 0;
  if (!parseIsoDate(*state.lastSuccess, lastSuccess)) return false;
  int64_t interval = state.updateInterval;
  if (interval == -1) {
    // Only a list already in memory: deciding whether to refresh must not load the item file.
    const int32_t feedPeriod = channel->items ? updateIntervalMinutes(channel->items.get()) : 0;
    interval = feedPeriod > 0 ? feedPeriod : kDefaultIntervalMinutes;
  }
  if (interval <= 0) return false;
  const int64_t now = static_cast<int64_t>(platform::CurrentFileTime());
  // Half a minute of slack, so a timer that fires a little early still finds the channel due.
  const int64_t elapsed = now - static_cast<int64_t>(lastSuccess) + 30 * kFileTimeSecond;
  return elapsed >= interval * 60 * kFileTimeSecond;
}

// ---- Clippings ----

bool IsClippings(ChannelNode* node) {
  const OptionalText title = GetNodeText(node, kNodeTitle);
  return title && *title == LoadStringText(kStringClippings);
}

ChannelNode* GetClippings(ChannelNode* root) {
  if (!root) return nullptr;
  ChannelNode* first = GetFirstChild(root);
  if (first && IsClippings(first)) return first;
  ChannelNode* clippings = CreateChannelNode(root);
  if (!clippings) return nullptr;
  SetNodeText(clippings, kNodeTitle, LoadStringText(kStringClippings));
  SetNodeText(clippings, kNodeXmlUrl, kClippingsFeedUrl);
  InsertNode(root, nullptr, clippings);
  return clippings;
}

// ---- Refresh walks ----

void QueueChannelRefresh(ChannelNode* node, platform::WindowHandle window, bool force) {
  if (!HasFeedUrl(node) || IsClippings(node)) return;
  const ChannelTreeHooks& hooks = CurrentChannelTreeHooks();
  const uint32_t id = GetNodeId(node);
  if (hooks.queueRefresh) hooks.queueRefresh(id, window, force);
  if (hooks.queueNotifyMarker) hooks.queueNotifyMarker(id);
}

namespace {

int QueueIfChannel(ChannelNode* node, void* context, uint32_t) {
  const auto window = *static_cast<const platform::WindowHandle*>(context);
  const ChannelTreeHooks& hooks = CurrentChannelTreeHooks();
  if (hooks.queueRefresh && HasFeedUrl(node) && !IsClippings(node)) {
    hooks.queueRefresh(GetNodeId(node), window, /*force=*/false);
  }
  return 1;
}

}  // namespace

void QueueFolderRefresh(ChannelNode* folder, platform::WindowHandle window) {
  if (!folder) return;
  WalkTree(folder, QueueIfChannel, kWalkChildren | kWalkSkipStart, &window);
  const ChannelTreeHooks& hooks = CurrentChannelTreeHooks();
  if (hooks.queueNotifyMarker) hooks.queueNotifyMarker(GetNodeId(folder));
}

// ---- Loading ----

std::unique_ptr<ItemList> readItemFile(ChannelNode* channel) {
  if (!channel) return nullptr;
  std::u16string path;
  try {
    path = ItemFilePath(channel);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return readItemFileAt(path, channel);
}

// ---- Saving ----

int SaveChannel(ChannelNode* node, ItemList* items, FileWriteBatch* batch) {
  if (!node) return 0;
  int first = SaveChannelState(node, batch);
  NodeLockGuard held(node);
  if (!held) return first != 0 ? first : platform::kErrorWaitTimeout;
  ItemList* list = items ? items : node->items.get();
  if (!list) return first;
  const std::u16string path = ItemFilePath(node);
  if (path.empty()) return first != 0 ? first : platform::kErrorInvalidName;
  FileWriteBatch::Done done;
  if (batch) {
    // By the commit a refresh may have replaced the list: only the one written is marked again.
    done = [node, list](platform::DeviceError result) {
      if (result == 0) return;
      NodeLockGuard again(node);
      if (again && node->items.get() == list) list->dirty = true;
    };
  }
  const int written = writeItemFile(path, list, batch, std::move(done));
  return first != 0 ? first : written;
}

namespace {

struct SaveAllContext {
  FileWriteBatch* batch;
  int first = 0;
};

int SaveOne(ChannelNode* node, void* context, uint32_t) {
  auto& save = *static_cast<SaveAllContext*>(context);
  const int result = SaveChannel(node, nullptr, save.batch);
  if (save.first == 0) save.first = result;
  return 1;
}

}  // namespace

int SaveAllChannels(ChannelNode* root, FileWriteBatch* batch) {
  FileWriteBatch own;
  SaveAllContext save{batch ? batch : &own};
  WalkTree(root, SaveOne, kWalkChildren | kWalkSkipStart, &save);
  if (!batch) {
    const platform::DeviceError committed = own.Commit();
    if (save.first == 0) save.first = static_cast<int>(committed);
  }
  return save.first;
}

size_t RemoveStaleTemporaryFilesAtStart() {
  // The channel folders hold the item and state files; their image and page folders are
  // written otherwise.
  return RemoveStaleTemporaryFiles(StoragePath(), /*subfolderLevels=*/1) +
         RemoveStaleTemporaryFiles(platform::SpecialFolderPath(5));
}

}  // namespace nubrel
