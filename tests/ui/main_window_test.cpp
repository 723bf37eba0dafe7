// The main window with the real screen, list view and retrieval queue on a throw-away device:
// soft keys, Up and Home, the views and their settings, menu preparation, the messages other
// programs send, channel navigation at the end of the tree, refreshing through the queue against
// a loopback server, clipping, marking, copying, favourites, mail command lines, deleting, and
// what the window saves when it closes.
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/help.h"
#include "core/startup_state.h"
#include "core/string_table.h"
#include "feeds/item_list.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "retrieval/service_sync.h"
#include "shared/buffered_file_writer.h"
#include "ui/add_channel_wizard.h"
#include "ui/main_menus.h"
#include "ui/main_window_fixture.h"

namespace nubrel::testing {
namespace {

// Reads the caption the window holds for the left soft key, not the pixels drawn on the screen.
std::u16string LeftCaption(MainWindow* window) { return window->softKeys().left.caption; }

// ---- Soft keys ----

TEST_F(MainWindowTest, TheLeftSoftKeyFollowsWhereTheReaderIs) {
  // The fixture starts at the root, where the left key refreshes and the right key opens the
  // folder Tools menu.
  EXPECT_EQ(LeftCaption(window_), u"Refresh");
  EXPECT_EQ(window_->rightMenu(), kMenuFolderTools);
  EXPECT_EQ(window_->softKeys().right.caption, u"Tools");

  window_->ShowNode(Node(u"News"));
  EXPECT_EQ(LeftCaption(window_), u"Up");
  EXPECT_EQ(window_->rightMenu(), kMenuFolderTools);

  // A channel keeps Up on the left but switches the right key to the channel Tools menu.
  window_->ShowNode(Node(u"Alpha"));
  EXPECT_EQ(LeftCaption(window_), u"Up");
  EXPECT_EQ(window_->rightMenu(), kMenuChannelTools);

  // With up-to-root on, a channel's left key becomes Home. It jumps straight to the root and
  // selects the channel it left there.
  ASSERT_TRUE(SetChannelUpToRoot(true, false));
  window_->ShowNode(Node(u"Beta"));
  EXPECT_EQ(LeftCaption(window_), u"Home");
  window_->OnCommand(kCmdLeftSoftKey);
  EXPECT_EQ(window_->currentNode(), root_);
  EXPECT_EQ(List()->SelectedNode(), Node(u"Beta"));
}

TEST_F(MainWindowTest, AtTheRootTheLeftKeyStopsWhileRetrievalRuns) {
  // Beta's feed answers after 1500 ms, keeping retrieval busy long enough to see the key change to
  // Stop.
  server_.Route("/b.xml", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    response.set_content(RssFeed("Beta", 1), "application/rss+xml");
  });
  window_->OnCommand(kCmdLeftSoftKey);  // "Refresh": every channel below the root
  ASSERT_TRUE(WaitUntil([this] { return window_->navigator()->IsBusy(); }));
  EXPECT_EQ(LeftCaption(window_), u"Stop");
  EXPECT_EQ(window_->leftCommand(), kCmdStop);
  // Up to 20 s for all three feeds. Afterwards the caption is back to Refresh, and each of the
  // other feeds was fetched exactly once.
  ASSERT_TRUE(WaitUntil([this] { return !window_->navigator()->IsBusy(); }, 20000));
  EXPECT_EQ(LeftCaption(window_), u"Refresh");
  EXPECT_EQ(server_.Hits("/a.xml"), 1);
  EXPECT_EQ(server_.Hits("/c.xml"), 1);
}

// Each Up climbs one level and selects the node it came from: Beta inside News, then News at the
// root.
TEST_F(MainWindowTest, UpShowsTheFolderWithTheChannelItCameFromSelected) {
  window_->ShowNode(Node(u"News"));
  window_->ShowNode(Node(u"Beta"));
  window_->OnCommand(kCmdLeftSoftKey);
  EXPECT_EQ(window_->currentNode(), Node(u"News"));
  EXPECT_EQ(List()->SelectedNode(), Node(u"Beta"));
  window_->OnCommand(kCmdLeftSoftKey);
  EXPECT_EQ(window_->currentNode(), root_);
  EXPECT_EQ(List()->SelectedNode(), Node(u"News"));
}

// ---- Views ----

TEST_F(MainWindowTest, AChannelAndAFolderEachKeepTheirOwnView) {
  window_->ShowNode(Node(u"Alpha"));
  // A channel's view is stored in ShowFilter (Unread is 2) while ChannelFilter stays 1. In a
  // folder it is the other way round, so neither view overwrites the other.
  window_->OnCommand(CommandOfView(kFilterUnread));
  EXPECT_EQ(ShowFilter(), 2u);
  EXPECT_EQ(ChannelFilter(), 1u);
  EXPECT_TRUE(window_->PreparedMenu(kMenuChannelViews).Find(CommandOfView(2))->checked);

  window_->ShowNode(Node(u"News"));
  window_->OnCommand(CommandOfView(kFilterEnclosure));
  EXPECT_EQ(ChannelFilter(), 4u);
  EXPECT_EQ(ShowFilter(), 2u);
  const shell::Menu folderViews = window_->PreparedMenu(kMenuFolderViews);
  EXPECT_TRUE(folderViews.Find(CommandOfView(4))->checked);
  EXPECT_FALSE(folderViews.Find(CommandOfView(1))->checked);
  // No channel below has an enclosure: the folder view shows none of them.
  EXPECT_EQ(List()->RowCount(), 0);
}

TEST_F(MainWindowTest, TheViewsMenuOpensForTheShownKindOfNode) {
  // The root's Views menu has five entries. The channel's Views menu has a Today view and starts
  // with All checked.
  EXPECT_EQ(MenuOpenedBy(kCmdViewsKey).entries.size(), 5u);
  window_->ShowNode(Node(u"Alpha"));
  const shell::Menu channelViews = MenuOpenedBy(kCmdViewsIcon);
  EXPECT_NE(channelViews.Find(CommandOfView(kFilterToday)), nullptr);
  EXPECT_TRUE(channelViews.Find(CommandOfView(kFilterAll))->checked);
}

// ---- Help ----

// The shipped help, where the program's folder holds it on a device (a test device's own
// program folder, or the source tree's data folder itself).
void InstallShippedHelp() {
  const std::filesystem::path shipped = NUBREL_TEST_DIR "/../../data/Nubrel Help.htm";
  const std::filesystem::path installed = platform::Device().programFolder + "/Nubrel Help.htm";
  // copy_file reports an error when source and target are the same file, which is the case when
  // the program folder is the source tree's data folder. The throwing overload would end the test.
  if (std::filesystem::exists(installed) && std::filesystem::equivalent(shipped, installed)) return;
  std::filesystem::copy_file(shipped, installed, std::filesystem::copy_options::overwrite_existing);
}

// A function-local static gives the capture-less lambda passed to SetHelpViewer somewhere to
// record addresses. Each test clears it first.
std::vector<std::u16string>& HelpShown() {
  static std::vector<std::u16string> shown;
  return shown;
}

// Shift+F1 (the desktop's stand-in for the help key, passed on by the item list), a Help key and
// the Tools menu's "Help" open the shipped help at its contents; Shift+F1 is not the left soft
// key (here "Up", which would leave the channel).
TEST_F(MainWindowTest, TheHelpKeyAndTheToolsMenuOpenTheShippedHelpAtItsContents) {
  InstallShippedHelp();
  HelpShown().clear();
  SetHelpViewer([](std::u16string_view address) { HelpShown().emplace_back(address); });
  window_->ShowNode(Node(u"Alpha"));
  QTest::keyClick(List(), Qt::Key_F1, Qt::ShiftModifier);
  QTest::keyClick(List(), Qt::Key_Help);
  const shell::Menu tools = MenuOpenedBy(kCmdRightSoftKey);
  // The Tools menu is prepared, then its Help command is run directly, which is the third of the
  // three ways to open help.
  window_->OnCommand(kCmdHelp);
  // The viewer is reset so later tests do not record into this one's list.
  SetHelpViewer(nullptr);
  ASSERT_NE(tools.Find(kCmdHelp), nullptr);
  EXPECT_EQ(tools.Find(kCmdHelp)->text, u"Help");
  // Shift+F1 did not act as the left soft key: the reader is still in Alpha.
  EXPECT_EQ(window_->currentNode(), Node(u"Alpha"));
  // All three ways open the same address, at the contents anchor.
  EXPECT_EQ(HelpShown(), std::vector<std::u16string>(
                             3, u"file:///Program%20Files/Nubrel/Nubrel%20Help.htm#Main_Contents"));
}

// ---- Menu preparation ----

TEST_F(MainWindowTest, TheToolsMenuNamesAndGuardsTheSelectedNode) {
  // Each row gives the node to select at the root, the text expected for the fifth Tools entry,
  // and whether Delete is enabled.
  struct Row {
    const char16_t* selected;
    const char16_t* fifth;
    bool deletable;
  } rows[] = {
      {u"News", u"Folder", false},  // a folder with channels cannot be deleted
      {u"Empty", u"Folder", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.selected));
    List()->SelectRow(RowOf(Node(row.selected)), 0);
    const shell::Menu menu = MenuOpenedBy(kCmdRightSoftKey);
    // Checked before indexing entries[4], so a short menu fails here instead of reading out of
    // range.
    ASSERT_GT(menu.entries.size(), 4u);
    EXPECT_EQ(menu.entries[4].text, row.fifth);
    ASSERT_NE(menu.Find(kCmdDeleteNode), nullptr);
    EXPECT_EQ(menu.Find(kCmdDeleteNode)->grayed, !row.deletable);
    EXPECT_FALSE(menu.Find(kCmdProperties)->grayed);
    EXPECT_FALSE(menu.Find(kCmdRefreshFolder)->grayed);
  }
  // Inside News the selected row is a channel, so the fifth entry reads Channel and Delete is
  // enabled.
  window_->ShowNode(Node(u"News"));
  List()->SelectRow(RowOf(Node(u"Alpha")), 0);
  const shell::Menu menu = MenuOpenedBy(kCmdRightSoftKey);
  EXPECT_EQ(menu.entries[4].text, u"Channel");
  EXPECT_FALSE(menu.Find(kCmdDeleteNode)->grayed);
}

