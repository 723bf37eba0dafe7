// Web page, enclosure and image tasks: the transfers around the offline code's files.
#include "retrieval/offline_work.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "core/status_text.h"
#include "core/trace_log.h"
#include "feeds/item_list.h"
#include "offline/local_files.h"
#include "offline/page_rewriter.h"
#include "offline/web_cache_files.h"
#include "platform/device_time.h"
#include "platform/files.h"
#include "retrieval/http_transfer.h"
#include "retrieval/retrieval.h"
#include "retrieval/retrieval_hooks.h"
#include "retrieval/retrieval_task.h"
#include "shared/buffered_file_writer.h"
#include "shared/file_open.h"
#include "shared/folders.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_node.h"
#include "subscriptions/channel_tree.h"

namespace nubrel {

std::u16string RequestHostOf(std::u16string_view url) {
  const size_t scheme = url.find(u"://");
  if (scheme == std::u16string_view::npos) return {};
  const size_t start = scheme + 3;
  const size_t end = std::min(url.find_first_of(u"/?#", start), url.size());
  std::u16string host(url.substr(start, end - start));
  if (const size_t at = host.rfind(u'@'); at != std::u16string::npos) host.erase(0, at + 1);
  for (char16_t& c : host) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return host;
}

namespace {

// ---- Politeness ----

// Requests open per host from page and image tasks. A worker that finds its host busy waits
// here (and gives up when its task is cancelled), so a page with hundreds of pictures from one
// host never has more than two of them in flight.
class HostGate {
 public:
  bool Enter(const std::u16string& host, const RetrievalTask& task) {
    std::unique_lock<std::mutex> hold(lock_);
    while (open_[host] >= kRequestsPerHost) {
      if (task.cancelRequested.load()) return false;
      changed_.wait_for(hold, std::chrono::milliseconds(100));
    }
    ++open_[host];
    return true;
  }
  void Leave(const std::u16string& host) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (--open_[host] <= 0) open_.erase(host);
    }
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::u16string, int> open_;
};

HostGate& hostGate() {
  static HostGate gate;
  return gate;
}

class HostTurn {
 public:
  HostTurn(std::u16string host, const RetrievalTask& task) : host_(std::move(host)) {
    entered_ = host_.empty() || hostGate().Enter(host_, task);
  }
  ~HostTurn() {
    if (entered_ && !host_.empty()) hostGate().Leave(host_);
  }
  HostTurn(const HostTurn&) = delete;
  HostTurn& operator=(const HostTurn&) = delete;
  bool entered() const { return entered_; }

 private:
  std::u16string host_;
  bool entered_ = false;
};

// ---- Pages being written ----

// The pages a worker is fetching or writing now. A conditional task for one of them counts it as
// present: a page that links to itself (or a frame to its page) would otherwise be fetched again
// while its first copy is still being written, and the shallower copy could replace the deeper.
class PageClaim {
 public:
  explicit PageClaim(const std::u16string& path) : path_(path) {
    std::lock_guard<std::mutex> hold(lock());
    claimed_ = pages().insert(path_).second;
  }
  ~PageClaim() {
    if (!claimed_) return;
    std::lock_guard<std::mutex> hold(lock());
    pages().erase(path_);
  }
  PageClaim(const PageClaim&) = delete;
  PageClaim& operator=(const PageClaim&) = delete;
  bool claimed() const { return claimed_; }

 private:
  static std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
  }
  static std::set<std::u16string>& pages() {
    static std::set<std::u16string> set;
    return set;
  }
  std::u16string path_;
  bool claimed_ = false;
};

TransferProgress progressOf(RetrievalTask& task) {
  return [&task](int32_t percent) { return ReportProgress(percent, &task); };
}

UrlRequest requestFor(const RetrievalTask& task) {
  UrlRequest request;
  request.url = task.label;
  return request;
}

// ---- The item a download serves ----

// The item is looked up afresh for every change: a refresh may expire items while a podcast
// downloads, and the pointer taken at the start would then be gone.
void changeItem(ChannelNode* channel, uint32_t key, EnclosureState state,
                std::optional<std::u16string_view> text) {
  if (key == 0) return;
  NodeLockGuard held(channel);
  if (!held) return;
  FeedItem* item = findByKey(ObtainItemList(channel), key);
  if (!item) return;
  setEnclosureState(item, state);
  if (text) setEnclosureStateText(item, text);
  PostToMainWindow(kMessageEnclosureChanged, reinterpret_cast<uintptr_t>(item));
}

void failDownload(ChannelNode* channel, const RetrievalTask& task, int32_t code) {
  changeItem(channel, task.itemKey, kEnclosureError, StatusCodeText(code));
  TraceNumber("Podcast cache failed : ", code);
}

}  // namespace

// ---- Downloads ----

