// The two tree dialogs of the properties: "Choose Folder" (every folder of the tree, to move a
// channel into one, with New Folder, Delete, renaming and dragging) and "Contents" (the channels
// directly in a folder, to rename and reorder). Both change the tree at once; every change
// raises the list flag, and Cancel undoes nothing.
#include <QDropEvent>
#include <QHeaderView>
#include <QTreeWidget>

#include <functional>

#include "core/string_table.h"
#include "shell/device_screen.h"
#include "shell/message_box.h"
#include "shell/popup_menu.h"
#include "shell/scale.h"
#include "shell/tap_and_hold.h"
#include "subscriptions/channel_tree.h"
#include "ui/dialog_layout.h"
#include "ui/main_window.h"
#include "ui/properties_dialog.h"
#include "ui/properties_pages.h"
#include "ui/ui_icons.h"

namespace nubrel {
namespace {

constexpr int kStringOk = 3004;
constexpr int kStringMenu = 3101;
constexpr int kStringChooseFolder = 3209;
constexpr int kStringContents = 3210;
constexpr int kStringNewFolder = 3211;
constexpr int kStringDelete = 3103;
constexpr int kStringMoveUp = 3212;
constexpr int kStringMoveDown = 3213;
constexpr int kStringMoveFailed = 3247;

constexpr int kNodeRole = Qt::UserRole;

// Reads back the pointer that AddEntry stored in column 0 under kNodeRole; a null item gives null,
// and an item without that data reads as 0 and so also gives null.
ChannelNode* NodeOf(const QTreeWidgetItem* item) {
  return item ? reinterpret_cast<ChannelNode*>(item->data(0, kNodeRole).value<quintptr>())
              : nullptr;
}

// The tree control of both dialogs: entries that carry their node, labels edited in place (a tap
// on the selected entry), and a drop that is handed to the dialog instead of moving entries.
class NodeTree : public QTreeWidget {
 public:
  // Set by the dialog that owns the tree. The tree never moves its own entries on a drop, so the
  // handler moves the nodes in the channel tree and then rebuilds the entries.
  std::function<void(ChannelNode* dragged, ChannelNode* target)> onDrop;
  // Tap-and-hold (or the right button) at a point of the entries.
  std::function<void(QPoint at)> onHeld;

  // Editing starts on a tap on the already selected entry or on a double-click. The TapAndHold
  // callback checks onHeld each time it fires, so onHeld can be assigned after construction.
  NodeTree() {
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    new shell::TapAndHold(viewport(), [this](QPoint at) {
      if (onHeld) onHeld(at);
    });
    const int icon = shell::Scaled(16);
    setIconSize(QSize(icon, icon));
  }

  // The label is the node's title, or empty when it has none. Every entry is editable except the
  // root's. Nodes with a feed URL get the channel picture and all others the folder picture. The
  // entry is appended as the last child of parent, or as a top-level entry when parent is null.
  QTreeWidgetItem* AddEntry(QTreeWidgetItem* parent, ChannelNode* node) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, FromU16(GetNodeText(node, kNodeTitle).value_or(u"")));
    item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // The root is neither dragged nor renamed here.
    if (!GetParentNode(node)) {
      item->setFlags(item->flags() & ~(Qt::ItemIsDragEnabled | Qt::ItemIsEditable));
    }
    // The picture is drawn at the current icon width, so the constructor has to set the icon size
    // before any entry is added.
    item->setIcon(0, QIcon(StockPicture(HasFeedUrl(node) ? nubrel::NodePicture::kChannel
                                                         : nubrel::NodePicture::kFolder,
                                        iconSize().width())));
    if (parent) {
      parent->addChild(item);
    } else {
      addTopLevelItem(item);
    }
    return item;
  }

  // A depth-first walk over every entry, so the cost grows with the size of the tree. It returns
  // null when the node has no entry, which includes a null node because every entry stores a node.
  QTreeWidgetItem* ItemOf(ChannelNode* node) {
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
      if (NodeOf(*it) == node) return *it;
    }
    return nullptr;
  }

 protected:
  // Dragging starts from the selection, so the current item is the dragged one. Setting
  // IgnoreAction and accepting the event stops QTreeWidget from moving the entry itself. A drop on
  // empty space finds no target and does nothing.
  void dropEvent(QDropEvent* event) override {
    ChannelNode* dragged = NodeOf(currentItem());
    ChannelNode* target = NodeOf(itemAt(event->position().toPoint()));
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (dragged && target && onDrop) onDrop(dragged, target);
  }
};