TEST_F(MainWindowTest, MarkReadBecomesMarkUnreadOnlyForAReadItemOfAShownChannel) {
  RefreshChannel(Node(u"Alpha"));
  window_->ShowNode(Node(u"Alpha"));
  // At least two rows are needed, because row 1 is selected next.
  ASSERT_GT(List()->RowCount(), 1);
  ASSERT_TRUE(SetMarkReadInterval(-1, false));
  List()->SelectRow(1, 0);
  shell::Menu menu = MenuOpenedBy(kCmdRightSoftKey);
  // For an unread item the menu offers Mark Read and no Mark Unread.
  EXPECT_NE(menu.Find(kCmdMarkRead), nullptr);
  EXPECT_EQ(menu.Find(kCmdMarkUnread), nullptr);

  window_->OnCommand(kCmdMarkRead);
  menu = MenuOpenedBy(kCmdRightSoftKey);
  ASSERT_NE(menu.Find(kCmdMarkUnread), nullptr);
  EXPECT_EQ(menu.Find(kCmdMarkUnread)->text, u"Mark Unread");
  // Once the item is read, Mark Unread takes Mark Read's place at index 1 instead of being added
  // beside it.
  EXPECT_EQ(menu.IndexOf(kCmdMarkUnread), 1);
  EXPECT_EQ(menu.Find(kCmdMarkRead), nullptr);

  // In a folder the entry always marks read, whatever the items are.
  window_->ShowNode(Node(u"News"));
  List()->SelectRow(RowOf(Node(u"Alpha")), 0);
  EXPECT_NE(MenuOpenedBy(kCmdRightSoftKey).Find(kCmdMarkRead), nullptr);
}

