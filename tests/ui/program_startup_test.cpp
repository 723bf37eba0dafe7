// RunProgram in this process, with the questions answered through the message-box hook: the
// exit codes (Cancel at a storage question, another reader, a normal end), the default list
// written before the message loop, the start-up tip of an ordinary start, the saved selection
// restored, the unattended update that closes itself, and a second start that forwards to the
// first reader's window instead of starting.
#include <QTimer>

#include <deque>
#include <vector>

#include "core/startup_state.h"
#include "core/string_table.h"
#include "platform/sync.h"
#include "shell/message_box.h"
#include "ui/main_window_fixture.h"
#include "ui/program_startup.h"

namespace nubrel::testing {
namespace {

class ProgramStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    platform::CloseRegistry();
    ResetSettings();
    ResetChannelIdTable();
    ResetSubscriptionListState();
    shell::ResetTitleStack();
    ASSERT_TRUE(server_.Start());
    server_.Feed("/a.xml", RssFeed("Alpha", 3));
    server_.Feed("/b.xml", RssFeed("Beta", 2));
    shell::SetMessageBoxHook([this](std::u16string_view text, uint32_t flags) {
      asked_.push_back({std::u16string(text), flags});
      if (answers_.empty()) return shell::EscapeAnswer(flags);
      const int answer = answers_.front();
      answers_.pop_front();
      return answer;
    });
  }
  void TearDown() override {
    shell::SetMessageBoxHook({});
    SetInstanceLookupForTests({});
    ResetChannelIdTable();
    ResetSubscriptionListState();
    ResetSettings();
    platform::CloseRegistry();
  }

  std::string List() const {
    auto channel = [this](const std::string& title, const std::string& path) {
      return "<outline text=\"" + title + "\" xmlUrl=\"" + server_.Url(path) + "\"/>";
    };
    return "<?xml version=\"1.0\"?>\n<opml version=\"1.0\"><head><title>Mine</title></head>"
           "<body><outline text=\"News\">" +
           channel("Alpha", "/a.xml") + channel("Beta", "/b.xml") + "</outline></body></opml>\n";
  }
  void WriteList() { WriteHostFile(device_.Host(SubscriptionListPath()), List()); }
  void SetSettingsValue(std::u16string_view name, uint32_t value) {
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryCreateKey(platform::RegistryRoot::kCurrentUser, SettingsKeyPath(),
                                          key),
              0u);
    ASSERT_EQ(platform::RegistryWriteDword(key, name, value), 0u);
  }

  // Runs the program; `whileRunning` is called once the message loop runs, and then the reader
  // is told to exit (unless it already ended).
  int Run(std::u16string_view commandLine, std::function<void(MainWindow*)> whileRunning = {}) {
    // A real timer, not a zero one: what start-up posted (the saved selection) is handled by the
    // loop before it fires.
    QTimer::singleShot(20, [whileRunning] {
      MainWindow* window = TheMainWindow();
      if (!window || window->IsDestroyed()) return;
      if (whileRunning) whileRunning(window);
      if (!window->IsDestroyed()) window->OnCommand(kCmdExit);
    });
    return RunProgram(commandLine);
  }

  struct Asked {
    std::u16string text;
    uint32_t flags;
  };
  TempDevice device_;
  testsupport::FeedServer server_;
  std::deque<int> answers_;
  std::vector<Asked> asked_;
};

TEST_F(ProgramStartupTest, CancelAtTheStorageQuestionEndsWithZeroAndReleasesTheInstance) {
  answers_ = {shell::kIdCancel};
  EXPECT_EQ(RunProgram(u""), 0);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_NE(asked_[0].text.find(u"The channel storage location of"), std::u16string::npos);
  EXPECT_FALSE(HostExists(device_.Host("My Documents/Channels")));
  EXPECT_EQ(TheMainWindow(), nullptr);
  platform::DeviceError error = 99;
  platform::NamedMutex again = platform::CreateNamedMutex(u"NubrelInstance", true, &error);
  EXPECT_EQ(error, 0u);
}

