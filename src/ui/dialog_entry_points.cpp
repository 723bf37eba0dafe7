// The entry points of dialog_entry_points.h. Those not yet filled answer "nothing changed" and
// touch nothing; the work that builds a dialog replaces its body here (or moves it to the
// dialog's own file: ShowOptions is options_dialog.cpp's, ShowImageDialog image_dialog.cpp's,
// ShowChannelsDialog channels_dialog.cpp's; the content view is installed by the program,
// content_view/).
#include "ui/dialog_entry_points.h"

#include "core/settings.h"
#include "offline/playlists.h"
#include "ui/properties_dialog.h"

namespace nubrel {

int ShowChannelProperties(ChannelNode* node) {
  ShowProperties(node);
  return PropertiesResult();
}

bool RunAddChannelWizard(ChannelNode*) { return false; }

namespace {
ContentViewer contentViewer = nullptr;
}  // namespace

void ShowContentView(std::u16string_view url) {
  if (contentViewer) contentViewer(url);
}

void SetContentViewer(ContentViewer viewer) { contentViewer = viewer; }

void WriteAllPlaylists(ChannelNode* root) {
  if (root) WriteAllPlaylists(root, PlaylistFormat());
}

}  // namespace nubrel
