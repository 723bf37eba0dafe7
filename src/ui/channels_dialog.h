// The Channels and Keywords dialogs' control and command ids, and the drag data of a channel tree
// entry, for the dialogs themselves and for what tests find and send to them. The entry points
// are dialog_entry_points.h's (ShowChannelsDialog, ShowKeywordsDialog). Interface thread only.
#pragma once

class QMimeData;

namespace nubrel {

struct ChannelNode;

// ---- Channels dialog ----

inline constexpr int kChannelsTree = 1357;
inline constexpr int kChannelsMenuCommand = 1358;  // the "Menu" soft key
// Its menu's commands (also the tap-and-hold menu's "New Folder" and "Delete").
inline constexpr int kChannelsNewFolder = 40225;
inline constexpr int kChannelsDelete = 40228;
inline constexpr int kChannelsMoveUp = 40070;
inline constexpr int kChannelsMoveDown = 40071;
inline constexpr int kChannelsExport = 40126;

// A dragged entry travels as this type; its bytes name the entry's node, which a drop accepts
// only while that node is still an entry of the tree it lands on.
inline constexpr char kChannelEntryMimeType[] = "application/x-nubrel-channel-entry";
// New drag data for an entry of `node`; the caller (or the drag) owns it.
QMimeData* ChannelEntryMimeData(ChannelNode* node);

// ---- Keywords dialog ----

inline constexpr int kKeywordsList = 1170;
inline constexpr int kKeywordsNew = 1171;
inline constexpr int kKeywordsRemove = 1172;
inline constexpr int kKeywordsMenuCommand = 1173;  // the "Keyword" soft key

}  // namespace nubrel
