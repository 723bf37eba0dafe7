// Feed discovery against a loopback server: typed addresses that are feeds, OPML documents, pages
// with feed links or refreshes, sites behind basic authentication (the Authentication dialog is
// the test's hook), aborted transfers, hostile pages, and the online search with canned replies.
#include "retrieval/feed_discovery.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "platform/utf.h"
#include "retrieval/http_transfer.h"
#include "retrieval/search_reply.h"
#include "shared/temp_device.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "support/feed_server.h"

namespace nubrel {
namespace {

using namespace std::chrono_literals;

// What a tree holds, one line per node below the root: depth-first, "title | xmlUrl | htmlUrl".
std::vector<std::string> Lines(ChannelNode* root) {
  std::vector<std::string> lines;
  for (ChannelNode* node = GetFirstChild(root); node; node = GetNextSibling(node)) {
    lines.push_back(platform::ToUtf8(GetNodeText(node, kNodeTitle).value_or(u"-")) + " | " +
                    platform::ToUtf8(GetNodeText(node, kNodeXmlUrl).value_or(u"-")) + " | " +
                    platform::ToUtf8(GetNodeText(node, kNodeHtmlUrl).value_or(u"-")));
  }
  return lines;
}

// Counts only the root's direct children. The tests use it to check the link cap and the result
// counts without comparing every line.
size_t ChildCount(ChannelNode* root) {
  size_t count = 0;
  for (ChannelNode* node = GetFirstChild(root); node; node = GetNextSibling(node)) ++count;
  return count;
}

// Two items under one channel title; the probe rows expect totalCount 2 and the title "Loopback
// News" when this body comes back as items.
const char kFeed[] =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback News</title>"
    "<item><title>One</title><link>http://example.org/1</link></item>"
    "<item><title>Two</title><link>http://example.org/2</link></item></channel></rss>";

// "Tech" is a folder holding "A", and "B" sits at the top level beside it, so the shallow Lines()
// gives exactly two lines for this document.
const char kOpml[] =
    "<?xml version=\"1.0\"?><opml version=\"1.0\"><head><title>Shared list</title></head><body>"
    "<outline text=\"Tech\"><outline text=\"A\" xmlUrl=\"http://a.example/rss\" type=\"rss\"/>"
    "</outline><outline text=\"B\" xmlUrl=\"http://b.example/atom\" type=\"rss\"/></body></opml>";

// Wraps head markup in a full document that starts with an html start tag, because links and
// refreshes written before that tag are not counted.
std::string Page(const std::string& head) {
  return "<!DOCTYPE html>\n<html><head><title>A page</title>" + head +
         "</head><body><p>Hello</p></body></html>";
}

// Each test gets a temporary device, fresh settings, channel ids, hooks and abort signal, and a
// running loopback server, so no state crosses from one test to the next.
class FeedDiscoveryTest : public ::testing::Test {
 protected:
  // The resets come before the server starts, so no request can reach code still holding an
  // earlier test's hooks or a raised abort signal.
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    ResetSettings();
    ResetChannelIdTable();
    ResetDiscoveryHooks();
    ClearTransferAbort();
    ASSERT_TRUE(server_.Start());
  }
  // Hooks are cleared first because they capture test locals by reference, and a hook left in
  // place would point at locals that no longer exist. The abort signal is cleared so a raised one
  // does not make the next test's probes end at once.
  void TearDown() override {
    ResetDiscoveryHooks();
    ClearTransferAbort();
    server_.Stop();
    ResetChannelIdTable();
    ResetSettings();
  }

  // The body and type are copied into the handler, so the route keeps working after the caller's
  // strings are gone, as with the 50 MB filler that is cleared right after serving.
  void Serve(const std::string& path, const std::string& body, const std::string& type) {
    server_.Route(path, [body, type](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, type);
    });
  }

  // Gives the server's absolute address for a path. Url("") is the bare origin, which the expected
  // lines build on, for example origin + "/news/rss.xml".
  std::string Url(const std::string& path) { return server_.Url(path); }

  // Checked in SetUp; a test does not run unless it is valid.
  testing::TempDevice device_;
  testsupport::FeedServer server_;
};

// ---- Probing typed addresses ----

