// The pages and tree dialogs the properties dialogs open (properties_dialog.h is what the rest of
// the program sees): each runs modally above its dialog, writes into the channel tree on OK and
// raises the properties result's flags through RaisePropertiesFlags. Interface thread only.
#pragma once

namespace nubrel {

struct ChannelNode;

// Adds to the result that PropertiesResult reports.
void RaisePropertiesFlags(int flags);

// The channel's pages; each returns the dialog's result (1 OK, 2 Cancel).
int ShowAdvancedPage(ChannelNode* channel);
int ShowItemsPage(ChannelNode* channel);
int ShowPodcastsPage(ChannelNode* channel);
int ShowWebPage(ChannelNode* channel);
int ShowDescriptionPage(ChannelNode* channel);

// The end of a drag in either tree: on a channel the dragged node goes just before it; on a
// folder, first in it (after the Clippings channel when that comes first). A move into the node
// itself or below it is refused with "Channel move failed.". Raises the list flag either way.
bool MoveDroppedNode(ChannelNode* dragged, ChannelNode* target);

// "Choose Folder": the channel's folder among every folder of the tree; OK moves it to the end
// of the chosen one and returns 1, Cancel returns 2 (what the menu did stays done).
int ShowFolderPicker(ChannelNode* channel);
// "Contents": the channels directly in a folder, to rename and reorder.
int ShowFolderContents(ChannelNode* folder);

}  // namespace nubrel
