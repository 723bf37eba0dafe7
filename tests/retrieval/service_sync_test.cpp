// Channels bound to an online reading service, end to end: refreshChannel and the real queue
// against a mock of each service on 127.0.0.1 that keeps NewsGator's read states, answers with
// "ng:postid" / "ng:read" feeds and records every request (path, query, Authorization, body).
#include "retrieval/service_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "core/status_text.h"
#include "core/string_table.h"
#include "core/trace_log.h"
#include "feeds/item_list.h"
#include "platform/device_time.h"
#include "platform/utf.h"
#include "retrieval/channel_refresh.h"
#include "retrieval/http_transfer.h"
#include "retrieval/retrieval_fixture.h"
#include "support/feed_server.h"
#include "support/time_fixtures.h"

namespace nubrel {
namespace {

using testing::Eventually;

constexpr char kFeedPath[] = "/ngws/svc/Feed.aspx/42";
constexpr char kPostPath[] = "/ngws/svc/PostItem.aspx";
const platform::FileTime kNow = testsupport::Utc(2026, 11, 10, 12, 0, 0);
constexpr int64_t kNowUnix = 1794312000;

std::string U8(const OptionalText& text) { return text ? platform::ToUtf8(*text) : "<none>"; }

// One request the mock received.
struct Seen {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::string authorization;
  std::string contentType;
  std::string token;
  std::string body;
};

struct Post {
  std::string id;
  bool read = false;
  bool reported = true;  // false: the item carries no "ng:read"
};

// The NewsGator service: one subscription (42) whose posts have a read state the uploads change.
class MockNewsGator {
 public:
  explicit MockNewsGator(testsupport::FeedServer& server) : server_(server) {
    server_.Route(kFeedPath, [this](const httplib::Request& q, httplib::Response& r) {
      Record(q);
      std::lock_guard<std::mutex> hold(lock_);
      r.set_content(FeedOf(posts_), "text/xml");
    });
    server_.Route(kPostPath, [this](const httplib::Request& q, httplib::Response& r) {
      Record(q);
      std::lock_guard<std::mutex> hold(lock_);
      if (postStatus_ != 200) {
        r.status = postStatus_;
        r.set_content("<html>down</html>", "text/html");
        return;
      }
      if (!postAnswer_.empty()) {
        r.set_content(postAnswer_, "text/xml");
        return;
      }
      // Takes the changes and answers with the posts it changed.
      std::vector<Post> changed;
      std::istringstream fields(q.body);
      for (std::string field; std::getline(fields, field, '&');) {
        const bool read = field.rfind("r=", 0) == 0;
        if (!read && field.rfind("u=", 0) != 0) continue;
        for (Post& post : posts_) {
          if (post.id == field.substr(2)) {
            post.read = read;
            changed.push_back(post);
          }
        }
      }
      r.set_content(FeedOf(changed), "text/xml");
    });
  }

  static std::string FeedOf(const std::vector<Post>& posts) {
    std::string xml =
        "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:ng=\"http://newsgator.com/schema\">"
        "<channel><title>NG</title><link>http://example.com/</link>";
    for (const Post& post : posts) {
      std::string id;
      for (char c : post.id) id += c == '&' ? std::string("&amp;") : std::string(1, c);
      xml += "<item><title>Post " + id + "</title><guid>g-" + id + "</guid>";
      if (!id.empty()) xml += "<ng:postid>" + id + "</ng:postid>";
      if (post.reported) {
        xml += std::string("<ng:read>") + (post.read ? "True" : "False") + "</ng:read>";
      }
      xml += "</item>";
    }
    return xml + "</channel></rss>";
  }

  void SetPosts(std::vector<Post> posts) {
    std::lock_guard<std::mutex> hold(lock_);
    posts_ = std::move(posts);
  }
  // The status of the next uploads (200: taken), and a fixed answer body ("" = the changes).
  void FailPosts(int status, std::string answer = "") {
    std::lock_guard<std::mutex> hold(lock_);
    postStatus_ = status;
    postAnswer_ = std::move(answer);
  }
  std::vector<Seen> Requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }
  std::vector<std::string> PostBodies() {
    std::vector<std::string> bodies;
    for (const Seen& s : Requests()) {
      if (s.path == kPostPath) bodies.push_back(s.body);
    }
    return bodies;
  }
  bool ServiceSaysRead(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Post& post : posts_) {
      if (post.id == id) return post.read;
    }
    return false;
  }