TEST_F(FeedDiscoveryTest, ProbeClassifiesWhatATypedAddressHolds) {
  // The expected link addresses are absolute, so they are built from this origin rather than
  // written out.
  const std::string origin = Url("");
  // Served as RSS and fetched by several rows, either typed directly or reached through a refresh,
  // so its hit count is compared against a snapshot per row.
  Serve("/feed.xml", kFeed, "application/rss+xml");
  Serve("/list.opml", kOpml, "text/x-opml");
  // One RSS and one Atom link qualify; a text/html alternate, a stylesheet, and hrefs that are
  // not http(s) once resolved do not.
  Serve("/news/page.html",
        Page("<link rel=\"alternate\" type=\"application/rss+xml\" title=\"All news\" "
             "href=\"rss.xml\">"
             "<link rel=\"ALTERNATE\" type=\"Application/Atom+XML\" href=\"/atom.xml?a=1&amp;b=2\">"
             "<link rel=\"alternate\" type=\"text/html\" href=\"/other.html\">"
             "<link rel=\"stylesheet\" type=\"application/rss+xml\" href=\"/no.xml\">"
             "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"javascript:alert(1)\">"
             "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"file:///etc/passwd\">"
             "<link rel=\"alternate\" type=\"application/rss+xml\">"),
        "text/html");
  // The base element decides for every link, also one written before it.
  Serve("/based.html",
        Page("<link rel=\"alternate\" type=\"application/rss+xml\" href=\"feed.xml\">"
             "<base href=\"http://cdn.example/feeds/\">"
             "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"../atom\">"),
        "text/html");
  // A base that is not http(s) is not a base.
  Serve("/badbase.html",
        Page("<base href=\"javascript:void(0)/\">"
             "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"feed.xml\">"),
        "text/html");
  // Links before the html start tag do not count.
  Serve("/nohtml.html",
        "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feed.xml\"><p>x</p>",
        "text/html");
  // "Refresh" with a capital and a single-quoted url is followed: the row expects request.url to
  // end as /feed.xml and the feed to be read as items.
  Serve("/refresh-feed.html", Page("<meta http-equiv=\"Refresh\" content=\"0; url='feed.xml'\">"),
        "text/html");
  // The url value is double-quoted inside a single-quoted attribute, with a blank after "url="; it
  // is followed to the OPML list.
  Serve("/refresh-opml.html",
        Page("<meta http-equiv=\"refresh\" content='2;url= \"/list.opml\"'>"), "text/html");
  // The page a refresh leads to is not searched for links (nor for another refresh).
  Serve("/refresh-page.html",
        Page("<meta http-equiv=\"refresh\" content=\"0; url='/news/page.html'\">"), "text/html");
  // Only one refresh is followed. The row expects the request to stop at /refresh-feed.html, with
  // /feed.xml fetched zero times.
  Serve("/refresh-twice.html",
        Page("<meta http-equiv=\"refresh\" content=\"0; url='/refresh-feed.html'\">"),
        "text/html");
  // An unquoted url is not a refresh target: the address stays put and /feed.xml is never fetched.
  Serve("/refresh-unquoted.html", Page("<meta http-equiv=\"refresh\" content=\"0; url=/feed.xml\">"),
        "text/html");
  // "URL=" in capitals is not followed either; only the lower-case form counts.
  Serve("/refresh-capitals.html",
        Page("<meta http-equiv=\"refresh\" content=\"0; URL='/feed.xml'\">"), "text/html");
  // A page that refreshes to itself is fetched once, and the check below that each typed page is
  // fetched exactly once keeps this from looping.
  Serve("/refresh-self.html", Page("<meta http-equiv=\"refresh\" content=\"5; url='refresh-self.html'\">"),
        "text/html");
  // A non-http target is not followed and yields nothing: no outline, no items, and the address
  // unchanged.
  Serve("/refresh-script.html",
        Page("<meta http-equiv=\"refresh\" content=\"0; url='javascript:location=1'\">"),
        "text/html");
  // A page without links or a refresh still gives result 0, with both outputs null.
  Serve("/plain.html", Page(""), "text/html");
  // A 404 comes back as -404, the status negated.
  server_.Route("/gone.xml", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
  });
  // A 304 gives -304 and still an empty list (see the "(empty)" row) rather than a null one.
  server_.Route("/unchanged.xml", [](const httplib::Request&, httplib::Response& response) {
    response.status = 304;
  });

  // One probe per row; hits pairs a path with how many extra fetches of it this probe should
  // cause.
  struct Row {
    std::string path;
    int32_t result;
    std::vector<std::string> outline;  // Lines of the outline output; empty: none
    std::string itemsTitle;            // the feed's title; "" no list, "(empty)" an empty list
    std::string finalPath;             // request.url afterwards
    std::vector<std::pair<std::string, int>> hits;
  } rows[] = {
      {"/feed.xml", 0, {}, "Loopback News", "/feed.xml", {{"/feed.xml", 1}}},
      {"/list.opml", 0, {"Tech | - | -", "B | http://b.example/atom | -"}, "", "/list.opml", {}},
      {"/news/page.html",
       0,
       {"All news | " + origin + "/news/rss.xml | " + origin + "/news/page.html",
        origin + "/news/page.html | " + origin + "/atom.xml?a=1&b=2 | " + origin +
            "/news/page.html"},
       "",
       "/news/page.html",
       {}},
      {"/based.html",
       0,
       {origin + "/based.html | http://cdn.example/feeds/feed.xml | " + origin + "/based.html",
        origin + "/based.html | http://cdn.example/atom | " + origin + "/based.html"},
       "",
       "/based.html",
       {}},
      {"/badbase.html",
       0,
       {origin + "/badbase.html | " + origin + "/feed.xml | " + origin + "/badbase.html"},
       "",
       "/badbase.html",
       {}},
      {"/nohtml.html", 0, {}, "", "/nohtml.html", {{"/feed.xml", 0}}},
      {"/refresh-feed.html", 0, {}, "Loopback News", "/feed.xml", {{"/feed.xml", 1}}},
      {"/refresh-opml.html", 0, {"Tech | - | -", "B | http://b.example/atom | -"}, "",
       "/list.opml", {}},
      {"/refresh-page.html", 0, {}, "", "/news/page.html", {{"/news/page.html", 1}}},
      {"/refresh-twice.html", 0, {}, "", "/refresh-feed.html", {{"/feed.xml", 0}}},
      {"/refresh-unquoted.html", 0, {}, "", "/refresh-unquoted.html", {{"/feed.xml", 0}}},
      {"/refresh-capitals.html", 0, {}, "", "/refresh-capitals.html", {{"/feed.xml", 0}}},
      {"/refresh-self.html", 0, {}, "", "/refresh-self.html", {{"/refresh-self.html", 1}}},
      {"/refresh-script.html", 0, {}, "", "/refresh-script.html", {}},
      {"/plain.html", 0, {}, "", "/plain.html", {}},
      {"/gone.xml", -404, {}, "", "/gone.xml", {}},
      {"/unchanged.xml", -304, {}, "(empty)", "/unchanged.xml", {}},
  };
  // The rows share one server, so every count below is taken as a difference from a snapshot.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Snapshot taken because earlier rows may already have fetched the same path; for example
    // /feed.xml is hit by several rows.
    const int hitsBefore = server_.Hits(row.path);
    std::vector<int> before;
    // One snapshot per extra path, in the same order as row.hits, so before[i] pairs with
    // row.hits[i].
    for (const auto& [path, count] : row.hits) before.push_back(server_.Hits(path));
    UrlRequest request;
    request.url = platform::FromUtf8(Url(row.path));
    // Preset to a non-null value, so a null afterwards proves the probe wrote null and did not
    // just leave the output alone.
    ChannelNode* outline = reinterpret_cast<ChannelNode*>(1);
    // Likewise preset to a live list, so expecting null afterwards proves the probe resets it.
    std::unique_ptr<ItemList> items = newList(nullptr, kFeedAtom);
    // The result is 0 on success and the negated HTTP status on an error reply.
    EXPECT_EQ(ProbeUrl(platform::kNoWindow, request, &outline, &items), row.result);
    if (row.outline.empty()) {
      EXPECT_EQ(outline, nullptr);
    } else {
      ASSERT_NE(outline, nullptr);
      EXPECT_EQ(Lines(outline), row.outline);
      // A page's links come under a root titled with the page address.
      if (row.path.ends_with(".html") && row.finalPath == row.path) {
        EXPECT_EQ(GetNodeText(outline, kNodeTitle), platform::FromUtf8(Url(row.path)));
      }
      // The outline is freed by hand, while the items are held by the unique_ptr.
      FreeTree(outline);
    }
    if (row.itemsTitle.empty()) {
      EXPECT_EQ(items, nullptr);
    } else if (row.itemsTitle == "(empty)") {
      ASSERT_NE(items, nullptr);
      EXPECT_EQ(items->totalCount, 0);
      // The list asked for was preset to Atom, so getting RSS 2.0 here shows the 304 reply
      // produced a new list rather than keeping the old one.
      EXPECT_EQ(items->kind, kFeedRss20);
    } else {
      ASSERT_NE(items, nullptr);
      EXPECT_EQ(platform::ToUtf8(listText(items.get(), kListTitle).value_or(u"")), row.itemsTitle);
      EXPECT_EQ(items->totalCount, 2);
    }
    // A followed refresh rewrites request.url. For example /refresh-feed.html ends as /feed.xml;
    // any row that follows no refresh keeps its own path.
    EXPECT_EQ(request.url, platform::FromUtf8(Url(row.finalPath)));
    EXPECT_EQ(server_.Hits(row.path) - hitsBefore, 1);  // no page is fetched twice
    for (size_t i = 0; i < row.hits.size(); ++i) {
      SCOPED_TRACE(row.hits[i].first);
      // For example /refresh-page.html fetches /news/page.html once but reads no links from it.
      EXPECT_EQ(server_.Hits(row.hits[i].first) - before[i], row.hits[i].second);
    }
  }
}

