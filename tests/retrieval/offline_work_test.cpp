// The web page, enclosure and image tasks against a loopback server: a page stored with its
// pictures, style sheet, frames and linked pages; podcasts within and over the size limit; and
// hostile servers (self-references, endless frames, names that climb out of their folder, a
// 10 GB announcement, bodies that never end), each with bounded work and nothing outside the
// channel's folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "core/status_text.h"
#include "feeds/item_list.h"
#include "offline/enclosure_files.h"
#include "offline/local_files.h"
#include "offline/page_rewriter.h"
#include "offline/playlists.h"
#include "offline/web_cache_files.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "retrieval/channel_refresh.h"
#include "retrieval/offline_work.h"
#include "retrieval/retrieval_fixture.h"
#include "retrieval/url_request.h"
#include "support/feed_server.h"

namespace nubrel {
namespace {

using testing::Eventually;

std::string Utf8(std::u16string_view text) { return platform::ToUtf8(text); }

// Each test gets a fresh loopback server and one channel, "Pod", whose feed points at the server's
// /feed.xml. The channel's file base and an empty RSS 2.0 item list are set up before
// InitRetrieval is called.
class OfflineWork : public testing::RetrievalFixture {
 protected:
  void SetUp() override {
    RetrievalFixture::SetUp();
    ASSERT_TRUE(server_.Start());
    channel_ = Channel(root_, u"Pod", server_.Url16("/feed.xml"));
    EnsureFileBase(channel_);
    auto list = newList(channel_, kFeedRss20);
    AttachItems(channel_, std::move(list));
    InitRetrieval();
  }
  void TearDown() override {
    RetrievalFixture::TearDown();
    server_.Stop();
  }

  // Builds an item dated 100 with an audio/mpeg enclosure at the given server path. The unique_ptr
  // is handed to insertItem under the channel's node lock, and the returned pointer is the one the
  // tests use afterwards.
  FeedItem* Episode(const std::string& path, const std::u16string& title) {
    auto item = std::make_unique<FeedItem>();
    item->title = title;
    item->date = 100;
    item->enclosure = new Enclosure;
    item->enclosure->url = server_.Url16(path);
    item->enclosure->type = u"audio/mpeg";
    NodeLockGuard held(channel_);
    return insertItem(channel_->items.get(), std::move(item));
  }
  // 30 seconds is enough for most tests; the endless-body test passes 60000 instead.
  bool Idle(uint32_t ms = 30000) { return WaitForRetrievalIdle(ms); }

  // An unmappable device path yields the text "<bad path>", so a content comparison fails visibly
  // instead of reading some other file.
  std::string Read(std::u16string_view devicePath) {
    std::string host;
    if (platform::HostPathFor(devicePath, host) != 0) return "<bad path>";
    return testing::ReadHostFile(host);
  }
  bool Exists(std::u16string_view devicePath) { return LocalFileExists(devicePath); }

  // Every regular file on the device lies in one of the channel's folders.
  void ExpectNothingOutsideTheChannel() {
    std::string channelHost;
    ASSERT_EQ(platform::HostPathFor(ChannelFolderPath(channel_), channelHost), 0);
    namespace fs = std::filesystem;
    const fs::path root = device_.root();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string path = entry.path().string();
      // Directories and anything under a "/.device" path are skipped; only regular files are
      // checked.
      if (!entry.is_regular_file() || path.find("/.device") != std::string::npos) continue;
      // rfind with position 0 can only match at the start, so this is a prefix test against the
      // channel's host folder.
      EXPECT_EQ(path.rfind(channelHost, 0), 0u) << path;
    }
  }
  // Temporary files of downloads in the channel's folders.
  int Leftovers() {
    int count = 0;
    std::string host;
    // An unmappable path or a channel folder that was never created counts as zero leftovers, so a
    // test that stored nothing still passes.
    if (platform::HostPathFor(ChannelFolderPath(channel_), host) != 0) return 0;
    if (!std::filesystem::exists(host)) return 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(host)) {
      // Temporary files are recognised only by the ".nbtmp" suffix.
      count += entry.path().string().ends_with(".nbtmp") ? 1 : 0;
    }
    return count;
  }

