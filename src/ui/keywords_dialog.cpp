// The Keywords dialog: the root's keyword list, one entry per keyword in list order, which the
// user adds to ("new", edited at once), renames (a tap on the selected entry) and removes from.
// Every change goes to the list at once; the list's row n is always keyword n.
#include <QListWidget>

#include <string>

#include "core/string_table.h"
#include "feeds/item_list.h"
#include "shell/device_screen.h"
#include "shell/message_box.h"
#include "shell/popup_menu.h"
#include "shell/scale.h"
#include "subscriptions/channel_tree.h"
#include "ui/channels_dialog.h"
#include "ui/dialog_entry_points.h"
#include "ui/dialog_layout.h"

namespace nubrel {

namespace {

constexpr int kStringOk = 3004;
constexpr int kStringKeyword = 3085;   // the soft key's menu
constexpr int kStringNew = 3121;
constexpr int kStringTitle = 3169;     // "Keywords"
constexpr int kStringRemove = 3248;
constexpr int kStringNewKeyword = 3249;  // "new"

class KeywordsDialog {
 public:
  explicit KeywordsDialog(KeywordList* keywords)
      : keywords_(keywords),
        page_(LoadStringText(kStringTitle),
              shell::SoftKeys{{LoadStringText(kStringOk), shell::kIdOk},
                              {LoadStringText(kStringKeyword), kKeywordsMenuCommand, true}}) {
    page_.helpTopic = u"keywords";
    DialogBuilder d(page_);
    d.Section();
    d.Row();
    d.FillHeight();
    list_ = new QListWidget;
    d.Other(kKeywordsList, list_, {6, DialogBuilder::kRight - 6, kStretch}, 120);
    d.Finish();
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSpacing(shell::Scaled(1));
    // A tap on the selected entry edits it; F2 stays the right soft key.
    list_->setEditTriggers(QAbstractItemView::SelectedClicked);
    for (int n = 0; n < KeywordCount(keywords_); ++n) {
      list_->addItem(NewEntry(FromU16(*KeywordAt(keywords_, n))));
    }
    // Nothing is selected at first, so "Remove" starts disabled.
    list_->setCurrentRow(-1);
    list_->clearSelection();
    QObject::connect(list_, &QListWidget::itemChanged, list_,
                     [this](QListWidgetItem* item) { LabelEdited(item); });
    page_.onCommand = [this](int id) { return OnCommand(id); };
  }

  int Run() { return LoadDialog(page_); }

 private:
  static QListWidgetItem* NewEntry(const QString& text) {
    auto* item = new QListWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    return item;
  }

  int SelectedRow() const {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->row(selected.first());
  }

  bool OnCommand(int id) {
    switch (id) {
      case kKeywordsMenuCommand: ShowMenu(); return true;
      case kKeywordsNew: New(); return true;
      case kKeywordsRemove: Remove(); return true;
      default: return false;
    }
  }

  void ShowMenu() {
    shell::Menu menu;
    menu.entries.push_back(shell::MenuEntry::Item(kKeywordsNew, LoadStringText(kStringNew)));
    menu.entries.push_back(shell::MenuEntry::Item(kKeywordsRemove, LoadStringText(kStringRemove)));
    menu.Enable(kKeywordsRemove, SelectedRow() >= 0);
    shell::DeviceScreen* screen = shell::DeviceScreen::Instance();
    const QPoint point = screen ? screen->SoftKeyMenuPoint()
                                : page_.mapToGlobal(QPoint(page_.width() / 2, page_.height()));
    const int chosen =
        shell::TrackPopupMenu(menu, point, shell::kMenuAlignCenter | shell::kMenuAlignBottom);
    if (chosen != 0) OnCommand(chosen);
  }

  void New() {
    if (!keywords_) return;
    const std::u16string text = LoadStringText(kStringNewKeyword);
    AppendKeyword(keywords_, text);
    quiet_ = true;
    QListWidgetItem* item = NewEntry(FromU16(text));
    list_->addItem(item);
    quiet_ = false;
    list_->setFocus(Qt::OtherFocusReason);
    list_->setCurrentItem(item);
    list_->scrollToItem(item);
    list_->editItem(item);
  }

  void LabelEdited(QListWidgetItem* item) {
    if (quiet_ || !keywords_) return;
    ReplaceKeyword(keywords_, list_->row(item), ToU16(item->text()));
  }

  void Remove() {
    const int row = SelectedRow();
    if (row < 0 || !keywords_) return;
    RemoveKeyword(keywords_, row);
    quiet_ = true;
    delete list_->takeItem(row);
    quiet_ = false;
  }

  KeywordList* keywords_;
  DialogPage page_;
  QListWidget* list_ = nullptr;
  bool quiet_ = false;  // entries change by the dialog's own hand
};

}  // namespace

int ShowKeywordsDialog(KeywordList* keywords) {
  KeywordsDialog dialog(keywords);
  return dialog.Run();
}

}  // namespace nubrel
