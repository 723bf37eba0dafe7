// The windowless start-up steps on a throw-away device: the selection kept between runs, the
// first-start tip, the storage-folder question loop (including a missing storage card that must
// never be replaced by a folder), where the default list is, and the messages of a start-up
// without a tree. Loading the list itself is tested in tests/ui/startup_list_test.cpp.
#include "core/startup_state.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/string_table.h"
#include "platform/registry.h"
#include "platform/utf.h"
#include "shared/temp_device.h"

namespace nubrel {
namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using testing::HostExists;
using testing::HostIsFolder;
using testing::WriteHostFile;

// One question the start-up asked, and the answer the script gave.
struct Asked {
  // The whole message-box text, built as a std::u16string from the view passed in, so it can be
  // checked after the call returns.
  std::u16string text;
  // The button and icon flags the box was shown with; the tests compare them to kBoxYesNoCancel |
  // kBoxIconQuestion or to kBoxOk.
  uint32_t flags;
};

// Answers boxes from a script (Cancel once it runs out) and the folder chooser from another
// (cancelled once it runs out), recording every question.
class ScriptedPrompts {
 public:
  // Each message box takes the front answer. Once the queue is empty every further box gets
  // kAnswerCancel, which ends the storage-folder loop so a test cannot spin forever.
  std::deque<int> answers;
  // Each successful chooser call replaces the path with the front folder and pops it. When the
  // queue is empty the chooser returns false, as a cancelled chooser would.
  std::deque<std::u16string> folders;
  std::vector<Asked> asked;
  // The path each chooser call started from, recorded before it is overwritten, so a test can
  // check that the chooser opens at the stored location.
  std::vector<std::u16string> chooserStarts;

  // Both lambdas capture this, so the ScriptedPrompts object must outlive every use of the
  // returned prompts. Each test keeps it as a local across its EnsureStorageFolder call.
  StartupPrompts Prompts() {
    StartupPrompts prompts;
    prompts.messageBox = [this](std::u16string_view text, uint32_t flags) {
      asked.push_back({std::u16string(text), flags});
      if (answers.empty()) return kAnswerCancel;
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    };
    prompts.chooseFolder = [this](std::u16string& path) {
      chooserStarts.push_back(path);
      if (folders.empty()) return false;
      path = folders.front();
      folders.pop_front();
      return true;
    };
    return prompts;
  }
};

class StartupStateTest : public ::testing::Test {
 protected:
  // device_ is built before SetUp runs, so its validity is checked first. The registry and
  // settings are then reset, so tests that assert the key is absent begin with no settings.
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    platform::CloseRegistry();
    ResetSettings();
  }
  void TearDown() override {
    platform::CloseRegistry();
    ResetSettings();
  }

  // Creates the settings key if it is absent (0 is the success result checked here) and returns
  // it, so a test can write values of chosen types under it.
  RegistryKey SettingsKey() {
    RegistryKey key;
    EXPECT_EQ(platform::RegistryCreateKey(RegistryRoot::kCurrentUser, SettingsKeyPath(), key), 0u);
    return key;
  }
  // Only opens and never creates the key, so it can tell whether the code under test made it.
  bool KeyExists() {
    RegistryKey key;
    return platform::RegistryOpenKey(RegistryRoot::kCurrentUser, SettingsKeyPath(), key) == 0;
  }

  testing::TempDevice device_;
};

// ---- Command line ----

TEST_F(StartupStateTest, UpdateAllIsACaseSensitiveSubstringOfTheCommandLine) {
  // A match is case-sensitive and may sit anywhere: "xUpdateAllx" matches, while "updateall",
  // "Update All" and the empty line do not.
  struct Row {
    std::u16string_view line;
    bool expected;
  } rows[] = {{u"UpdateAll", true},      {u"-x UpdateAll -y", true}, {u"xUpdateAllx", true},
              {u"updateall", false},     {u"Update All", false},     {u"", false}};
  for (const Row& row : rows) {
    // SCOPED_TRACE takes UTF-8, so the failing row's line is converted before it is named in the
    // report.
    SCOPED_TRACE(platform::ToUtf8(row.line));
    EXPECT_EQ(CommandLineHasUpdateAll(row.line), row.expected);
  }
}

// ---- Selection ----

TEST_F(StartupStateTest, SavedSelectionRoundTripsAndCreatesTheKey) {
  // Before anything is saved the key is absent and both fields read 0, the value for no selection.
  ASSERT_FALSE(KeyExists());
  EXPECT_EQ(ReadSavedSelection().outline, 0u);
  EXPECT_EQ(ReadSavedSelection().item, 0u);
  // Both values set high bits, so a value cut to 16 bits or fewer would not round-trip.
  ASSERT_TRUE(SaveSelection(0xCAFEF00Du, 0x12345678u));
  EXPECT_TRUE(KeyExists());
  const SavedSelection saved = ReadSavedSelection();
  EXPECT_EQ(saved.outline, 0xCAFEF00Du);
  EXPECT_EQ(saved.item, 0x12345678u);
}