// Covers an absent or empty address, and a probe asked for only one of the two outputs.
TEST_F(FeedDiscoveryTest, ProbeWithoutAddressOrWithoutOutputsLoadsWhatItMust) {
  Serve("/list.opml", kOpml, "text/x-opml");
  Serve("/dir/page.html",
        Page("<link rel=alternate type=application/rss+xml href=feed.xml title=F>"), "text/html");
  UrlRequest none;
  ChannelNode* outline = nullptr;
  // A default request and an empty url both give 0 without any fetch, and the outline stays null.
  EXPECT_EQ(ProbeUrl(platform::kNoWindow, none, &outline, nullptr), 0);
  none.url = u"";
  EXPECT_EQ(ProbeUrl(platform::kNoWindow, none, &outline, nullptr), 0);
  EXPECT_EQ(outline, nullptr);

  // Asked only for items, an OPML document gives none (and nothing leaks).
  UrlRequest request;
  request.url = platform::FromUtf8(Url("/list.opml"));
  std::unique_ptr<ItemList> items;
  // With a null outline pointer only items are wanted. An OPML document is still fetched, once,
  // but gives no items.
  EXPECT_EQ(ProbeUrl(platform::kNoWindow, request, nullptr, &items), 0);
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(server_.Hits("/list.opml"), 1);

  // Blanks typed around an address do not reach the links made from it.
  request.url = u"  " + platform::FromUtf8(Url("/dir/page.html")) + u" ";
  // The blanks are typed around the address, yet the link resolves against /dir/ without them,
  // giving Url("/dir/feed.xml") titled "F".
  EXPECT_EQ(ProbeUrl(platform::kNoWindow, request, &outline, nullptr), 0);
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(Lines(outline), std::vector<std::string>{"F | " + Url("/dir/feed.xml") + " | " +
                                                     Url("/dir/page.html")});
  FreeTree(outline);
}

