// The start-up's subscription list: the default-list question when there is none, loading the
// chosen list with every state file, and telling the user what became of a list that could not
// be read. No window of its own: the questions go through core/startup_state.h's prompts.
#pragma once

#include <string>

#include "core/startup_state.h"
#include "subscriptions/subscription_list.h"

namespace nubrel {

struct ChannelNode;

struct StartupList {
  ChannelNode* root = nullptr;  // the tree (owned by the caller); null: no tree could be made
  bool defaultTaken = false;    // the default list was read: save it to its normal place now
  std::u16string path;          // the file that was read (or tried)
  ListLoadOutcome outcome;
};

// When "myChannels.opml" is missing, asks whether to use the default list (string 240, Yes and
// No, question icon). Loads the chosen list with its state files, marked clean unless it is the
// default list. A list that exists but could not be read or parsed leaves the empty list in its
// place, and the user is told what became of the old file: set aside as "myChannels.opml.bad"
// (string 3258), or, when even that failed or the file could not be read at all, left where it
// was (3259). A list that had to be repaired is loaded, and the user is told where the file as it
// was is kept (3520), or that no copy could be kept and the file will not be saved over (3521).
StartupList LoadStartupList(const StartupPrompts& prompts);

}  // namespace nubrel
