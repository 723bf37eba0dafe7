// The settings record itself: defaults, the checks behind every setter, the setters, and the
// table that names each field for the registry side, the last two made from the rows of
// settings_fields.h. Reading and writing the registry is settings_registry.cpp's.
//
// Map:  Checks (what the rows' rules call)  ·  Storing (the one setter body)  ·  Record (the
//       instance, defaults, sort-key text)  ·  Setters (made from the table)  ·  Derived
//       readings (RetrievalFolder, ParseRetention, HtmlOptimizerChoice)  ·  Field table (name,
//       field and setter of every value, made from the table; ResetSettings)
#include <algorithm>
#include <climits>

#include "core/settings.h"
#include "core/settings_detail.h"
#include "shared/text.h"

namespace nubrel {

using settings_detail::FieldKind;
using settings_detail::MutableSettings;
using settings_detail::SettingField;

// ---- Checks ----

namespace {

bool InRange(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

bool IsSecondsOrNever(int32_t value) { return value == -1 || InRange(value, 0, 60); }

// Any text the registry can give back as it was stored: one that fits the 261-character read
// buffer with its zero, and holds no zero of its own (the read would end there).
bool IsStorableText(std::u16string_view value) {
  return value.size() < kSettingTextChars && value.find(u'\0') == std::u16string_view::npos;
}

bool IsNonEmptyText(std::u16string_view value) { return !value.empty() && IsStorableText(value); }

bool IsRetentionText(std::u16string_view value) {
  if (!IsStorableText(value)) return false;
  size_t digits = 0;
  const int64_t count = LeadingInteger(value, &digits);
  if (digits == 0) return false;
  return value.back() == u'i' ? InRange(count, 1, 999) : InRange(count, 1, 31);
}

bool IsDaysText(std::u16string_view value) {
  if (!IsStorableText(value)) return false;
  size_t digits = 0;
  const int64_t count = LeadingInteger(value, &digits);
  return digits != 0 && InRange(count, 1, 31);
}

bool IsFolderPath(std::u16string_view value) {
  return IsStorableText(value) && !value.empty() && value.back() == u'\\';
}

bool IsOptimizerName(std::u16string_view value) {
  return EqualsNoCase(value, u"None") || EqualsNoCase(value, u"Google Mobile") ||
         EqualsNoCase(value, u"Skweezer");
}

// Whole points (below 10) become tenths; the result must be 6 to 16 points.
bool NormalizeFontSize(int32_t& value) {
  if (value < 10) {
    if (value < -1000) return false;  // no overflow on the way to a certain refusal
    value *= 10;
  }
  return InRange(value, 60, 160);
}

bool IsSortKey(int32_t key) {
  const int32_t base = key & ~kSortDirectionFlag;
  return InRange(base, 1, 7);
}

bool IsSortOrder(const SortKeys& keys) {
  if (!IsSortKey(keys[0])) return false;
  if (keys[1] != 0 && !IsSortKey(keys[1])) return false;
  if (keys[2] == 0) return true;
  return IsSortKey(keys[1]) && IsSortKey(keys[2]);
}

// ---- Storing ----

template <typename T>
void Put(std::atomic<T>& field, T value) {
  field.store(value);
}
void Put(SettingText& field, std::u16string_view value) { field.Set(std::u16string(value)); }
void Put(SettingValue<SortKeys>& field, const SortKeys& value) { field.Set(value); }

// Every setter: the row's rule checks (and may normalise) a copy of the value, which is stored
// when valid and not checkOnly. The storage folders are kept even when the rule refuses them (the
// options dialog shows the user what was typed); only the answer says whether it would be
// accepted at the next load.
template <SettingKind K, typename Field, typename Rule>
bool Store(Field Settings::*field, typename SettingTraits<K>::Param value, bool checkOnly,
           Rule rule) {
  typename SettingTraits<K>::Checked checked = value;
  const bool valid = rule(checked);
  if (!checkOnly && (valid || K == SettingKind::kFolder)) Put(MutableSettings().*field, checked);
  return valid;
}

}  // namespace

// ---- Record ----

namespace settings_detail {

Settings& MutableSettings() {
  static Settings settings;
  return settings;
}

const Settings& DefaultSettings() {
  static const Settings defaults;
  return defaults;
}

std::u16string FormatSortOrder(const SortKeys& keys) {
  return FormatDecimal(keys[0]) + u"," + FormatDecimal(keys[1]) + u"," + FormatDecimal(keys[2]);
}

SortKeys ParseSortOrder(std::u16string_view text) {
  SortKeys keys{0, 0, 0};
  for (int32_t& key : keys) {
    if (text.empty()) break;
    const size_t comma = text.find(u',');
    const int64_t number = LeadingInteger(text.substr(0, comma));
    // Out of int32_t's range cannot be a key; -1 keeps it refused rather than wrapped into one.
    key = InRange(number, INT32_MIN, INT32_MAX) ? static_cast<int32_t>(number) : -1;
    text = comma == std::u16string_view::npos ? std::u16string_view() : text.substr(comma + 1);
  }
  return keys;
}

}  // namespace settings_detail

const Settings& GetSettings() { return MutableSettings(); }

// ---- Setters ----

#define NUBREL_SETTING(kind, field, Name, initial, getter, rule)                             \
  bool Set##Name(SettingTraits<SettingKind::k##kind>::Param value, bool checkOnly) {        \
    using Checked = SettingTraits<SettingKind::k##kind>::Checked;                           \
    return Store<SettingKind::k##kind>(&Settings::field, value, checkOnly,                  \
                                       []([[maybe_unused]] Checked& value) { return rule; }); \
  }
