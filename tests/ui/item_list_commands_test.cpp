// The item list view's commands in the real main window against the loopback feed server: the
// element commands of links, body pictures and podcasts acting on the tap area hit in the
// selected row (with what they change on the item, on disk and in the row), the commands the
// view passes on to the main window, greyed commands doing nothing, commands on a folder view,
// the mark-read and expand timers, collapse, and the selection kept across rebuilds. Screenshots
// of a channel with items in their states come last.
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "feeds/item_list.h"
#include "offline/enclosure_files.h"
#include "offline/local_files.h"
#include "platform/files.h"
#include "shell/message_box.h"
#include "shell/notification_bubble.h"
#include "ui/main_window_fixture.h"
#include "ui/ui_test_support.h"

namespace nubrel::testing {
namespace {

std::string PngBytes(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// A program that writes its arguments, one a line, to a file: the browser, the mail program.
void WriteRecorder(const std::string& path, const std::string& record) {
  WriteHostFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record + "'\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

class ItemListCommandsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_TRUE(SetExpandReadInterval(0, false));
    ASSERT_TRUE(SetMarkReadInterval(-1, false));
    ASSERT_TRUE(SetInternalHTMLView(false, false));
    // The browser records what it is asked to open; so does the mail program (xdg-email on the
    // path, as the device's mail program becomes on this host).
    browserLog_ = device_.base() + "/browser.log";
    WriteRecorder(device_.Host(std::u16string_view(u"\\Temp\\browser")), browserLog_);
    ASSERT_TRUE(SetWebBrowser(u"\\Temp\\browser", false));
    mailLog_ = device_.base() + "/mail.log";
    shellLog_ = device_.base() + "/shell.log";
    const std::string bin = device_.base() + "/bin";
    WriteRecorder(bin + "/xdg-email", mailLog_);
    WriteRecorder(bin + "/xdg-open", shellLog_);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (bin + ":" + oldPath_).c_str(), 1);

    server_.Route("/items/pic.png", Bytes(PngBytes(40, 30, Qt::red), "image/png"));
    server_.Route("/items/pic2.png", Bytes(PngBytes(20, 20, Qt::blue), "image/png"));
    server_.Route("/ep.mp3", Bytes(PatternBytes(5000, 7), "audio/mpeg"));
    server_.Feed("/c.xml", GammaFeed());
    ASSERT_TRUE(SetExpireUnread(u"100i", false));
    RefreshChannel(Node(u"Gamma"));
    shell::RemoveNotificationBubble();
    window_->ShowNode(Node(u"Gamma"));
    Settle();
    ASSERT_EQ(List()->RowCount(), 5);
    // The refresh stored the bodies' pictures; the picture commands start without them.
    std::filesystem::remove(PictureFile("/items/pic.png"));
    std::filesystem::remove(PictureFile("/items/pic2.png"));
    List()->RefreshView();
  }

  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    MainWindowTest::TearDown();
  }

  static testsupport::FeedServer::Handler Bytes(std::string bytes, std::string type) {
    return [bytes, type](const httplib::Request&, httplib::Response& response) {
      response.set_content(bytes, type);
    };
  }

  std::string Item(const std::string& title, const std::string& hour, const std::string& inner) {
    return "<item><title>" + title + "</title><link>" + server_.Url("/items/" + title) +
           "</link><guid>g-" + title + "</guid><pubDate>Tue, 10 Nov 2026 " + hour +
           ":00:00 GMT</pubDate>" + inner + "</item>";
  }

