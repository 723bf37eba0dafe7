// The entry points of dialog_entry_points.h. Those not yet filled answer "nothing changed" and
// touch nothing; the work that builds a dialog replaces its body here.
#include "ui/dialog_entry_points.h"

#include "core/settings.h"
#include "offline/playlists.h"

namespace nubrel {

int ShowOptions() { return 0; }

int ShowChannelProperties(ChannelNode*) { return 0; }

bool ShowChannelsDialog(ChannelNode*) { return false; }

bool RunAddChannelWizard(ChannelNode*) { return false; }

namespace {
ContentViewer contentViewer = nullptr;
}  // namespace

void ShowContentView(std::u16string_view url) {
  if (contentViewer) contentViewer(url);
}

void SetContentViewer(ContentViewer viewer) { contentViewer = viewer; }

void ShowImageDialog(const QPixmap&) {}

void WriteAllPlaylists(ChannelNode* root) {
  if (root) WriteAllPlaylists(root, PlaylistFormat());
}

}  // namespace nubrel
