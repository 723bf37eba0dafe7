// The main window's life (main_window.h): creation, layout, the window procedure, navigation,
// soft keys, close and destruction. The commands are main_commands.cpp's.
//
// Map:
//   ---- Creation ----      the creation order, the hooks the engine calls back through
//   ---- Layout ----        the navigator above the list
//   ---- Messages ----      the window procedure: workers, other programs, start-up
//   ---- Navigation ----    ShowNode, RefreshView, soft keys
//   ---- Keys and focus --- the Back key and the accelerators
//   ---- Close ----         Close, Destroy
#include "ui/main_window.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QTimer>

#include "core/settings.h"
#include "core/startup_state.h"
#include "core/string_table.h"
#include "core/trace_log.h"
#include "platform/device_errors.h"
#include "retrieval/retrieval.h"
#include "retrieval/retrieval_hooks.h"
#include "retrieval/service_sync.h"
#include "shared/text.h"
#include "shell/keys.h"
#include "shell/message_box.h"
#include "shell/notification_bubble.h"
#include "shell/wait_cursor.h"
#include "shell/window_bridge.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/subscription_list.h"
#include "ui/dialog_entry_points.h"
#include "ui/item_list_view.h"
#include "ui/navigator_bar.h"

namespace nubrel {

namespace {

constexpr int kStringTitle = 1;       // "Nubrel": the window's title
constexpr int kStringClassName = 3;   // "Nubrel": the window's class
constexpr int kStringWorkerFailed = 3008;
constexpr int kStringItemsNotSaved = 3522;
constexpr int kStringStop = 3012;
constexpr int kStringRefresh = 3067;
constexpr int kStringUp = 3090;
constexpr int kStringHome = 3097;
constexpr int kStringTools = 3100;

// The engine's reports that the interface shows. A worker's failure must not wait for the user:
// the worker ends at once and the box comes up on the interface thread.
void InstallEngineReports() {
  NewItemsBubble bubble;
  bubble.show = [](int32_t count, std::u16string_view html) {
    shell::ShowNotificationBubble(count, html);
  };
  bubble.remove = [] { shell::RemoveNotificationBubble(); };
  SetNewItemsBubble(std::move(bubble));
  SetSaveErrorReporter([](const std::u16string& message) {
    shell::MessageBox(message, shell::kMbOk | shell::kMbIconError);
  });
  SetWorkerFailureReporter([] {
    QMetaObject::invokeMethod(
        qApp,
        [] { shell::MessageBox(LoadStringText(kStringWorkerFailed), shell::kMbOk | shell::kMbIconError); },
        Qt::QueuedConnection);
  });
}

void RemoveEngineReports() {
  SetRetrievalWindows({});
  SetNewItemsBubble({});
  SetSaveErrorReporter({});
  SetWorkerFailureReporter({});
}

}  // namespace

// ---- Creation ----

MainWindow::MainWindow(QWidget* parent) : ScreenPage(LoadStringText(kStringTitle), parent) {
  setObjectName(QStringLiteral("MainWindow"));
  LoadSettings();
  bridge_ = std::make_unique<shell::WindowBridge>(
      this, LoadStringText(kStringClassName), LoadStringText(kStringTitle),
      [this](const platform::WindowMessage& message) { return HandleMessage(message); });

  list_ = new ItemListView(this, handle());
  list_->passCommand = [this](int command) { OnCommand(command); };
  list_->showNode = [this](ChannelNode* node) { ShowNode(node); };
  list_->prepareMenu = [this](int number) { return PreparedMenu(number); };
  list_->findChannel = [this](ChannelNode* from, bool next, bool unreadOnly) {
    ChannelNode* start = from ? from : root_;
    return next ? NextChannel(start, unreadOnly) : PreviousChannel(start, unreadOnly);
  };

  navigator_ = new NavigatorBar(this, handle());
  navigator_->showNode = [this](ChannelNode* node) { ShowNode(node); };
  navigator_->sendCommand = [this](int command) { OnCommand(command); };
  navigator_->postCommand = [this](int command) { PostCommand(command); };
  navigator_->runStateChanged = [this] { UpdateSoftKeys(); };

  LayoutChildren();
  UpdateSoftKeys();
  InstallEngineReports();
  InitRetrieval();
  SetRetrievalWindows({handle(), navigator_->handle()});
  setFocusProxy(list_);
}

MainWindow::~MainWindow() {
  // A window torn down without its close (a start-up that ends early) saves nothing: there is
  // no tree, and nothing the user changed.
  if (!destroyed_) {
    ShutdownRetrieval();
    RemoveEngineReports();
  }
}

platform::WindowHandle MainWindow::handle() const { return bridge_->handle(); }

platform::DeviceError MainWindow::Publish() { return bridge_->Publish(); }

void MainWindow::PostCommand(int command) {
  (void)platform::PostWindowMessage(handle(), platform::kMessageCommand,  // our own window
                                    static_cast<uintptr_t>(command), 0);
}

// ---- Layout ----

void MainWindow::LayoutChildren() {
  const int barHeight = navigator_->PreferredHeight();
  navigator_->setGeometry(0, 0, width(), barHeight);
  list_->setGeometry(0, barHeight, width(), std::max(0, height() - barHeight));
}

void MainWindow::DisplayChanged() {
  LayoutChildren();
  navigator_->update();
  list_->Rebuild(current_);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  ScreenPage::resizeEvent(event);
  LayoutChildren();
}

// ---- Messages ----

intptr_t MainWindow::HandleMessage(const platform::WindowMessage& message) {
  switch (message.message) {
    case platform::kMessageCommand:
      OnCommand(static_cast<int>(message.wParam & 0xFFFF));
      return 0;
    case platform::kMessageClose:
      Close();
      return 0;
    case kMessageChannelChanged: {
      // The node may have been deleted since the worker posted: only a registered one is used.
      auto* node = reinterpret_cast<ChannelNode*>(message.lParam);
      if (!node || !IsRegisteredNode(node)) return 0;
      if (node == current_) {
        RefreshView();
      } else {
        list_->RedrawNode(node);
      }
      navigator_->update();
      return 0;
    }
    case kMessageEnclosureChanged:
      list_->RedrawItem(reinterpret_cast<FeedItem*>(message.lParam));
      return 0;
    case kMessagePageStored:
      list_->RedrawRowWithId(static_cast<uint32_t>(message.lParam));
      return 0;
    case kMessageWritePlaylists:
      if (root_) WriteAllPlaylists(root_);
      return 0;
    case kMessageNodeDeleting: {
      // Sent for every node of a subtree before any of it goes, so nothing may be built from
      // the tree now: the root is shown once the deletion is over.
      auto* node = reinterpret_cast<ChannelNode*>(message.lParam);
      list_->ForgetNode(node);
      if (node == current_) {
        current_ = nullptr;
        navigator_->SetCurrent(nullptr);
        QTimer::singleShot(0, this, [this] {
          if (!current_ && root_ && !destroyed_) ShowNode(root_);
        });
      }
      return 0;
    }
    case kMessageToolbarState:
      return 0;  // the soft-key menu bar has no toolbar buttons to enable
    case kMessageUnreadTotal:
      return root_ ? CountItems(root_, kWalkChildren | kWalkSkipStart, kCountUnread) : 0;
    case kMessageListChanged: {
      const bool replaced = TakeListReplaced();
      const bool changed = subscriptionsChanged_ || replaced;
      subscriptionsChanged_ = false;
      return changed ? 1 : 0;
    }
    case kMessageShowSaved: {
      ChannelNode* node = root_ && GetFirstChild(root_)
                              ? FindNodeById(static_cast<uint32_t>(message.lParam))
                              : nullptr;
      if (node) ShowNode(node);
      return 0;
    }
    case kMessageSelectSaved:
      list_->SelectRowWithId(static_cast<uint32_t>(message.lParam));
      return 0;
    default:
      return 0;
  }
}

// ---- Navigation ----

void MainWindow::SetRoot(ChannelNode* root) {
  root_ = root;
  if (!root) {
    current_ = nullptr;
    list_->Rebuild(nullptr);
  }
  navigator_->SetRoot(root);
  UpdateSoftKeys();
}

void MainWindow::ShowNode(ChannelNode* node) {
  if (!node || node == current_) return;
  if (ChannelNode* left = current_) {
    if (MarkAllReadOnLeave()) MarkAllItems(left, true, false);
    // What was read or unread here goes back to the reading service in the background, so
    // the service knows it before the channel's next refresh.
    // A full queue drops it; the changes stay unsynced and go at the next leave or refresh.
    if (hasUnsyncedReadChanges(left)) (void)QueueSynchronize(GetNodeId(left));
    (void)SaveChannel(left);  // a failed save keeps the list dirty for the close
  }
  current_ = node;
  rightMenu_ = HasFeedUrl(node) ? kMenuChannelTools : kMenuFolderTools;
  UpdateSoftKeys();
  navigator_->SetCurrent(node);
  list_->Rebuild(node);
  HandleMessage({handle(), kMessageToolbarState, 0, 0});
}

void MainWindow::RefreshView() {
  list_->RefreshView();
  navigator_->update();
}

void MainWindow::UpdateSoftKeys() {
  int command = 0;
  int caption = 0;
  if (!current_ || current_ == root_) {
    const bool busy = navigator_ && navigator_->IsBusy();
    command = busy ? kCmdStop : kCmdRefreshFolder;
    caption = busy ? kStringStop : kStringRefresh;
  } else if (ChannelUpToRoot()) {
    command = kCmdHome;
    caption = kStringHome;
  } else {
    command = kCmdUp;
    caption = kStringUp;
  }
  const std::u16string text = LoadStringText(caption);
  if (command == leftCommand_ && text == leftCaption_ && !softKeys().right.caption.empty()) return;
  leftCommand_ = command;
  leftCaption_ = text;
  shell::SoftKeys keys;
  keys.left.caption = text;
  keys.left.command = kCmdLeftSoftKey;
  keys.right.caption = LoadStringText(kStringTools);
  keys.right.command = kCmdRightSoftKey;
  keys.right.opensMenu = true;
  SetSoftKeys(std::move(keys));
}

// ---- Keys and focus ----

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (shell::IsBackKey(event)) {
    if (current_ && current_ != root_) OnCommand(ChannelUpToRoot() ? kCmdHome : kCmdUp);
    return;
  }
  if (shell::IsHelpKey(event)) return OnCommand(kCmdHelp);
  if (event->modifiers() & Qt::ControlModifier) {
    if (event->key() == Qt::Key_Q) return OnCommand(kCmdOk);
    if (event->key() == Qt::Key_A) return OnCommand(kCmdAbout);
  }
  ScreenPage::keyPressEvent(event);
}