TEST_F(MainWindowTest, TheSortMenuChecksTheStoredOrder) {
  window_->ShowNode(Node(u"Alpha"));
  struct Row {
    // A command of 0 stores the keys directly with SetSortOrder, for key triples no single sort
    // command produces.
    int command;  // 0: keys stored directly
    SortKeys stored;
    int checked;
  } rows[] = {
      {kCmdSortRead, {2, 16385, 0}, kCmdSortRead},
      {kCmdSortKeyword, {3, 16385, 0}, kCmdSortKeyword},
      {kCmdSortDate, {16385, 0, 0}, kCmdSortDate},
      {0, {6, 16385, 0}, kCmdSortCombination},
      {0, {2, 1, 0}, kCmdSortCombination},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.checked);
    if (row.command != 0) {
      window_->OnCommand(row.command);
    } else {
      ASSERT_TRUE(SetSortOrder(row.stored, false));
    }
    // Either way the stored triple equals the row's, so each command stores exactly that triple.
    EXPECT_EQ(SortOrder(), row.stored);
    const shell::Menu menu = MenuOpenedBy(kCmdRightSoftKey);
    for (int command : {kCmdSortDate, kCmdSortRead, kCmdSortKeyword, kCmdSortCombination}) {
      ASSERT_NE(menu.Find(command), nullptr);
      // Exactly one of the four sort entries is checked. Every triple that is not one command's
      // own checks Combination.
      EXPECT_EQ(menu.Find(command)->checked, command == row.checked) << command;
    }
  }
}

TEST_F(MainWindowTest, ClipIsGreyedWhileTheClippingsChannelIsShown) {
  ChannelNode* clippings = GetClippings(root_);
  window_->ShowNode(clippings);
  // PreparedMenu builds the item menu for the shown node without opening it. Clip is greyed only
  // while Clippings itself is shown.
  EXPECT_TRUE(window_->PreparedMenu(kMenuItem).Find(kCmdClip)->grayed);
  window_->ShowNode(Node(u"Alpha"));
  EXPECT_FALSE(window_->PreparedMenu(kMenuItem).Find(kCmdClip)->grayed);
}

// ---- Messages other programs send ----