// ---- Authentication ----

TEST_F(FeedDiscoveryTest, CredentialsComeFromTheAuthenticationHook) {
  // user "reader", password "s3cret"
  server_.Route("/private/feed.xml", [](const httplib::Request& q, httplib::Response& r) {
    // Any other header, including none, gets a 401 with a Basic challenge for the realm "members".
    if (q.get_header_value("Authorization") != "Basic cmVhZGVyOnMzY3JldA==") {
      r.status = 401;
      r.set_header("WWW-Authenticate", "Basic realm=\"members\"");
      return;
    }
    r.set_content(kFeed, "application/rss+xml");
  });
  // The address that "/<username>/feed.xml" becomes once "reader" is typed for the placeholder; it
  // needs no credentials.
  server_.Route("/reader/feed.xml", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(kFeed, "application/rss+xml");
  });

  // Answers are used one per prompt, and once they run out the hook returns false, as Cancel
  // would. finalUser is what request.user holds afterwards.
  struct Row {
    const char* name;
    std::string path;
    std::vector<std::pair<std::string, std::string>> answers;  // per prompt; none left: Cancel
    int32_t result;
    int prompts;
    bool items;
    std::string finalUser;
  } rows[] = {
      {"typed right", "/private/feed.xml", {{"reader", "s3cret"}}, 0, 1, true, "reader"},
      {"wrong, then right", "/private/feed.xml", {{"reader", "guess"}, {"reader", "s3cret"}}, 0, 2,
       true, "reader"},
      {"cancelled", "/private/feed.xml", {}, -401, 1, false, ""},
      {"never right", "/private/feed.xml",
       std::vector<std::pair<std::string, std::string>>(20, {"reader", "no"}), -401,
       kMaxAuthenticationPrompts, false, "reader"},
      // The placeholder asks before anything is sent.
      {"placeholder", "/<username>/feed.xml", {{"reader", "x"}}, 0, 1, true, "reader"},
      {"placeholder cancelled", "/<username>/feed.xml", {}, 0, 1, false, ""},
      {"no dialog needed", "/reader/feed.xml", {}, 0, 0, true, ""},
  };
  // Hooks are set anew per row, so every row starts with an empty record and a fresh answer index.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<AuthenticationRequest> shown;
    int afters = 0;
    size_t next = 0;
    // An arbitrary handle, used to check that both hooks receive the window passed to ProbeUrl.
    const platform::WindowHandle owner = platform::WindowHandle{0x1234};
    // The first hook stands in for the dialog: it records what it was shown, then fills in the
    // next answer. The second runs afterwards and is only counted.
    SetDiscoveryHooks({[&](platform::WindowHandle from, AuthenticationRequest& credentials) {
                         EXPECT_EQ(from, owner);
                         shown.push_back(credentials);
                         if (next >= row.answers.size()) return false;
                         credentials.userName = platform::FromUtf8(row.answers[next].first);
                         credentials.password = platform::FromUtf8(row.answers[next].second);
                         ++next;
                         return true;
                       },
                       [&](platform::WindowHandle from) {
                         EXPECT_EQ(from, owner);
                         ++afters;
                       }});
    // Snapshot so the cancelled placeholder row can show that the substituted address was never
    // requested.
    const int hitsBefore = server_.Hits("/reader/feed.xml");
    UrlRequest request;
    request.url = platform::FromUtf8(Url(row.path));
    std::unique_ptr<ItemList> items;
    ChannelNode* outline = nullptr;
    // A feed never yields an outline, so the outline must stay null in every row.
    EXPECT_EQ(ProbeUrl(owner, request, &outline, &items), row.result);
    EXPECT_EQ(outline, nullptr);
    EXPECT_EQ(items != nullptr, row.items);
    // "never right" offers 20 answers, but the prompt count stops at kMaxAuthenticationPrompts and
    // the result is -401.
    ASSERT_EQ(static_cast<int>(shown.size()), row.prompts);
    // The after-hook runs once per probe that prompted, however many prompts there were, and never
    // when none was shown.
    EXPECT_EQ(afters, row.prompts > 0 ? 1 : 0);
    if (!shown.empty()) {
      // The dialog is shown the host without the port or path, and an empty user name the first
      // time.
      EXPECT_EQ(shown[0].site, u"127.0.0.1");
      EXPECT_EQ(shown[0].userName, u"");
      // A second prompt shows what was typed before.
      if (shown.size() > 1) {
        EXPECT_EQ(shown[1].userName, u"reader");
      }
    }
    // The last typed user name stays in the request even when it failed ("never right" ends as
    // "reader"), while a cancelled prompt leaves it unset.
    EXPECT_EQ(platform::ToUtf8(request.user.value_or(u"")), row.finalUser);
    if (row.name == std::string("placeholder cancelled")) {
      // A cancelled placeholder prompt still returns 0 but sends nothing and yields no items.
      EXPECT_EQ(server_.Hits("/reader/feed.xml"), hitsBefore);
    }
  }
}

