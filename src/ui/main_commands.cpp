// The main window's commands (main_window.h): one switch that routes every command id, and one
// short function per command. "Selected node" is the node of the list's selected row, or the
// node shown when an item or nothing is selected; "selected item" is the selected row's item.
// Items are read and changed under their channel's lock.
//
// Map:
//   ---- Routing ----           OnCommand
//   ---- Menus ----             the Tools and views menus, prepared
//   ---- Refresh and stop ----  40004, 40015, 40094, 40118, 275
//   ---- Navigation ----        Up, Home, next and previous channel, views
//   ---- Items ----             mark, lock, read, clip, delete, copy, off-line, mail, favourite
//   ---- Tree and dialogs ----  properties, options, manage, new channel, delete, sort, save
//   ---- Screen ----            full screen
#include <QApplication>
#include <QWidget>

#include <string>

#include "core/help.h"
#include "core/settings.h"
#include "core/string_table.h"
#include "feeds/item_list.h"
#include "offline/local_files.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/utf.h"
#include "retrieval/retrieval.h"
#include "retrieval/update_schedule.h"
#include "shared/buffered_file_writer.h"
#include "shell/clipboard.h"
#include "shell/device_screen.h"
#include "shell/message_box.h"
#include "shell/wait_cursor.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/subscription_list.h"
#include "ui/dialog_entry_points.h"
#include "ui/dialogs.h"
#include "ui/item_list_view.h"
#include "ui/main_window.h"
#include "ui/navigator_bar.h"
#include "ui/program_startup.h"

namespace nubrel {

namespace {

constexpr int kStringForbiddenNameChars = 311;
constexpr int kStringReloadFromNewLocation = 168;
constexpr int kStringIntervalNotPassed = 3000;
constexpr int kStringDeleteItem = 3089;
constexpr int kStringDeleteChannel = 3104;
constexpr int kStringFavoriteFailed = 3114;
constexpr int kFavoritesFolder = 6;
constexpr char16_t kMailProgram[] = u"\\Windows\\tmail.exe";

// The text of an item's field under its channel's lock, empty when absent.
std::u16string ItemText(const std::u16string* text) { return text ? *text : std::u16string(); }

// One argument in double quotes, written so that the device's command-line rules read it back
// whole: a quote inside becomes \", and backslashes before a quote (or the closing quote) are
// doubled.
std::u16string Quoted(std::u16string_view text) {
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t c : text) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    out.push_back(c);
    backslashes = 0;
  }
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

}  // namespace

// ---- What the commands write ----

std::u16string FavoritePath(std::u16string_view title) {
  const std::u16string forbidden = LoadStringText(kStringForbiddenNameChars);
  std::u16string name(title);
  for (char16_t& c : name) {
    if (forbidden.find(c) != std::u16string::npos) c = u'_';
  }
  return platform::SpecialFolderPath(kFavoritesFolder) + u"\\" + name + u".url";
}

std::string FavoriteFileBytes(std::u16string_view link) {
  return "[InternetShortcut]\r\nURL=" + platform::ToUtf8(link);
}

std::u16string MailCommandLine(std::u16string_view title, std::u16string_view link) {
  return u"-subject " + Quoted(title) + u" -body " + Quoted(link);
}

// ---- Routing ----

