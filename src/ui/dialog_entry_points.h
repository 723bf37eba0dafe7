// The entry points of the dialogs and views that later work builds: the options dialogs, the
// channel and folder properties, the Channels dialog, the add-channel wizard, the item content
// view, the image dialog, and rewriting every playlist. The main window calls each at its one
// place; until an entry is filled it shows nothing and changes nothing, so every command that
// reaches it is harmless. Each is called on the interface thread.
#pragma once

#include <string_view>

#include "platform/window_messages.h"

class QPixmap;

namespace nubrel {

struct ChannelNode;
struct KeywordList;

// ---- Options (the Options command) ----

// What the options dialogs changed; the main window acts on each (refresh, schedule, reload).
inline constexpr int kOptionsDisplayChanged = 0x1;   // the list must be laid out again
inline constexpr int kOptionsScheduleChanged = 0x2;  // the updater's starts must be registered again
inline constexpr int kOptionsStorageChanged = 0x4;   // the channel storage folder moved
// Shows the options dialogs (options_dialogs.h) for the tree of `root` (its folders, keywords
// and stored files); returns the bits above (0: nothing changed or cancelled).
int ShowOptions(ChannelNode* root);

// ---- Channel and folder properties ----

inline constexpr int kPropertiesListChanged = 0x1;     // the subscription list must be saved
inline constexpr int kPropertiesChannelChanged = 0x2;  // the channel must be saved
// Shows the properties of a channel or folder; returns the bits above.
int ShowChannelProperties(ChannelNode* node);

// ---- The tree's own dialogs ----

// The Channels dialog on the tree (channels_dialog.cpp); true when it changed the tree, also
// when it was closed with Cancel, which undoes nothing. `window` is told of every node before it
// is deleted (kMessageNodeDeleting), as DeleteNode tells it.
bool ShowChannelsDialog(ChannelNode* root, platform::WindowHandle window = platform::kNoWindow);
// The add-channel wizard, adding below the root; true when it added anything.
bool RunAddChannelWizard(ChannelNode* root);

// ---- Keywords (the Options dialog's Keywords button) ----

// The Keywords dialog on the root's keyword list (keywords_dialog.cpp): every change is made to
// the list at once (and marks it dirty, so the next save of the subscription list stores it).
// Returns 1 when closed with OK, 2 with Cancel (which undoes nothing).
int ShowKeywordsDialog(KeywordList* keywords);

// ---- Showing content ----

// The item content view at an address (a link, or "file://" + a stored page); modal. Nothing
// until a viewer is installed.
void ShowContentView(std::u16string_view url);
// The content view lives in a library of its own (it brings the web engine along); the program
// installs it here, so that only what shows pages links the engine. Null removes it.
using ContentViewer = void (*)(std::u16string_view url);
void SetContentViewer(ContentViewer viewer);
// The image dialog on a picture; the caller keeps the picture.
void ShowImageDialog(const QPixmap& picture);

// ---- Playlists ----

// Writes every channel's playlist in the format of the settings (message 1033 at the end of a
// run in which podcasts were stored).
void WriteAllPlaylists(ChannelNode* root);

}  // namespace nubrel
