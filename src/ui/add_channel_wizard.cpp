// The add-channel wizard: the frame with its page protocol and the six pages. Pages 1, 5 and 6
// are laid out by the dialog framework; pages 2, 3 and 4 are one or two controls sized to the
// page. Every way but a typed feed address ends on page 2, whose ticked entries are merged into
// the target folder.
#include "ui/add_channel_wizard.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <optional>
#include <utility>

#include "core/help.h"
#include "core/status_text.h"
#include "core/string_table.h"
#include "platform/case_fold.h"
#include "platform/window_messages.h"
#include "retrieval/import_suggestions.h"
#include "retrieval/url_request.h"
#include "shell/keys.h"
#include "shell/message_box.h"
#include "shell/scale.h"
#include "shell/wait_cursor.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/subscription_list.h"
#include "ui/device_file_tree.h"
#include "ui/dialog_entry_points.h"
#include "ui/dialog_layout.h"

namespace nubrel {
namespace {

constexpr int kStringAddChannel = 209;
constexpr int kStringImportCompleted = 196;
constexpr int kStringHttp = 119;
constexpr int kStringOpmlExtension = 194;
constexpr int kStringStartFolder = 269;
constexpr int kStringUnableToParseOpml = 272;
constexpr int kStringNotOpmlOrRss = 310;
constexpr int kStringBack = 3152;
constexpr int kStringChooseFromList = 3234;
constexpr int kStringSearchOnline = 3235;
constexpr int kStringImportFromFile = 3236;
constexpr int kStringImportFromUrl = 3237;
constexpr int kStringEnterUrl = 3238;
constexpr int kStringAddressHint = 3239;
constexpr int kStringTermsText = 3240;
constexpr int kStringNext = 3241;
constexpr int kStringFinish = 3242;

// Item data role under which page 2 stores each entry's ChannelNode pointer as a quintptr; Finish
// reads it back.
constexpr int kNodeRole = Qt::UserRole;      // page 2: the entry's node

// Address for the online search, set by SetWizardSearchAddress; while it is empty, SearchFeeds is
// used instead of SearchFeedsAt.
std::u16string g_searchAddress;
// The wizard currently running, or null. QPointer turns null by itself if the recorded frame is
// destroyed.
QPointer<WizardFrame> g_activeWizard;

// Object name that Named gives a control, so WizardFrame::ControlWidget can find it by id with
// findChildren; e.g. id 12 gives "wizard12".
QString ControlName(int id) { return QStringLiteral("wizard%1").arg(id); }

template <typename T>
T* Named(T* widget, int id) {
  widget->setObjectName(ControlName(id));
  return widget;
}

// Climbs parents until none is left. The top is the whole list, which is what gets saved after a
// merge or an added channel.
ChannelNode* RootOf(ChannelNode* node) {
  while (ChannelNode* parent = GetParentNode(node)) node = parent;
  return node;
}

// "Import completed\n\n%d items added\n%d items updated", filled in order.
std::u16string ImportReport(int added, int updated) {
  // Each %d, in order, takes the next value; e.g. added 3 and updated 1 give "3 items added" and
  // "1 items updated". If the text has fewer placeholders, the loop stops and the remaining values
  // are dropped.
  std::u16string text = LoadStringText(kStringImportCompleted);
  for (int value : {added, updated}) {
    const size_t at = text.find(u"%d");
    if (at == std::u16string::npos) break;
    const std::string digits = std::to_string(value);
    // The digits are ASCII, so widening each char to char16_t gives the same text.
    text.replace(at, 2, std::u16string(digits.begin(), digits.end()));
  }
  return text;
}

QPixmap Picture(std::u16string_view svg) {
  return ProgramPicture(svg, shell::Scaled(16));
}

// The page of a single control: the control fills it, less a margin of 3 scaled pixels, on the
// frame's grey.
class InsetBox : public QWidget {
 public:
  explicit InsetBox(QWidget* parent) : QWidget(parent) {}
  // Reparents the control into the box. It is only placed on the next resize event, and a box
  // without a control ignores resizes.
  void Hold(QWidget* control) {
    control_ = control;
    control_->setParent(this);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int margin = shell::Scaled(3);
    if (control_) control_->setGeometry(rect().adjusted(margin, margin, -margin, -margin));
  }

 private:
  QWidget* control_ = nullptr;
};

// The selection tree stays open, so it draws no expand buttons.
class CheckTree : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  // Drawing nothing in the branch area removes the expand indicators; Fill opens every entry and
  // then locks expansion.
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};

}  // namespace

// ---- The context ----

void WizardContext::SetImported(ChannelNode* tree) {
  // Frees the previous tree before taking the new one, so each replacement, and the destructor
  // through it, releases the last import.
  if (imported) FreeTree(imported);
  imported = tree;
}

WizardContext::~WizardContext() { SetImported(nullptr); }

// ---- Pages ----