void MainWindow::focusInEvent(QFocusEvent* event) {
  ScreenPage::focusInEvent(event);
  list_->setFocus(event->reason());
}

// ---- Close ----

bool MainWindow::OnCloseRequest() {
  if (!closing_) {
    closing_ = true;
    {
      shell::WaitCursor wait;
      ShutdownRetrieval();
    }
    Destroy();
  }
  return true;
}

void MainWindow::Close() {
  if (closing_) return;
  OnCloseRequest();
  QWidget* top = window();
  if (top && top != this) top->hide();
}

void MainWindow::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // 1. What the user was looking at, for the next start.
  uint32_t item = 0;
  if (FeedItem* selected = list_->SelectedItem()) {
    NodeLockGuard held(current_);
    item = itemKey(selected);
  } else {
    item = GetNodeId(list_->SelectedNode());
  }
  // The close goes on whatever these saves answer; a file that fails keeps its previous
  // contents whole (the writers never leave half a file), the list's failure is reported by
  // SaveSubscriptionList itself, and the channels' is asked about below.
  (void)SaveSelection(GetNodeId(current_), item);
  // 2. The settings, with the unread total other programs read.
  (void)SaveSettings(root_ ? CountItems(root_, kWalkChildren | kWalkSkipStart, kCountUnread) : 0);
  // 3. The tree.
  if (ChannelNode* root = root_) {
    // Items not written now are gone with the tree: the user may free space and try again.
    int saved = SaveAllChannels(root);
    while (saved != 0 &&
           shell::MessageBox(FormatString(LoadStringText(kStringItemsNotSaved),
                                          platform::SystemErrorText(static_cast<platform::DeviceError>(saved))),
                             shell::kMbRetryCancel | shell::kMbIconError) == shell::kIdRetry) {
      saved = SaveAllChannels(root);
    }
    SaveSubscriptionList(root);
    SetRoot(nullptr);
    FreeTree(root);
  }
  // 4. The trace log.
  TraceClose();
  RemoveEngineReports();
  // 5. The message loop ends with 0.
  if (quitLoop) quitLoop(0);
}

}  // namespace nubrel
