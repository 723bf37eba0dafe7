// The main window: the device screen's main page with the channel navigator bar above the item
// list view and the two soft keys below. It holds which folder or channel is shown, turns every
// command (menus, soft keys, keys, the list view, other processes) into an operation on the tree,
// the items or the retrieval queue, answers the private messages of the workers and of other
// programs through its platform window (class and title "Nubrel", published), and saves
// everything when it is destroyed.
//
//   created (settings loaded, children made, retrieval initialised)
//     --SetRoot/ShowNode--> running --Close: ShutdownRetrieval--> closing
//     --Destroy: selection, settings, channels, list saved; tree freed--> destroyed (loop quits)
//
// main_window.cpp holds creation, layout, messages, navigation, soft keys and destruction;
// main_commands.cpp the commands; main_menus.cpp the menus. Interface thread only.
#pragma once

#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/window_messages.h"
#include "shell/device_screen.h"
#include "ui/main_menus.h"

namespace shell {
class WindowBridge;
}

namespace nubrel {

struct ChannelNode;
struct FeedItem;
class ItemListView;
class NavigatorBar;

// Private messages of the main window (window-message numbers).
inline constexpr uint32_t kMessageToolbarState = platform::kMessageUser + 11;     // 1035
inline constexpr uint32_t kMessageUnreadTotal = platform::kMessageUser + 100;     // 1124
inline constexpr uint32_t kMessageListChanged = platform::kMessageUser + 101;     // 1125
inline constexpr uint32_t kMessageShowSaved = platform::kMessageUser + 200;       // 1224
inline constexpr uint32_t kMessageSelectSaved = platform::kMessageUser + 201;     // 1225

class MainWindow : public shell::ScreenPage {
  Q_OBJECT

 public:
  // Creation: loads the settings, makes the list view, the navigator and the platform window,
  // lays them out and initialises the retrieval machinery with this window's handles.
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  platform::WindowHandle handle() const;
  // Makes the window findable by other processes (class and title "Nubrel").
  [[nodiscard]] platform::DeviceError Publish();
  NavigatorBar* navigator() const { return navigator_; }
  ItemListView* listView() const { return list_; }

  // ---- Tree and navigation ----

  // Hands the tree to the navigator (null detaches it; the caller frees the old tree).
  void SetRoot(ChannelNode* root);
  ChannelNode* root() const { return root_; }
  ChannelNode* currentNode() const { return current_; }
  // Shows a folder or channel: the node left is saved (and marked read when the settings ask),
  // the soft keys follow, the navigator is redrawn and the list rebuilt.
  void ShowNode(ChannelNode* node);
  // Rebuilds the list for the current node, keeping the selected row.
  void RefreshView();
  // The look changed (a theme was applied, or a colour or font setting): the navigator bar takes
  // the height of the channel-menu font again and is redrawn, and the list is laid out anew.
  void DisplayChanged();

  // ---- Commands and messages ----

  void OnCommand(int id) override;
  // The window procedure: private messages, commands and the close request.
  intptr_t HandleMessage(const platform::WindowMessage& message);

  // ---- State ----

  // Set when the subscriptions changed in a way other programs care about; 1125 reads and
  // clears it.
  void SetSubscriptionsChanged() { subscriptionsChanged_ = true; }
  int rightMenu() const { return rightMenu_; }
  int leftCommand() const { return leftCommand_; }
  bool isFullScreen() const { return fullScreen_; }

  // A fresh copy of menu `number`, prepared as it would open now.
  shell::Menu PreparedMenu(int number) const;

  // ---- Close and destruction ----

  // Stops the retrieval (with the wait cursor), then destroys: the selection, the settings,
  // every channel and the subscription list are saved, the tree is freed, and the application
  // is told to quit with 0. Harmless when already done.
  void Close();
  bool IsDestroyed() const { return destroyed_; }
  bool OnCloseRequest() override;
  // What ends the message loop once the window is destroyed (the program sets it to end
  // QApplication::exec with the code); empty: nothing, as when no loop runs it.
  std::function<void(int code)> quitLoop;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  // main_window.cpp
  void LayoutChildren();
  void UpdateSoftKeys();
  void Destroy();
  void PostCommand(int command);
  // main_commands.cpp
  ChannelNode* SelectedNode() const;
  FeedItem* SelectedItem() const;
  ChannelNode* ShownFolder() const;
  int ShowMenu(int number, QPoint globalPos, uint32_t align);
  void ShowViewsMenu(bool atIcon);
  void ShowToolsMenu();
  void RefreshSelected();
  void RefreshFolder(ChannelNode* folder);
  void ShowProperties();
  void ShowOptionsAndApply();
  void ManageChannels();
  void MarkSelected(bool read);
  void MarkAllRead();
  void MarkFolderRead();
  void ToggleLock();
  void ToggleRead();
  void SetSortKeys(const SortKeys& keys);
  void SortCombination();
  void ClipSelected();
  void DeleteSelectedItem();
  void DeleteSelectedNode();
  void GoUp();
  void GoHome();
  void StepChannel(bool next);
  void ChooseView(uint32_t view);
  void CopySelected(bool content);
  void MakeSelectedOffline();
  void EmailSelected();
  void FavoriteSelected();
  void ToggleFullScreen();
  void StopRetrieval();
  void NewChannel();
  void SaveList();

  std::unique_ptr<shell::WindowBridge> bridge_;
  NavigatorBar* navigator_ = nullptr;
  ItemListView* list_ = nullptr;
  ChannelNode* root_ = nullptr;
  ChannelNode* current_ = nullptr;
  int leftCommand_ = 0;
  std::u16string leftCaption_;
  int rightMenu_ = kMenuFolderTools;
  bool fullScreen_ = false;
  bool subscriptionsChanged_ = false;
  bool closing_ = false;
  bool destroyed_ = false;
};

// ---- What the commands write (main_commands.cpp), for tests ----

// The favourite file of an item title: the Favorites folder, "\", the title with each of the
// characters of string 311 (" * / \ < > ? | . :) as "_", and ".url".
std::u16string FavoritePath(std::u16string_view title);
// The bytes of a favourite file: "[InternetShortcut]\r\nURL=" and the link in UTF-8.
std::string FavoriteFileBytes(std::u16string_view link);
// The mail program's command line for a title and a link: -subject "..." -body "...", each
// quoted so that the device's command-line rules give them back whole.
std::u16string MailCommandLine(std::u16string_view title, std::u16string_view link);

}  // namespace nubrel
