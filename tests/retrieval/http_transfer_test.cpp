// loadUrl against a scripted cpp-httplib server on 127.0.0.1: bodies into memory and files,
// gzip, conditional requests, status codes, credentials, size limits, abort, code page and the
// trace lines. The HTTP client's own behaviour (redirects, 407, time-outs) is tested with it.
#include "retrieval/http_transfer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "core/trace_log.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "shared/temp_device.h"
#include "support/zlib_gzip.h"

namespace nubrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Gzip(const std::string& data) { return testsupport::ZlibGzip(data); }

std::string FeedText(size_t size) {
  std::string text;
  while (text.size() < size) text += "<item><title>item " + std::to_string(text.size()) + "</title></item>\n";
  // The resize trims whatever the last appended line overshot, so the length is exact even though
  // the numbered lines differ in length; FeedText(50000) therefore ends partway through a line,
  // which does not matter because tests only compare bytes.
  text.resize(size);
  return text;
}

// The headers of the last request each path received.
struct Received {
  // This mutex guards byPath and, by the fixture's use, also lastAuthPath_, escaped_ and
  // gzipBodies_, because handlers run on server threads while the test reads on its own thread.
  std::mutex lock;
  std::map<std::string, httplib::Headers> byPath;
  // A later request to the same path replaces the earlier headers. request.path excludes the
  // query, so "/auth/anna?p=..." is stored under "/auth/anna".
  void Record(const httplib::Request& request) {
    std::lock_guard<std::mutex> hold(lock);
    byPath[request.path] = request.headers;
  }
  // It returns sentinel strings rather than an empty one, so a test can tell a path that was never
  // requested from a header that was not sent.
  std::string Header(const std::string& path, const std::string& name) {
    std::lock_guard<std::mutex> hold(lock);
    auto found = byPath.find(path);
    if (found == byPath.end()) return "<no request>";
    auto header = found->second.find(name);
    return header == found->second.end() ? "<absent>" : header->second;
  }
};

class HttpTransferLoadUrlTest : public ::testing::Test {
 protected:
  // The order matters. Settings are reset before the user agent is set, so the agent survives.
  // Routes are scripted before the server binds. The port is known before any Request builds a
  // URL.
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    ResetSettings();
    ASSERT_TRUE(SetUserAgent(u"NubrelTest/2.5", false));
    ClearTransferAbort();
    Script();
    // bind_to_any_port returns the chosen port, or a negative value on failure, which the next
    // assertion catches.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // listen_after_bind blocks, so it runs on its own thread. The loop then polls every 5 ms, for
    // up to 5 s, until the server reports running, so the first request does not race the
    // listener.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto deadline = Clock::now() + 5s;
    while (!server_.is_running() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(server_.is_running());
  }
  void TearDown() override {
    // This is raised first so the providers behind /slow, /petabyte and the trickle routes return
    // false. Otherwise stop and join could wait on handlers that keep sleeping and writing.
    stopSlow_ = true;
    // The limit override, abort flag and trace log are reset here so one test's changes cannot
    // reach the next.
    SetTransferLimitsForTesting(std::nullopt);
    ClearTransferAbort();
    ResetTraceLog();
    server_.stop();
    if (thread_.joinable()) thread_.join();
    ResetSettings();
  }

