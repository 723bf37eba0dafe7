// The item list view's input inside the real main window: flicks that decay and stop at the
// ends, sideways slides that commit or snap back at their thresholds (and at the first and last
// channel), tap-and-hold opening the menu of what is under the pen, taps and double taps, the
// D-pad's short press and its hold, keys ignored while a menu or box is up, and the wheel. The
// pen's clock is the test's own, so velocities are exact; the gesture timers run for real.
// Screenshots: a context menu open over the list, and a slide half way.
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <memory>
#include <vector>

#include "feeds/item_list.h"
#include "offline/enclosure_files.h"
#include "offline/local_files.h"
#include "ui/font_classes.h"
#include "ui/row_painter.h"
#include "ui/main_window_fixture.h"
#include "ui/ui_test_support.h"

namespace nubrel::testing {
namespace {

// Gamma's items for the menus: a body with a link and a picture (and the web-page icon, as it
// has no podcast), and an item with a podcast.
std::string ElementsFeed() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel>"
         "<title>Gamma</title><link>http://127.0.0.1/Gamma</link><description>d</description>"
         "<item><title>Pictures and links</title><link>http://127.0.0.1/Gamma/1</link>"
         "<guid>g-1</guid><pubDate>Tue, 10 Nov 2026 10:00:00 GMT</pubDate><description><![CDATA["
         "<p>Read <a href=\"http://127.0.0.1/more\">the whole story</a> here.</p>"
         "<img src=\"http://127.0.0.1/pic.png\" width=\"50\" height=\"50\"> Text beside the "
         "picture.]]></description></item>"
         "<item><title>An episode</title><link>http://127.0.0.1/Gamma/2</link><guid>g-2</guid>"
         "<pubDate>Tue, 10 Nov 2026 09:00:00 GMT</pubDate><description>Listen.</description>"
         "<enclosure url=\"http://127.0.0.1/ep.mp3\" type=\"audio/mpeg\" length=\"1000\"/>"
         "</item></channel></rss>\n";
}

struct Entry {
  int id;
  bool grayed;
};

bool operator==(const Entry& a, const Entry& b) { return a.id == b.id && a.grayed == b.grayed; }

std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << e.id << (e.grayed ? " grey" : "");
}

// The menu's top-level commands (separators and submenus left out).
std::vector<Entry> Entries(const shell::Menu& menu) {
  std::vector<Entry> entries;
  for (const shell::MenuEntry& entry : menu.entries) {
    if (!entry.separator && entry.submenu.empty()) entries.push_back({entry.id, entry.grayed});
  }
  return entries;
}

class ItemListInputTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_TRUE(SetMarkReadInterval(-1, false));
    ASSERT_TRUE(SetExpandReadInterval(0, false));
    List()->inputClock = [this] { return now_; };
  }

  // Gamma with `count` plain items, shown.
  void ShowGamma(int count) {
    ASSERT_TRUE(SetExpireUnread(u"100i", false));
    server_.Feed("/c.xml", RssFeed("Gamma", count));
    RefreshChannel(Node(u"Gamma"));
    window_->ShowNode(Node(u"Gamma"));
    Settle();
  }

  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    if (type == QEvent::MouseMove) button = Qt::NoButton;
    QMouseEvent event(type, QPointF(at), QPointF(List()->mapToGlobal(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(List(), &event);
  }
  void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(QEvent::MouseButtonPress, at, button);
  }
  void Release(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(QEvent::MouseButtonRelease, at, button);
  }
  void MoveTo(QPoint at, int afterMs) {
    now_ += afterMs;
    Mouse(QEvent::MouseMove, at);
  }
  void Tap(QPoint at) {
    Press(at);
    Release(at);
  }

  // The pen down at `from`, to `to` in `steps` equal moves `msPerStep` apart; resting ends with
  // the pen still for 150 ms (no velocity left). The pen stays down.
  void Drag(QPoint from, QPoint to, int steps, int msPerStep, bool resting) {
    Press(from);
    for (int i = 1; i <= steps; ++i) MoveTo(from + (to - from) * i / steps, msPerStep);
    if (resting) MoveTo(to, 150);
  }

  // Where a display operation of the row lies on screen: the middle of its first rectangle.
  QPoint PointOf(int row, DisplayOpKind kind, int hitKind = -1) {
    const DisplayList* list = List()->RowLayout(row);
    if (list) {
      for (const DisplayOp& op : list->ops()) {
        if (op.kind != kind || (hitKind >= 0 && op.hitKind != hitKind)) continue;
        return op.region.begin()->center() + List()->RowRect(row).topLeft();
      }
    }
    ADD_FAILURE() << "row " << row << " has no operation of kind " << static_cast<int>(kind);
    return {};
  }
  // A point on the row's title, clear of its icons.
  QPoint TitlePoint(int row) {
    const QRect rect = List()->RowRect(row);
    return QPoint(rect.center().x(), rect.top() + shell::Scaled(12));
  }

  int RowUnder(QPoint at) {
    for (int i = 0; i < List()->RowCount(); ++i) {
      if (List()->RowRect(i).contains(at)) return i;
    }
    return -1;
  }

  // The menu a right press at `at` opens (nothing chosen unless `choose`).
  shell::Menu HoldAt(QPoint at, int choose = 0) {
    shell::Menu seen;
    int opened = 0;
    shell::SetPopupMenuHook([&](const shell::Menu& menu, QPoint) {
      seen = menu;
      ++opened;
      return choose;
    });
    Press(at, Qt::RightButton);
    Release(at, Qt::RightButton);
    shell::SetPopupMenuHook({});
    EXPECT_EQ(opened, 1);
    return seen;
  }

  // Records the commands the view passes to the main window (and passes them on).
  std::shared_ptr<std::vector<int>> RecordPassed() {
    auto passed = std::make_shared<std::vector<int>>();
    auto original = List()->passCommand;
    List()->passCommand = [passed, original](int command) {
      passed->push_back(command);
      if (original) original(command);
    };
    return passed;
  }

  int64_t now_ = 1000;
};

// ---- Flicks ----

// Where a flick of release velocity `velocity` (already x30) from `position` ends: a step of
// velocity / 1024 every tick, the velocity kept at 97%, until it moves nothing.
int FlickEnd(int position, int velocity, int max) {
  for (;;) {
    const int before = position;
    position = std::clamp(position + velocity / 1024, 0, max);
    velocity = velocity * 97 / 100;
    if (position == before || std::abs(velocity) < 1024) return position;
  }
}

TEST_F(ItemListInputTest, AFlickCarriesTheDragOnAndDecaysToAStop) {
  ShowGamma(40);
  const int max = List()->ContentHeight() - List()->height();
  ASSERT_GT(max, 600);
  const QPoint from(List()->width() / 2, List()->height() - 20);
  // 10 pixels every 10 ms, upwards: the list follows the pen, then flies on.
  Drag(from, from - QPoint(0, 80), 8, 10, false);
  EXPECT_EQ(List()->ScrollPosition(), 80);
  Release(from - QPoint(0, 80));
  EXPECT_TRUE(List()->Flicking());
  const int velocity = 30 * (1024 / shell::ScaleFactor());
  ASSERT_TRUE(SpinUntil([this] { return !List()->Flicking(); }, 15000));
  EXPECT_EQ(List()->ScrollPosition(), FlickEnd(80, velocity, max));
  EXPECT_GT(List()->ScrollPosition(), 80 + 100);

  // The same drag with the pen resting before it lifts: no flick.
  const int at = List()->ScrollPosition();
  Drag(from, from - QPoint(0, 80), 8, 10, true);
  Release(from - QPoint(0, 80));
  EXPECT_FALSE(List()->Flicking());
  EXPECT_EQ(List()->ScrollPosition(), at + 80);
}

