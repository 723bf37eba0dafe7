// nbtool as its users meet it: exit codes, messages on bad input, and JSON that says what the
// engine made of real files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device.h"
#include "shared/buffered_file_writer.h"
#include "support/feed_server.h"
#include "support/zlib_gzip.h"

namespace {

namespace fs = std::filesystem;

// Result of one nbtool run. exitCode stays -1 when popen fails or the child ends without a normal
// exit, such as by a signal, so a crash never passes for a code the table expects.
struct ToolRun {
  int exitCode = -1;
  std::string out;  // standard output and standard error together
};

// Wraps an argument in single quotes for the shell that popen starts. Each embedded quote closes
// the quoting, adds an escaped quote and reopens it, so it's becomes 'it'\''s'. A path with
// spaces, such as "My Documents", reaches the tool as one argument.
std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs nbtool on a fresh device root with the given arguments.
ToolRun RunTool(const std::string& root, const std::string& args) {
  // The root is quoted here but args is pasted in as it is, so each caller quotes its own paths.
  // The 2>&1 sends the tool's error messages into the same pipe, which is why the tables below can
  // look for a message and the JSON in one string.
  std::string command = std::string(NBTOOL_EXE) + " --root " + Quote(root) + " " + args + " 2>&1";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  // fread returns 0 only once the tool has closed its end of the pipe, so the loop collects every
  // byte written before exit.
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  // pclose waits for the child and gives back a wait status, not the exit code; WEXITSTATUS is
  // read only when WIFEXITED confirms a normal exit.
  int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The deepest nesting of a JSON document (strings skipped); -1 when a bracket closes what was
// not opened, a level stays open, or anything but white space follows the document.
int JsonDepth(const std::string& json) {
  // Walks the text once, counting open brackets outside strings. For "{\"a\":[1]}\n" the depth
  // goes 1, 2, back to 1 and 0, the trailing newline is allowed, and the result is 2. Characters
  // between brackets are not checked.
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool ended = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      // A backslash skips the next character, so an escaped quote inside a string does not end it.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    // Once the top level has closed, only spaces and newlines may follow. A tab or carriage return
    // counts as trailing text, and so does a second document, as in "{}{}".
    if (ended && c != ' ' && c != '\n') return -1;
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      // A closing bracket with nothing open, as in "}", fails at once instead of letting the depth
      // go negative.
      if (--depth < 0) return -1;
      // Reopening a bracket after the top level closed never clears this flag, because the check
      // above returns -1 first.
      ended = depth == 0;
    }
  }
  // Empty input, an unclosed level or an unclosed string all give -1, since ended stays false or
  // inString stays true.
  return ended && !inString ? deepest : -1;
}

// Each test gets its own device root in a fresh temporary directory, so files the tool saves in
// one test are never seen by another.
class NbtoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a writable array and not a
    // string literal.
    char pattern[] = "/tmp/nubrel-nbtool-XXXXXX";
    // An ASSERT in SetUp stops the test before any run uses an empty root.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  // remove_all also deletes whatever the tool and the tests wrote under the root.
  void TearDown() override { fs::remove_all(root_); }

  // NUBREL_TESTS_ROOT comes from the build and points at the checked-in test data.
  std::string Fixture(const std::string& relative) {
    return std::string(NUBREL_TESTS_ROOT) + "/" + relative;
  }
  // Writes the bytes under the root in binary mode, so raw bytes such as \xE9 reach the disk
  // unchanged. The parent folder must already exist, which is why the refresh tests create the
  // Channels folder first.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::string path = root_ + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is handed to nbtool.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string root_;
};