  // Handlers run on server worker threads. That is why shared fixture state is touched only under
  // received_.lock, or is atomic, or never changes.
  void Script() {
    server_.Get("/plain", [this](const httplib::Request& q, httplib::Response& r) {
      received_.Record(q);
      r.set_header("ETag", "\"v2\"");
      r.set_header("Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT");
      // The ISO-8859-1 charset is what the validator test expects to come back as code page 1252.
      r.set_content(feed_, "application/rss+xml; charset=ISO-8859-1");
    });
    server_.Get("/chunked", [this](const httplib::Request& q, httplib::Response& r) {
      received_.Record(q);
      // No length is sent. The provider hands out feed_ in pieces of at most 7000 bytes: 50000
      // bytes gives seven full pieces and one of 1000, then done.
      r.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
        if (offset >= feed_.size()) {
          sink.done();
          return true;
        }
        const size_t piece = std::min<size_t>(7000, feed_.size() - offset);
        return sink.write(feed_.data() + offset, piece);
      });
    });
    server_.Get("/gzip", [this](const httplib::Request& q, httplib::Response& r) {
      received_.Record(q);
      // The mixed-case "GZip" still has to be decoded, since the memory test expects this body to
      // equal feed_.
      r.set_header("Content-Encoding", "GZip");
      r.set_content(Gzip(feed_), "application/rss+xml");
    });
    server_.Get("/badgzip", [this](const httplib::Request&, httplib::Response& r) {
      std::string body = Gzip(feed_);
      // XOR on the middle byte leaves the gzip header intact, so decoding fails partway through;
      // the test expects kUrlBadGzip.
      body[body.size() / 2] = static_cast<char>(body[body.size() / 2] ^ 0x55);
      r.set_header("Content-Encoding", "gzip");
      r.set_content(body, "application/rss+xml");
    });
    server_.Get("/compress", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Content-Encoding", "compress");
      // The body is declared with an encoding the client has no decoder for; the test expects
      // result 0 with an empty body.
      r.set_content("\x1f\x9d\x90 not decodable", "application/rss+xml");
    });
    server_.Get("/cond", [this](const httplib::Request& q, httplib::Response& r) {
      received_.Record(q);
      // Only the exact tag "v1" gets 304, and that 304 carries a different ETag, which the test
      // checks is not stored. Any other request gets 200 with no validators.
      if (q.get_header_value("If-None-Match") == "\"v1\"") {
        r.status = 304;
        r.set_header("ETag", "\"v9\"");
        return;
      }
      r.set_content(feed_, "text/xml");
    });
    server_.Get(R"(/status/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
      // The status comes from the path, so /status/404 answers 404 with an error page and an ETag.
      // Tests check that neither reaches the caller on failure, while 226 counts as success.
      r.status = std::stoi(q.matches[1]);
      r.set_header("ETag", "\"error-page\"");
      r.set_content("error page", "text/html");
    });
    server_.Get(R"(/auth/.*)", [this](const httplib::Request& q, httplib::Response& r) {
      received_.Record(q);
      {
        std::lock_guard<std::mutex> hold(received_.lock);
        // The path and the p parameter are joined with '?' so one string shows whether both
        // placeholders were filled.
        lastAuthPath_ = q.path + "?" + q.get_param_value("p");
      }
      r.set_content("ok", "text/plain");
    });
    // A declared length, with bytes produced only as the client reads them.
    auto declared = [](size_t length) {
      // The handler announces the length but writes 4096 'x' bytes per call, whatever the offset.
      // The client is expected to refuse on the declared length alone.
      return [length](const httplib::Request&, httplib::Response& r) {
        r.set_content_provider(length, "application/octet-stream",
                               [](size_t, size_t, httplib::DataSink& sink) {
                                 const std::string piece(4096, 'x');
                                 return sink.write(piece.data(), piece.size());
                               });
      };
    };
    server_.Get("/three-mb", declared(3 * 1048576));
    // One byte over kMaxMemoryBodyBytes, the smallest declared length above the memory cap.
    server_.Get("/above-cap", declared(kMaxMemoryBodyBytes + 1));
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& r) {
      r.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        // /slow sends 11 bytes every 30 ms with no end until stopSlow_ is set, so within a test
        // only an abort ends the transfer.
        if (stopSlow_) return false;
        std::this_thread::sleep_for(30ms);
        return sink.write("slow piece\n", 11);
      });
    });
    server_.Get("/esc/.*", [this](const httplib::Request& q, httplib::Response& r) {
      {
        std::lock_guard<std::mutex> hold(received_.lock);
        // This captures the path and query values as the server decoded them, plus the
        // Authorization header, so the test can compare them with what was typed.
        escaped_ = {q.path, q.get_param_value("cat"), q.get_param_value("u"),
                    q.get_param_value("p"), q.get_header_value("Authorization")};
      }
      r.set_content("ok", "text/plain");
    });
    // Gzip bodies the test puts in gzipBodies_, sent without a length: the end of the
    // connection ends them, as it would a body cut short.
    server_.Get(R"(/gz/(\d+))", [this](const httplib::Request& q, httplib::Response& r) {
      std::string body;
      {
        std::lock_guard<std::mutex> hold(received_.lock);
        // The path's number indexes the bodies ServeGzip stored. The body is copied under the lock
        // so the write below happens without holding it.
        body = gzipBodies_.at(std::stoul(q.matches[1]));
      }
      r.set_header("Content-Encoding", "gzip");
      // With no length, the body is written once and done is called; the closing connection marks
      // the end, so a cut body looks the same as a whole one.
      r.set_content_provider("application/octet-stream", [body](size_t, httplib::DataSink& sink) {
        sink.write(body.data(), body.size());
        sink.done();
        return true;
      });
    });
    // Pieces of `piece` bytes every `every`, `count` of them. Each ends on its own within 5 s,
    // so a transfer that no rule ends still ends its test.
    auto trickle = [this](size_t piece, std::chrono::milliseconds every, size_t count) {
      // Each route stops after piece * count bytes. For example, /long-body writes 40 bytes every
      // 50 ms for 100 pieces, which is 4000 bytes over about 5 s.
      return [this, piece, every, count](const httplib::Request&, httplib::Response& r) {
        r.set_content_provider("application/octet-stream",
                               [this, piece, every, count](size_t offset, httplib::DataSink& sink) {
                                 if (offset >= piece * count) {
                                   sink.done();
                                   return true;
                                 }
                                 if (stopSlow_) return false;
                                 std::this_thread::sleep_for(every);
                                 const std::string bytes(piece, 't');
                                 return sink.write(bytes.data(), bytes.size());
                               });
      };
    };
    server_.Get("/crawl", trickle(1, 150ms, 30));          // about 7 bytes a second
    server_.Get("/long-body", trickle(40, 50ms, 100));      // 800 bytes a second, for 5 s
    server_.Get("/long-download", trickle(20, 50ms, 30));  // 600 bytes over 1.5 s
    // A length announced and never sent: 64 KB, then the server hangs up.
    server_.Get("/cut-64mb", [](const httplib::Request&, httplib::Response& r) {
      r.set_content_provider(64 * 1048576, "application/octet-stream",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               // After 16 writes of 4096 bytes (65536), returning false drops the
                               // connection although 64 MB were announced. The test expects a
                               // connection-closed error and the file's size restored.
                               if (offset >= 65536) return false;
                               const std::string piece(4096, 'c');
                               return sink.write(piece.data(), piece.size());
                             });
    });
    server_.Get("/petabyte", [this](const httplib::Request&, httplib::Response& r) {
      // The response announces 2^50 bytes, which the test expects to end as disk full. The
      // provider keeps writing until stopSlow_ is set, so the client must stop on its own.
      r.set_content_provider(uint64_t{1} << 50, "application/octet-stream",
                             [this](size_t, size_t, httplib::DataSink& sink) {
                               if (stopSlow_) return false;
                               const std::string piece(4096, 'p');
                               return sink.write(piece.data(), piece.size());
                             });
    });
  }

  // A new gzip body for /gz/N; returns its path.
  std::string ServeGzip(std::string body) {
    // The body is pushed under the lock because the /gz handler reads gzipBodies_ on a server
    // thread. Each path indexes by position, so earlier paths stay valid as more bodies are added.
    std::lock_guard<std::mutex> hold(received_.lock);
    gzipBodies_.push_back(std::move(body));
    return "/gz/" + std::to_string(gzipBodies_.size() - 1);
  }

  UrlRequest Request(const std::string& path) const {
    UrlRequest request;
    // The URL targets the loopback port chosen in SetUp. Everything else in the request stays
    // default, so tests set user and password themselves.
    request.url = platform::FromUtf8("http://127.0.0.1:" + std::to_string(port_) + path);
    return request;
  }

  platform::FileHandle OpenOut(const std::u16string& path) {
    // The handle is read-write with no sharing, so the test reads the file through its host path
    // only after Close.
    return platform::OpenFile(path, platform::kAccessRead | platform::kAccessWrite,
                              platform::kShareNone, platform::Disposition::kCreateAlways);
  }

  // Device paths such as "\\out.bin" are read and written on the host through device_.Host.
  testing::TempDevice device_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  Received received_;
  std::string lastAuthPath_;
  struct EscapedSeen {
    std::string path, cat, u, p, authorization;
  } escaped_;                           // the last /esc/ request, guarded by received_.lock
  std::vector<std::string> gzipBodies_;  // guarded by received_.lock
  // This is atomic because provider threads read it while TearDown sets it.
  std::atomic<bool> stopSlow_{false};
  // The body is 50000 bytes, fixed for the fixture's lifetime, so handlers read it without a lock.
  const std::string feed_ = FeedText(50000);
};

