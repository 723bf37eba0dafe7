// Bringing subscriptions from another tree into this one: finding the node that stands for the
// same subscription, merging an imported list, copying a node's properties (the add-channel
// wizard) and setting credentials over a whole imported subtree. Reading the imported list is
// the subscription list reader's.
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shared/text.h"
#include "subscriptions/channel_tree.h"

namespace nubrel {

namespace {

bool HasText(const OptionalText& text) { return text && !text->empty(); }

struct MatchSearch {
  ChannelNode* other = nullptr;
  OptionalText otherUrl;
  OptionalText otherTitle;
  ChannelNode* match = nullptr;
};

int TestMatch(ChannelNode* node, void* context, uint32_t) {
  auto* search = static_cast<MatchSearch*>(context);
  if (node == search->other) return 1;
  NodeLockGuard held(node);
  if (!held) return 1;
  bool same = false;
  if (HasText(node->xmlUrl)) {
    same = HasText(search->otherUrl) && EqualsNoCase(*node->xmlUrl, *search->otherUrl);
  } else {
    same = !HasText(search->otherUrl) && node->title && search->otherTitle &&
           EqualsNoCase(*node->title, *search->otherTitle);
  }
  if (!same) return 1;
  search->match = node;
  return 0;
}

bool IsRssType(const OptionalText& type) { return !type || EqualsNoCase(*type, u"rss"); }

std::optional<std::u16string_view> ViewOf(const OptionalText& text) {
  if (!text) return std::nullopt;
  return std::u16string_view(*text);
}

// What FindMatchingNode would answer for every node of one tree, found in one walk: the first
// node in pre-order for each feed address, and for each title among the nodes without one, both
// lower-cased (EqualsNoCase compares lower-cased units). A merge asks once per imported node, so
// a walk per question would make an import of thousands of channels quadratic.
class MatchIndex {
 public:
  explicit MatchIndex(ChannelNode* root) {
    WalkTree(root, Visit, kWalkChildren | kWalkSkipStart, this);
  }

  ChannelNode* Find(const OptionalText& url, const OptionalText& title) const {
    if (HasText(url)) {
      auto found = byUrl_.find(ToLower(*url));
      return found == byUrl_.end() ? nullptr : found->second;
    }
    if (!title) return nullptr;
    auto found = byTitle_.find(ToLower(*title));
    return found == byTitle_.end() ? nullptr : found->second;
  }

  // A node that joins the tree after every node indexed so far (in pre-order) or whose key no
  // indexed node has: the first one indexed keeps a key.
  void Add(ChannelNode* node, const OptionalText& url, const OptionalText& title) {
    if (HasText(url)) {
      byUrl_.try_emplace(ToLower(*url), node);
    } else if (title) {
      byTitle_.try_emplace(ToLower(*title), node);
    }
  }

 private:
  static int Visit(ChannelNode* node, void* context, uint32_t) {
    OptionalText url;
    OptionalText title;
    {
      NodeLockGuard held(node);
      if (!held) return 1;  // as FindMatchingNode: a node it cannot lock matches nothing
      url = node->xmlUrl;
      title = node->title;
    }
    static_cast<MatchIndex*>(context)->Add(node, url, title);
    return 1;
  }

