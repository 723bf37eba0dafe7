// nbtool discover and nbtool search run for real: against a loopback site, on a saved page, and
// on saved search replies in both shapes.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/feed_server.h"
#include "tools/nbtool_runner.h"

namespace {

namespace fs = std::filesystem;
using nbtool_test::Quote;
using nbtool_test::RunTool;

// Each test gets a fresh directory under /tmp as the device root passed to nbtool, removed with
// everything in it afterwards.
class NbtoolDiscoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array, copied into
    // root_ only after it succeeds.
    char pattern[] = "/tmp/nubrel-discover-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes the bytes as they are into the test directory and returns the full path, ready to pass
  // to the tool after quoting.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string root_;
};

// The base element makes the relative feed.xml resolve against it rather than the page's own
// address; the second link's javascript: address must be dropped by discovery.
const char kPage[] =
    "<!DOCTYPE html><html><head><base href=\"http://cdn.example/blog/\">"
    "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Posts\" href=\"feed.xml\">"
    "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"javascript:void(0)\">"
    "</head><body></body></html>";

TEST_F(NbtoolDiscoverTest, DiscoverProbesAnAddressOrReadsASavedPage) {
  testsupport::FeedServer server;
  // /home holds only a meta refresh to /feed, so a run starting there must report /feed as its
  // final address, with that feed's title and single item.
  server.Route("/home", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("<html><head><meta http-equiv=refresh content=\"0; url='/feed'\"></head></html>",
                  "text/html");
  });
  server.Route("/feed", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("<rss version=\"2.0\"><channel><title>Loop</title><item><title>a</title>"
                  "</item></channel></rss>",
                  "application/rss+xml");
  });
  server.Route("/page", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(kPage, "text/html");
  });
  ASSERT_TRUE(server.Start());

  nbtool_test::ToolRun run = RunTool(root_, "discover " + Quote(server.Url("/home")));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\"finalAddress\":\"" + server.Url("/feed") + "\""), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"feed\":{\"title\":\"Loop\",\"items\":1}"), std::string::npos)
      << run.out;

  run = RunTool(root_, "discover " + Quote(server.Url("/page")));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The feed found in /page resolves against the base element, while htmlUrl stays the address the
  // page was fetched from.
  EXPECT_NE(run.out.find("{\"depth\":1,\"title\":\"Posts\",\"xmlUrl\":\"http://cdn.example/blog/"
                         "feed.xml\",\"htmlUrl\":\"" +
                         server.Url("/page") + "\"}]"),
            std::string::npos)
      << run.out;

  // No route answers /missing; the tool exits 1 and reports the HTTP status as a negative result,
  // -404.
  run = RunTool(root_, "discover " + Quote(server.Url("/missing")));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("\"result\":-404,\"resultText\":\""), std::string::npos) << run.out;

  // A saved page, with the address it came from.
  const std::string saved = WriteFile("page.html", kPage);
  // A --base address is given, yet the page's own base element still decides where feed.xml
  // points.
  run = RunTool(root_, "discover " + Quote(saved) + " --base http://site.example/a/b.html");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\"xmlUrl\":\"http://cdn.example/blog/feed.xml\""), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("javascript"), std::string::npos) << run.out;

  // No address is a usage error with exit 2; a file that does not exist is a failure with exit 1.
  EXPECT_EQ(RunTool(root_, "discover").exitCode, 2);
  EXPECT_EQ(RunTool(root_, "discover " + Quote(root_ + "/none.html")).exitCode, 1);
}

TEST_F(NbtoolDiscoverTest, SearchReadsRepliesOfEitherShapeAndSaysWhenNothingAnswered) {
  const std::string live =
      "{\"results\":[{\"feedId\":\"feed/https://a.example/rss\",\"title\":\"A \\u00e9\"},"
      "{\"feedId\":\"feed/http://b.example/atom\",\"title\":\"B\"}]}";
  // The designed shape: responseData.entries with url, and a title holding markup that the tool
  // strips.
  const std::string designed =
      "{\"responseData\": {\"entries\":[{\"url\":\"http://c.example/\",\"title\":\"<b>C</b>\"}]}}";
  // Each row pairs a saved reply with the channels array the output must hold: a reply cut before
  // its second entry still yields the first, and text that is not JSON gives null channels with
  // exit 0.
  struct Row {
    const char* name;
    std::string reply;
    std::string channels;
  } rows[] = {
      {"live",
       live,
       "\"channels\":[{\"depth\":1,\"title\":\"A \xc3\xa9\",\"xmlUrl\":\"https://a.example/rss\","
       "\"htmlUrl\":null},{\"depth\":1,\"title\":\"B\",\"xmlUrl\":\"http://b.example/atom\","
       "\"htmlUrl\":null}]"},
      {"live, cut short", live.substr(0, live.find("{\"feedId\":\"feed/http://b")),
       "\"channels\":[{\"depth\":1,\"title\":\"A \xc3\xa9\",\"xmlUrl\":\"https://a.example/rss\","
       "\"htmlUrl\":null}]"},
      {"designed", designed,
       "\"channels\":[{\"depth\":1,\"title\":\"C\",\"xmlUrl\":\"http://c.example/\","
       "\"htmlUrl\":null}]"},
      {"not JSON", "<html>busy</html>", "\"channels\":null"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = WriteFile("reply.json", row.reply);
    // --reply reads the answer from a file instead of asking a service; the separate words come
    // out joined by a space in the terms field.
    nbtool_test::ToolRun run = RunTool(root_, "search two words --reply " + Quote(file));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"terms\":\"two words\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(row.channels), std::string::npos) << run.out;
  }

  // Against a service: the escaped terms go out, and a dead service gives no channels.
  testsupport::FeedServer server;
  std::string query;
  // The handler records the raw request target, to check how the terms were appended to --address.
  server.Route("/find", [&](const httplib::Request& q, httplib::Response& r) {
    query = q.target;
    r.set_content(live, "application/json");
  });
  ASSERT_TRUE(server.Start());
  nbtool_test::ToolRun run =
      RunTool(root_, "search caf\xc3\xa9 au lait --address " + Quote(server.Url("/find?q=")));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The terms are percent-encoded as UTF-8, with %20 for each space, and appended to the address
  // as given.
  EXPECT_EQ(query, "/find?q=caf%C3%A9%20au%20lait");
  EXPECT_NE(run.out.find("\"xmlUrl\":\"http://b.example/atom\""), std::string::npos) << run.out;
  // With the server stopped nothing answers; the tool still exits 0 but reports null channels.
  server.Stop();
  run = RunTool(root_, "search x --address " + Quote(server.Url("/find?q=")));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\"channels\":null"), std::string::npos) << run.out;

  // No terms, or both --reply and --address, is a usage error with exit 2.
  EXPECT_EQ(RunTool(root_, "search").exitCode, 2);
  EXPECT_EQ(RunTool(root_, "search x --reply a --address b").exitCode, 2);
}

}  // namespace
