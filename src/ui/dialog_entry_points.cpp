// The entry points of dialog_entry_points.h, not yet filled: each answers "nothing changed" and
// touches nothing. The work that builds a dialog replaces its body here (ShowOptions has moved
// to options_dialog.cpp).
#include "ui/dialog_entry_points.h"

namespace nubrel {

int ShowChannelProperties(ChannelNode*) { return 0; }

bool ShowChannelsDialog(ChannelNode*) { return false; }

bool ShowKeywordsDialog(ChannelNode*) { return false; }

bool RunAddChannelWizard(ChannelNode*) { return false; }

void ShowContentView(std::u16string_view) {}

void ShowImageDialog(const QPixmap&) {}

void WriteAllPlaylists(ChannelNode*) {}

}  // namespace nubrel