  void Record(const httplib::Request& q) {
    Seen s{q.method, q.path, {}, q.get_header_value("Authorization"),
           q.get_header_value("Content-Type"), q.get_header_value("X-NGAPIToken"), q.body};
    for (const auto& [key, value] : q.params) s.query[key] = value;
    std::lock_guard<std::mutex> hold(lock_);
    seen_.push_back(std::move(s));
  }

 private:
  testsupport::FeedServer& server_;
  std::mutex lock_;
  std::vector<Post> posts_;
  int postStatus_ = 200;
  std::string postAnswer_;
  std::vector<Seen> seen_;
};

class ServiceSyncTest : public testing::RetrievalFixture {
 protected:
  void SetUp() override {
    RetrievalFixture::SetUp();
    platform::PinClock(kNow);
    ASSERT_TRUE(server_.Start());
    InstallServiceSync();
    ASSERT_TRUE(SetNewsGatorAddress(server_.Url16("/"), false));
    ASSERT_TRUE(SetBloglinesAddress(server_.Url16(""), false));
  }
  void TearDown() override {
    server_.Stop();
    TraceClose();
    ResetTraceLog();
    SetTransferLimitsForTesting(std::nullopt);
    platform::UnpinClock();
    RetrievalFixture::TearDown();
  }

  ChannelNode* ServiceChannel(uint32_t service, uint32_t id, std::u16string_view title = u"NG") {
    ChannelNode* channel = Channel(root_, title, server_.Url16("/not-the-service"));
    EXPECT_TRUE(SetSyncService(channel, service));
    EXPECT_TRUE(SetSyncId(channel, id));
    SetNodeText(channel, kNodeUserName, u"ursula");
    SetNodeText(channel, kNodePassword, u"s3cret");
    return channel;
  }

  // The channel's items as "id:R" (read) or "id:u", with "*" when the service-read value
  // differs from the read state.
  static std::string States(ChannelNode* channel) {
    std::string out;
    NodeLockGuard held(channel);
    ItemList* list = channel->items.get();
    for (FeedItem* item = list ? list->first : nullptr; item; item = item->next) {
      if (!out.empty()) out += " ";
      out += U8(item->postId) + (isRead(item) ? ":R" : ":u") +
             (isRead(item) != serviceRead(item) ? "*" : "");
    }
    return out;
  }
  static FeedItem* ItemOf(ChannelNode* channel, const std::string& id) {
    for (FeedItem* item = channel->items->first; item; item = item->next) {
      if (U8(item->postId) == id) return item;
    }
    return nullptr;
  }
  // What the user does on the interface thread: reads or unreads a post.
  static void UserMarks(ChannelNode* channel, const std::string& id, bool read) {
    NodeLockGuard held(channel);
    FeedItem* item = ItemOf(channel, id);
    ASSERT_NE(item, nullptr) << id;
    setRead(item, read);
  }

  testsupport::FeedServer server_;
  MockNewsGator newsGator_{server_};
};

// ---- NewsGator: read changes go up, and only once the service took them ----

TEST_F(ServiceSyncTest, ReadChangesArePostedInListOrderBeforeTheFetchAndThenAreSynced) {
  newsGator_.SetPosts({{"p1", false}, {"p2", false}, {"p3", true}, {"p4", false}});
  ChannelNode* channel = ServiceChannel(kServiceNewsGator, 42);
  ASSERT_NE(refreshChannel(channel, kRefreshForced), nullptr);
  EXPECT_EQ(States(channel), "p1:u p2:u p3:R p4:u");
  EXPECT_EQ(U8(GetLastStatus(channel)), "Success");
  EXPECT_TRUE(newsGator_.PostBodies().empty()) << "nothing read yet, nothing to send";
  EXPECT_FALSE(hasUnsyncedReadChanges(channel));

  UserMarks(channel, "p1", true);
  UserMarks(channel, "p2", true);
  UserMarks(channel, "p3", false);
  EXPECT_TRUE(hasUnsyncedReadChanges(channel));
  ASSERT_NE(refreshChannel(channel, kRefreshForced), nullptr);

  const std::vector<Seen> seen = newsGator_.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].path, kPostPath);
  EXPECT_EQ(seen[1].body, "loc=Nubrel&r=p1&r=p2&u=p3");
  EXPECT_EQ(seen[1].authorization, "Basic dXJzdWxhOnMzY3JldA==");
  EXPECT_EQ(seen[1].contentType, "application/x-www-form-urlencoded");
  // Every request carries the API token; the items come after the upload, with the location.
  for (const Seen& s : seen) EXPECT_FALSE(s.token.empty()) << s.path;
  EXPECT_EQ(seen[2].method, "GET");
  EXPECT_EQ(seen[2].path, kFeedPath);
  EXPECT_EQ(seen[2].query, (std::map<std::string, std::string>{{"locationName", "Nubrel"},
                                                                 {"unread", "False"}}));
  EXPECT_EQ(seen[2].authorization, "Basic dXJzdWxhOnMzY3JldA==");

  EXPECT_TRUE(newsGator_.ServiceSaysRead("p1"));
  EXPECT_FALSE(newsGator_.ServiceSaysRead("p3"));
  EXPECT_EQ(States(channel), "p1:R p2:R p3:u p4:u");
  EXPECT_FALSE(hasUnsyncedReadChanges(channel));

  // Nothing changed since: no body is sent at all.
  ASSERT_NE(refreshChannel(channel, kRefreshForced), nullptr);
  EXPECT_EQ(newsGator_.PostBodies().size(), 1u);

  // Leaving the channel after reading one more: a Synchronize task on a worker sends just that.
  UserMarks(channel, "p4", true);
  InitRetrieval();
  ASSERT_TRUE(QueueSynchronize(GetNodeId(channel)));
  ASSERT_TRUE(Eventually([&] { return newsGator_.PostBodies().size() == 2; }));
  ASSERT_TRUE(WaitForRetrievalIdle(20000));
  EXPECT_EQ(newsGator_.PostBodies().back(), "loc=Nubrel&r=p4");
  EXPECT_TRUE(newsGator_.ServiceSaysRead("p4"));
  EXPECT_FALSE(hasUnsyncedReadChanges(channel));
}

