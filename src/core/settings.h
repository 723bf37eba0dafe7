// The reader's preferences: the process-wide `Settings` record, one getter and one validating
// setter per value, and `LoadSettings`/`SaveSettings` against HKEY_CURRENT_USER
// "Software\nubrel". Values other parts of the reader keep under that key ("initialOutline",
// "initialItem", "startupTip") are not here; neither is composing retention texts in the options
// dialogs.
// Every value, its default and what its setter accepts are one row of settings_fields.h, from
// which the record, the getters and the setters here are made. The checks and setters live in
// settings_values.cpp, the registry side in settings_registry.cpp.
//
// Threads: only the interface thread writes (load, options dialogs, themes); any thread reads.
// Numbers and flags are std::atomic words (a worker reads a whole old or whole new value).
// Texts are SettingText: the getter copies the text under that text's own small mutex, so a
// worker never sees a text half-replaced and never holds a pointer into a text that goes away.
// The three sort keys are one SettingValue for the same reason.
//
// Setter convention: SetX(value, checkOnly) returns whether the value is valid and stores it only
// when it is valid and checkOnly is false. Exception: the two storage-path setters store their
// value whatever it is (when checkOnly is false) and only report whether it ends in "\".
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace nubrel {

// ---- Value types ----

// A value any thread may read while the interface thread replaces it: reads copy under a lock.
template <typename T>
class SettingValue {
 public:
  SettingValue() = default;
  explicit SettingValue(T value) : value_(std::move(value)) {}
  SettingValue(const SettingValue&) = delete;
  SettingValue& operator=(const SettingValue&) = delete;

  T Get() const {
    std::lock_guard<std::mutex> hold(lock_);
    return value_;
  }
  void Set(T value) {
    std::lock_guard<std::mutex> hold(lock_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex lock_;  // guards value_ only; held for one copy, never across calls
  T value_{};
};

using SettingText = SettingValue<std::u16string>;

// Item sort keys, primary first. A key is 1 to 7, optionally plus kSortDirectionFlag; 0 is none.
using SortKeys = std::array<int32_t, 3>;
inline constexpr int32_t kSortDirectionFlag = 0x4000;

// Text settings are read from the registry into buffers of this many characters, the zero
// included: a stored text of more than kSettingTextChars - 1 characters counts as missing, so
// the text setters refuse such texts too (they could be saved but never loaded again).
inline constexpr size_t kSettingTextChars = 261;

// A retention text ("15i", "2d") read: `count` items when `inItems`, else `count` days.
struct Retention {
  int32_t count = 0;
  bool inItems = false;
};

// The three choices of "htmlOptimizer" (stored as the user typed them; compared without case).
enum class HtmlOptimizerKind { kNone, kGoogleMobile, kSkweezer };

// ---- Value kinds ----

// The kinds of the table's rows (settings_fields.h): how each is held, read and offered.
enum class SettingKind { kInt, kUint, kFlag, kText, kFolder, kPassword, kSortOrder };

template <SettingKind K>
struct SettingTraits;
template <typename FieldT, typename ValueT, typename ParamT = ValueT, typename CheckedT = ValueT>
struct SettingTraitsOf {
  using Field = FieldT;      // the record's field
  using Value = ValueT;      // what the getter returns
  using Param = ParamT;      // what the setter takes
  using Checked = CheckedT;  // the copy the setter's rule checks (and may normalise)
};
template <>
struct SettingTraits<SettingKind::kInt> : SettingTraitsOf<std::atomic<int32_t>, int32_t> {};
template <>
struct SettingTraits<SettingKind::kUint> : SettingTraitsOf<std::atomic<uint32_t>, uint32_t> {};
template <>
struct SettingTraits<SettingKind::kFlag> : SettingTraitsOf<std::atomic<bool>, bool> {};
template <>
struct SettingTraits<SettingKind::kText>
    : SettingTraitsOf<SettingText, std::u16string, std::u16string_view, std::u16string_view> {};
template <>
struct SettingTraits<SettingKind::kFolder> : SettingTraits<SettingKind::kText> {};
template <>
struct SettingTraits<SettingKind::kPassword> : SettingTraits<SettingKind::kText> {};
template <>
struct SettingTraits<SettingKind::kSortOrder>
    : SettingTraitsOf<SettingValue<SortKeys>, SortKeys, const SortKeys&, SortKeys> {};

template <typename T>
T ReadSetting(const std::atomic<T>& field) {
  return field.load();
}
template <typename T>
T ReadSetting(const SettingValue<T>& field) {
  return field.Get();
}

// ---- The record ----

// One field per registry value, named as the value, in the table's order; the initialisers are
// the defaults. Written by the interface thread only (LoadSettings, setters, ResetSettings);
// read anywhere.
struct Settings {
#define NUBREL_SETTING(kind, field, Name, initial, getter, rule) \
  SettingTraits<SettingKind::k##kind>::Field field{initial};
#include "core/settings_fields.h"
};

// ---- Life ----

// The process-wide record. Never fails; holds the defaults until LoadSettings runs.
const Settings& GetSettings();
// Every value back to its default, "proxyEnabled" 0 (tests; also what a missing key gives).
void ResetSettings();

// Fills the record from the registry key (interface thread, at main-window creation). A missing
// key gives all defaults; a missing value, one of the wrong type or size, or one its setter
// refuses gives that value's default.
void LoadSettings();
// Writes the record, with "pathSpec" (this program's path) and "itemsUnRead" (itemsUnread, the
// tree's total unread count, which the caller counts), in the save order. When the key cannot
// be made nothing is written; returns whether every value was written.
[[nodiscard]] bool SaveSettings(int32_t itemsUnread);

// The key's path below HKEY_CURRENT_USER ("Software\nubrel").
std::u16string SettingsKeyPath();

// ---- Reading retention and optimiser texts ----

// The leading number of a retention text and whether it ends in "i" (items) or not (days).
Retention ParseRetention(std::u16string_view text);
// "htmlOptimizer" as a choice; an unknown text (the setter refuses those) reads as kNone.
HtmlOptimizerKind HtmlOptimizerChoice();

// ---- Getters ----
// One per value, named as its row (Plain rows); RetrievalFolder is its own.

#define NUBREL_SETTING(kind, field, Name, initial, getter, rule) \
  NUBREL_SETTING_GETTER_##getter(kind, field, Name)
#define NUBREL_SETTING_GETTER_Plain(kind, field, Name)     \
  inline SettingTraits<SettingKind::k##kind>::Value Name() { \
    return ReadSetting(GetSettings().field);                 \
  }
#define NUBREL_SETTING_GETTER_Own(kind, field, Name)
#include "core/settings_fields.h"
#undef NUBREL_SETTING_GETTER_Plain
#undef NUBREL_SETTING_GETTER_Own

// The folder automatic updates refresh. A stored 0 means the root: it is replaced by rootId
// (and rootId returned), so the next save writes the root's id.
uint32_t RetrievalFolder(uint32_t rootId);

// ---- Setters (interface thread) ----
// SetName(value, checkOnly) for every row: whether the row's rule accepts the value, which is
// stored (as the rule left it) only when valid and checkOnly is false; Folder rows store it
// whatever the answer. Texts of more than kSettingTextChars - 1 characters, or holding a zero
// character, are refused.

#define NUBREL_SETTING(kind, field, Name, initial, getter, rule) \
  bool Set##Name(SettingTraits<SettingKind::k##kind>::Param value, bool checkOnly);
#include "core/settings_fields.h"

}  // namespace nubrel