  std::unordered_map<std::u16string, ChannelNode*> byUrl_;
  std::unordered_map<std::u16string, ChannelNode*> byTitle_;
};

}  // namespace

ChannelNode* FindMatchingNode(ChannelNode* subtreeRoot, ChannelNode* other) {
  if (!subtreeRoot || !other) return nullptr;
  MatchSearch search;
  search.other = other;
  {
    NodeLockGuard held(other);
    if (!held) return nullptr;
    search.otherUrl = other->xmlUrl;
    search.otherTitle = other->title;
  }
  // The other node's texts are copied first, so only one lock is held at a time: the two nodes
  // may be in different trees, where parent-first ordering says nothing.
  WalkTree(subtreeRoot, TestMatch, kWalkChildren | kWalkSkipStart, &search);
  return search.match;
}

MergeCounts MergeImportedTree(ChannelNode* destRoot, ChannelNode* importedRoot) {
  MergeCounts counts;
  if (!destRoot || !importedRoot) return counts;
  // (imported node, target folder) still to merge; iterative because an imported list is
  // untrusted and may nest deeply. Children go on the stack in reverse so they merge in order.
  std::vector<std::pair<ChannelNode*, ChannelNode*>> pending;
  auto pushChildren = [&pending](ChannelNode* source, ChannelNode* target) {
    std::vector<ChannelNode*> children;
    for (ChannelNode* c = GetFirstChild(source); c; c = GetNextSibling(c)) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, target);
  };
  pushChildren(importedRoot, destRoot);
  MatchIndex index(destRoot);
  // AppendChildNode, remembering each folder's last child: finding it anew for every channel
  // of a long flat list would be quadratic again.
  std::unordered_map<ChannelNode*, ChannelNode*> lastChildOf;
  auto append = [&lastChildOf](ChannelNode* folder) -> ChannelNode* {
    auto known = lastChildOf.find(folder);
    ChannelNode* last = known != lastChildOf.end() ? known->second : GetLastChild(folder);
    ChannelNode* node = CreateChannelNode(folder);
    if (!node) return nullptr;
    InsertNode(folder, last, node);
    lastChildOf[folder] = node;
    return node;
  };
  while (!pending.empty()) {
    auto [source, target] = pending.back();
    pending.pop_back();
    if (!IsRssType(GetNodeText(source, kNodeType))) continue;
    // The index answers as FindMatchingNode(destRoot, source) would: a match keeps its key (a
    // title changes only in case), and a node added had a key no other node has.
    const OptionalText sourceUrl = GetNodeText(source, kNodeXmlUrl);
    const OptionalText sourceTitle = GetNodeText(source, kNodeTitle);
    ChannelNode* merged = index.Find(sourceUrl, sourceTitle);
    if (merged) {
      for (int code : {kNodeTitle, kNodeDescription}) {
        const OptionalText incoming = GetNodeText(source, code);
        if (incoming && incoming != GetNodeText(merged, code)) SetNodeText(merged, code, *incoming);
      }
      ++counts.updated;
    } else {
      merged = append(target);
      if (!merged) continue;  // out of memory: this subscription and its children are skipped
      for (int code = kNodeTitle; code <= kNodePassword; ++code) {
        SetNodeText(merged, code, ViewOf(GetNodeText(source, code)));
      }
      // A node made just now: nothing else knows it, so its lock is always there.
      (void)SetSyncService(merged, GetSyncService(source));
      (void)SetSyncId(merged, GetSyncId(source));
      index.Add(merged, sourceUrl, sourceTitle);
      ++counts.added;
    }
    pushChildren(source, merged);
  }
  return counts;
}

void CopyNodeProperties(ChannelNode* target, ChannelNode* source) {
  if (!target || !source) return;
  for (int code : {kNodeTitle, kNodeDescription, kNodeXmlUrl, kNodeHtmlUrl}) {
    SetNodeText(target, code, ViewOf(GetNodeText(source, code)));
  }
  // As with the texts: a node whose lock a worker keeps past the time-out keeps its old values.
  (void)SetSyncService(target, GetSyncService(source));
  (void)SetSyncId(target, GetSyncId(source));
  for (int code : {kNodeUserName, kNodePassword}) {
    SetNodeText(target, code, ViewOf(GetNodeText(source, code)));
  }
}

namespace {

struct Credentials {
  std::optional<std::u16string_view> userName;
  std::optional<std::u16string_view> password;
};

int ApplyCredentials(ChannelNode* node, void* context, uint32_t) {
  const auto* credentials = static_cast<const Credentials*>(context);
  SetNodeText(node, kNodeUserName, credentials->userName);
  SetNodeText(node, kNodePassword, credentials->password);
  return 1;
}

}  // namespace

void SetCredentials(ChannelNode* node, std::optional<std::u16string_view> userName,
                    std::optional<std::u16string_view> password) {
  if (!userName && !password) return;
  Credentials credentials{userName, password};
  WalkTree(node, ApplyCredentials, kWalkSiblings | kWalkChildren, &credentials);
}

}  // namespace nubrel
