// A stored picture enclosure in the real main window: tapping its icon on the expanded row shows
// the stored file in the Image dialog; a stored file that does not decode says so instead.
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "feeds/item_list.h"
#include "offline/enclosure_files.h"
#include "platform/utf.h"
#include "shell/scale.h"
#include "ui/image_dialog.h"
#include "ui/image_fixtures.h"
#include "ui/image_view.h"
#include "ui/main_window_fixture.h"

namespace nubrel::testing {
namespace {

class PictureEnclosureTest : public MainWindowTest {
 protected:
  // Gamma with one item whose enclosure is a GIF, stored with `bytes`, shown and expanded.
  FeedItem* ShowStoredEnclosure(const std::string& bytes) {
    server_.Feed("/c.xml",
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel>"
                 "<title>Gamma</title><link>http://127.0.0.1/Gamma</link><item><title>Cover "
                 "picture</title><link>http://127.0.0.1/Gamma/1</link><guid>g-1</guid>"
                 "<enclosure url=\"http://127.0.0.1/cover.gif\" type=\"image/gif\" "
                 "length=\"64\"/><pubDate>Tue, 10 Nov 2026 10:00:00 GMT</pubDate></item>"
                 "</channel></rss>\n");
    ChannelNode* gamma = Node(u"Gamma");
    RefreshChannel(gamma);
    window_->ShowNode(gamma);
    Settle();
    EXPECT_EQ(List()->RowCount(), 1);
    FeedItem* item = List()->RowItem(0);
    if (!item) return nullptr;
    std::u16string path;
    {
      NodeLockGuard held(gamma);
      path = enclosureLocalPath(item);
      setEnclosureState(item, kEnclosureRetrieved);
    }
    WriteHostFile(device_.Host(path), bytes);
    List()->RedrawItem(item);
    // The first tap selects or expands the row; the icon is where every item row has it: at
    // the content's top right (10 and 6 scaled in from the row's edges, the row as wide as the
    // view less its scroll bar), 16 scaled square.
    if (!List()->RowExpanded(0)) QTest::mouseClick(List(), Qt::LeftButton, {}, IconPoint());
    if (!List()->RowExpanded(0)) QTest::mouseClick(List(), Qt::LeftButton, {}, IconPoint());
    EXPECT_TRUE(List()->RowExpanded(0));
    return item;
  }
  QPoint IconPoint() const {
    const int s = shell::ScaleFactor();
    const auto* bar = List()->findChild<QScrollBar*>();
    const int rowWidth = List()->width() - (bar ? bar->sizeHint().width() : 0);
    return {rowWidth - 10 * s - 8 * s, 6 * s + 8 * s};
  }
  ItemListView* List() const { return window_->listView(); }
};

TEST_F(PictureEnclosureTest, TappingAStoredPictureShowsItInTheImageDialog) {
  ASSERT_NE(ShowStoredEnclosure(MakeGif(GifSpec{}).toStdString()), nullptr);
  QSize shown;
  QTimer closer;
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, screen_, [&] {
    shell::ScreenPage* page = screen_->TopPage();
    ImageView* view = page ? page->findChild<ImageView*>() : nullptr;
    if (!view) return;
    shown = view->picture().size();
    closer.stop();
    page->OnCommand(shell::kIdOk);
  });
  closer.start();
  QTest::mouseClick(List(), Qt::LeftButton, {}, IconPoint());
  // The tap is carried out as the menu's "Launch podcast" is, through the list's own queue.
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isValid(); }, 5000));
  closer.stop();
  EXPECT_EQ(shown, QSize(2, 2));
  EXPECT_EQ(screen_->TopPage(), window_);
}

TEST_F(PictureEnclosureTest, AStoredPictureThatDoesNotDecodeIsReportedNotShown) {
  ASSERT_NE(ShowStoredEnclosure(std::string(200, '\x07')), nullptr);
  std::u16string said;
  shell::SetMessageBoxHook([&](std::u16string_view text, uint32_t) {
    said = std::u16string(text);
    return shell::kIdOk;
  });
  QTest::mouseClick(List(), Qt::LeftButton, {}, IconPoint());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !said.empty(); }, 5000));
  EXPECT_NE(platform::ToUtf8(said).find("damaged"), std::string::npos) << platform::ToUtf8(said);
  EXPECT_EQ(screen_->TopPage(), window_);
}

}  // namespace
}  // namespace nubrel::testing
