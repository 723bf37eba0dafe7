// The lists that ship beside the program, read as the add-channel wizard reads them from the
// program's folder: the sample channels and the suggested OPML addresses; and the reading of
// suggestion files that are not ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/case_fold.h"
#include "platform/utf.h"
#include "retrieval/import_suggestions.h"
#include "shared/temp_device.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/subscription_list.h"

namespace nubrel {
namespace {

namespace fs = std::filesystem;

class ShippedListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    ResetSettings();
    ResetChannelIdTable();
  }
  void TearDown() override {
    ResetChannelIdTable();
    ResetSettings();
  }

  // Puts the shipped file into the device's program folder.
  void Ship(const std::string& name) {
    fs::copy_file(fs::path(NUBREL_TEST_DIR) / "../../data" / name,
                  fs::path(device_.base()) / "program" / name);
  }

  testing::TempDevice device_;
};

bool IsWebAddress(const OptionalText& address) {
  return address && (address->starts_with(u"http://") || address->starts_with(u"https://")) &&
         address->size() > 12;
}

TEST_F(ShippedListsTest, SampleChannelsAreAFewHundredFeedsBySubject) {
  EXPECT_EQ(ReadOutlineFile(SampleChannelsPath(), kOutlineUtf8, true), nullptr);  // not shipped yet
  Ship("SampleChannels.opml");
  std::u16string error;
  ChannelNode* sample = ReadOutlineFile(SampleChannelsPath(), kOutlineUtf8, true, &error);
  ASSERT_NE(sample, nullptr) << platform::ToUtf8(error);

  std::vector<std::u16string> subjects;
  std::set<std::u16string> addresses;
  size_t channels = 0;
  size_t folders = 0;
  std::set<std::u16string> languagesSeen;  // titles of the folders inside subjects
  for (ChannelNode* subject = GetFirstChild(sample); subject; subject = GetNextSibling(subject)) {
    SCOPED_TRACE(platform::ToUtf8(GetNodeText(subject, kNodeTitle).value_or(u"")));
    EXPECT_FALSE(HasFeedUrl(subject));
    subjects.push_back(GetNodeText(subject, kNodeTitle).value_or(u""));
    // Below each subject: channels, or folders of channels (one level).
    std::vector<ChannelNode*> lists{subject};
    for (ChannelNode* node = GetFirstChild(subject); node; node = GetNextSibling(node)) {
      if (!HasFeedUrl(node)) lists.push_back(node);
    }
    folders += lists.size();
    for (ChannelNode* list : lists) {
      for (ChannelNode* node = GetFirstChild(list); node; node = GetNextSibling(node)) {
        if (!HasFeedUrl(node)) {
          EXPECT_EQ(list, subject) << "a folder inside a folder of a subject";
          continue;
        }
        ++channels;
        const OptionalText title = GetNodeText(node, kNodeTitle);
        const OptionalText xmlUrl = GetNodeText(node, kNodeXmlUrl);
        SCOPED_TRACE(platform::ToUtf8(title.value_or(u"(no title)")));
        EXPECT_TRUE(title && !title->empty());
        EXPECT_TRUE(IsWebAddress(xmlUrl));
        EXPECT_TRUE(IsWebAddress(GetNodeText(node, kNodeHtmlUrl)));
        EXPECT_EQ(GetFirstChild(node), nullptr);
        // Each feed once (the wizard's merge would count a second one as an update).
        EXPECT_TRUE(addresses.insert(platform::FoldCase(xmlUrl.value_or(u""))).second);
        if (list != subject) languagesSeen.insert(GetNodeText(list, kNodeTitle).value_or(u""));
      }
    }
  }
  EXPECT_EQ(subjects, (std::vector<std::u16string>{u"News", u"Technology", u"Science", u"Culture",
                                                   u"Podcasts"}));
  EXPECT_GE(channels, 200u);
  EXPECT_LE(channels, 500u);
  for (std::u16string_view language : {u"Français", u"Deutsch", u"Español"}) {
    EXPECT_TRUE(languagesSeen.count(std::u16string(language))) << platform::ToUtf8(language);
  }

  // Taken whole into an empty list, every channel is added and none updated.
  ChannelNode* mine = CreateRootNode();
  const MergeCounts counts = MergeImportedTree(mine, sample);
  EXPECT_EQ(counts.updated, 0);
  EXPECT_EQ(static_cast<size_t>(counts.added), channels + folders);
  FreeTree(mine);
  FreeTree(sample);
}

TEST_F(ShippedListsTest, ImportSuggestionsNameTitledPublicOpmlAddresses) {
  EXPECT_TRUE(LoadImportSuggestions().empty());  // no file: nothing, and no message
  Ship("ImportUrls.xml");
  const std::vector<ImportSuggestion> suggestions = LoadImportSuggestions();
  EXPECT_GE(suggestions.size(), 10u);
  std::set<std::u16string> addresses;
  for (const ImportSuggestion& suggestion : suggestions) {
    SCOPED_TRACE(platform::ToUtf8(suggestion.xmlUrl.value_or(u"(none)")));
    EXPECT_TRUE(suggestion.title && !suggestion.title->empty());
    ASSERT_TRUE(IsWebAddress(suggestion.xmlUrl));
    EXPECT_TRUE(suggestion.xmlUrl->starts_with(u"https://"));
    // Addresses go out as written: no blank may need escaping on the way.
    EXPECT_EQ(suggestion.xmlUrl->find(u' '), std::u16string::npos);
    EXPECT_TRUE(addresses.insert(*suggestion.xmlUrl).second);
  }
}

TEST_F(ShippedListsTest, SuggestionFilesAreReadAsFarAsTheyGo) {
  auto lines = [](const std::vector<ImportSuggestion>& suggestions) {
    std::vector<std::string> out;
    for (const ImportSuggestion& s : suggestions) {
      out.push_back(platform::ToUtf8(s.title.value_or(u"-")) + " | " +
                    platform::ToUtf8(s.xmlUrl.value_or(u"-")));
    }
    return out;
  };
  struct Row {
    const char* name;
    std::string document;
    std::vector<std::string> suggestions;
  } rows[] = {
      {"names without case, nesting and other elements ignored",
       "<IMPORTLIST><group><ImportFile XMLURL=\"http://a/\" Title=\"A\"/></group><other/>"
       "<importfile title=\"B\"/><importFile xmlUrl=\"http://c/\"></importFile></IMPORTLIST>",
       {"A | http://a/", "B | -", "- | http://c/"}},
      {"breaks off: what came before stays",
       "<importList><importFile title=\"A\" xmlUrl=\"http://a/\"/><importFile title=\"B\" "
       "xmlUrl=\"http://b/\"/><importFile title=",
       {"A | http://a/", "B | http://b/"}},
      {"not XML", "this is not a list", {}},
      {"empty", "", {}},
      {"declared encoding",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><importList><importFile title=\"Caf\xe9\x80\" "
       "xmlUrl=\"http://a/\"/></importList>",
       {"Caf\xc3\xa9\xe2\x82\xac | http://a/"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(lines(ReadImportSuggestions(row.document)), row.suggestions);
  }
  // A list of 100,000 suggestions is read whole.
  std::string many = "<importList>";
  for (int i = 0; i < 100000; ++i) many += "<importFile title=\"t\" xmlUrl=\"http://x/\"/>";
  many += "</importList>";
  EXPECT_EQ(ReadImportSuggestions(many).size(), 100000u);
}

}  // namespace
}  // namespace nubrel