// Usage mistakes are expected to exit with 2 and failures on real input with 1, each with a
// message that names what went wrong.
TEST_F(NbtoolTest, UsageErrorsAndBadInputGetAMessageAndTheirExitCode) {
  const std::string notXml = WriteFile("broken.xml", "this is not a feed");
  struct Row {
    std::string args;
    int exitCode;
    // An empty piece always matches, because find("") returns 0, so that row checks only the exit
    // code.
    std::string said;  // a piece of what the tool must print
  } rows[] = {
      {"", 2, "usage: nbtool"},
      {"no-such-command", 2, "unknown command"},
      {"parse-feed", 2, "usage: nbtool parse-feed"},
      {"parse-feed " + Quote(root_ + "/missing.xml"), 1, "missing.xml"},
      {"parse-feed " + Quote(notXml), 1, "Unable to parse RSS feed"},
      {"parse-date " + Quote("Sun, 05 Oct 08 12:30:00 GMT"), 1, ""},
      {"read-opml " + Quote(notXml), 1, "Unable to parse OPML"},
      {"scan-html " + Quote(root_ + "/missing.html"), 1, "missing.html"},
      {"fetch", 2, "usage: nbtool fetch"},
      {"fetch http://127.0.0.1:1/feed", 1, "\"result\":12029"},  // nothing listens on port 1
      {"refresh --bogus", 2, "usage: nbtool refresh"},
      {"refresh", 1, "no readable subscription list"},
  };
  // SCOPED_TRACE adds the row's arguments to any failure message, so a failing row can be told
  // apart from the others in the table.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    ToolRun run = RunTool(root_, row.args);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.out;
    // The whole output is printed on failure, so the actual message can be compared with the
    // expected piece.
    EXPECT_NE(run.out.find(row.said), std::string::npos) << run.out;
  }
}

// 12:30 at +0200 is 10:30 UTC, so the tool must print the instant converted to UTC and name the
// rfc822 form it recognised.
TEST_F(NbtoolTest, ParseDatePrintsTheUtcTimeItRead) {
  ToolRun run = RunTool(root_, "parse-date " + Quote("Sun 05 Oct 2008 12:30 +0200"));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("2008-10-05T10:30:00"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("rfc822"), std::string::npos) << run.out;
}