  // Newest first: a body with a link and a picture, a podcast, a picture as enclosure, a second
  // picture of unknown size, and a plain story.
  std::string GammaFeed() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel>"
           "<title>Gamma</title><link>" + server_.Url("/") + "</link>" +
           Item("pictures", "12",
                "<description>&lt;p&gt;See &lt;a href=\"http://127.0.0.1/story\"&gt;the "
                "story&lt;/a&gt; here.&lt;/p&gt;&lt;img src=\"pic.png\" width=\"40\" "
                "height=\"30\"&gt;</description>") +
           Item("podcast", "11",
                "<description>Listen.</description><enclosure url=\"" + server_.Url("/ep.mp3") +
                    "\" length=\"5000\" type=\"audio/mpeg\"/>") +
           Item("photo", "10",
                "<description>A photo.</description><enclosure url=\"" +
                    server_.Url("/photo.png") + "\" length=\"99\" type=\"image/png\"/>") +
           Item("second", "09", "<description>&lt;img src=\"pic2.png\"&gt;</description>") +
           Item("plain", "08", "<description>Nothing but words.</description>") +
           "</channel></rss>\n";
  }

  int RowTitled(std::u16string_view title) {
    NodeLockGuard held(Node(u"Gamma"));
    for (int i = 0; i < List()->RowCount(); ++i) {
      const FeedItem* item = List()->RowItem(i);
      if (item && item->title && *item->title == title) return i;
    }
    return -1;
  }
  FeedItem* ItemTitled(std::u16string_view title) { return List()->RowItem(RowTitled(title)); }

  // Selects (and so expands) the row titled so and hits its first tap area of `kind`, as a
  // tap-and-hold there does before its menu opens. Whether there was one.
  bool HitIn(std::u16string_view title, int kind) {
    const int row = RowTitled(title);
    if (row < 0) return false;
    if (List()->SelectedIndex() != row) List()->SelectRow(row, 0);
    const DisplayList* layout = List()->RowLayout(row);
    for (const DisplayOp& op : layout->ops()) {
      const bool area = op.kind == DisplayOpKind::kBodyArea ||
                        op.kind == DisplayOpKind::kEnclosureArea ||
                        op.kind == DisplayOpKind::kWebPageArea ||
                        op.kind == DisplayOpKind::kStateIconArea;
      if (!area || DisplayList::HitKindOf(op) != kind) continue;
      const QPoint point = List()->RowRect(row).topLeft() + op.region.boundingRect().center();
      return List()->HitSelectedAt(point) == kind;
    }
    return false;
  }

  // The operation of the row's right icon (the enclosure's state), or null.
  const DisplayOp* RightIcon(std::u16string_view title) {
    const DisplayList* layout = List()->RowLayout(RowTitled(title));
    const DisplayOp* last = nullptr;
    for (const DisplayOp& op : layout->ops()) {
      if (op.kind == DisplayOpKind::kListIcon && op.strip != IconStrip::kItemState) last = &op;
    }
    return last;
  }

  EnclosureState StateOf(std::u16string_view title) {
    NodeLockGuard held(Node(u"Gamma"));
    return getEnclosureState(ItemTitled(title));
  }
  std::u16string EnclosurePath(std::u16string_view title) {
    NodeLockGuard held(Node(u"Gamma"));
    return enclosureLocalPath(ItemTitled(title));
  }
  std::string EnclosureFile(std::u16string_view title) { return device_.Host(EnclosurePath(title)); }
  std::string PictureFile(const std::string& path) {
    return device_.Host(
        LocalPathFor(Node(u"Gamma"), platform::FromUtf8(server_.Url(path)), kLocalImage));
  }
  // What a recorder was given, once it has written it.
  static std::string Recorded(const std::string& log) {
    WaitUntil([&] { return !ReadHostFile(log).empty(); }, 10000);
    return ReadHostFile(log);
  }

  std::string browserLog_;
  std::string mailLog_;
  std::string shellLog_;
  std::string oldPath_;
};

// ---- Links, pictures ----

TEST_F(ItemListCommandsTest, LaunchUrlOpensTheHitLinkWithTheBrowser) {
  ASSERT_TRUE(HitIn(u"pictures", kHitHyperlink));
  List()->OnCommand(kCmdLaunchUrl);
  EXPECT_EQ(Recorded(browserLog_), "http://127.0.0.1/story\n");
}