TEST_F(MainWindowTest, TheListChangedMessageAnswersOnceAfterAChannelWasAdded) {
  // No change yet: the message answers 0.
  EXPECT_EQ(Send(kMessageListChanged), 0);
  // The add-channel wizard opens; it is closed again at once.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, &closer, [] {
    if (WizardFrame* wizard = ActiveWizard()) wizard->OnCommand(shell::kIdCancel);
  });
  closer.start(10);
  window_->OnCommand(kCmdNewChannel);
  closer.stop();
  // Even a cancelled wizard sets the change flag, and the first query clears it, so the next query
  // answers 0.
  EXPECT_EQ(Send(kMessageListChanged), 1);
  EXPECT_EQ(Send(kMessageListChanged), 0);
  // An export counts as a change of the list too.
  EXPECT_EQ(SaveSubscriptionList(root_, u"\\My Documents\\export.opml"), 0u);
  EXPECT_EQ(Send(kMessageListChanged), 1);
  EXPECT_EQ(Send(kMessageListChanged), 0);
}

TEST_F(MainWindowTest, TheUnreadTotalCountsEveryChannel) {
  EXPECT_EQ(Send(kMessageUnreadTotal), 0);
  RefreshChannel(Node(u"Alpha"));
  RefreshChannel(Node(u"Gamma"));
  // Alpha's feed has 3 unread items and Gamma's 4, so the total across channels is 7.
  EXPECT_EQ(Send(kMessageUnreadTotal), 3 + 4);
}

TEST_F(MainWindowTest, TheSavedChannelAndItemAreShownAgain) {
  RefreshChannel(Node(u"Gamma"));
  window_->ShowNode(root_);
  const uint32_t channel = GetNodeId(Node(u"Gamma"));
  uint32_t key = 0;
  {
    // The node lock is held while reading from Gamma's item list, and released before the window's
    // messages are handled.
    NodeLockGuard held(Node(u"Gamma"));
    key = itemKey(nthItem(Node(u"Gamma")->items.get(), 3));
  }
  // Both messages are posted in this order, so the window shows Gamma before it looks for the
  // item's key.
  ASSERT_EQ(platform::PostWindowMessage(window_->handle(), kMessageShowSaved, 0, channel), 0u);
  ASSERT_EQ(platform::PostWindowMessage(window_->handle(), kMessageSelectSaved, 0, key), 0u);
  // SelectedIndex is checked first so RowId is never asked for row -1.
  ASSERT_TRUE(WaitUntil([&] { return List()->SelectedIndex() >= 0 && List()->RowId(List()->SelectedIndex()) == key; }));
  EXPECT_EQ(window_->currentNode(), Node(u"Gamma"));
}

// ---- Channel navigation ----

TEST_F(MainWindowTest, DpadRightAtTheLastChannelChangesNothing) {
  window_->ShowNode(Node(u"Alpha"));
  QTest::keyClick(List(), Qt::Key_Right);
  Settle();
  // Right moves to the next channel even across folders (Alpha to Beta). From Gamma, the last one,
  // it stays, and Left goes back to Beta.
  EXPECT_EQ(window_->currentNode(), Node(u"Beta"));
  window_->ShowNode(Node(u"Gamma"));
  QTest::keyClick(List(), Qt::Key_Right);
  Settle();
  EXPECT_EQ(window_->currentNode(), Node(u"Gamma"));
  QTest::keyClick(List(), Qt::Key_Left);
  Settle();
  EXPECT_EQ(window_->currentNode(), Node(u"Beta"));
}

// ---- Refresh through the queue ----

TEST_F(MainWindowTest, RefreshFetchesTheSelectedChannelOnly) {
  RefreshChannel(Node(u"Alpha"));
  // Only Alpha's feed was requested. Its three items are unread and each gets a row.
  EXPECT_EQ(server_.Hits("/a.xml"), 1);
  EXPECT_EQ(server_.Hits("/b.xml"), 0);
  EXPECT_EQ(GetUnreadItems(Node(u"Alpha")), 3);
  window_->ShowNode(Node(u"Alpha"));
  EXPECT_EQ(List()->RowCount(), 3);
}

TEST_F(MainWindowTest, ARefreshBeforeTheIntervalAsksAndOnlyYesFetchesAgain) {
  RefreshChannel(Node(u"Alpha"));
  std::vector<std::u16string> asked;
  int answer = shell::kIdNo;
  // The hook records every question and answers with whatever `answer` holds at the time.
  shell::SetMessageBoxHook([&](std::u16string_view text, uint32_t) {
    asked.emplace_back(text);
    return answer;
  });
  RefreshChannel(Node(u"Alpha"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], u"Update interval has not passed.  Reload channel anyway?");
  // No: the channel is not fetched again.
  EXPECT_EQ(server_.Hits("/a.xml"), 1);
  answer = shell::kIdYes;
  RefreshChannel(Node(u"Alpha"));
  EXPECT_EQ(server_.Hits("/a.xml"), 2);
  // A forced refresh sends no validators.
  EXPECT_EQ(server_.Header("/a.xml", "If-None-Match"), "<absent>");
}