// SetUp cleared the hooks, so there is no dialog: the 401 is returned as -401 after a single
// request.
TEST_F(FeedDiscoveryTest, WithoutTheHookAnAuthenticatedSiteIsRefused) {
  server_.Route("/private", [](const httplib::Request&, httplib::Response& r) { r.status = 401; });
  UrlRequest request;
  request.url = platform::FromUtf8(Url("/private"));
  std::unique_ptr<ItemList> items;
  EXPECT_EQ(ProbeUrl(platform::kNoWindow, request, nullptr, &items), -401);
  EXPECT_EQ(server_.Hits("/private"), 1);
}

// ---- Giving up ----

TEST_F(FeedDiscoveryTest, TheAbortSignalEndsAProbeOnADeadSite) {
  // Shared with the server's thread, which may still be writing when this test's body ends.
  auto release = std::make_shared<std::atomic<bool>>(false);
  // The handler trickles one "<" every 20 ms and never finishes until release is set; returning
  // false ends the response. The flag is held by a shared_ptr because the server thread may still
  // run this after the test body has returned.
  server_.Route("/stalled", [release](const httplib::Request&, httplib::Response& r) {
    r.set_chunked_content_provider("text/html", [release](size_t, httplib::DataSink& sink) {
      if (*release) return false;
      std::this_thread::sleep_for(20ms);
      return sink.write("<", 1);
    });
  });
  server_.Route("/private", [](const httplib::Request&, httplib::Response& r) { r.status = 401; });
  int prompts = 0;
  // The hook would accept at once, so a count of zero below shows the abort signal kept it from
  // being called.
  SetDiscoveryHooks({[&prompts](platform::WindowHandle, AuthenticationRequest&) {
                       ++prompts;
                       return true;
                     },
                     {}});

  // Escape on the wait screen raises the signal from the interface while the probe waits.
  std::thread escape([] {
    // The delay lets the probe reach its wait on the stalled transfer before the signal is raised.
    std::this_thread::sleep_for(200ms);
    RaiseTransferAbort();
  });
  UrlRequest request;
  request.url = platform::FromUtf8(Url("/stalled"));
  ChannelNode* outline = nullptr;
  std::unique_ptr<ItemList> items;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ProbeUrl(platform::kNoWindow, request, &outline, &items), kUrlAborted);
  escape.join();
  // A generous bound: the probe must end because of the signal, not because the stalled server
  // finished.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_EQ(outline, nullptr);
  EXPECT_EQ(items, nullptr);

  // While the signal stands, a site asking for credentials does not bring the dialog up.
  request.url = platform::FromUtf8(Url("/private"));
  // The signal is still raised, so this probe ends as aborted before any prompt is shown.
  EXPECT_EQ(ProbeUrl(platform::kNoWindow, request, &outline, &items), kUrlAborted);
  EXPECT_EQ(prompts, 0);
  *release = true;
  ClearTransferAbort();
}

// ---- Reading pages ----

