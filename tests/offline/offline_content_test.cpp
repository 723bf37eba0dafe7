// Stored pages, playlists and the bulk deletions: the page rewriter's output and what it
// queues, the playlist bytes, pruning the web cache by age, "Delete All Podcasts" in a podcast
// folder shared with the channel's own files.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "feeds/item_list.h"
#include "feeds/item_test_support.h"
#include "offline/channel_fixture.h"
#include "offline/enclosure_files.h"
#include "offline/local_files.h"
#include "offline/page_rewriter.h"
#include "offline/playlists.h"
#include "offline/web_cache_files.h"
#include "platform/code_pages.h"
#include "platform/device_time.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "shared/buffered_file_writer.h"
#include "subscriptions/channel_tree.h"

namespace nubrel {
namespace {

using testing::ChannelTest;
using testing::Item;
using testing::Utf8;

// One web-page task as the hook received it: the address, the depth/frame parameter and the
// extension to store under.
struct Queued {
  std::string url;
  int32_t parameter;
  std::string extension;
};

class PageRewriter : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    OfflineTaskHooks hooks;
    // Every page task must belong to the fixture's channel, use item key 0 and be conditional.
    // Each one is appended to queued_ in the order it was queued.
    hooks.queueWebPage = [this](std::u16string_view url, uint32_t channelId, uint32_t itemKey,
                                bool conditional, int32_t parameter, bool,
                                std::u16string_view extension) {
      EXPECT_EQ(channelId, channel_->id.load());
      EXPECT_EQ(itemKey, 0u);
      EXPECT_TRUE(conditional);  // a file already stored is never fetched again
      queued_.push_back({platform::ToUtf8(url), parameter, platform::ToUtf8(extension)});
      return true;
    };
    SetOfflineTaskHooks(std::move(hooks));
  }

  std::string Rewrite(const std::string& html, int32_t depth, uint32_t codePage = kHtmlUtf8,
                      int32_t frameLevel = 0) {
    PageRewrite page;
    page.channel = channel_;
    page.depth = depth;
    page.frameLevel = frameLevel;
    page.baseUrl = u"http://site.example/dir/page.html";
    page.codePage = codePage;
    return RewritePageText(page, html);
  }
  std::string Stored(const std::string& url, const char16_t* extension = nullptr) {
    std::u16string path = LocalPathFor(channel_, platform::FromUtf8(url), kLocalHtml);
    if (extension) path = ReplaceExtension(path, extension);
    return "file://" + platform::ToUtf8(path);
  }

  std::vector<Queued> queued_;
};

// At depth 0, style sheets, pictures and frames are pointed at stored copies and queued in
// document order. The alternate link and the anchor are only made absolute. The mailto and data:
// addresses stay as they are. Attributes are rewritten in double quotes, so the single-quoted alt
// escapes its inner quotes.
TEST_F(PageRewriter, PointsPicturesStyleSheetsAndFramesAtStoredCopiesAndQueuesThem) {
  const std::string out = Rewrite(
      "<html><head><link rel=\"StyleSheet\" href=\"s.css\"><link rel=alternate href=\"/feed\">"
      "</head><body><img src=\"pics/A.JPG\" alt='say \"hi\"'><a href=\"other.html\">x</a>"
      "<iframe src=\"http://ads.example/f\"></iframe><a href=\"mailto:me@x\">m</a>"
      "<img src=\"data:image/gif;base64,AAAA\"></body></html>",
      0);
  EXPECT_EQ(out,
            "<html><head><link rel=\"StyleSheet\" href=\"" +
                Stored("http://site.example/dir/s.css") +
                "\"><link rel=\"alternate\" href=\"http://site.example/feed\"></head><body>"
                "<img src=\"" + Stored("http://site.example/dir/pics/A.JPG", u".gif") +
                "\" alt=\"say &quot;hi&quot;\"><a href=\"http://site.example/dir/other.html\">x</a>"
                "<iframe src=\"" + Stored("http://ads.example/f") +
                "\"></iframe><a href=\"mailto:me@x\">m</a>"
                "<img src=\"data:image/gif;base64,AAAA\"></body></html>");
  // The picture keeps ".gif" whatever its own extension (".JPG" is not ".jpg").
  EXPECT_NE(out.find("-A.gif\""), std::string::npos);
  ASSERT_EQ(queued_.size(), 3u);
  EXPECT_EQ(queued_[0].url, "http://site.example/dir/s.css");
  // The style sheet's task carries -1. The frame's task carries depth 0 with frame level 1, one
  // above the page's own level.
  EXPECT_EQ(queued_[0].parameter, -1);
  EXPECT_EQ(queued_[1].url, "http://site.example/dir/pics/A.JPG");
  EXPECT_EQ(queued_[1].extension, ".gif");
  EXPECT_EQ(queued_[2].url, "http://ads.example/f");
  EXPECT_EQ(PageDepthOf(queued_[2].parameter), 0);
  EXPECT_EQ(PageFrameLevelOf(queued_[2].parameter), 1);
}