class WizardPage {
 public:
  // Pages keep a reference to the frame, which owns them through pages_.
  explicit WizardPage(WizardFrame& frame) : frame_(frame) {}
  virtual ~WizardPage() = default;
  virtual QWidget* widget() = 0;
  // A notification of the frame; the answer as the protocol says (0 for what a page ignores).
  virtual int Notify(int code) = 0;
  // The page's own height when it does not fill the frame.
  virtual int OwnHeight() { return widget()->sizeHint().height(); }

 protected:
  WizardContext& context() { return frame_.context(); }
  WizardFrame& frame_;
};

namespace {

// A page laid out by the dialog framework, shown inside the frame rather than run on its own.
class LaidOutPage : public WizardPage {
 public:
  // The DialogPage is created with an empty title and no soft keys. It is made a child of the
  // frame and stays hidden until the frame shows this page.
  explicit LaidOutPage(WizardFrame& frame) : WizardPage(frame), page_(new DialogPage({}, {})) {
    page_->setParent(&frame);
    page_->hide();
    // Clicks and Enter reach the page's own handler; the frame keeps the Back key.
    page_->onCommand = [this](int id) {
      OnControl(id);
      return true;
    };
  }
  QWidget* widget() override { return page_; }
  // Height from the dialog layout's content, which PlaceCurrent uses when a page does not fill the
  // frame.
  int OwnHeight() override { return page_->layout().contentHeight; }

 protected:
  // A click on a control, or Enter (kIdOk).
  virtual void OnControl(int id) {
    // Enter advances the wizard, as the Next soft key does.
    if (id == shell::kIdOk) frame_.NextKey();
  }
  DialogPage* page_;
};

// ---- Page 1: choose a way ----

class ChooseMethodPage : public LaidOutPage {
 public:
  // One section and row per way, each a link across the row. Named gives each link its object
  // name, so Chosen can compare the focus widget with ControlWidget.
  explicit ChooseMethodPage(WizardFrame& frame) : LaidOutPage(frame) {
    DialogBuilder d(*page_);
    const std::pair<int, int> buttons[] = {{kWizardChooseFromList, kStringChooseFromList},
                                           {kWizardSearchOnline, kStringSearchOnline},
                                           {kWizardImportFromFile, kStringImportFromFile},
                                           {kWizardImportFromUrl, kStringImportFromUrl},
                                           {kWizardEnterUrl, kStringEnterUrl}};
    for (const auto& [id, text] : buttons) {
      d.Section();
      d.Row();
      Named(d.Link(id, StringText(text), {6, DialogBuilder::kRight - 6, kStretch}), id);
    }
    d.Finish();
  }

  int Notify(int code) override {
    switch (code) {
      case kWizardSetActive:
        frame_.SetWizardButtons(kWizardButtonNext);
        // Focus starts on the first way, so pressing Next without a tap picks choosing from the
        // list.
        page_->ControlWidget(kWizardChooseFromList)->setFocus(Qt::OtherFocusReason);
        return 0;
      case kWizardNext:
        return Chosen();
      default:
        return 0;
    }
  }

 protected:
  void OnControl(int id) override {
    // The check treats the five way ids as one contiguous range, from kWizardChooseFromList to
    // kWizardEnterUrl.
    if (id >= kWizardChooseFromList && id <= kWizardEnterUrl) {
      // A tap clicks without moving the focus; the button tapped is the way chosen.
      page_->ControlWidget(id)->setFocus(Qt::OtherFocusReason);
      frame_.NextKey();
      return;
    }
    LaidOutPage::OnControl(id);
  }

 private:
  // The way is read from the focused widget rather than from a stored choice, so keys and taps
  // both work. With focus anywhere else, the page stays.
  int Chosen() {
    QWidget* focus = QApplication::focusWidget();
    auto is = [this, focus](int id) { return focus && focus == page_->ControlWidget(id); };
    if (is(kWizardChooseFromList)) {
      shell::WaitCursor cursor;
      // The old import is freed before the sample list is read, so two trees are never held at
      // once. A failed read leaves imported null, and page 2 then shows nothing.
      context().SetImported(nullptr);
      context().SetImported(ReadOutlineFile(SampleChannelsPath(), kOutlineUtf8, true));
      return kPageSelectChannels;
    }
    if (is(kWizardSearchOnline)) return kPageSearchOnline;
    if (is(kWizardImportFromFile)) return kPageImportFromFile;
    if (is(kWizardImportFromUrl)) return kPageImportFromUrl;
    if (is(kWizardEnterUrl)) return kPageEnterUrl;
    return kWizardStay;
  }
};

// ---- Page 2: select channels ----

class SelectChannelsPage : public WizardPage {
 public:
  // The tree lives in an InsetBox that is a child of the frame, hidden until shown. The key filter
  // lets Enter, Return and 5 toggle the current entry.
  explicit SelectChannelsPage(WizardFrame& frame)
      : WizardPage(frame),
        box_(new InsetBox(&frame)),
        tree_(Named(new CheckTree(box_), kWizardChannelTree)) {
    box_->hide();
    box_->Hold(tree_);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setUniformRowHeights(true);
    tree_->setIconSize(QSize(shell::Scaled(16), shell::Scaled(16)));
    tree_->setIndentation(shell::Scaled(12));
    keys_.page = this;
    tree_->installEventFilter(&keys_);
    folderPicture_ = Picture(u"folder.svg");
    channelPicture_ = Picture(u"channel.svg");
  }

