// The Channels dialog: every folder and channel of the tree in a tree control, where the user
// renames entries (a tap on the selected entry), makes folders, deletes, moves entries up and down
// or drags them into other folders, and exports the subscription list. Every change goes to the
// channel tree at once; the dialog only tells the main window whether anything changed, and the
// main window saves and redraws.
//
// What happens to a channel's files:
// - A channel's files are named after its filespec, which is fixed (from the title of the day)
//   the first time the channel needs a file and never follows later renames or moves; every
//   path to a channel's file fixes it first. A rename therefore keeps the old name on disk, and
//   a move keeps the files where they are: no stored item is ever left behind under a name no
//   channel uses. (A channel that never had a file takes its name from the title it has when
//   it first needs one.)
// - Deleting a folder that still holds channels asks first; then DeleteNode deletes them with
//   their folders, except a folder that a channel still in the tree shares.
#include "ui/channels_dialog.h"

#include <QByteArray>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QIcon>
#include <QMimeData>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/string_table.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "shell/device_screen.h"
#include "shell/message_box.h"
#include "shell/popup_menu.h"
#include "shell/scale.h"
#include "shell/tap_and_hold.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/subscription_list.h"
#include "ui/dialog_entry_points.h"
#include "ui/dialog_layout.h"
#include "ui/dialogs.h"

namespace nubrel {

namespace {

constexpr int kStringListFileName = 5;       // "myChannels.opml"
constexpr int kStringOpmlFilter = 194;       // ".opml"
constexpr int kStringExportTitle = 231;      // "Select export location"
constexpr int kStringExportNoPath = 232;     // "Unable to open file/dir for export"
constexpr int kStringExportStart = 269;      // "\My Documents"
constexpr int kStringOk = 3004;
constexpr int kStringMenu = 3101;
constexpr int kStringDelete = 3103;
constexpr int kStringNewFolder = 3211;
constexpr int kStringTitle = 3243;           // "Channels"
constexpr int kStringMoveUp = 3244;
constexpr int kStringMoveDown = 3245;
constexpr int kStringExport = 3246;
constexpr int kStringMoveFailed = 3247;      // "Channel move failed."
constexpr int kStringExportOverList = 3700;
constexpr int kStringDeleteFolder = 3701;

constexpr int kNodeRole = Qt::UserRole;

ChannelNode* NodeOf(const QTreeWidgetItem* item) {
  return item ? reinterpret_cast<ChannelNode*>(item->data(0, kNodeRole).value<quintptr>())
              : nullptr;
}

// The node a drag's data names, without looking at it: only a node that is an entry of `tree`
// is ever used.
quintptr DraggedValue(const QMimeData* data) {
  if (!data || !data->hasFormat(QString::fromLatin1(kChannelEntryMimeType))) return 0;
  bool ok = false;
  const quintptr value = data->data(QString::fromLatin1(kChannelEntryMimeType)).toULongLong(&ok);
  return ok ? value : 0;
}

// ---- The tree control ----

// A tree of the channel tree's entries that drags an entry as ChannelEntryMimeData and hands
// drops to the dialog instead of moving entries itself; the entry under the pen is highlighted as
// the drop target while a drag passes over it.
class ChannelTreeWidget : public QTreeWidget {
 public:
  // Called (queued, after the drop has ended) with the dragged node and the entry it was dropped
  // on; never for a drop on no entry or of a node that is not an entry any more.
  std::function<void(ChannelNode* dragged, QTreeWidgetItem* target)> onDrop;

  // The entry of a node; null when it has none.
  QTreeWidgetItem* ItemOf(const ChannelNode* node) const {
    if (!node) return nullptr;
    for (QTreeWidgetItemIterator it(const_cast<ChannelTreeWidget*>(this)); *it; ++it) {
      if (NodeOf(*it) == node) return *it;
    }
    return nullptr;
  }
  QTreeWidgetItem* ItemOfValue(quintptr value) const {
    for (QTreeWidgetItemIterator it(const_cast<ChannelTreeWidget*>(this)); *it; ++it) {
      if ((*it)->data(0, kNodeRole).value<quintptr>() == value) return *it;
    }
    return nullptr;
  }

 protected:
  void startDrag(Qt::DropActions) override {
    QTreeWidgetItem* item = currentItem();
    if (!item || !(item->flags() & Qt::ItemIsDragEnabled)) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(ChannelEntryMimeData(NodeOf(item)));
    const QRect rect = visualItemRect(item);
    if (!rect.isEmpty()) {
      drag->setPixmap(viewport()->grab(rect));
      drag->setHotSpot(QPoint(rect.width() / 4, rect.height() / 2));
    }
    drag->exec(Qt::MoveAction);
    SetDropTarget(nullptr);
  }