// At depth 1 an anchor is followed: its "&amp;" is decoded before the address is stored, and its
// task goes one level down, to depth 0.
TEST_F(PageRewriter, LinkedPagesAreStoredOneLevelLessDeep) {
  const std::string out = Rewrite("<html><body><a href=\"b.php?x=1&amp;y=2\">b</a></body></html>", 1);
  EXPECT_EQ(out, "<html><body><a href=\"" + Stored("http://site.example/dir/b.php?x=1&y=2") +
                     "\">b</a></body></html>");
  EXPECT_NE(out.find("-b.html\""), std::string::npos);
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(queued_[0].parameter, PageTaskParameter(0, 0));
}

// The base tag redirects the links that come after it and is removed from the output.
TEST_F(PageRewriter, BaseChangesLaterLinksAndIsDropped) {
  const std::string out = Rewrite(
      "<html><head><base href=\"http://cdn.example/root/\"></head><body>"
      "<a href=\"x.html\">x</a></body></html>", 0);
  EXPECT_EQ(out, "<html><head></head><body><a href=\"http://cdn.example/root/x.html\">x</a>"
                 "</body></html>");
}

// The meta tag switches decoding partway through the text, and the output is UTF-8. So the tag's
// declared charset is rewritten to utf-8, both in the http-equiv form and in the short charset
// form.
TEST_F(PageRewriter, MetaCharsetSwitchesDecodingAndTheStoredPageSaysUtf8) {
  // "caf\xE9" read as ISO-8859-1 after the meta tag, though the transfer announced UTF-8.
  const std::string out = Rewrite(
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"
      "</head><body>caf\xE9 &amp; more</body></html>",
      0, kHtmlUtf8);
  EXPECT_EQ(out, "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                 "charset=utf-8\"></head><body>caf\xC3\xA9 &amp; more</body></html>");
  const std::string html5 =
      Rewrite("<html><head><meta charset=\"windows-1252\"></head><body>\x93q\x94</body></html>", 0);
  EXPECT_EQ(html5, "<html><head><meta charset=\"utf-8\"></head><body>\xE2\x80\x9Cq\xE2\x80\x9D"
                   "</body></html>");
}

// At the frame-nesting limit a frame is made absolute but not queued. On a page with 50 pictures
// over the per-page limit, only the first kMaxFetchedLinksPerPage are queued. Later ones, such as
// the one checked below, keep their absolute web address.
TEST_F(PageRewriter, FramesNestOnlySoDeepAndLinksPerPageAreBounded) {
  const std::string deep =
      Rewrite("<html><body><frame src=\"f2.html\"></body></html>", 0, kHtmlUtf8, kMaxFrameNesting);
  EXPECT_TRUE(queued_.empty());
  EXPECT_EQ(deep, "<html><body><frame src=\"http://site.example/dir/f2.html\"></body></html>");

  std::string many = "<html><body>";
  for (int i = 0; i < kMaxFetchedLinksPerPage + 50; ++i) {
    many += "<img src=\"/i" + std::to_string(i) + ".png\">";
  }
  many += "</body></html>";
  const std::string out = Rewrite(many, 0);
  EXPECT_EQ(queued_.size(), static_cast<size_t>(kMaxFetchedLinksPerPage));
  EXPECT_NE(out.find("src=\"http://site.example/i" + std::to_string(kMaxFetchedLinksPerPage + 1) +
                     ".png\""),
            std::string::npos);
}

// Addresses holding encoded ".." segments must still yield a name directly inside the page folder:
// one with no separator, and not ".." itself.
TEST_F(PageRewriter, ANameThatClimbsOutOfTheFolderStaysInIt) {
  Rewrite("<html><body><img src=\"/x/..%2F..%2F..%2Fescape.gif\"><img src=\"/%2E%2E\">"
          "</body></html>", 0);
  ASSERT_EQ(queued_.size(), 2u);
  const std::u16string folder = HtmlFolderPath(channel_);
  for (const Queued& q : queued_) {
    SCOPED_TRACE(q.url);
    const std::u16string path =
        ReplaceExtension(LocalPathFor(channel_, platform::FromUtf8(q.url), kLocalHtml), u".gif");
    ASSERT_TRUE(path.starts_with(folder));
    const std::u16string name = path.substr(folder.size());
    EXPECT_EQ(name.find_first_of(u"\\/"), std::u16string::npos);
    EXPECT_NE(name, u"..");
  }
}