// Gives kNoWindow when there is no screen or when its main page is not a MainWindow; DeleteNode
// receives this handle.
platform::WindowHandle MainWindowHandle() {
  shell::DeviceScreen* screen = shell::DeviceScreen::Instance();
  auto* window = screen ? dynamic_cast<MainWindow*>(screen->MainPage()) : nullptr;
  return window ? window->handle() : platform::kNoWindow;
}

}  // namespace

// The list flag is raised before anything else, so a failed move raises it too. With siblings A,
// B, C, dropping C on B gives after = A, and C is placed after A, giving A, C, B. A folder target
// puts the dragged node first, with after = null, unless Clippings is first; then it goes right
// behind Clippings.
bool MoveDroppedNode(ChannelNode* dragged, ChannelNode* target) {
  RaisePropertiesFlags(kPropertiesListFlag);
  ChannelNode* parent = nullptr;
  ChannelNode* after = nullptr;
  if (HasFeedUrl(target)) {
    parent = GetParentNode(target);
    after = GetPreviousSibling(target);
    if (after == dragged) return true;  // already there
  } else {
    parent = target;
    ChannelNode* first = GetFirstChild(target);
    // When the dragged node is Clippings itself, after stays null and it becomes first again.
    if (first && IsClippings(first) && first != dragged) after = first;
  }
  // parent is null only when the target has a feed URL but no parent.
  if (!parent || !MoveNode(parent, after, dragged)) {
    shell::MessageBox(LoadStringText(kStringMoveFailed), shell::kMbOk | shell::kMbIconWarning);
    return false;
  }
  return true;
}

namespace {

// Each entry is a command id and whether it is enabled. Any id other than the three named ones
// gets the Move Down label. The menu opens at the soft-key menu point, or at the origin when there
// is no screen. It returns the chosen id, and callers treat 0 as no choice.
int ShowTreeMenu(const std::vector<std::pair<int, bool>>& entries) {
  shell::Menu menu;
  for (const auto& [id, enabled] : entries) {
    int string = 0;
    switch (id) {
      case kCmdTreeNewFolder: string = kStringNewFolder; break;
      case kCmdTreeDelete: string = kStringDelete; break;
      case kCmdTreeMoveUp: string = kStringMoveUp; break;
      default: string = kStringMoveDown; break;
    }
    shell::MenuEntry entry = shell::MenuEntry::Item(id, LoadStringText(string));
    entry.grayed = !enabled;
    menu.entries.push_back(std::move(entry));
  }
  shell::DeviceScreen* screen = shell::DeviceScreen::Instance();
  const QPoint point = screen ? screen->SoftKeyMenuPoint() : QPoint();
  return shell::TrackPopupMenu(menu, point, shell::kMenuAlignRight | shell::kMenuAlignBottom);
}

// The left key sends OK. The right key sends kTreeMenuCommand and is marked as opening a menu.
shell::SoftKeys OkAndMenu() {
  shell::SoftKeys keys{{ToU16(StringText(kStringOk)), shell::kIdOk},
                       {ToU16(StringText(kStringMenu)), kTreeMenuCommand}};
  keys.right.opensMenu = true;
  return keys;
}

// Lays out a single row that fills the page height, holding the tree inset by 3 template units on
// each side. The NodeTree it returns is the one handed to the layout.
NodeTree* DeclareTree(DialogPage& page) {
  DialogBuilder d(page);
  d.Section();
  d.Row();
  d.FillHeight();
  auto* tree = new NodeTree;
  d.Other(kNodeTreeControl, tree, {3, DialogBuilder::kTemplateWidth - 6, kStretch}, 120);
  d.Finish();
  return tree;
}

// ---- Choose Folder ----

class FolderPicker {
 public:
  // Opens with the channel's current folder selected. itemChanged is connected with the tree as
  // context, so edits made in place go to Renamed.
  FolderPicker(DialogPage& page, NodeTree* tree, ChannelNode* channel)
      : page_(page), tree_(tree), channel_(channel) {
    QObject::connect(tree_, &QTreeWidget::itemChanged, tree_,
                     [this](QTreeWidgetItem* item) { Renamed(item); });
    tree_->onHeld = [this](QPoint at) {
      if (QTreeWidgetItem* item = tree_->itemAt(at)) tree_->setCurrentItem(item);
      RunMenu();
    };
    tree_->onDrop = [this](ChannelNode* dragged, ChannelNode* target) {
      if (MoveDroppedNode(dragged, target)) Fill(dragged);
    };
    Fill(GetParentNode(channel_));
  }

