// What the options pages have in common: the page with its "OK" and "Cancel" keys and the OK that
// checks before it stores, lists filled from value tables, the retention rows, the storage-folder
// check and the one way refusals are told. Interface thread only.
#pragma once

#include <QComboBox>
#include <QString>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ui/dialog_layout.h"
#include "ui/options_dialogs.h"

namespace nubrel {

// A page of the options: its title (a string number), the "OK" and "Cancel" soft keys and its
// help topic.
std::unique_ptr<DialogPage> MakeOptionsPage(int titleString, std::u16string helpTopic);

// Wires the page's OK to `store`: store(true) judges every value, telling each refusal (so the
// user sees all of them at once) and answering whether all were valid; only then store(false)
// stores them and the page ends with 1. Other commands go to `other` when given.
void OnOptionsOk(DialogPage& page, std::function<bool(bool checkOnly)> store,
                 std::function<bool(int id)> other = {});

// A refusal: string `number` in a box captioned "Nubrel" with only "OK" and no icon.
void TellInvalid(int number);

// Fills the list with the table's texts (each entry's value as its data) and selects the entry
// nearest to `value`.
void FillTable(QComboBox* combo, std::span<const TableEntry> table, int32_t value);
// The chosen entry's value (its data); `fallback` when nothing is chosen.
int32_t ChosenValue(const QComboBox* combo, int32_t fallback);

// The control of that id as its widget type; null when absent or of another type.
template <typename T>
T* Find(DialogPage& page, int id) {
  return dynamic_cast<T*>(page.ControlWidget(id));
}

// A retention row: the label, the number with its up-down, and the unit list ("items", "days"),
// whose change gives the up-down the unit's range.
void DeclareRetentionRow(DialogBuilder& d, int labelString, int editId, int unitId);
// Shows a retention text in its row: the leading number in the edit, the unit in the list.
void ShowRetention(DialogPage& page, int editId, int unitId, std::u16string_view text);
// The row's text as stored ("%d%c"), checked by `setter`; refused with message 112.
bool StoreRetention(DialogPage& page, int editId, int unitId,
                    bool (*setter)(std::u16string_view, bool), bool checkOnly);

// The storage-folder check of a page's OK: in check-only mode "\" is appended when missing, a
// path that points outside the device is refused (111), and a folder that is not there is
// offered for creation (118, Yes or No; a failure shows the system's text for it, and the path is
// still taken). Then the setter judges it (111). `path` is what the button shows and becomes the
// path as stored. Returns whether the path is valid.
bool CheckStorageFolder(std::u16string& path, bool (*setter)(std::u16string_view, bool),
                        bool checkOnly);

// Pressing a storage button: the folder chooser opened on its folder; a confirmed choice, with
// "\" appended when missing, becomes the button's folder. Whether the user confirmed.
bool ChooseStorageFolder(FolderButton* button);

}  // namespace nubrel
