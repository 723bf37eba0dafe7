// nbtool discover and nbtool search: what the add-channel wizard would find, as JSON, so a person
// can check discovery against a real page or a real search reply.
// - discover URL probes the address as the wizard does (no Authentication dialog here: a site
//   asking for credentials gives its refusal); discover FILE reads a saved page for its feed
//   links and refresh, resolving them against --base (the page's own address).
// - search TERMS asks the feed-search service (or --address), or reads a saved reply (--reply).
// The work is retrieval/feed_discovery.h's and retrieval/search_reply.h's.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/status_text.h"
#include "platform/utf.h"
#include "retrieval/feed_discovery.h"
#include "retrieval/search_reply.h"
#include "shared/url_escape.h"
#include "subscriptions/channel_tree.h"
#include "tools/nbtool.h"

namespace {

bool IsWebAddress(const std::string& text) {
  return text.starts_with("http://") || text.starts_with("https://");
}

void TextOrNull(nbtool::JsonWriter& json, const nubrel::OptionalText& text) {
  json.StringOrNull(text);
}

// Every node below the root in pre-order, each with its depth (1 for the root's children); a
// walk without recursion, so a list nested thousands deep prints as easily as a flat one.
void WriteNodes(nbtool::JsonWriter& json, nubrel::ChannelNode* root) {
  json.BeginArray();
  int depth = 1;
  nubrel::ChannelNode* node = nubrel::GetFirstChild(root);
  while (node) {
    json.BeginObject().Key("depth").Number(depth).Key("title");
    TextOrNull(json, nubrel::GetNodeText(node, nubrel::kNodeTitle));
    json.Key("xmlUrl");
    TextOrNull(json, nubrel::GetNodeText(node, nubrel::kNodeXmlUrl));
    json.Key("htmlUrl");
    TextOrNull(json, nubrel::GetNodeText(node, nubrel::kNodeHtmlUrl));
    json.EndObject();
    if (nubrel::ChannelNode* child = nubrel::GetFirstChild(node)) {
      node = child;
      ++depth;
      continue;
    }
    while (node && node != root && !nubrel::GetNextSibling(node)) {
      node = nubrel::GetParentNode(node);
      --depth;
    }
    node = node && node != root ? nubrel::GetNextSibling(node) : nullptr;
  }
  json.EndArray();
}

// "outline": null, or {"title": ..., "nodes": [...]}; frees the tree.
void WriteOutline(nbtool::JsonWriter& json, nubrel::ChannelNode* root) {
  json.Key("outline");
  if (!root) {
    json.Null();
    return;
  }
  json.BeginObject().Key("title");
  TextOrNull(json, nubrel::GetNodeText(root, nubrel::kNodeTitle));
  json.Key("nodes");
  WriteNodes(json, root);
  json.EndObject();
  nubrel::FreeTree(root);
}

constexpr const char* kDiscover = "discover";

int RunDiscover(const std::vector<std::string>& args) {
  std::string target;
  std::optional<std::string> base;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--base") {
      if (i + 1 >= args.size()) return nbtool::Usage(kDiscover);
      base = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return nbtool::Usage(kDiscover);
    } else if (target.empty()) {
      target = args[i];
    } else {
      return nbtool::Usage(kDiscover);
    }
  }
  if (target.empty()) return nbtool::Usage(kDiscover);

  nbtool::JsonWriter json;
  if (IsWebAddress(target)) {
    if (base) return nbtool::Fail(kDiscover, "--base is for a saved page, not an address");
    nubrel::LoadSettings();  // the user agent and proxy the reader itself would use
    nubrel::UrlRequest request;
    request.url = platform::FromUtf8(target);
    nubrel::ChannelNode* outline = nullptr;
    std::unique_ptr<nubrel::ItemList> items;
    const int32_t result = nubrel::ProbeUrl(platform::kNoWindow, request, &outline, &items);
    json.BeginObject().Key("address").String(target).Key("finalAddress");
    TextOrNull(json, request.url);
    json.Key("result").Number(result).Key("resultText");
    if (result != 0) {
      json.String(nubrel::StatusText(0, result));
    } else {
      json.Null();
    }
    WriteOutline(json, outline);
    json.Key("feed");
    if (items) {
      json.BeginObject().Key("title");
      TextOrNull(json, nubrel::listText(items.get(), nubrel::kListTitle));
      json.Key("items").Number(items->totalCount).EndObject();
    } else {
      json.Null();
    }
    json.EndObject();
    json.EndLine();
    return result == 0 || result == nubrel::kUrlNotModified ? 0 : 1;
  }

  std::string bytes;
  std::string error;
  if (!nbtool::ReadHostFile(target, bytes, error)) return nbtool::Fail(kDiscover, error);
  std::error_code ignored;
  const std::string pageAddress =
      base ? *base : "file://" + std::filesystem::absolute(target, ignored).string();
  const std::u16string page16 = platform::FromUtf8(pageAddress);
  const std::optional<std::u16string> refresh = nubrel::FindRefreshUrl(bytes, 65001);
  json.BeginObject().Key("file").String(target).Key("base").String(pageAddress);
  WriteOutline(json, nubrel::FindFeedLinks(bytes, 65001, page16));
  json.Key("refresh");
  TextOrNull(json, refresh);
  json.Key("refreshFollowed");
  TextOrNull(json, refresh ? nubrel::ResolveDiscoveredUrl(page16, *refresh) : std::nullopt);
  json.EndObject();
  json.EndLine();
  return 0;
}

constexpr const char* kSearch = "search";

int RunSearch(const std::vector<std::string>& args) {
  std::string terms;
  std::optional<std::string> replyFile;
  std::optional<std::string> address;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--reply" || args[i] == "--address") {
      if (i + 1 >= args.size()) return nbtool::Usage(kSearch);
      (args[i] == "--reply" ? replyFile : address) = args[i + 1];
      ++i;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return nbtool::Usage(kSearch);
    } else {
      terms += (terms.empty() ? "" : " ") + args[i];
    }
  }
  if (terms.empty() || (replyFile && address)) return nbtool::Usage(kSearch);

  const std::u16string searchAddress =
      address ? platform::FromUtf8(*address) : std::u16string(nubrel::kFeedSearchAddress);
  const std::u16string terms16 = platform::FromUtf8(terms);
  nubrel::ChannelNode* root = nullptr;
  if (replyFile) {
    std::string bytes;
    std::string error;
    if (!nbtool::ReadHostFile(*replyFile, bytes, error)) return nbtool::Fail(kSearch, error);
    root = nubrel::ReadSearchReplyBytes(bytes);
  } else {
    nubrel::LoadSettings();
    root = nubrel::SearchFeedsAt(searchAddress, terms16);
  }

  nbtool::JsonWriter json;
  json.BeginObject().Key("terms").String(terms);
  if (replyFile) {
    json.Key("reply").String(*replyFile);
  } else {
    json.Key("request").String(searchAddress + nubrel::urlEscape(terms16));
  }
  // null: nothing answered, or the answer was no search reply (the wizard's empty page).
  json.Key("channels");
  if (root) {
    WriteNodes(json, root);
    nubrel::FreeTree(root);
  } else {
    json.Null();
  }
  json.EndObject();
  json.EndLine();
  return 0;
}

}  // namespace

NBTOOL_COMMAND(kDiscover, "URL|FILE [--base URL]",
               "Probe an address as the add-channel wizard does, or read a saved page's feed links.",
               RunDiscover);
NBTOOL_COMMAND(kSearch, "TERMS [--reply FILE | --address URL]",
               "Search for feeds (or read a saved search reply) and print the channels found.",
               RunSearch);
