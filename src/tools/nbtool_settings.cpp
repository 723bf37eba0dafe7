// nbtool settings: every setting of the device root by its registry name, and changing one
// through its validating setter. Changing the automatic-update mode or interval puts the
// updater's registrations in step, as closing the Options dialog does.
#include "core/settings.h"
#include "core/settings_by_name.h"
#include "platform/case_fold.h"
#include "platform/utf.h"
#include "retrieval/update_schedule.h"
#include "tools/nbtool.h"

namespace {

void WriteValue(nbtool::JsonWriter& json, const nubrel::NamedSetting& setting) {
  switch (setting.kind) {
    case nubrel::NamedSettingKind::kNumber: json.Number(setting.number); break;
    case nubrel::NamedSettingKind::kFlag: json.Bool(setting.flag); break;
    case nubrel::NamedSettingKind::kPassword:
      // Whether one is set, never the password: the output may end up anywhere.
      json.String(setting.flag ? "(set)" : "");
      break;
    case nubrel::NamedSettingKind::kText:
    case nubrel::NamedSettingKind::kSortOrder: json.String(setting.text); break;
  }
}

int PrintSettings(std::u16string_view only) {
  nbtool::JsonWriter json(stdout, true);
  json.BeginObject();
  for (const nubrel::NamedSetting& setting : nubrel::ListNamedSettings()) {
    if (!only.empty() && !platform::SameDeviceName(setting.name, only)) continue;
    json.Key(platform::ToUtf8(setting.name));
    WriteValue(json, setting);
  }
  json.EndObject();
  json.EndLine();
  return 0;
}

int RunSettings(const std::vector<std::string>& args) {
  nubrel::LoadSettings();
  if (args.empty()) return PrintSettings({});
  if (args.size() != 3 || args[0] != "set") return nbtool::Usage("settings");

  const std::u16string name = platform::FromUtf8(args[1]);
  std::u16string reason;
  switch (nubrel::SetSettingByName(name, platform::FromUtf8(args[2]), &reason)) {
    case nubrel::SetByNameResult::kStored: break;
    case nubrel::SetByNameResult::kUnknownName:
      return nbtool::Fail("settings", args[1] + ": " + platform::ToUtf8(reason));
    default:
      return nbtool::Fail("settings", args[1] + " " + args[2] + ": " + platform::ToUtf8(reason));
  }
  if (platform::SameDeviceName(name, u"autoUpdateType") ||
      platform::SameDeviceName(name, u"checkNewInterval")) {
    nubrel::RegisterUpdaterSchedule();
  }
  return PrintSettings(name);
}

}  // namespace

NBTOOL_COMMAND("settings", "[set NAME VALUE]",
               "Print every setting by its registry name, or change one through its setter.",
               RunSettings);
