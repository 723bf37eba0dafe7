// The pieces every options page uses: value tables and their nearest entry, retention texts, the
// up-down edit, the folder button, the check-then-store OK and the storage-folder check.
#include "ui/options_support.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QResizeEvent>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/settings.h"
#include "platform/device_errors.h"
#include "platform/files.h"
#include "shared/folders.h"
#include "shell/message_box.h"
#include "ui/dialogs.h"

namespace nubrel {
namespace {

// Message numbers for refusals and the create-folder question, with the unit and key texts.
constexpr int kStringInvalidPath = 111;
constexpr int kStringInvalidExpiration = 112;
constexpr int kStringCreateFolder = 118;
constexpr int kStringItems = 307;
constexpr int kStringDays = 308;
constexpr int kStringOk = 3004;
constexpr int kStringCancel = 3123;

// Highest count an up-down allows for each unit; ShowRetention switches between them as the unit
// changes.
constexpr int kItemsRange = 999;
constexpr int kDaysRange = 31;

// The typed text as a whole number; nothing when it is not one.
std::optional<int> TypedNumber(const QString& text) {
  // Qt's toInt fails on an empty string, on anything non-numeric, and on values beyond int.
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// An empty path has no trailing backslash, so CheckStorageFolder appends one, giving "\".
bool EndsWithBackslash(std::u16string_view path) { return !path.empty() && path.back() == u'\\'; }

}  // namespace

// ---- Tables and texts ----

int NearestIndex(std::span<const TableEntry> table, int32_t value) {
  // An empty table gives -1, which leaves a filled list with nothing selected.
  int best = -1;
  int64_t bestDistance = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    // The difference is taken in 64 bits, so two extreme int32 values cannot overflow it.
    const int64_t distance = std::llabs(static_cast<int64_t>(table[i].value) - value);
    // Only a strictly smaller distance wins, so a tie keeps the earlier entry. For example, values
    // {1, 7, 30} and value 10 give distances 9, 3 and 20, so the result is index 1.
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

std::u16string ComposeRetention(const QString& typed, int unit) {
  const std::optional<int> number = TypedNumber(typed);
  // Non-numeric text gives an empty string, which StoreRetention treats as a refusal.
  if (!number) return {};
  // Any unit other than kUnitItems is written as days, e.g. "12" with kUnitDays becomes "12d".
  const QString text = QString::number(*number) + (unit == kUnitItems ? u'i' : u'd');
  return ToU16(text);
}

// ---- UpDownEdit ----

UpDownEdit::UpDownEdit(int minimum, int maximum, QWidget* parent)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum) {
  setFocusPolicy(Qt::StrongFocus);
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  setKeyboardTracking(true);
}

void UpDownEdit::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  update();
}

void UpDownEdit::SetText(const QString& text) { lineEdit()->setText(text); }

void UpDownEdit::stepBy(int steps) {
  const std::optional<int> typed = TypedNumber(text());
  // Text that is not a number steps to the minimum. Otherwise the value steps and is clamped, e.g.
  // "30" plus 5 in 1..31 gives 31.
  int value = typed ? *typed + steps : minimum_;
  value = std::clamp(value, minimum_, maximum_);
  lineEdit()->setText(QString::number(value));
  // The new number is selected, so typing replaces it.
  lineEdit()->selectAll();
}

QValidator::State UpDownEdit::validate(QString&, int&) const {
  // Anything may be typed: the page's check is what refuses a value, with its own message.
  return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled UpDownEdit::stepEnabled() const {
  const std::optional<int> typed = TypedNumber(text());
  // Both directions stay open for non-numbers, so either arrow can replace the text with the
  // minimum.
  if (!typed) return StepUpEnabled | StepDownEnabled;
  StepEnabled enabled = StepNone;
  if (*typed < maximum_) enabled |= StepUpEnabled;
  if (*typed > minimum_) enabled |= StepDownEnabled;
  return enabled;
}

// ---- FolderButton ----

FolderButton::FolderButton(QWidget* parent) : QPushButton(parent) { setAutoDefault(false); }

void FolderButton::SetPath(const QString& path) {
  path_ = path;
  // The tooltip keeps the full path, since the face may show it shortened.
  setToolTip(path);
  ShowPath();
}

void FolderButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  ShowPath();
}

void FolderButton::ShowPath() {
  // The face's own margins, roughly: a little more than a character on each side.
  const int room = std::max(0, width() - fontMetrics().averageCharWidth() * 3);
  // The middle is dropped, so the path's start and its final folder stay visible.
  setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, room));
}

// ---- Pages ----

std::unique_ptr<DialogPage> MakeOptionsPage(int titleString, std::u16string helpTopic) {
  auto page = std::make_unique<DialogPage>(
      ToU16(StringText(titleString)),
      shell::SoftKeys{{ToU16(StringText(kStringOk)), shell::kIdOk},
                      {ToU16(StringText(kStringCancel)), shell::kIdCancel}});
  // The Cancel key's id is not handled by OnOptionsOk, so it is left to the page.
  page->helpTopic = std::move(helpTopic);
  return page;
}

