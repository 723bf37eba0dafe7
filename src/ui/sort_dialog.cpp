// The Sort dialog: three rows "by", "then", "then", each a key list and a "Desc" box, stored as
// the setting sortOrder (a key, plus 16384 when descending). A second key of "<None>" switches
// the third row off.
#include <QCheckBox>
#include <QComboBox>

#include "core/settings.h"
#include "shell/message_box.h"
#include "ui/dialog_layout.h"
#include "ui/dialogs.h"

namespace nubrel {
namespace {

constexpr int kStringSortBy = 3108;
constexpr int kStringOk = 3004;
constexpr int kStringCancel = 3123;
constexpr int kStringBy = 3115;
constexpr int kStringThen = 3116;
constexpr int kStringDesc = 3117;

// The key lists in their order on screen: (string, key). The first row leaves out "<None>".
struct SortKeyEntry {
  int string;
  int32_t key;
};
constexpr SortKeyEntry kSortKeys[] = {
    {3118, 0},  // <None>
    {3083, 1},  // Date
    {3119, 7},  // Enclosure
    {3085, 3},  // Keyword
    {3120, 4},  // Lock
    {3121, 5},  // New
    {3084, 2},  // Read
    {3122, 6},  // Title
};

QComboBox* KeyList(DialogPage& page, int row) {
  return qobject_cast<QComboBox*>(page.ControlWidget(kSortFirstKey + row));
}
QCheckBox* DescBox(DialogPage& page, int row) {
  return qobject_cast<QCheckBox*>(page.ControlWidget(kSortFirstDesc + row));
}

void DeclareSortDialog(DialogBuilder& d) {
  d.Section();  // the title bar already says "Sort By"
  for (int row = 0; row < 3; ++row) {
    d.Row();
    d.Label(row == 0 ? kStringBy : kStringThen, {6, 24});
    QComboBox* keys = d.Combo(kSortFirstKey + row, {32, 80, kStretch});
    for (const SortKeyEntry& entry : kSortKeys) {
      if (row == 0 && entry.key == 0) continue;
      keys->addItem(StringText(entry.string), entry.key);
    }
    d.Check(kSortFirstDesc + row, kStringDesc, {116, 38});
  }
}

// With no second key there is no third: the third row shows "<None>" without "Desc", disabled.
void FollowSecondKey(DialogPage& page) {
  const bool third = KeyList(page, 1)->currentData().toInt() != 0;
  if (!third) {
    KeyList(page, 2)->setCurrentIndex(0);
    DescBox(page, 2)->setChecked(false);
  }
  KeyList(page, 2)->setEnabled(third);
  DescBox(page, 2)->setEnabled(third);
}

void ShowStoredKeys(DialogPage& page) {
  const SortKeys keys = SortOrder();
  for (int row = 0; row < 3; ++row) {
    const int32_t stored = keys[static_cast<size_t>(row)];
    QComboBox* list = KeyList(page, row);
    list->setCurrentIndex(std::max(0, list->findData(stored & ~kSortDirectionFlag)));
    DescBox(page, row)->setChecked((stored & kSortDirectionFlag) != 0);
  }
  FollowSecondKey(page);
}

// The keys as shown. "Desc" adds to a chosen key only: a row of "<None>" is no key at all.
SortKeys ShownKeys(DialogPage& page) {
  SortKeys keys{};
  for (int row = 0; row < 3; ++row) {
    const int32_t key = KeyList(page, row)->currentData().toInt();
    const bool descending = DescBox(page, row)->isChecked();
    keys[static_cast<size_t>(row)] = key != 0 && descending ? key + kSortDirectionFlag : key;
  }
  return keys;
}

}  // namespace

int ShowSortDialog() {
  DialogPage page(ToU16(StringText(kStringSortBy)),
                  shell::SoftKeys{{ToU16(StringText(kStringOk)), shell::kIdOk},
                                  {ToU16(StringText(kStringCancel)), shell::kIdCancel}});
  page.helpTopic = u"sortingitems";
  DialogBuilder builder(page);
  DeclareSortDialog(builder);
  builder.Finish();
  ShowStoredKeys(page);
  QObject::connect(KeyList(page, 1), &QComboBox::currentIndexChanged, &page,
                   [&page] { FollowSecondKey(page); });
  page.onCommand = [&page](int id) {
    if (id != shell::kIdOk) return false;
    const SortKeys keys = ShownKeys(page);
    if (SetSortOrder(keys, true)) {
      SetSortOrder(keys, false);
      page.EndModal(1);
    }
    return true;
  };
  return LoadDialog(page);
}

}  // namespace nubrel