  QWidget* widget() override { return box_; }

  int Notify(int code) override {
    switch (code) {
      case kWizardSetActive:
        // Page 2 offers Finish instead of Next, so the frame's NextKey sends kWizardFinish to this
        // page.
        frame_.SetWizardButtons(kWizardButtonBack | kWizardButtonFinish);
        // Rebuilt on each visit, so ticks from an earlier visit are cleared.
        Fill();
        tree_->setFocus(Qt::OtherFocusReason);
        return 0;
      case kWizardBack:
        return kPageChooseMethod;
      case kWizardQueryFillsClient:
        // Answering 1 makes PlaceCurrent give this page the full client height.
        return 1;
      case kWizardFinish:
        return Finish();
      default:
        return 0;
    }
  }

  // The action key: the selected entry and everything below it take its new state.
  void ToggleSelected() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item) return;
    // The new state is the opposite of the current entry's own, and it is forced onto every
    // descendant; e.g. a ticked folder with one unticked child becomes wholly unticked.
    const Qt::CheckState state =
        item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    // An explicit stack rather than recursion, so a deep tree costs heap, not call depth.
    std::vector<QTreeWidgetItem*> pending{item};
    while (!pending.empty()) {
      QTreeWidgetItem* at = pending.back();
      pending.pop_back();
      at->setCheckState(0, state);
      for (int i = 0; i < at->childCount(); ++i) pending.push_back(at->child(i));
    }
  }

 private:
  // Installed on the tree. It consumes only key presses of Return, Enter and 5, so other keys
  // still move the selection.
  struct Keys : QObject {
    SelectChannelsPage* page = nullptr;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != QEvent::KeyPress) return false;
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_5) return false;
      page->ToggleSelected();
      return true;
    }
  };

  // The node pointer is kept in the item so Finish can copy the node. The entry is only valid
  // while the imported tree lives.
  QTreeWidgetItem* Entry(ChannelNode* node) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, FromU16(GetNodeText(node, kNodeTitle).value_or(u"")));
    item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    // An entry with a feed address gets the channel picture, any other entry the folder picture. A
    // picture that failed to load leaves the entry without an icon.
    const QPixmap& picture = HasFeedUrl(node) ? channelPicture_ : folderPicture_;
    if (!picture.isNull()) item->setIcon(0, QIcon(picture));
    return item;
  }

  // The imported root on top, then every node below it in pre-order (Clippings and what is
  // below it left out), as deep and as many as the page shows.
  void Fill() {
    shell::WaitCursor cursor;
    tree_->clear();
    ChannelNode* root = context().imported;
    if (!root) return;
    QTreeWidgetItem* top = Entry(root);
    int entries = 1;
    // (node, its entry's parent, depth); built off the tree, then added in one piece.
    std::vector<std::pair<ChannelNode*, std::pair<QTreeWidgetItem*, int>>> pending;
    auto pushChildren = [&pending](ChannelNode* node, QTreeWidgetItem* parent, int depth) {
      std::vector<ChannelNode*> children;
      for (ChannelNode* c = GetFirstChild(node); c; c = GetNextSibling(c)) children.push_back(c);
      // Children are pushed in reverse, so the first child is popped first and entries come out in
      // pre-order.
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        pending.push_back({*it, {parent, depth}});
      }
    };
    pushChildren(root, top, 1);
    // Stops at kMaxSelectionEntries entries, the root included; whatever is left in pending is
    // dropped.
    while (!pending.empty() && entries < kMaxSelectionEntries) {
      auto [node, where] = pending.back();
      pending.pop_back();
      // A Clippings node is skipped before its children are pushed, so nothing below it appears.
      if (IsClippings(node)) continue;
      QTreeWidgetItem* item = Entry(node);
      where.first->addChild(item);
      ++entries;
      // Children of a node at kMaxSelectionDepth are not pushed; e.g. with a limit of 3, the
      // root's children are depth 1, and entries at depth 3 show no children.
      if (where.second < kMaxSelectionDepth) pushChildren(node, item, where.second + 1);
    }
    // Expansion is allowed only long enough for expandAll.
    tree_->setItemsExpandable(true);
    tree_->addTopLevelItem(top);
    tree_->expandAll();
    // Fully open, and it stays so.
    tree_->setItemsExpandable(false);
    tree_->setCurrentItem(top);
  }

  // Returning 0 lets NextKey close the wizard. If the root cannot be made, the page stays.
  int Finish() {
    ChannelNode* collected = CreateRootNode();
    if (!collected) return kWizardStay;
    ChannelNode* last = nullptr;  // appended after the last one, without walking the children
    // The iterator visits every item in pre-order, the top entry included. Each ticked item is
    // inserted directly under collected, after the previous one.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
      if ((*it)->checkState(0) != Qt::Checked) continue;
      auto* node = reinterpret_cast<ChannelNode*>((*it)->data(0, kNodeRole).value<quintptr>());
      ChannelNode* copy = CreateChannelNode(collected);
      // A copy that cannot be made is skipped; the rest still merge.
      if (!copy) continue;
      InsertNode(collected, last, copy);
      last = copy;
      // Properties are copied once the copy is in place. The source node stays in the imported
      // tree, which is freed below.
      CopyNodeProperties(copy, node);
    }
    // Merges into the target folder; the counts feed the report below.
    const MergeCounts counts = MergeImportedTree(context().target, collected);
    context().treeChanged = true;
    // The whole list, from its top, is saved.
    SaveSubscriptionList(RootOf(context().target));
    tree_->clear();  // its entries point into the imported tree, which goes now
    FreeTree(collected);
    context().SetImported(nullptr);
    shell::MessageBox(ImportReport(counts.added, counts.updated), shell::kMbOk);
    return 0;
  }

  InsetBox* box_;
  QTreeWidget* tree_;
  Keys keys_;
  QPixmap folderPicture_;
  QPixmap channelPicture_;
};

