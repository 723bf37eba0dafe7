// The entry points of dialog_entry_points.h. Each dialog lives in its own file (ShowOptions in
// options_dialog.cpp, ShowImageDialog in image_dialog.cpp, ShowChannelsDialog in
// channels_dialog.cpp, RunAddChannelWizard in add_channel_wizard.cpp); what stays here forwards
// to the properties dialog, the content view the program installs (content_view/) and the
// playlists.
#include "ui/dialog_entry_points.h"

#include "core/settings.h"
#include "offline/playlists.h"
#include "ui/properties_dialog.h"

namespace nubrel {

int ShowChannelProperties(ChannelNode* node) {
  ShowProperties(node);
  return PropertiesResult();
}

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