TEST_F(ItemListCommandsTest, LoadImageStoresThePictureTheBodyShowsAndLaunchAndMailUseIt) {
  const std::string file = PictureFile("/items/pic.png");
  ASSERT_FALSE(HostExists(file));
  auto drawsStoredPicture = [&] {
    for (const DisplayOp& op : List()->RowLayout(RowTitled(u"pictures"))->ops()) {
      if (op.kind == DisplayOpKind::kImage && op.picture && !op.picture->file.isEmpty()) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(HitIn(u"pictures", kHitImage));
  ASSERT_FALSE(drawsStoredPicture());
  // Not stored yet: launching and mailing it have nothing to work on.
  List()->OnCommand(kCmdLaunchImage);
  List()->OnCommand(kCmdEmailImage);
  List()->OnCommand(kCmdLoadImage);
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  ASSERT_TRUE(WaitUntil([&] { return HostExists(file); }));
  EXPECT_EQ(ReadHostFile(file), PngBytes(40, 30, Qt::red));
  // The expanded row is laid out again with the stored picture once the run is over.
  EXPECT_TRUE(WaitUntil(drawsStoredPicture));
  EXPECT_TRUE(ReadHostFile(browserLog_).empty());
  EXPECT_TRUE(ReadHostFile(mailLog_).empty());

  ASSERT_TRUE(HitIn(u"pictures", kHitImage));
  List()->OnCommand(kCmdLaunchImage);
  // The recorder writes each argument of the command line on its own line.
  std::string opened = Recorded(browserLog_);
  std::replace(opened.begin(), opened.end(), '\n', ' ');
  const std::u16string stored =
      LocalPathFor(Node(u"Gamma"), platform::FromUtf8(server_.Url("/items/pic.png")), kLocalImage);
  EXPECT_EQ(opened, "file://" + platform::ToUtf8(stored) + " ");
  List()->OnCommand(kCmdEmailImage);
  const std::string mailed = Recorded(mailLog_);
  EXPECT_NE(mailed.find("--attach\n" + file + "\n"), std::string::npos) << mailed;
}

TEST_F(ItemListCommandsTest, LoadAllImagesStoresEveryMissingPictureOfTheChannel) {
  ASSERT_TRUE(HitIn(u"pictures", kHitImage));
  List()->OnCommand(kCmdLoadAllImages);
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  EXPECT_TRUE(WaitUntil([&] { return HostExists(PictureFile("/items/pic.png")); }));
  EXPECT_TRUE(WaitUntil([&] { return HostExists(PictureFile("/items/pic2.png")); }));
}

// ---- Podcasts ----

TEST_F(ItemListCommandsTest, RetrieveDeleteAndCancelChangeThePodcastOnDiskAndInItsRow) {
  const std::string file = EnclosureFile(u"podcast");
  ASSERT_EQ(StateOf(u"podcast"), kEnclosureNotRetrieved);
  ASSERT_NE(RightIcon(u"podcast"), nullptr);
  EXPECT_TRUE(RightIcon(u"podcast")->flag);  // dimmed while not stored

  ASSERT_TRUE(HitIn(u"podcast", kHitEnclosure));
  List()->OnCommand(kCmdRetrievePodcast);
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  ASSERT_TRUE(WaitUntil([&] { return StateOf(u"podcast") == kEnclosureRetrieved; }));
  EXPECT_EQ(ReadHostFile(file), PatternBytes(5000, 7));
  Settle();
  EXPECT_FALSE(RightIcon(u"podcast")->flag);  // the row shows it stored

  // A file that cannot go (read-only) stays stored, and the user is told.
  ASSERT_EQ(platform::SetFileAttributes(EnclosurePath(u"podcast"), platform::kFileAttributeReadOnly),
            platform::kErrorSuccess);
  std::vector<std::u16string> told;
  shell::SetMessageBoxHook([&](std::u16string_view text, uint32_t) {
    told.emplace_back(text);
    return shell::kIdOk;
  });
  ASSERT_TRUE(HitIn(u"podcast", kHitEnclosure));
  List()->OnCommand(kCmdDeletePodcast);
  EXPECT_TRUE(HostExists(file));
  EXPECT_EQ(StateOf(u"podcast"), kEnclosureRetrieved);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].starts_with(u"Unable to delete the podcast file."));
  shell::SetMessageBoxHook({});
  ASSERT_EQ(platform::SetFileAttributes(EnclosurePath(u"podcast"), platform::kFileAttributeNormal),
            platform::kErrorSuccess);

  ASSERT_TRUE(HitIn(u"podcast", kHitEnclosure));
  List()->OnCommand(kCmdDeletePodcast);
  EXPECT_FALSE(HostExists(file));
  EXPECT_EQ(StateOf(u"podcast"), kEnclosureDeleted);
  EXPECT_TRUE(RightIcon(u"podcast")->flag);

  // A podcast waiting in the queue is cancelled: failed, with the reason, and the row's icon is
  // the failed one.
  {
    NodeLockGuard held(Node(u"Gamma"));
    setEnclosureState(ItemTitled(u"podcast"), kEnclosurePending);
  }
  ASSERT_TRUE(HitIn(u"podcast", kHitEnclosure));
  List()->OnCommand(kCmdCancelRetrieval);
  EXPECT_EQ(StateOf(u"podcast"), kEnclosureError);
  {
    NodeLockGuard held(Node(u"Gamma"));
    ASSERT_TRUE(ItemTitled(u"podcast")->enclosure->stateText.has_value());
  }
  ASSERT_NE(RightIcon(u"podcast"), nullptr);
  EXPECT_EQ(RightIcon(u"podcast")->strip, IconStrip::kView);
  EXPECT_EQ(RightIcon(u"podcast")->iconIndex, 1);
}

