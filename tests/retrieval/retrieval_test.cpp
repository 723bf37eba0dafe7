// The retrieval machinery with its real manager and four workers: the filters of the queue,
// routing each kind to its work, the messages of a run, cancelling, progress and closing.
#include "retrieval/retrieval.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "core/settings.h"
#include "feeds/item_list.h"
#include "offline/enclosure_files.h"
#include "retrieval/http_transfer.h"
#include "retrieval/retrieval_fixture.h"
#include "support/feed_server.h"

namespace nubrel {
namespace {

using testing::Eventually;

// Holds every task that reaches it until Open(); records the labels it saw.
class Gate {
 public:
  int32_t Pass(RetrievalTask& task) {
    std::unique_lock<std::mutex> hold(lock_);
    seen_.push_back(task.label.value_or(u""));
    kinds_.push_back(task.kind);
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
    return result_;
  }
  void Open(int32_t result = 0) {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    result_ = result;
    changed_.notify_all();
  }
  size_t Seen() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_.size();
  }
  std::vector<std::u16string> Labels() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }
  std::vector<RetrievalTaskKind> Kinds() {
    std::lock_guard<std::mutex> hold(lock_);
    return kinds_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::u16string> seen_;
  std::vector<RetrievalTaskKind> kinds_;
  bool open_ = false;
  int32_t result_ = 0;
};

class RetrievalTest : public testing::RetrievalFixture {
 protected:
  void RouteTo(Gate& gate) {
    RetrievalWork work;
    work.runWebPage = [&gate](RetrievalTask& task) { return gate.Pass(task); };
    work.runDownload = [&gate](RetrievalTask& task) { return gate.Pass(task); };
    work.uploadReadChanges = [&gate](ChannelNode*) {
      RetrievalTask synchronize;
      synchronize.kind = kTaskSynchronize;
      gate.Pass(synchronize);
      return true;
    };
    SetRetrievalWork(std::move(work));
  }
  static int RunningCount() {
    int running = 0;
    for (int slot = 0; slot < kWorkerCount; ++slot) running += RunningLabel(slot) ? 1 : 0;
    return running;
  }
  // Opens the gate when the test body ends, however it ends, and waits for the run: a failed
  // check must not leave workers held while TearDown waits for them to stop.
  struct OpenAtEnd {
    Gate& gate;
    ~OpenAtEnd() {
      gate.Open();
      (void)WaitForRetrievalIdle(20000);  // the test's own checks have run by now
    }
  };
  // Keeps every worker busy on a page held by the (closed) gate, so that what is queued next
  // stays in the queue until the gate opens.
  static void HoldEveryWorker(Gate& gate) {
    for (int i = 0; i < kWorkerCount; ++i) {
      ASSERT_TRUE(QueueWebPage(u"http://a.example/held" + std::u16string(1, u'0' + i), 1, 0,
                               false, 0, true));
    }
    ASSERT_TRUE(Eventually([&] { return gate.Seen() == static_cast<size_t>(kWorkerCount); }));
  }
};

constexpr char kOneItemFeed[] =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title>"
    "<item><title>one</title><guid>1</guid></item></channel></rss>";

TEST_F(RetrievalTest, FiltersRefuseDuplicatesScriptsAndApostrophesButNotChannelTitles) {
  EXPECT_FALSE(QueueWebPage(u"http://a.example/x", 1, 0, false, 0, false));  // not initialised
  InitRetrieval();
  EXPECT_TRUE(QueueWebPage(u"http://a.example/x", 1, 0, false, 0, false));
  // Same label ignoring case, whatever the kind.
  EXPECT_FALSE(QueueWebPage(u"HTTP://A.EXAMPLE/X", 1, 0, false, 0, false));
  EXPECT_FALSE(QueueEnclosure(u"http://a.example/x", 1, 7, false, -1, false));
  EXPECT_FALSE(QueueImage(u"http://a.example/it's.gif", 1, false, false));
  EXPECT_FALSE(QueueImage(u"javascript:alert(1)", 1, false, false));
  EXPECT_TRUE(QueueImage(u"JAVASCRIPT:is-case-sensitive.gif", 1, false, false));
  EXPECT_FALSE(QueueWebPage(u"", 1, 0, false, 0, false));
  EXPECT_FALSE(AddTask(nullptr, false));

  auto refresh = std::make_unique<RetrievalTask>();
  refresh->kind = kTaskRefresh;
  refresh->label = u"Bob's javascript: notes";
  EXPECT_TRUE(AddTask(std::move(refresh), false));
  EXPECT_EQ(QueuedCount(Retrieval().queue), 3);
  // A refresh's label is only its channel's title for display: it keeps no address out.
  auto titled = std::make_unique<RetrievalTask>();
  titled->kind = kTaskRefresh;
  titled->label = u"http://a.example/y";
  titled->channelId = 2;
  EXPECT_TRUE(AddTask(std::move(titled), false));
  EXPECT_TRUE(QueueImage(u"HTTP://a.example/Y", 1, false, false));
  EXPECT_EQ(QueuedCount(Retrieval().queue), 5);
  EXPECT_TRUE(IsRetrievalBusy());
  EXPECT_TRUE(WaitForRetrievalIdle(0));  // nothing asked for a manager
}

TEST_F(RetrievalTest, FullQueueRefusesTheTaskWithoutDisturbingTheOthers) {
  InitRetrieval();
  for (int32_t i = 0; i < kQueueCapacity; ++i) {
    auto task = std::make_unique<RetrievalTask>();
    task->kind = kTaskSynchronize;
    ASSERT_TRUE(AddTask(std::move(task), false));
  }
  EXPECT_FALSE(QueueWebPage(u"http://a.example/one-too-many", 1, 0, false, 0, false));
  EXPECT_EQ(QueuedCount(Retrieval().queue), kQueueCapacity);
}

TEST_F(RetrievalTest, FourWorkersRunTasksAndAQueuedDuplicateOfARunningOneIsAccepted) {
  Gate gate;
  RouteTo(gate);
  InitRetrieval();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(QueueWebPage(u"http://a.example/" + std::u16string(1, u'a' + i), 1, 0, false, 0,
                             true));
  }
  ASSERT_TRUE(Eventually([&] { return gate.Seen() == 4; }));
  EXPECT_EQ(RunningCount(), 4);
  EXPECT_EQ(QueuedCount(Retrieval().queue), 1);  // the fifth waits for a free worker
  // Running tasks are not compared: the same address may be asked for again.
  EXPECT_TRUE(QueueWebPage(u"http://a.example/a", 1, 0, false, 0, true));
  EXPECT_FALSE(QueueWebPage(u"http://a.example/e", 1, 0, false, 0, true));  // still queued

