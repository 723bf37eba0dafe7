// nbtool cache-page: stores one page as a channel with web caching would, through the reader's
// own queue and workers (the page, its pictures, style sheets and frames, and linked pages to
// the given depth), then prints every file of the channel's html folder as a JSON line and a
// summary. The channel is the subscription list's of that title when there is one, else a
// channel of that title made for the run (nothing is added to the list).
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "offline/local_files.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "retrieval/retrieval.h"
#include "shared/folders.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/subscription_list.h"
#include "tools/nbtool.h"

namespace {

constexpr const char* kCommand = "cache-page";

struct TitleSearch {
  std::u16string title;
  nubrel::ChannelNode* found = nullptr;
};

int MatchTitle(nubrel::ChannelNode* node, void* context, uint32_t) {
  auto& search = *static_cast<TitleSearch*>(context);
  if (nubrel::GetNodeText(node, nubrel::kNodeTitle) == search.title) {
    search.found = node;
    return 0;
  }
  return 1;
}

std::vector<platform::FindData> HtmlFiles(nubrel::ChannelNode* channel) {
  std::vector<platform::FindData> entries;
  // Nothing listed when the folder is not there yet.
  (void)platform::FindFiles(nubrel::HtmlFolderPath(channel) + u"*", entries);
  std::erase_if(entries, [](const platform::FindData& entry) {
    return (entry.attributes & platform::kFileAttributeDirectory) != 0;
  });
  return entries;
}

int RunCachePage(const std::vector<std::string>& args) {
  std::string url;
  std::string title;
  int depth = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--channel" && i + 1 < args.size()) {
      title = args[++i];
    } else if (args[i] == "--depth" && i + 1 < args.size()) {
      char* end = nullptr;
      const long value = std::strtol(args[++i].c_str(), &end, 10);
      if (*end != '\0' || value < 0 || value > 2) return nbtool::Usage(kCommand);
      depth = static_cast<int>(value);
    } else if (url.empty() && !args[i].starts_with("--")) {
      url = args[i];
    } else {
      return nbtool::Usage(kCommand);
    }
  }
  if (url.empty() || title.empty()) return nbtool::Usage(kCommand);

  nubrel::LoadSettings();
  // A folder that cannot be made shows as a page that was not stored.
  (void)nubrel::EnsureFolders(nubrel::StoragePath());
  nubrel::ChannelNode* root = nubrel::LoadSubscriptionList({}, false, nullptr);
  if (!root) root = nubrel::CreateRootNode();
  if (!root) return nbtool::Fail(kCommand, "out of memory");
  TitleSearch search{platform::FromUtf8(title)};
  nubrel::WalkTree(root, MatchTitle, nubrel::kWalkChildren | nubrel::kWalkSkipStart, &search);
  nubrel::ChannelNode* channel = search.found;
  if (!channel) {
    channel = nubrel::AppendChildNode(root);
    nubrel::SetNodeText(channel, nubrel::kNodeTitle, search.title);
  }
  nubrel::EnsureFileBase(channel);
  if (nubrel::HtmlFolderPath(channel).empty()) {
    nubrel::FreeTree(root);
    return nbtool::Fail(kCommand, "the channel has no folder name");
  }

  std::set<std::u16string> before;
  for (const auto& entry : HtmlFiles(channel)) before.insert(entry.name);
  const std::u16string address = nubrel::OptimizedUrl(platform::FromUtf8(url));
  const std::u16string pagePath = nubrel::LocalPathFor(channel, address, nubrel::kLocalHtml);
  nubrel::InitRetrieval();
  const bool queued = nubrel::QueueWebPage(address, nubrel::GetNodeId(channel), 0,
                                           /*conditional=*/false, depth, true, u"");
  (void)nubrel::WaitForRetrievalIdle(platform::kInfiniteWait);  // without a limit it is idle after
  nubrel::ShutdownRetrieval();

  int64_t written = 0;
  uint64_t bytes = 0;
  for (const auto& entry : HtmlFiles(channel)) {
    const std::u16string path = nubrel::HtmlFolderPath(channel) + entry.name;
    std::string host;
    (void)platform::HostPathFor(path, host);  // a file just listed: empty only if it went
    nbtool::JsonWriter json;
    json.BeginObject();
    json.Key("path").String(path);
    json.Key("host").String(host);
    json.Key("bytes").Unsigned(entry.size);
    json.Key("new").Bool(before.count(entry.name) == 0);
    json.EndObject();
    json.EndLine();
    ++written;
    bytes += entry.size;
  }
  const bool stored = nubrel::LocalFileExists(pagePath);
  nbtool::JsonWriter json;
  json.BeginObject();
  json.Key("summary").BeginObject();
  json.Key("url").String(address);
  json.Key("page").String(pagePath);
  json.Key("stored").Bool(stored);
  json.Key("depth").Number(depth);
  json.Key("files").Number(written);
  json.Key("bytes").Unsigned(bytes);
  json.EndObject();
  json.EndObject();
  json.EndLine();
  nubrel::FreeTree(root);
  if (!queued) return nbtool::Fail(kCommand, "the queue refused the page");
  return stored ? 0 : nbtool::Fail(kCommand, "the page was not stored (see the trace log)");
}

}  // namespace

NBTOOL_COMMAND(kCommand, "URL --channel TITLE [--depth N]",
               "stores a page as a channel with web caching does; prints the files (JSON)",
               RunCachePage);