// ---- Page 3: a suggested OPML address ----

class ImportFromUrlPage : public WizardPage {
 public:
  explicit ImportFromUrlPage(WizardFrame& frame)
      : WizardPage(frame),
        box_(new InsetBox(&frame)),
        list_(Named(new QListWidget(box_), kWizardSuggestionList)) {
    box_->hide();
    box_->Hold(list_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setUniformItemSizes(true);
    list_->setTextElideMode(Qt::ElideRight);
    // Activating an entry, by double click or Enter, advances as Next does.
    QObject::connect(list_, &QListWidget::itemActivated, list_, [this] { frame_.NextKey(); });
  }

  QWidget* widget() override { return box_; }

  int Notify(int code) override {
    switch (code) {
      case kWizardSetActive: {
        frame_.SetWizardButtons(kWizardButtonBack | kWizardButtonNext);
        shell::WaitCursor cursor;
        // Suggestions are loaded on the first visit and kept for later ones; an empty result is
        // loaded again on the next visit.
        if (suggestions_.empty()) suggestions_ = LoadImportSuggestions();
        list_->clear();
        for (const ImportSuggestion& suggestion : suggestions_) {
          list_->addItem(FromU16(suggestion.title.value_or(u"")));
        }
        list_->setFocus(Qt::OtherFocusReason);
        return 0;
      }
      case kWizardNext:
        return Next();
      case kWizardBack:
        return kPageChooseMethod;
      case kWizardQueryFillsClient:
        return 1;
      default:
        return 0;
    }
  }

 private:
  int Next() {
    const int row = list_->currentRow();
    // Next needs a current row that is selected, inside the loaded suggestions and with an
    // address; otherwise the page stays.
    if (row < 0 || !list_->currentItem()->isSelected() ||
        static_cast<size_t>(row) >= suggestions_.size() || !suggestions_[row].xmlUrl) {
      return kWizardStay;
    }
    UrlRequest request;
    request.url = *suggestions_[row].xmlUrl;
    ChannelNode* outline = nullptr;
    std::unique_ptr<ItemList> items;
    // The probe runs through RunTransferBesideInterface. Only the outline it may return is used on
    // this page.
    const int32_t result = RunTransferBesideInterface(
        [&] { return ProbeUrl(platform::kNoWindow, request, &outline, &items); });
    if (result != kUrlSuccess) {
      // A probe that failed may still have built a tree, which is freed here.
      if (outline) FreeTree(outline);
      // Giving up was the user's own doing: no message for it.
      if (result != kUrlAborted) {
        shell::MessageBox(StatusText(kStringUnableToParseOpml, result), shell::kMbIconError);
      }
      return kWizardStay;
    }
    // On success, outline may still be null, and page 2 then shows an empty list.
    context().SetImported(outline);
    // Credentials left on the request after the probe are copied onto the imported tree.
    if (outline && (request.user || request.password)) {
      SetCredentials(outline, request.user, request.password);
    }
    return kPageSelectChannels;
  }

  InsetBox* box_;
  QListWidget* list_;
  std::vector<ImportSuggestion> suggestions_;
};

// ---- Page 4: an OPML file of the device ----

bool IsOpmlName(std::u16string_view name) {
  // True when the name ends in the OPML extension, compared the device's way, with at least one
  // character before it; the bare extension alone does not count.
  const std::u16string extension = LoadStringText(kStringOpmlExtension);
  return name.size() > extension.size() &&
         platform::SameDeviceName(name.substr(name.size() - extension.size()), extension);
}

class ImportFromFilePage : public WizardPage {
 public:
  explicit ImportFromFilePage(WizardFrame& frame)
      : WizardPage(frame),
        box_(new QWidget(&frame)),
        path_(Named(new QLineEdit(box_), kWizardPathField)),
        tree_(Named(new QTreeWidget(box_), kWizardFolderTree)),
        start_(LoadStringText(kStringStartFolder)) {
    box_->hide();
    box_->setAutoFillBackground(false);
    // The field holds at most kMaxReadPathChars; Next also cuts to that length.
    path_->setMaxLength(static_cast<int>(kMaxReadPathChars));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setUniformRowHeights(true);
    tree_->setIconSize(QSize(shell::Scaled(16), shell::Scaled(16)));
    files_.emplace(tree_, LoadStringText(kStringOpmlExtension), DeviceTreeOrder::kByName,
                   Picture(u"folder.svg"), Picture(u"channel.svg"));
    // Moving through the tree rewrites the path; typing only updates the buttons.
    QObject::connect(tree_, &QTreeWidget::currentItemChanged, tree_,
                     [this](QTreeWidgetItem* item) { Selected(item); });
    QObject::connect(path_, &QLineEdit::textEdited, path_, [this] { FollowPath(); });
    layout_.page = this;
    box_->installEventFilter(&layout_);
  }

