// Opening a link from the item list: the stored copy of the item's channel when there is one,
// in the content view or in the browser of the settings, whose command line keeps a program
// path with spaces and a stored page's path whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/settings.h"
#include "offline/channel_fixture.h"
#include "offline/local_files.h"
#include "platform/utf.h"
#include "ui/dialog_entry_points.h"
#include "ui/open_link.h"

namespace nubrel {
namespace {

std::u16string* shownAddress = nullptr;
void RecordShown(std::u16string_view address) { *shownAddress = address; }

class OpenLinkTest : public testing::ChannelTest {
 protected:
  void TearDown() override {
    SetContentViewer(nullptr);
    shownAddress = nullptr;
    ChannelTest::TearDown();
  }
};

TEST_F(OpenLinkTest, BrowserCommandKeepsTheProgramAndTheTargetWhole) {
  struct Row {
    std::u16string setting;
    std::u16string target;
    std::u16string program;
    std::u16string commandLine;
  } rows[] = {
      {u"\\windows\\iexplore.exe", u"http://a/b", u"\\windows\\iexplore.exe", u"\"http://a/b\""},
      {u" \\Program Files\\Web\\browse.exe ", u"file://\\My Documents\\x y.html",
       u"\\Program Files\\Web\\browse.exe", u"\"file://\\My Documents\\x y.html\""},
      {u"\"\\Program Files\\Web\\browse.exe\" -new  -q", u"http://a/\"b c",
       u"\\Program Files\\Web\\browse.exe", u"-new  -q \"http://a/%22b c\""},
      {u"\"\\Program Files\\unclosed.exe", u"http://a", u"\\Program Files\\unclosed.exe",
       u"\"http://a\""},
      {u"  ", u"http://a", u"", u"\"http://a\""},
      {u"\"\"", u"http://a", u"", u"\"http://a\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.setting));
    const BrowserCommand command = BrowserCommandFor(row.setting, row.target);
    EXPECT_EQ(command.program, row.program);
    EXPECT_EQ(command.commandLine, row.commandLine);
  }
}

TEST_F(OpenLinkTest, StoredCopyOpensInTheViewOrInTheBrowser) {
  const std::u16string link = u"http://news.example/story/page.html";
  const std::u16string stored = LocalPathFor(channel_, link, kLocalHtml);
  PutFile(stored, "<html></html>");
  std::u16string shown;
  shownAddress = &shown;
  SetContentViewer(&RecordShown);

  ASSERT_TRUE(InternalHTMLView());
  OpenLink(channel_, link);
  EXPECT_EQ(shown, u"file://" + stored);
  OpenLink(channel_, u"http://news.example/other.html");  // not stored: the web
  EXPECT_EQ(shown, u"http://news.example/other.html");

  // The browser of the settings, under a folder with spaces, gets the stored page's address as
  // one argument.
  const std::u16string browser = u"\\Program Files\\Web Browser\\browse.exe";
  std::string browserHost;
  ASSERT_EQ(platform::HostPathFor(browser, browserHost), 0);
  std::filesystem::create_directories(std::filesystem::path(browserHost).parent_path());
  const std::string calls = device_.base() + "/browsed.txt";
  testing::WriteHostFile(browserHost, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + calls + "'\n");
  ::chmod(browserHost.c_str(), 0755);
  ASSERT_TRUE(SetWebBrowser(browser, false));
  ASSERT_TRUE(SetInternalHTMLView(false, false));
  shown.clear();
  OpenLink(channel_, link);
  EXPECT_TRUE(shown.empty());
  std::string text;
  for (int i = 0; i < 100 && text.empty(); ++i) {  // at most 5 s
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    text = testing::ReadHostFile(calls);
  }
  EXPECT_EQ(text, "file://" + platform::ToUtf8(stored) + "\n");
}

}  // namespace
}  // namespace nubrel