TEST_F(FeedDiscoveryTest, HostilePagesCostOnePassAndGivePartialResults) {
  const std::u16string address = u"http://site.example/";
  // Left open: each use appends an index and ">", giving hrefs /f0, /f1 and so on.
  const std::string link = "<link rel=alternate type=application/rss+xml href=/f";
  {
    // 10,000 qualifying links: the first kMaxFeedLinks are kept, in order.
    std::string page = "<html><head>";
    for (int i = 0; i < 10000; ++i) page += link + std::to_string(i) + ">";
    page += "</head></html>";
    ChannelNode* root = FindFeedLinks(page, 65001, address);
    ASSERT_NE(root, nullptr);
    // Capped at kMaxFeedLinks. The first child is f0 and the last is f(kMaxFeedLinks - 1), so the
    // earliest links are kept, in document order.
    EXPECT_EQ(ChildCount(root), kMaxFeedLinks);
    EXPECT_EQ(GetNodeText(GetFirstChild(root), kNodeXmlUrl), u"http://site.example/f0");
    EXPECT_EQ(GetNodeText(GetLastChild(root), kNodeXmlUrl),
              u"http://site.example/f" + platform::FromUtf8(std::to_string(kMaxFeedLinks - 1)));
    FreeTree(root);
  }
  {
    // 50 MB pages through a probe: one with a link and a refresh in its head and another link
    // past the part that is scanned, and one with neither, which is not read as a list or a
    // feed either. The refresh is not followed: the links come first.
    std::string filler;
    const std::string block = "<div class=a><p>text &amp; more</p></div>\n";
    while (filler.size() < 50u * 1024 * 1024) filler += block;
    // The head holds link f0 and a refresh to /r, while link f1 is appended after the filler,
    // beyond the part that is scanned.
    const std::string head = "<html><head>" + link + "0><meta http-equiv=refresh content=\"0;url='/r'\">";
    Serve("/big-links.html", head + filler + link + "1>", "text/html");
    Serve("/big-plain.html", "<html><body>" + filler, "text/html");
    // The routes hold their own copies of the bodies, so the local filler can be released.
    filler.clear();
    struct Row {
      std::string path;
      size_t links;
    } rows[] = {{"/big-links.html", 1}, {"/big-plain.html", 0}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.path);
      UrlRequest request;
      request.url = platform::FromUtf8(Url(row.path));
      ChannelNode* outline = nullptr;
      std::unique_ptr<ItemList> items;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(ProbeUrl(platform::kNoWindow, request, &outline, &items), 0);
      // The time is only printed; no bound on it is asserted.
      std::printf("[ measured ] probe of %s: %lld ms\n", row.path.c_str(),
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count()));
      // 1 for the page with links (only f0), 0 for the plain one.
      EXPECT_EQ(ChildCount(outline), row.links);
      EXPECT_EQ(items, nullptr);
      // /r is never requested: when links are found the refresh is not followed, and the plain
      // page has no refresh.
      EXPECT_EQ(server_.Hits("/r"), 0);
      FreeTree(outline);
    }
  }
  {
    // Nothing but "<" for 4 MB, and bytes that are no code page's.
    const std::string lessThan(4u * 1024 * 1024, '<');
    // A page made of nothing but "<" must give neither links nor a refresh.
    EXPECT_EQ(FindFeedLinks(lessThan, 65001, address), nullptr);
    EXPECT_EQ(FindRefreshUrl(lessThan, 932), std::nullopt);
    const std::string junk = "<html>\xff\xfe\x80<link rel=alternate type=application/rss+xml href=x>";
    ChannelNode* root = FindFeedLinks(junk, -1, address);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(GetNodeText(GetFirstChild(root), kNodeXmlUrl), u"http://site.example/x");
    FreeTree(root);
  }
}

// Only a quoted, lower-case "url=" inside a refresh meta that follows the html start tag gives an
// address.
TEST_F(FeedDiscoveryTest, RefreshAddressesComeOnlyFromAQuotedLowerCaseUrl) {
  struct Row {
    std::string meta;  // inside <html><head>...
    std::optional<std::u16string> found;
  } rows[] = {
      {"<meta http-equiv=refresh content=\"0; url='a.html'\">", u"a.html"},
      {"<meta http-equiv=REFRESH content='0;url=\"b.html\"'>", u"b.html"},
      {"<meta http-equiv=refresh content=\"0;url= = 'c.html\">", u"c.html"},  // to the end
      {"<meta http-equiv=refresh content=\"0;url=d.html\">", std::nullopt},
      {"<meta http-equiv=refresh content=\"0;URL='e.html'\">", std::nullopt},
      {"<meta http-equiv=refresh content=\"0;url=''\">", std::nullopt},
      {"<meta http-equiv=refresh>", std::nullopt},
      {"<meta http-equiv=content-type content=\"0;url='f.html'\">", std::nullopt},
      {"<meta name=refresh content=\"0;url='g.html'\">", std::nullopt},
      // The first that qualifies wins.
      {"<meta http-equiv=refresh content=\"0;url=h\"><meta http-equiv=refresh content=\"url='i'\">"
       "<meta http-equiv=refresh content=\"url='j'\">",
       u"i"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.meta);
    // The rows show that an empty quoted url, a missing content, another http-equiv or a name
    // attribute all give nothing. With "url= = 'c.html" the value runs from the quote to the end
    // of the content when no closing quote follows. In the last row h is unquoted and skipped, so
    // i wins over j.
    EXPECT_EQ(FindRefreshUrl("<html><head>" + row.meta + "</head></html>", 65001), row.found);
    // Before the html start tag nothing counts.
    EXPECT_EQ(FindRefreshUrl(row.meta + "<html></html>", 65001), std::nullopt);
  }
}

// ---- The online search ----

// A reply in the shape the reader was written for.
const char kDesignedReply[] =
    "{\"responseData\": {\"query\":\"two words\",\"entries\":["
    "{\"url\":\"http://one.example/rss\",\"title\":\"The \\u003cb\\u003etwo\\u003c/b\\u003e "
    "<b>words</b> gazette\",\"contentSnippet\":\"x\",\"link\":\"http://one.example/\"},"
    "{\"title\":\"Caf\\u00e9 &amp; more\",\"url\":\"https://two.example/feed\"}"
    "]}, \"responseDetails\": null, \"responseStatus\": 200}";

