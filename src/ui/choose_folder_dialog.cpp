// The folder chooser: a tree of the device's folders (and of the files with one extension, when
// asked for; device_file_tree.h) above an edit field holding the chosen path.
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>

#include "shell/message_box.h"
#include "ui/device_file_tree.h"
#include "ui/dialog_layout.h"
#include "ui/dialogs.h"

namespace nubrel {
namespace {

constexpr int kStringSelect = 126;
constexpr int kStringOk = 3004;
constexpr int kStringCancel = 3123;

}  // namespace

int ChooseFolder(std::u16string& path, std::u16string_view extension, std::u16string_view title) {
  const QString caption = title.empty() ? StringText(kStringSelect) : FromU16(title);
  DialogPage page(ToU16(caption),
                  shell::SoftKeys{{ToU16(StringText(kStringOk)), shell::kIdOk},
                                  {ToU16(StringText(kStringCancel)), shell::kIdCancel}});
  DialogBuilder d(page);
  d.Section();
  d.Row();
  d.FillHeight();
  auto* treeWidget = new QTreeWidget;
  d.Other(kChooseFolderTree, treeWidget, {6, DialogBuilder::kRight - 6, kStretch}, 120);
  d.Row();
  QLineEdit* edit = d.Edit(kChooseFolderEdit, {6, DialogBuilder::kRight - 6, kStretch});
  edit->setMaxLength(static_cast<int>(kChooseFolderPathChars));
  d.Finish();

  treeWidget->setHeaderHidden(true);
  treeWidget->setRootIsDecorated(true);
  treeWidget->setUniformRowHeights(true);
  treeWidget->setIndentation(std::max(8, treeWidget->fontMetrics().height()));
  const int iconSize = treeWidget->fontMetrics().height();
  treeWidget->setIconSize(QSize(iconSize, iconSize));
  DeviceFileTree tree(treeWidget, std::u16string(extension), DeviceTreeOrder::kFoldersFirst,
                      ProgramPicture(u"folder.svg", iconSize));
  if (QTreeWidgetItem* at = tree.ExpandAlong(path)) {
    treeWidget->setCurrentItem(at);
    treeWidget->scrollToItem(at);
  }
  // The edit holds the path as given until the user picks an entry.
  edit->setText(FromU16(path));
  QObject::connect(treeWidget, &QTreeWidget::currentItemChanged, edit,
                   [edit](QTreeWidgetItem* item) {
                     if (item) edit->setText(DeviceFileTree::PathOf(item));
                   });
  page.onCommand = [&page, &path, edit](int id) {
    if (id != shell::kIdOk) return false;
    path = ToU16(edit->text().left(static_cast<int>(kChooseFolderPathChars)));
    page.EndModal(1);
    return true;
  };
  return LoadDialog(page);
}

}  // namespace nubrel
