// The entry points of dialog_entry_points.h, not yet filled: each answers "nothing changed" and
// touches nothing. The work that builds a dialog replaces its body here (or moves it to the
// dialog's own file: ShowImageDialog is image_dialog.cpp's, RunAddChannelWizard
// add_channel_wizard.cpp's).
#include "ui/dialog_entry_points.h"

namespace nubrel {

int ShowOptions() { return 0; }

int ShowChannelProperties(ChannelNode*) { return 0; }

bool ShowChannelsDialog(ChannelNode*) { return false; }

void ShowContentView(std::u16string_view) {}

void WriteAllPlaylists(ChannelNode*) {}

}  // namespace nubrel
