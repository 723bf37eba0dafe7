// The navigator bar with the pen: its areas as laid out, the title opening the folder menu (every
// folder in pre-order, the root first, and only folders), a folder chosen there shown, the
// view-filter icon opening the views menu, a double tap toggling full screen, and the busy
// animation that follows the retrieval manager's run state.
#include <QTest>

#include "shell/scale.h"
#include "ui/main_window_fixture.h"

namespace nubrel::testing {
namespace {

// The fixture supplies window_, screen_ and the tree helpers such as Node; Bar() reaches the
// navigator of the main window the fixture builds.
class NavigatorBarTest : public MainWindowTest {
 protected:
  NavigatorBar* Bar() { return window_->navigator(); }
};

// From left to right the bar holds the name area, then the busy area, then the view filter. The
// name area starts Scaled(4) in from the left and the view filter ends Scaled(4) in from the
// right. The drop-down sits inside the name area, so a tap on it also lands in the name.
TEST_F(NavigatorBarTest, TheAreasSitInsideTheBarFromLeftToRight) {
  const QRect bar = Bar()->rect();
  EXPECT_EQ(Bar()->height(), Bar()->PreferredHeight());
  EXPECT_GE(Bar()->height(), shell::Scaled(26));
  EXPECT_TRUE(bar.contains(Bar()->viewFilterArea()));
  EXPECT_TRUE(bar.contains(Bar()->busyArea()));
  EXPECT_EQ(Bar()->viewFilterArea().right(), bar.right() - shell::Scaled(4));
  EXPECT_LT(Bar()->busyArea().right(), Bar()->viewFilterArea().left());
  EXPECT_LT(Bar()->nameArea().right(), Bar()->busyArea().left());
  EXPECT_EQ(Bar()->nameArea().left(), shell::Scaled(4));
  EXPECT_TRUE(Bar()->nameArea().contains(Bar()->dropDownArea()));
}

TEST_F(NavigatorBarTest, TheTitleOpensTheFolderMenuAndTheChosenFolderIsShown) {
  std::vector<std::u16string> entries;
  bool selectShown = false;
  // The hook stands in for the real popup. Its return value is taken as the choice: returning 3
  // must give "Tech", the third entry listed, so choices count from 1.
  shell::SetPopupMenuHook([&](const shell::Menu& menu, QPoint) {
    for (const shell::MenuEntry& entry : menu.entries) {
      entries.push_back(entry.text);
      EXPECT_TRUE(entry.IsOwnerDrawn());
    }
    selectShown = Bar()->menuOpen();
    return 3;  // the third folder: "Tech"
  });
  QTest::mouseClick(Bar(), Qt::LeftButton, {}, Bar()->dropDownArea().center());
  // The hook is reset so that later tests get the real popup again.
  shell::SetPopupMenuHook({});
  // The root comes first, then the folders in pre-order.
  EXPECT_EQ(entries, (std::vector<std::u16string>{u"My Channels", u"News", u"Tech", u"Empty"}));
  EXPECT_TRUE(selectShown);
  EXPECT_FALSE(Bar()->menuOpen());
  EXPECT_EQ(window_->currentNode(), Node(u"Tech"));
  EXPECT_EQ(Bar()->current(), Node(u"Tech"));
}

TEST_F(NavigatorBarTest, TheFolderMenuFollowsTheTreeAsItIsNow) {
  // The tree is edited before the menu is built: "Empty" goes and "Deeper" is added under "Tech".
  // In pre-order "Deeper" follows its parent, so it lands at index 3 (My Channels 0, News 1, Tech
  // 2).
  ASSERT_TRUE(DeleteNode(Node(u"Empty"), window_->handle()));
  ChannelNode* added = AppendChildNode(Node(u"Tech"));
  ASSERT_TRUE(SetNodeText(added, kNodeTitle, u"Deeper"));
  std::vector<ChannelNode*> folders;
  // BuildFolderMenu fills `folders` alongside the entries, so an entry's index is also its
  // folder's index.
  const shell::Menu menu = Bar()->BuildFolderMenu(folders);
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(folders[3], added);
  EXPECT_EQ(menu.entries[3].text, u"Deeper");
}

TEST_F(NavigatorBarTest, TheViewFilterIconOpensTheViewsMenuAndADoubleTapGoesFullScreen) {
  int opened = 0;
  size_t entries = 0;
  shell::SetPopupMenuHook([&](const shell::Menu& menu, QPoint) {
    ++opened;
    entries = menu.entries.size();
    return 0;
  });
  QTest::mouseClick(Bar(), Qt::LeftButton, {}, Bar()->viewFilterArea().center());
  shell::SetPopupMenuHook({});
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(entries, 5u);  // the folder views
  EXPECT_FALSE(window_->isFullScreen());
  // A double tap on the busy area, which opens no menu, switches full screen on and hides the
  // screen's navigation bar; a second double tap switches it off.
  QTest::mouseDClick(Bar(), Qt::LeftButton, {}, Bar()->busyArea().center());
  EXPECT_TRUE(window_->isFullScreen());
  EXPECT_FALSE(screen_->NavigationBarWidget()->isVisible());
  QTest::mouseDClick(Bar(), Qt::LeftButton, {}, Bar()->busyArea().center());
  EXPECT_FALSE(window_->isFullScreen());
}

TEST_F(NavigatorBarTest, TheBusyAnimationRunsWhileTheManagerSaysSo) {
  EXPECT_FALSE(Bar()->IsBusy());
  // The last argument carries the run state: 1 starts the animation and 0 stops it. The message is
  // handled from the event loop, so the test polls with WaitUntil instead of checking at once.
  ASSERT_EQ(platform::PostWindowMessage(Bar()->handle(), platform::kMessageUser, 0, 1), 0u);
  ASSERT_TRUE(WaitUntil([this] { return Bar()->IsBusy(); }));
  EXPECT_EQ(window_->softKeys().left.caption, u"Stop");
  // Frames advance on their own; the test waits up to 3000 for at least two to pass. After the
  // stop, -1 means that no frame is shown.
  ASSERT_TRUE(WaitUntil([this] { return Bar()->busyFrame() >= 2; }, 3000));
  ASSERT_EQ(platform::PostWindowMessage(Bar()->handle(), platform::kMessageUser, 0, 0), 0u);
  ASSERT_TRUE(WaitUntil([this] { return !Bar()->IsBusy(); }));
  EXPECT_EQ(Bar()->busyFrame(), -1);
  EXPECT_EQ(window_->softKeys().left.caption, u"Refresh");
}

}  // namespace
}  // namespace nubrel::testing