void OnOptionsOk(DialogPage& page, std::function<bool(bool checkOnly)> store,
                 std::function<bool(int id)> other) {
  page.onCommand = [&page, store = std::move(store), other = std::move(other)](int id) {
    if (id == shell::kIdOk) {
      // The checking pass runs first; the storing pass and the end of the page follow only if
      // every value passed.
      if (store(true)) {
        store(false);
        page.EndModal(1);
      }
      // OK is always reported as handled, so a refused value keeps the page open with its messages
      // shown.
      return true;
    }
    return other ? other(id) : false;
  };
}

void TellInvalid(int number) { shell::MessageBox(ToU16(StringText(number)), shell::kMbOk); }

void FillTable(QComboBox* combo, std::span<const TableEntry> table, int32_t value) {
  // Cleared first, so filling a list again does not duplicate its entries.
  combo->clear();
  for (const TableEntry& entry : table) combo->addItem(StringText(entry.string), entry.value);
  combo->setCurrentIndex(NearestIndex(table, value));
}

int32_t ChosenValue(const QComboBox* combo, int32_t fallback) {
  // A null list, or one with nothing chosen (index -1), gives the fallback.
  return combo && combo->currentIndex() >= 0 ? combo->currentData().toInt() : fallback;
}

// ---- Retention rows ----

void DeclareRetentionRow(DialogBuilder& d, int labelString, int editId, int unitId) {
  d.Row();
  d.Label(labelString, {6, 34});
  // The up-down starts on the items range, 1 to 999, until ShowRetention or a unit change narrows
  // it.
  d.Other(editId, new UpDownEdit(1, kItemsRange), {42, 44}, 13);
  QComboBox* unit = d.Combo(unitId, {90, 64, kStretch});
  unit->addItem(StringText(kStringItems), kUnitItems);
  unit->addItem(StringText(kStringDays), kUnitDays);
}

void ShowRetention(DialogPage& page, int editId, int unitId, std::u16string_view text) {
  auto* edit = Find<UpDownEdit>(page, editId);
  auto* unit = Find<QComboBox>(page, unitId);
  // Without both controls the row stays as declared.
  if (!edit || !unit) return;
  // The up-down leaves the wheel to the dialog, as the framework's own spin boxes do.
  if (DialogControl* control = page.Control(editId)) control->kind = ControlKind::kSpinBox;
  const Retention retention = ParseRetention(text);
  edit->SetText(QString::number(retention.count));
  const auto followUnit = [edit, unit] {
    const bool items = unit->currentData().toInt() == kUnitItems;
    edit->SetRange(1, items ? kItemsRange : kDaysRange);
  };
  // The connection is tied to `edit`, so it ends when the edit is destroyed.
  QObject::connect(unit, &QComboBox::currentIndexChanged, edit, followUnit);
  unit->setCurrentIndex(retention.inItems ? kUnitItems : kUnitDays);
  // Called directly because a list already at the chosen position emits no currentIndexChanged,
  // and the range would then stay at its starting value.
  followUnit();
}

bool StoreRetention(DialogPage& page, int editId, int unitId,
                    bool (*setter)(std::u16string_view, bool), bool checkOnly) {
  auto* edit = Find<UpDownEdit>(page, editId);
  auto* unit = Find<QComboBox>(page, unitId);
  const std::u16string text =
      edit && unit ? ComposeRetention(edit->text(), unit->currentData().toInt()) : u"";
  const bool valid = !text.empty() && setter(text, checkOnly);
  // The message appears only when checking; the storing pass stays silent.
  if (!valid && checkOnly) TellInvalid(kStringInvalidExpiration);
  return valid;
}

// ---- Storage folders ----

bool CheckStorageFolder(std::u16string& path, bool (*setter)(std::u16string_view, bool),
                        bool checkOnly) {
  if (checkOnly) {
    // Only the checking pass changes the path. StoreFolder puts the changed path back on the
    // button, so the storing pass already gets "D:\News\" for a typed "D:\News".
    if (!EndsWithBackslash(path)) path += u'\\';
    std::string host;
    if (platform::HostPathFor(path, host) == platform::kErrorInvalidName) {
      // Outside the device, or no name a device folder can have.
      TellInvalid(kStringInvalidPath);
      return false;
    }
    uint32_t attributes = platform::kInvalidFileAttributes;
    // The folder counts as present only when the attributes are read without error and mark a
    // directory; a file of that name does not count.
    const bool there = platform::GetFileAttributes(path, attributes) == 0 &&
                       (attributes & platform::kFileAttributeDirectory);
    if (!there && shell::MessageBox(ToU16(StringText(kStringCreateFolder)), shell::kMbYesNo) ==
                      shell::kIdYes) {
      platform::DeviceError error = 0;
      // A failed creation only shows the system's text; the path still goes to the setter.
      if (!CreateFolderPath(path, &error)) {
        shell::MessageBox(platform::SystemErrorText(error), shell::kMbOk);
      }
    }
  }
  // A path without a trailing backslash is refused even when the setter accepts it.
  const bool valid = setter(path, checkOnly) && EndsWithBackslash(path);
  if (!valid && checkOnly) TellInvalid(kStringInvalidPath);
  return valid;
}

bool ChooseStorageFolder(FolderButton* button) {
  if (!button) return false;
  std::u16string path = ToU16(button->path());
  // ChooseFolder fills `path` in place; any answer other than 1 leaves the button unchanged.
  if (ChooseFolder(path, {}, {}) != 1) return false;
  if (!EndsWithBackslash(path)) path += u'\\';
  button->SetPath(FromU16(path));
  return true;
}

}  // namespace nubrel