TEST_F(MainWindowTest, FolderRefreshTakesTheShownFolderOrTheChannelsFolder) {
  window_->ShowNode(Node(u"News"));
  window_->OnCommand(kCmdRefreshFolder);
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  EXPECT_EQ(server_.Hits("/a.xml"), 1);
  EXPECT_EQ(server_.Hits("/b.xml"), 1);
  // In News the folder refresh takes only News's channels, Alpha and Beta.
  EXPECT_EQ(server_.Hits("/c.xml"), 0);
  window_->ShowNode(Node(u"Gamma"));
  window_->OnCommand(kCmdRefreshFolder);
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  EXPECT_EQ(server_.Hits("/c.xml"), 1);
  // Shown Gamma takes its own folder, so only Gamma is fetched. Alpha, refreshed moments ago, is
  // not fetched again.
  EXPECT_EQ(server_.Hits("/a.xml"), 1);  // not due again
  Settle();
  EXPECT_EQ(List()->RowCount(), 4);  // the shown channel was rebuilt when its refresh ended
}

// ---- Items ----

TEST_F(MainWindowTest, ClipCopiesTheItemIntoClippingsUnreadAndNew) {
  RefreshChannel(Node(u"Beta"));
  window_->ShowNode(Node(u"Beta"));
  List()->SelectRow(0, 0);
  {
    NodeLockGuard held(Node(u"Beta"));
    // Flags are changed under Beta's node lock. The clip must not carry them over.
    setLocked(List()->SelectedItem(), true);
    setRead(List()->SelectedItem(), true);
  }
  window_->OnCommand(kCmdClip);
  // The clip creates the Clippings channel as the root's first child.
  ChannelNode* clippings = GetFirstChild(root_);
  ASSERT_TRUE(IsClippings(clippings));
  NodeLockGuard held(clippings);
  ASSERT_NE(clippings->items, nullptr);
  ASSERT_EQ(clippings->items->totalCount, 1);
  FeedItem* clipped = clippings->items->first;
  EXPECT_EQ(*title(clipped), u"Beta story 2");
  EXPECT_FALSE(isRead(clipped));
  EXPECT_TRUE(isNew(clipped));
  EXPECT_FALSE(isLocked(clipped));
  // Both the new channel's item file and the subscription list are written at once.
  EXPECT_TRUE(testing::HostExists(device_.Host(ItemFilePath(clippings))));
  EXPECT_NE(testing::ReadHostFile(device_.Host(SubscriptionListPath())).find("Clippings"),
            std::string::npos);
}

TEST_F(MainWindowTest, MarkReadAndUnreadChangeTheItemAndAreSaved) {
  ASSERT_TRUE(SetMarkReadInterval(-1, false));
  RefreshChannel(Node(u"Alpha"));
  window_->ShowNode(Node(u"Alpha"));
  List()->SelectRow(2, 0);
  FeedItem* item = List()->SelectedItem();
  ASSERT_NE(item, nullptr);
  // Marking read lowers Alpha's unread count from 3 to 2, and the item file is saved. Its contents
  // are kept to compare after unmarking.
  window_->OnCommand(kCmdMarkRead);
  EXPECT_EQ(GetUnreadItems(Node(u"Alpha")), 2);
  const std::string saved = testing::ReadHostFile(device_.Host(ItemFilePath(Node(u"Alpha"))));
  window_->OnCommand(kCmdMarkUnread);
  EXPECT_EQ(GetUnreadItems(Node(u"Alpha")), 3);
  // Unmarking writes the file again, so its contents differ from the saved copy.
  EXPECT_NE(testing::ReadHostFile(device_.Host(ItemFilePath(Node(u"Alpha")))), saved);
  // In a folder the command marks the selected channel's every item.
  window_->ShowNode(Node(u"News"));
  List()->SelectRow(RowOf(Node(u"Alpha")), 0);
  window_->OnCommand(kCmdMarkRead);
  // In a folder, Mark Read applies to every item of the selected channel.
  EXPECT_EQ(GetUnreadItems(Node(u"Alpha")), 0);
}