// The first call writes "one". The fault hook then fails only the flush with error 112, which
// RewritePage returns, and the earlier file survives. The hook is cleared before any other write
// in this test.
TEST_F(PageRewriter, RewritePageReplacesTheFileOnlyWhenWhole) {
  const std::u16string path = HtmlFolderPath(channel_) + u"p.html";
  PageRewrite page;
  page.channel = channel_;
  page.baseUrl = u"http://site.example/";
  ASSERT_EQ(RewritePage(page, "<html><body>one</body></html>", path), 0);
  SetWriterFaultHookForTests([](WriterStep step) {
    return step == WriterStep::kFlush ? platform::DeviceError(112) : platform::DeviceError(0);
  });
  EXPECT_EQ(RewritePage(page, "<html><body>two</body></html>", path), 112);
  SetWriterFaultHookForTests({});
  std::string host;
  ASSERT_EQ(platform::HostPathFor(path, host), 0);
  EXPECT_EQ(testing::ReadHostFile(host), "<html><body>one</body></html>");
}

// ---- Playlists ----

class Playlists : public ChannelTest {
 protected:
  // Adds an item with an enclosure. When `stored` is true, a file is written at the enclosure's
  // local path so that the episode counts as retrieved.
  FeedItem* Episode(ItemList* list, std::u16string_view title, std::u16string_view url,
                    std::u16string_view type, platform::FileTime date, bool stored) {
    auto item = Item(title, date);
    item->enclosure = new Enclosure;
    item->enclosure->url = std::u16string(url);
    item->enclosure->type = std::u16string(type);
    FeedItem* added = insertItem(list, std::move(item));
    if (stored) PutFile(enclosureLocalPath(added), "media");
    return added;
  }
  std::string ReadDevice(std::u16string_view path) {
    std::string host;
    EXPECT_EQ(platform::HostPathFor(path, host), 0);
    return testing::ReadHostFile(host);
  }
};

// Entries run oldest first, so b.ogg (date 100) precedes a.mp3 (300). The video and the episode
// with no stored file are left out. Type case does not matter, since "AUDIO/ogg" is included. The
// untitled episode gets no TITLE element and an empty EXTINF title. The ampersand is escaped only
// in ASX.
TEST_F(Playlists, AsxAndM3uHaveTheExactBytesOldestFirst) {
  auto list = ChannelList();
  Episode(list.get(), u"Tom & Jerry", u"http://m.example/a.mp3", u"audio/mpeg", 300, true);
  Episode(list.get(), u"Video", u"http://m.example/v.mp4", u"video/mp4", 200, true);
  Episode(list.get(), u"Not here", u"http://m.example/n.mp3", u"Audio/mpeg", 150, false);
  FeedItem* untitled = Episode(list.get(), u"", u"http://m.example/b.ogg", u"AUDIO/ogg", 100, true);
  untitled->title.reset();
  AttachItems(channel_, std::move(list));
  const std::string a = Utf8(LocalPathFor(channel_, u"http://m.example/a.mp3", kLocalPodcast));
  const std::string b = Utf8(LocalPathFor(channel_, u"http://m.example/b.ogg", kLocalPodcast));

  ASSERT_EQ(WriteChannelPlaylist(channel_, kPlaylistAsx), 0);
  EXPECT_EQ(ReadDevice(PlaylistPath(channel_, u".asx")),
            "<ASX VERSION=\"3.0\">\n"
            "  <ENTRY>\n    <REF HREF=\"" + b + "\" />\n  </ENTRY>\n"
            "  <ENTRY>\n    <TITLE>Tom &amp; Jerry    </TITLE>\n    <REF HREF=\"" + a +
                "\" />\n  </ENTRY>\n"
            "</ASX>\n");
  ASSERT_EQ(WriteChannelPlaylist(channel_, kPlaylistM3u), 0);
  EXPECT_EQ(ReadDevice(PlaylistPath(channel_, u".m3u")),
            "#EXTM3U\n#EXTINF:,\n" + b + "\n#EXTINF:,Tom & Jerry\n" + a + "\n");
}

// With no stored audio, writing the playlist deletes the old file and still returns 0. Writing all
// playlists from the root also succeeds.
TEST_F(Playlists, AChannelWithOnlyAVideoLosesItsOldPlaylist) {
  auto list = ChannelList();
  Episode(list.get(), u"Video", u"http://m.example/v.mp4", u"video/mp4", 200, true);
  AttachItems(channel_, std::move(list));
  const std::u16string playlist = PlaylistPath(channel_, u".m3u");
  PutFile(playlist, "#EXTM3U\n");
  ASSERT_EQ(WriteChannelPlaylist(channel_, kPlaylistM3u), 0);
  EXPECT_FALSE(Exists(playlist));
  EXPECT_EQ(WriteAllPlaylists(root_, kPlaylistM3u), 0);
}

