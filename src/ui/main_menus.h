// The main window's menus as data: each menu built in code from the string table by its number
// (Tools for a folder 102 and for a channel 246, the views 242 and 385, the item, channel and
// folder context menus 141, 230 and 384, and the element menus 245, 166, 167 and 348 the list
// view opens), the commands they carry, the views and the sort orders, and the preparation every
// menu gets before it opens. Preparation is a plain function of a MenuState, so tests check it
// without showing anything. Which menu opens when, and the commands themselves, are
// main_window.cpp's and main_commands.cpp's.
#pragma once

#include <cstdint>
#include <optional>

#include "core/settings.h"
#include "shell/popup_menu.h"

namespace nubrel {

// ---- Menu numbers ----

inline constexpr int kMenuFolderTools = 102;
inline constexpr int kMenuChannelTools = 246;
inline constexpr int kMenuChannelViews = 242;
inline constexpr int kMenuFolderViews = 385;
inline constexpr int kMenuItem = 141;
inline constexpr int kMenuChannel = 230;
inline constexpr int kMenuFolder = 384;
inline constexpr int kMenuLink = 245;
inline constexpr int kMenuImage = 166;
inline constexpr int kMenuEnclosure = 167;
inline constexpr int kMenuWebIcon = 348;

// ---- Commands ----

enum MainCommand : int {
  kCmdOk = 1,
  kCmdCancel = 2,
  kCmdViewsKey = 181,
  kCmdViewsIcon = 273,
  kCmdStop = 275,
  kCmdLaunchUrl = 278,
  kCmdCollapse = 295,
  kCmdAbout = 40003,
  kCmdRefresh = 40004,
  kCmdProperties = 40005,
  kCmdRefreshFolder = 40015,
  kCmdNextChannel = 40016,
  kCmdPreviousChannel = 40018,
  kCmdMarkAllRead = 40041,
  kCmdMarkUnread = 40042,
  kCmdOptions = 40046,
  kCmdMakeOffline = 40048,
  kCmdManage = 40049,
  kCmdCopyContent = 40060,
  kCmdOpen = 40062,
  kCmdLoadImage = 40066,
  kCmdViewImage = 40067,
  kCmdToggleLock = 40068,
  kCmdToggleRead = 40075,
  kCmdMarkFolderRead = 40077,
  kCmdLaunchPodcast = 40078,
  kCmdRetrievePodcast = 40079,
  kCmdDeletePodcast = 40080,
  kCmdSortDate = 40084,
  kCmdSortRead = 40085,
  kCmdSortKeyword = 40086,
  kCmdSortCombination = 40087,
  kCmdClip = 40088,
  kCmdDeleteItem = 40089,
  kCmdUpdateAllAndClose = 40094,
  kCmdLaunchImage = 40096,
  kCmdUp = 40100,
  kCmdRefreshSelectedFolder = 40118,
  kCmdEmailLink = 40121,
  kCmdEmailImage = 40122,
  kCmdExit = 40124,
  kCmdCopyUrl = 40125,
  kCmdFavorite = 40127,
  kCmdHome = 40128,
  kCmdLoadAllImages = 40129,
  kCmdHelp = 40157,
  kCmdLeftSoftKey = 40173,
  kCmdActionClip = 40179,
  kCmdActionDelete = 40180,
  kCmdActionOffline = 40181,
  kCmdActionEmail = 40182,
  kCmdActionFavorite = 40183,
  kCmdMarkRead = 40197,
  kCmdRightSoftKey = 40198,
  kCmdNewChannel = 40204,
  kCmdDeleteNode = 40205,
  kCmdCancelRetrieval = 40214,
  kCmdQueue = 40216,
  kCmdFullScreen = 40254,
};

// ---- Views ----

// The view numbers the menus store ("showFilter" for channels, "channelFilter" for folders).
// The view (1 to 14) a view command stands for; nullopt for any other command.
std::optional<uint32_t> ViewOfCommand(int command);
// The command of a view number; 0 for a number no menu offers.
int CommandOfView(uint32_t view);

// ---- Building ----

// A fresh copy of menu `number` (one of the numbers above); empty for an unknown number.
shell::Menu BuildMenu(int number);

// ---- Preparation ----

// What preparation looks at, taken from the window and the list when a menu opens.
struct MenuState {
  bool nodeSelected = false;      // a node is selected (the selected row's, or the shown one)
  bool selectedIsFolder = false;  // that node is a folder
  bool folderHasChildren = false; // ... and has sub-nodes (it cannot be deleted)
  bool rowSelected = false;       // any row of the list is selected
  bool channelShown = false;      // the current node is a channel
  bool itemSelectedRead = false;  // the selected row is an item that is read
  bool treeExists = false;
  bool rootHasChildren = false;
  bool clippingsShown = false;    // the current node is the Clippings channel
  uint32_t view = 1;              // showFilter when a channel is shown, else channelFilter
  SortKeys sortKeys{16385, 0, 0};
};

// Prepares a menu the way every popup menu is prepared before it opens:
//  1. the fifth entry, when it reads "Channel", reads "Folder" for a selected folder, and the
//     delete command is greyed for a folder with sub-nodes;
//  2. the view entries are unchecked and the current view's entry checked;
//  3. the first "Mark Read"/"Mark Unread" entry (among the first 20) becomes "Mark Unread"
//     (40042) when a channel is shown and the selected item is read, else "Mark Read" (40197);
//  4. delete, properties, mark-all, mark read/unread, refresh and folder refresh are enabled as
//     far as a selection, the tree and the root's children allow; "Clip item" is greyed while
//     the Clippings channel is shown;
//  5. the sort entry of the stored keys is checked ("Combination..." for any other keys).
void PrepareMenu(shell::Menu& menu, const MenuState& state);

}  // namespace nubrel