void MainWindow::OnCommand(int id) {
  if (destroyed_) return;
  if (const std::optional<uint32_t> view = ViewOfCommand(id)) return ChooseView(*view);
  switch (id) {
    case kCmdOk:
      return Close();
    case kCmdViewsKey:
      return ShowViewsMenu(false);
    case kCmdViewsIcon:
      return ShowViewsMenu(true);
    case kCmdStop:
      return StopRetrieval();
    case kCmdAbout:
      return ShowAboutDialog();
    case kCmdRefresh:
      return RefreshSelected();
    case kCmdProperties:
      return ShowProperties();
    case kCmdRefreshFolder:
      return RefreshFolder(ShownFolder());
    case kCmdNextChannel:
      return StepChannel(true);
    case kCmdPreviousChannel:
      return StepChannel(false);
    case kCmdMarkAllRead:
      return MarkAllRead();
    case kCmdMarkRead:
      return MarkSelected(true);
    case kCmdMarkUnread:
      return MarkSelected(false);
    case kCmdOptions:
      return ShowOptionsAndApply();
    case kCmdMakeOffline:
    case kCmdActionOffline:
      return MakeSelectedOffline();
    case kCmdManage:
      return ManageChannels();
    case kCmdCopyContent:
      return CopySelected(true);
    case kCmdCopyUrl:
      return CopySelected(false);
    case kCmdOpen:
      // An item opens as Enter opens it; a node row is shown.
      if (SelectedItem()) return list_->ActivateSelected();
      return ShowNode(SelectedNode());
    case kCmdToggleLock:
      return ToggleLock();
    case kCmdToggleRead:
      return ToggleRead();
    case kCmdMarkFolderRead:
      return MarkFolderRead();
    case kCmdSortDate:
      return SetSortKeys({1 + kSortDirectionFlag, 0, 0});
    case kCmdSortRead:
      return SetSortKeys({2, 1 + kSortDirectionFlag, 0});
    case kCmdSortKeyword:
      return SetSortKeys({3, 1 + kSortDirectionFlag, 0});
    case kCmdSortCombination:
      return SortCombination();
    case kCmdClip:
    case kCmdActionClip:
      return ClipSelected();
    case kCmdDeleteItem:
    case kCmdActionDelete:
      return DeleteSelectedItem();
    case kCmdUpdateAllAndClose:
      SetCloseWhenDone(true);
      RefreshFolder(ShownFolder());
      // No channel means no run, and so no end of a run to close on: an unattended reader
      // would stay behind for good.
      if (!Retrieval().managerRunning.load()) {
        (void)platform::PostWindowMessage(handle(), platform::kMessageClose, 0, 0);  // our own
      }
      return;
    case kCmdUp:
      return GoUp();
    case kCmdRefreshSelectedFolder: {
      ChannelNode* node = SelectedNode();
      if (node && !HasFeedUrl(node)) RefreshFolder(node);
      return;
    }
    case kCmdEmailLink:
    case kCmdActionEmail:
      return EmailSelected();
    case kCmdExit:
      (void)platform::PostWindowMessage(handle(), platform::kMessageClose, 0, 0);  // our own
      return;
    case kCmdFavorite:
    case kCmdActionFavorite:
      return FavoriteSelected();
    case kCmdHome:
      return GoHome();
    case kCmdHelp:
      return ShowHelp(u"Main_Contents");
    case kCmdLeftSoftKey:
      if (leftCommand_ != kCmdLeftSoftKey && leftCommand_ != 0) OnCommand(leftCommand_);
      return;
    case kCmdRightSoftKey:
      return ShowToolsMenu();
    case kCmdNewChannel:
      return NewChannel();
    case kCmdDeleteNode:
      return DeleteSelectedNode();
    case kCmdQueue:
      return ShowQueueDialog();
    case kCmdFullScreen:
      return ToggleFullScreen();
    default:
      return;
  }
}

ChannelNode* MainWindow::SelectedNode() const {
  ChannelNode* node = list_->SelectedNode();
  return node ? node : current_;
}

FeedItem* MainWindow::SelectedItem() const { return list_->SelectedItem(); }

// The folder whose channels a folder refresh takes: the shown folder, the shown channel's
// folder, or the root when nothing is shown.
ChannelNode* MainWindow::ShownFolder() const {
  if (!current_) return root_;
  if (HasFeedUrl(current_)) {
    ChannelNode* parent = GetParentNode(current_);
    return parent ? parent : root_;
  }
  return current_;
}

// ---- Menus ----

shell::Menu MainWindow::PreparedMenu(int number) const {
  shell::Menu menu = BuildMenu(number);
  MenuState state;
  ChannelNode* selected = SelectedNode();
  FeedItem* item = SelectedItem();
  state.nodeSelected = selected != nullptr && selected != root_;
  state.selectedIsFolder = selected && !HasFeedUrl(selected);
  state.folderHasChildren = selected && GetFirstChild(selected) != nullptr;
  state.rowSelected = list_->SelectedIndex() >= 0;
  state.channelShown = current_ && HasFeedUrl(current_);
  if (item && current_) {
    NodeLockGuard held(current_);
    state.itemSelectedRead = held && isRead(item);
  }
  state.treeExists = root_ != nullptr;
  state.rootHasChildren = root_ && GetFirstChild(root_) != nullptr;
  state.clippingsShown = current_ && IsClippings(current_);
  state.view = state.channelShown ? ShowFilter() : ChannelFilter();
  state.sortKeys = SortOrder();
  PrepareMenu(menu, state);
  return menu;
}