TEST_F(ItemListInputTest, AFlickPastEitherEndStopsThere) {
  ShowGamma(40);
  const int max = List()->ContentHeight() - List()->height();
  const QPoint from(List()->width() / 2, List()->height() - 20);
  // A fast flick downwards: it reaches the end and stops at once, not after a long decay.
  Drag(from, from - QPoint(0, 320), 8, 1, false);
  Release(from - QPoint(0, 320));
  ASSERT_TRUE(SpinUntil([this] { return !List()->Flicking(); }, 3000));
  EXPECT_EQ(List()->ScrollPosition(), max);
  // A tap right after is a tap again (no flick is left running unseen).
  const int selected = List()->SelectedIndex();
  Tap(TitlePoint(List()->RowCount() - 1));
  EXPECT_EQ(List()->SelectedIndex(), List()->RowCount() - 1);
  EXPECT_NE(selected, List()->SelectedIndex());

  // Back to the top and beyond: it stays at 0.
  const QPoint top(List()->width() / 2, 20);
  Drag(top, top + QPoint(0, 320), 8, 1, false);
  Release(top + QPoint(0, 320));
  ASSERT_TRUE(SpinUntil([this] { return !List()->Flicking(); }, 3000));
  EXPECT_EQ(List()->ScrollPosition(), 0);
  Drag(top, top + QPoint(0, 320), 8, 1, false);
  Release(top + QPoint(0, 320));
  ASSERT_TRUE(SpinUntil([this] { return !List()->Flicking(); }, 3000));
  EXPECT_EQ(List()->ScrollPosition(), 0);
}

TEST_F(ItemListInputTest, APenDownStopsAFlickAndItsReleaseIsNoTap) {
  ShowGamma(40);
  const QPoint from(List()->width() / 2, List()->height() - 20);
  Drag(from, from - QPoint(0, 80), 8, 10, false);
  Release(from - QPoint(0, 80));
  ASSERT_TRUE(List()->Flicking());
  ASSERT_TRUE(SpinUntil([this] { return List()->ScrollPosition() > 120; }));
  const int selected = List()->SelectedIndex();
  const QPoint tap(List()->width() / 2, List()->height() / 2);
  const int row = RowUnder(tap);
  ASSERT_NE(row, selected);
  Press(tap);
  EXPECT_FALSE(List()->Flicking());
  const int stoppedAt = List()->ScrollPosition();
  Release(tap);
  QTest::qWait(100);
  EXPECT_EQ(List()->ScrollPosition(), stoppedAt);
  EXPECT_EQ(List()->SelectedIndex(), selected);
  // The next tap selects.
  Tap(tap);
  EXPECT_EQ(List()->SelectedIndex(), row);
}

// Dragging moves what is on screen and paints only the strip it uncovers, up and down and
// sideways.
TEST_F(ItemListInputTest, ADragPaintsOnlyTheStripItUncovers) {
  ShowGamma(40);
  struct PaintSpy : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
      return false;
    }
  } spy;
  List()->repaint();
  List()->installEventFilter(&spy);
  const QPoint from(List()->width() / 2, List()->height() / 2);
  struct Row {
    const char* what;
    QPoint to;
  } rows[] = {{"up", from - QPoint(0, 12)}, {"sideways", from - QPoint(12, 0)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Press(from);
    Settle();
    spy.painted = QRegion();
    MoveTo(row.to, 10);
    Settle();
    EXPECT_FALSE(spy.painted.isEmpty());
    // The strip, and the column under the scroll bar (which paints itself over it), at most.
    int area = 0;
    for (const QRect& r : spy.painted) area += r.width() * r.height();
    const int bar = List()->width() - List()->RowRect(0).width();
    EXPECT_LE(area, 12 * List()->width() + bar * List()->height()) << row.what;
    EXPECT_LT(area, List()->width() * List()->height() / 4);
    Release(row.to);
    Settle();
  }
  List()->removeEventFilter(&spy);
}

// ---- Slides ----

