// The item list view inside the real main window: the keys and messages that move the selection
// and scroll it into view, expansion and marking read by their intervals, a view that lets no
// item through, and a refresh that keeps the selected item.
#include <QTest>

#include "feeds/item_list.h"
#include "ui/main_window_fixture.h"

namespace nubrel::testing {
namespace {

class ItemListViewTest : public MainWindowTest {
 protected:
  // Gamma with `count` items, shown, nothing selected yet unless the settings select the first.
  void ShowGamma(int count) {
    ASSERT_TRUE(SetExpireUnread(u"100i", false));  // more items than the default keeps
    server_.Feed("/c.xml", RssFeed("Gamma", count));
    RefreshChannel(Node(u"Gamma"));
    window_->ShowNode(Node(u"Gamma"));
    Settle();
  }
  bool SelectedRead() {
    NodeLockGuard held(Node(u"Gamma"));
    return isRead(List()->SelectedItem());
  }
  intptr_t SendToList(uint32_t message, intptr_t lParam = 0) {
    intptr_t answer = -1;
    EXPECT_EQ(platform::SendWindowMessage(List()->handle(), message, 0, lParam, answer, 5000), 0u);
    return answer;
  }
};

TEST_F(ItemListViewTest, ThreeSelectsTheLastRowAndScrollsItIntoView) {
  ShowGamma(40);
  ASSERT_EQ(List()->RowCount(), 40);
  EXPECT_EQ(List()->SelectedIndex(), 0);  // the first item is selected on arrival
  EXPECT_EQ(List()->ScrollPosition(), 0);
  QTest::keyClick(List(), Qt::Key_3);
  EXPECT_EQ(List()->SelectedIndex(), 39);
  EXPECT_GT(List()->ContentHeight(), List()->height());
  EXPECT_EQ(List()->ScrollPosition(), List()->ContentHeight() - List()->height());
  QTest::keyClick(List(), Qt::Key_1);
  EXPECT_EQ(List()->SelectedIndex(), 0);
  EXPECT_EQ(List()->ScrollPosition(), 0);
}

TEST_F(ItemListViewTest, TheSelectionMessagesMoveAndWrapNowhere) {
  ShowGamma(5);
  SendToList(platform::kMessageUser + 105);  // last
  EXPECT_EQ(List()->SelectedIndex(), 4);
  SendToList(platform::kMessageUser + 104);  // next: there is none
  EXPECT_EQ(List()->SelectedIndex(), 4);
  SendToList(platform::kMessageUser + 103);  // previous
  EXPECT_EQ(List()->SelectedIndex(), 3);
  SendToList(platform::kMessageUser + 102);  // first
  EXPECT_EQ(List()->SelectedIndex(), 0);
  const uint32_t third = List()->RowId(2);
  SendToList(platform::kMessageUser + 201, third);
  EXPECT_EQ(List()->SelectedIndex(), 2);
}

TEST_F(ItemListViewTest, ExpansionAndMarkingReadFollowTheirIntervals) {
  struct Row {
    int expandInterval;
    int markInterval;
    bool expandedAtOnce;
    bool readAtOnce;
  } rows[] = {
      {0, 0, true, true},
      {5, 10, false, false},
      {-1, -1, false, false},
  };
  ShowGamma(3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expandInterval);
    ASSERT_TRUE(SetExpandReadInterval(row.expandInterval, false));
    ASSERT_TRUE(SetMarkReadInterval(row.markInterval, false));
    {
      NodeLockGuard held(Node(u"Gamma"));
      markAll(Node(u"Gamma")->items.get(), false);
    }
    List()->SelectRow(0, 0);
    List()->SelectRow(1, 0);
    EXPECT_EQ(List()->RowExpanded(1), row.expandedAtOnce);
    EXPECT_EQ(SelectedRead(), row.readAtOnce);
    // Selecting the selected row again (a second tap) always expands it.
    List()->SelectRow(1, 0);
    EXPECT_TRUE(List()->RowExpanded(1));
    EXPECT_FALSE(List()->RowExpanded(0));
  }
}

TEST_F(ItemListViewTest, AViewThatLetsNoItemThroughShowsNoRows) {
  ShowGamma(3);
  window_->OnCommand(CommandOfView(kFilterLocked));
  EXPECT_EQ(List()->RowCount(), 0);
  EXPECT_EQ(List()->SelectedItem(), nullptr);
  EXPECT_EQ(List()->SelectedNode(), Node(u"Gamma"));
  EXPECT_FALSE(List()->grab().isNull());
  window_->OnCommand(CommandOfView(kFilterAll));
  EXPECT_EQ(List()->RowCount(), 3);
}

TEST_F(ItemListViewTest, ARefreshOfTheShownChannelKeepsTheSelectedItem) {
  ASSERT_TRUE(SetMarkReadInterval(-1, false));
  ShowGamma(3);
  List()->SelectRow(2, 0);
  const uint32_t selected = List()->RowId(2);
  server_.Feed("/c.xml", RssFeed("Gamma", 5), "\"v2\"");
  shell::SetMessageBoxHook([](std::u16string_view, uint32_t) { return shell::kIdYes; });
  window_->OnCommand(kCmdRefresh);
  shell::SetMessageBoxHook({});
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  ASSERT_TRUE(WaitUntil([this] { return List()->RowCount() == 5; }));
  EXPECT_EQ(List()->RowId(List()->SelectedIndex()), selected);
}

TEST_F(ItemListViewTest, AFolderOfManyChannelsLaysOutItsRowsAsTheyComeIntoView) {
  ChannelNode* big = AppendChildNode(root_);
  ASSERT_TRUE(SetNodeText(big, kNodeTitle, u"Big"));
  for (int i = 0; i < 300; ++i) {
    ChannelNode* channel = AppendChildNode(big);
    const std::u16string n = platform::FromUtf8(std::to_string(i));
    SetNodeText(channel, kNodeTitle, u"Channel " + n);
    SetNodeText(channel, kNodeXmlUrl, u"http://127.0.0.1:9/" + n);
  }
  window_->ShowNode(big);
  Settle();
  ASSERT_EQ(List()->RowCount(), 300);
  const int estimated = List()->ContentHeight();
  EXPECT_GT(estimated, 10 * List()->height());
  // Page through everything: every row gets its real layout, and the estimate held.
  for (int page = 0; page < 40 && List()->ScrollPosition() < estimated - List()->height(); ++page) {
    QTest::keyClick(List(), Qt::Key_PageDown);
    List()->repaint();
  }
  EXPECT_EQ(List()->ContentHeight(), estimated);
  QTest::keyClick(List(), Qt::Key_1);
  QTest::keyClick(List(), Qt::Key_3);
  EXPECT_EQ(List()->SelectedIndex(), 299);
  EXPECT_EQ(List()->SelectedNode(), GetLastChild(big));
  EXPECT_EQ(List()->ScrollPosition(), List()->ContentHeight() - List()->height());
}

}  // namespace
}  // namespace nubrel::testing
