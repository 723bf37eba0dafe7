// Channel playlists of stored audio enclosures (ASX 3.0 and extended M3U).
#include "offline/playlists.h"

#include <vector>

#include "feeds/item_list.h"
#include "offline/enclosure_files.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "shared/buffered_file_writer.h"
#include "shared/text.h"
#include "subscriptions/channel_node.h"
#include "subscriptions/channel_tree.h"

namespace nubrel {

// Any format other than kPlaylistM3u, including unknown values, gets ".asx".
const char16_t* PlaylistExtension(int format) {
  return format == kPlaylistM3u ? u".m3u" : u".asx";
}

// Only items whose enclosure major type is "audio" (in any case) and whose file is stored are
// kept. A null list, or one with no such item, gives empty text, which WriteChannelPlaylist takes
// as a reason to delete the playlist.
std::u16string PlaylistText(const ItemList* list, int format) {
  std::vector<const FeedItem*> audio;
  for (const FeedItem* item = list ? list->first : nullptr; item; item = item->next) {
    const OptionalText major = enclosureMajorType(item);
    if (major && EqualsNoCase(*major, u"audio") && IsEnclosureStored(item)) audio.push_back(item);
  }
  if (audio.empty()) return {};
  const bool asx = format != kPlaylistM3u;
  std::u16string text = asx ? u"<ASX VERSION=\"3.0\">\n" : u"#EXTM3U\n";
  // Entries are written in reverse list order, so the last collected item comes first.
  for (auto entry = audio.rbegin(); entry != audio.rend(); ++entry) {
    const FeedItem* item = *entry;
    const bool titled = item->title && !item->title->empty();
    const std::u16string path = enclosureLocalPath(item);
    if (asx) {
      text += u"  <ENTRY>\n";
      // ASX titles are XML-escaped; M3U titles go after "#EXTINF:," as they are.
      if (titled) text += u"    <TITLE>" + XmlEscape(*item->title) + u"    </TITLE>\n";
      text += u"    <REF HREF=\"" + path + u"\" />\n";
      text += u"  </ENTRY>\n";
    } else {
      text += u"#EXTINF:,";
      if (titled) text += *item->title;
      text += u"\n" + path + u"\n";
    }
  }
  if (asx) text += u"</ASX>\n";
  return text;
}

platform::DeviceError WriteChannelPlaylist(ChannelNode* channel, int format) {
  // The channel stays locked through the whole write. A lock not taken, or a channel with no
  // items, is success with nothing written.
  NodeLockGuard held(channel);
  if (!held || !channel->items) return platform::kErrorSuccess;
  const std::u16string path = PlaylistPath(channel, PlaylistExtension(format));
  if (path.empty()) return platform::kErrorSuccess;
  const std::u16string text = PlaylistText(channel->items.get(), format);
  if (text.empty()) {
    // An old playlist left in place would go on naming files that are gone, so one that cannot
    // be deleted is this call's failure; none there is the usual case.
    const platform::DeviceError error = platform::DeleteFile(path);
    // A missing file or a missing folder counts as already deleted.
    const bool gone = error == platform::kErrorSuccess || error == platform::kErrorFileNotFound ||
                      error == platform::kErrorPathNotFound;
    return gone ? platform::kErrorSuccess : error;
  }
  BufferedFileWriter writer;
  if (const platform::DeviceError error = writer.Open(path); error != platform::kErrorSuccess) {
    return error;
  }
  (void)writer.WriteText(text, platform::DefaultCodePage());  // a failure is Close's first error
  return writer.Close();
}

namespace {

struct PlaylistWalk {
  int format = kPlaylistAsx;
  int written = 0;
};

// Counts a channel only when its write succeeded and a file is at the playlist path afterwards, so
// a deleted playlist is not counted. It returns 1 for every node, whatever happened.
int writeOne(ChannelNode* node, void* context, uint32_t) {
  auto& walk = *static_cast<PlaylistWalk*>(context);
  if (WriteChannelPlaylist(node, walk.format) == platform::kErrorSuccess) {
    const std::u16string path = PlaylistPath(node, PlaylistExtension(walk.format));
    uint32_t attributes = 0;
    if (!path.empty() &&
        platform::GetFileAttributes(path, attributes) == platform::kErrorSuccess) {
      ++walk.written;
    }
  }
  return 1;
}

}  // namespace

int WriteAllPlaylists(ChannelNode* root, int format) {
  PlaylistWalk walk;
  walk.format = format;
  // A null root writes nothing and returns 0.
  if (root) WalkTree(root, &writeOne, kWalkChildren | kWalkSkipStart, &walk);
  return walk.written;
}

}  // namespace nubrel
