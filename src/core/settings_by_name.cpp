// Settings by their registry names; see settings_by_name.h.
#include "core/settings_by_name.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/settings_detail.h"
#include "platform/case_fold.h"
#include "platform/utf.h"

namespace nubrel {

namespace {

using settings_detail::FieldKind;
using settings_detail::SettingField;

// Each setting's rule as the table writes it, which is the most exact reason a refusal can give.
struct RuleText {
  std::u16string_view name;
  const char* rule;
};
// Made from the same table as the fields. The field name is turned into text and paired with its
// rule's source text.
constexpr RuleText kRules[] = {
#define NUBREL_SETTING(kind, field, Name, initial, getter, rule) {u"" #field, #rule},
#include "core/settings_fields.h"
};

std::u16string RefusalReason(std::u16string_view name) {
  for (const RuleText& rule : kRules) {
    // Matches exactly, because callers pass the name taken from the table.
    if (rule.name == name) return u"refused by the setting's rule: " + platform::FromUtf8(rule.rule);
  }
  return u"refused by the setting's rule";
}

const SettingField* FindField(std::u16string_view name) {
  for (const SettingField& field : settings_detail::SettingFields()) {
    // A name is looked up with SameDeviceName, so the caller's spelling need not match the table's
    // exactly.
    if (platform::SameDeviceName(field.name, name)) return &field;
  }
  return nullptr;
}

// A whole number in decimal (with an optional minus) or hexadecimal after "0x".
bool ParseNumber(std::u16string_view text, int64_t& value) {
  std::string utf8 = platform::ToUtf8(text);
  // Longer texts are refused before parsing.
  if (utf8.empty() || utf8.size() > 24) return false;
  // A hexadecimal number needs at least one digit after "0x". "-0x10" parses as decimal, stops at
  // 'x' and is refused.
  const bool hex = utf8.size() > 2 && utf8[0] == '0' && (utf8[1] == 'x' || utf8[1] == 'X');
  char* end = nullptr;
  errno = 0;
  long long parsed = std::strtoll(utf8.c_str(), &end, hex ? 16 : 10);
  // strtoll would skip leading blanks and accept '+', so both are refused here. A trailing
  // character, as in "5 ", or an overflow that sets ERANGE also refuses the text. For example,
  // "0x1F" gives 31.
  if (errno != 0 || end == utf8.c_str() || *end != '\0' || utf8[0] == ' ' || utf8[0] == '+') {
    return false;
  }
  value = parsed;
  return true;
}

bool ParseFlag(std::u16string_view text, bool& value) {
  // Accepts exactly "1"/"0", or the words compared through SameDeviceName.
  if (text == u"1" || platform::SameDeviceName(text, u"true")) {
    value = true;
  } else if (text == u"0" || platform::SameDeviceName(text, u"false")) {
    value = false;
  } else {
    return false;
  }
  return true;
}

// Three numbers joined by ",", each 0 or a key 1..7 with or without the direction flag.
bool ParseSortKeys(std::u16string_view text, SortKeys& keys) {
  size_t at = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    size_t end = text.find(u',', at);
    // A comma must follow each of the first two keys and must not follow the third. "1,2" fails at
    // the second key, and "1,2,3,4" fails at the third.
    if ((end == std::u16string_view::npos) != (i + 1 == keys.size())) return false;
    int64_t key = 0;
    if (!ParseNumber(text.substr(at, end == std::u16string_view::npos ? end : end - at), key) ||
        key < 0 || key > INT32_MAX) {
      return false;
    }
    keys[i] = static_cast<int32_t>(key);
    at = end + 1;
  }
  return true;
}

SetByNameResult Fail(SetByNameResult result, std::u16string* reason, std::u16string text) {
  // The reason is written only when the caller asked for one.
  if (reason) *reason = std::move(text);
  return result;
}

}  // namespace