  gate.Open();
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  EXPECT_EQ(gate.Seen(), 6u);
  EXPECT_FALSE(IsRetrievalBusy());
  EXPECT_EQ(RunStates(), (std::vector<intptr_t>{1, 0}));
}

TEST_F(RetrievalTest, EachKindReachesItsWorkAndEnclosuresAskForPlaylists) {
  ASSERT_TRUE(SetAutoGeneratePlaylists(true, false));
  ChannelNode* channel = Channel(root_, u"Talk", u"http://127.0.0.1:9/feed");
  AttachItems(channel, newList(channel, kFeedRss20));
  EXPECT_EQ(CountItems(channel, 0, kCountCachedEnclosures), 0);
  ASSERT_EQ(GetCachedEnclosures(channel), 0);
  Gate gate;
  gate.Open();
  RouteTo(gate);
  InitRetrieval();
  ASSERT_TRUE(QueueImage(u"http://a.example/i.png", GetNodeId(channel), false, false));
  ASSERT_TRUE(QueueEnclosure(u"http://a.example/e.mp3", GetNodeId(channel), 5, false, 3, false));
  ASSERT_TRUE(QueueSynchronize(GetNodeId(channel)));
  ASSERT_TRUE(WaitForRetrievalIdle(20000));

  std::multiset<RetrievalTaskKind> kinds;
  for (RetrievalTaskKind kind : gate.Kinds()) kinds.insert(kind);
  EXPECT_EQ(kinds,
            (std::multiset<RetrievalTaskKind>{kTaskEnclosure, kTaskImage, kTaskSynchronize}));
  EXPECT_EQ(Received(*mainSink_, kMessageWritePlaylists).size(), 1u);
  // A successful enclosure makes the channel count its stored files again.
  EXPECT_EQ(GetCachedEnclosures(channel), -1);
}