int32_t RunDownloadTask(RetrievalTask& task) {
  TraceText("Caching podcast : ", task.label ? std::u16string_view(*task.label) : u"NULL");
  ChannelNode* channel = FindNodeById(task.channelId);
  if (!channel || !task.label) return kUrlSuccess;
  const bool enclosure = task.kind == kTaskEnclosure;
  const std::u16string path =
      LocalPathFor(channel, *task.label, enclosure ? kLocalPodcast : kLocalImage);
  if (path.empty()) return kUrlSuccess;

  if (task.conditional && LocalFileExists(path)) {
    changeItem(channel, task.itemKey, kEnclosureRetrieved, std::nullopt);
    Trace("Podcast was already cached");
    return kUrlSuccess;
  }

  platform::DeviceError error = platform::kErrorSuccess;
  const std::u16string temporary = TemporaryPathFor(path);
  if (EnsureFoldersForFile(path, &error)) {
    platform::FileHandle file = OpenFileWithRetry(temporary, platform::kAccessWrite,
                                                  platform::kShareNone,
                                                  platform::Disposition::kCreateAlways,
                                                  platform::kFileAttributeNormal, &error);
    if (file.IsOpen()) {
      const int32_t limitMB = enclosure ? task.parameter : kImageSizeLimitMB;
      int32_t result = kUrlAborted;
      {
        HostTurn turn(enclosure ? std::u16string() : RequestHostOf(*task.label), task);
        if (turn.entered()) {
          result = loadUrlToFile(requestFor(task), file, limitMB, nullptr, progressOf(task));
        }
      }
      file.Close();
      if (result == kUrlSuccess) {
        const platform::DeviceError moved = platform::MoveFile(temporary, path, true);
        if (moved == platform::kErrorSuccess) {
          changeItem(channel, task.itemKey, kEnclosureRetrieved, std::nullopt);
          Trace("Podcast successfully cached");
          return kUrlSuccess;
        }
        result = static_cast<int32_t>(moved);
      }
      (void)platform::DeleteFile(temporary);  // best effort: the download's failure is reported
      failDownload(channel, task, result);
      return result;
    }
  }
  // Not a silent success: the item says why nothing was stored.
  const int32_t code = error != platform::kErrorSuccess ? static_cast<int32_t>(error)
                                                         : static_cast<int32_t>(platform::kErrorPathNotFound);
  failDownload(channel, task, code);
  return code;
}

// ---- Web pages ----

int32_t RunWebPageTask(RetrievalTask& task) {
  ChannelNode* channel = FindNodeById(task.channelId);
  if (!channel || !task.label) return kUrlSuccess;
  std::u16string path = LocalPathFor(channel, *task.label, kLocalHtml);
  if (path.empty()) return kUrlSuccess;
  if (task.extension && !task.extension->empty()) path = ReplaceExtension(path, *task.extension);
  // A folder that cannot be made fails the store below, which traces it.
  (void)EnsureFoldersForFile(path);

  const PageClaim claim(path);
  if (task.conditional && !claim.claimed()) return kUrlSuccess;  // another worker stores it now
  if (task.conditional && LocalFileExists(path)) {
    // Pruning goes by age: a page still linked is a page still wanted.
    const platform::FileTime now = platform::CurrentFileTime();
    (void)platform::SetFileTimes(path, nullptr, &now, &now);  // at worst pruned a little early
    return kUrlSuccess;
  }

  std::string body;
  int32_t codePage = kHtmlUtf8;
  int32_t result = kUrlAborted;
  {
    HostTurn turn(RequestHostOf(*task.label), task);
    if (turn.entered()) {
      result = loadUrlToMemory(requestFor(task), body, nullptr, nullptr, &codePage, nullptr,
                               progressOf(task));
    }
  }
  if (result == kUrlSuccess) {
    const int32_t depth = PageDepthOf(task.parameter);
    platform::DeviceError stored = platform::kErrorSuccess;
    if (depth >= 0) {
      PageRewrite page;
      page.channel = channel;
      page.depth = depth;
      page.frameLevel = PageFrameLevelOf(task.parameter);
      page.baseUrl = *task.label;
      page.codePage = codePage > 0 ? static_cast<uint32_t>(codePage) : kHtmlUtf8;
      stored = RewritePage(page, body, path);
    } else if (!body.empty()) {
      BufferedFileWriter writer;
      stored = writer.Open(path);
      if (stored == platform::kErrorSuccess) {
        (void)writer.WriteBytes(body);  // a failure is Close's first error
        stored = writer.Close();
      }
    }
    if (stored != platform::kErrorSuccess) TraceNumber("Web page not stored : ", stored);
  }
  if (task.itemKey != 0) PostToMainWindow(kMessagePageStored, task.itemKey);
  return result;
}

// ---- Installing ----

void InstallOfflineWork() {
  RetrievalWork work = CurrentRetrievalWork();
  if (!work.runWebPage) work.runWebPage = &RunWebPageTask;
  if (!work.runDownload) work.runDownload = &RunDownloadTask;
  if (!work.pruneWebCache) {
    work.pruneWebCache = [](ChannelNode* channel, std::u16string_view retention) {
      PruneWebCache(channel, retention);
    };
  }
  SetRetrievalWork(std::move(work));
}

}  // namespace nubrel