  void dragEnterEvent(QDragEnterEvent* event) override {
    if (!DraggedValue(event->mimeData())) {
      event->ignore();
      return;
    }
    SetDropTarget(itemAt(event->position().toPoint()));
    event->acceptProposedAction();
  }

  void dragMoveEvent(QDragMoveEvent* event) override {
    if (!DraggedValue(event->mimeData())) {
      event->ignore();
      return;
    }
    QTreeWidget::dragMoveEvent(event);  // scrolls near the edges
    SetDropTarget(itemAt(event->position().toPoint()));
    event->setDropAction(Qt::MoveAction);
    event->accept();
  }

  void dragLeaveEvent(QDragLeaveEvent* event) override {
    SetDropTarget(nullptr);
    QTreeWidget::dragLeaveEvent(event);
  }

  void dropEvent(QDropEvent* event) override {
    SetDropTarget(nullptr);
    const quintptr value = DraggedValue(event->mimeData());
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    // The entries are moved by the dialog, never by the drag: a copy leaves the source alone.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!value || !target) return;
    // After the drop: the move may show a message box, which must not run inside the drag.
    const ChannelNode* targetNode = NodeOf(target);
    QTimer::singleShot(0, this, [this, value, targetNode] {
      QTreeWidgetItem* dragged = ItemOfValue(value);
      QTreeWidgetItem* onto = ItemOf(targetNode);
      if (dragged && onto && onDrop) onDrop(NodeOf(dragged), onto);
    });
  }

  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
    QTreeWidget::drawRow(painter, option, index);
    if (!dropTarget_ || itemFromIndex(index) != dropTarget_) return;
    // A frame, not the selection's fill: the dragged entry stays selected meanwhile.
    painter->save();
    QPen pen(palette().color(QPalette::Highlight));
    const int width = shell::Scaled(2);
    pen.setWidth(width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const int half = width / 2;
    painter->drawRect(option.rect.adjusted(half, half, -half - 1, -half - 1));
    painter->restore();
  }

 private:
  void SetDropTarget(QTreeWidgetItem* item) {
    if (item == dropTarget_) return;
    dropTarget_ = item;
    viewport()->update();
  }

  QTreeWidgetItem* dropTarget_ = nullptr;
};

// ---- Where moves put a node ----

struct Place {
  ChannelNode* parent = nullptr;
  ChannelNode* after = nullptr;  // null: first
};

// MoveNode takes the node out before it links it after `after`: a node never goes after itself,
// so that case means "where it is".
Place Settled(Place place, ChannelNode* node) {
  if (place.after == node) place.after = GetPreviousSibling(node);
  return place;
}

// A drop on a channel puts the node just before it; on a folder, first in it (after Clippings
// when the folder starts with it).
Place DropPlace(ChannelNode* dragged, ChannelNode* target) {
  Place place;
  if (HasFeedUrl(target)) {
    place.parent = GetParentNode(target);
    place.after = GetPreviousSibling(target);
  } else {
    place.parent = target;
    ChannelNode* first = GetFirstChild(target);
    place.after = first && IsClippings(first) ? first : nullptr;
  }
  return Settled(place, dragged);
}

int CountChannels(ChannelNode* node, void* context, uint32_t) {
  if (HasFeedUrl(node)) ++*static_cast<int*>(context);
  return 1;
}

// ---- Export ----

std::u16string CollapsedBackslashes(std::u16string_view path) {
  std::u16string out;
  for (char16_t c : path) {
    if (c == u'\\' && !out.empty() && out.back() == u'\\') continue;
    out.push_back(c);
  }
  return out;
}

// Whether `path` names the live subscription list, however it is spelt: by its device name
// without regard to case, or by the file (or, for a list not written yet, the place) it maps to.
bool IsLiveListPath(std::u16string_view path) {
  const std::u16string list = SubscriptionListPath();
  if (platform::SameDeviceName(CollapsedBackslashes(path), CollapsedBackslashes(list))) {
    return true;
  }
  std::string hostPath;
  std::string hostList;
  if (platform::HostPathFor(path, hostPath) != 0 || platform::HostPathFor(list, hostList) != 0) {
    return false;
  }
  std::error_code error;
  if (std::filesystem::exists(hostPath, error) && std::filesystem::exists(hostList, error)) {
    return std::filesystem::equivalent(hostPath, hostList, error);
  }
  const auto a = std::filesystem::weakly_canonical(hostPath, error);
  if (error) return false;
  const auto b = std::filesystem::weakly_canonical(hostList, error);
  return !error && a == b;
}

// ---- The dialog ----

class ChannelsDialog {
 public:
  ChannelsDialog(ChannelNode* root, platform::WindowHandle window)
      : root_(root),
        window_(window),
        page_(LoadStringText(kStringTitle),
              shell::SoftKeys{{LoadStringText(kStringOk), shell::kIdOk},
                              {LoadStringText(kStringMenu), kChannelsMenuCommand, true}}) {
    page_.helpTopic = u"optionschannel";
    DialogBuilder d(page_);
    d.Section();
    d.Row();
    d.FillHeight();
    tree_ = new ChannelTreeWidget;
    d.Other(kChannelsTree, tree_, {6, DialogBuilder::kRight - 6, kStretch}, 120);
    d.Finish();
    SetUpTree();
    Fill();
    page_.onCommand = [this](int id) { return OnCommand(id); };
  }