// What a menu greys or removes does nothing when it arrives anyway, and an element command acts
// only on an element of its own kind.
TEST_F(ItemListCommandsTest, CommandsTheMenusGreyOrTheWrongElementDoNothing) {
  struct Row {
    const char* name;
    EnclosureState stateBefore;
    bool stored;
    int hitKind;
    int command;
  } rows[] = {
      {"delete a podcast not stored", kEnclosureNotRetrieved, false, kHitEnclosure,
       kCmdDeletePodcast},
      {"retrieve a queued podcast", kEnclosurePending, false, kHitEnclosure, kCmdRetrievePodcast},
      {"retrieve a stored podcast", kEnclosureRetrieved, true, kHitEnclosure,
       kCmdRetrievePodcast},
      {"cancel a podcast not queued", kEnclosureNotRetrieved, false, kHitEnclosure,
       kCmdCancelRetrieval},
      {"delete with the state icon hit", kEnclosureRetrieved, true, kHitStateIcon,
       kCmdDeletePodcast},
      {"delete with nothing hit", kEnclosureRetrieved, true, ItemListView::kNoHit,
       kCmdDeletePodcast},
  };
  const std::string file = EnclosureFile(u"podcast");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      NodeLockGuard held(Node(u"Gamma"));
      setEnclosureState(ItemTitled(u"podcast"), row.stateBefore);
    }
    if (row.stored) {
      WriteHostFile(file, "stored");
    } else {
      std::filesystem::remove(file);
    }
    List()->RedrawItem(ItemTitled(u"podcast"));
    if (row.hitKind == ItemListView::kNoHit) {
      List()->SelectRow(RowTitled(u"podcast"), 0);
      List()->HitSelectedAt(QPoint(-100, -100));
    } else {
      ASSERT_TRUE(HitIn(u"podcast", row.hitKind));
    }
    List()->OnCommand(row.command);
    EXPECT_EQ(StateOf(u"podcast"), row.stateBefore);
    EXPECT_EQ(HostExists(file), row.stored);
    EXPECT_EQ(Retrieval().managerRunning.load(), false);
  }
  // A link command with a picture hit, a picture command with a link hit.
  ASSERT_TRUE(HitIn(u"pictures", kHitImage));
  List()->OnCommand(kCmdLaunchUrl);
  ASSERT_TRUE(HitIn(u"pictures", kHitHyperlink));
  List()->OnCommand(kCmdLoadImage);
  Settle();
  EXPECT_FALSE(HostExists(PictureFile("/items/pic.png")));
  EXPECT_TRUE(ReadHostFile(browserLog_).empty());
}