TEST_F(MainWindowTest, LeavingANewsGatorChannelWithReadChangesSendsThemToTheService) {
  // Alpha becomes NewsGator subscription 42, served by the loopback server: two unread posts.
  std::mutex lock;
  std::vector<std::string> uploads;
  // Takes a copy of the uploads under the lock, since the server handler adds to them on another
  // thread.
  auto sent = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return uploads;
  };
  server_.Route("/ngws/svc/Feed.aspx/42", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(
        "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:ng=\"http://newsgator.com/schema\">"
        "<channel><title>NG</title><link>http://127.0.0.1/</link>"
        "<item><title>Post 1</title><guid>g1</guid><ng:postid>p1</ng:postid>"
        "<ng:read>False</ng:read></item>"
        "<item><title>Post 2</title><guid>g2</guid><ng:postid>p2</ng:postid>"
        "<ng:read>False</ng:read></item></channel></rss>",
        "text/xml");
  });
  server_.Route("/ngws/svc/PostItem.aspx", [&](const httplib::Request& q, httplib::Response&) {
    std::lock_guard<std::mutex> hold(lock);
    uploads.push_back(q.body);
  });
  // The sync service's address points at the loopback server, and Alpha is bound to its
  // subscription 42.
  ASSERT_TRUE(SetNewsGatorAddress(server_.Url16("/"), false));
  ASSERT_TRUE(SetMarkReadInterval(-1, false));
  ChannelNode* alpha = Node(u"Alpha");
  ASSERT_TRUE(SetSyncService(alpha, kServiceNewsGator));
  ASSERT_TRUE(SetSyncId(alpha, 42));
  RefreshChannel(alpha);
  ASSERT_EQ(GetUnreadItems(alpha), 2);

  // Leaving it unchanged, and leaving a plain channel after reading it, send nothing.
  window_->ShowNode(alpha);
  window_->ShowNode(Node(u"Beta"));
  List()->SelectRow(0, 0);
  window_->OnCommand(kCmdMarkAllRead);
  window_->ShowNode(root_);
  // The upload runs in the background, so retrieval must be idle before an empty list proves
  // nothing was sent.
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  EXPECT_TRUE(sent().empty());

  // Reading a post and leaving: the change goes up once, in the background.
  window_->ShowNode(alpha);
  List()->SelectRow(0, 0);
  FeedItem* item = List()->SelectedItem();
  ASSERT_NE(item, nullptr);
  std::string post;
  {
    NodeLockGuard held(alpha);
    // postId may return null. The id is copied under the lock, and an empty id fails the next
    // assertion.
    if (const std::u16string* id = postId(item)) post = platform::ToUtf8(*id);
  }
  ASSERT_FALSE(post.empty());
  window_->OnCommand(kCmdMarkRead);
  window_->ShowNode(Node(u"News"));
  EXPECT_TRUE(WaitUntil([&] { return sent().size() == 1; }, 20000));
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  // One upload whose body names the read post's id.
  EXPECT_EQ(sent(), std::vector<std::string>{"loc=Nubrel&r=" + post});
  EXPECT_FALSE(hasUnsyncedReadChanges(alpha));

  // Nothing new to tell: coming back and leaving again sends nothing more.
  window_->ShowNode(alpha);
  window_->ShowNode(root_);
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  // With its change already sent and the flag cleared, leaving Alpha again sends nothing.
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(MainWindowTest, CopyPutsTheContentOrTheLinkOnTheClipboard) {
  RefreshChannel(Node(u"Beta"));
  window_->ShowNode(Node(u"Beta"));
  List()->SelectRow(0, 0);
  window_->OnCommand(kCmdCopyContent);
  const QString content = QGuiApplication::clipboard()->text();
  // The copied content begins with the title line and ends with the body.
  EXPECT_TRUE(content.startsWith(QStringLiteral("Beta story 2\n"))) << content.toStdString();
  EXPECT_TRUE(content.endsWith(QStringLiteral("\nThe body of Beta story 2."))) << content.toStdString();
  window_->OnCommand(kCmdCopyUrl);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://127.0.0.1/Beta/2"));
}

TEST_F(MainWindowTest, AFavouriteFileReplacesForbiddenCharactersOfTheTitle) {
  struct Row {
    std::u16string_view title;
    std::u16string_view path;
  } rows[] = {
      {u"a/b: c.d", u"\\Windows\\Favorites\\a_b_ c_d.url"},
      {u"Why? <Because> \"so\"|*", u"\\Windows\\Favorites\\Why_ _Because_ _so___.url"},
      {u"back\\slash", u"\\Windows\\Favorites\\back_slash.url"},
      {u"plain", u"\\Windows\\Favorites\\plain.url"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.title));
    EXPECT_EQ(FavoritePath(row.title), row.path);
  }
  RefreshChannel(Node(u"Beta"));
  window_->ShowNode(Node(u"Beta"));
  List()->SelectRow(0, 0);
  window_->OnCommand(kCmdFavorite);
  // The shortcut file has an InternetShortcut section and a URL line, separated by CRLF, with no
  // newline at the end.
  EXPECT_EQ(testing::ReadHostFile(device_.Host(u"\\Windows\\Favorites\\Beta story 2.url")),
            "[InternetShortcut]\r\nURL=http://127.0.0.1/Beta/2");
}