  int Run() { return LoadDialog(page_); }
  bool changed() const { return changed_; }

 private:
  void SetUpTree() {
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setUniformRowHeights(true);
    tree_->setIndentation(std::max(8, tree_->fontMetrics().height()));
    const int iconSize = shell::Scaled(16);
    tree_->setIconSize(QSize(iconSize, iconSize));
    folderIcon_ = QIcon(ProgramPicture(u"folder.svg", iconSize));
    channelIcon_ = QIcon(ProgramPicture(u"channel.svg", iconSize));
    clippingsIcon_ = QIcon(ProgramPicture(u"clippings.svg", iconSize));
    // A tap on the selected entry edits its label; F2 stays the right soft key.
    tree_->setEditTriggers(QAbstractItemView::SelectedClicked);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setDragEnabled(true);
    tree_->setAcceptDrops(true);
    tree_->viewport()->setAcceptDrops(true);
    tree_->setDragDropMode(QAbstractItemView::DragDrop);
    tree_->setDropIndicatorShown(false);
    tree_->onDrop = [this](ChannelNode* dragged, QTreeWidgetItem* target) {
      Drop(dragged, target);
    };
    QObject::connect(tree_, &QTreeWidget::itemChanged, tree_,
                     [this](QTreeWidgetItem* item, int) { LabelEdited(item); });
    // Lives as long as the viewport it watches.
    new shell::TapAndHold(tree_->viewport(), [this](QPoint at) { Held(at); });
  }

  // ---- Entries ----

  QTreeWidgetItem* MakeEntry(ChannelNode* node) {
    auto* item = new QTreeWidgetItem;
    item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    item->setText(0, FromU16(GetNodeText(node, kNodeTitle).value_or(u"")));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (node != root_) flags |= Qt::ItemIsDragEnabled;
    // Clippings is known by its title: renaming it would make it an ordinary channel.
    if (!IsClippings(node)) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    if (IsClippings(node)) {
      item->setIcon(0, clippingsIcon_);
    } else {
      item->setIcon(0, HasFeedUrl(node) ? channelIcon_ : folderIcon_);
    }
    return item;
  }

  // Depth first from the root, children in order, each under its parent's entry.
  void Fill() {
    quiet_ = true;
    tree_->clear();
    QTreeWidgetItem* rootItem = MakeEntry(root_);
    tree_->addTopLevelItem(rootItem);
    std::vector<std::pair<ChannelNode*, QTreeWidgetItem*>> pending{{root_, rootItem}};
    while (!pending.empty()) {
      auto [node, item] = pending.back();
      pending.pop_back();
      for (ChannelNode* child = GetFirstChild(node); child; child = GetNextSibling(child)) {
        QTreeWidgetItem* entry = MakeEntry(child);
        item->addChild(entry);
        pending.emplace_back(child, entry);
      }
    }
    rootItem->setExpanded(true);
    tree_->setCurrentItem(rootItem);
    quiet_ = false;
  }