// Not stored, a podcast's address goes to the player of its type (here the desktop's opener);
// stored, its file does.
TEST_F(ItemListCommandsTest, LaunchPodcastPlaysTheAddressOrTheStoredFile) {
  ASSERT_TRUE(HitIn(u"podcast", kHitEnclosure));
  List()->OnCommand(kCmdLaunchPodcast);
  EXPECT_EQ(Recorded(shellLog_), server_.Url("/ep.mp3") + "\n");
  std::filesystem::remove(shellLog_);
  const std::string file = EnclosureFile(u"podcast");
  WriteHostFile(file, "stored");
  {
    NodeLockGuard held(Node(u"Gamma"));
    setEnclosureState(ItemTitled(u"podcast"), kEnclosureRetrieved);
  }
  ASSERT_TRUE(HitIn(u"podcast", kHitEnclosure));
  List()->OnCommand(kCmdLaunchPodcast);
  EXPECT_NE(Recorded(shellLog_).find(file), std::string::npos);
}

// A tap on the enclosure icon of an expanded row launches it as the menu's command does.
TEST_F(ItemListCommandsTest, TappingThePodcastIconLaunchesIt) {
  const int row = RowTitled(u"podcast");
  List()->SelectRow(row, 0);
  ASSERT_TRUE(List()->RowExpanded(row));
  ASSERT_TRUE(HitIn(u"podcast", kHitEnclosure));
  const DisplayOp* icon = RightIcon(u"podcast");
  ASSERT_NE(icon, nullptr);
  QTest::mouseClick(List(), Qt::LeftButton, {}, List()->RowRect(row).topLeft() + icon->rect.center());
  EXPECT_EQ(Recorded(shellLog_), server_.Url("/ep.mp3") + "\n");
}

// ---- Rows: collapse, view ----

TEST_F(ItemListCommandsTest, CollapseAndViewExpandAndFoldTheSelectedRow) {
  const int row = RowTitled(u"plain");
  List()->SelectRow(row, 0);
  ASSERT_TRUE(List()->RowExpanded(row));
  const int expandedHeight = List()->RowRect(row).height();
  List()->OnCommand(kCmdCollapse);
  EXPECT_FALSE(List()->RowExpanded(row));
  EXPECT_LT(List()->RowRect(row).height(), expandedHeight);
  EXPECT_EQ(List()->SelectedIndex(), row);
  List()->OnCommand(kCmdCollapse);  // collapsed already: nothing
  EXPECT_FALSE(List()->RowExpanded(row));
  List()->OnCommand(kCmdViewImage);  // "View" activates: a collapsed row expands
  EXPECT_TRUE(List()->RowExpanded(row));
  EXPECT_EQ(List()->RowRect(row).height(), expandedHeight);
  // Expanded, with the web-page icon hit, "View" opens the item's link.
  ASSERT_TRUE(HitIn(u"plain", kHitWebPage));
  List()->OnCommand(kCmdViewImage);
  EXPECT_EQ(Recorded(browserLog_), server_.Url("/items/plain") + "\n");
}

// ---- Commands the view passes on ----

