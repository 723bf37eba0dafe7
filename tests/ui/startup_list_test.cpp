// The start-up's subscription list on a throw-away device: an existing list loaded clean without
// a question, the default list taken (and saved at once), an empty list when the user declines,
// and what the user is told about a list that could not be parsed (kept as ".bad") or had to be
// repaired (loaded, its file as it was kept as ".bad").
#include "ui/startup_list.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/string_table.h"
#include "platform/registry.h"
#include "shared/text.h"
#include "shared/folders.h"
#include "shared/temp_device.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"

namespace nubrel {
namespace {

using testing::ReadHostFile;
using testing::WriteHostFile;

// A well-formed OPML list with one folder, "Folder", holding two channels, A and B. It serves both
// as the user's existing list and as the program's default list.
constexpr char kTwoChannels[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"1.0\"><head><title>Mine</title>"
    "</head><body><outline text=\"Folder\"><outline text=\"A\" xmlUrl=\"http://127.0.0.1/a\"/>"
    "<outline text=\"B\" xmlUrl=\"http://127.0.0.1/b\"/></outline></body></opml>\n";

// One message-box call as recorded by the fixture: the text shown and its box flags. Tests can
// then check both the wording and the style of each question.
struct Asked {
  std::u16string text;
  uint32_t flags;
};

// Each test runs on a temporary device with the registry closed and the settings reset before and
// after it. LoadStartupList reaches the user only through the prompts built here, so every
// question it asks lands in asked.
class StartupListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary device must exist before anything is written through its host paths.
    ASSERT_TRUE(device_.valid());
    platform::CloseRegistry();
    ResetSettings();
    ResetChannelIdTable();
  }
  void TearDown() override {
    platform::CloseRegistry();
    ResetSettings();
  }
  // Builds the callbacks that LoadStartupList calls instead of showing real dialogs. Each message
  // box is appended to asked, then answered with the next queued answer.
  StartupPrompts Prompts() {
    StartupPrompts prompts;
    prompts.messageBox = [this](std::u16string_view text, uint32_t flags) {
      asked.push_back({std::u16string(text), flags});
      // Once the queued answers run out, every further question gets Cancel. A test that queues
      // nothing therefore cancels any question it did not expect.
      if (answers.empty()) return kAnswerCancel;
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    };
    // Declines every folder choice, so no test can move the storage elsewhere.
    prompts.chooseFolder = [](std::u16string&) { return false; };
    return prompts;
  }
  // The host file-system path of the list's device path under the temporary device. Tests write
  // and read the list through it with plain host file calls.
  std::string ListHostPath() { return device_.Host(SubscriptionListPath()); }

  testing::TempDevice device_;
  // Consumed front first, one per message box, in the order the questions are asked.
  std::deque<int> answers;
  std::vector<Asked> asked;
};

// With a list present, it is read with no prompt. The root is not dirty, so an unchanged list
// would not be written back.
TEST_F(StartupListTest, AnExistingListIsLoadedCleanWithoutAQuestion) {
  WriteHostFile(ListHostPath(), kTwoChannels);
  StartupList list = LoadStartupList(Prompts());
  ASSERT_NE(list.root, nullptr);
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(list.defaultTaken);
  EXPECT_EQ(list.outcome.result, ListLoadResult::kRead);
  EXPECT_EQ(CountItems(list.root, kWalkChildren, kCountAll), 0);
  EXPECT_EQ(GetNodeText(GetFirstChild(list.root), kNodeTitle), u"Folder");
  EXPECT_FALSE(list.root->dirty);
  FreeTree(list.root);
}

// The default list is placed in the device's program folder and accepted with Yes. Only the first
// child is checked here: it is dirty, which is what makes the save below write the list.
TEST_F(StartupListTest, YesTakesTheDefaultListUnmarkedSoItIsSaved) {
  WriteHostFile(device_.base() + "/program/defaultChannels.opml", kTwoChannels);
  answers = {kAnswerYes};
  StartupList list = LoadStartupList(Prompts());
  ASSERT_NE(list.root, nullptr);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, LoadStringText(240));
  EXPECT_EQ(asked[0].flags, kBoxYesNo | kBoxIconQuestion);
  EXPECT_TRUE(list.defaultTaken);
  EXPECT_EQ(list.path, u"\\Program Files\\Nubrel\\defaultChannels.opml");
  ASSERT_NE(GetFirstChild(list.root), nullptr);
  EXPECT_TRUE(GetFirstChild(list.root)->dirty);
  // What start-up then does: the list is written to its normal place at once.
  EXPECT_TRUE(EnsureFolders(StoragePath()));
  EXPECT_EQ(SaveSubscriptionList(list.root), 0u);
  EXPECT_NE(ReadHostFile(ListHostPath()).find("xmlUrl=\"http://127.0.0.1/b\""), std::string::npos);
  FreeTree(list.root);
}

// With no list and no default file, answering No gives an empty root with the fixed title.
TEST_F(StartupListTest, NoStartsWithAnEmptyListTitledMyChannels) {
  answers = {kAnswerNo};
  StartupList list = LoadStartupList(Prompts());
  ASSERT_NE(list.root, nullptr);
  EXPECT_FALSE(list.defaultTaken);
  EXPECT_EQ(GetFirstChild(list.root), nullptr);
  EXPECT_EQ(GetNodeText(list.root, kNodeTitle), u"My Channels");
  EXPECT_EQ(asked.size(), 1u);  // nothing more to tell: there was no list
  FreeTree(list.root);
}