std::vector<NamedSetting> ListNamedSettings() {
  const Settings& live = GetSettings();
  std::vector<NamedSetting> list;
  for (const SettingField& field : settings_detail::SettingFields()) {
    NamedSetting setting;
    setting.name = field.name;
    switch (field.kind) {
      case FieldKind::kInt:
        // Number rows keep NamedSetting's default kind and set only the number.
        setting.number = (live.*field.intField).load();
        break;
      case FieldKind::kUint:
        setting.number = (live.*field.uintField).load();
        break;
      case FieldKind::kFlag:
        setting.kind = NamedSettingKind::kFlag;
        setting.flag = (live.*field.flagField).load();
        break;
      case FieldKind::kText:
        setting.kind = NamedSettingKind::kText;
        setting.text = (live.*field.textField).Get();
        break;
      case FieldKind::kPassword:
        setting.kind = NamedSettingKind::kPassword;
        // A password is listed only as whether one is set. Its text never leaves the record.
        setting.flag = !(live.*field.textField).Get().empty();
        break;
      case FieldKind::kSortOrder:
        setting.kind = NamedSettingKind::kSortOrder;
        setting.text = settings_detail::FormatSortOrder(live.sortOrder.Get());
        break;
    }
    list.push_back(std::move(setting));
  }
  return list;
}

SetByNameResult SetSettingByName(std::u16string_view name, std::u16string_view text,
                                 std::u16string* reason) {
  const SettingField* field = FindField(name);
  if (!field) return Fail(SetByNameResult::kUnknownName, reason, u"no setting is called that");
  // Worked out before the switch so that every refusal below can give the table's rule text.
  const std::u16string refused = RefusalReason(field->name);
  Settings& live = settings_detail::MutableSettings();
  switch (field->kind) {
    case FieldKind::kInt: {
      int64_t value = 0;
      // The range is checked before narrowing, so a text such as "3000000000" counts as malformed
      // rather than wrapping around.
      if (!ParseNumber(text, value) || value < INT32_MIN || value > INT32_MAX) {
        return Fail(SetByNameResult::kMalformed, reason, u"not a whole number");
      }
      // Checks first and stores second: the rule sees the value once with checkOnly, and only an
      // accepted value is stored.
      if (!field->setInt(static_cast<int32_t>(value), true)) {
        return Fail(SetByNameResult::kRefused, reason, refused);
      }
      field->setInt(static_cast<int32_t>(value), false);
      break;
    }
    case FieldKind::kUint: {
      int64_t value = 0;
      // -1 is taken for the all-ones value a DWORD shows as.
      if (!ParseNumber(text, value) || value < -1 || value > UINT32_MAX) {
        return Fail(SetByNameResult::kMalformed, reason, u"not a whole number from 0 to 4294967295");
      }
      // The cast turns -1 into 4294967295.
      const uint32_t word = static_cast<uint32_t>(value);
      if (!field->setUint(word, true)) return Fail(SetByNameResult::kRefused, reason, refused);
      field->setUint(word, false);
      break;
    }
    case FieldKind::kFlag: {
      bool value = false;
      if (!ParseFlag(text, value)) {
        return Fail(SetByNameResult::kMalformed, reason, u"not 0, 1, true or false");
      }
      (live.*field->flagField).store(value);
      break;
    }
    case FieldKind::kText:
    case FieldKind::kPassword:
      // A folder's setter stores what it refuses (the dialog shows what was typed); asked
      // first, a refused folder is never stored here.
      if (!field->setText(text, true)) return Fail(SetByNameResult::kRefused, reason, refused);
      field->setText(text, false);
      break;
    case FieldKind::kSortOrder: {
      SortKeys keys{};
      if (!ParseSortKeys(text, keys)) {
        return Fail(SetByNameResult::kMalformed, reason, u"not three sort keys \"k1,k2,k3\"");
      }
      if (!SetSortOrder(keys, true)) return Fail(SetByNameResult::kRefused, reason, refused);
      SetSortOrder(keys, false);
      break;
    }
  }
  // Only this one value is written back. When the write fails, the new value stays in the record
  // even though kNotWritten is returned.
  if (!settings_detail::SaveOneSetting(*field)) {
    return Fail(SetByNameResult::kNotWritten, reason, u"the registry could not be written");
  }
  return SetByNameResult::kStored;
}

}  // namespace nubrel