// ---- Bodies ----

TEST_F(HttpTransferLoadUrlTest, BodyArrivesWholeIntoMemoryAndIntoAFile) {
  // The same checks run for a body with a length, a chunked body and a gzip body.
  for (const char* path : {"/plain", "/chunked", "/gzip"}) {
    SCOPED_TRACE(path);
    std::string body;
    uint64_t bytes = 0;
    std::vector<int32_t> percents;
    const TransferProgress progress = [&percents](int32_t percent) {
      percents.push_back(percent);
      return true;
    };
    // The arguments after body are last-modified, ETag, code page, byte count and progress. For
    // /gzip, bytes is expected to be the decoded size, not the compressed one.
    ASSERT_EQ(loadUrlToMemory(Request(path), body, nullptr, nullptr, nullptr, &bytes, progress), 0);
    EXPECT_EQ(body, feed_);
    EXPECT_EQ(bytes, feed_.size());
    ASSERT_FALSE(percents.empty());
    if (std::string(path) == "/chunked") {
      EXPECT_EQ(percents.back(), 50);  // no length known
    } else {
      EXPECT_EQ(percents.back(), 100);
    }
    // Into a file: an older, longer content must not survive past the new body.
    testing::WriteHostFile(device_.Host("out.bin"), std::string(200000, 'o'));
    platform::FileHandle file = OpenOut(u"\\out.bin");
    ASSERT_TRUE(file.IsOpen());
    bytes = 0;
    ASSERT_EQ(loadUrlToFile(Request(path), file, 0, &bytes), 0);
    file.Close();
    const std::string stored = testing::ReadHostFile(device_.Host("out.bin"));
    // A file transfer never asks for gzip, so even /gzip's body would arrive as sent.
    if (std::string(path) == "/gzip") {
      EXPECT_EQ(stored, Gzip(feed_));
    } else {
      EXPECT_EQ(stored, feed_);
    }
    // The file count equals what was stored, so for /gzip it counts the compressed bytes.
    EXPECT_EQ(bytes, stored.size());
  }
  EXPECT_EQ(received_.Header("/gzip", "Accept-Encoding"), "<absent>");  // the file transfer's
  // This confirms that the user agent set in SetUp reaches the server.
  EXPECT_EQ(received_.Header("/chunked", "User-Agent"), "NubrelTest/2.5");
}