// The live service's shape.
const char kLiveReply[] =
    "{\"queryType\":\"term\",\"hint\":\"two words\",\"results\":["
    "{\"feedId\":\"feed/http://one.example/rss\",\"id\":\"feed/http://one.example/rss\","
    "\"title\":\"The two words gazette\",\"subscribers\":1520,\"velocity\":3.5,"
    "\"topics\":[\"news\",\"local\"],\"partial\":false,\"website\":\"http://one.example/\"},"
    "{\"title\":\"Caf\\u00e9 \\\"quoted\\\" \\ud83d\\ude00 \xc3\xa9\",\"feedId\":"
    "\"feed/https://two.example/feed\",\"iconUrl\":null},"
    "{\"feedId\":\"topic/news\",\"title\":\"not a feed\"},"
    "{\"feedId\":\"feed/javascript:alert(1)\",\"title\":\"no\"}"
    "],\"related\":[\"a\",\"b\"]}";

// Each row swaps the reply the server sends, then searches for "two words" at the same address.
TEST_F(FeedDiscoveryTest, SearchSendsEscapedTermsAndReadsEitherReplyShape) {
  std::string reply;
  std::string target;
  std::mutex lock;
  // The handler runs on the server's thread, so both the reply and the recorded target go through
  // the lock.
  server_.Route("/search", [&](const httplib::Request& q, httplib::Response& r) {
    std::lock_guard<std::mutex> hold(lock);
    target = q.target;
    r.set_content(reply, "application/json; charset=utf-8");
  });
  // The terms are appended to this address, which ends in "query=", escaped: the server sees
  // "query=two%20words".
  const std::u16string address = platform::FromUtf8(Url("/search?count=50&query="));
  const std::vector<std::string> found = {"The two words gazette | http://one.example/rss | -",
                                          "Caf\xc3\xa9 & more | https://two.example/feed | -"};
  // The live reply keeps escaped quotes, joins the surrogate pair into one four-byte character and
  // keeps raw UTF-8. It drops the "topic/" entry and the javascript feed, and strips the "feed/"
  // prefix from the address.
  const std::vector<std::string> foundLive = {
      "The two words gazette | http://one.example/rss | -",
      "Caf\xc3\xa9 \"quoted\" \xf0\x9f\x98\x80 \xc3\xa9 | https://two.example/feed | -"};
  const std::string live = kLiveReply;
  struct Row {
    const char* name;
    std::string reply;
    bool tree;
    // A cut-short reply keeps every complete result before the cut and still gives a tree, even an
    // empty one. Non-JSON, JSON of another shape and an empty body give no tree at all.
    std::vector<std::string> channels;
  } rows[] = {
      {"designed shape", kDesignedReply, true, found},
      {"live shape", live, true, foundLive},
      {"live, nothing found", "{\"results\":[],\"hint\":\"x\"}", true, {}},
      {"live, cut short in the second result", live.substr(0, live.find("\\u00e9")), true,
       {foundLive[0]}},
      {"live, cut short in the first", live.substr(0, 60), true, {}},
      {"not JSON", "<html><body>Service unavailable</body></html>", false, {}},
      {"JSON of another shape", "{\"error\":{\"code\":429}}", false, {}},
      {"empty", "", false, {}},
      {"designed, cut short in the second entry",
       std::string(kDesignedReply).substr(0, std::string(kDesignedReply).find("{\"title\"") + 12),
       true,
       {found[0]}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      std::lock_guard<std::mutex> hold(lock);
      reply = row.reply;
    }
    // The search runs here; the lock is taken only afterwards, to read the target the handler
    // recorded.
    ChannelNode* root = SearchFeedsAt(address, u"two words");
    {
      std::lock_guard<std::mutex> hold(lock);
      EXPECT_EQ(target, "/search?count=50&query=two%20words");
    }
    ASSERT_EQ(root != nullptr, row.tree);
    if (!root) continue;
    // The search root carries no title, unlike a probed page's root.
    EXPECT_EQ(GetNodeText(root, kNodeTitle), std::nullopt);
    EXPECT_EQ(Lines(root), row.channels);
    FreeTree(root);
  }

  // Nothing answers: no tree.
  server_.Route("/search", [](const httplib::Request&, httplib::Response& r) { r.status = 503; });
  EXPECT_EQ(SearchFeedsAt(address, u"x"), nullptr);
  EXPECT_EQ(SearchFeedsAt(u"http://127.0.0.1:1/search?q=", u"x"), nullptr);
}