TEST_F(ServiceSyncTest, AFailedUploadLosesNothingAndTheSameChangesGoNextTime) {
  struct Row {
    const char* name;
    int status;
    std::string answer;
    bool neverEnds;
  };
  const Row rows[] = {
      {"server error", 500, "", false},
      {"refused credentials", 401, "", false},
      {"an answer that is no feed", 200, "<html><body>maintenance</body></html>", false},
      {"an answer that is not XML", 200, "OK", false},
      {"an answer that never ends", 200, "", true},
  };
  std::atomic<bool> stopStreaming{false};
  server_.Route("/ngws/svc/Slow.aspx", [](const httplib::Request&, httplib::Response&) {});
  uint32_t id = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++id;
    const std::string feedPath = "/ngws/svc/Feed.aspx/" + std::to_string(id);
    std::mutex lock;  // the service's view and what it was sent
    std::string feed = MockNewsGator::FeedOf({{"a", false}, {"b", true}});
    std::vector<std::string> bodies;
    auto sent = [&] {
      std::lock_guard<std::mutex> hold(lock);
      return bodies;
    };
    server_.Route(feedPath, [&](const httplib::Request&, httplib::Response& r) {
      std::lock_guard<std::mutex> hold(lock);
      r.set_content(feed, "text/xml");
    });
    ChannelNode* channel =
        ServiceChannel(kServiceNewsGator, id, u"NG" + platform::FromUtf8(std::to_string(id)));
    ASSERT_NE(refreshChannel(channel, kRefreshForced), nullptr);
    UserMarks(channel, "a", true);
    UserMarks(channel, "b", false);

    server_.Route(kPostPath, [&, row](const httplib::Request& q, httplib::Response& r) {
      {
        std::lock_guard<std::mutex> hold(lock);
        bodies.push_back(q.body);
      }
      if (row.neverEnds) {
        auto trickle = [&stopStreaming](size_t, httplib::DataSink& sink) {
          if (stopStreaming.load()) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return sink.write("<", 1);
        };
        r.set_chunked_content_provider("text/xml", trickle);
        return;
      }
      r.status = row.status;
      r.set_content(row.answer, "text/html");
    });
    if (row.neverEnds) {
      SetTransferLimitsForTesting(TransferLimits{1, std::chrono::seconds(5),
                                                 std::chrono::milliseconds(800),
                                                 std::chrono::milliseconds(0)});
    }
    // The service still reports "a" unread and "b" read: the local changes must survive the
    // merge of that view, and the status says the upload failed until the fetch succeeds.
    ASSERT_NE(refreshChannel(channel, kRefreshForced), nullptr);
    EXPECT_EQ(sent(), (std::vector<std::string>{"loc=Nubrel&r=a&u=b"}));
    EXPECT_EQ(States(channel), "a:R* b:u*");
    EXPECT_TRUE(hasUnsyncedReadChanges(channel));

    // A Synchronize task through the real queue and a worker: the failure shows in the status.
    InitRetrieval();
    ASSERT_TRUE(QueueSynchronize(GetNodeId(channel)));
    ASSERT_TRUE(Eventually([&] { return sent().size() == 2; }));
    ASSERT_TRUE(WaitForRetrievalIdle(20000));
    SetTransferLimitsForTesting(std::nullopt);
    EXPECT_EQ(States(channel), "a:R* b:u*");
    const std::string status = U8(GetLastStatus(channel));
    EXPECT_EQ(status.rfind(U8(LoadStringText(2011)), 0), 0u) << status;
    EXPECT_EQ(status.find("s3cret"), std::string::npos);
    ShutdownRetrieval();

    // The service is back: the same changes go, and then they are synced.
    server_.Route(kPostPath, [&](const httplib::Request& q, httplib::Response& r) {
      std::lock_guard<std::mutex> hold(lock);
      bodies.push_back(q.body);
      feed = MockNewsGator::FeedOf({{"a", true}, {"b", false}});
      r.set_content(feed, "text/xml");
    });
    ASSERT_NE(refreshChannel(channel, kRefreshForced), nullptr);
    EXPECT_EQ(sent(), (std::vector<std::string>{"loc=Nubrel&r=a&u=b", "loc=Nubrel&r=a&u=b",
                                                "loc=Nubrel&r=a&u=b"}));
    EXPECT_EQ(States(channel), "a:R b:u");
    EXPECT_FALSE(hasUnsyncedReadChanges(channel));
  }
  stopStreaming = true;
}