  QWidget* widget() override { return box_; }

  int Notify(int code) override {
    switch (code) {
      case kWizardSetActive:
        Activate();
        return 0;
      case kWizardNext:
        return Next();
      case kWizardBack:
        return kPageChooseMethod;
      case kWizardQueryBackToField:
        // A path being typed loses characters to Backspace, as every other field does.
        return path_->hasFocus() && !path_->text().isEmpty() ? 1 : 0;
      case kWizardQueryFillsClient:
        return 1;
      default:
        return 0;
    }
  }

 private:
  // The field above the tree, both as wide as the page less the margins.
  struct Layout : QObject {
    ImportFromFilePage* page = nullptr;
    // Returns false so the resize still reaches the box.
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Resize && page) page->Place();
      return false;
    }
  };

  // E.g. at unit scale, a 240×300 box with a 20-high field puts the field at (3,3,234,20) and the
  // tree at (3,29,234,268): top = 3+20+6 and height = 300-29-3.
  void Place() {
    const int outer = shell::Scaled(3);
    const int gap = shell::Scaled(6);
    const int width = std::max(0, box_->width() - 2 * outer);
    const int fieldHeight = path_->sizeHint().height();
    path_->setGeometry(outer, outer, width, fieldHeight);
    const int top = outer + fieldHeight + gap;
    tree_->setGeometry(outer, top, width, std::max(0, box_->height() - top - outer));
  }

  void Activate() {
    // Only Back at first; Next is offered later, when FollowPath sees an OPML name.
    frame_.SetWizardButtons(kWizardButtonBack);
    shell::WaitCursor cursor;
    // Reloaded on every visit, so the tree reflects the files present now.
    files_->Reload();
    // Open the tree along the start folder as far as it exists.
    if (QTreeWidgetItem* at = files_->ExpandAlong(start_)) {
      at->setExpanded(true);
      tree_->setCurrentItem(at);
    }
    // The field shows the whole start folder even where ExpandAlong stopped short of it.
    path_->setText(FromU16(start_));
    tree_->setFocus(Qt::OtherFocusReason);
  }

  // "\" and the names from the top down to the entry; a name that would pass the limit is
  // left off.
  void Selected(QTreeWidgetItem* item) {
    if (!item) return;
    std::vector<QString> names;
    for (QTreeWidgetItem* at = item; at; at = at->parent()) names.push_back(at->text(0));
    QString path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      const QString next = QStringLiteral("\\") + *it;
      // Later names are still tried after one is left off; e.g. \A, then a B too long, then C that
      // fits gives \A\C.
      if (static_cast<size_t>(path.size() + next.size()) > kMaxFilePathChars) continue;
      path += next;
    }
    path_->setText(path);
    FollowPath();
  }

  void FollowPath() {
    // Only the name's ending decides; whether the file can be read is learned in Next.
    frame_.SetWizardButtons(IsOpmlName(ToU16(path_->text()))
                                ? kWizardButtonBack | kWizardButtonNext
                                : kWizardButtonBack);
  }

  int Next() {
    // The old import is freed before reading, so a failed read leaves none.
    context().SetImported(nullptr);
    std::u16string error;
    ChannelNode* tree =
        ReadOutlineFile(ToU16(path_->text().left(static_cast<int>(kMaxReadPathChars))),
                        kOutlineUtf8, true, &error);
    if (!tree) {
      shell::MessageBox(error, shell::kMbOk);
      return kWizardStay;
    }
    context().SetImported(tree);
    return kPageSelectChannels;
  }

  QWidget* box_;
  QLineEdit* path_;
  QTreeWidget* tree_;
  std::u16string start_;
  Layout layout_;
  std::optional<DeviceFileTree> files_;  // made once the tree widget exists
};

// ---- Page 5: a typed address ----

class EnterUrlPage : public LaidOutPage {
 public:
  explicit EnterUrlPage(WizardFrame& frame) : LaidOutPage(frame) {
    DialogBuilder d(*page_);
    d.Section();
    d.Row();
    field_ = Named(d.Edit(kWizardAddressField, {6, DialogBuilder::kRight - 6, kStretch}),
                   kWizardAddressField);
    field_->setMaxLength(static_cast<int>(kMaxTypedAddressChars));
    d.Row();
    d.RichText(kWizardAddressHint, StringText(kStringAddressHint),
               {6, DialogBuilder::kRight - 6, kStretch}, 4);
    d.Finish();
  }

