// The lazily read tree of the device's folders and files; see device_file_tree.h.
#include "ui/device_file_tree.h"

#include <QIcon>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

#include "platform/case_fold.h"
#include "platform/files.h"
#include "ui/dialog_layout.h"

namespace nubrel {
namespace {

// Each entry keeps its full device path, and whether its children have been read.
constexpr int kPathRole = Qt::UserRole;
// Set to true once an entry's children have been read. Files get it when they are created, so Fill
// never lists anything below a file.
constexpr int kReadRole = Qt::UserRole + 1;

// Joins a folder and a name with exactly one backslash between them: "\" and "x" give "\x", and
// "\My Documents" and "x" give "\My Documents\x". An empty folder also gives "\x".
std::u16string ChildPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (path.empty() || path.back() != u'\\') path += u'\\';
  path += name;
  return path;
}

bool IsFolder(const platform::FindData& entry) {
  return (entry.attributes & platform::kFileAttributeDirectory) != 0;
}

// The name must be strictly longer than the extension, so a file named just ".opml" is not shown.
// An empty extension matches nothing, which leaves only folders.
bool EndsWithExtension(std::u16string_view name, std::u16string_view extension) {
  return !extension.empty() && name.size() > extension.size() &&
         platform::SameDeviceName(name.substr(name.size() - extension.size()), extension);
}

// The entries of `folder` the tree shows, in its order. Nothing for a folder that cannot be
// listed: it opens empty, as an empty one does.
std::vector<platform::FindData> Entries(std::u16string_view folder, std::u16string_view extension,
                                        DeviceTreeOrder order) {
  // FindFiles' result is not checked: whatever it put in `found` before failing is what the folder
  // shows.
  std::vector<platform::FindData> found;
  (void)platform::FindFiles(ChildPath(folder, u"*"), found);
  // Folders are always kept. Files are kept only when they end with the extension.
  std::erase_if(found, [extension](const platform::FindData& entry) {
    return !IsFolder(entry) && !EndsWithExtension(entry.name, extension);
  });
  // The sort is stable, so entries whose folded names are equal keep the order the file service
  // listed them in.
  std::stable_sort(found.begin(), found.end(),
                   [order](const platform::FindData& a, const platform::FindData& b) {
                     // With kFoldersFirst, a folder sorts before any file, whatever their names.
                     if (order == DeviceTreeOrder::kFoldersFirst && IsFolder(a) != IsFolder(b)) {
                       return IsFolder(a);
                     }
                     return platform::FoldCase(a.name) < platform::FoldCase(b.name);
                   });
  return found;
}

}  // namespace

DeviceFileTree::DeviceFileTree(QTreeWidget* tree, std::u16string extension, DeviceTreeOrder order,
                               QPixmap folderPicture, QPixmap filePicture)
    : tree_(tree),
      extension_(std::move(extension)),
      order_(order),
      folderPicture_(std::move(folderPicture)),
      filePicture_(std::move(filePicture)) {
  // The lambda captures `this`, so this object must outlive any expansion of the widget. Expanding
  // an unread folder is what triggers reading it.
  QObject::connect(tree_, &QTreeWidget::itemExpanded, tree_,
                   [this](QTreeWidgetItem* item) { Fill(item); });
  // The root has no item, so it is never marked as read. Reload relies on this to list it again.
  Fill(nullptr);
}

void DeviceFileTree::Reload() {
  // clear() deletes every item, including the read flags, so each folder is read again when it
  // next opens.
  tree_->clear();
  Fill(nullptr);
}

// Splits the path on backslashes and skips empty names, so a leading or doubled backslash is
// harmless. For "\My Documents\x", "My Documents" is found at the top level, then "x" is found
// below it and "My Documents" is expanded. The item for "x" is returned unexpanded.
QTreeWidgetItem* DeviceFileTree::ExpandAlong(std::u16string_view path) {
  QTreeWidgetItem* at = nullptr;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    const std::u16string_view name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    QTreeWidgetItem* next = FindChild(at, name);
    // At the first name that does not exist, the walk stops and returns the deepest entry found so
    // far.
    if (!next) break;
    // Expanding emits itemExpanded, which calls Fill. FindChild has already read this folder, so
    // that call returns at once.
    if (at) at->setExpanded(true);
    at = next;
  }
  return at;
}

QString DeviceFileTree::PathOf(const QTreeWidgetItem* item) {
  return item ? item->data(0, kPathRole).toString() : QString();
}

QTreeWidgetItem* DeviceFileTree::FindChild(QTreeWidgetItem* parent, std::u16string_view name) {
  // The parent is read first, so a folder that was never opened can still be searched. The top
  // level is filled at construction and on Reload.
  if (parent) Fill(parent);
  const int count = parent ? parent->childCount() : tree_->topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* child = parent ? parent->child(i) : tree_->topLevelItem(i);
    if (platform::SameDeviceName(ToU16(child->text(0)), name)) return child;
  }
  return nullptr;
}

// Reads the entries below `item` (the root's when null) once.
void DeviceFileTree::Fill(QTreeWidgetItem* item) {
  // A folder is read at most once until Reload.
  if (item && item->data(0, kReadRole).toBool()) return;
  const std::u16string folder = item ? ToU16(PathOf(item)) : u"\\";
  if (item) {
    // The flag is set before reading, so a folder whose listing fails is not read again either.
    item->setData(0, kReadRole, true);
    qDeleteAll(item->takeChildren());  // the placeholder that made it expandable
  }
  for (const platform::FindData& entry : Entries(folder, extension_, order_)) {
    auto* child = new QTreeWidgetItem;
    child->setText(0, FromU16(entry.name));
    child->setData(0, kPathRole, FromU16(ChildPath(folder, entry.name)));
    const QPixmap& picture = IsFolder(entry) ? folderPicture_ : filePicture_;
    if (!picture.isNull()) child->setIcon(0, QIcon(picture));
    if (IsFolder(entry)) {
      // An empty child makes the folder expandable until it is opened and read.
      child->addChild(new QTreeWidgetItem);
    } else {
      // A file has no children to read, so it is marked as read straight away.
      child->setData(0, kReadRole, true);
    }
    if (item) {
      item->addChild(child);
    } else {
      tree_->addTopLevelItem(child);
    }
  }
}

}  // namespace nubrel