  // Returns false for ids it does not handle. On OK the channel goes to the end of the selected
  // folder when that differs from its current folder. The list flag is raised and the dialog
  // closes with OK even when nothing moved.
  bool OnCommand(int id) {
    switch (id) {
      case shell::kIdOk: {
        ChannelNode* folder = NodeOf(tree_->currentItem());
        if (folder && folder != GetParentNode(channel_)) {
          // Only a folder moved below itself is refused, and this moves a channel.
          (void)MoveNode(folder, GetLastChild(folder), channel_);
        }
        RaisePropertiesFlags(kPropertiesListFlag);
        page_.EndModal(shell::kIdOk);
        return true;
      }
      case kTreeMenuCommand: RunMenu(); return true;
      case kCmdTreeNewFolder: NewFolder(); return true;
      case kCmdTreeDelete: Delete(); return true;
      default: return false;
    }
  }

 private:
  // Every folder below the root, each under its parent, in tree order.
  void Fill(ChannelNode* select) {
    // Blocks itemChanged while the entries are rebuilt, so the rebuild never reaches Renamed.
    const QSignalBlocker quiet(tree_);
    tree_->clear();
    ChannelNode* root = channel_;
    while (GetParentNode(root)) root = GetParentNode(root);
    AddFolders(nullptr, root);
    // The first top-level entry is always the root's, because AddFolders starts from the root.
    tree_->topLevelItem(0)->setExpanded(true);
    if (QTreeWidgetItem* item = tree_->ItemOf(select)) {
      // Every ancestor is expanded so the selected folder is visible.
      for (QTreeWidgetItem* up = item->parent(); up; up = up->parent()) up->setExpanded(true);
      tree_->setCurrentItem(item);
      tree_->scrollToItem(item);
    }
  }

  // Depth-first in sibling order. Children with a feed URL are skipped, so only folders appear,
  // each under its parent.
  void AddFolders(QTreeWidgetItem* parent, ChannelNode* folder) {
    QTreeWidgetItem* item = tree_->AddEntry(parent, folder);
    for (ChannelNode* child = GetFirstChild(folder); child; child = GetNextSibling(child)) {
      if (!HasFeedUrl(child)) AddFolders(item, child);
    }
  }

  // Only an empty folder that is neither the root nor Clippings can be deleted.
  bool CanDelete(ChannelNode* node) {
    return node && GetParentNode(node) && !IsClippings(node) && !GetFirstChild(node);
  }

  // New Folder is always enabled. Delete is grayed unless the current folder passes CanDelete.
  void RunMenu() {
    ChannelNode* node = NodeOf(tree_->currentItem());
    const int chosen = ShowTreeMenu({{kCmdTreeNewFolder, true}, {kCmdTreeDelete, CanDelete(node)}});
    if (chosen != 0) OnCommand(chosen);
  }

  // The new folder goes under the current entry, or under the root when nothing is current. If
  // AppendChildNode gives null, nothing is added, though the flag is already raised.
  void NewFolder() {
    RaisePropertiesFlags(kPropertiesListFlag);
    QTreeWidgetItem* at = tree_->currentItem() ? tree_->currentItem() : tree_->topLevelItem(0);
    ChannelNode* node = AppendChildNode(NodeOf(at));
    if (!node) return;
    QTreeWidgetItem* item = nullptr;
    {
      // The entry is added with signals blocked so its creation is not taken as a rename. The
      // in-place edit that follows does reach Renamed and sets the title.
      const QSignalBlocker quiet(tree_);
      item = tree_->AddEntry(at, node);
      at->setExpanded(true);
    }
    tree_->setCurrentItem(item);
    tree_->setFocus();
    tree_->editItem(item);
  }

  void Delete() {
    RaisePropertiesFlags(kPropertiesListFlag);
    QTreeWidgetItem* item = tree_->currentItem();
    ChannelNode* node = NodeOf(item);
    // CanDelete is checked again because this command can arrive without passing through the
    // menu's graying.
    if (!CanDelete(node)) return;
    // A channel busy in a refresh cannot be deleted now: its entry stays where it is.
    if (!DeleteNode(node, MainWindowHandle())) return;
    delete item;
  }

  // Any itemChanged is stored as the title, even when the text is unchanged.
  void Renamed(QTreeWidgetItem* item) {
    RaisePropertiesFlags(kPropertiesListFlag);
    if (ChannelNode* node = NodeOf(item)) SetNodeText(node, kNodeTitle, ToU16(item->text(0)));
  }

