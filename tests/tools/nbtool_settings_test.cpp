// nbtool settings: every setting by its registry name, one changed through its setter and
// written alone, refusals with their reasons, and the updater's starts kept in step.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings.h"
#include "core/settings_by_name.h"
#include "platform/device.h"
#include "platform/notifications.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/utf.h"
#include "tools/nbtool_runner.h"

namespace {

namespace fs = std::filesystem;
using nbtool_test::RunTool;

// The device root is a fresh temporary directory; settings are reset before and after each test,
// and TearDown closes the registry and notification database before deleting the root.
class NbtoolSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::Device();
    char pattern[] = "/tmp/nubrel-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    platform::DeviceConfig config;
    config.root = root_;
    platform::SetDeviceConfig(config);
    nubrel::ResetSettings();
  }
  void TearDown() override {
    platform::SetHostToolOverride("NubrelUpdate", "");
    platform::SetNotifyServiceLauncher({});
    platform::CloseNotifyDatabase();
    platform::CloseRegistry();
    platform::SetDeviceConfig(saved_);
    nubrel::ResetSettings();
    fs::remove_all(root_);
  }

  // A value as the registry holds it now; 2 (missing) or another error otherwise.
  platform::DeviceError StoredDword(std::u16string_view name, uint32_t& value) {
    platform::RegistryKey key;
    // An error from opening the key is returned as it is, before any value is read.
    if (platform::DeviceError e =
            platform::RegistryOpenKey(platform::RegistryRoot::kCurrentUser, u"Software\\nubrel", key)) {
      return e;
    }
    return platform::RegistryReadDword(key, name, value);
  }

  platform::DeviceConfig saved_;
  std::string root_;
};

TEST_F(NbtoolSettingsTest, ListsEverySettingByItsRegistryName) {
  nbtool_test::ToolRun run = RunTool(root_, "settings");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The expected names come from ListNamedSettings in this process, and each must appear as a JSON
  // key in the tool's output.
  std::vector<nubrel::NamedSetting> all = nubrel::ListNamedSettings();
  ASSERT_GT(all.size(), 60u);
  for (const nubrel::NamedSetting& setting : all) {
    EXPECT_NE(run.out.find("\"" + platform::ToUtf8(setting.name) + "\": "), std::string::npos)
        << platform::ToUtf8(setting.name);
  }
  // Values of an untouched device in their exact JSON form; the trailing commas show none is the
  // last entry.
  for (const char* expected : {R"("checkNewInterval": 60,)", R"("autoUpdateType": 2,)",
                               R"("updateHours": 16777215,)", R"("showTotalCount": false,)",
                               R"("storagePath": "\\My Documents\\Channels\\",)",
                               R"("sortOrder": "16385,0,0",)", R"("proxyPassword": "",)"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected;
  }
}

TEST_F(NbtoolSettingsTest, SetChangesOneValueThroughItsSetterAndWritesNothingElse) {
  // The name is matched regardless of case, and the output echoes it in its registry spelling with
  // the new value.
  nbtool_test::ToolRun run = RunTool(root_, "settings set CHECKNEWINTERVAL 240");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "{\n  \"checkNewInterval\": 240\n}\n");
  uint32_t value = 0;
  ASSERT_EQ(StoredDword(u"checkNewInterval", value), 0u);
  EXPECT_EQ(value, 240u);
  // autoUpdateType was never set, so it must be absent from the registry: only the changed value
  // is written.
  EXPECT_EQ(StoredDword(u"autoUpdateType", value), platform::kErrorFileNotFound)
      << "other values were written too";
  std::u16string pathSpec;
  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryOpenKey(platform::RegistryRoot::kCurrentUser, u"Software\\nubrel", key), 0u);
  EXPECT_EQ(platform::RegistryReadText(key, u"pathSpec", pathSpec, 261), platform::kErrorFileNotFound)
      << "the tool must not pass itself off as the reader";

  run = RunTool(root_, "settings");
  EXPECT_NE(run.out.find(R"("checkNewInterval": 240,)"), std::string::npos);
  // sortOrder takes three comma-separated keys and is shown as a quoted string.
  run = RunTool(root_, "settings set sortOrder 3,16386,0");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(R"("sortOrder": "3,16386,0")"), std::string::npos) << run.out;
}

TEST_F(NbtoolSettingsTest, RefusedValuesSayWhyAndChangeNothing) {
  // Each case gives the arguments, the exit code (1 for a refused value, 2 for a usage error) and
  // text that must appear on standard error.
  struct Case {
    std::string args;
    int exitCode;
    const char* reason;
  } cases[] = {
      {"settings set checkNewInterval 7", 1, "refused by the setting's rule: value == -1 || InRange(value, 15, 1440)"},
      {"settings set checkNewInterval 1e3", 1, "not a whole number"},
      {"settings set updateHours 0x1000000", 1, "refused by the setting's rule"},
      {"settings set showTotalCount maybe", 1, "not 0, 1, true or false"},
      {"settings set sortOrder 1,2", 1, "not three sort keys"},
      {"settings set webBrowser ''", 1, "IsNonEmptyText"},
      {"settings set noSuchSetting 1", 1, "no setting is called that"},
      {"settings set checkNewInterval", 2, "usage: nbtool settings"},
      {"settings get checkNewInterval x", 2, "usage: nbtool settings"},
  };
  // Each refusal prints nothing on standard output; 7 fails the checkNewInterval rule because it
  // is neither -1 nor between 15 and 1440.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    nbtool_test::ToolRun run = RunTool(root_, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  uint32_t value = 0;
  // None of the refused runs stored checkNewInterval.
  EXPECT_EQ(StoredDword(u"checkNewInterval", value), platform::kErrorFileNotFound);
}

TEST_F(NbtoolSettingsTest, APasswordIsSetButNeverShown) {
  nbtool_test::ToolRun run = RunTool(root_, "settings set proxyPassword s3cret");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The value is stored but never printed; the listing shows (set) in its place, while
  // LoadSettings in this process reads the real password back.
  EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
  run = RunTool(root_, "settings");
  EXPECT_NE(run.out.find(R"x("proxyPassword": "(set)")x"), std::string::npos);
  EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
  nubrel::LoadSettings();
  EXPECT_EQ(nubrel::ProxyPassword(), u"s3cret");
}

TEST_F(NbtoolSettingsTest, SwitchingAutomaticUpdatesOffCancelsTheUpdatersStarts) {
  // The same stubs as the schedule test, so starts can be registered; TearDown clears them.
  platform::SetNotifyServiceLauncher([] { return platform::kErrorSuccess; });
  platform::SetHostToolOverride("NubrelUpdate", "/bin/true");
  platform::SystemTime later{2040, 1, 0, 1, 8, 0, 0, 0};
  ASSERT_EQ(platform::RegisterTimedStart(u"\\Windows\\NubrelUpdate.exe", &later), 0u);
  ASSERT_EQ(platform::RegisterEventStart(u"\\Windows\\NubrelUpdate.exe", 5), 0u);

  // Setting autoUpdateType to 0 must remove both the timed and the event start registered for the
  // updater.
  nbtool_test::ToolRun run = RunTool(root_, "settings set autoUpdateType 0");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<platform::TimedStart> timed;
  std::vector<platform::EventStart> events;
  ASSERT_EQ(platform::ListTimedStarts(timed), 0u);
  ASSERT_EQ(platform::ListEventStarts(events), 0u);
  EXPECT_TRUE(timed.empty());
  EXPECT_TRUE(events.empty());
}

}  // namespace