  // After a move of the item's node: the entry (with its sub-entries, opened as they were) goes
  // under its new parent's entry at the node's new place, selected.
  void PlaceEntry(QTreeWidgetItem* item) {
    ChannelNode* node = NodeOf(item);
    QTreeWidgetItem* parentItem = tree_->ItemOf(GetParentNode(node));
    QTreeWidgetItem* oldParent = item->parent();
    if (!parentItem || !oldParent) return;
    int index = 0;
    for (ChannelNode* before = GetPreviousSibling(node); before;
         before = GetPreviousSibling(before)) {
      ++index;
    }
    std::vector<QTreeWidgetItem*> opened;
    for (QTreeWidgetItemIterator it(item); *it && (*it == item || IsBelow(*it, item)); ++it) {
      if ((*it)->isExpanded()) opened.push_back(*it);
    }
    quiet_ = true;
    oldParent->takeChild(oldParent->indexOfChild(item));
    parentItem->insertChild(index, item);
    for (QTreeWidgetItem* open : opened) open->setExpanded(true);
    parentItem->setExpanded(true);
    quiet_ = false;
    tree_->setCurrentItem(item);
    tree_->scrollToItem(item);
  }

  static bool IsBelow(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor) {
    for (const QTreeWidgetItem* up = item->parent(); up; up = up->parent()) {
      if (up == ancestor) return true;
    }
    return false;
  }

  ChannelNode* SelectedNode() const { return NodeOf(tree_->currentItem()); }

  // ---- Menus ----

  shell::Menu PreparedMenu(bool full) const {
    ChannelNode* node = SelectedNode();
    shell::Menu menu;
    menu.entries.push_back(shell::MenuEntry::Item(kChannelsNewFolder,
                                                  LoadStringText(kStringNewFolder)));
    menu.entries.push_back(shell::MenuEntry::Item(kChannelsDelete, LoadStringText(kStringDelete)));
    // A folder that still holds channels may go too, after a question.
    menu.Enable(kChannelsDelete, node && node != root_ && !IsClippings(node));
    if (!full) return menu;
    menu.entries.push_back(shell::MenuEntry::Item(kChannelsMoveUp, LoadStringText(kStringMoveUp)));
    menu.entries.push_back(
        shell::MenuEntry::Item(kChannelsMoveDown, LoadStringText(kStringMoveDown)));
    menu.entries.push_back(shell::MenuEntry::Separator());
    menu.entries.push_back(shell::MenuEntry::Item(kChannelsExport, LoadStringText(kStringExport)));
    menu.Enable(kChannelsMoveUp, node && GetPreviousSibling(node));
    menu.Enable(kChannelsMoveDown, node && GetNextSibling(node));
    return menu;
  }

  void ShowMenu() {
    shell::DeviceScreen* screen = shell::DeviceScreen::Instance();
    const QPoint point = screen ? screen->SoftKeyMenuPoint()
                                : page_.mapToGlobal(QPoint(page_.width() / 2, page_.height()));
    const int chosen = shell::TrackPopupMenu(PreparedMenu(true), point,
                                             shell::kMenuAlignCenter | shell::kMenuAlignBottom);
    if (chosen != 0) OnCommand(chosen);
  }

  void Held(QPoint at) {
    QTreeWidgetItem* item = tree_->itemAt(at);
    if (!item) return;
    tree_->setCurrentItem(item);
    const int chosen =
        shell::TrackPopupMenu(PreparedMenu(false), tree_->viewport()->mapToGlobal(at));
    if (chosen != 0) OnCommand(chosen);
  }

  bool OnCommand(int id) {
    switch (id) {
      case kChannelsMenuCommand: ShowMenu(); return true;
      case kChannelsNewFolder: NewFolder(); return true;
      case kChannelsDelete: Delete(); return true;
      case kChannelsMoveUp: MoveUp(); return true;
      case kChannelsMoveDown: MoveDown(); return true;
      case kChannelsExport: Export(); return true;
      default: return false;  // OK and Cancel end the dialog; Cancel undoes nothing
    }
  }

  // ---- Commands ----

  // The new folder goes into the selected folder, or beside the selected channel: a channel
  // holds items, never other nodes.
  void NewFolder() {
    changed_ = true;
    QTreeWidgetItem* selected = tree_->currentItem();
    if (!selected) selected = tree_->topLevelItem(0);
    ChannelNode* folder = NodeOf(selected);
    if (HasFeedUrl(folder) && selected->parent()) {
      selected = selected->parent();
      folder = NodeOf(selected);
    }
    ChannelNode* node = AppendChildNode(folder);
    if (!node) return;
    quiet_ = true;
    QTreeWidgetItem* entry = MakeEntry(node);
    selected->addChild(entry);
    selected->setExpanded(true);
    quiet_ = false;
    tree_->setFocus(Qt::OtherFocusReason);
    tree_->setCurrentItem(entry);
    tree_->scrollToItem(entry);
    tree_->editItem(entry, 0);
  }

