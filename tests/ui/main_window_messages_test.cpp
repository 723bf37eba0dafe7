// What the retrieval workers tell the main window about stored content, each message on its
// own: 1027 (an enclosure's state changed) and 1028 (a page was stored) redraw that item's row
// with its new icon, and 1033 writes every channel's playlist. The rows of an enclosure in each
// state are a screenshot.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <memory>
#include <string>

#include "feeds/item_list.h"
#include "feeds/item_test_support.h"
#include "main_window_fixture.h"
#include "offline/enclosure_files.h"
#include "offline/local_files.h"
#include "offline/playlists.h"
#include "retrieval/retrieval_hooks.h"
#include "ui/ui_test_support.h"

namespace nubrel {
namespace {

using testing::Item;

// Helpers that build Alpha's items by hand, put files on the device, grab the list's pixels and
// post window messages. Each test compares the list's picture before and after a single message.
class MainWindowMessagesTest : public testing::MainWindowTest {
 protected:
  // Alpha with the given items (the newest first), shown.
  ChannelNode* ShowAlphaWith(std::unique_ptr<ItemList> list) {
    // Alpha's list is handed over with AttachItems before ShowNode, and Settle lets the list draw.
    // Without that, the first ListImage could catch a half-drawn view.
    ChannelNode* alpha = Node(u"Alpha");
    AttachItems(alpha, std::move(list));
    window_->ShowNode(alpha);
    testing::Settle();
    return alpha;
  }
  // The link, enclosure address and media file name all come from the title, so episodes with
  // different titles never share a URL or a local file. The hour orders the rows: the screenshot
  // test uses 14 down to 10 so that rows follow the order they are created in.
  FeedItem* Episode(ItemList* list, std::u16string_view title, int hour, EnclosureState state) {
    auto item = Item(title, testing::At(2026, 12, 1, hour));
    item->link = u"http://127.0.0.1/story/" + std::u16string(title);
    item->enclosure = new Enclosure;
    item->enclosure->url = u"http://127.0.0.1/media/" + std::u16string(title) + u".mp3";
    item->enclosure->type = u"audio/mpeg";
    FeedItem* added = insertItem(list, std::move(item));
    // The state goes onto the FeedItem that insertItem returned, which is the one the list now
    // holds, not the unique_ptr it was built in.
    setEnclosureState(added, state);
    return added;
  }
  // A fatal ASSERT here returns only from this helper. The test itself carries on, and its later
  // expectations then fail.
  void PutDeviceFile(std::u16string_view devicePath, const std::string& bytes) {
    std::string host;
    ASSERT_EQ(platform::HostPathFor(devicePath, host, true), 0);
    // The device path's folders may not exist yet on the throw-away device, and writing the file
    // would fail without them.
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    testing::WriteHostFile(host, bytes);
  }
  // repaint paints at once, so the grab shows what the list would draw now rather than an older
  // frame. That lets a picture equal to an earlier one prove the list itself changed nothing.
  QImage ListImage() {
    List()->repaint();
    return List()->grab().toImage();
  }
  // Posting is asynchronous: nothing changes until the event loop handles the message, which is
  // why callers poll with WaitUntil instead of checking right away.
  void Post(uint32_t message, uintptr_t lParam) {
    ASSERT_EQ(platform::PostWindowMessage(window_->handle(), message, 0, lParam), 0u);
  }
};

TEST_F(MainWindowMessagesTest, EnclosureStateChangeRedrawsTheItemsIcon) {
  ChannelNode* alpha = Node(u"Alpha");
  auto list = newList(alpha, kFeedRss20);
  FeedItem* episode = Episode(list.get(), u"Episode", 10, kEnclosureNotRetrieved);
  ShowAlphaWith(std::move(list));
  const QImage before = ListImage();

  // A worker queued it: the row keeps what it drew until it is told.
  setEnclosureState(episode, kEnclosurePending);
  // The item's state changed in memory, yet the picture is pixel for pixel the same. The row only
  // redraws on the message.
  EXPECT_EQ(ListImage(), before);
  // For this message the lParam is the FeedItem pointer itself, so the item must still be in
  // Alpha's list when the window handles it.
  Post(kMessageEnclosureChanged, reinterpret_cast<uintptr_t>(episode));
  // The wait ends on any pixel difference within 5000 ms. Which icon appears is left to the
  // screenshot test.
  EXPECT_TRUE(testing::WaitUntil([&] { return ListImage() != before; }, 5000));
}

TEST_F(MainWindowMessagesTest, PageStoredRedrawsTheItemsRow) {
  ChannelNode* alpha = Node(u"Alpha");
  auto list = newList(alpha, kFeedRss20);
  auto story = Item(u"Story", testing::At(2026, 12, 1, 9));
  story->link = u"http://127.0.0.1/story/page.html";
  FeedItem* item = insertItem(list.get(), std::move(story));
  ShowAlphaWith(std::move(list));
  const QImage before = ListImage();

  // The file goes where the window looks for Alpha's stored copy of this link: the local path
  // built from the channel, the optimized URL and the HTML kind.
  PutDeviceFile(LocalPathFor(alpha, OptimizedUrl(u"http://127.0.0.1/story/page.html"), kLocalHtml),
                "<html></html>");
  // A stored file alone redraws nothing; only the message below does.
  EXPECT_EQ(ListImage(), before);
  // Unlike the enclosure message, this one carries the item's key rather than a pointer.
  Post(kMessagePageStored, itemKey(item));
  EXPECT_TRUE(testing::WaitUntil([&] { return ListImage() != before; }, 5000));
}

TEST_F(MainWindowMessagesTest, WritePlaylistsWritesEveryChannelsPlaylist) {
  ASSERT_TRUE(SetPlaylistFormat(kPlaylistM3u, false));
  ChannelNode* alpha = Node(u"Alpha");
  auto list = newList(alpha, kFeedRss20);
  // A retrieved enclosure whose media file exists gives the playlist exactly one entry.
  FeedItem* episode = Episode(list.get(), u"Episode", 10, kEnclosureRetrieved);
  const std::u16string media = enclosureLocalPath(episode);
  PutDeviceFile(media, "media");
  ShowAlphaWith(std::move(list));
  const std::u16string playlist = PlaylistPath(alpha, u".m3u");
  std::string host;
  ASSERT_EQ(platform::HostPathFor(playlist, host), 0);
  // The playlist must not exist yet, so its appearance later proves the message wrote it.
  ASSERT_FALSE(std::filesystem::exists(host));

  Post(kMessageWritePlaylists, 0);
  ASSERT_TRUE(testing::WaitUntil([&] { return std::filesystem::exists(host); }, 5000));
  // An M3U header, then an EXTINF line with an empty duration and the item title, then the media's
  // device path as UTF-8, each ending in a newline.
  EXPECT_EQ(testing::ReadHostFile(host),
            "#EXTM3U\n#EXTINF:,Episode\n" + platform::ToUtf8(media) + "\n");
}

TEST_F(MainWindowMessagesTest, EnclosureStatesScreenshot) {
  ChannelNode* alpha = Node(u"Alpha");
  auto list = newList(alpha, kFeedRss20);
  Episode(list.get(), u"Not stored", 14, kEnclosureNotRetrieved);
  Episode(list.get(), u"Queued", 13, kEnclosurePending);
  FeedItem* stored = Episode(list.get(), u"Stored", 12, kEnclosureRetrieved);
  // Only the retrieved episode gets a media file on the device, as the playlist test also gives
  // it.
  PutDeviceFile(enclosureLocalPath(stored), "media");
  Episode(list.get(), u"Deleted", 11, kEnclosureDeleted);
  FeedItem* failed = Episode(list.get(), u"Failed", 10, kEnclosureError);
  // The failed episode carries a state text as well as its error state.
  setEnclosureStateText(failed, u"Aborted by user");
  ShowAlphaWith(std::move(list));
  // All five states get a row, the deleted one included.
  EXPECT_EQ(List()->RowCount(), 5);
  // SaveScreenshot returns the path it wrote; an empty path means nothing was saved.
  EXPECT_FALSE(testing::SaveScreenshot(screen_, QStringLiteral("enclosure_states")).isEmpty());
}

}  // namespace
}  // namespace nubrel
