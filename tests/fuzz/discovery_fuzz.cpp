// Fuzz target for what feed discovery reads from the network: a page searched for its feed links
// and refresh, a search reply in either shape, and a suggestion list. The first byte picks the
// reader; the rest is its input. Whatever comes back must hold: every channel found has a web
// address, the translation writes only ASCII and reads back unchanged, and the search reader
// keeps its value bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "retrieval/feed_discovery.h"
#include "retrieval/import_suggestions.h"
#include "retrieval/search_reply.h"
#include "subscriptions/channel_tree.h"

namespace {

constexpr int32_t kCodePages[] = {65001, 1, 1252, 932, -1, 0, 28605, 936};

bool IsWebAddress(const nubrel::OptionalText& address) {
  if (!address) return false;
  std::u16string start = address->substr(0, 8);
  for (char16_t& c : start) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return start.starts_with(u"http://") || start.starts_with(u"https://");
}

// Checks every channel below the root and frees the tree.
void CheckChannels(nubrel::ChannelNode* root, size_t most) {
  if (!root) return;
  size_t count = 0;
  for (nubrel::ChannelNode* node = nubrel::GetFirstChild(root); node;
       node = nubrel::GetNextSibling(node)) {
    const nubrel::OptionalText address = nubrel::GetNodeText(node, nubrel::kNodeXmlUrl);
    if (!IsWebAddress(address)) __builtin_trap();
    if (nubrel::GetFirstChild(node)) __builtin_trap();
    if (++count > most) __builtin_trap();
  }
  nubrel::FreeTree(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (selector & 3) {
    case 0: {
      const int32_t codePage = kCodePages[(selector >> 2) & 7];
      CheckChannels(nubrel::FindFeedLinks(input, codePage, u"http://page.example/dir/index.html"),
                    nubrel::kMaxFeedLinks);
      nubrel::FindRefreshUrl(input, codePage);
      break;
    }
    case 1: {
      const std::string translated = nubrel::TranslateSearchReply(input);
      if (!translated.empty() && !input.starts_with("{\"responseData\"") &&
          !input.starts_with("\xEF\xBB\xBF{\"responseData\"")) {
        for (char c : translated) {
          if (static_cast<unsigned char>(c) >= 0x80) __builtin_trap();
        }
        if (nubrel::TranslateSearchReply(translated) != translated) __builtin_trap();
      }
      CheckChannels(nubrel::ReadSearchReplyBytes(input), input.size());
      break;
    }
    case 2: {
      // The reader's own shape as wide text, straight from the bytes (two per unit).
      std::u16string wide(input.size() / 2, u'\0');
      for (size_t i = 0; i < wide.size(); ++i) {
        wide[i] = static_cast<char16_t>(static_cast<uint8_t>(input[2 * i]) |
                                        static_cast<uint8_t>(input[2 * i + 1]) << 8);
      }
      nubrel::ChannelNode* root = nubrel::ReadSearchReply(wide);
      if (root) {
        for (nubrel::ChannelNode* node = nubrel::GetFirstChild(root); node;
             node = nubrel::GetNextSibling(node)) {
          const nubrel::OptionalText title = nubrel::GetNodeText(node, nubrel::kNodeTitle);
          if (title && title->size() > nubrel::kMaxSearchValue) __builtin_trap();
        }
      }
      CheckChannels(root, wide.size());
      break;
    }
    default:
      nubrel::ReadImportSuggestions(input);
      break;
  }
  return 0;
}