  void LabelEdited(QTreeWidgetItem* item) {
    if (quiet_) return;
    ChannelNode* node = NodeOf(item);
    if (!node) return;
    changed_ = true;
    // The filespec stays: the channel's files keep the name they have on disk.
    SetNodeText(node, kNodeTitle, ToU16(item->text(0)));
  }

  void Delete() {
    changed_ = true;
    QTreeWidgetItem* item = tree_->currentItem();
    ChannelNode* node = NodeOf(item);
    if (!node || node == root_ || IsClippings(node) || !item->parent()) return;
    if (GetFirstChild(node)) {
      int channels = 0;
      WalkTree(node, CountChannels, kWalkChildren | kWalkSkipStart, &channels);
      QString question = StringText(kStringDeleteFolder);
      question.replace(QStringLiteral("%s"), item->text(0));
      question.replace(QStringLiteral("%d"), QString::number(channels));
      if (shell::MessageBox(ToU16(question), shell::kMbYesNo | shell::kMbIconQuestion) !=
          shell::kIdYes) {
        return;
      }
    }
    if (!DeleteNode(node, window_)) return;
    quiet_ = true;
    delete item;  // with its sub-entries, whose nodes are gone too
    quiet_ = false;
  }

  void MoveUp() {
    changed_ = true;
    ChannelNode* node = SelectedNode();
    ChannelNode* previous = GetPreviousSibling(node);
    if (!previous) return;
    if (MoveNode(GetParentNode(node), GetPreviousSibling(previous), node)) {
      PlaceEntry(tree_->currentItem());
    }
  }

  void MoveDown() {
    changed_ = true;
    ChannelNode* node = SelectedNode();
    ChannelNode* next = GetNextSibling(node);
    if (!next) return;
    if (MoveNode(GetParentNode(node), next, node)) PlaceEntry(tree_->currentItem());
  }

  void Drop(ChannelNode* dragged, QTreeWidgetItem* target) {
    changed_ = true;
    const Place place = DropPlace(dragged, NodeOf(target));
    if (!place.parent || !MoveNode(place.parent, place.after, dragged)) {
      shell::MessageBox(LoadStringText(kStringMoveFailed), shell::kMbOk | shell::kMbIconWarning);
      return;
    }
    if (QTreeWidgetItem* item = tree_->ItemOf(dragged)) PlaceEntry(item);
  }

  void Export() {
    std::u16string path = LoadStringText(kStringExportStart);
    if (ChooseFolder(path, LoadStringText(kStringOpmlFilter), LoadStringText(kStringExportTitle)) !=
        shell::kIdOk) {
      return;
    }
    uint32_t attributes = 0;
    if (!IsLiveListPath(path)) {
      if (path.empty() || platform::GetFileAttributes(path, attributes) != 0) {
        shell::MessageBox(LoadStringText(kStringExportNoPath), shell::kMbOk | shell::kMbIconError);
        return;
      }
      if (attributes & platform::kFileAttributeDirectory) {
        if (path.back() != u'\\') path += u'\\';
        path += LoadStringText(kStringListFileName);
      }
    }
    if (IsLiveListPath(path)) {
      RefuseExportOverList(path);
      return;
    }
    SaveSubscriptionList(root_, path);  // reports its own failure
  }

  static void RefuseExportOverList(std::u16string_view path) {
    QString text = StringText(kStringExportOverList);
    text.replace(QStringLiteral("%s"), FromU16(path));
    shell::MessageBox(ToU16(text), shell::kMbOk | shell::kMbIconWarning);
  }

  ChannelNode* root_;
  platform::WindowHandle window_;
  DialogPage page_;
  ChannelTreeWidget* tree_ = nullptr;
  QIcon folderIcon_;
  QIcon channelIcon_;
  QIcon clippingsIcon_;
  bool changed_ = false;
  bool quiet_ = false;  // entries change by the dialog's own hand: no rename
};

}  // namespace

QMimeData* ChannelEntryMimeData(ChannelNode* node) {
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kChannelEntryMimeType),
                QByteArray::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(node))));
  return data;
}

bool ShowChannelsDialog(ChannelNode* root, platform::WindowHandle window) {
  if (!root) return false;
  ChannelsDialog dialog(root, window);
  dialog.Run();
  return dialog.changed();
}

}  // namespace nubrel
