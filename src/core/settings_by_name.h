// Every setting by its registry name, as a tool or a script sees them: listed with their values,
// and changed one at a time through their own validating setters, so that a reader can be
// configured without its dialogs (nbtool settings). The record and its rules are settings.h's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nubrel {

enum class NamedSettingKind {
  kNumber,     // a DWORD: `number` (signed for the settings where -1 means "never")
  kFlag,       // 0 or 1: `flag`
  kText,       // `text`
  kPassword,   // set or not: `flag`; the text itself is never listed
  kSortOrder,  // `text`, "k1,k2,k3"
};

struct NamedSetting {
  std::u16string_view name;  // the registry value's name
  NamedSettingKind kind = NamedSettingKind::kNumber;
  int64_t number = 0;
  bool flag = false;
  std::u16string text;
};

// Every value of the live record, in the order the reader saves them.
std::vector<NamedSetting> ListNamedSettings();

enum class SetByNameResult {
  kStored,       // valid, stored in the record and written to the registry
  kUnknownName,  // no setting of that name
  kMalformed,    // not a value of the setting's kind (reason says which)
  kRefused,      // of the right kind, but the setting's rule refuses it
  kNotWritten,   // stored in the record, but the registry could not be written
};

// Changes one setting: the name compared without regard to case; the text read as the setting's
// kind (numbers in decimal or with "0x"; flags 0, 1, true, false; sort keys "k1,k2,k3"), checked
// by the setter first and stored only when valid, then that one value written to the registry
// under "Software\nubrel" (nothing else is written). reason (optional) receives why a value was
// not stored, in words for a person.
[[nodiscard]]
SetByNameResult SetSettingByName(std::u16string_view name, std::u16string_view text,
                                 std::u16string* reason = nullptr);

}  // namespace nubrel