TEST_F(ItemListCommandsTest, ItemCommandsPassedOnChangeTheItemItsRowAndTheFile) {
  const int row = RowTitled(u"plain");
  List()->SelectRow(row, 0);
  FeedItem* item = List()->RowItem(row);
  auto stateIcon = [&] {
    for (const DisplayOp& op : List()->RowLayout(row)->ops()) {
      if (op.kind == DisplayOpKind::kListIcon && op.strip == IconStrip::kItemState) {
        return op.iconIndex;
      }
    }
    return -1;
  };
  const int before = stateIcon();
  // Through the view's own window, as its context menus post them.
  auto post = [&](int command) {
    intptr_t answer = 0;
    ASSERT_EQ(platform::SendWindowMessage(List()->handle(), platform::kMessageCommand,
                                          static_cast<uintptr_t>(command), 0, answer, 5000),
              0u);
  };
  post(kCmdToggleLock);
  {
    NodeLockGuard held(Node(u"Gamma"));
    EXPECT_TRUE(isLocked(item));
  }
  EXPECT_EQ(stateIcon(), before + 1);  // the row shows the lock

  post(kCmdToggleRead);
  const std::string file = device_.Host(ItemFilePath(Node(u"Gamma")));
  {
    NodeLockGuard held(Node(u"Gamma"));
    EXPECT_TRUE(isRead(item));
  }
  EXPECT_EQ(stateIcon(), before + 1 + 4);
  // Toggling read saves the channel: the item file says the item is read and locked.
  EXPECT_NE(ReadHostFile(file).find("<item read=\"1\" locked=\"1\" new=\"1\"><title>plain"),
            std::string::npos);

  post(kCmdMarkUnread);
  {
    NodeLockGuard held(Node(u"Gamma"));
    EXPECT_FALSE(isRead(item));
  }
  EXPECT_EQ(stateIcon(), before + 1);

  // Clipping copies the item into the Clippings channel, unread, new and unlocked, on disk.
  post(kCmdClip);
  ChannelNode* clippings = Node(u"Clippings");
  ASSERT_NE(clippings, nullptr);
  const std::string clipped = ReadHostFile(device_.Host(ItemFilePath(clippings)));
  EXPECT_NE(clipped.find("<item read=\"0\" locked=\"0\" new=\"1\"><title>plain"),
            std::string::npos)
      << clipped;
  // Shown, the Clippings channel does not clip its own items again.
  window_->ShowNode(clippings);
  Settle();
  ASSERT_EQ(List()->RowCount(), 1);
  List()->SelectRow(0, 0);
  post(kCmdClip);
  {
    NodeLockGuard held(clippings);
    EXPECT_EQ(clippings->items->totalCount, 1);
  }
}

TEST_F(ItemListCommandsTest, MailingAndDeletingAnItemPassedOnReachTheMailProgramAndTheFile) {
  List()->SelectRow(RowTitled(u"second"), 0);
  List()->OnCommand(kCmdEmailLink);
  EXPECT_EQ(Recorded(mailLog_),
            "--subject\nsecond\n--body\n" + server_.Url("/items/second") + "\n");

  shell::SetMessageBoxHook([](std::u16string_view, uint32_t) { return shell::kIdYes; });
  List()->OnCommand(kCmdDeleteItem);
  shell::SetMessageBoxHook({});
  EXPECT_EQ(List()->RowCount(), 4);
  EXPECT_EQ(RowTitled(u"second"), -1);
  // Saved with the channel (leaving it saves it), the item is gone from the file too.
  window_->ShowNode(root_);
  const std::string file = ReadHostFile(device_.Host(ItemFilePath(Node(u"Gamma"))));
  EXPECT_EQ(file.find("<title>second</title>"), std::string::npos);
  EXPECT_NE(file.find("<title>plain</title>"), std::string::npos);
}

