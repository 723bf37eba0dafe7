// The shipped help against the program: every topic a window of the program asks for (read from
// the sources, where the topics are written) is an anchor of "Nubrel Help.htm", every link inside
// it lands on an anchor, and every picture it shows ships beside it (and none ships unused).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace nubrel {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = fs::path(NUBREL_TEST_DIR) / ".." / ".." / "src";
const fs::path kDataDir = fs::path(NUBREL_TEST_DIR) / ".." / ".." / "data";
const fs::path kHelpFile = kDataDir / "Nubrel Help.htm";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

// The ways a window names its topic: ShowHelp with a literal, a dialog page's helpTopic, and an
// options page made with its topic.
struct TopicPattern {
  const char* name;  // also what a file must hold to be searched (the regular expressions are slow)
  std::regex pattern;
};

TEST(HelpFileTest, EveryTopicTheProgramOpensIsAnAnchorOfTheShippedHelp) {
  const TopicPattern patterns[] = {
      {"ShowHelp", std::regex(R"(ShowHelp\(\s*u"([^"]+)\")")},
      {"helpTopic", std::regex(R"(helpTopic\s*=\s*u"([^"]+)\")")},
      {"MakeOptionsPage", std::regex(R"(MakeOptionsPage\([^;]*?,\s*u"([^"]+)\"\s*\))")},
  };
  std::set<std::string> topics;
  for (const TopicPattern& pattern : patterns) {
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kSourceDir)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".h") continue;
      const std::string text = ReadAll(entry.path());
      if (text.find(pattern.name) != std::string::npos) found.merge(Matches(text, pattern.pattern));
    }
    // A pattern that finds nothing has lost track of how the code names its topics.
    EXPECT_FALSE(found.empty()) << pattern.name;
    topics.merge(found);
  }
  for (const char* known : {"Main_Contents", "sortingitems", "optionsretrieval", "channelproperties",
                            "choosefolder", "foldercontents", "optionschannel", "keywords"}) {
    EXPECT_EQ(topics.count(known), 1u) << known << " is not found in the sources";
  }

  const std::string help = ReadAll(kHelpFile);
  ASSERT_FALSE(help.empty()) << kHelpFile;
  const std::set<std::string> anchors = Matches(help, std::regex(R"(\sid="([^"]+)\")"));
  for (const std::string& topic : topics) EXPECT_EQ(anchors.count(topic), 1u) << "no anchor for " << topic;
}

TEST(HelpFileTest, LinksLandOnAnchorsAndEveryPictureShipsAndIsShown) {
  const std::string help = ReadAll(kHelpFile);
  ASSERT_FALSE(help.empty()) << kHelpFile;

  // Anchors are unique: a second one of a name is never the one a topic opens at.
  std::multiset<std::string> ids;
  const std::regex id(R"(\sid="([^"]+)\")");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), id); it != std::sregex_iterator(); ++it) {
    ids.insert((*it)[1].str());
  }
  for (const std::string& name : ids) EXPECT_EQ(ids.count(name), 1u) << "anchor " << name << " twice";

  for (const std::string& target : Matches(help, std::regex(R"(href="#([^"]*)\")"))) {
    EXPECT_EQ(ids.count(target), 1u) << "a link to #" << target << " lands nowhere";
  }

  const std::set<std::string> pictures = Matches(help, std::regex(R"(<img[^>]*\ssrc="([^"]+)\")"));
  for (const std::string& picture : pictures) {
    EXPECT_TRUE(picture.find(':') == std::string::npos && !picture.starts_with('/'))
        << picture << ": the help's pictures ship with it, named relative to it";
    EXPECT_TRUE(fs::is_regular_file(kDataDir / picture)) << picture << " does not ship";
  }
  // A picture in the help's folder that the help never shows only makes the package bigger.
  if (fs::is_directory(kDataDir / "help")) {
    for (const fs::directory_entry& entry : fs::directory_iterator(kDataDir / "help")) {
      const std::string name = "help/" + entry.path().filename().string();
      EXPECT_EQ(pictures.count(name), 1u) << name << " ships but is not shown";
    }
  }
}

}  // namespace
}  // namespace nubrel