  int Notify(int code) override {
    switch (code) {
      case kWizardSetActive: {
        // before is the length the field had on arrival; an empty field is then prefilled from the
        // string table.
        const int before = static_cast<int>(field_->text().size());
        if (field_->text().isEmpty()) field_->setText(StringText(kStringHttp));
        field_->setFocus(Qt::OtherFocusReason);
        const int from = 7;
        // A field longer than seven characters gets everything past the seventh selected, so
        // typing replaces the rest; e.g. 20 characters selects indexes 7 to 19. A shorter or
        // just-prefilled field gets the cursor at the end.
        if (before > from) {
          field_->setSelection(from, before - from);
        } else {
          field_->setCursorPosition(static_cast<int>(field_->text().size()));
        }
        frame_.SetWizardButtons(kWizardButtonBack | kWizardButtonNext);
        return 0;
      }
      case kWizardQueryBackToField:
        // Backspace edits the address while the field has focus and text; on an empty field it
        // goes back.
        return field_->hasFocus() && !field_->text().isEmpty() ? 1 : 0;
      case kWizardQueryFillsClient:
        return 1;
      case kWizardNext:
        return Next();
      case kWizardBack:
        return kPageChooseMethod;
      default:
        return 0;
    }
  }

 private:
  int Next() {
    UrlRequest request;
    request.url = ToU16(field_->text().left(static_cast<int>(kMaxTypedAddressChars)));
    ChannelNode* outline = nullptr;
    std::unique_ptr<ItemList> items;
    const int32_t result = RunTransferBesideInterface(
        [&] { return ProbeUrl(platform::kNoWindow, request, &outline, &items); });
    // An outline decides first: it leads to page 2 whatever result says.
    if (outline) {
      context().SetImported(outline);
      return kPageSelectChannels;
    }
    // A feed is added straight to the target folder as one new channel titled from the feed, and
    // the wizard closes without page 2.
    if (result == kUrlSuccess && items) {
      ChannelNode* channel = AppendChildNode(context().target);
      if (!channel) return kWizardStay;
      SetNodeText(channel, kNodeTitle, listText(items.get(), kListTitle));
      SetNodeText(channel, kNodeXmlUrl, request.url);
      if (request.user) SetNodeText(channel, kNodeUserName, *request.user);
      if (request.password) SetNodeText(channel, kNodePassword, *request.password);
      // The probed items are moved onto the channel and are no longer held here.
      AttachItems(channel, std::move(items));
      context().treeChanged = true;
      SaveSubscriptionList(RootOf(context().target));
      return kWizardClose;
    }
    if (result == kUrlAborted) return kWizardStay;  // the user gave up; nothing to tell
    // A failed request shows its status text; a successful one that gave neither outline nor feed
    // shows the not-OPML-or-RSS message.
    shell::MessageBox(result != kUrlSuccess ? StatusText(0, result)
                                            : LoadStringText(kStringNotOpmlOrRss),
                      shell::kMbIconWarning);
    return kWizardStay;
  }

  QLineEdit* field_ = nullptr;
};

// ---- Page 6: the online search ----

class SearchOnlinePage : public LaidOutPage {
 public:
  explicit SearchOnlinePage(WizardFrame& frame) : LaidOutPage(frame) {
    DialogBuilder d(*page_);
    d.Section();
    d.Row();
    d.RichText(kWizardTermsText, StringText(kStringTermsText),
               {6, DialogBuilder::kRight - 6, kStretch}, 2);
    d.Row();
    field_ = Named(d.Edit(kWizardTermsField, {6, DialogBuilder::kRight - 6, kStretch}),
                   kWizardTermsField);
    field_->setMaxLength(static_cast<int>(kMaxSearchTermsChars));
    d.Finish();
  }

  int Notify(int code) override {
    switch (code) {
      case kWizardSetActive:
        frame_.SetWizardButtons(kWizardButtonBack | kWizardButtonNext);
        field_->setFocus(Qt::OtherFocusReason);
        return 0;
      case kWizardQueryBackToField:
        return field_->hasFocus() && !field_->text().isEmpty() ? 1 : 0;
      case kWizardQueryFillsClient:
        return 1;
      case kWizardNext: {
        const std::u16string terms =
            ToU16(field_->text().left(static_cast<int>(kMaxSearchTermsChars)));
        ChannelNode* found = nullptr;
        // The result comes back through the captured found; the lambda's 0 is not the outcome.
        RunTransferBesideInterface([&] {
          found = g_searchAddress.empty() ? SearchFeeds(terms)
                                          : SearchFeedsAt(g_searchAddress, terms);
          return 0;
        });
        if (IsTransferAbortRaised()) {
          // Giving up was the user's own doing: the page stays, as the other pages do, rather
          // than showing an empty selection as if nothing had been found.
          if (found) FreeTree(found);
          return kWizardStay;
        }
        // found may be null, and page 2 then shows an empty list.
        context().SetImported(found);
        return kPageSelectChannels;
      }
      case kWizardBack:
        return kPageChooseMethod;
      default:
        return 0;
    }
  }