TEST_F(ItemListCommandsTest, OnAFolderViewTheElementCommandsDoNothingAndMarkReadTakesAChannel) {
  window_->ShowNode(GetParentNode(Node(u"Gamma")));
  Settle();
  const int row = RowOf(Node(u"Gamma"));
  ASSERT_GE(row, 0);
  List()->SelectRow(row, 0);
  EXPECT_EQ(List()->HitSelectedAt(List()->RowRect(row).center()), ItemListView::kNoHit);
  for (int command : {kCmdLaunchUrl, kCmdLoadImage, kCmdLoadAllImages, kCmdLaunchImage,
                      kCmdEmailImage, kCmdLaunchPodcast, kCmdRetrievePodcast, kCmdDeletePodcast,
                      kCmdCancelRetrieval, kCmdCollapse}) {
    List()->OnCommand(command);
  }
  Settle();
  EXPECT_FALSE(Retrieval().managerRunning.load());
  EXPECT_TRUE(ReadHostFile(browserLog_).empty());
  EXPECT_EQ(List()->SelectedNode(), Node(u"Gamma"));

  // "Mark Read" on a channel's row marks every item of it read, saved and counted.
  List()->OnCommand(kCmdMarkRead);
  EXPECT_EQ(CountItems(Node(u"Gamma"), 0, kCountUnread), 0);
  EXPECT_EQ(ReadHostFile(device_.Host(ItemFilePath(Node(u"Gamma")))).find("read=\"0\""),
            std::string::npos);
}

// ---- Messages ----

// A channel refreshed below a folder shown with "Unread items": it had no row (nothing unread),
// so the worker's message rebuilds the view, which now lists it; a channel with a row has just
// its row (and its folder's) laid out again.
TEST_F(ItemListCommandsTest, AChannelMessageRefreshesAnUnreadFolderViewThatLacksItsRow) {
  ChannelNode* news = GetParentNode(Node(u"Alpha"));
  window_->ShowNode(news);
  window_->OnCommand(CommandOfView(kFilterUnread));
  Settle();
  ASSERT_EQ(RowOf(Node(u"Alpha")), -1);
  QueueChannelRefresh(Node(u"Alpha"), window_->handle(), true);
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  ASSERT_TRUE(WaitUntil([&] { return RowOf(Node(u"Alpha")) >= 0; }));
  EXPECT_EQ(RowOf(Node(u"Beta")), -1);  // still nothing unread there

  // With a row: the count in it follows once the message arrives.
  auto rowText = [&] {
    QStringList texts;
    for (const DisplayOp& op : List()->RowLayout(RowOf(Node(u"Alpha")))->ops()) {
      if (op.kind == DisplayOpKind::kText) texts << op.text;
    }
    return texts;
  };
  EXPECT_TRUE(rowText().contains(QStringLiteral("3"))) << rowText().join(u'|').toStdString();
  MarkAllItems(Node(u"Alpha"), true, false);
  intptr_t answer = 0;
  ASSERT_EQ(platform::SendWindowMessage(List()->handle(), platform::kMessageUser + 2, 0,
                                        reinterpret_cast<intptr_t>(Node(u"Alpha")), answer, 5000),
            0u);
  EXPECT_GE(RowOf(Node(u"Alpha")), 0);  // not rebuilt away: the row is redrawn
  EXPECT_FALSE(rowText().contains(QStringLiteral("3"))) << rowText().join(u'|').toStdString();
}

// ---- Timers ----

TEST_F(ItemListCommandsTest, TheTimersMarkReadAndExpandTheRowStillSelected) {
  ASSERT_TRUE(SetMarkReadInterval(1, false));
  ASSERT_TRUE(SetExpandReadInterval(1, false));
  const int row = RowTitled(u"plain");
  List()->SelectRow(row, 0);
  FeedItem* item = List()->RowItem(row);
  auto read = [&] {
    NodeLockGuard held(Node(u"Gamma"));
    return isRead(item);
  };
  EXPECT_FALSE(read());
  EXPECT_FALSE(List()->RowExpanded(row));
  ASSERT_TRUE(WaitUntil([&] { return read() && List()->RowExpanded(row); }, 5000));
  EXPECT_EQ(List()->SelectedIndex(), row);

  // A row left before its time is neither marked nor expanded.
  const int other = RowTitled(u"second");
  List()->SelectRow(other, 0);
  List()->SelectRow(row, 0);
  QTest::qWait(1500);
  NodeLockGuard held(Node(u"Gamma"));
  EXPECT_FALSE(isRead(List()->RowItem(other)));
  EXPECT_FALSE(List()->RowExpanded(other));
}

