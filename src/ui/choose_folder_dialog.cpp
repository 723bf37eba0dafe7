// The folder chooser: a tree of the device's folders (and of the files with one extension, when
// asked for) above an edit field holding the chosen path. The tree is read from the device's
// file service as entries open, so it never reaches what the device does not show (its private
// folder, paths outside its mounts).
#include <QIcon>
#include <QPixmap>
#include <QLineEdit>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

#include "platform/case_fold.h"
#include "platform/files.h"
#include "shell/message_box.h"
#include "ui/dialog_layout.h"
#include "ui/dialogs.h"

namespace nubrel {
namespace {

constexpr int kStringSelect = 126;
constexpr int kStringOk = 3004;
constexpr int kStringCancel = 3123;

// Each tree entry keeps its full device path, and whether its children have been read.
constexpr int kPathRole = Qt::UserRole;
constexpr int kReadRole = Qt::UserRole + 1;

std::u16string ChildPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (path.empty() || path.back() != u'\\') path += u'\\';
  path += name;
  return path;
}

bool EndsWithExtension(std::u16string_view name, std::u16string_view extension) {
  return name.size() > extension.size() &&
         platform::SameDeviceName(name.substr(name.size() - extension.size()), extension);
}

bool ByName(const platform::FindData& a, const platform::FindData& b) {
  return platform::FoldCase(a.name) < platform::FoldCase(b.name);
}

// The folders of `folder` and, with an extension, its files that end in it: folders first, each
// group by name. Nothing for a folder that cannot be listed.
std::vector<platform::FindData> Entries(std::u16string_view folder,
                                        std::u16string_view extension) {
  std::vector<platform::FindData> found;
  (void)platform::FindFiles(ChildPath(folder, u"*"), found);
  std::vector<platform::FindData> folders;
  std::vector<platform::FindData> files;
  for (platform::FindData& entry : found) {
    if (entry.attributes & platform::kFileAttributeDirectory) {
      folders.push_back(std::move(entry));
    } else if (!extension.empty() && EndsWithExtension(entry.name, extension)) {
      files.push_back(std::move(entry));
    }
  }
  std::sort(folders.begin(), folders.end(), ByName);
  std::sort(files.begin(), files.end(), ByName);
  folders.insert(folders.end(), std::make_move_iterator(files.begin()),
                 std::make_move_iterator(files.end()));
  return folders;
}

class FolderTree {
 public:
  FolderTree(QTreeWidget* tree, std::u16string extension)
      : tree_(tree), extension_(std::move(extension)) {
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setUniformRowHeights(true);
    tree_->setIndentation(std::max(8, tree_->fontMetrics().height()));
    const int iconSize = tree_->fontMetrics().height();
    tree_->setIconSize(QSize(iconSize, iconSize));
    folderPicture_ = ProgramPicture(u"folder.svg", iconSize);
    QObject::connect(tree_, &QTreeWidget::itemExpanded, tree_,
                     [this](QTreeWidgetItem* item) { Fill(item); });
    Fill(nullptr);
  }

  // Opens the tree along `path` as far as its folders exist; the deepest entry found.
  QTreeWidgetItem* ExpandAlong(std::u16string_view path) {
    QTreeWidgetItem* at = nullptr;
    size_t start = 0;
    while (start < path.size()) {
      size_t end = path.find(u'\\', start);
      if (end == std::u16string_view::npos) end = path.size();
      const std::u16string_view name = path.substr(start, end - start);
      start = end + 1;
      if (name.empty()) continue;
      QTreeWidgetItem* next = FindChild(at, name);
      if (!next) break;
      if (at) at->setExpanded(true);
      at = next;
    }
    return at;
  }

 private:
  QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, std::u16string_view name) {
    if (parent) Fill(parent);
    const int count = parent ? parent->childCount() : tree_->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
      QTreeWidgetItem* child = parent ? parent->child(i) : tree_->topLevelItem(i);
      if (platform::SameDeviceName(ToU16(child->text(0)), name)) return child;
    }
    return nullptr;
  }

  // Reads the entries below `item` (the root's when null) once.
  void Fill(QTreeWidgetItem* item) {
    if (item && item->data(0, kReadRole).toBool()) return;
    const std::u16string folder = item ? ToU16(item->data(0, kPathRole).toString()) : u"\\";
    if (item) {
      item->setData(0, kReadRole, true);
      qDeleteAll(item->takeChildren());  // the placeholder that made it expandable
    }
    for (const platform::FindData& entry : Entries(folder, extension_)) {
      auto* child = new QTreeWidgetItem;
      child->setText(0, FromU16(entry.name));
      child->setData(0, kPathRole, FromU16(ChildPath(folder, entry.name)));
      if (entry.attributes & platform::kFileAttributeDirectory) {
        if (!folderPicture_.isNull()) child->setIcon(0, QIcon(folderPicture_));
        // An empty child makes the folder expandable until it is opened and read.
        child->addChild(new QTreeWidgetItem);
      } else {
        child->setData(0, kReadRole, true);
      }
      if (item) {
        item->addChild(child);
      } else {
        tree_->addTopLevelItem(child);
      }
    }
  }

  QTreeWidget* tree_;
  std::u16string extension_;
  QPixmap folderPicture_;
};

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

  FolderTree tree(treeWidget, std::u16string(extension));
  if (QTreeWidgetItem* at = tree.ExpandAlong(path)) {
    treeWidget->setCurrentItem(at);
    treeWidget->scrollToItem(at);
  }
  // The edit holds the path as given until the user picks an entry.
  edit->setText(FromU16(path));
  QObject::connect(treeWidget, &QTreeWidget::currentItemChanged, edit,
                   [edit](QTreeWidgetItem* item) {
                     if (item) edit->setText(item->data(0, kPathRole).toString());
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
