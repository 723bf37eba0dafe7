// The main window's menus, built from the string table (main_menus.h), and their preparation.
//
// The two Tools menus put "Channel" (Delete, Properties) fifth, where preparation looks for it:
//   102 folder:  Refresh | Refresh channel | Mark Read | Mark All Read | Channel > | New Channel ...
//   246 channel: Refresh | Mark Read | Mark All Read | Sort By > | Channel > | Copy to clipboard >
//                | Actions > | New Channel ...
// Both end with the program's own commands (New Channel, Manage, Options, Queue, Full Screen,
// Help, About, Exit).
#include "ui/main_menus.h"

#include <array>
#include <string>
#include <utility>

#include "core/string_table.h"

namespace nubrel {

namespace {

using shell::Menu;
using shell::MenuEntry;

// Each view number is paired with its command id and menu-text string; ViewOfCommand,
// CommandOfView, ViewEntry and CheckViews all search this table linearly, so each view and each
// command should appear in it only once.
struct ViewCommand {
  uint32_t view;
  int command;
  int text;  // string number of its menu text; 0 for the view without an entry
};

// View 8 has text 0 and is absent from both lists that BuildMenu passes to Views, so it never gets
// a menu entry; ViewOfCommand still maps its command, so OnCommand reaches it by id alone. View 9
// has no row.
constexpr std::array<ViewCommand, 13> kViews = {{
    {1, 40141, 3054},   // All items
    {2, 40140, 3055},   // Unread items
    {3, 40151, 3056},   // Locked items
    {4, 40219, 3057},   // All podcast items
    {5, 40153, 3058},   // Keyword items
    {6, 40167, 3059},   // Retrieved podcast items
    {7, 40221, 3060},   // Retrieved web items
    {8, 40244, 0},      // new items: reachable by command only
    {10, 40138, 3061},  // Today's items
    {11, 40139, 3062},  // Yesterday's items
    {12, 40149, 3063},  // Last 24 hours items
    {13, 40146, 3064},  // This week's items
    {14, 40147, 3065},  // Last week's items
}};

constexpr int kStringChannel = 3112;
constexpr int kStringFolder = 3113;
constexpr int kStringMarkRead = 3099;
constexpr int kStringMarkUnread = 3072;
// ReplaceMarkEntry looks only at the first 20 top-level entries; an entry inside a submenu is
// never swapped.
constexpr size_t kMarkSearchLimit = 20;
// Index 4, the fifth entry, is ChannelEntry in both Tools lists. In ChannelMenu and FolderMenu
// index 4 holds other items, which PrepareMenu's text check leaves alone.
constexpr size_t kChannelEntryIndex = 4;

MenuEntry Item(int command, int text) { return MenuEntry::Item(command, LoadStringText(text)); }
MenuEntry Sub(int text, std::vector<MenuEntry> entries) {
  return MenuEntry::Popup(LoadStringText(text), std::move(entries));
}
MenuEntry Line() { return MenuEntry::Separator(); }

// A view missing from kViews yields a default MenuEntry rather than a lookup failure.
MenuEntry ViewEntry(uint32_t view) {
  for (const ViewCommand& v : kViews) {
    if (v.view == view) return Item(v.command, v.text);
  }
  return {};
}

// A 0 in the list becomes a separator: for example, {1, 2, 0, 10} builds views 1 and 2, a line,
// then view 10.
std::vector<MenuEntry> Views(std::initializer_list<uint32_t> views) {
  std::vector<MenuEntry> entries;
  for (uint32_t view : views) entries.push_back(view == 0 ? Line() : ViewEntry(view));
  return entries;
}

// PrepareMenu renames this submenu to the folder string when the selection is a folder; its two
// commands keep their ids either way.
MenuEntry ChannelEntry() {
  return Sub(kStringChannel, {Item(kCmdDeleteNode, 3103), Item(kCmdProperties, 3069)});
}

// The program's own commands at the foot of both Tools menus.
void AppendProgramCommands(std::vector<MenuEntry>& entries) {
  // The three groups are set apart by separators, and the first line also divides them from the
  // menu's own entries.
  entries.push_back(Line());
  entries.push_back(Item(kCmdNewChannel, 3102));
  entries.push_back(Item(kCmdManage, 3075));
  entries.push_back(Item(kCmdOptions, 3073));
  entries.push_back(Line());
  entries.push_back(Item(kCmdQueue, 3105));
  entries.push_back(Item(kCmdFullScreen, 3106));
  entries.push_back(Line());
  entries.push_back(Item(kCmdHelp, 3098));
  entries.push_back(Item(kCmdAbout, 3066));
  entries.push_back(Item(kCmdExit, 3093));
}

// The order matters: Mark Read must stay within the first 20 entries, and ChannelEntry must stay
// at index 4 for PrepareMenu to find it.
std::vector<MenuEntry> FolderTools() {
  std::vector<MenuEntry> entries = {
      Item(kCmdRefreshFolder, 3067), Item(kCmdRefresh, 3068), Item(kCmdMarkRead, kStringMarkRead),
      Item(kCmdMarkAllRead, 3071),   ChannelEntry(),
  };
  AppendProgramCommands(entries);
  return entries;
}

// Here too ChannelEntry is the fifth entry. The Sort By submenu holds the four commands that
// CheckSortOrder checks and unchecks.
std::vector<MenuEntry> ChannelTools() {
  std::vector<MenuEntry> entries = {
      Item(kCmdRefresh, 3067),
      Item(kCmdMarkRead, kStringMarkRead),
      Item(kCmdMarkAllRead, 3071),
      Sub(3108, {Item(kCmdSortDate, 3083), Item(kCmdSortRead, 3084), Item(kCmdSortKeyword, 3085),
                 Item(kCmdSortCombination, 3086)}),
      ChannelEntry(),
      Sub(3107, {Item(kCmdCopyContent, 3076), Item(kCmdCopyUrl, 3094)}),
      Sub(3124, {Item(kCmdActionFavorite, 3125), Item(kCmdActionOffline, 3074),
                 Item(kCmdActionClip, 3126), Item(kCmdActionDelete, 3103),
                 Item(kCmdActionEmail, 3127)}),
  };
  AppendProgramCommands(entries);
  return entries;
}

// Mark Read sits at the top level, so ReplaceMarkEntry can turn it into Mark Unread when the
// selected item is read.
std::vector<MenuEntry> ItemMenu() {
  return {Item(kCmdOpen, 3079),
          Item(kCmdMarkRead, kStringMarkRead),
          Item(kCmdToggleLock, 3080),
          Item(kCmdClip, 3087),
          Sub(3107, {Item(kCmdCopyContent, 3077), Item(kCmdCopyUrl, 3095)}),
          Line(),
          Item(kCmdMakeOffline, 3074),
          Item(kCmdEmailLink, 3092),
          Item(kCmdFavorite, 3096),
          Line(),
          Item(kCmdDeleteItem, 3088)};
}

std::vector<MenuEntry> ChannelMenu() {
  return {Item(kCmdOpen, 3078),        Item(kCmdRefresh, 3068),   Item(kCmdMarkRead, kStringMarkRead),
          Item(kCmdMarkAllRead, 3071), Item(kCmdClip, 3087),      Item(kCmdToggleLock, 3080),
          Line(),                      Item(kCmdDeleteNode, 3103), Item(kCmdProperties, 3070)};
}

std::vector<MenuEntry> FolderMenu() {
  return {Item(kCmdOpen, 3078),       Item(kCmdRefreshSelectedFolder, 3091),
          Item(kCmdMarkRead, kStringMarkRead), Line(),
          Item(kCmdDeleteNode, 3103), Item(kCmdProperties, 3070)};
}

// Every view command is unchecked first, so only one stays checked. A view with no command
// (CommandOfView gives 0) checks view 1's command: view 9 gives 0 and so checks 40141.
void CheckViews(Menu& menu, uint32_t view) {
  for (const ViewCommand& v : kViews) menu.Check(v.command, false);
  const int current = CommandOfView(view);
  menu.Check(current != 0 ? current : CommandOfView(1), true);
}

// Combination is checked unless the keys equal one of the three presets exactly. These are the
// triples OnCommand passes to SetSortKeys. For example, {2, 1 + kSortDirectionFlag, 0} checks Sort
// Read, while {2, 1, 0} (no direction flag) checks Combination.
void CheckSortOrder(Menu& menu, const SortKeys& keys) {
  for (int command : {kCmdSortDate, kCmdSortRead, kCmdSortKeyword, kCmdSortCombination}) {
    menu.Check(command, false);
  }
  constexpr int32_t kDateDescending = 1 + kSortDirectionFlag;
  int checked = kCmdSortCombination;
  if (keys == SortKeys{kDateDescending, 0, 0}) checked = kCmdSortDate;
  if (keys == SortKeys{2, kDateDescending, 0}) checked = kCmdSortRead;
  if (keys == SortKeys{3, kDateDescending, 0}) checked = kCmdSortKeyword;
  menu.Check(checked, true);
}

// Only the first matching entry is replaced, and the loop returns at once, so a menu holding
// neither id, such as a views menu, is left as it was.
void ReplaceMarkEntry(Menu& menu, const MenuState& state) {
  const size_t limit = std::min(menu.entries.size(), kMarkSearchLimit);
  for (size_t i = 0; i < limit; ++i) {
    const int id = menu.entries[i].id;
    if (id != kCmdMarkRead && id != kCmdMarkUnread) continue;
    // Unread is offered only when a channel is shown and its selected item is read; in a folder
    // the entry always reads Mark Read.
    const bool unread = state.channelShown && state.itemSelectedRead;
    menu.ReplaceAt(i, unread ? Item(kCmdMarkUnread, kStringMarkUnread)
                             : Item(kCmdMarkRead, kStringMarkRead));
    return;
  }
}

}  // namespace

// ---- Views ----

std::optional<uint32_t> ViewOfCommand(int command) {
  for (const ViewCommand& v : kViews) {
    if (v.command == command) return v.view;
  }
  return std::nullopt;
}

// Returns 0 for a view with no row; CheckViews relies on this to fall back to view 1.
int CommandOfView(uint32_t view) {
  for (const ViewCommand& v : kViews) {
    if (v.view == view) return v.command;
  }
  return 0;
}

// ---- Building ----

Menu BuildMenu(int number) {
  // An unknown number leaves the menu with no entries.
  Menu menu;
  switch (number) {
    case kMenuFolderTools:
      menu.entries = FolderTools();
      break;
    case kMenuChannelTools:
      menu.entries = ChannelTools();
      break;
    case kMenuChannelViews:
      // The seven item-kind views, a separator, then the five date views. Folders get only five
      // views and no date views.
      menu.entries = Views({1, 2, 3, 4, 5, 6, 7, 0, 10, 11, 12, 13, 14});
      break;
    case kMenuFolderViews:
      menu.entries = Views({1, 2, 4, 6, 7});
      break;
    case kMenuItem:
      menu.entries = ItemMenu();
      break;
    case kMenuChannel:
      menu.entries = ChannelMenu();
      break;
    case kMenuFolder:
      menu.entries = FolderMenu();
      break;
    case kMenuLink:
      menu.entries = {Item(kCmdLaunchUrl, 3128)};
      break;
    case kMenuImage:
      menu.entries = {Item(kCmdLaunchImage, 3136), Item(kCmdViewImage, 3131),
                      Item(kCmdEmailImage, 3137)};
      break;
    case kMenuEnclosure:
      menu.entries = {Item(kCmdLaunchPodcast, 3133), Item(kCmdRetrievePodcast, 3134),
                      Item(kCmdDeletePodcast, 3135), Item(kCmdCancelRetrieval, 3140)};
      break;
    case kMenuWebIcon:
      menu.entries = {Item(kCmdMakeOffline, 3141), Item(kCmdViewImage, 3132)};
      break;
    default:
      break;
  }
  return menu;
}

// ---- Preparation ----

void PrepareMenu(Menu& menu, const MenuState& state) {
  // 1. The node entry names what is selected.
  if (state.selectedIsFolder && menu.entries.size() > kChannelEntryIndex &&
      menu.entries[kChannelEntryIndex].text == LoadStringText(kStringChannel)) {
    // Comparing the text first keeps index 4 untouched in menus where that slot is not the Channel
    // submenu.
    menu.entries[kChannelEntryIndex].text = LoadStringText(kStringFolder);
  }
  // 2. The current view.
  CheckViews(menu, state.view);
  // 3. Mark read or unread.
  ReplaceMarkEntry(menu, state);
  // 4. What the selection allows.
  menu.Enable(kCmdDeleteNode,
              state.nodeSelected && !(state.selectedIsFolder && state.folderHasChildren));
  // The Delete rule above matches the guard in DeleteSelectedNode. Properties and Mark All Read
  // both require a selected node that is not the root.
  menu.Enable(kCmdProperties, state.nodeSelected);
  menu.Enable(kCmdMarkAllRead, state.nodeSelected);
  // Both ids follow rowSelected, because step 3 may have put either one in the menu.
  menu.Enable(kCmdMarkRead, state.rowSelected);
  menu.Enable(kCmdMarkUnread, state.rowSelected);
  menu.Enable(kCmdRefresh, state.treeExists);
  menu.Enable(kCmdRefreshFolder, state.rootHasChildren);
  // Clip is greyed while Clippings is shown, matching ClipSelected's early return for that case.
  menu.Enable(kCmdClip, !state.clippingsShown);
  // 5. The sort order.
  CheckSortOrder(menu, state.sortKeys);
}

}  // namespace nubrel