TEST_F(HttpTransferLoadUrlTest, UndecodableEncodingsGiveNoBody) {
  std::string body = "stale";
  OptionalText etag = u"\"keep\"";
  // A failed decode gives kUrlBadGzip, clears the "stale" body and leaves the caller's ETag
  // untouched.
  EXPECT_EQ(loadUrlToMemory(Request("/badgzip"), body, nullptr, &etag), kUrlBadGzip);
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(etag, OptionalText(u"\"keep\""));
  // An encoding the client cannot decode is not an error code here; the body is simply left empty.
  EXPECT_EQ(loadUrlToMemory(Request("/compress"), body, nullptr, nullptr), 0);
  EXPECT_TRUE(body.empty());
}

// The body's last four bytes as gzip's declared size (ISIZE) would read them.
uint32_t LastFourBytes(const std::string& body, size_t end) {
  uint32_t value = 0;
  // The loop reads bytes end-4 to end-1 as little-endian: the byte at end-1 becomes the most
  // significant. For example, bytes 01 02 03 04 give 0x04030201.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(body[end - 4 + i]);
  return value;
}

// The first length, from the middle on, at which the cut body's last four bytes read as a size
// that `fits`; 0 when there is none.
size_t CutWhere(const std::string& body,
                const std::function<bool(uint64_t isize, uint64_t cut)>& fits) {
  // The scan starts at half the length and stays more than 8 bytes short of the end, so every cut
  // lacks gzip's real 8-byte trailer and its last four bytes are compressed data.
  for (size_t cut = body.size() / 2; cut + 8 < body.size(); ++cut) {
    if (fits(LastFourBytes(body, cut), cut)) return cut;
  }
  return 0;
}

TEST_F(HttpTransferLoadUrlTest, GzipBodyCutShortIsUndecodableNotAMemoryFailure) {
  const uint64_t cap = kMaxMemoryBodyBytes;
  const std::string feedBody = Gzip(feed_);
  // The fixed seed makes the noise, and so the cuts found, the same on every run. Random bytes
  // compress poorly, giving the long gzip body the second search needs.
  std::mt19937 random(9);
  std::string noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string noiseBody = Gzip(noise);
  // A cut whose last bytes claim more than any gzip body of that length can hold, and one
  // whose claim is possible but above the memory cap: only decoding shows the body is broken.
  const size_t impossible = CutWhere(feedBody, [&](uint64_t isize, uint64_t cut) {
    // This uses 1032 times the cut length as the most that a body of that length can expand to, as
    // the comment above describes.
    return isize > cap && isize > 1032 * cut;
  });
  const size_t plausible = CutWhere(noiseBody, [&](uint64_t isize, uint64_t cut) {
    return isize > cap && isize <= 1032 * cut;
  });
  // If either search finds no cut, the test stops here rather than serving an empty body.
  ASSERT_GT(impossible, 0u);
  ASSERT_GT(plausible, 0u);
  struct Row {
    const char* name;
    std::string body;
    int32_t result;
  };
  const Row rows[] = {
      {"feed cut short", feedBody.substr(0, impossible), kUrlBadGzip},
      {"large body cut short", noiseBody.substr(0, plausible), kUrlBadGzip},
      // Whole, and really larger than a body in memory may grow: still the memory code.
      {"65 MB of zeros", Gzip(std::string(65 * 1048576, '\0')), kUrlNoMemoryToGrow},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string body = "stale";
    // Each row gets its own /gz/N path, and "stale" must be cleared on every failure.
    EXPECT_EQ(loadUrlToMemory(Request(ServeGzip(row.body)), body, nullptr, nullptr), row.result);
    EXPECT_TRUE(body.empty());
  }
}