TEST_F(ItemListInputTest, ASlideCommitsOrSnapsBackAtItsThresholds) {
  const int w = List()->width();
  struct Row {
    const char* what;
    int offset;    // pixels the pen moves to the left (negative: to the right)
    bool fast;     // the pen still moving fast when it lifts; else resting
    const char16_t* shown;  // where the list ends, starting from Beta
  } rows[] = {
      {"a third, resting", w / 3, false, u"Beta"},
      {"a third, fast, to the left", w / 3, true, u"Gamma"},
      {"a third, fast, to the right", -(w / 3), true, u"Alpha"},
      {"exactly half, resting", w / 2, false, u"Beta"},
      {"just over half, resting, to the left", w / 2 + 1, false, u"Gamma"},
      {"just over half, resting, to the right", -(w / 2 + 1), false, u"Alpha"},
      {"exactly a quarter, fast", w / 4, true, u"Beta"},
      {"just over a quarter, fast", w / 4 + 1, true, u"Gamma"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    window_->ShowNode(Node(u"Beta"));
    Settle();
    const QPoint from(row.offset > 0 ? w - 10 : 10, List()->height() / 2);
    const QPoint to = from - QPoint(row.offset, 0);
    // Fast: eight moves 10 ms apart; resting: eight moves 100 ms apart, then the pen rests.
    Drag(from, to, 8, row.fast ? 10 : 100, !row.fast);
    EXPECT_EQ(List()->SlideOffset(), row.offset);
    Release(to);
    ASSERT_TRUE(SpinUntil([this] { return !List()->Sliding(); }, 5000));
    EXPECT_EQ(window_->currentNode(), Node(row.shown));
    EXPECT_EQ(List()->SlideOffset(), 0);
  }
}

TEST_F(ItemListInputTest, ASlideAtTheFirstOrLastChannelSnapsBack) {
  const int w = List()->width();
  struct Row {
    const char16_t* channel;
    int offset;
  } rows[] = {{u"Alpha", -(w * 2 / 3)}, {u"Gamma", w * 2 / 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.offset);
    window_->ShowNode(Node(row.channel));
    Settle();
    const QPoint from(row.offset > 0 ? w - 10 : 10, List()->height() / 2);
    Drag(from, from - QPoint(row.offset, 0), 8, 10, false);
    Release(from - QPoint(row.offset, 0));
    EXPECT_FALSE(List()->Sliding());  // nowhere to go: no flight out and back
    EXPECT_EQ(List()->SlideOffset(), 0);
    Settle();
    EXPECT_EQ(window_->currentNode(), Node(row.channel));
  }
}

// ---- Taps ----

TEST_F(ItemListInputTest, TapsSelectAndADoubleTapActivates) {
  window_->ShowNode(Node(u"News"));
  Settle();
  ASSERT_EQ(List()->RowCount(), 2);  // Alpha, Beta
  List()->SelectRow(0, 0);
  // A tap on another row selects it; a tap on the selected node row opens nothing.
  Tap(TitlePoint(1));
  EXPECT_EQ(List()->SelectedIndex(), 1);
  Tap(TitlePoint(1));
  EXPECT_EQ(window_->currentNode(), Node(u"News"));
  // A double tap on a row: the first tap selects, the second's release opens it.
  const QPoint at = TitlePoint(0);
  Tap(at);
  Mouse(QEvent::MouseButtonDblClick, at);
  EXPECT_EQ(window_->currentNode(), Node(u"News"));  // not at the second press
  Release(at);
  EXPECT_EQ(window_->currentNode(), Node(u"Alpha"));
}

// ---- Context menus ----

TEST_F(ItemListInputTest, TapAndHoldOpensTheMenuOfWhatIsUnderThePen) {
  server_.Feed("/c.xml", ElementsFeed());
  RefreshChannel(Node(u"Gamma"));
  window_->ShowNode(Node(u"Gamma"));
  Settle();
  ASSERT_EQ(List()->RowCount(), 2);
  List()->SelectRow(0, 0);
  ASSERT_TRUE(List()->RowExpanded(0));

  // The body's link, picture (not stored) and the web-page icon of the first item.
  EXPECT_EQ(Entries(HoldAt(PointOf(0, DisplayOpKind::kBodyArea, kHitHyperlink))),
            (std::vector<Entry>{{kCmdLaunchUrl, false}}));
  shell::Menu image = HoldAt(PointOf(0, DisplayOpKind::kBodyArea, kHitImage));
  EXPECT_EQ(Entries(image),
            (std::vector<Entry>{{kCmdLoadImage, false}, {kCmdLoadAllImages, false}}));
  ASSERT_EQ(image.entries.size(), 2u);
  EXPECT_EQ(image.entries[0].text, u"Load image");
  EXPECT_EQ(image.entries[1].text, u"Load all images");
  EXPECT_EQ(Entries(HoldAt(PointOf(0, DisplayOpKind::kWebPageArea))),
            (std::vector<Entry>{{kCmdMakeOffline, false}, {kCmdViewImage, false}}));
  // The title: the item's own menu, prepared (clip and lock choosable).
  shell::Menu item = HoldAt(TitlePoint(0));
  ASSERT_FALSE(item.entries.empty());
  EXPECT_EQ(item.entries[0].id, kCmdOpen);
  ASSERT_NE(item.Find(kCmdClip), nullptr);
  EXPECT_FALSE(item.Find(kCmdClip)->grayed);
  ASSERT_NE(item.Find(kCmdToggleLock), nullptr);
  EXPECT_FALSE(item.Find(kCmdToggleLock)->grayed);
  EXPECT_NE(item.Find(kCmdMarkRead), nullptr);

  // The picture once stored: launch, view and mail it, or load it again.
  {
    const std::u16string path =
        LocalPathFor(Node(u"Gamma"), u"http://127.0.0.1/pic.png", kLocalImage);
    ASSERT_FALSE(path.empty());
    QImage picture(50, 50, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    WriteHostFile(device_.Host(path), "");
    ASSERT_TRUE(picture.save(QString::fromStdString(device_.Host(path)), "PNG"));
    List()->RedrawItem(List()->RowItem(0));
    shell::Menu stored = HoldAt(PointOf(0, DisplayOpKind::kBodyArea, kHitImage));
    EXPECT_EQ(Entries(stored), (std::vector<Entry>{{kCmdLaunchImage, false},
                                                   {kCmdViewImage, false},
                                                   {kCmdEmailImage, false},
                                                   {kCmdLoadImage, false},
                                                   {kCmdLoadAllImages, false}}));
    ASSERT_EQ(stored.entries.size(), 5u);
    EXPECT_EQ(stored.entries[3].text, u"Reload image");
    EXPECT_EQ(stored.entries[4].text, u"Reload all images");
  }

  // The podcast of the second item, held while that row is not selected yet: it is selected
  // first, and the menu is the podcast's, by its state. (Rows stay collapsed here, so the row
  // does not move under the pen as the selection changes.)
  ASSERT_TRUE(SetExpandReadInterval(-1, false));
  List()->SelectRow(1, 0);
  List()->SelectRow(0, 0);
  ASSERT_FALSE(List()->RowExpanded(0));
  const QPoint podcast = PointOf(1, DisplayOpKind::kEnclosureArea);
  shell::Menu notStored = HoldAt(podcast);
  EXPECT_EQ(List()->SelectedIndex(), 1);
  EXPECT_EQ(Entries(notStored),
            (std::vector<Entry>{{kCmdLaunchPodcast, false}, {kCmdRetrievePodcast, false}}));
  ASSERT_FALSE(notStored.entries.empty());
  EXPECT_EQ(notStored.entries[0].text, u"Launch URL");
  FeedItem* episode = List()->RowItem(1);
  {
    NodeLockGuard held(Node(u"Gamma"));
    setEnclosureState(episode, kEnclosurePending);
  }
  EXPECT_EQ(Entries(HoldAt(PointOf(1, DisplayOpKind::kEnclosureArea))),
            (std::vector<Entry>{{kCmdLaunchPodcast, false},
                                {kCmdRetrievePodcast, true},
                                {kCmdCancelRetrieval, false}}));
  {
    NodeLockGuard held(Node(u"Gamma"));
    setEnclosureState(episode, kEnclosureRetrieved);
  }
  WriteHostFile(device_.Host(enclosureLocalPath(episode)), "ID3");
  shell::Menu stored = HoldAt(PointOf(1, DisplayOpKind::kEnclosureArea));
  EXPECT_EQ(Entries(stored),
            (std::vector<Entry>{{kCmdLaunchPodcast, false}, {kCmdDeletePodcast, false}}));
  ASSERT_FALSE(stored.entries.empty());
  EXPECT_EQ(stored.entries[0].text, u"Launch podcast");
}

TEST_F(ItemListInputTest, TapAndHoldOnNodeRowsOpensTheChannelOrFolderMenu) {
  window_->ShowNode(root_);
  Settle();
  struct Row {
    const char16_t* node;
    int present;  // a command only that menu has
    int absent;
  } rows[] = {
      {u"Alpha", kCmdRefresh, kCmdRefreshSelectedFolder},
      {u"News", kCmdRefreshSelectedFolder, kCmdRefresh},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(QString::fromStdU16String(row.node).toStdString());
    const int index = RowOf(Node(row.node));
    ASSERT_GE(index, 0);
    const shell::Menu menu = HoldAt(TitlePoint(index));
    EXPECT_EQ(List()->SelectedIndex(), index);
    EXPECT_NE(menu.Find(row.present), nullptr);
    EXPECT_EQ(menu.Find(row.absent), nullptr);
  }
}

TEST_F(ItemListInputTest, TheChosenCommandIsCarriedOutAndAHeldPenOpensTheMenuToo) {
  ShowGamma(3);
  List()->SelectRow(0, 0);
  FeedItem* item = List()->RowItem(0);
  HoldAt(TitlePoint(0), kCmdToggleLock);
  ASSERT_TRUE(WaitUntil([&] {
    NodeLockGuard held(Node(u"Gamma"));
    return isLocked(item);
  }));

  // The left button held still for the hold's time: the menu opens; its release is no tap.
  int opened = 0;
  shell::SetPopupMenuHook([&](const shell::Menu& menu, QPoint) {
    opened += menu.Find(kCmdOpen) != nullptr;
    return 0;
  });
  const QPoint at = TitlePoint(1);
  Press(at);
  ASSERT_TRUE(SpinUntil([&] { return opened == 1; }, 5000));
  EXPECT_EQ(List()->SelectedIndex(), 1);
  Release(at);
  EXPECT_EQ(List()->SelectedIndex(), 1);
  EXPECT_FALSE(List()->HotKeysSuspended());
}

// ---- Keys ----

TEST_F(ItemListInputTest, TheDpadStepsOnAShortPressAndSeeksUnreadOnAHold) {
  RefreshChannel(Node(u"Alpha"));
  RefreshChannel(Node(u"Gamma"));  // Beta stays without items: nothing unread there
  auto passed = RecordPassed();
  window_->ShowNode(Node(u"Alpha"));
  Settle();
  // A short press: the next channel, Beta.
  QTest::keyPress(List(), Qt::Key_Right);
  QTest::keyRelease(List(), Qt::Key_Right);
  EXPECT_EQ(window_->currentNode(), Node(u"Beta"));
  EXPECT_EQ(*passed, (std::vector<int>{kCmdNextChannel}));

  // A hold from Alpha: past Beta to Gamma, the desktop's key repeats notwithstanding.
  window_->ShowNode(Node(u"Alpha"));
  Settle();
  passed->clear();
  QTest::keyPress(List(), Qt::Key_Right);
  QTest::qWait(250);
  QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
  QKeyEvent repeatDown(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(List(), &repeatUp);
  QApplication::sendEvent(List(), &repeatDown);
  EXPECT_EQ(window_->currentNode(), Node(u"Alpha"));  // a hold never acts early
  ASSERT_TRUE(WaitUntil([&] { return window_->currentNode() == Node(u"Gamma"); }, 3000));
  QTest::keyRelease(List(), Qt::Key_Right);
  EXPECT_EQ(window_->currentNode(), Node(u"Gamma"));
  EXPECT_TRUE(passed->empty());  // the release after a hold does nothing more

  // Left held from Gamma: back past Beta to Alpha.
  QTest::keyPress(List(), Qt::Key_Left);
  ASSERT_TRUE(WaitUntil([&] { return window_->currentNode() == Node(u"Alpha"); }, 3000));
  QTest::keyRelease(List(), Qt::Key_Left);
  EXPECT_TRUE(passed->empty());
}

TEST_F(ItemListInputTest, KeysDoNothingWhileAMenuOrABoxIsUp) {
  ShowGamma(5);
  auto passed = RecordPassed();
  List()->SelectRow(1, 0);
  // Keys reaching the view while its context menu is up.
  bool suspended = false;
  shell::SetPopupMenuHook([&](const shell::Menu&, QPoint) {
    suspended = List()->HotKeysSuspended();
    QTest::keyClick(List(), Qt::Key_Right);
    QTest::keyClick(List(), Qt::Key_3);
    QTest::keyClick(List(), Qt::Key_Down);
    QTest::keyClick(List(), Qt::Key_9);
    return 0;
  });
  Press(TitlePoint(1), Qt::RightButton);
  Release(TitlePoint(1), Qt::RightButton);
  shell::SetPopupMenuHook({});
  EXPECT_TRUE(suspended);
  EXPECT_FALSE(List()->HotKeysSuspended());
  EXPECT_EQ(List()->SelectedIndex(), 1);
  EXPECT_TRUE(passed->empty());

  // A D-pad key held when the Tools menu comes up: its hold and its release are void.
  QTest::keyPress(List(), Qt::Key_Left);
  shell::SetPopupMenuHook([&](const shell::Menu&, QPoint) {
    QTest::qWait(900);  // past the hold's time, with the menu up
    return 0;
  });
  window_->OnCommand(kCmdRightSoftKey);
  shell::SetPopupMenuHook({});
  QTest::keyRelease(List(), Qt::Key_Left);
  QTest::qWait(50);
  EXPECT_EQ(window_->currentNode(), Node(u"Gamma"));
  EXPECT_TRUE(passed->empty());

  // A message box up over the list.
  QTimer::singleShot(50, [this] {
    QTest::keyClick(List(), Qt::Key_3);
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  shell::MessageBox(u"Over the list", shell::kMbOk);
  EXPECT_EQ(List()->SelectedIndex(), 1);

  // Afterwards the keys act again.
  QTest::keyClick(List(), Qt::Key_3);
  EXPECT_EQ(List()->SelectedIndex(), 4);
  // A suspension nobody ended is over at the next pen press on the list.
  List()->SuspendHotKeys();
  Tap(TitlePoint(List()->SelectedIndex()));
  EXPECT_FALSE(List()->HotKeysSuspended());
}

// ---- Wheel ----

TEST_F(ItemListInputTest, TheWheelScrollsLinesAndTouchpadsScrollPixels) {
  ShowGamma(40);
  const int line = FontClasses(List()->logicalDpiY()).Metrics(kFontSummary).height;
  const int notch = QApplication::wheelScrollLines() * line;
  auto wheel = [this](QPoint pixels, QPoint angle) {
    const QPointF at(List()->width() / 2.0, List()->height() / 2.0);
    QWheelEvent event(at, List()->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(List(), &event);
  };
  wheel({}, {0, -120});
  EXPECT_EQ(List()->ScrollPosition(), notch);
  // A fine wheel's eighth notches add up to the same.
  for (int i = 0; i < 8; ++i) wheel({}, {0, -15});
  EXPECT_EQ(List()->ScrollPosition(), 2 * notch);
  // A touchpad's pixels go as far as a drag would.
  wheel({0, -37}, {0, -37 * 8});
  EXPECT_EQ(List()->ScrollPosition(), 2 * notch + 37);
  wheel({0, 37}, {0, 37 * 8});
  wheel({}, {0, 240});
  EXPECT_EQ(List()->ScrollPosition(), 0);
  // Past the top nothing is saved up: the next notch down scrolls one notch.
  for (int i = 0; i < 5; ++i) wheel({}, {0, 120});
  wheel({}, {0, -120});
  EXPECT_EQ(List()->ScrollPosition(), notch);
  // A wheel turn stops a flick.
  const QPoint from(List()->width() / 2, List()->height() - 20);
  Drag(from, from - QPoint(0, 80), 8, 10, false);
  Release(from - QPoint(0, 80));
  ASSERT_TRUE(List()->Flicking());
  wheel({}, {0, -120});
  EXPECT_FALSE(List()->Flicking());
}

// ---- Screenshots ----

// The screen with a pop-up drawn where it shows over it.
QImage Composite(QWidget* screen, QWidget* popup) {
  QPixmap base = screen->grab();
  if (popup) {
    QPainter painter(&base);
    painter.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - screen->mapToGlobal(QPoint(0, 0)),
                       popup->grab());
  }
  return base.toImage();
}

QString ShotPath(const char* name) {
  QDir().mkpath(QStringLiteral(NUBREL_SCREENSHOT_DIR));
  return QStringLiteral(NUBREL_SCREENSHOT_DIR "/list_%1@%2.png")
      .arg(QString::fromLatin1(name))
      .arg(shell::ScaleFactor());
}

TEST_F(ItemListInputTest, ScreenshotOfAContextMenuOverTheList) {
  server_.Feed("/c.xml", ElementsFeed());
  RefreshChannel(Node(u"Gamma"));
  window_->ShowNode(Node(u"Gamma"));
  Settle();
  List()->SelectRow(0, 0);
  Settle();
  QImage shot;
  QSize menuSize;
  QRect menuRect;
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [&, poll] {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return;
    poll->stop();
    Settle();
    menuSize = popup->size();
    menuRect = QRect(popup->mapToGlobal(QPoint(0, 0)), popup->size());
    shot = Composite(screen_, popup);
    popup->close();
  });
  poll->start(20);
  const QPoint at = TitlePoint(1);
  Press(at, Qt::RightButton);  // the real menu, until the poll closes it
  Release(at, Qt::RightButton);
  delete poll;
  ASSERT_FALSE(shot.isNull()) << "the menu never showed";
  ASSERT_TRUE(shot.save(ShotPath("context_menu")));
  EXPECT_EQ(List()->SelectedIndex(), 1);
  EXPECT_GE(menuSize.height(), 6 * shell::Scaled(12));  // the item menu's entries
  // Wider than the room right of the pen, it moved in to stay on the device screen (from its
  // left edge, when it is wider than the whole screen).
  const QRect area(screen_->mapToGlobal(QPoint(0, 0)), screen_->size());
  if (menuRect.width() <= area.width()) {
    EXPECT_GE(menuRect.left(), area.left());
    EXPECT_LE(menuRect.right(), area.right());
  } else {
    EXPECT_EQ(menuRect.left(), area.left());
  }
  EXPECT_LE(menuRect.bottom(), area.bottom());
  EXPECT_GE(menuRect.top(), area.top());
  EXPECT_FALSE(List()->HotKeysSuspended());
}

TEST_F(ItemListInputTest, ScreenshotOfASlideHalfWay) {
  ShowGamma(8);
  List()->SelectRow(1, 0);
  Settle();
  const int w = List()->width();
  const QPoint from(w - 10, List()->height() / 2);
  Drag(from, from - QPoint(w * 2 / 5, 0), 8, 100, true);
  List()->repaint();
  const QImage shot = Composite(screen_, nullptr);
  ASSERT_TRUE(shot.save(ShotPath("slide")));
  // The strip the rows left is the background colour, all the way down.
  const QPoint listAt = List()->mapTo(screen_, QPoint(0, 0));
  const QColor background = ColorFromSetting(BackgroundColor());
  const int dpr = static_cast<int>(shot.width() / screen_->width());
  for (int y : {10, List()->height() / 2, List()->height() - 10}) {
    EXPECT_EQ(QColor(shot.pixel((listAt.x() + w - 30) * dpr, (listAt.y() + y) * dpr)), background)
        << y;
  }
  Release(from - QPoint(w * 2 / 5, 0));
  EXPECT_EQ(List()->SlideOffset(), 0);
  EXPECT_EQ(window_->currentNode(), Node(u"Gamma"));
}

}  // namespace
}  // namespace nubrel::testing