#include "core/settings_fields.h"

// ---- Derived readings ----

uint32_t RetrievalFolder(uint32_t rootId) {
  uint32_t stored = MutableSettings().retrievalFolder.load();
  if (stored != 0) return stored;
  // Only a 0 is replaced: a folder the user picked meanwhile wins.
  MutableSettings().retrievalFolder.compare_exchange_strong(stored, rootId);
  return MutableSettings().retrievalFolder.load();
}

Retention ParseRetention(std::u16string_view text) {
  Retention retention;
  const int64_t count = LeadingInteger(text);
  retention.count = static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
  retention.inItems = !text.empty() && text.back() == u'i';
  return retention;
}

HtmlOptimizerKind HtmlOptimizerChoice() {
  const std::u16string choice = HtmlOptimizer();
  if (EqualsNoCase(choice, u"Google Mobile")) return HtmlOptimizerKind::kGoogleMobile;
  if (EqualsNoCase(choice, u"Skweezer")) return HtmlOptimizerKind::kSkweezer;
  return HtmlOptimizerKind::kNone;
}

// ---- Field table ----

namespace settings_detail {
namespace {

// The registry entry of each kind of row. Flags load without their setter (any value is one),
// and the sort order has its own field, so neither entry names a setter.
constexpr SettingField IntEntry(std::u16string_view name, std::atomic<int32_t> Settings::*field,
                                bool (*set)(int32_t, bool)) {
  SettingField f{name, FieldKind::kInt};
  f.intField = field;
  f.setInt = set;
  return f;
}
constexpr SettingField UintEntry(std::u16string_view name, std::atomic<uint32_t> Settings::*field,
                                 bool (*set)(uint32_t, bool)) {
  SettingField f{name, FieldKind::kUint};
  f.uintField = field;
  f.setUint = set;
  return f;
}
constexpr SettingField FlagEntry(std::u16string_view name, std::atomic<bool> Settings::*field,
                                 bool (*)(bool, bool)) {
  SettingField f{name, FieldKind::kFlag};
  f.flagField = field;
  return f;
}
constexpr SettingField TextEntry(std::u16string_view name, SettingText Settings::*field,
                                 bool (*set)(std::u16string_view, bool),
                                 FieldKind kind = FieldKind::kText) {
  SettingField f{name, kind};
  f.textField = field;
  f.setText = set;
  return f;
}
constexpr SettingField FolderEntry(std::u16string_view name, SettingText Settings::*field,
                                   bool (*set)(std::u16string_view, bool)) {
  return TextEntry(name, field, set);
}
constexpr SettingField PasswordEntry(std::u16string_view name, SettingText Settings::*field,
                                     bool (*set)(std::u16string_view, bool)) {
  return TextEntry(name, field, set, FieldKind::kPassword);
}
constexpr SettingField SortOrderEntry(std::u16string_view name, SettingValue<SortKeys> Settings::*,
                                      bool (*)(const SortKeys&, bool)) {
  return SettingField{name, FieldKind::kSortOrder};
}

// The save order is the table's.
const SettingField kFields[] = {
#define NUBREL_SETTING(kind, field, Name, initial, getter, rule) \
  kind##Entry(u"" #field, &Settings::field, Set##Name),
#include "core/settings_fields.h"
};

}  // namespace

std::span<const SettingField> SettingFields() { return kFields; }

void ResetField(const SettingField& field) {
  Settings& live = MutableSettings();
  const Settings& defaults = DefaultSettings();
  switch (field.kind) {
    case FieldKind::kInt:
      (live.*field.intField).store((defaults.*field.intField).load());
      break;
    case FieldKind::kUint:
      (live.*field.uintField).store((defaults.*field.uintField).load());
      break;
    case FieldKind::kFlag:
      (live.*field.flagField).store((defaults.*field.flagField).load());
      break;
    case FieldKind::kText:
    case FieldKind::kPassword:
      (live.*field.textField).Set((defaults.*field.textField).Get());
      break;
    case FieldKind::kSortOrder:
      live.sortOrder.Set(defaults.sortOrder.Get());
      break;
  }
}

}  // namespace settings_detail

void ResetSettings() {
  for (const SettingField& field : settings_detail::SettingFields()) {
    settings_detail::ResetField(field);
  }
}

}  // namespace nubrel