int MainWindow::ShowMenu(int number, QPoint globalPos, uint32_t align) {
  const shell::Menu menu = PreparedMenu(number);
  list_->SuspendHotKeys();
  const int chosen = shell::TrackPopupMenu(menu, globalPos, align);
  list_->ResumeHotKeys();
  return chosen;
}

void MainWindow::ShowToolsMenu() {
  shell::DeviceScreen* screen = shell::DeviceScreen::Instance();
  const QPoint point = screen ? screen->SoftKeyMenuPoint()
                              : list_->mapToGlobal(QPoint(list_->width() / 2, list_->height()));
  const int chosen =
      ShowMenu(rightMenu_, point, shell::kMenuAlignCenter | shell::kMenuAlignBottom);
  if (chosen != 0) OnCommand(chosen);
}

void MainWindow::ShowViewsMenu(bool atIcon) {
  const int number = current_ && HasFeedUrl(current_) ? kMenuChannelViews : kMenuFolderViews;
  const int chosen =
      atIcon ? ShowMenu(number, list_->mapToGlobal(QPoint(list_->width(), 0)),
                        shell::kMenuAlignRight | shell::kMenuAlignTop)
             : ShowMenu(number, list_->mapToGlobal(QPoint(0, list_->height())),
                        shell::kMenuAlignLeft | shell::kMenuAlignBottom);
  if (chosen != 0) OnCommand(chosen);
}

// ---- Refresh and stop ----

void MainWindow::RefreshSelected() {
  ChannelNode* node = SelectedNode();
  if (!node || !HasFeedUrl(node) || IsClippings(node)) return;
  bool force = false;
  if (!IsUpdateDue(node)) {
    force = shell::MessageBox(LoadStringText(kStringIntervalNotPassed),
                              shell::kMbYesNo | shell::kMbIconQuestion) == shell::kIdYes;
  }
  QueueChannelRefresh(node, handle(), force);
}

void MainWindow::RefreshFolder(ChannelNode* folder) {
  if (folder) QueueFolderRefresh(folder, handle());
}

void MainWindow::StopRetrieval() {
  shell::WaitCursor wait;
  CancelAll();
}

// ---- Navigation ----

void MainWindow::GoUp() {
  if (!current_) return;
  ChannelNode* parent = GetParentNode(current_);
  if (!parent) return;
  const uint32_t cameFrom = GetNodeId(current_);
  ShowNode(parent);
  list_->SelectRowWithId(cameFrom);
}

void MainWindow::GoHome() {
  if (!root_) return;
  const uint32_t cameFrom = GetNodeId(current_);
  ShowNode(root_);
  list_->SelectRowWithId(cameFrom);
}

void MainWindow::StepChannel(bool next) {
  ChannelNode* from = current_ ? current_ : root_;
  if (!from) return;
  ChannelNode* found = next ? NextChannel(from, false) : PreviousChannel(from, false);
  if (found) ShowNode(found);
}

void MainWindow::ChooseView(uint32_t view) {
  if (current_ && HasFeedUrl(current_)) {
    SetShowFilter(view, false);
  } else {
    SetChannelFilter(view, false);
  }
  RefreshView();
}

// ---- Items ----

void MainWindow::MarkSelected(bool read) {
  if (!current_) return;
  if (HasFeedUrl(current_)) {
    FeedItem* item = SelectedItem();
    if (!item) return;
    {
      NodeLockGuard held(current_);
      if (!held) return;
      setRead(item, read);
    }
    list_->RedrawItem(item);
    // A save that fails keeps the list dirty, and the close saves it again.
    (void)SaveChannel(current_);
  } else {
    ChannelNode* channel = list_->SelectedNode();
    if (!channel || channel == current_ || !HasFeedUrl(channel)) return;
    MarkAllItems(channel, read, false);
    (void)SaveChannel(channel);  // as above
    list_->RedrawNode(channel);
  }
  navigator_->update();
}

void MainWindow::MarkAllRead() {
  if (!current_ || !HasFeedUrl(current_)) return MarkFolderRead();
  ChannelNode* node = SelectedNode();
  if (!node) return;
  shell::WaitCursor wait;
  MarkAllItems(node, true, false);
  (void)SaveChannel(node);  // a failed save keeps the list dirty for the close
  RefreshView();
}

void MainWindow::MarkFolderRead() {
  ChannelNode* folder = ShownFolder();
  if (!folder) return;
  shell::WaitCursor wait;
  MarkAllItems(folder, true, true);
  (void)SaveAllChannels(root_);  // a failed save keeps the lists dirty for the close
  RefreshView();
}

