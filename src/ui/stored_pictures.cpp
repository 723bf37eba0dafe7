// The stored copies of body pictures: the class 0 file of the address resolved against the
// item's link, in the item's channel's image folder. Only a file already there is read; layout
// never fetches anything.
#include <QFile>
#include <QImageReader>

#include <string>

#include "feeds/item_list.h"
#include "offline/image_files.h"
#include "offline/local_files.h"
#include "platform/files.h"
#include "ui/layout_context.h"

namespace nubrel {

StoredPicture StoredPictures::Find(const FeedItem* item, std::u16string_view src, bool wantSize) {
  StoredPicture found;
  ChannelNode* channel = channelOf(item);
  if (!channel) return found;
  const std::u16string* base = linkOrGuid(item);
  const std::u16string address = ResolveAgainst(base ? *base : std::u16string_view(), src);
  const std::u16string path = LocalPathFor(channel, address, kLocalImage);
  if (path.empty() || !LocalFileExists(path)) return found;
  std::string host;
  if (platform::HostPathFor(path, host) != platform::kErrorSuccess) return found;
  found.file = QString::fromStdString(host);
  QImageReader reader(found.file);
  // The file names keep ".gif" for pictures of any type, so the contents say what it is.
  found.transparent = reader.format() == "gif";
  if (wantSize) {
    found.size = reader.size();
    if (!found.size.isValid()) {
      found.image = reader.read();
      found.size = found.image.size();
    }
  }
  return found;
}

}  // namespace nubrel