// ---- Selection across rebuilds ----

TEST_F(ItemListCommandsTest, TheSelectedItemStaysSelectedWhenTheRowsAreSortedOrRebuilt) {
  // Read items last: the photo (read by its selection) moves to the end, still selected.
  ASSERT_TRUE(SetMarkReadInterval(0, false));
  const int row = RowTitled(u"photo");
  List()->SelectRow(row, 0);
  const uint32_t id = List()->RowId(row);
  window_->OnCommand(kCmdSortRead);
  EXPECT_EQ(List()->RowId(List()->SelectedIndex()), id);
  EXPECT_EQ(List()->SelectedIndex(), List()->RowCount() - 1);
  // Rebuilding (a view change) keeps the same item selected, and equal rows in the same order.
  std::vector<uint32_t> order;
  for (int i = 0; i < List()->RowCount(); ++i) order.push_back(List()->RowId(i));
  List()->RefreshView();
  EXPECT_EQ(List()->RowId(List()->SelectedIndex()), id);
  for (int i = 0; i < List()->RowCount(); ++i) EXPECT_EQ(List()->RowId(i), order[i]) << i;
  window_->OnCommand(kCmdSortDate);
  EXPECT_EQ(List()->RowId(List()->SelectedIndex()), id);
  EXPECT_EQ(List()->SelectedIndex(), RowTitled(u"photo"));
  EXPECT_EQ(RowTitled(u"photo"), 2);  // newest first again
}

// ---- Screenshots ----

TEST_F(ItemListCommandsTest, ScreenshotOfAChannelWithItemsInTheirStates) {
  // pictures: new and unread, expanded with its body and stored picture; podcast: new, its
  // enclosure stored; photo: read, not new, its enclosure failed; second: locked; plain: read,
  // locked, not new.
  {
    NodeLockGuard held(Node(u"Gamma"));
    setRead(ItemTitled(u"photo"), true);
    setNew(ItemTitled(u"photo"), false);
    setLocked(ItemTitled(u"second"), true);
    setRead(ItemTitled(u"plain"), true);
    setLocked(ItemTitled(u"plain"), true);
    setNew(ItemTitled(u"plain"), false);
    setEnclosureState(ItemTitled(u"photo"), kEnclosureError);
    setEnclosureStateText(ItemTitled(u"photo"), u"Aborted by user");
  }
  WriteHostFile(EnclosureFile(u"podcast"), "stored");
  WriteHostFile(PictureFile("/items/pic.png"), PngBytes(40, 30, Qt::red));
  {
    NodeLockGuard held(Node(u"Gamma"));
    setEnclosureState(ItemTitled(u"podcast"), kEnclosureRetrieved);
  }
  List()->RefreshView();
  List()->SelectRow(RowTitled(u"pictures"), 0);
  Settle();
  ASSERT_TRUE(List()->RowExpanded(RowTitled(u"pictures")));
  EXPECT_FALSE(SaveScreenshot(screen_, QStringLiteral("item_list_states")).isEmpty());
  // The failed podcast expanded: its reason, its type and size.
  List()->SelectRow(RowTitled(u"photo"), 0);
  Settle();
  EXPECT_FALSE(SaveScreenshot(screen_, QStringLiteral("item_list_failed_podcast")).isEmpty());
  // The clipped copy in the Clippings channel.
  List()->SelectRow(RowTitled(u"podcast"), 0);
  window_->OnCommand(kCmdClip);
  window_->ShowNode(Node(u"Clippings"));
  Settle();
  EXPECT_FALSE(SaveScreenshot(screen_, QStringLiteral("item_list_clippings")).isEmpty());
}

}  // namespace
}  // namespace nubrel::testing