TEST_F(RetrievalTest, ARunAfterAnIdleOneStartsItsWorkersAfresh) {
  Gate gate;
  gate.Open();
  RouteTo(gate);
  InitRetrieval();
  ASSERT_TRUE(QueueWebPage(u"http://a.example/first", 1, 0, false, 0, true));
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  ASSERT_TRUE(QueueWebPage(u"http://a.example/second", 1, 0, false, 0, true));
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  EXPECT_EQ(gate.Labels(),
            (std::vector<std::u16string>{u"http://a.example/first", u"http://a.example/second"}));
  EXPECT_EQ(RunStates(), (std::vector<intptr_t>{1, 0, 1, 0}));
}

class RetrievalWindDownTest : public RetrievalTest {
 protected:
  platform::WindowProcedure barProcedure() override {
    return [this](const platform::WindowMessage& message) -> intptr_t {
      if (message.message == kMessageRunState && message.lParam == 0 && !offered_.exchange(true)) {
        late_ = QueueWebPage(u"http://a.example/late", 1, 0, false, 0, true);
      }
      return 0;
    };
  }
  std::atomic<bool> offered_{false};
  std::atomic<bool> late_{false};
};

// Offered from the manager's own "run ended" message, after it saw the queue idle and stopped
// its workers.
TEST_F(RetrievalWindDownTest, ATaskOfferedAfterTheQueueWentIdleIsStillRun) {
  Gate gate;
  gate.Open();
  RouteTo(gate);
  InitRetrieval();
  ASSERT_TRUE(QueueWebPage(u"http://a.example/first", 1, 0, false, 0, true));
  ASSERT_TRUE(Eventually([&] { return gate.Seen() == 2; }));
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  EXPECT_TRUE(late_.load());
  EXPECT_EQ(gate.Labels().back(), u"http://a.example/late");
  EXPECT_EQ(RunStates(), (std::vector<intptr_t>{1, 0, 1, 0}));
}

TEST_F(RetrievalTest, NotifyMarkerAloneWaitsForTheNextRun) {
  InitRetrieval();
  ASSERT_TRUE(QueueNotifyMarker(GetNodeId(root_)));
  EXPECT_TRUE(IsRetrievalBusy());
  EXPECT_TRUE(WaitForRetrievalIdle(0));
  EXPECT_TRUE(RunStates().empty());
}

TEST_F(RetrievalTest, CancelAllWithNothingToDoStillTellsTheNavigator) {
  InitRetrieval();
  CancelAll();
  EXPECT_EQ(RunStates(), (std::vector<intptr_t>{0}));
  EXPECT_FALSE(IsRetrievalBusy());
  EXPECT_FALSE(IsTransferAbortRaised());
}

