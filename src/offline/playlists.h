// The playlist of a channel's stored audio enclosures, for the device's media players: one
// file beside the podcasts, named after the channel's folder, in ASX or M3U. Written again
// after a retrieval run that stored podcasts; deleted when the channel has none left.
#pragma once

#include <string>

#include "platform/device_errors.h"

namespace nubrel {

struct ChannelNode;
struct ItemList;

enum PlaylistFormat : int {
  kPlaylistAsx = 0,  // "Windows Media (.ASX)"
  kPlaylistM3u = 1,  // "Pocket Music (.M3U)"
};

// ".asx" or ".m3u" (anything else counts as ASX).
const char16_t* PlaylistExtension(int format);

// The playlist's text for the list's stored audio enclosures (major type "audio", file
// present), the newest last in the list's order coming first; empty when there is none.
std::u16string PlaylistText(const ItemList* list, int format);

// Writes the channel's playlist (PlaylistPath) in the device's default code page, or deletes it
// when the channel has no stored audio enclosure. Only for a channel whose items are loaded
// (nothing otherwise). Takes the channel's lock. Returns 0, or the error of the write or of the
// delete (an old playlist that cannot be deleted is not left silently).
[[nodiscard]] platform::DeviceError WriteChannelPlaylist(ChannelNode* channel, int format);

// WriteChannelPlaylist for every channel below the root. Returns how many playlists exist after.
int WriteAllPlaylists(ChannelNode* root, int format);

}  // namespace nubrel
