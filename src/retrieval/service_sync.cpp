// Service subscriptions (service_sync.h): the items address of Bloglines and NewsGator, and the
// upload of NewsGator read changes.
//
// Why an upload marks its items only after the service answered: were the service-read values
// set while the body is built, one failed POST (no connection, 401, 500, a server that never
// ends) would make the changes look sent, nothing would send them again, and the next items
// fetch would even turn them back through the merge rule. Sending the same change twice is
// harmless ("read" stays read), losing it is not.
//
// The lock is let go during the transfer, so the list may change meanwhile (a refresh on another
// worker merges or expires, the user reads on): nothing found before the transfer is touched
// after it; items are found again by post id.
#include "retrieval/service_sync.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "core/status_text.h"
#include "core/string_table.h"
#include "core/trace_log.h"
#include "feeds/feed_parser.h"
#include "feeds/item_file.h"
#include "feeds/item_list.h"
#include "platform/device_time.h"
#include "platform/utf.h"
#include "retrieval/http_transfer.h"
#include "retrieval/retrieval.h"
#include "retrieval/retrieval_hooks.h"
#include "shared/text.h"
#include "shared/url_escape.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"

namespace nubrel {

namespace {

constexpr int kStringUploadFailed = 2011;  // "Unable to send read changes "
// A forced Bloglines request asks for the items of the last 14 days again.
constexpr int64_t kBloglinesLookBackSeconds = 14 * 24 * 60 * 60;
constexpr int32_t kAnswerDefaultCodePage = 65001;
// Seconds between 1 January 1601 (file times) and 1 January 1970.
constexpr int64_t kUnixEpochInFileTimeSeconds = 11644473600;
constexpr int64_t kFileTimeUnitsPerSecond = 10000000;

// The endpoint with the path after it, exactly one "/" between them.
std::u16string OnEndpoint(std::u16string endpoint, std::u16string_view path) {
  while (!endpoint.empty() && endpoint.back() == u'/') endpoint.pop_back();
  if (endpoint.empty()) return {};
  endpoint.push_back(u'/');
  endpoint.append(path);
  return endpoint;
}

std::u16string Decimal(int64_t value) { return FormatDecimal(value); }

int64_t UnixSecondsNow() {
  const auto now = static_cast<int64_t>(platform::CurrentFileTime());
  return now / kFileTimeUnitsPerSecond - kUnixEpochInFileTimeSeconds;
}

bool IsNewsGator(ChannelNode* channel) {
  return GetSyncId(channel) != 0 && GetSyncService(channel) == kServiceNewsGator;
}

const std::u16string* PostIdOf(const FeedItem* item) {
  const std::u16string* id = postId(item);
  return id && !id->empty() ? id : nullptr;
}

// Calls visit(item, postId) for the first item of each post id, in list order.
template <typename Visit>
void ForEachPost(ItemList* list, Visit visit) {
  std::unordered_set<std::u16string> seen;
  for (FeedItem* item = list ? list->first : nullptr; item; item = item->next) {
    const std::u16string* id = PostIdOf(item);
    if (!id || !seen.insert(*id).second) continue;
    if (!visit(item, *id)) return;
  }
}

// The first item of each post id, by id.
std::unordered_map<std::u16string, FeedItem*> FirstItemByPost(ItemList* list) {
  std::unordered_map<std::u16string, FeedItem*> items;
  ForEachPost(list, [&items](FeedItem* item, const std::u16string& id) {
    items.emplace(id, item);
    return true;
  });
  return items;
}

bool Unsynced(const FeedItem* item) { return isRead(item) != serviceRead(item); }

// A change the body carries: the post and the read state it tells the service.
struct SentChange {
  std::u16string postId;
  bool read = false;
};

// What happened to one POST, gathered with the lock let go.
struct UploadAnswer {
  int32_t result = kUrlSuccess;
  std::unique_ptr<ItemList> parsed;  // the answer's feed, when it had a body that parsed
  bool hasBody = false;
  std::u16string failure;  // what went wrong when the result alone cannot say it
};

UploadAnswer PostChanges(const UrlRequest& request) {
  UploadAnswer answer;
  platform::NetworkConnection connection = connectNetwork();
  if (!connection.IsOpen()) {
    answer.result = kUrlTaskFault;
    answer.failure = LoadStringText(2005);  // "Unable to open Internet connection"
    return answer;
  }
  std::string body;
  int32_t codePage = kAnswerDefaultCodePage;
  answer.result = loadUrlToMemory(request, body, nullptr, nullptr, &codePage, nullptr,
                                  CurrentTaskProgress());
  releaseNetwork(connection);
  if (answer.result != kUrlSuccess || body.empty()) return answer;
  answer.hasBody = true;
  answer.parsed = parseFeed(nullptr, body, codePage, /*fromFeed=*/false, &answer.failure);
  return answer;
}

// Lock held: the service has the changes; then its answer's view of each post.
void ApplyAccepted(ChannelNode* channel, const std::vector<SentChange>& sent, ItemList* answer) {
  ItemList* list = channel->items.get();
  if (!list) return;
  auto items = FirstItemByPost(list);
  for (const SentChange& change : sent) {
    // The service's state now, whatever the user did meanwhile: a later change shows as
    // unsynced again and goes next time.
    if (auto found = items.find(change.postId); found != items.end()) {
      setServiceRead(found->second, change.read);
    }
  }
  for (FeedItem* item = answer ? answer->first : nullptr; item; item = item->next) {
    const std::u16string* id = PostIdOf(item);
    const uint32_t value = (item->flags & kServiceReadMask) >> kServiceReadShift;
    if (!id || value > 1) continue;  // no post, or the answer said nothing of its state
    if (auto found = items.find(*id); found != items.end()) {
      setServiceRead(found->second, value == 1);
      setRead(found->second, value == 1);
    }
  }
  if (list->dirty) {
    const std::u16string path = ItemFilePath(channel);
    // A list that does not land stays dirty for the next save.
    if (!path.empty()) (void)writeItemFile(path, list);
  }
}

}  // namespace

std::u16string serviceItemsUrl(ChannelNode* channel, bool forced) {
  const uint32_t id = GetSyncId(channel);
  if (id == 0) return {};
  const uint32_t service = GetSyncService(channel);
  std::u16string url;
  if (service == kServiceBloglines) {
    url = OnEndpoint(BloglinesAddress(), u"getitems?s=" + Decimal(id) + u"&n=" +
                                             (GetSubSetRead(channel) ? u"1" : u"0"));
    if (!url.empty() && forced) {
      url += u"&d=" + Decimal(UnixSecondsNow() - kBloglinesLookBackSeconds);
    }
  } else if (service == kServiceNewsGator) {
    url = OnEndpoint(NewsGatorAddress(), u"ngws/svc/Feed.aspx/" + Decimal(id) +
                                             u"?locationName=" + kNewsGatorLocation +
                                             u"&unread=False");
  }
  if (url.empty()) TraceNumber("SYNC: no address for service ", service);
  return url;
}

bool hasUnsyncedReadChanges(ChannelNode* channel) {
  NodeLockGuard held(channel);
  if (!held || !IsNewsGator(channel)) return false;
  bool unsynced = false;
  ForEachPost(channel->items.get(), [&unsynced](FeedItem* item, const std::u16string&) {
    unsynced = Unsynced(item);
    return !unsynced;
  });
  return unsynced;
}

bool uploadReadChanges(ChannelNode* channel) {
  ItemList* list = channel ? channel->items.get() : nullptr;
  if (!list || !list->first || !IsNewsGator(channel)) return true;

  std::u16string body = u"loc=";
  body += kNewsGatorLocation;
  std::vector<SentChange> sent;
  ForEachPost(list, [&](FeedItem* item, const std::u16string& id) {
    if (!Unsynced(item)) return true;
    const bool read = isRead(item);
    // Escaped, so that a post id can never add a field of its own to the form.
    body += (read ? u"&r=" : u"&u=") + urlEscape(id);
    sent.push_back({id, read});
    return true;
  });
  if (sent.empty()) return true;

  const std::u16string address = OnEndpoint(NewsGatorAddress(), u"ngws/svc/PostItem.aspx");
  if (address.empty()) {
    Trace("SYNC: no address for service 1");
    return true;  // kept for when the address is set; the items fetch reports it
  }
  UrlRequest request;
  request.url = address;
  request.user = GetNodeText(channel, kNodeUserName);
  request.password = GetNodeText(channel, kNodePassword);
  request.method = kMethodPost;
  request.postBody = platform::ToUtf8(body);
  TraceNumber("SYNC: read changes : ", static_cast<int64_t>(sent.size()));

  UnlockNode(channel);  // the interface may read and change the channel meanwhile
  UploadAnswer answer = PostChanges(request);
  if (!LockRegisteredNode(channel, NodeLockTimeout())) return false;

  const bool accepted = answer.result == kUrlSuccess && (!answer.hasBody || answer.parsed);
  if (!accepted) {
    TraceNumber("SYNC: upload failed : ", answer.result);
    // As StatusText words a transfer error: the prefix, then the reason in brackets.
    const std::u16string prefix = LoadStringText(kStringUploadFailed);
    SetLastStatus(channel, answer.failure.empty() ? StatusText(kStringUploadFailed, answer.result)
                                                  : prefix + u"(" + answer.failure + u")");
    return true;
  }
  Trace("SYNC: read changes sent");
  ApplyAccepted(channel, sent, answer.parsed.get());
  return true;
}

void InstallServiceSync() {
  RetrievalWork work = CurrentRetrievalWork();
  if (!work.serviceItemsUrl) work.serviceItemsUrl = &serviceItemsUrl;
  if (!work.uploadReadChanges) work.uploadReadChanges = &uploadReadChanges;
  SetRetrievalWork(std::move(work));
}

}  // namespace nubrel