// The Windows-1251 fixture needs to parse into a JSON object that has an items key. item-file is
// expected to give back a stored document that starts with a UTF-8 XML declaration.
TEST_F(NbtoolTest, ParseFeedAndItemFileShowWhatTheEngineMadeOfAFeed) {
  ToolRun parsed = RunTool(root_, "parse-feed " + Quote(Fixture("feeds/data/windows1251.xml")));
  ASSERT_EQ(parsed.exitCode, 0) << parsed.out;
  EXPECT_EQ(parsed.out.front(), '{');
  EXPECT_NE(parsed.out.find("\"items\""), std::string::npos) << parsed.out;

  ToolRun stored = RunTool(root_, "item-file " + Quote(Fixture("feeds/data/rss20.xml")));
  ASSERT_EQ(stored.exitCode, 0) << stored.out;
  // rfind with a start position of 0 can only match at the very beginning, so this checks that the
  // output starts with the declaration.
  EXPECT_EQ(stored.out.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << stored.out;
}

// The first document has a bare ampersand, an &nbsp; that XML does not define, a Latin-1 \xE9 byte
// and an unclosed channel, and it must parse as repaired with Café re-encoded as UTF-8 bytes. The
// second must parse without repair. The JSON feed must be reported with the kind name the test
// expects.
TEST_F(NbtoolTest, ParseFeedSaysWhenAFeedHadToBeRepaired) {
  struct Row {
    std::string name;
    std::string bytes;
    std::string said;  // pieces of the JSON
    std::string title;
  } rows[] = {
      {"repaired.xml",
       "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Fish & chips&nbsp;</title>"
       "<item><title>Caf\xE9</title><pubDate>Sun, 05 Oct 08 12:30:00 GMT</pubDate></item>",
       "\"status\": \"OK (repaired)\",\n  \"repaired\": true", "Caf\xC3\xA9"},
      {"sound.xml",
       "<rss version=\"2.0\"><channel><item><title>Plain</title></item></channel></rss>",
       "\"status\": \"OK\",\n  \"repaired\": false", "Plain"},
      {"feed.json",
       "{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": [{\"title\": \"Json\","
       "\"date_published\": \"2008-10-05T12:30:00Z\"}]}",
       "\"kindName\": \"Atom\"", "Json"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun run = RunTool(root_, "parse-feed " + Quote(WriteFile(row.name, row.bytes)));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // The expected pieces include the newline and two-space indent, so they also pin the
    // pretty-printed layout of status and repaired.
    EXPECT_NE(run.out.find(row.said), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"title\": \"" + row.title + "\""), std::string::npos) << run.out;
  }
  // Parses again the repaired.xml the loop left behind. Its two-digit year 08 must come out as
  // 2008, with GMT written as -00:00.
  ToolRun dated = RunTool(root_, "parse-feed " + Quote(root_ + "/repaired.xml"));
  EXPECT_NE(dated.out.find("\"date\": \"2008-10-05T12:30:00-00:00\""), std::string::npos)
      << dated.out;
}

TEST_F(NbtoolTest, ReadOpmlWritesBackWhatItRead) {
  const std::string list = WriteFile(
      "list.opml",
      "<?xml version=\"1.0\"?><opml version=\"1.0\"><head><title>Mine</title></head><body>"
      "<outline text=\"News\"><outline text=\"A &amp; B\" xmlUrl=\"http://example.com/feed\"/>"
      "</outline></body></opml>");
  // stdout is expected to show the decoded text A & B, while the file written with --write must
  // escape the ampersand again as &amp;.
  ToolRun read = RunTool(root_, "read-opml " + Quote(list) + " --write " + Quote(root_ + "/out.opml"));
  ASSERT_EQ(read.exitCode, 0) << read.out;
  EXPECT_NE(read.out.find("A & B"), std::string::npos) << read.out;
  std::ifstream out(root_ + "/out.opml");
  // The extra parentheses around the first iterator stop the line from being read as a function
  // declaration; the pair reads the whole file.
  std::string written((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("<outline text=\"A &amp; B\""), std::string::npos) << written;
  EXPECT_NE(written.find("xmlUrl=\"http://example.com/feed\""), std::string::npos) << written;
}

// shared.opml has bare ampersands, a Latin-1 é and &nbsp;; sound.opml is the same list written
// correctly in UTF-8, with \xC2\xA0 for the no-break space. Only the first should be reported as
// repaired, and both must decode to the same title and address.
TEST_F(NbtoolTest, ReadOpmlSaysWhenAListHadToBeRepaired) {
  const struct {
    std::string name;
    std::string bytes;
    bool repaired;
  } rows[] = {
      {"shared.opml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head><title>News & Views</title></head>"
       "<body><outline text=\"Caf\xE9&nbsp;\" xmlUrl=\"http://example.com/?a=1&b=2\"/></body>"
       "</opml>",
       true},
      {"sound.opml",
       "<opml><head><title>News &amp; Views</title></head><body><outline text=\"Caf\xC3\xA9\xC2\xA0\" "
       "xmlUrl=\"http://example.com/?a=1&amp;b=2\"/></body></opml>",
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = root_ + "/" + row.name + ".out";
    ToolRun run = RunTool(root_, "read-opml " + Quote(WriteFile(row.name, row.bytes)) + " --write " +
                                     Quote(out));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find(std::string("\"repaired\": ") + (row.repaired ? "true" : "false")),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"title\": \"News & Views\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"xmlUrl\": \"http://example.com/?a=1&b=2\""), std::string::npos)
        << run.out;
    // Both give the same list back, which reads without a repair.
    std::ifstream written(out);
    const std::string bytes((std::istreambuf_iterator<char>(written)),
                            std::istreambuf_iterator<char>());
    // The written list holds é and the no-break space as UTF-8 bytes, not as entities.
    EXPECT_NE(bytes.find("<outline text=\"Caf\xC3\xA9\xC2\xA0\" "), std::string::npos) << bytes;
    // Reading the written file again without --write must report no repair, which shows that what
    // the tool writes is well formed.
    ToolRun again = RunTool(root_, "read-opml " + Quote(out));
    ASSERT_EQ(again.exitCode, 0) << again.out;
    EXPECT_NE(again.out.find("\"repaired\": false"), std::string::npos) << again.out;
  }
}

// A hostile list nested far deeper than any reader's folders: the JSON must grow with the
// depth, not with its square, so the indentation stops growing past a depth no real list
// reaches; the first levels keep theirs, and every level opened is closed.
TEST_F(NbtoolTest, ReadOpmlOutputGrowsLinearlyWithTheNesting) {
  // Builds a list with the given number of nested outlines, each closed in reverse order, and
  // returns the read-opml run on it.
  auto readNested = [this](int levels) {
    std::string body;
    for (int i = 0; i < levels; ++i) body += "<outline text=\"x\">";
    for (int i = 0; i < levels; ++i) body += "</outline>";
    const std::string list = WriteFile(
        "nested" + std::to_string(levels) + ".opml",
        "<?xml version=\"1.0\"?><opml version=\"1.0\"><head><title>Deep</title></head><body>" +
            body + "</body></opml>");
    return RunTool(root_, "read-opml " + Quote(list));
  };
  const ToolRun shallow = readNested(300);
  const ToolRun deep = readNested(600);
  // Below, a 2.1 ratio is allowed: with 100000 bytes at 300 levels, 600 levels must stay under
  // 210000. JsonDepth must come to 1202 for 600 levels, and 14 spaces is 7 levels at two spaces
  // each.
  ASSERT_EQ(shallow.exitCode, 0) << shallow.out.substr(0, 2000);
  ASSERT_EQ(deep.exitCode, 0) << deep.out.substr(0, 2000);
  // Twice the levels, about twice the bytes (the square of the depth would make it four times).
  EXPECT_LT(deep.out.size(), shallow.out.size() * 21 / 10)
      << shallow.out.size() << " bytes for 300 levels, " << deep.out.size() << " for 600";
  // The root, its outlines and, for each level, an outline and its children.
  EXPECT_EQ(JsonDepth(deep.out), 2 + 2 * 600);
  // Ordinary depths are indented as always: the third level's fields sit at 7 levels.
  EXPECT_NE(deep.out.find("\n" + std::string(14, ' ') + "\"title\": \"x\",\n" +
                          std::string(14, ' ') + "\"channel\": false,"),
            std::string::npos);
}

// With --fragment and --decode-entities, the tool is expected to print &amp; in the text as a
// plain ampersand.
TEST_F(NbtoolTest, ScanHtmlPrintsOneJsonLinePerHandlerCall) {
  const std::string page = WriteFile("page.html", "<p class=x>Hi &amp; bye</p>");
  ToolRun run = RunTool(root_, "scan-html " + Quote(page) + " --fragment --decode-entities");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  size_t lines = 0;
  // Counts the newlines, since each handler call is expected on its own line.
  for (char c : run.out) lines += c == '\n';
  EXPECT_GE(lines, 3u) << run.out;  // start tag, text, end tag (and the result line)
  EXPECT_NE(run.out.find("Hi & bye"), std::string::npos) << run.out;
}

}  // namespace

namespace {

// The server holds only good.xml, with an entity tag; gone.xml is never routed, so that channel is
// expected to fail on every run.
TEST_F(NbtoolTest, RefreshUpdatesEveryChannelAndThenAsksOnlyForChanges) {
  testsupport::FeedServer server;
  server.Feed("/good.xml",
              "<rss version=\"2.0\"><channel><title>Good</title>"
              "<item><title>One</title><guid>1</guid></item>"
              "<item><title>Two</title><guid>2</guid></item></channel></rss>",
              "\"g1\"");
  ASSERT_TRUE(server.Start());
  // WriteFile does not create folders, so the Channels folder where refresh looks for
  // myChannels.opml is made first.
  fs::create_directories(root_ + "/My Documents/Channels");
  WriteFile("My Documents/Channels/myChannels.opml",
            "<?xml version=\"1.0\"?><opml version=\"1.0\"><head><title>My Channels</title></head>"
            "<body><outline text=\"Good\" title=\"Good\" type=\"rss\" xmlUrl=\"" +
                server.Url("/good.xml") +
                "\"/><outline text=\"Gone\" title=\"Gone\" type=\"rss\" xmlUrl=\"" +
                server.Url("/gone.xml") + "\"/></body></opml>");

  ToolRun cold = RunTool(root_, "refresh");
  ASSERT_EQ(cold.exitCode, 0) << cold.out;
  // The pieces are matched exactly, so key order, the compact form without spaces and the counts
  // of 2 items and 2 new items are all pinned.
  EXPECT_NE(cold.out.find("{\"title\":\"Good\",\"url\":\"" + server.Url("/good.xml") +
                          "\",\"result\":\"updated\",\"status\":\"Success\",\"items\":2,"
                          "\"newItems\":2}"),
            std::string::npos)
      << cold.out;
  EXPECT_NE(cold.out.find("\"result\":\"failed\",\"status\":\"Unable to retrieve RSS feed "),
            std::string::npos)
      << cold.out;
  // The summary counts both channels, one updated and one failed.
  EXPECT_NE(cold.out.find("\"summary\":{\"channels\":2,\"updated\":1,\"unchanged\":0,"
                          "\"failed\":1,\"skipped\":0,\"items\":2,\"newItems\":2,"),
            std::string::npos)
      << cold.out;

  // The second run starts from the files the first one saved.
  ToolRun warm = RunTool(root_, "refresh");
  // The second run must send the entity tag that the first run stored, and report the channel
  // unchanged with no new items.
  ASSERT_EQ(warm.exitCode, 0) << warm.out;
  EXPECT_EQ(server.Header("/good.xml", "If-None-Match"), "\"g1\"");
  EXPECT_NE(warm.out.find("\"result\":\"unchanged\",\"status\":\"Success. No changes.\","
                          "\"items\":2,\"newItems\":0}"),
            std::string::npos)
      << warm.out;

  // The interval has not passed since the last run, so --if-due is expected to skip the channel
  // without a request.
  ToolRun due = RunTool(root_, "refresh --if-due");
  ASSERT_EQ(due.exitCode, 0) << due.out;
  EXPECT_NE(due.out.find("\"title\":\"Good\",\"url\":\"" + server.Url("/good.xml") +
                         "\",\"result\":\"skipped\""),
            std::string::npos)
      << due.out;
  // Two hits: one each from the cold and warm runs, none from this one.
  EXPECT_EQ(server.Hits("/good.xml"), 2);  // the interval had not passed: nothing was asked
}

// Each row is a failure the tool must report without leaving a partial file, plus one success
// whose file must stay.
TEST_F(NbtoolTest, FetchNamesAnHttpStatusOnlyForTheServersOwnAndLeavesNoFileOnFailure) {
  testsupport::FeedServer server;
  server.Feed("/feed.xml", "<rss version=\"2.0\"><channel><title>T</title></channel></rss>");
  // 64 MB and a byte announced: more than a body in memory may hold (-113).
  server.Route("/huge", [](const httplib::Request&, httplib::Response& response) {
    // Announces one byte over 64 MB and writes 4096-byte pieces, so the tool has to refuse from
    // the length or the stream and not wait for the end.
    response.set_content_provider(64 * 1048576 + 1, "application/octet-stream",
                                  [](size_t, size_t, httplib::DataSink& sink) {
                                    const std::string piece(4096, 'h');
                                    return sink.write(piece.data(), piece.size());
                                  });
  });
  // 65 MB once decoded: more than a body in memory may grow to (-114).
  const std::string zeros = testsupport::ZlibGzip(std::string(65 * 1048576, '\0'));
  // Guards against the compression helper failing, which would turn the row into a test of an
  // empty body.
  ASSERT_FALSE(zeros.empty());
  server.Route("/zeros.gz", [zeros](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Encoding", "gzip");
    response.set_content(zeros, "application/octet-stream");
  });
  // 1 MB announced, 64 KB sent, then the server hangs up.
  server.Route("/cut", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1048576, "application/octet-stream",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                    // Writes while the offset is below 65536: offsets 0 through
                                    // 61440 give 16 pieces of 4096, 65536 bytes in all, and
                                    // returning false then ends the response short of the 1 MB
                                    // announced.
                                    if (offset >= 65536) return false;
                                    const std::string piece(4096, 'c');
                                    return sink.write(piece.data(), piece.size());
                                  });
  });
  ASSERT_TRUE(server.Start());
  struct Row {
    std::string args;
    int exitCode;
    std::string said;
    // A device path starting with a backslash maps into the root, so \cut.bin is checked at
    // root_/cut.bin.
    const char* outFile;  // a file --out named, and whether it must be there afterwards
    bool fileStays;
  } rows[] = {
      {"fetch " + Quote(server.Url("/missing")), 1, "\"result\":-404,\"httpStatus\":404,", nullptr,
       false},
      {"fetch " + Quote(server.Url("/huge")), 1, "\"result\":-113,\"httpStatus\":null,", nullptr,
       false},
      {"fetch " + Quote(server.Url("/zeros.gz")), 1, "\"result\":-114,\"httpStatus\":null,",
       nullptr, false},
      {"fetch " + Quote(server.Url("/cut")) + " --out " + Quote("\\cut.bin"), 1,
       "\"result\":12017,\"httpStatus\":null,", "cut.bin", false},
      {"fetch " + Quote(server.Url("/feed.xml")) + " --out " + Quote("\\feed.bin"), 0,
       "\"result\":0,", "feed.bin", true},
  };
  // Only the 404 row carries an httpStatus number; the others, which fail without a server status,
  // must print null.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    ToolRun run = RunTool(root_, row.args);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.out;
    EXPECT_NE(run.out.find(row.said), std::string::npos) << run.out;
    // Rows without --out check nothing on disk.
    if (row.outFile != nullptr) {
      EXPECT_EQ(fs::exists(root_ + "/" + row.outFile), row.fileStays);
    }
  }
}