TEST_F(ProgramStartupTest, TakingTheDefaultListWritesItBeforeTheLoopAndTheTipComesOnce) {
  WriteHostFile(device_.base() + "/program/defaultChannels.opml", List());
  SetSettingsValue(u"showFilter", 1);  // the key exists: the tip is due
  // The podcast folder is the channel folder by default: made by the first answer.
  answers_ = {shell::kIdYes /* create the storage folder */, shell::kIdYes /* the default list */};
  bool listThere = false;
  int rows = -1;
  EXPECT_EQ(Run(u"", [&](MainWindow* window) {
              listThere = HostExists(device_.Host(SubscriptionListPath()));
              rows = window->listView()->RowCount();
            }),
            0);
  EXPECT_TRUE(listThere);
  EXPECT_EQ(rows, 3);  // News, Alpha, Beta
  std::vector<std::u16string> texts;
  for (const Asked& a : asked_) texts.push_back(a.text);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[texts.size() - 2], LoadStringText(240));
  EXPECT_EQ(texts.back(), LoadStringText(1000));
  EXPECT_EQ(asked_.back().flags, shell::kMbOk | shell::kMbIconInformation);

  asked_.clear();
  EXPECT_EQ(Run(u""), 0);
  EXPECT_TRUE(asked_.empty());  // storage there, list there, tip shown already
}

TEST_F(ProgramStartupTest, TheSavedChannelAndItemComeBackAtTheNextStart) {
  WriteList();
  ASSERT_TRUE(EnsureFolders(StoragePath()));
  uint32_t channel = 0;
  uint32_t item = 0;
  EXPECT_EQ(RunProgram(u"UpdateAll"), 0);  // fetches both channels and saves them
  EXPECT_EQ(Run(u"", [&](MainWindow* window) {
              ChannelNode* beta = nullptr;
              for (int i = 0; i < window->listView()->RowCount(); ++i) {
                if (GetNodeText(window->listView()->RowNode(i), kNodeTitle) == u"Beta") {
                  beta = window->listView()->RowNode(i);
                }
              }
              ASSERT_NE(beta, nullptr);
              window->ShowNode(beta);
              window->listView()->SelectRow(1, 0);
              channel = GetNodeId(beta);
              item = window->listView()->RowId(1);
            }),
            0);
  ASSERT_NE(item, 0u);
  uint32_t shownChannel = 0;
  uint32_t selectedItem = 0;
  EXPECT_EQ(Run(u"", [&](MainWindow* window) {
              WaitUntil([&] { return window->currentNode() && HasFeedUrl(window->currentNode()); });
              Settle();
              shownChannel = GetNodeId(window->currentNode());
              selectedItem = window->listView()->RowId(window->listView()->SelectedIndex());
            }),
            0);
  EXPECT_EQ(shownChannel, channel);
  EXPECT_EQ(selectedItem, item);
}

TEST_F(ProgramStartupTest, AnUnattendedUpdateRefreshesEverythingAndClosesItself) {
  WriteList();
  ASSERT_TRUE(EnsureFolders(StoragePath()));
  EXPECT_EQ(RunProgram(u"UpdateAll"), 0);
  EXPECT_EQ(server_.Hits("/a.xml"), 1);
  EXPECT_EQ(server_.Hits("/b.xml"), 1);
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(TheMainWindow(), nullptr);
}

TEST_F(ProgramStartupTest, AnUnattendedUpdateWithNothingToFetchStillEnds) {
  // A list of folders only: no refresh is queued, so no run starts and no run's end closes the
  // reader; it must end all the same.
  WriteHostFile(device_.Host(SubscriptionListPath()),
                "<?xml version=\"1.0\"?>\n<opml version=\"1.0\"><head><title>Mine</title></head>"
                "<body><outline text=\"Nothing yet\"/></body></opml>\n");
  EXPECT_EQ(RunProgram(u"UpdateAll"), 0);
  EXPECT_EQ(TheMainWindow(), nullptr);
}