TEST_F(ServiceSyncTest, TheUploadAnswerGivesItsPostsStateAndOddPostIdsAreSentOnce) {
  // "d" twice, "e" without a post id, "f" without a read verdict.
  newsGator_.SetPosts({{"d", false}, {"d", false}, {"", false}, {"f", false, false}});
  ChannelNode* channel = ServiceChannel(kServiceNewsGator, 42);
  ASSERT_NE(refreshChannel(channel, kRefreshForced), nullptr);
  ASSERT_EQ(States(channel), "d:u d:u <none>:u f:u");
  {
    NodeLockGuard held(channel);
    for (FeedItem* item = channel->items->first; item; item = item->next) setRead(item, true);
  }
  // The service answers the upload with its view: "f" read, and a post the channel lacks.
  newsGator_.FailPosts(200, MockNewsGator::FeedOf({{"f", true}, {"zz", true}}));
  ASSERT_TRUE(hasUnsyncedReadChanges(channel));
  {
    NodeLockGuard held(channel);
    ASSERT_TRUE(uploadReadChanges(channel));
  }
  EXPECT_EQ(newsGator_.PostBodies(), (std::vector<std::string>{"loc=Nubrel&r=d&r=f"}));
  // The second "d" and the item without a post id are not the service's to know.
  EXPECT_FALSE(hasUnsyncedReadChanges(channel));
  EXPECT_EQ(States(channel), "d:R d:R* <none>:R* f:R");

  // A post id that would add a field to the form is sent escaped.
  newsGator_.FailPosts(200);
  newsGator_.SetPosts({{"x&u=y", true}});
  ChannelNode* odd = ServiceChannel(kServiceNewsGator, 42, u"Odd");
  ASSERT_NE(refreshChannel(odd, kRefreshForced), nullptr);
  UserMarks(odd, "x&u=y", false);
  {
    NodeLockGuard held(odd);
    ASSERT_TRUE(uploadReadChanges(odd));
  }
  EXPECT_EQ(newsGator_.PostBodies().back(), "loc=Nubrel&u=x%26u%3Dy");
}

TEST_F(ServiceSyncTest, AChannelDeletedDuringTheUploadIsLeftAlone) {
  newsGator_.SetPosts({{"p1", false}});
  ChannelNode* channel = ServiceChannel(kServiceNewsGator, 42);
  ASSERT_NE(refreshChannel(channel, kRefreshForced), nullptr);
  UserMarks(channel, "p1", true);
  std::atomic<bool> deleted{false};
  server_.Route(kPostPath, [&](const httplib::Request&, httplib::Response& r) {
    // The lock is not held during the transfer: the interface can delete the channel now.
    deleted = DeleteNode(channel);
    r.set_content(MockNewsGator::FeedOf({{"p1", true}}), "text/xml");
  });
  EXPECT_EQ(refreshChannel(channel, kRefreshForced), nullptr);
  EXPECT_TRUE(deleted.load());
  EXPECT_EQ(server_.Hits(kFeedPath), 1) << "no fetch for a channel that is gone";
}

// ---- Bloglines ----