// Leaves .nbtmp files as a killed save would, next to the list, inside a channel folder and next
// to a log, and then keeps a live writer open on the same device.
TEST_F(NbtoolTest, RefreshSweepsAwayWhatKilledSavesLeftButNotAWriterAtWork) {
  testsupport::FeedServer server;
  server.Feed("/good.xml", "<rss version=\"2.0\"><channel><title>Good</title></channel></rss>", "");
  ASSERT_TRUE(server.Start());
  fs::create_directories(root_ + "/My Documents/Channels/Gone-0000");
  WriteFile("My Documents/Channels/myChannels.opml",
            "<?xml version=\"1.0\"?><opml version=\"1.0\"><body><outline text=\"Good\" "
            "xmlUrl=\"" + server.Url("/good.xml") + "\"/></body></opml>");
  const std::vector<std::string> stale = {
      "My Documents/Channels/myChannels.opml.nbtmp",
      "My Documents/Channels/Gone-0000/Gone-0000.xml.nbtmp",
      "My Documents/Channels/Gone-0000/Gone-0000.properties.nbtmp",
      "My Documents/Good.log.nbtmp",
  };
  // The Gone-0000 folder was created beforehand, because WriteFile does not make folders.
  for (const std::string& name : stale) WriteFile(name, "half a file");
  // A writer of this process, at work on a file of the same device while nbtool runs.
  platform::DeviceConfig config;
  // The device config is pointed at the test root, so the writer's device path resolves inside the
  // same tree nbtool sweeps.
  config.root = root_;
  platform::SetDeviceConfig(config);
  nubrel::BufferedFileWriter busy;
  // Open returns 0 on success; while the writer is open, its work lives in Gone-0000.opml.nbtmp,
  // which the checks below rely on.
  ASSERT_EQ(busy.Open(u"\\My Documents\\Channels\\Gone-0000\\Gone-0000.opml"), 0u);

  ToolRun run = RunTool(root_, "refresh");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  for (const std::string& name : stale) {
    // Every stale temporary file must be gone after the refresh.
    EXPECT_FALSE(fs::exists(root_ + "/" + name)) << name;
  }
  // The open writer's temporary file must survive the sweep, and the real list next to its swept
  // temporary file must stay.
  EXPECT_TRUE(fs::exists(root_ + "/My Documents/Channels/Gone-0000/Gone-0000.opml.nbtmp"));
  EXPECT_TRUE(fs::exists(root_ + "/My Documents/Channels/myChannels.opml"));
  // Closing after nbtool has run must still leave the finished Gone-0000.opml.
  ASSERT_EQ(busy.Close(), 0u);
  EXPECT_TRUE(fs::exists(root_ + "/My Documents/Channels/Gone-0000/Gone-0000.opml"));
}

}  // namespace