TEST_F(RetrievalTest, CancelAllAbortsRunningTransfersAndDropsQueuedRefreshes) {
  testsupport::FeedServer server;
  auto serving = std::make_shared<std::atomic<bool>>(true);
  // Sends a little every 50 ms for 20 s: only an abort ends the transfer soon.
  server.Route("/slow", [serving](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [serving](size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 400 && *serving; ++i) {
        if (!sink.write("x", 1)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      sink.done();
      return true;
    });
  });
  ASSERT_TRUE(server.Start());
  std::atomic<int32_t> result{1};
  RetrievalWork work;
  work.runWebPage = [&](RetrievalTask& task) {
    std::string body;
    UrlRequest request;
    request.url = task.label;
    result = loadUrlToMemory(request, body, nullptr, nullptr, nullptr, nullptr,
                             CurrentTaskProgress());
    return result.load();
  };
  SetRetrievalWork(std::move(work));
  ChannelNode* waiting = Channel(root_, u"Waiting", u"http://127.0.0.1:9/never");
  InitRetrieval();
  // Fill every worker with a slow page so that the refresh stays queued.
  for (int i = 0; i < kWorkerCount; ++i) {
    ASSERT_TRUE(QueueWebPage(server.Url16("/slow") + u"?" + std::u16string(1, u'0' + i), 1, 0,
                             false, 0, true));
  }
  ASSERT_TRUE(Eventually([&] { return RunningCount() == kWorkerCount; }));
  ASSERT_TRUE(QueueRefresh(GetNodeId(waiting), main_, true));
  EXPECT_TRUE(GetRefreshQueued(waiting));

  CancelAll();
  *serving = false;
  EXPECT_EQ(result.load(), kUrlAborted);
  EXPECT_FALSE(GetRefreshQueued(waiting));
  EXPECT_FALSE(IsRetrievalBusy());
  EXPECT_FALSE(IsTransferAbortRaised());
  const auto changed = Received(*mainSink_, kMessageChannelChanged);
  ASSERT_EQ(changed.size(), 2u);  // queued, then dropped
  EXPECT_EQ(changed.back().lParam, reinterpret_cast<intptr_t>(waiting));
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  EXPECT_EQ(RunStates().back(), 0);
}

TEST_F(RetrievalTest, CancelByLabelRemovesAQueuedTaskOrStopsARunningOne) {
  Gate gate;
  RouteTo(gate);
  InitRetrieval();
  EXPECT_FALSE(CancelByLabel(u"http://a.example/nowhere"));
  ASSERT_TRUE(QueueEnclosure(u"http://a.example/queued.mp3", 1, 1, false, -1, false));
  EXPECT_TRUE(CancelByLabel(u"HTTP://a.example/QUEUED.mp3"));
  EXPECT_EQ(QueuedCount(Retrieval().queue), 0);

  ASSERT_TRUE(QueueEnclosure(u"http://a.example/running.mp3", 1, 2, false, -1, true));
  ASSERT_TRUE(Eventually([&] { return gate.Seen() == 1; }));
  RetrievalTask* running = nullptr;
  {
    std::lock_guard<std::mutex> hold(Retrieval().slotLock);
    for (RetrievalTask* task : Retrieval().running) running = task ? task : running;
  }
  ASSERT_NE(running, nullptr);
  EXPECT_TRUE(ReportProgress(10, running));
  EXPECT_TRUE(CancelByLabel(u"http://a.example/running.mp3"));
  EXPECT_FALSE(ReportProgress(20, running));  // the transfer is told to stop
  gate.Open();
  // The worker must have left the gate before the gate goes out of scope.
  EXPECT_TRUE(WaitForRetrievalIdle(20000));
}

