// The Options menu: one link button per page, and "Keywords". Its own keys only close it; what
// the pages changed is in the change flags the main window reads when ShowOptions returns.
#include "core/settings.h"
#include "shell/message_box.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/subscription_list.h"
#include "ui/dialog_entry_points.h"
#include "ui/options_support.h"

namespace nubrel {
namespace {

constexpr int kStringOptions = 3160;
constexpr int kStringFirstPage = 3161;  // "Appearance" to "Keywords", in the menu's order

// What the pages of the open Options dialog changed.
int g_optionsChanges = 0;

struct MenuEntry {
  int id;
  int string;
};
constexpr MenuEntry kMenu[] = {
    {kOptionsAppearanceButton, kStringFirstPage},
    {kOptionsDisplayButton, kStringFirstPage + 1},   {kOptionsBehaviorButton, kStringFirstPage + 2},
    {kOptionsRetrievalButton, kStringFirstPage + 3}, {kOptionsItemsButton, kStringFirstPage + 4},
    {kOptionsPodcastsButton, kStringFirstPage + 5},  {kOptionsWebButton, kStringFirstPage + 6},
    {kOptionsProxyButton, kStringFirstPage + 7},     {kOptionsKeywordsButton, kStringFirstPage + 8},
};

// The button's page, run modally above the menu. False for an id that is no button.
bool OpenMenuEntry(int id, ChannelNode* root) {
  switch (id) {
    case kOptionsAppearanceButton:
      RunAppearancePage();
      return true;
    case kOptionsDisplayButton:
      RunDisplayPage();
      return true;
    case kOptionsBehaviorButton:
      RunBehaviorPage();
      return true;
    case kOptionsRetrievalButton:
      RunRetrievalPage(root);
      return true;
    case kOptionsItemsButton:
      RunItemsPage();
      return true;
    case kOptionsPodcastsButton:
      RunPodcastsPage(root);
      return true;
    case kOptionsWebButton:
      RunWebPage(root);
      return true;
    case kOptionsProxyButton:
      RunProxyPage();
      return true;
    case kOptionsKeywordsButton:
      // Every edit of the keywords is made at once and marks the list dirty (Cancel undoes
      // nothing), so this save writes them whichever way the dialog was closed.
      if (root) {
        // The keywords view lists items by these words: the list is rebuilt after OK.
        if (ShowKeywordsDialog(GetKeywords(root)) == 1) NoteOptionsChange(kOptionsDisplayChanged);
        (void)SaveSubscriptionList(root);  // it reports its own failures
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

void NoteOptionsChange(int flags) { g_optionsChanges |= flags; }

int ShowOptions(ChannelNode* root) {
  g_optionsChanges = 0;
  auto page = MakeOptionsPage(kStringOptions, u"options");
  DialogBuilder d(*page);
  d.Section();
  for (const MenuEntry& entry : kMenu) {
    d.Row();
    d.Link(entry.id, StringText(entry.string), {6, DialogBuilder::kRight - 6, kStretch});
  }
  d.Finish();
  page->onCommand = [root](int id) { return OpenMenuEntry(id, root); };
  LoadDialog(*page);
  return g_optionsChanges;
}

}  // namespace nubrel