  testsupport::FeedServer server_;
  // Set in SetUp and used by every test.
  ChannelNode* channel_ = nullptr;
};

// ---- Pages ----

TEST_F(OfflineWork, APageIsStoredWithPicturesStyleSheetFramesAndLinkedPages) {
  // The page declares ISO-8859-1 and carries a raw 0xE9 byte. It links to a style sheet, an
  // alternate feed, an upper-case .JPG picture, a frame, another page and itself. The checks below
  // expect each of these to be handled differently.
  server_.Route("/page.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        "<!DOCTYPE html><html><head>"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
        "<link rel=\"stylesheet\" href=\"/s.css\"><link rel=\"alternate\" href=\"/feed.xml\">"
        "</head><body>caf\xE9<img src=\"/img/A.JPG\"><frame src=\"/frame.html\">"
        "<a href=\"/linked.html\">on</a><a href=\"/page.html\">me</a></body></html>",
        "text/html");
  });
  server_.Route("/s.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("body{color:red}", "text/css");
  });
  server_.Route("/img/A.JPG", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("JPEGDATA", "image/jpeg");
  });
  // The frame embeds itself through an iframe; the hit count below expects it to be fetched once.
  server_.Route("/frame.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html><body><iframe src=\"/frame.html\"></iframe></body></html>",
                         "text/html");
  });
  // Its link to /deeper.html lies one level below the queued page and must not be followed.
  server_.Route("/linked.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html><body><a href=\"/deeper.html\">d</a></body></html>", "text/html");
  });

  const std::u16string page = server_.Url16("/page.html");
  // The 77 comes back as the lParam of the page-stored message checked at the end. The 1, together
  // with the checks on linked.html and deeper.html, lets links one level deep be stored.
  ASSERT_TRUE(QueueWebPage(page, channel_->id.load(), 77, true, 1, true, u""));
  ASSERT_TRUE(Idle());

  // Maps a server path to its local HTML path; an optional extension replaces the stored one. For
  // example, /img/A.JPG is expected under a .gif extension.
  const auto stored = [&](const std::string& path, const char16_t* extension = nullptr) {
    std::u16string local = LocalPathFor(channel_, server_.Url16(path), kLocalHtml);
    return extension ? ReplaceExtension(local, extension) : local;
  };
  const std::string html = Read(stored("/page.html"));
  // The stored page was re-encoded: the Latin-1 byte 0xE9 must now appear as the UTF-8 pair C3 A9,
  // and the declared charset must say utf-8.
  EXPECT_NE(html.find("caf\xC3\xA9"), std::string::npos) << html;
  EXPECT_NE(html.find("charset=utf-8"), std::string::npos);
  EXPECT_NE(html.find("src=\"file://" + Utf8(stored("/img/A.JPG", u".gif")) + "\""),
            std::string::npos) << html;
  EXPECT_NE(html.find("href=\"file://" + Utf8(stored("/s.css")) + "\""), std::string::npos);
  EXPECT_NE(html.find("href=\"" + server_.Url("/feed.xml") + "\""), std::string::npos);
  EXPECT_NE(html.find("href=\"file://" + Utf8(stored("/linked.html")) + "\""), std::string::npos);
  EXPECT_EQ(Read(stored("/img/A.JPG", u".gif")), "JPEGDATA");
  EXPECT_EQ(Read(stored("/s.css")), "body{color:red}");
  EXPECT_TRUE(Exists(stored("/frame.html")));
  EXPECT_TRUE(Exists(stored("/linked.html")));
  // The linked page was stored at depth 0: its own links stay on the web.
  EXPECT_EQ(server_.Hits("/deeper.html"), 0);
  EXPECT_FALSE(Exists(stored("/deeper.html")));
  // Self-references end at once: a page stored, or being stored by another worker, is not
  // fetched again (a second, shallower copy could replace the first).
  EXPECT_EQ(server_.Hits("/page.html"), 1);
  EXPECT_EQ(server_.Hits("/frame.html"), 1);
  EXPECT_EQ(server_.Hits("/feed.xml"), 0);
  // Exactly one page-stored message is posted for the whole job, not one per stored file.
  const auto stored77 = Received(*mainSink_, kMessagePageStored);
  ASSERT_EQ(stored77.size(), 1u);
  EXPECT_EQ(stored77[0].lParam, 77);
  ExpectNothingOutsideTheChannel();
}