// "News" and "news" are two channels: a folder refresh must fetch both. A refresh repeats a
// queued one only when it is for the same channel.
TEST_F(RetrievalTest, FolderRefreshFetchesChannelsWhoseTitlesDifferOnlyInCase) {
  testsupport::FeedServer server;
  server.Feed("/upper.xml", kOneItemFeed);
  server.Feed("/lower.xml", kOneItemFeed);
  ASSERT_TRUE(server.Start());
  ChannelNode* folder = AppendChildNode(root_);
  SetNodeText(folder, kNodeTitle, u"Folder");
  ChannelNode* upper = Channel(folder, u"News", server.Url16("/upper.xml"));
  ChannelNode* lower = Channel(folder, u"news", server.Url16("/lower.xml"));
  ASSERT_NE(GetNodeId(upper), GetNodeId(lower));
  Gate gate;
  RouteTo(gate);
  InitRetrieval();
  const OpenAtEnd openAtEnd{gate};
  HoldEveryWorker(gate);

  QueueFolderRefresh(folder, main_);
  EXPECT_EQ(QueuedCount(Retrieval().queue), 3);  // both refreshes and the folder's marker
  EXPECT_TRUE(GetRefreshQueued(upper));
  EXPECT_TRUE(GetRefreshQueued(lower));
  // The same channel again, under any mode, still waits only once.
  EXPECT_FALSE(QueueRefresh(GetNodeId(lower), main_, true));
  EXPECT_FALSE(QueueRefresh(GetNodeId(upper), main_, false));
  EXPECT_EQ(QueuedCount(Retrieval().queue), 3);

  gate.Open();
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  EXPECT_EQ(server.Hits("/upper.xml"), 1);
  EXPECT_EQ(server.Hits("/lower.xml"), 1);
  for (ChannelNode* channel : {upper, lower}) {
    EXPECT_FALSE(GetRefreshQueued(channel));
    EXPECT_EQ(GetLastStatus(channel).value_or(u"<none>"), u"Success");
  }
}

// Titles are what a refresh is labelled with, and a label is what cancelling names: the
// refresh whose title is exactly the one given goes first, and only its channel's mark clears.
TEST_F(RetrievalTest, CancelByLabelTakesTheRefreshWithExactlyThatTitleFirst) {
  ChannelNode* upper = Channel(root_, u"News", u"http://127.0.0.1:9/upper");
  ChannelNode* lower = Channel(root_, u"news", u"http://127.0.0.1:9/lower");
  Gate gate;
  RouteTo(gate);
  InitRetrieval();
  const OpenAtEnd openAtEnd{gate};
  HoldEveryWorker(gate);
  ASSERT_TRUE(QueueRefresh(GetNodeId(upper), main_, true));
  ASSERT_TRUE(QueueRefresh(GetNodeId(lower), main_, true));
  ASSERT_EQ(QueuedCount(Retrieval().queue), 2);

  EXPECT_TRUE(CancelByLabel(u"news"));
  EXPECT_FALSE(GetRefreshQueued(lower));
  EXPECT_TRUE(GetRefreshQueued(upper));
  ASSERT_EQ(QueuedCount(Retrieval().queue), 1);
  EXPECT_EQ(TaskAt(Retrieval().queue, 0)->channelId, GetNodeId(upper));
  // Without an exact match, one equal ignoring case is still found.
  EXPECT_TRUE(CancelByLabel(u"NEWS"));
  EXPECT_FALSE(GetRefreshQueued(upper));
  EXPECT_EQ(QueuedCount(Retrieval().queue), 0);
  EXPECT_FALSE(CancelByLabel(u"news"));
}

TEST_F(RetrievalTest, ProgressReachesTheQueueDialogForTheWorkersSlot) {
  auto dialogSink = std::make_shared<platform::RecordingSink>();
  platform::WindowHandle dialog = platform::kNoWindow;
  ASSERT_EQ(platform::CreateWindowHandle(u"Dialog", u"Queue", {}, dialogSink, platform::kNoWindow,
                                         dialog),
            0);
  SetProgressWindow(dialog);
  Gate gate;
  RouteTo(gate);
  InitRetrieval();
  ASSERT_TRUE(QueueWebPage(u"http://a.example/p", 1, 0, false, 0, true));
  ASSERT_TRUE(Eventually([&] { return gate.Seen() == 1; }));
  int slot = -1;
  for (int s = 0; s < kWorkerCount; ++s) slot = RunningLabel(s) ? s : slot;
  ASSERT_GE(slot, 0);
  EXPECT_EQ(*RunningLabel(slot), u"http://a.example/p");
  RetrievalTask* task = nullptr;
  {
    std::lock_guard<std::mutex> hold(Retrieval().slotLock);
    task = Retrieval().running[static_cast<size_t>(slot)];
  }
  EXPECT_TRUE(ReportProgress(42, task));
  gate.Open();
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  SetProgressWindow(platform::kNoWindow);

  std::vector<std::pair<uintptr_t, intptr_t>> seen;
  for (const auto& m : dialogSink->Entries()) {
    if (m.message.message == kMessageWorkerProgress) seen.emplace_back(m.message.wParam, m.message.lParam);
  }
  const auto s = static_cast<uintptr_t>(slot);
  EXPECT_EQ(seen, (std::vector<std::pair<uintptr_t, intptr_t>>{{s, 0}, {s, 42}, {s, 0}}));
  (void)platform::DestroyWindowHandle(dialog);  // cleanup
}