// Feeds hand-written replies straight to the reply reader, one rule per row.
TEST_F(FeedDiscoveryTest, TheDesignedReplyScanKeepsItsOwnRules) {
  // The address is longer than kMaxSearchValue, so that entry is dropped. The title is
  // kMaxSearchValue + 10 characters and comes back cut to kMaxSearchValue.
  const std::string longUrl = "http://x.example/" + std::string(kMaxSearchValue, 'a');
  const std::string longTitle(kMaxSearchValue + 10, 't');
  // Short as written, too long once its escapes are decoded.
  std::string escapedUrl = "http://x.example/";
  while (escapedUrl.size() < 6 * kMaxSearchValue) escapedUrl += "\\u0061";
  struct Row {
    const char* name;
    std::string reply;
    std::vector<std::string> channels;  // "-" alone: no tree
  } rows[] = {
      {"not at the start", " {\"responseData\":{\"entries\":[]}}", {"-"}},
      {"no entries", "{\"responseData\":{\"results\":[]}}", {"-"}},
      {"entries empty", "{\"responseData\":{\"entries\":[]}}", {}},
      {"values that are not strings",
       "{\"responseData\":{\"entries\":[{\"n\":12,\"o\":{\"a\":[1,\"}\"]},\"url\":\"http://a/\","
       "\"b\":true,\"title\":\"A\"},{\"url\":\"http://b/\",\"title\":null}]}}",
       {"A | http://a/ | -", "- | http://b/ | -"}},
      // A backslash does not hide a quote: the title ends at it, and what follows breaks the
      // object, which is dropped.
      {"backslash quote",
       "{\"responseData\":{\"entries\":[{\"url\":\"http://a/\"},{\"url\":\"http://b/\","
       "\"title\":\"say \\\"hi\\\"\"}]}}",
       {"- | http://a/ | -"}},
      {"object never closed", "{\"responseData\":{\"entries\":[{\"url\":\"http://a/\"},{\"url\":\"http://b/\"",
       {"- | http://a/ | -"}},
      {"string never closed", "{\"responseData\":{\"entries\":[{\"url\":\"http://a/", {}},
      {"addresses not http", "{\"responseData\":{\"entries\":[{\"url\":\"file:///etc/passwd\"},"
       "{\"url\":\"javascript:x\"},{\"title\":\"no url\"},{\"url\":\"HTTPS://c/\"}]}}",
       {"- | HTTPS://c/ | -"}},
      {"too long", "{\"responseData\":{\"entries\":[{\"url\":\"" + longUrl + "\"},{\"url\":\"http://d/\","
       "\"title\":\"" + longTitle + "\"}]}}",
       {std::string(kMaxSearchValue, 't') + " | http://d/ | -"}},
      {"too long decoded", "{\"responseData\":{\"entries\":[{\"url\":\"" + escapedUrl + "\"}]}}", {}},
      {"no comma between", "{\"responseData\":{\"entries\":[{\"url\":\"http://a/\"} {\"url\":\"http://b/\"}]}}",
       {"- | http://a/ | -"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // This reader takes UTF-16, so the reply is converted first; ReadSearchReplyBytes below takes
    // the raw bytes.
    ChannelNode* root = ReadSearchReply(platform::FromUtf8(row.reply));
    if (row.channels == std::vector<std::string>{"-"}) {
      EXPECT_EQ(root, nullptr);
      continue;
    }
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Lines(root), row.channels);
    FreeTree(root);
  }
}

// Checks that the reply translation stops on depth, copes with a long list, and writes only ASCII.
TEST_F(FeedDiscoveryTest, TheTranslationEndsOnDeepOrEndlessReplies) {
  // Nesting far deeper than any reply: the translation stops at the limit, with what it had.
  std::string deep = "{\"results\":[{\"feedId\":\"feed/http://a/\"}],\"x\":";
  // 100,000 opening brackets after a complete result; the result read before them must survive.
  for (int i = 0; i < 100000; ++i) deep += "[";
  ChannelNode* root = ReadSearchReplyBytes(deep);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Lines(root), std::vector<std::string>{"- | http://a/ | -"});
  FreeTree(root);

  // Many results: all of them, in order, in linear time.
  std::string many = "{\"results\":[";
  for (int i = 0; i < 20000; ++i) {
    many += std::string(i ? "," : "") + "{\"feedId\":\"feed/http://f" + std::to_string(i) + "/\"}";
  }
  many += "]}";
  root = ReadSearchReplyBytes(many);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(ChildCount(root), 20000u);
  EXPECT_EQ(GetNodeText(GetLastChild(root), kNodeXmlUrl), u"http://f19999/");
  FreeTree(root);

  // What the translation writes is plain ASCII whatever the reply held.
  const std::string translated = TranslateSearchReply(kLiveReply);
  for (char c : translated) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
  // A reply already in the designed shape passes through unchanged.
  EXPECT_EQ(TranslateSearchReply(kDesignedReply), kDesignedReply);
  // A leading byte-order mark is skipped, and an empty live result list becomes the designed shape
  // with empty entries and status 200.
  EXPECT_EQ(TranslateSearchReply("\xEF\xBB\xBF{\"results\":[]}"),
            "{\"responseData\": {\"entries\":[]}, \"responseDetails\": null, \"responseStatus\": 200}");
}

}  // namespace
}  // namespace nubrel