TEST_F(MainWindowTest, AFavouriteThatCannotBeWrittenSaysSo) {
  RefreshChannel(Node(u"Beta"));
  window_->ShowNode(Node(u"Beta"));
  List()->SelectRow(0, 0);
  // A folder where the file should go.
  std::filesystem::create_directories(device_.Host(u"\\Windows\\Favorites\\Beta story 2.url"));
  std::vector<std::u16string> shown;
  shell::SetMessageBoxHook([&](std::u16string_view text, uint32_t flags) {
    shown.emplace_back(text);
    EXPECT_EQ(flags, shell::kMbOk | shell::kMbIconError);
    return shell::kIdOk;
  });
  window_->OnCommand(kCmdFavorite);
  // The failure is reported once, in an error box with only an OK button.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], u"Unable to create IE favorite");
}

TEST_F(MainWindowTest, MailCommandLinesGiveTitleAndLinkBackWhole) {
  // A 600-character title and link check that nothing is cut short.
  const std::u16string longTitle(600, u'x');
  struct Row {
    std::u16string title, link;
  } rows[] = {
      {u"Plain title", u"http://127.0.0.1/a"},
      {u"He said \"hi\"", u"http://127.0.0.1/q?a=\"b\""},
      {u"ends in a backslash\\", u"http://127.0.0.1/\\\\"},
      {u"", u""},
      {longTitle, u"http://127.0.0.1/" + longTitle},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.title.substr(0, 40)));
    const std::vector<std::u16string> arguments =
        platform::SplitCommandLine(MailCommandLine(row.title, row.link));
    // Quotes, a trailing backslash, empty strings and long values still split into exactly four
    // arguments, and the title and link come back unchanged.
    ASSERT_EQ(arguments.size(), 4u);
    EXPECT_EQ(arguments[0], u"-subject");
    EXPECT_EQ(arguments[1], row.title);
    EXPECT_EQ(arguments[2], u"-body");
    EXPECT_EQ(arguments[3], row.link);
  }
}

// ---- Deleting ----

TEST_F(MainWindowTest, DeleteAsksAndRemovesTheChannelFromTheSavedList) {
  window_->ShowNode(Node(u"News"));
  List()->SelectRow(RowOf(Node(u"Beta")), 0);
  int answer = shell::kIdNo;
  shell::SetMessageBoxHook([&](std::u16string_view text, uint32_t flags) {
    EXPECT_EQ(text, u"OK to delete channel?");
    EXPECT_EQ(flags, shell::kMbYesNo | shell::kMbIconWarning);
    // The hook checks the question and its flags, then answers No the first time and Yes the
    // second.
    return answer;
  });
  window_->OnCommand(kCmdDeleteNode);
  EXPECT_NE(Node(u"Beta"), nullptr);
  answer = shell::kIdYes;
  window_->OnCommand(kCmdDeleteNode);
  EXPECT_EQ(Node(u"Beta"), nullptr);
  EXPECT_EQ(RowOf(Node(u"Alpha")), 0);
  EXPECT_EQ(List()->RowCount(), 1);
  // The deleted channel is gone from the saved subscription list as well.
  EXPECT_EQ(testing::ReadHostFile(device_.Host(SubscriptionListPath())).find("Beta"),
            std::string::npos);
}

TEST_F(MainWindowTest, DeletingTheShownChannelShowsTheRoot) {
  // First below the root: the root's view would select its row first of all.
  ASSERT_TRUE(MoveNode(root_, nullptr, Node(u"Gamma")));
  window_->ShowNode(Node(u"Gamma"));
  shell::SetMessageBoxHook([](std::u16string_view, uint32_t) { return shell::kIdYes; });
  window_->OnCommand(kCmdDeleteNode);
  EXPECT_EQ(Node(u"Gamma"), nullptr);
  EXPECT_EQ(window_->currentNode(), root_);
  EXPECT_EQ(window_->navigator()->current(), root_);
  // After the delete the root is shown with News in row 0, and the window and the navigator agree
  // on the current node.
  EXPECT_EQ(List()->RowNode(0), Node(u"News"));
  // Settle runs any queued events; the root must still be shown afterwards.
  Settle();
  EXPECT_EQ(window_->currentNode(), root_);
}

TEST_F(MainWindowTest, AFolderThatHoldsChannelsIsNotDeleted) {
  List()->SelectRow(RowOf(Node(u"Tech")), 0);
  int asked = 0;
  shell::SetMessageBoxHook([&](std::u16string_view, uint32_t) {
    ++asked;
    return shell::kIdYes;
  });
  window_->OnCommand(kCmdDeleteNode);
  // Tech still holds Gamma, so Delete does nothing and asks nothing. The empty folder is asked
  // about once and removed.
  EXPECT_EQ(asked, 0);
  EXPECT_NE(Node(u"Gamma"), nullptr);
  List()->SelectRow(RowOf(Node(u"Empty")), 0);
  window_->OnCommand(kCmdDeleteNode);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Node(u"Empty"), nullptr);
}