// ---- Validators and request headers ----

TEST_F(HttpTransferLoadUrlTest, ConditionalRequestAnsweredNotModifiedKeepsValidators) {
  OptionalText etag = u"\"v1\"";
  OptionalText lastModified = u"Mon, 30 Nov 2026 08:00:00 GMT";
  std::string body = "old";
  // /cond answers 304 to the "v1" tag, giving kUrlNotModified with the body cleared. Both
  // validators stay as sent, even though the 304 carried ETag "v9".
  EXPECT_EQ(loadUrlToMemory(Request("/cond"), body, &lastModified, &etag), kUrlNotModified);
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(etag, OptionalText(u"\"v1\""));
  EXPECT_EQ(lastModified, OptionalText(u"Mon, 30 Nov 2026 08:00:00 GMT"));
  EXPECT_EQ(received_.Header("/cond", "If-None-Match"), "\"v1\"");
  EXPECT_EQ(received_.Header("/cond", "If-Modified-Since"), "Mon, 30 Nov 2026 08:00:00 GMT");
  // A transfer into memory asks for gzip, unlike the file transfer checked in the first test.
  EXPECT_EQ(received_.Header("/cond", "Accept-Encoding"), "gzip, identity");
  EXPECT_EQ(received_.Header("/cond", "User-Agent"), "NubrelTest/2.5");

  // Success stores the answer's validators, and only those it has.
  etag = u"\"old\"";
  EXPECT_EQ(loadUrlToMemory(Request("/cond"), body, &lastModified, &etag), 0);
  EXPECT_EQ(etag, OptionalText(u"\"old\""));  // /cond sends no ETag with 200
  int32_t codePage = 0;
  // /plain sends both validators and an ISO-8859-1 charset. Both validators replace the caller's
  // values, and the charset yields 1252. The next check shows the request went out with "old".
  EXPECT_EQ(loadUrlToMemory(Request("/plain"), body, &lastModified, &etag, &codePage), 0);
  EXPECT_EQ(etag, OptionalText(u"\"v2\""));
  EXPECT_EQ(lastModified, OptionalText(u"Tue, 01 Dec 2026 10:00:00 GMT"));
  EXPECT_EQ(codePage, 1252);
  EXPECT_EQ(received_.Header("/plain", "If-None-Match"), "\"old\"");
}

TEST_F(HttpTransferLoadUrlTest, StatusCodesBecomeNegativeResultsWithoutBodyOrValidators) {
  for (int status : {404, 410, 500, 503}) {
    SCOPED_TRACE(status);
    std::string body;
    OptionalText etag = u"\"mine\"";
    uint64_t bytes = 77;
    // Here loadUrl takes a body pointer and then a file pointer. The result is the negated status,
    // so 404 gives -404. The unchanged 77 shows a failed transfer writes no byte count.
    EXPECT_EQ(loadUrl(Request("/status/" + std::to_string(status)), &body, nullptr, nullptr, &etag,
                      nullptr, &bytes, 0, {}),
              -status);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(etag, OptionalText(u"\"mine\""));
    EXPECT_EQ(bytes, 77u);
  }
  std::string body;
  // A 2xx code other than 200 counts as success, and its body is returned.
  EXPECT_EQ(loadUrl(Request("/status/226"), &body, nullptr, nullptr, nullptr, nullptr, nullptr, 0, {}), 0);
  EXPECT_EQ(body, "error page");
}

