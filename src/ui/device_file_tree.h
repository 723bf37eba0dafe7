// A tree of the device's folders, and of its files with one extension, read from the device's
// file service as entries open: a whole device is never read for one choice, and nothing the
// device does not show (its private folder, paths outside its mounts) is reached. The folder
// chooser and the add-channel wizard's OPML file page both show one; each sets its tree widget's
// look and reads the chosen entry its own way.
#pragma once

#include <QPixmap>
#include <QString>

#include <string>
#include <string_view>

class QTreeWidget;
class QTreeWidgetItem;

namespace nubrel {

// The order of the entries of one folder, each compared by name without regard to case.
enum class DeviceTreeOrder {
  kFoldersFirst,  // the folders, then the files
  kByName,        // folders and files together
};

class DeviceFileTree {
 public:
  // Fills `tree` (the caller's) with the entries of the device's root. Files are shown when
  // their name is longer than `extension` and ends with it (without regard to case); an empty
  // extension shows folders only. A null picture leaves its entries without an icon.
  DeviceFileTree(QTreeWidget* tree, std::u16string extension, DeviceTreeOrder order,
                 QPixmap folderPicture, QPixmap filePicture = {});

  // Empties the tree and reads the root's entries again.
  void Reload();
  // Opens the tree along `path` ("\My Documents\x", names compared as the device compares
  // them) as far as its entries exist; the deepest entry found (null: none), not itself opened.
  QTreeWidgetItem* ExpandAlong(std::u16string_view path);
  // The device path an entry stands for.
  static QString PathOf(const QTreeWidgetItem* item);

 private:
  QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, std::u16string_view name);
  void Fill(QTreeWidgetItem* item);

  QTreeWidget* tree_;
  std::u16string extension_;
  DeviceTreeOrder order_;
  QPixmap folderPicture_;
  QPixmap filePicture_;
};

}  // namespace nubrel
