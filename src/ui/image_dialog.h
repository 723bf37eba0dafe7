// The "Image" dialog around the picture viewer (ShowImageDialog is one of the entry points of
// dialog_entry_points.h), its ids, and showing a stored picture file in it. Interface thread only.
#pragma once

#include <string_view>

namespace nubrel {

struct FeedItem;

// The viewer control's id, and the dialog's commands: the "Zoom" soft key and its five entries
// (kImageZoomCommand + the percentage).
inline constexpr int kImageViewControl = 1094;
inline constexpr int kImageZoomMenuCommand = 1095;
inline constexpr int kImageZoomCommand = 41000;

// Whether the item's enclosure is a picture: its MIME type's major type is "image" (any case).
// The caller holds the item's channel lock.
bool IsPictureEnclosure(const FeedItem* item);

// Decodes the picture file at a device path (a stored image enclosure) and shows it in the
// image dialog; when it cannot be decoded, a message box says why. Returns whether it showed.
bool ShowImageFile(std::u16string_view path);

}  // namespace nubrel