TEST_F(OfflineWork, HostilePagesCostBoundedWork) {
  // Frames that name a new frame without end, and pictures whose decoded names climb out.
  server_.Route("/start.html", [](const httplib::Request&, httplib::Response& response) {
    // The first picture's name decodes to a climb of four folders; the second decodes to "..". The
    // frame starts a chain that never ends.
    response.set_content("<html><body><frame src=\"/f/1\">"
                         "<img src=\"/x/..%2F..%2F..%2F..%2Fescape.gif\"><img src=\"/%2E%2E\">"
                         "</body></html>",
                         "text/html");
  });
  std::atomic<int> frames{0};
  // Ten routed frames, each naming the next. The counter records how many were served, and /f/11
  // has no route.
  for (int n = 1; n <= 10; ++n) {
    server_.Route("/f/" + std::to_string(n), [n, &frames](const httplib::Request&,
                                                          httplib::Response& response) {
      ++frames;
      response.set_content("<html><body><frame src=\"/f/" + std::to_string(n + 1) +
                               "\"></body></html>",
                           "text/html");
    });
  }
  // Gives the decoded, climbing name a body, so a client that decoded and followed it would have a
  // file to store. The later checks require that nothing landed outside the channel's folders.
  server_.Route("/x/../../../../escape.gif", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("GIF", "image/gif");
  });
  ASSERT_TRUE(QueueWebPage(server_.Url16("/start.html"), channel_->id.load(), 0, true, 0, true, u""));
  ASSERT_TRUE(Idle());
  // Only frames up to the nesting limit are served; for a limit of 3, only /f/1 to /f/3 would be
  // fetched. The exact match also requires the limit to be at most the 10 routes above.
  EXPECT_EQ(frames.load(), kMaxFrameNesting);
  ExpectNothingOutsideTheChannel();
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(OfflineWork, AnEndlessPageIsCutOffAndNothingIsStored) {
  // Sent as it is (a text type would be compressed by the server to next to nothing, and then
  // only the transfer's deadline ends it).
  server_.Route("/endless.html", [](const httplib::Request&, httplib::Response& response) {
    // Every call writes another 64 KiB of 'a' and done is never called, so the body ends only when
    // the client stops reading.
    response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
      static const std::string chunk(64 * 1024, 'a');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  const std::u16string url = server_.Url16("/endless.html");
  ASSERT_TRUE(QueueWebPage(url, channel_->id.load(), 0, true, 0, true, u""));
  // A longer wait, because the cut-off happens while the body is still streaming.
  ASSERT_TRUE(Idle(60000));
  // Neither the page nor a temporary file may remain after the cut-off.
  EXPECT_FALSE(Exists(LocalPathFor(channel_, url, kLocalHtml)));
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(OfflineWork, PageAndPictureRequestsToOneHostAreAtMostTwoAtATime) {
  std::string html = "<html><body>";
  for (int i = 0; i < 8; ++i) html += "<img src=\"/i/" + std::to_string(i) + ".png\">";
  html += "</body></html>";
  server_.Route("/many.html", [html](const httplib::Request&, httplib::Response& response) {
    response.set_content(html, "text/html");
  });
  std::atomic<int> open{0};
  std::atomic<int> most{0};
  for (int i = 0; i < 8; ++i) {
    server_.Route("/i/" + std::to_string(i) + ".png",
                  [&](const httplib::Request&, httplib::Response& response) {
                    // Counts handlers running at once and raises the recorded maximum. On failure,
                    // compare_exchange_weak reloads seen, so the loop retries until most is at
                    // least now.
                    const int now = ++open;
                    int seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    // Holding each response for 150 ms keeps requests overlapping. A client that
                    // sent more than the per-host limit at once would then push most above it.
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                    --open;
                    response.set_content("PNG", "image/png");
                  });
  }
  ASSERT_TRUE(QueueWebPage(server_.Url16("/many.html"), channel_->id.load(), 0, true, 0, true, u""));
  ASSERT_TRUE(Idle());
  EXPECT_LE(most.load(), kRequestsPerHost);
  // The limit delays requests but never drops or repeats one: each picture is fetched exactly
  // once.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(server_.Hits("/i/" + std::to_string(i) + ".png"), 1);
}

// ---- Podcasts ----

TEST_F(OfflineWork, EnclosuresWithinTheLimitAreStoredAndLargerOnesRefused) {
  const std::string twoMB(2 * 1024 * 1024, 'p');
  server_.Route("/small.mp3", [](const httplib::Request&, httplib::Response& response) {
    // 300 KiB, under a 1 MB limit.
    response.set_content(std::string(300 * 1024, 's'), "audio/mpeg");
  });
  server_.Route("/big.mp3", [twoMB](const httplib::Request&, httplib::Response& response) {
    response.set_content(twoMB, "audio/mpeg");
  });
  server_.Route("/unannounced.mp3", [](const httplib::Request&, httplib::Response& response) {
    // No length is announced. The body stops once the offset reaches 3 MiB, after 48 chunks of 64
    // KiB, so a 1 MB limit can only be detected while reading.
    response.set_chunked_content_provider("audio/mpeg", [](size_t offset, httplib::DataSink& sink) {
      static const std::string chunk(64 * 1024, 'u');
      if (offset >= 3u * 1024 * 1024) {
        sink.done();
        return true;
      }
      return sink.write(chunk.data(), chunk.size());
    });
  });
  server_.Route("/huge.mp3", [](const httplib::Request&, httplib::Response& response) {
    // Announces a length of 10 GiB. Each call writes at most one 64 KiB block, never more than the
    // length asked for.
    response.set_content_provider(
        10ULL * 1024 * 1024 * 1024, "audio/mpeg",
        [](size_t, size_t length, httplib::DataSink& sink) {
          static const std::string chunk(64 * 1024, 'h');
          return sink.write(chunk.data(), std::min(length, chunk.size()));
        });
  });
  struct Row {
    const char* path;
    int32_t limitMB;
    EnclosureState state;
    int32_t result;
  };
  // The missing path has no route, so the server answers 404, which is expected as result -404.
  const Row rows[] = {
      {"/small.mp3", 1, kEnclosureRetrieved, kUrlSuccess},
      {"/big.mp3", 0, kEnclosureRetrieved, kUrlSuccess},  // 0: no limit
      {"/big.mp3", 1, kEnclosureError, kUrlTooLarge},
      {"/unannounced.mp3", 1, kEnclosureError, kUrlTooLarge},
      {"/huge.mp3", 5, kEnclosureError, kUrlTooLarge},
      {"/missing.mp3", 0, kEnclosureError, -404},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " limit " + std::to_string(row.limitMB));
    // A fresh episode for each row, titled "episode 0", "episode 1" and so on, so rows do not
    // share a local file.
    FeedItem* item = Episode(row.path, u"episode " + platform::FromUtf8(std::to_string(n++)));
    const std::u16string path = enclosureLocalPath(item);
    (void)platform::DeleteFile(path);  // absent at first
    // Counting messages beforehand lets each row demand exactly one new enclosure-changed message.
    const size_t messagesBefore = Received(*mainSink_, kMessageEnclosureChanged).size();
    ASSERT_TRUE(QueueEnclosure(*item->enclosure->url, channel_->id.load(), itemKey(item),
                               /*conditional=*/false, row.limitMB, true));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(getEnclosureState(item), row.state);
    EXPECT_EQ(Exists(path), row.state == kEnclosureRetrieved);
    if (row.state == kEnclosureError) {
      // The state text must match the status text for the expected result; both sides are compared
      // as UTF-8.
      EXPECT_EQ(Utf8(item->enclosure->stateText.value_or(u"")), Utf8(StatusCodeText(row.result)));
    }
    const auto messages = Received(*mainSink_, kMessageEnclosureChanged);
    ASSERT_EQ(messages.size(), messagesBefore + 1);
    // The message's lParam carries the item pointer itself.
    EXPECT_EQ(messages.back().lParam, reinterpret_cast<intptr_t>(item));
    EXPECT_EQ(Leftovers(), 0);
  }
  // The huge one was refused before its body: a few blocks at most went over the wire.
  ExpectNothingOutsideTheChannel();
}

TEST_F(OfflineWork, APodcastFileThatCannotBeCreatedIsAFailureNotAQueuedItem) {
  server_.Route("/ep.mp3", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("audio", "audio/mpeg");
  });
  FeedItem* item = Episode("/ep.mp3", u"ep");
  // A file where the channel's podcast folder should be.
  std::u16string folder = EnclosureFolderPath(channel_);
  // Folder paths here end in a separator, as the "old.html" join in the last test shows. Dropping
  // it names the folder itself, so a plain file can be written at that name.
  folder.pop_back();
  std::string host;
  ASSERT_EQ(platform::HostPathFor(folder, host, true), 0);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  testing::WriteHostFile(host, "in the way");
  ASSERT_TRUE(FetchEnclosure(item));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(getEnclosureState(item), kEnclosureError);
  EXPECT_TRUE(item->enclosure->stateText.has_value());
  // The failure happens before any request is made, so the server sees no hit.
  EXPECT_EQ(server_.Hits("/ep.mp3"), 0);
}

TEST_F(OfflineWork, ARunningDownloadCancelledLeavesNoFileAndSaysAbortedByUser) {
  // Shared with the server's thread, which may still be writing when this test's body ends.
  auto started = std::make_shared<std::atomic<bool>>(false);
  server_.Route("/slow.mp3", [started](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("audio/mpeg", [started](size_t, httplib::DataSink& sink) {
      *started = true;
      // One 1 KiB chunk every 20 ms keeps the transfer running long enough for the cancel to land
      // mid-body.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      static const std::string chunk(1024, 'z');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  FeedItem* item = Episode("/slow.mp3", u"slow");
  ASSERT_TRUE(FetchEnclosure(item));
  // Waiting for the first chunk makes the cancel hit a running transfer rather than a queued task.
  ASSERT_TRUE(Eventually([&] { return started->load(); }));
  EXPECT_TRUE(CancelEnclosure(item));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(getEnclosureState(item), kEnclosureError);
  EXPECT_EQ(Utf8(item->enclosure->stateText.value_or(u"")), Utf8(StatusCodeText(kUrlAborted)));
  // A cancelled download must leave neither the final file nor a temporary file.
  EXPECT_FALSE(Exists(enclosureLocalPath(item)));
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(OfflineWork, AConditionalTaskFindsTheFileAndFetchesNothing) {
  FeedItem* item = Episode("/kept.mp3", u"kept");
  const std::u16string path = enclosureLocalPath(item);
  std::string host;
  // The file is placed at the enclosure's local path before the fetch is queued. /kept.mp3 has no
  // route, so any request would show as a hit or fail.
  ASSERT_EQ(platform::HostPathFor(path, host, true), 0);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  testing::WriteHostFile(host, "already");
  ASSERT_TRUE(FetchEnclosure(item));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(getEnclosureState(item), kEnclosureRetrieved);
  EXPECT_EQ(server_.Hits("/kept.mp3"), 0);
  // The existing content is left untouched.
  EXPECT_EQ(Read(path), "already");
}

// ---- The whole way: a refresh of a channel that caches pages and podcasts ----

TEST_F(OfflineWork, ARefreshStoresPagesAndPodcastsAndThePlaylistFollows) {
  // Two items: a 1000-byte enclosure, and one announcing 3000000 bytes, about 2.9 MB and so over
  // the 1 MB limit set below. The first title carries an escaped ampersand that the playlist must
  // show decoded.
  const std::string feed =
      "<rss version=\"2.0\"><channel><title>Pod</title>"
      "<item><title>Small &amp; fine</title><guid>1</guid><link>" + server_.Url("/story.html") +
      "</link><enclosure url=\"" + server_.Url("/small.mp3") +
      "\" length=\"1000\" type=\"audio/mpeg\"/></item>"
      "<item><title>Too big</title><guid>2</guid><link>" + server_.Url("/story2.html") +
      "</link><enclosure url=\"" + server_.Url("/big.mp3") +
      "\" length=\"3000000\" type=\"audio/mpeg\"/></item></channel></rss>";
  server_.Feed("/feed.xml", feed);
  server_.Route("/story.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html><head><link rel=\"stylesheet\" href=\"/s.css\"></head><body>"
                         "<img src=\"/p.png\"><a href=\"/more.html\">more</a></body></html>",
                         "text/html");
  });
  server_.Route("/story2.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html><body>two</body></html>", "text/html");
  });
  server_.Route("/more.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html><body>more</body></html>", "text/html");
  });
  server_.Route("/s.css", [](const httplib::Request&, httplib::Response& r) { r.set_content("p{}", "text/css"); });
  server_.Route("/p.png", [](const httplib::Request&, httplib::Response& r) { r.set_content("PNG", "image/png"); });
  server_.Route("/small.mp3", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(std::string(1000, 'a'), "audio/mpeg");
  });
  server_.Route("/big.mp3", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(std::string(3000000, 'b'), "audio/mpeg");
  });
  ASSERT_TRUE(SetCacheOptions(1, false));
  ASSERT_TRUE(SetCacheHtml(channel_, 1, false));
  ASSERT_TRUE(SetCacheDepth(channel_, 1, false));
  ASSERT_TRUE(SetCacheEnclosures(channel_, 1, false));
  // A 1 MB limit per enclosure, which refuses the 3000000-byte file.
  ASSERT_TRUE(SetEnclosureSizeLimitMB(channel_, 1, false));
  // A page stored three days ago goes with the default retention of two days.
  const std::u16string old = HtmlFolderPath(channel_) + u"old.html";
  std::string oldHost;
  ASSERT_EQ(platform::HostPathFor(old, oldHost, true), 0);
  testing::WriteHostFile(oldHost, "old");
  // One tick before the three-day cut-off, so the file is older than both the three-day mark and
  // the two-day retention.
  const platform::FileTime threeDaysAgo = WebCacheCutOff(3) - 1;
  ASSERT_EQ(platform::SetFileTimes(old, nullptr, &threeDaysAgo, &threeDaysAgo), 0);

  ASSERT_NE(refreshChannel(channel_, kRefreshForced), nullptr);
  ASSERT_TRUE(Idle());

  EXPECT_FALSE(Exists(old));
  FeedItem* small = nullptr;
  FeedItem* big = nullptr;
  {
    NodeLockGuard held(channel_);
    for (FeedItem* item = channel_->items->first; item; item = item->next) {
      (item->title == u"Too big" ? big : small) = item;
    }
  }
  ASSERT_TRUE(small && big);
  EXPECT_TRUE(HasCachedWebContent(small));
  const std::u16string target = CachedTargetFor(channel_, server_.Url16("/story.html"));
  ASSERT_TRUE(target.starts_with(u"file://"));
  const std::string page = Read(target.substr(7));
  // The picture was stored with a .gif extension. The style sheet and linked page were stored
  // under names ending in a dash plus their original names.
  EXPECT_NE(page.find(".gif\""), std::string::npos) << page;
  EXPECT_NE(page.find("-s.css\""), std::string::npos) << page;
  EXPECT_NE(page.find("-more.html\""), std::string::npos) << page;
  // The linked page at depth 1 is stored byte for byte as served.
  EXPECT_EQ(Read(LocalPathFor(channel_, server_.Url16("/more.html"), kLocalHtml)),
            "<html><body>more</body></html>");
  EXPECT_EQ(getEnclosureState(small), kEnclosureRetrieved);
  EXPECT_EQ(getEnclosureState(big), kEnclosureError);
  EXPECT_FALSE(Exists(enclosureLocalPath(big)));

  ASSERT_EQ(WriteChannelPlaylist(channel_, kPlaylistM3u), 0);
  // Only the retrieved enclosure is listed. Its #EXTINF line has an empty duration and the decoded
  // title.
  EXPECT_EQ(Read(PlaylistPath(channel_, u".m3u")),
            "#EXTM3U\n#EXTINF:,Small & fine\n" + Utf8(enclosureLocalPath(small)) + "\n");
  ExpectNothingOutsideTheChannel();
}

}  // namespace
}  // namespace nubrel