TEST_F(StartupStateTest, AnItemIsRestoredOnlyWithItsOutline) {
  struct Row {
    const char* name;
    uint32_t outline, item;
    uint32_t restoredOutline, restoredItem;
  } rows[] = {
      {"both", 5, 7, 5, 7},
      {"outline only", 5, 0, 5, 0},
      {"item without outline", 0, 7, 0, 0},
      {"neither", 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All rows write to the same key, and each SaveSelection overwrites both values. For the row
    // outline 0, item 7, the stored item is 7 but the restored pair is 0, 0.
    ASSERT_TRUE(SaveSelection(row.outline, row.item));
    const SavedSelection restored = SelectionToRestore();
    EXPECT_EQ(restored.outline, row.restoredOutline);
    EXPECT_EQ(restored.item, row.restoredItem);
  }
}

TEST_F(StartupStateTest, ASelectionValueOfTheWrongTypeReadsAsNone) {
  RegistryKey key = SettingsKey();
  // initialOutline is written as text rather than a DWORD, so it reads as 0 while the DWORD item
  // still reads 9. SelectionToRestore then drops the item because there is no outline.
  ASSERT_EQ(platform::RegistryWriteText(key, u"initialOutline", u"5"), 0u);
  ASSERT_EQ(platform::RegistryWriteDword(key, u"initialItem", 9), 0u);
  EXPECT_EQ(ReadSavedSelection().outline, 0u);
  EXPECT_EQ(ReadSavedSelection().item, 9u);
  EXPECT_EQ(SelectionToRestore().item, 0u);
}

// ---- Start-up tip ----

TEST_F(StartupStateTest, TheTipIsShownOnceWhenItsValueIsAbsent) {
  // The key must exist first: without it the tip is skipped entirely, as the test below shows.
  RegistryKey key = SettingsKey();
  std::vector<std::u16string> shown;
  auto show = [&shown](std::u16string_view tip) { shown.emplace_back(tip); };
  // The first call finds no startupTip value, shows string 1000 and stores 0, so the second call
  // shows nothing and returns false.
  EXPECT_TRUE(ShowStartupTip(show));
  EXPECT_FALSE(ShowStartupTip(show));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], LoadStringText(1000));
  // 99 differs from the expected 0, so a read that leaves value untouched cannot pass.
  uint32_t value = 99;
  ASSERT_EQ(platform::RegistryReadDword(key, u"startupTip", value), 0u);
  EXPECT_EQ(value, 0u);
}