TEST_F(ProgramStartupTest, ASecondStartForwardsToTheRunningReaderAndEndsWithOne) {
  platform::DeviceError error = 99;
  platform::NamedMutex first = platform::CreateNamedMutex(u"NubrelInstance", true, &error);
  ASSERT_EQ(error, 0u);
  auto sink = std::make_shared<platform::RecordingSink>();
  platform::WindowHandle running = platform::kNoWindow;
  ASSERT_EQ(platform::CreateWindowHandle(u"Nubrel", u"Nubrel", {}, sink, platform::kNoWindow,
                                         running),
            0u);
  SetInstanceLookupForTests({1, 0});
  EXPECT_EQ(RunProgram(u""), 1);
  EXPECT_EQ(RunProgram(u"x UpdateAll y"), 1);
  ASSERT_TRUE(sink->WaitForEntries(3, 2000));
  const auto entries = sink->Entries();
  // Without UpdateAll: put back in the top-left corner at a new reader's size, then brought
  // forward with its boxes.
  EXPECT_EQ(entries[0].message.message, platform::kMessagePlaceWindow);
  const platform::WindowPlace place = platform::WindowPlaceOf(entries[0].message);
  const QSize size = shell::DeviceScreen::StartSize();
  EXPECT_EQ(place.x, 0);
  EXPECT_EQ(place.y, 0);
  EXPECT_EQ(place.width, size.width());
  EXPECT_EQ(place.height, size.height());
  EXPECT_EQ(entries[1].message.message, platform::kMessageBringToFront);
  EXPECT_EQ(entries[1].message.wParam, 1u);
  // With UpdateAll: only the refresh of its folder.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].message.message, platform::kMessageCommand);
  EXPECT_EQ(entries[2].message.wParam, static_cast<uintptr_t>(kCmdRefreshFolder));
  EXPECT_EQ(TheMainWindow(), nullptr);
  platform::DestroyWindowHandle(running);
}

TEST_F(ProgramStartupTest, WithoutTheRunningReadersWindowASecondStartSendsNothing) {
  platform::DeviceError error = 99;
  platform::NamedMutex first = platform::CreateNamedMutex(u"NubrelInstance", true, &error);
  ASSERT_EQ(error, 0u);
  SetInstanceLookupForTests({3, 10});
  EXPECT_EQ(RunProgram(u"UpdateAll"), 1);
  EXPECT_EQ(server_.Hits("/a.xml"), 0);
}

TEST_F(ProgramStartupTest, AListThatDoesNotParseIsKeptAndTheReaderStartsEmpty) {
  WriteHostFile(device_.Host(SubscriptionListPath()), "<opml><body><outline");
  int rows = -1;
  EXPECT_EQ(Run(u"", [&](MainWindow* window) { rows = window->listView()->RowCount(); }), 0);
  EXPECT_EQ(rows, 0);
  ASSERT_FALSE(asked_.empty());
  EXPECT_NE(asked_[0].text.find(u"myChannels.opml.bad"), std::u16string::npos);
  EXPECT_EQ(ReadHostFile(device_.Host(SubscriptionListPath()) + ".bad"), "<opml><body><outline");
}

TEST_F(ProgramStartupTest, AListThatCanBeRepairedLoadsKeepsItsCopyAndIsSavedWellFormedAtExit) {
  // A list as people share them: bare ampersands in an address and a title.
  std::string shared = List();
  shared.replace(shared.find("<title>Mine</title>"), 19, "<title>Mine & yours</title>");
  shared.replace(shared.find("/a.xml"), 6, "/a.xml?x=1&y=2");
  const std::string listPath = device_.Host(SubscriptionListPath());
  WriteHostFile(listPath, shared);
  int rows = -1;
  EXPECT_EQ(Run(u"", [&](MainWindow* window) { rows = window->listView()->RowCount(); }), 0);
  EXPECT_EQ(rows, 3);  // News, Alpha, Beta
  ASSERT_FALSE(asked_.empty());
  EXPECT_NE(asked_[0].text.find(u"myChannels.opml.bad"), std::u16string::npos);
  EXPECT_EQ(ReadHostFile(listPath + ".bad"), shared);
  const std::string saved = ReadHostFile(listPath);
  EXPECT_NE(saved.find("<title>Mine &amp; yours</title>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("/a.xml?x=1&amp;y=2\""), std::string::npos) << saved;

  asked_.clear();
  EXPECT_EQ(Run(u""), 0);
  for (const Asked& a : asked_) {
    EXPECT_EQ(a.text.find(u"myChannels.opml"), std::u16string::npos) << "read as it was saved";
  }
  EXPECT_EQ(ReadHostFile(listPath + ".bad"), shared);
}

}  // namespace
}  // namespace nubrel::testing