// The page links a style sheet by absolute path, a picture by relative path (which resolves to
// /news/pic.png), and another page that depth 0 must not follow.
TEST_F(NbtoolTest, CachePageStoresThePageWithItsPicturesAndListsTheFiles) {
  testsupport::FeedServer server;
  server.Route("/news/story.php", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html><head><link rel=\"stylesheet\" href=\"/s.css\"></head><body>"
                         "<img src=\"pic.png\"><a href=\"/next.html\">next</a></body></html>",
                         "text/html");
  });
  server.Route("/news/pic.png", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("PNG", "image/png");
  });
  server.Route("/s.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("p{}", "text/css");
  });
  ASSERT_TRUE(server.Start());

  ToolRun run = RunTool(root_, "cache-page " + Quote(server.Url("/news/story.php?id=1")) +
                                   " --channel News --depth 0");
  // The checks that follow expect the page stored under the script's name with .html, the PNG
  // named .gif, and three files in all.
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // The page (named after the script, as ".html"), its picture as ".gif" and its style sheet.
  EXPECT_NE(run.out.find("-story.html\",\"host\":"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("-pic.gif\",\"host\":"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("-s.css\",\"host\":"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"stored\":true,\"depth\":0,\"files\":3,"), std::string::npos) << run.out;
  EXPECT_EQ(server.Hits("/next.html"), 0);  // depth 0: linked pages stay on the web
  // rfind picks the last summary line; a depth of 2 means the summary holds exactly one nested
  // level and nothing follows it but white space.
  EXPECT_EQ(JsonDepth(run.out.substr(run.out.rfind("{\"summary\""))), 2);

  // --depth 9 is expected to be refused as a usage error, with exit code 2.
  ToolRun usage = RunTool(root_, "cache-page " + Quote(server.Url("/")) + " --depth 9 --channel N");
  EXPECT_EQ(usage.exitCode, 2) << usage.out;
}