// A read-only old playlist cannot be deleted. The write returns the access-denied error and the
// file remains.
TEST_F(Playlists, AnOldPlaylistThatCannotBeDeletedIsAFailure) {
  auto list = ChannelList();
  Episode(list.get(), u"Video", u"http://m.example/v.mp4", u"video/mp4", 200, true);
  AttachItems(channel_, std::move(list));
  const std::u16string playlist = PlaylistPath(channel_, u".m3u");
  PutFile(playlist, "#EXTM3U\n");
  ASSERT_EQ(platform::SetFileAttributes(playlist, platform::kFileAttributeReadOnly), 0);
  EXPECT_EQ(WriteChannelPlaylist(channel_, kPlaylistM3u), platform::kErrorAccessDenied);
  EXPECT_TRUE(Exists(playlist));
}

// The enclosure folder is the channel folder itself. DeleteAllPodcasts returns 1, for the one
// stored episode, and removes that file and the channel's playlist. The item file, the state file
// and an unrelated .mp3 stay. Only the stored episode's state becomes deleted.
TEST_F(Playlists, DeleteAllPodcastsLeavesTheChannelsOwnFilesInASharedFolder) {
  ASSERT_EQ(Utf8(EnclosureFolderPath(channel_)), Utf8(ChannelFolderPath(channel_)));
  auto list = ChannelList();
  FeedItem* one = Episode(list.get(), u"One", u"http://m.example/1.mp3", u"audio/mpeg", 300, true);
  FeedItem* never = Episode(list.get(), u"Two", u"http://m.example/2.mp3", u"audio/mpeg", 200, false);
  AttachItems(channel_, std::move(list));
  PutFile(ItemFilePath(channel_), "<rss/>");
  PutFile(StateFilePath(channel_), "state");
  PutFile(ChannelFolderPath(channel_) + u"notes.mp3", "mine");
  PutFile(PlaylistPath(channel_, u".asx"), "<ASX/>");
  const std::u16string stored = enclosureLocalPath(one);

  EXPECT_EQ(DeleteAllPodcasts(channel_), 1);
  EXPECT_FALSE(Exists(stored));
  EXPECT_FALSE(Exists(PlaylistPath(channel_, u".asx")));
  EXPECT_TRUE(Exists(ItemFilePath(channel_)));
  EXPECT_TRUE(Exists(StateFilePath(channel_)));
  EXPECT_TRUE(Exists(ChannelFolderPath(channel_) + u"notes.mp3"));
  EXPECT_EQ(getEnclosureState(one), kEnclosureDeleted);
  EXPECT_EQ(getEnclosureState(never), kEnclosureNotRetrieved);
}

// ---- Pruning stored pages ----

TEST_F(ChannelTest, PruningKeepsTodaysPagesAndTheFoldersBelow) {
  const std::u16string folder = HtmlFolderPath(channel_);
  PutFile(folder + u"today.html");
  PutFile(folder + u"yesterday.html");
  PutFile(folder + u"week.html");
  PutFile(folder + u"sub\\deep.html");
  // The test treats this cut-off as the start of today. "yesterday" is one tick before it.
  // "weekAgo" is one tick before the start of the day six days earlier, so it falls just outside
  // seven calendar days.
  const platform::FileTime midnight = WebCacheCutOff(1);
  constexpr platform::FileTime kDay = 86400ULL * platform::kFileTimeUnitsPerSecond;
  const platform::FileTime yesterday = midnight - 1;
  const platform::FileTime weekAgo = midnight - 6 * kDay - 1;
  ASSERT_EQ(platform::SetFileTimes(folder + u"yesterday.html", nullptr, &yesterday, &yesterday), 0);
  ASSERT_EQ(platform::SetFileTimes(folder + u"week.html", nullptr, &weekAgo, &weekAgo), 0);
  ASSERT_EQ(platform::SetFileTimes(folder + u"sub\\deep.html", nullptr, &weekAgo, &weekAgo), 0);

  // Each prune here removes exactly one file and returns 1. Files in the "sub" folder are never
  // touched, even when older than the cut-off.
  EXPECT_EQ(PruneWebCache(channel_, u"7d"), 1);  // seven calendar days: today and six before
  EXPECT_FALSE(Exists(folder + u"week.html"));
  EXPECT_EQ(PruneWebCache(channel_, u"1"), 1);
  EXPECT_FALSE(Exists(folder + u"yesterday.html"));
  EXPECT_TRUE(Exists(folder + u"today.html"));
  // Pruning from the root also removes today's top-level page.
  EXPECT_EQ(PruneAllWebCaches(root_), 1);
  EXPECT_FALSE(Exists(folder + u"today.html"));
  EXPECT_TRUE(Exists(folder + u"sub\\deep.html"));
}

}  // namespace
}  // namespace nubrel