TEST_F(ServiceSyncTest, BloglinesAsksWithTheMarkReadFlagAndAForcedRefreshGoesFourteenDaysBack) {
  std::vector<std::map<std::string, std::string>> queries;
  server_.Route("/getitems", [&](const httplib::Request& q, httplib::Response& r) {
    std::map<std::string, std::string> query;
    for (const auto& [key, value] : q.params) query[key] = value;
    queries.push_back(query);
    r.set_content(MockNewsGator::FeedOf({{"b1", false}}), "text/xml");
  });
  ChannelNode* channel = ServiceChannel(kServiceBloglines, 1234, u"BL");
  ASSERT_TRUE(GetSubSetRead(channel)) << "on by default";
  ASSERT_NE(refreshChannel(channel, kRefreshForced), nullptr);
  ASSERT_TRUE(SetSubSetRead(channel, false));
  ASSERT_NE(refreshChannel(channel, kRefreshConditionalNow), nullptr);

  using Query = std::map<std::string, std::string>;
  EXPECT_EQ(queries, (std::vector<Query>{
                         {{"s", "1234"}, {"n", "1"}, {"d", std::to_string(kNowUnix - 1209600)}},
                         {{"s", "1234"}, {"n", "0"}}}));
  EXPECT_EQ(server_.Header("/getitems", "Authorization"), "Basic dXJzdWxhOnMzY3JldA==");
  EXPECT_EQ(U8(GetLastStatus(channel)), "Success");
  EXPECT_TRUE(newsGator_.PostBodies().empty()) << "read states are never sent to Bloglines";

  // The endpoint may carry a path of its own, with or without its final "/".
  ASSERT_TRUE(SetBloglinesAddress(u"http://bl.example/api/", false));
  EXPECT_EQ(U8(serviceItemsUrl(channel, false)), "http://bl.example/api/getitems?s=1234&n=0");
}

// ---- Addresses that are not set, and credentials ----

TEST_F(ServiceSyncTest, AServiceWithoutAnAddressSendsNothingAndSaysSo) {
  newsGator_.SetPosts({{"p1", false}});
  ChannelNode* ng = ServiceChannel(kServiceNewsGator, 42);
  ASSERT_NE(refreshChannel(ng, kRefreshForced), nullptr);
  UserMarks(ng, "p1", true);
  ChannelNode* bl = ServiceChannel(kServiceBloglines, 7, u"BL");
  const size_t before = newsGator_.Requests().size();

  ASSERT_TRUE(SetNewsGatorAddress(u"", false));
  ASSERT_TRUE(SetBloglinesAddress(u"", false));
  for (ChannelNode* channel : {ng, bl}) {
    (void)refreshChannel(channel, kRefreshForced);
    EXPECT_EQ(U8(GetLastStatus(channel)), U8(LoadStringText(2010)));
  }
  EXPECT_EQ(newsGator_.Requests().size(), before);
  EXPECT_EQ(server_.Hits("/getitems"), 0);
  EXPECT_EQ(server_.Hits("/not-the-service"), 0);
  // The stored items and the change waiting to be sent are kept.
  EXPECT_EQ(States(ng), "p1:R*");
}

TEST_F(ServiceSyncTest, CredentialsStayWithTheServiceHostAndOutOfTheTrace) {
  testsupport::FeedServer elsewhere;
  ASSERT_TRUE(elsewhere.Start());
  elsewhere.Route("/moved", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(MockNewsGator::FeedOf({{"m1", false}}), "text/xml");
  });
  const std::string target = elsewhere.Url("/moved");
  server_.Route(kFeedPath, [target](const httplib::Request&, httplib::Response& r) {
    r.set_redirect(target);
  });
  ASSERT_EQ(TraceOpen(u"\\trace.log"), 0u);
  ChannelNode* channel = ServiceChannel(kServiceNewsGator, 42);
  ASSERT_NE(refreshChannel(channel, kRefreshForced), nullptr);
  UserMarks(channel, "m1", true);
  ASSERT_NE(refreshChannel(channel, kRefreshForced), nullptr);
  TraceClose();

  EXPECT_EQ(server_.Header(kFeedPath, "Authorization"), "Basic dXJzdWxhOnMzY3JldA==");
  EXPECT_EQ(elsewhere.Hits("/moved"), 2);
  EXPECT_EQ(elsewhere.Header("/moved", "Authorization"), "<absent>");
  EXPECT_EQ(newsGator_.PostBodies(), (std::vector<std::string>{"loc=Nubrel&r=m1"}));

  std::ifstream in(device_.Host(u"trace.log"), std::ios::binary);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("SYNC: read changes sent"), std::string::npos);
  for (const char* secret : {"s3cret", "dXJzdWxhOnMzY3JldA==", "ursula"}) {
    EXPECT_EQ(log.str().find(secret), std::string::npos) << secret;
  }
  elsewhere.Stop();
}

}  // namespace
}  // namespace nubrel