void MainWindow::ToggleLock() {
  FeedItem* item = SelectedItem();
  if (!item || !current_) return;
  {
    NodeLockGuard held(current_);
    if (!held) return;
    setLocked(item, !isLocked(item));
  }
  list_->RedrawItem(item);
}

void MainWindow::ToggleRead() {
  FeedItem* item = SelectedItem();
  if (!item || !current_) return;
  {
    NodeLockGuard held(current_);
    if (!held) return;
    setRead(item, !isRead(item));
  }
  list_->RedrawItem(item);
  (void)SaveChannel(current_);  // a failed save keeps the list dirty for the close
}

void MainWindow::ClipSelected() {
  FeedItem* item = SelectedItem();
  if (!item || !root_ || !current_ || IsClippings(current_)) return;
  std::unique_ptr<FeedItem> copy;
  {
    NodeLockGuard held(current_);
    if (!held) return;
    copy = copyItem(item);
  }
  if (!copy) return;
  const bool existed = GetFirstChild(root_) && IsClippings(GetFirstChild(root_));
  ChannelNode* clippings = GetClippings(root_);
  if (!clippings) return;
  {
    NodeLockGuard held(clippings);
    if (!held) return;
    ItemList* list = ObtainItemList(clippings);
    if (!list) {
      std::unique_ptr<ItemList> fresh = newList(clippings, kFeedRss20);
      if (!fresh) return;
      AttachItems(clippings, std::move(fresh));
      list = clippings->items.get();
    }
    FeedItem* inserted = insertItem(list, std::move(copy));
    if (inserted) {
      setRead(inserted, false);
      setNew(inserted, true);
      setLocked(inserted, false);
    }
  }
  (void)SaveChannel(clippings);  // a failed save keeps the list dirty for the close
  SaveList();
  if (!existed && !HasFeedUrl(current_)) RefreshView();
}

void MainWindow::DeleteSelectedItem() {
  FeedItem* item = SelectedItem();
  if (!item || !current_) return;
  if (shell::MessageBox(LoadStringText(kStringDeleteItem),
                        shell::kMbYesNo | shell::kMbIconWarning) != shell::kIdYes) {
    return;
  }
  // The view lets go of its rows before the item goes away.
  list_->Rebuild(nullptr);
  {
    NodeLockGuard held(current_);
    if (held) deleteItem(item);
  }
  list_->Rebuild(current_);
}

void MainWindow::CopySelected(bool content) {
  FeedItem* item = SelectedItem();
  if (!item || !current_) return;
  std::u16string text;
  {
    NodeLockGuard held(current_);
    if (!held) return;
    if (content) {
      text = ItemText(nubrel::title(item)) + u"\r\n" + itemDateText(item, ShowRelativeDates()) + u"\r\n" +
             ItemText(contentOrDescription(item));
    } else {
      text = ItemText(linkOrGuid(item));
    }
  }
  (void)shell::SetClipboardText(text);  // a clipboard that refuses leaves the old text
}

void MainWindow::MakeSelectedOffline() {
  FeedItem* item = SelectedItem();
  if (!item || !current_) return;
  std::u16string link;
  uint32_t key = 0;
  {
    NodeLockGuard held(current_);
    if (!held) return;
    link = ItemText(linkOrGuid(item));
    key = itemKey(item);
  }
  if (link.empty()) return;
  // A full queue refuses it; the page is asked for again with the next command.
  (void)QueueWebPage(OptimizedUrl(link), GetNodeId(current_), key, true, 0, true);
}

void MainWindow::EmailSelected() {
  FeedItem* item = SelectedItem();
  if (!item || !current_) return;
  std::u16string subject;
  std::u16string body;
  {
    NodeLockGuard held(current_);
    if (!held) return;
    subject = ItemText(nubrel::title(item));
    body = ItemText(linkOrGuid(item));
  }
  (void)platform::StartProgram(kMailProgram, MailCommandLine(subject, body));  // nothing to show
}

void MainWindow::FavoriteSelected() {
  FeedItem* item = SelectedItem();
  if (!item || !current_) return;
  std::u16string name;
  std::u16string link;
  {
    NodeLockGuard held(current_);
    if (!held) return;
    name = ItemText(nubrel::title(item));
    link = ItemText(linkOrGuid(item));
  }
  BufferedFileWriter file;
  platform::DeviceError error = file.Open(FavoritePath(name), 0);
  if (error == 0) {
    (void)file.WriteBytes(FavoriteFileBytes(link));  // a failure is Close's first error
    error = file.Close();
  }
  if (error != 0) {
    shell::MessageBox(LoadStringText(kStringFavoriteFailed),
                      shell::kMbOk | shell::kMbIconError);
  }
}