  DialogPage& page_;
  NodeTree* tree_;
  ChannelNode* channel_;
};

// ---- Contents ----

class FolderContents {
 public:
  // The entries form a flat list, so branch decorations are hidden. The rename handler captures
  // nothing and works only through the entry's node.
  FolderContents(NodeTree* tree, ChannelNode* folder) : tree_(tree), folder_(folder) {
    tree_->setRootIsDecorated(false);
    QObject::connect(tree_, &QTreeWidget::itemChanged, tree_, [](QTreeWidgetItem* item) {
      RaisePropertiesFlags(kPropertiesListFlag);
      ChannelNode* node = NodeOf(item);
      if (!node) return;
      // The channel's files keep the name they were stored under.
      EnsureFileBase(node);
      SetNodeText(node, kNodeTitle, ToU16(item->text(0)));
    });
    tree_->onHeld = [this](QPoint at) {
      if (QTreeWidgetItem* item = tree_->itemAt(at)) tree_->setCurrentItem(item);
      RunMenu();
    };
    tree_->onDrop = [this](ChannelNode* dragged, ChannelNode* target) {
      if (MoveDroppedNode(dragged, target)) Fill(dragged);
    };
    Fill(nullptr);
  }

  bool OnCommand(int id) {
    switch (id) {
      case kTreeMenuCommand: RunMenu(); return true;
      case kCmdTreeMoveUp: Move(true); return true;
      case kCmdTreeMoveDown: Move(false); return true;
      default: return false;
    }
  }

 private:
  // Only channels directly in the folder are listed; subfolders are skipped. When select is null
  // the first entry becomes current, and an empty folder leaves nothing current.
  void Fill(ChannelNode* select) {
    const QSignalBlocker quiet(tree_);
    tree_->clear();
    for (ChannelNode* child = GetFirstChild(folder_); child; child = GetNextSibling(child)) {
      if (HasFeedUrl(child)) tree_->AddEntry(nullptr, child);
    }
    QTreeWidgetItem* item = select ? tree_->ItemOf(select) : tree_->topLevelItem(0);
    if (item) tree_->setCurrentItem(item);
  }

  void RunMenu() {
    ChannelNode* node = NodeOf(tree_->currentItem());
    // Siblings are counted in the channel tree, which includes subfolders that are not listed. A
    // move can therefore pass a hidden folder while the list seems unchanged.
    const int chosen = ShowTreeMenu({{kCmdTreeMoveUp, node && GetPreviousSibling(node)},
                                     {kCmdTreeMoveDown, node && GetNextSibling(node)}});
    if (chosen != 0) OnCommand(chosen);
  }

  // Up: just after the sibling two places before (first when there is none). Down: just after
  // the next sibling.
  void Move(bool up) {
    RaisePropertiesFlags(kPropertiesListFlag);
    ChannelNode* node = NodeOf(tree_->currentItem());
    if (!node) return;
    ChannelNode* parent = GetParentNode(node);
    ChannelNode* previous = GetPreviousSibling(node);
    ChannelNode* next = GetNextSibling(node);
    // Nothing moves at either end of the siblings, but the flag is already raised.
    if (up ? !previous : !next) return;
    // With siblings A, B, C, D and C current, Up gives previous = B and after = A, so the order
    // becomes A, C, B, D. With B current, Down puts B after C, again giving A, C, B, D. Moving the
    // second sibling up gives after = null, so it becomes first.
    if (MoveNode(parent, up ? GetPreviousSibling(previous) : next, node)) Fill(node);
  }

  NodeTree* tree_;
  ChannelNode* folder_;
};

}  // namespace

int ShowFolderPicker(ChannelNode* channel) {
  DialogPage page(ToU16(StringText(kStringChooseFolder)), OkAndMenu());
  page.helpTopic = u"choosefolder";
  NodeTree* tree = DeclareTree(page);
  // The picker lives on this stack frame and onCommand captures it by reference, so it is valid
  // only while LoadDialog runs. The function returns LoadDialog's result.
  FolderPicker picker(page, tree, channel);
  tree->setFocus();
  page.onCommand = [&picker](int id) { return picker.OnCommand(id); };
  return LoadDialog(page);
}

int ShowFolderContents(ChannelNode* folder) {
  DialogPage page(ToU16(StringText(kStringContents)), OkAndMenu());
  page.helpTopic = u"foldercontents";
  NodeTree* tree = DeclareTree(page);
  // As with the picker, contents must outlive LoadDialog because onCommand refers to it.
  FolderContents contents(tree, folder);
  tree->setFocus();
  page.onCommand = [&contents](int id) { return contents.OnCommand(id); };
  return LoadDialog(page);
}

}  // namespace nubrel