TEST_F(StartupStateTest, TheTipFollowsItsStoredValue) {
  struct Row {
    const char* name;
    uint32_t stored;
    bool shown;
  } rows[] = {{"zero", 0, false}, {"one", 1, true}, {"the absent value", 1000, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RegistryKey key = SettingsKey();
    ASSERT_EQ(platform::RegistryWriteDword(key, u"startupTip", row.stored), 0u);
    int calls = 0;
    EXPECT_EQ(ShowStartupTip([&calls](std::u16string_view) { ++calls; }), row.shown);
    EXPECT_EQ(calls, row.shown ? 1 : 0);
    uint32_t after = 99;
    ASSERT_EQ(platform::RegistryReadDword(key, u"startupTip", after), 0u);
    EXPECT_EQ(after, 0u);
  }
}

// With no settings key, ShowStartupTip returns false, never calls show and does not create the
// key.
TEST_F(StartupStateTest, WithoutTheKeyTheTipIsSkippedAndNoKeyIsMade) {
  int calls = 0;
  EXPECT_FALSE(ShowStartupTip([&calls](std::u16string_view) { ++calls; }));
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(KeyExists());
}

// ---- Storage folders ----

TEST_F(StartupStateTest, AnExistingStorageFolderAsksNothing) {
  ASSERT_TRUE(SetStoragePath(u"\\Here\\", false));
  // The folder exists on the host side of the device, so EnsureStorageFolder returns true without
  // showing any box.
  std::filesystem::create_directories(device_.Host("Here"));
  ScriptedPrompts script;
  EXPECT_TRUE(EnsureStorageFolder(StorageKind::kChannel, script.Prompts()));
  EXPECT_TRUE(script.asked.empty());
}

TEST_F(StartupStateTest, YesCreatesTheWholeStoragePath) {
  ASSERT_TRUE(SetEnclosureStoragePath(u"\\My Documents\\Pods\\Deep\\", false));
  ScriptedPrompts script;
  // A single Yes creates all three nested levels, not only the last one.
  script.answers = {kAnswerYes};
  EXPECT_TRUE(EnsureStorageFolder(StorageKind::kPodcast, script.Prompts()));
  EXPECT_TRUE(HostIsFolder(device_.Host("My Documents/Pods/Deep")));
  ASSERT_EQ(script.asked.size(), 1u);
  // The question names the kind, podcast here, and the stored path with its trailing backslash.
  EXPECT_EQ(script.asked[0].text,
            u"The podcast storage location of \\My Documents\\Pods\\Deep\\ cannot be found.  YES "
            u"to create the directory, NO to set a new location and CANCEL to exit");
  EXPECT_EQ(script.asked[0].flags, kBoxYesNoCancel | kBoxIconQuestion);
}

TEST_F(StartupStateTest, AMissingStorageCardIsNeverMadeAndTheQuestionComesBack) {
  device_.ConfigureMissingCard();
  ASSERT_TRUE(SetStoragePath(u"\\StorageCard\\Channels\\", false));
  ScriptedPrompts script;
  // Yes tries to create the folder and fails, OK closes the "Unable to create directory" box, and
  // the same question comes back; Cancel then makes EnsureStorageFolder return false.
  script.answers = {kAnswerYes, kAnswerOk, kAnswerCancel};
  EXPECT_FALSE(EnsureStorageFolder(StorageKind::kChannel, script.Prompts()));
  ASSERT_EQ(script.asked.size(), 3u);
  EXPECT_NE(script.asked[0].text.find(u"The channel storage location of \\StorageCard\\Channels\\"),
            std::u16string::npos);
  EXPECT_EQ(script.asked[1].text, u"Unable to create directory");
  EXPECT_EQ(script.asked[1].flags, kBoxOk);
  EXPECT_EQ(script.asked[2].text, script.asked[0].text);
  // Neither the device's StorageCard path nor base()/card exists afterwards, so the failed Yes
  // created nothing in either place.
  EXPECT_FALSE(HostExists(device_.Host("StorageCard")));
  EXPECT_FALSE(HostExists(device_.base() + "/card"));
}

TEST_F(StartupStateTest, NoStoresTheChosenFolderWithABackslashAndChecksAgain) {
  ASSERT_TRUE(SetStoragePath(u"\\Gone\\", false));
  std::filesystem::create_directories(device_.Host("Picked"));
  ScriptedPrompts script;
  script.answers = {kAnswerNo};
  // No opens the chooser at the stored "\Gone\". The picked "\Picked" is stored as "\Picked\", and
  // because that folder exists the loop ends after one question.
  script.folders = {u"\\Picked"};
  EXPECT_TRUE(EnsureStorageFolder(StorageKind::kChannel, script.Prompts()));
  EXPECT_EQ(StoragePath(), u"\\Picked\\");
  ASSERT_EQ(script.chooserStarts.size(), 1u);
  EXPECT_EQ(script.chooserStarts[0], u"\\Gone\\");
  EXPECT_EQ(script.asked.size(), 1u);
}

TEST_F(StartupStateTest, ACancelledChooserAsksAgainAndCancelExits) {
  ASSERT_TRUE(SetStoragePath(u"\\Gone\\", false));
  ScriptedPrompts script;
  // The folders queue is empty, so the chooser after No reports a cancel and the question is asked
  // again; Cancel then returns false with the stored path unchanged and nothing created.
  script.answers = {kAnswerNo, kAnswerCancel};
  EXPECT_FALSE(EnsureStorageFolder(StorageKind::kChannel, script.Prompts()));
  EXPECT_EQ(script.asked.size(), 2u);
  EXPECT_EQ(StoragePath(), u"\\Gone\\");
  EXPECT_FALSE(HostExists(device_.Host("Gone")));
}

// ---- Subscription list ----

TEST_F(StartupStateTest, TheProgramFolderIsThePathUpToItsLastBackslash) {
  struct Row {
    std::u16string_view program, folder;
  } rows[] = {{u"\\Program Files\\Nubrel\\Nubrel.exe", u"\\Program Files\\Nubrel\\"},
              {u"\\Nubrel.exe", u"\\"},
              {u"Nubrel.exe", u"\\"},
              {u"", u"\\"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.program));
    EXPECT_EQ(ProgramFolderOf(row.program), row.folder);
  }
  // The default list sits in the test device's program folder, \Program Files\Nubrel\.
  EXPECT_EQ(DefaultListPath(), u"\\Program Files\\Nubrel\\defaultChannels.opml");
}

TEST_F(StartupStateTest, TheNoTreeMessageFollowsTheStateOfTheListFile) {
  // The file exists, but its contents are not a list.
  WriteHostFile(device_.Host("Lists/there.opml"), "not a list");
  struct Row {
    std::u16string_view path;
    std::u16string expected;
  } rows[] = {
      {u"\\Lists\\missing.opml", LoadStringText(331)},
      {u"\\Lists\\there.opml", LoadStringText(334)},
      {u"\\NoFolder\\x.opml", u"Subscription list cannot be accessed, unable to continue (3)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.path));
    EXPECT_EQ(NoTreeMessage(row.path), row.expected);
  }
}

}  // namespace
}  // namespace nubrel