 private:
  QLineEdit* field_ = nullptr;
};

}  // namespace

// ---- The frame ----

WizardFrame::WizardFrame(ChannelNode* target)
    : shell::ScreenPage(LoadStringText(kStringAddChannel)) {
  // The folder that receives merges and new channels; the frame does not free it.
  context_.target = target;
  setAutoFillBackground(false);
  // Pages are numbered from 1 in push order; Notify and PageWidget index them with number - 1.
  pages_.push_back(std::make_unique<ChooseMethodPage>(*this));
  pages_.push_back(std::make_unique<SelectChannelsPage>(*this));
  pages_.push_back(std::make_unique<ImportFromUrlPage>(*this));
  pages_.push_back(std::make_unique<ImportFromFilePage>(*this));
  pages_.push_back(std::make_unique<EnterUrlPage>(*this));
  pages_.push_back(std::make_unique<SearchOnlinePage>(*this));
  // Every page starts hidden and disabled; ShowPage enables and shows one at a time.
  for (auto& page : pages_) {
    page->widget()->hide();
    page->widget()->setEnabled(false);
  }
  SetWizardButtons(kWizardButtonNext);
}

WizardFrame::~WizardFrame() {
  // The pages' widgets are children of the frame; their records go first.
  pages_.clear();
}

int WizardFrame::Notify(int number, int code) {
  // Out-of-range numbers answer 0, including 0 before the first ShowPage.
  if (number < 1 || number > static_cast<int>(pages_.size())) return 0;
  return pages_[static_cast<size_t>(number - 1)]->Notify(code);
}

QWidget* WizardFrame::ControlWidget(int id) const {
  // The first child with the name that Named gave the control.
  const QList<QWidget*> found = findChildren<QWidget*>(ControlName(id));
  return found.isEmpty() ? nullptr : found.first();
}

QWidget* WizardFrame::PageWidget(int number) const {
  if (number < 1 || number > static_cast<int>(pages_.size())) return nullptr;
  return pages_[static_cast<size_t>(number - 1)]->widget();
}

void WizardFrame::SetWizardButtons(int word) {
  buttons_ = word;
  shell::SoftKeys keys;
  // Finish and disabled Finish both relabel the left key; its command stays kWizardNextKey.
  const bool finish = (word & (kWizardButtonFinish | kWizardButtonDisabledFinish)) != 0;
  keys.left = {ToU16(StringText(finish ? kStringFinish : kStringNext)), kWizardNextKey};
  keys.right = {ToU16(StringText(kStringBack)), kWizardBackKey};
  // The Back key is disabled when the word lacks kWizardButtonBack; OnCommand still lets it
  // through on page 1, where it closes the wizard.
  keys.right.enabled = (word & kWizardButtonBack) != 0;
  SetSoftKeys(std::move(keys));
}

void WizardFrame::PlaceCurrent() {
  QWidget* page = PageWidget(current_);
  if (!page) return;
  // One pixel is left above the page.
  const int top = 1;
  const int fills = Notify(current_, kWizardQueryFillsClient);
  const int client = QWidget::height();
  // A filling page takes the client height less that pixel; any other page takes at least that, or
  // its own height if taller. E.g. client 300 with own 350 gives 350, with own 200 gives 299.
  const int pageHeight = fills == 1
                         ? client - top
                         : std::max(pages_[static_cast<size_t>(current_ - 1)]->OwnHeight(),
                                    client - top);
  page->setGeometry(0, top, width(), std::max(0, pageHeight));
}

void WizardFrame::ShowPage(int number) {
  if (number < 1 || number > static_cast<int>(pages_.size())) return;
  // The outgoing page gets kWizardKillActive and is hidden and disabled. Showing the current page
  // again skips this and only re-places and reactivates it.
  if (current_ != 0 && current_ != number) {
    Notify(current_, kWizardKillActive);
    QWidget* old = PageWidget(current_);
    old->hide();
    old->setEnabled(false);
  }
  current_ = number;
  // Placed before it is shown, so it never appears at a stale size.
  PlaceCurrent();
  QWidget* page = PageWidget(number);
  page->setEnabled(true);
  page->show();
  // SetActive comes last, once the widget is visible and enabled, so the page can take focus and
  // set buttons.
  Notify(number, kWizardSetActive);
}

void WizardFrame::Close() {
  // Ends the modal run with Cancel; outside a modal run, Close does nothing.
  if (IsModal()) EndModal(shell::kIdCancel);
}

void WizardFrame::Step(bool next) {
  // The page's answer decides: close, stay, the next or previous number for kWizardFollowing, or a
  // page number to go to.
  const int answer = Notify(current_, next ? kWizardNext : kWizardBack);
  if (answer == kWizardClose) {
    Close();
    return;
  }
  if (answer == kWizardStay) return;
  const int target = answer == kWizardFollowing ? current_ + (next ? 1 : -1) : answer;
  // A number outside 1..kWizardPageCount is ignored.
  if (target >= 1 && target <= kWizardPageCount) ShowPage(target);
}