// ---- Tree and dialogs ----

void MainWindow::SaveList() {
  if (root_) SaveSubscriptionList(root_);
}

void MainWindow::ShowProperties() {
  ChannelNode* node = SelectedNode();
  if (!node) return;
  list_->SuspendHotKeys();
  const int changed = ShowChannelProperties(node);
  list_->ResumeHotKeys();
  // A failed save keeps the lists dirty for the close.
  if (changed & kPropertiesChannelChanged) (void)SaveChannel(node);
  if (changed & kPropertiesListChanged) {
    (void)SaveAllChannels(root_);
    SaveList();
    subscriptionsChanged_ = true;
    list_->Rebuild(current_);
  }
}

void MainWindow::ShowOptionsAndApply() {
  const std::u16string storageBefore = StoragePath();
  list_->SuspendHotKeys();
  const int changed = ShowOptions(root_);
  list_->ResumeHotKeys();
  // The values stay in force for this run; a failed save is tried again at the close.
  (void)SaveSettings(root_ ? CountItems(root_, kWalkChildren | kWalkSkipStart, kCountUnread) : 0);
  if (changed & kOptionsDisplayChanged) DisplayChanged();
  if (changed & kOptionsScheduleChanged) RegisterUpdaterScheduleAfterOptions();
  if (!(changed & kOptionsStorageChanged) || StoragePath() == storageBefore) return;
  if (shell::MessageBox(LoadStringText(kStringReloadFromNewLocation),
                        shell::kMbYesNo | shell::kMbIconQuestion) != shell::kIdYes) {
    if (root_) SaveSubscriptionList(root_, SubscriptionListPath());
    return;
  }
  ChannelNode* fresh = LoadSubscriptionList({}, true);
  if (!fresh) return;
  // No worker may hold a node of the tree that is about to go.
  StopRetrieval();
  ChannelNode* old = root_;
  SetRoot(nullptr);
  if (old) FreeTree(old);
  SetRoot(fresh);
  ShowNode(fresh);
  subscriptionsChanged_ = true;
}

void MainWindow::ManageChannels() {
  if (!root_) return;
  list_->SuspendHotKeys();
  const bool changed = ShowChannelsDialog(root_, handle());
  list_->ResumeHotKeys();
  if (!changed) return;
  (void)SaveAllChannels(root_);  // a failed save keeps the lists dirty for the close
  SaveList();
  subscriptionsChanged_ = true;
  list_->Rebuild(current_);
}

void MainWindow::NewChannel() {
  if (!root_) return;
  list_->SuspendHotKeys();
  const bool added = RunAddChannelWizard(root_);
  list_->ResumeHotKeys();
  subscriptionsChanged_ = true;
  if (!added) return;
  // The wizard saved the list; the navigator and the list show what it added.
  SetRoot(root_);
  RefreshView();
}

void MainWindow::DeleteSelectedNode() {
  ChannelNode* node = SelectedNode();
  // The root cannot go, nor a folder that still holds anything (the menu greys both).
  if (!node || node == root_ || (!HasFeedUrl(node) && GetFirstChild(node))) return;
  if (shell::MessageBox(LoadStringText(kStringDeleteChannel),
                        shell::kMbYesNo | shell::kMbIconWarning) != shell::kIdYes) {
    return;
  }
  if (!DeleteNode(node, handle())) return;
  if (current_) {
    RefreshView();
  } else {
    ShowNode(root_);  // the shown node was the one deleted, or below it
  }
  SaveList();
}

void MainWindow::SetSortKeys(const SortKeys& keys) {
  SetSortOrder(keys, false);
  list_->Resort(true);
}

void MainWindow::SortCombination() {
  list_->SuspendHotKeys();
  const int answer = ShowSortDialog();
  list_->ResumeHotKeys();
  if (answer == shell::kIdOk) list_->Resort(true);
}

// ---- Screen ----

void MainWindow::ToggleFullScreen() {
  fullScreen_ = !fullScreen_;
  if (shell::DeviceScreen* screen = shell::DeviceScreen::Instance()) {
    screen->SetFullScreen(fullScreen_);
    if (fullScreen_) {
      screen->showFullScreen();
    } else {
      screen->showNormal();
    }
  }
  LayoutChildren();
  update();
}

}  // namespace nubrel