// Truncated OPML gives kUnparsed. The file's bytes are copied unchanged to ".bad", and one OK box
// with a warning icon names the copy's device path.
TEST_F(StartupListTest, AListThatDoesNotParseIsKeptAsBadAndTheUserIsToldWhere) {
  const std::string broken = "<opml><body><outline text=\"A\"";
  WriteHostFile(ListHostPath(), broken);
  StartupList list = LoadStartupList(Prompts());
  ASSERT_NE(list.root, nullptr);
  EXPECT_EQ(list.outcome.result, ListLoadResult::kUnparsed);
  EXPECT_EQ(ReadHostFile(ListHostPath() + ".bad"), broken);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].text.find(SubscriptionListPath() + u".bad"), std::u16string::npos);
  EXPECT_EQ(asked[0].flags, kBoxOk | kBoxIconWarning);
  FreeTree(list.root);
}

// The list has a raw "&", a non-ASCII byte and "&nbsp;", an entity XML does not define. It still
// loads as kRead with repaired set, and the values come out decoded. The original bytes go to
// ".bad", and the message is string 3520 filled in with that path.
TEST_F(StartupListTest, AListThatHadToBeRepairedLoadsIsKeptAsBadAndTheUserIsToldWhere) {
  const std::string shared =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\"><head><title>News & "
      "Views</title></head><body><outline text=\"Caf\xE9&nbsp;A\" "
      "xmlUrl=\"http://127.0.0.1/a?x=1&y=2\"/></body></opml>\n";
  WriteHostFile(ListHostPath(), shared);
  StartupList list = LoadStartupList(Prompts());
  ASSERT_NE(list.root, nullptr);
  EXPECT_EQ(list.outcome.result, ListLoadResult::kRead);
  EXPECT_TRUE(list.outcome.repaired);
  EXPECT_EQ(GetNodeText(list.root, kNodeTitle), u"News & Views");
  ASSERT_NE(GetFirstChild(list.root), nullptr);
  EXPECT_EQ(GetNodeText(GetFirstChild(list.root), kNodeTitle), u"Caf\u00E9\u00A0A");
  EXPECT_EQ(GetNodeText(GetFirstChild(list.root), kNodeXmlUrl), u"http://127.0.0.1/a?x=1&y=2");
  EXPECT_EQ(ReadHostFile(ListHostPath() + ".bad"), shared);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, FormatString(LoadStringText(3520), SubscriptionListPath() + u".bad"));
  EXPECT_EQ(asked[0].flags, kBoxOk | kBoxIconWarning);
  // The save at exit writes the list well-formed; the copy stays.
  EXPECT_EQ(SaveSubscriptionList(list.root), 0u);
  const std::string saved = ReadHostFile(ListHostPath());
  EXPECT_NE(saved.find("<title>News &amp; Views</title>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("xmlUrl=\"http://127.0.0.1/a?x=1&amp;y=2\""), std::string::npos) << saved;
  EXPECT_EQ(ReadHostFile(ListHostPath() + ".bad"), shared);
  FreeTree(list.root);
}

TEST_F(StartupListTest, ARepairedListWhoseCopyCannotBeKeptIsShownAndLeftAsItIs) {
  const std::string shared =
      "<opml><body><outline text=\"A & B\" xmlUrl=\"http://127.0.0.1/a\"/></body></opml>";
  WriteHostFile(ListHostPath(), shared);
  // A folder at the ".bad" path keeps the copy from being written, which is what sets guarded.
  std::filesystem::create_directories(ListHostPath() + ".bad");
  StartupList list = LoadStartupList(Prompts());
  ASSERT_NE(list.root, nullptr);
  EXPECT_TRUE(list.outcome.repaired);
  EXPECT_TRUE(list.outcome.guarded);
  ASSERT_NE(GetFirstChild(list.root), nullptr);
  EXPECT_EQ(GetNodeText(GetFirstChild(list.root), kNodeTitle), u"A & B");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].text.find(u"The subscription list " + SubscriptionListPath() +
                               u" had mistakes"),
            std::u16string::npos);
  EXPECT_NE(asked[0].text.find(u"will not save over it"), std::u16string::npos);
  EXPECT_EQ(SaveSubscriptionList(list.root), 0u);  // nothing changed: nothing written
  EXPECT_EQ(ReadHostFile(ListHostPath()), shared);
  FreeTree(list.root);
}

// A load that cannot read the file gives kUnreadable, sets guarded and shows one message. That
// message states the reason and says the list will not be saved over.
TEST_F(StartupListTest, AListThatCannotBeReadIsLeftAloneAndTheUserIsToldWhy) {
  // A folder where the file should be: there, and not readable as a file.
  std::filesystem::create_directories(ListHostPath());
  StartupList list = LoadStartupList(Prompts());
  ASSERT_NE(list.root, nullptr);
  EXPECT_EQ(list.outcome.result, ListLoadResult::kUnreadable);
  EXPECT_TRUE(list.outcome.guarded);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].text.find(u"The subscription list " + SubscriptionListPath() +
                               u" could not be read ("),
            std::u16string::npos);
  EXPECT_NE(asked[0].text.find(u"will not save over it"), std::u16string::npos);
  // The load neither removes nor replaces what stands at the list's path.
  EXPECT_TRUE(testing::HostIsFolder(ListHostPath()));
  FreeTree(list.root);
}

}  // namespace
}  // namespace nubrel