TEST_F(HttpTransferLoadUrlTest, PlaceholdersAreFilledAndAuthorizationSent) {
  // The <username> and <password> placeholders are expected to be filled from request.user and
  // request.password.
  UrlRequest request = Request("/auth/<username>?p=<password>");
  request.user = u"anna";
  request.password = u"s3cret";
  std::string body;
  ASSERT_EQ(loadUrlToMemory(request, body, nullptr, nullptr), 0);
  {
    std::lock_guard<std::mutex> hold(received_.lock);
    EXPECT_EQ(lastAuthPath_, "/auth/anna?s3cret");
  }
  // Basic credentials are sent as well. They are looked up under "/auth/anna" because Record keys
  // by path without the query.
  EXPECT_EQ(received_.Header("/auth/anna", "Authorization"), "Basic YW5uYTpzM2NyZXQ=");
}

TEST_F(HttpTransferLoadUrlTest, AddressesGoOutEscapedAndStayAsTyped) {
  const std::string site = "http://127.0.0.1:" + std::to_string(port_);
  struct Row {
    std::string url;  // as typed
    OptionalText user, password;
    EscapedSeen seen;
  };
  // The rows cover a space in the path, a space in a query value, placeholders in the user-info
  // part, and values holding @, &, = and #. The server must see these back as typed.
  const Row rows[] = {
      {site + "/esc/ok 1", std::nullopt, std::nullopt, {"/esc/ok 1", "", "", "", ""}},
      {site + "/esc/news?cat=World News", std::nullopt, std::nullopt,
       {"/esc/news", "World News", "", "", ""}},
      {"http://<username>:<password>@127.0.0.1:" + std::to_string(port_) + "/esc/private",
       u"John Smith", u"s3cret", {"/esc/private", "", "", "", "Basic Sm9obiBTbWl0aDpzM2NyZXQ="}},
      {site + "/esc/q?u=<username>&p=<password>", u"Ann Lee@home", u"a&b=c#d",
       {"/esc/q", "", "Ann Lee@home", "a&b=c#d", "Basic QW5uIExlZUBob21lOmEmYj1jI2Q="}},
  };
  ASSERT_EQ(TraceOpen(u"\\trace.log"), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    UrlRequest request;
    request.url = platform::FromUtf8(row.url);
    request.user = row.user;
    request.password = row.password;
    std::string body;
    EXPECT_EQ(loadUrlToMemory(request, body, nullptr, nullptr), 0);
    EXPECT_EQ(body, "ok");
    // The caller's url is still as typed, placeholders included, after the transfer.
    EXPECT_EQ(request.url, OptionalText(platform::FromUtf8(row.url)));
    std::lock_guard<std::mutex> hold(received_.lock);
    EXPECT_EQ(escaped_.path, row.seen.path);
    EXPECT_EQ(escaped_.cat, row.seen.cat);
    EXPECT_EQ(escaped_.u, row.seen.u);
    EXPECT_EQ(escaped_.p, row.seen.p);
    EXPECT_EQ(escaped_.authorization, row.seen.authorization);
    // Clearing here lets a row whose request never reached the handler show empty fields, not the
    // previous row's.
    escaped_ = {};
  }
  TraceClose();
  // The trace names each address as it was typed.
  const std::string log = testing::ReadHostFile(device_.Host("trace.log"));
  for (const Row& row : rows) {
    // Each logged URL line holds the address as typed, placeholders included.
    EXPECT_NE(log.find("URL : " + row.url + "\n"), std::string::npos) << log;
  }
}