TEST_F(RetrievalTest, CloseWhenDoneClosesTheMainWindowAfterTheRun) {
  Gate gate;
  gate.Open();
  RouteTo(gate);
  InitRetrieval();
  EXPECT_FALSE(SetCloseWhenDone(true));
  ASSERT_TRUE(QueueWebPage(u"http://a.example/last", 1, 0, false, 0, true));
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  EXPECT_EQ(Received(*mainSink_, platform::kMessageClose).size(), 1u);
  EXPECT_TRUE(SetCloseWhenDone(false));
}

TEST_F(RetrievalTest, WorkThatIsMissingOrFailsEndsTheTaskNotTheWorker) {
  RetrievalWork work;
  std::atomic<int> calls{0};
  work.runDownload = [&](RetrievalTask&) -> int32_t {
    ++calls;
    throw std::runtime_error("broken download");
  };
  SetRetrievalWork(std::move(work));
  InitRetrieval();
  ASSERT_TRUE(QueueWebPage(u"http://a.example/no-page-work", 1, 0, false, 0, true));
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(QueueImage(u"http://a.example/" + std::u16string(1, u'a' + i), 1, false, true));
  }
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  EXPECT_EQ(calls.load(), 6);  // every worker survived the failures
  EXPECT_FALSE(IsRetrievalBusy());
}

// Starting retrieval plugs the offline files into the items: before it an item knows of no
// stored file; after it the item sees its enclosure file, and deleting the item takes it along.
TEST_F(RetrievalTest, InitPlugsTheStoredFilesIntoTheItems) {
  ChannelNode* channel = Channel(root_, u"Feed", u"http://a.example/rss.xml");
  auto list = newList(channel, kFeedRss20);
  auto item = std::make_unique<FeedItem>();
  item->title = u"a";
  item->enclosure = new Enclosure;
  item->enclosure->url = u"http://a.example/a.mp3";
  FeedItem* stored = insertItem(list.get(), std::move(item));
  const std::u16string path = enclosureLocalPath(stored);
  ASSERT_FALSE(path.empty());
  testing::WriteHostFile(device_.Host(path), "mp3");

  EXPECT_FALSE(enclosureRetrieved(stored));
  InitRetrieval();
  EXPECT_TRUE(enclosureRetrieved(stored));
  deleteItem(stored);
  EXPECT_EQ(list->totalCount, 0);
  EXPECT_FALSE(testing::HostExists(device_.Host(path)));
}

TEST(RetrievalMayCacheNow, FollowsTheCacheOptionAndTheCradle) {
  testing::TempDevice device;
  ResetSettings();
  struct Case {
    int32_t option;
    int cradled;
    bool expected;
  };
  for (const Case& c : {Case{1, 0, true}, Case{0, 0, false}, Case{0, 1, true}}) {
    platform::DeviceConfig config = platform::Device();
    config.cradled = c.cradled;
    platform::SetDeviceConfig(config);
    ASSERT_TRUE(SetCacheOptions(c.option, false));
    EXPECT_EQ(MayCacheNow(), c.expected) << c.option << " cradled " << c.cradled;
  }
  ResetSettings();
}

}  // namespace
}  // namespace nubrel