void WizardFrame::NextKey() {
  // Ignored while a transfer wait runs or before any page is shown.
  if (TransferWaitRunning() || current_ == 0) return;
  if (buttons_ & kWizardButtonDisabledFinish) return;
  if (buttons_ & kWizardButtonFinish) {
    Notify(current_, kWizardKillActive);
    // KillActive goes before Finish; a nonzero answer keeps the wizard open.
    if (Notify(current_, kWizardFinish) == 0) Close();
    return;
  }
  Step(true);
}

void WizardFrame::Back() {
  if (TransferWaitRunning() || current_ == 0) return;
  // Back on the first page closes the wizard.
  if (current_ == kPageChooseMethod) {
    Notify(current_, kWizardKillActive);
    Close();
    return;
  }
  Step(false);
}

void WizardFrame::OnCommand(int id) {
  if (TransferWaitRunning()) return;  // a command may come from closing the window
  switch (id) {
    case kWizardNextKey:
      NextKey();
      return;
    case kWizardBackKey:
      // The right key reaches Back only when it is enabled, except on page 1, where it closes the
      // wizard.
      if (buttons_ & kWizardButtonBack || current_ == kPageChooseMethod) Back();
      return;
    case shell::kIdCancel:
      Notify(current_, kWizardKillActive);
      Close();
      return;
    default:
      return;
  }
}

bool WizardFrame::eventFilter(QObject* watched, QEvent* event) {
  // The filter sits on the application, so it sees key events of every object; everything else
  // passes.
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  shell::DeviceScreen* screen = shell::DeviceScreen::Instance();
  // Acts only while this frame is the top screen page and no transfer is waiting.
  if (!screen || screen->TopPage() != this || TransferWaitRunning()) return false;
  // A key reaches every widget up the chain: act once, where it was sent first.
  QWidget* focus = QApplication::focusWidget();
  // With no focus widget, only an event aimed at the frame itself counts.
  if (watched != (focus ? static_cast<QObject*>(focus) : static_cast<QObject*>(this))) {
    return false;
  }
  auto* key = static_cast<QKeyEvent*>(event);
  // Press and release of the help key are both consumed; help opens on the press.
  if (shell::IsHelpKey(key)) {
    // Every page of the wizard shares one section of the help.
    if (event->type() == QEvent::KeyPress) ShowHelp(u"addchannel");
    return true;
  }
  const int code = key->key();
  const bool backKey =
      code == Qt::Key_Escape || code == Qt::Key_Back || code == Qt::Key_Backspace;
  // Enter and Return act as Next only on page 1; on other pages they go on to the pages.
  const bool actionKey = current_ == kPageChooseMethod &&
                         (code == Qt::Key_Return || code == Qt::Key_Enter);
  if (!backKey && !actionKey) return false;
  if (event->type() == QEvent::KeyPress) {
    // Backspace edits a field that asks for it; Escape has nothing to edit.
    if (code == Qt::Key_Backspace && Notify(current_, kWizardQueryBackToField) == 1) {
      return false;
    }
    // The press is consumed and remembered, and the action waits for the matching release, so one
    // press acts once.
    if (!key->isAutoRepeat()) heldKey_ = code;
    return true;
  }
  // Auto-repeat releases of the held key are swallowed. A release whose press was not taken here,
  // such as Backspace left to a field, passes on.
  if (key->isAutoRepeat() || heldKey_ != code) return heldKey_ == code;
  heldKey_ = 0;
  if (backKey) {
    Back();
  } else {
    NextKey();
  }
  return true;
}

void WizardFrame::resizeEvent(QResizeEvent* event) {
  shell::ScreenPage::resizeEvent(event);
  // The current page follows the frame's size.
  PlaceCurrent();
}

void WizardFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Fills the whole frame with the grey that shows in the InsetBox margins.
  painter.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
}

WizardFrame* ActiveWizard() { return g_activeWizard; }

void SetWizardSearchAddress(std::u16string_view address) { g_searchAddress = address; }

// Returns whether the list changed; false for a null root.
bool RunAddChannelWizard(ChannelNode* root) {
  if (!root) return false;
  InstallDiscoveryDialogs();
  WizardFrame frame(root);
  // The previous active wizard is kept and restored afterwards, so a nested run leaves the outer
  // one recorded.
  QPointer<WizardFrame> before = g_activeWizard;
  g_activeWizard = &frame;
  // Installed on the application so keys sent to any page control pass eventFilter first; removed
  // once the modal run ends.
  qApp->installEventFilter(&frame);
  // Page 1 is shown before the modal loop starts.
  frame.ShowPage(kPageChooseMethod);
  shell::RunModal(&frame);
  qApp->removeEventFilter(&frame);
  g_activeWizard = before;
  return frame.context().treeChanged;
}

}  // namespace nubrel