TEST_F(HttpTransferLoadUrlTest, MissingOrEmptyAddressAndBadTargets) {
  std::string body;
  UrlRequest request;
  // An unset url and an empty one both give kUrlNoAddress.
  EXPECT_EQ(loadUrlToMemory(request, body, nullptr, nullptr), kUrlNoAddress);
  request.url = u"";
  EXPECT_EQ(loadUrlToMemory(request, body, nullptr, nullptr), kUrlNoAddress);
  platform::FileHandle file;
  // A body and a file together give kErrorInvalidParameter, and so does passing neither.
  EXPECT_EQ(loadUrl(Request("/plain"), &body, &file, nullptr, nullptr, nullptr, nullptr, 0, {}),
            platform::kErrorInvalidParameter);
  EXPECT_EQ(loadUrl(Request("/plain"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, {}),
            platform::kErrorInvalidParameter);
}

// ---- Limits ----

TEST_F(HttpTransferLoadUrlTest, DeclaredLengthsBeyondTheLimitsAreRefusedBeforeReading) {
  testing::WriteHostFile(device_.Host("big.bin"), "previous");
  // kOpenExisting keeps "previous" in the file, so the check below shows the refused transfer did
  // not touch it.
  platform::FileHandle file = platform::OpenFile(u"\\big.bin", platform::kAccessWrite,
                                                 platform::kShareNone, platform::Disposition::kOpenExisting);
  ASSERT_TRUE(file.IsOpen());
  // With 2 as the third argument, the 3 MB declared length is refused with kUrlTooLarge.
  EXPECT_EQ(loadUrlToFile(Request("/three-mb"), file, 2), kUrlTooLarge);
  file.Close();
  EXPECT_EQ(testing::ReadHostFile(device_.Host("big.bin")), "previous");

  std::string body;
  const auto started = Clock::now();
  EXPECT_EQ(loadUrlToMemory(Request("/above-cap"), body, nullptr, nullptr), kUrlNoBuffer);
  EXPECT_TRUE(body.empty());
  // Capacity below 1 MB shows no buffer was reserved from the declared length. The 20 s bound
  // shows the endless stream was not read.
  EXPECT_LT(body.capacity(), size_t{1} << 20);  // nothing was allocated for it
  EXPECT_LT(Clock::now() - started, 20s);
}

TEST_F(HttpTransferLoadUrlTest, FileTransferNeverKeepsSpaceForBytesThatDidNotArrive) {
  struct Row {
    const char* name;
    const char* path;
    std::string before;  // the file's content when the transfer starts
    int32_t result;
    uint64_t sizeAfter;
  };
  // Announced but cut short, the file returns to its earlier size, 0 or 8 bytes. A successful
  // transfer replaces a longer content completely.
  const Row rows[] = {
      {"64 MB announced, 64 KB sent, into a new file", "/cut-64mb", "",
       static_cast<int32_t>(platform::kErrorInternetConnectionClosed), 0},
      {"the same into a file that had 8 bytes", "/cut-64mb", "previous",
       static_cast<int32_t>(platform::kErrorInternetConnectionClosed), 8},
      {"more announced than the disk holds", "/petabyte", "",
       static_cast<int32_t>(platform::kErrorDiskFull), 0},
      {"success over an older, longer content", "/chunked", std::string(200000, 'o'), 0,
       feed_.size()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::WriteHostFile(device_.Host("download.bin"), row.before);
    platform::FileHandle file = platform::OpenFile(u"\\download.bin",
                                                   platform::kAccessRead | platform::kAccessWrite,
                                                   platform::kShareNone,
                                                   platform::Disposition::kOpenExisting);
    ASSERT_TRUE(file.IsOpen());
    const auto started = Clock::now();
    EXPECT_EQ(loadUrlToFile(Request(row.path), file, 0), row.result);
    EXPECT_LT(Clock::now() - started, 20s);
    file.Close();
    // The size is read on the host after Close, so it reflects what stayed on disk.
    EXPECT_EQ(std::filesystem::file_size(device_.Host("download.bin")), row.sizeAfter);
    if (row.result == 0) {
      EXPECT_EQ(testing::ReadHostFile(device_.Host("download.bin")), feed_);
    }
  }
}

TEST_F(HttpTransferLoadUrlTest, CrawlingTransfersEndByTheLowestSpeedOrTheMemoryDeadline) {
  // The limits' shape with short spans: 10 bytes a second over 600 ms; 700 ms for a transfer
  // into memory, none into a file.
  SetTransferLimitsForTesting(TransferLimits{10, 600ms, 700ms, 0ms});
  struct Row {
    const char* name;
    const char* path;
    bool intoFile;
    int32_t result;
    std::chrono::milliseconds atLeast;
    size_t bytes;  // what a file holds afterwards
  };
  const Row rows[] = {
      {"a long body into memory: the deadline", "/long-body", false, kUrlTimedOut, 650ms, 0},
      {"a long download into a file outlasts it", "/long-download", true, 0, 1400ms, 600},
      {"a crawl into a file: the lowest speed", "/crawl", true, kUrlTimedOut, 600ms, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto started = Clock::now();
    int32_t result = 0;
    if (row.intoFile) {
      platform::FileHandle file = OpenOut(u"\\crawl.bin");
      ASSERT_TRUE(file.IsOpen());
      result = loadUrlToFile(Request(row.path), file, 0);
    } else {
      std::string body;
      result = loadUrlToMemory(Request(row.path), body, nullptr, nullptr);
      EXPECT_TRUE(body.empty());
    }
    const auto took = Clock::now() - started;
    EXPECT_EQ(result, row.result);
    EXPECT_GE(took, row.atLeast);
    // Staying under 4 s shows a limit ended the transfer, not the trickle's own end; /crawl alone
    // would take 4.5 s.
    EXPECT_LT(took, 4s);
    if (row.intoFile) {
      EXPECT_EQ(testing::ReadHostFile(device_.Host("crawl.bin")), std::string(row.bytes, 't'));
    }
  }
}

// ---- Abort ----

TEST_F(HttpTransferLoadUrlTest, AbortDuringASlowBodyEndsTheTransfer) {
  for (bool intoFile : {false, true}) {
    SCOPED_TRACE(intoFile ? "file" : "memory");
    // The flag stays raised after the first pass, so it must be cleared before each pass.
    ClearTransferAbort();
    // /slow never ends by itself, so only the abort raised after 200 ms can end the transfer.
    std::thread stopper([] {
      std::this_thread::sleep_for(200ms);
      RaiseTransferAbort();
    });
    std::string body;
    platform::FileHandle file = OpenOut(u"\\slow.bin");
    const auto started = Clock::now();
    const int32_t result = intoFile ? loadUrlToFile(Request("/slow"), file, 0)
                                    : loadUrlToMemory(Request("/slow"), body, nullptr, nullptr);
    stopper.join();
    EXPECT_EQ(result, kUrlAborted);
    EXPECT_TRUE(body.empty());
    EXPECT_LT(Clock::now() - started, 10s);
  }
  // A progress callback that refuses ends it the same way.
  ClearTransferAbort();
  std::string body;
  EXPECT_EQ(loadUrlToMemory(Request("/slow"), body, nullptr, nullptr, nullptr, nullptr,
                            [](int32_t) { return false; }),
            kUrlAborted);
}

// ---- Trace ----

TEST_F(HttpTransferLoadUrlTest, TraceLinesRecordTheTransferSteps) {
  ASSERT_EQ(TraceOpen(u"\\trace.log"), 0u);
  std::string body;
  // The gzip transfer should log both the compressed and decompressed sizes. The later calls
  // should log -404 and the missing address.
  ASSERT_EQ(loadUrlToMemory(Request("/gzip"), body, nullptr, nullptr), 0);
  EXPECT_EQ(loadUrlToMemory(Request("/status/404"), body, nullptr, nullptr), -404);
  UrlRequest none;
  EXPECT_EQ(loadUrlToMemory(none, body, nullptr, nullptr), kUrlNoAddress);
  TraceClose();
  const std::string log = testing::ReadHostFile(device_.Host("trace.log"));
  // The compressed size is computed the same way the server built the /gzip body, so the logged
  // number can be matched.
  const std::string gzipSize = std::to_string(Gzip(feed_).size());
  // The lines are matched exactly, including their spacing.
  for (const std::string& line :
       {"URL : http://127.0.0.1:" + std::to_string(port_) + "/gzip\n", std::string("HTTP code :  [200]\n"),
        "decompress source :  [" + gzipSize + "]\n", "decompress dest   :  [" + std::to_string(feed_.size()) + "]\n",
        "retrieved bytes :  [" + std::to_string(feed_.size()) + "]\n", std::string("LoadURL returned  [-404]\n"),
        std::string("URL is NULL\n")}) {
    SCOPED_TRACE(line);
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
}

// ---- Connection ----

TEST_F(HttpTransferLoadUrlTest, ConnectionFollowsTheDeviceOfflineSetting) {
  // connectNetwork should add exactly one live connection, and releaseNetwork should close the
  // handle and return the count to where it was.
  const size_t before = platform::LiveConnectionCount();
  platform::NetworkConnection connection = connectNetwork();
  EXPECT_TRUE(connection.IsOpen());
  EXPECT_EQ(platform::LiveConnectionCount(), before + 1);
  releaseNetwork(connection);
  EXPECT_FALSE(connection.IsOpen());
  EXPECT_EQ(platform::LiveConnectionCount(), before);

  platform::DeviceConfig config = platform::Device();
  config.offline = true;
  // With the device offline, connecting fails and the trace records the error code. Releasing the
  // unopened connection is still allowed.
  platform::SetDeviceConfig(config);
  ASSERT_EQ(TraceOpen(u"\\trace.log"), 0u);
  platform::NetworkConnection refused = connectNetwork();
  TraceClose();
  EXPECT_FALSE(refused.IsOpen());
  releaseNetwork(refused);  // harmless
  EXPECT_NE(testing::ReadHostFile(device_.Host("trace.log")).find("InitURL : Establish failed : error =  [2250]"),
            std::string::npos);
}

}  // namespace
}  // namespace nubrel