// ---- Close ----

TEST_F(MainWindowTest, CloseSavesTheSelectionSettingsChannelsAndList) {
  ASSERT_TRUE(SetMarkReadInterval(-1, false));
  RefreshChannel(Node(u"Alpha"));
  window_->ShowNode(Node(u"Alpha"));
  List()->SelectRow(1, 0);
  const uint32_t channel = GetNodeId(Node(u"Alpha"));
  const uint32_t key = List()->RowId(1);
  // Toggling row 1's read flag leaves Alpha with 2 unread items, the value checked in the settings
  // below.
  window_->OnCommand(kCmdToggleRead);
  const std::u16string itemFile = ItemFilePath(Node(u"Alpha"));
  window_->Close();
  EXPECT_TRUE(window_->IsDestroyed());
  // Close destroys the window and lets go of the tree.
  EXPECT_EQ(window_->root(), nullptr);
  const SavedSelection saved = ReadSavedSelection();
  EXPECT_EQ(saved.outline, channel);
  EXPECT_EQ(saved.item, key);
  EXPECT_TRUE(testing::HostExists(device_.Host(itemFile)));
  EXPECT_TRUE(testing::HostExists(device_.Host(SubscriptionListPath())));
  platform::RegistryKey settings;
  ASSERT_EQ(platform::RegistryOpenKey(platform::RegistryRoot::kCurrentUser, SettingsKeyPath(),
                                      settings),
            0u);
  // Starts at 99 so that a read which sets nothing cannot pass.
  uint32_t unread = 99;
  ASSERT_EQ(platform::RegistryReadDword(settings, u"itemsUnRead", unread), 0u);
  EXPECT_EQ(unread, 2u);
}

// A disk that is full when the reader closes: the user is told and may retry once space is
// free, and the item file then holds the change; Cancel closes with the file as it was.
class MainWindowFullDiskTest : public MainWindowTest {
 protected:
  void CloseOnAFullDisk(bool spaceFreed) {
    ASSERT_TRUE(SetMarkReadInterval(-1, false));
    RefreshChannel(Node(u"Alpha"));
    window_->ShowNode(Node(u"Alpha"));
    List()->SelectRow(1, 0);
    const std::string itemFile = device_.Host(ItemFilePath(Node(u"Alpha")));
    const std::string before = testing::ReadHostFile(itemFile);
    ASSERT_FALSE(before.empty());
    bool diskFull = true;
    (void)SetWriterFaultHookForTests([&](WriterStep step) {
      return diskFull && step == WriterStep::kWrite ? platform::kErrorDiskFull : platform::kErrorSuccess;
    });
    window_->OnCommand(kCmdToggleRead);  // its save fails: the channel stays to be saved
    int asked = 0;
    shell::SetMessageBoxHook([&](std::u16string_view text, uint32_t flags) {
      // Any box without Retry and Cancel is answered OK. Only the retry question is counted and
      // checked.
      if ((flags & shell::kMbButtonsMask) != shell::kMbRetryCancel) return shell::kIdOk;
      EXPECT_TRUE(text.starts_with(u"Unable to save the items of your channels : ")) << platform::ToUtf8(text);
      ++asked;
      if (!spaceFreed) return shell::kIdCancel;
      // The first Retry meets a disk that is still full. The second question frees space before
      // its Retry, so Close asks exactly twice.
      if (asked == 2) diskFull = false;  // still full the first time
      return shell::kIdRetry;
    });
    window_->Close();
    (void)SetWriterFaultHookForTests({});
    shell::SetMessageBoxHook({});
    EXPECT_TRUE(window_->IsDestroyed());
    EXPECT_EQ(asked, spaceFreed ? 2 : 1);
    const std::string after = testing::ReadHostFile(itemFile);
    if (spaceFreed) {
      EXPECT_NE(after, before) << "the changed item was not saved";
    } else {
      EXPECT_EQ(after, before) << "a failed save left the file as it was";
    }
  }
};

TEST_F(MainWindowFullDiskTest, RetryingOnceSpaceIsFreeSavesTheItems) { CloseOnAFullDisk(true); }

TEST_F(MainWindowFullDiskTest, CancelClosesWithTheFileAsItWas) { CloseOnAFullDisk(false); }

TEST_F(MainWindowTest, TheExitCommandClosesThroughThePostedCloseMessage) {
  window_->OnCommand(kCmdExit);
  // Exit only posts the close message: the window is still alive until the event loop handles it,
  // and then its screen is hidden.
  EXPECT_FALSE(window_->IsDestroyed());
  ASSERT_TRUE(WaitUntil([this] { return window_->IsDestroyed(); }));
  EXPECT_FALSE(screen_->isVisible());
}

}  // namespace
}  // namespace nubrel::testing
