// Tests of the HTTP client against cpp-httplib servers on 127.0.0.1 in this process, and raw
// loopback sockets for servers that stay silent, hang up or refuse. Each test checks what the
// server received as well as what the caller was given.
#include "platform/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---- Test servers ----

// An httplib server on an ephemeral loopback port, run on its own thread for the test.
class LocalServer {
 public:
  LocalServer() = default;
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
  // Stop comes before join because listen_after_bind keeps the serving thread busy until stop is
  // called, so joining first would hang; when Start failed before creating the thread, joinable is
  // false and the join is skipped.
  ~LocalServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server& server() { return server_; }

  // Binds and starts serving; false when the server did not come up within 5 s.
  bool Start() {
    // Binding to port 0 lets the kernel choose a free port, so parallel tests do not collide; a
    // port of zero or below means the bind failed, and no serving thread is started.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    // The thread captures this, so the object must not move or be copied while it runs, which is
    // why copying is deleted.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto deadline = Clock::now() + 5s;
    while (!server_.is_running() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return server_.is_running();
  }

  int port() const { return port_; }
  // The path is appended as given, so it must begin with "/" and may carry a query string.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// A listening socket on an ephemeral loopback port that never accepts: the kernel completes
// the connection, and the server then says nothing.
class SilentListener {
 public:
  // Until every step succeeds, port_ stays 0, and tests check for that with ASSERT_GT before using
  // the listener; fd_ may still be open after a failed bind and is closed by the destructor.
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port is left zero by the value-initialisation above, so bind picks an ephemeral port
    // that getsockname then reads back into the same struct.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The checks short-circuit in order, so bind is never tried on a failed socket; a backlog of 4
    // lets the kernel finish handshakes that are never accepted.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    // getsockname writes the port in network byte order; ntohs turns it into the host order used
    // in URLs.
    port_ = ntohs(address.sin_port);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  ~SilentListener() {
    if (fd_ >= 0) close(fd_);
  }

  int fd() const { return fd_; }
  int port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on which nothing listens: bound once to learn a free number, then closed.
int UnusedPort() {
  // The probe closes its socket on return, so the port is free again; a connect to it is then
  // expected to be refused, though another process could take the number in between; 0 comes back
  // if the probe failed to bind.
  SilentListener probe;
  return probe.port();
}

// What a handler saw, read by the test after the transfer.
struct Seen {
  // Handlers run on the server's threads while the test thread reads, so every access goes through
  // this mutex.
  std::mutex lock;
  std::vector<httplib::Request> requests;  // guarded by `lock`

  void Add(const httplib::Request& request) {
    std::lock_guard<std::mutex> guard(lock);
    requests.push_back(request);
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock);
    requests.clear();
  }
  // Returns a copy, so the test inspects requests without holding the lock while handlers may
  // still add more.
  std::vector<httplib::Request> All() {
    std::lock_guard<std::mutex> guard(lock);
    return requests;
  }
};

// ---- Caller side ----

// Everything a transfer gave back to its caller.
struct Outcome {
  // Overwritten with HttpTransfer's return value; the default only stands while the transfer is
  // running.
  DeviceError result = kErrorSuccess;
  int responses = 0;  // calls of onResponse
  HttpResponse response;
  std::string body;
  // Counts onData calls, which need not match the server's separate writes, since received bytes
  // may be merged or split.
  int pieces = 0;
};

// Wraps onResponse and onData so every call is recorded, then forwarded to the caller's own
// callback if one was set, otherwise the transfer continues; shouldAbort passes through untouched.
Outcome Transfer(const HttpRequest& request, HttpCallbacks callbacks = {}) {
  Outcome outcome;
  // The caller's callback is copied out before the field is replaced; a wrapper that read
  // callbacks.onResponse itself would call itself.
  auto onResponse = callbacks.onResponse;
  // outcome is captured by reference, so these wrappers are valid only while HttpTransfer runs
  // inside this call.
  callbacks.onResponse = [&outcome, onResponse](const HttpResponse& response) {
    ++outcome.responses;
    outcome.response = response;
    return onResponse ? onResponse(response) : HttpNext::kContinue;
  };
  auto onData = callbacks.onData;
  callbacks.onData = [&outcome, onData](const char* data, size_t size) {
    ++outcome.pieces;
    outcome.body.append(data, size);
    return onData ? onData(data, size) : HttpNext::kContinue;
  };
  outcome.result = HttpTransfer(request, callbacks);
  return outcome;
}

// The 5 s connect and idle limits bound every test that does not set its own; the method is left
// unset, and the header test sees it arrive as GET.
HttpRequest GetRequest(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.connectTimeout = 5000ms;
  request.idleTimeout = 5s;
  return request;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // unsetenv changes the whole process's environment, so this also holds for servers and threads
  // started later in the test.
  void SetUp() override {
    // The host's proxy variables must not reroute loopback requests.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      unsetenv(name);
    }
    // The server starts with no routes; each test registers its handlers afterwards.
    ASSERT_TRUE(server_.Start());
  }

  LocalServer server_;
  Seen seen_;
};

// ---- Answers and their headers ----

TEST_F(HttpClientTest, HttpClientReportsStatusAndHeadersOfInterest) {
  // The 16-byte content gives a Content-Length of 16, which the first row expects as
  // contentLength.
  server_.server().Get("/sized", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("ETag", "\"abc\"");
    res.set_header("Last-Modified", "Wed, 01 Jan 2025 10:00:00 GMT");
    res.set_content("<rss>sized</rss>", "text/xml; charset=ISO-8859-1");
  });
  server_.server().Get("/unsized", [](const httplib::Request&, httplib::Response& res) {
    // No length: the body runs until the server closes the connection.
    res.set_content_provider("application/rss+xml",
                             [](size_t offset, httplib::DataSink& sink) {
                               // Writes the 18 bytes only at offset 0, so a repeated call of the
                               // provider cannot duplicate the body before done() ends it.
                               if (offset == 0) sink.write("<rss>unsized</rss>", 18);
                               sink.done();
                               return true;
                             });
  });
  struct Row {
    const char* path;
    int64_t length;
    const char* type;
    const char* etag;
    const char* lastModified;
    const char* body;
  };
  const Row rows[] = {
      {"/sized", 16, "text/xml; charset=ISO-8859-1", "\"abc\"", "Wed, 01 Jan 2025 10:00:00 GMT",
       "<rss>sized</rss>"},
      {"/unsized", -1, "application/rss+xml", "", "", "<rss>unsized</rss>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const Outcome outcome = Transfer(GetRequest(server_.Url(row.path)));
    EXPECT_EQ(outcome.result, kErrorSuccess);
    EXPECT_EQ(outcome.responses, 1);
    EXPECT_EQ(outcome.response.status, 200);
    EXPECT_EQ(outcome.response.contentLength, row.length);
    EXPECT_EQ(outcome.response.contentType, row.type);
    EXPECT_EQ(outcome.response.etag, row.etag);
    EXPECT_EQ(outcome.response.lastModified, row.lastModified);
    EXPECT_EQ(outcome.body, row.body);
  }
}

TEST_F(HttpClientTest, HttpClientGivesOtherStatusesAsTheAnswer) {
  server_.server().Get("/status", [](const httplib::Request& req, httplib::Response& res) {
    // The status comes from the "code" query parameter; a 304 gets no content, so its row expects
    // an empty body.
    res.status = std::stoi(req.get_param_value("code"));
    if (res.status != 304) res.set_content("page " + req.get_param_value("code"), "text/html");
  });
  struct Row {
    int status;
    const char* body;
  };
  // Every status, including 4xx, 5xx and the uncommon 226, is expected as success with one answer:
  // the client hands the status over instead of turning it into an error.
  const Row rows[] = {{304, ""}, {404, "page 404"}, {410, "page 410"}, {500, "page 500"},
                      {503, "page 503"}, {226, "page 226"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    const std::string url = server_.Url("/status?code=" + std::to_string(row.status));
    const Outcome outcome = Transfer(GetRequest(url));
    EXPECT_EQ(outcome.result, kErrorSuccess);
    EXPECT_EQ(outcome.responses, 1);
    EXPECT_EQ(outcome.response.status, row.status);
    EXPECT_EQ(outcome.body, row.body);
  }
}

TEST_F(HttpClientTest, HttpClientLeavesAGzipBodyUndecoded) {
  // A gzip header and bytes that are no valid deflate data: any decoding would fail or alter
  // them, so only an untouched body matches.
  const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x00\xff\x01\x02", 14);
  server_.server().Get("/gz", [&](const httplib::Request& req, httplib::Response& res) {
    seen_.Add(req);
    res.set_header("Content-Encoding", "gzip");
    // A type the server library never compresses on its own, so the bytes are ours alone.
    res.set_content(gzipped, "application/octet-stream");
  });
  HttpRequest request = GetRequest(server_.Url("/gz"));
  // The client adds no Accept-Encoding of its own here; the header reaches the server only through
  // headerBlock, as the check at the end shows.
  request.headerBlock = "Accept-Encoding: gzip, identity\r\n";
  const Outcome outcome = Transfer(request);
  EXPECT_EQ(outcome.result, kErrorSuccess);
  // The encoding is reported, yet the body must match byte for byte, so the client passes it on
  // without decompressing.
  EXPECT_EQ(outcome.response.contentEncoding, "gzip");
  EXPECT_EQ(outcome.body, gzipped);
  const auto requests = seen_.All();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].get_header_value("Accept-Encoding"), "gzip, identity");
}

// ---- What the server receives ----

TEST_F(HttpClientTest, HttpClientSendsTheHeaderBlockAgentAndVersion) {
  server_.server().Get("/feed", [&](const httplib::Request& req, httplib::Response& res) {
    seen_.Add(req);
    res.set_content("ok", "text/plain");
  });
  HttpRequest request = GetRequest(server_.Url("/feed"));
  request.userAgent = "NubrelTest/1.0";
  // Each header line ends in CRLF, including the last; the client is expected to send them as
  // given.
  request.headerBlock =
      "If-None-Match: \"v1\"\r\n"
      "If-Modified-Since: Wed, 01 Jan 2025 10:00:00 GMT\r\n"
      "A-IM: feed\r\n"
      "Authorization: Basic dXNlcjpwYXNz\r\n"
      "Accept-Encoding: gzip, identity\r\n"
      "Accept: */*\r\n";
  const Outcome outcome = Transfer(request);
  ASSERT_EQ(outcome.result, kErrorSuccess);
  const auto requests = seen_.All();
  ASSERT_EQ(requests.size(), 1u);
  const httplib::Request& sent = requests[0];
  // The client is expected to speak HTTP/1.0, which also makes the server end unsized bodies by
  // closing the connection.
  EXPECT_EQ(sent.version, "HTTP/1.0");
  EXPECT_EQ(sent.method, "GET");
  const std::pair<const char*, const char*> expected[] = {
      {"If-None-Match", "\"v1\""},
      {"If-Modified-Since", "Wed, 01 Jan 2025 10:00:00 GMT"},
      {"A-IM", "feed"},
      {"Authorization", "Basic dXNlcjpwYXNz"},
      {"Accept-Encoding", "gzip, identity"},
      {"Accept", "*/*"},
      {"User-Agent", "NubrelTest/1.0"},
      {"Cache-Control", "no-cache"},
      {"Pragma", "no-cache"},
  };
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(sent.get_header_value(name), value);
    // A count of one shows the client adds no second copy of a header that the block already sets,
    // such as Accept or Accept-Encoding.
    EXPECT_EQ(sent.get_header_value_count(name), 1u);
  }
}

TEST_F(HttpClientTest, HttpClientRefusesABrokenHeaderBlock) {
  server_.server().Get("/feed", [&](const httplib::Request& req, httplib::Response& res) {
    seen_.Add(req);
    res.set_content("ok", "text/plain");
  });
  // The blocks have in turn no colon, an empty name, a space inside a name, and a bare CR inside a
  // line after a valid first line.
  const char* blocks[] = {"no colon here\r\n", ": no name\r\n", "Bad Name: x\r\n",
                          "A: ok\r\nsplit\rline: x\r\n"};
  for (const char* block : blocks) {
    SCOPED_TRACE(block);
    HttpRequest request = GetRequest(server_.Url("/feed"));
    request.headerBlock = block;
    const Outcome outcome = Transfer(request);
    // Each block must be refused as an invalid parameter before any answer, and the final check
    // shows no request reached the server at all.
    EXPECT_EQ(outcome.result, kErrorInvalidParameter);
    EXPECT_EQ(outcome.responses, 0);
  }
  EXPECT_TRUE(seen_.All().empty());
}

TEST_F(HttpClientTest, HttpClientPostsTheBody) {
  server_.server().Post("/sync", [&](const httplib::Request& req, httplib::Response& res) {
    seen_.Add(req);
    res.set_content("posted", "text/plain");
  });
  HttpRequest request = GetRequest(server_.Url("/sync"));
  request.method = HttpMethod::kPost;
  // 15 bytes: "a=1&b=two" (9), one zero byte, then "three" (5); the server must get all 15, so the
  // body is not handled as a C string.
  request.postBody = std::string("a=1&b=two\0three", 15);
  request.headerBlock = "Content-Type: application/x-www-form-urlencoded\r\n";
  const Outcome outcome = Transfer(request);
  EXPECT_EQ(outcome.result, kErrorSuccess);
  EXPECT_EQ(outcome.response.status, 200);
  EXPECT_EQ(outcome.body, "posted");
  const auto requests = seen_.All();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, request.postBody);
  EXPECT_EQ(requests[0].get_header_value("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpClientTest, HttpClientSendsAnAddressAsTypedInItsEscapedForm) {
  // The route is a regular expression, so every path under /h/ reaches the same handler.
  server_.server().Get("/h/.*", [&](const httplib::Request& req, httplib::Response& res) {
    seen_.Add(req);
    res.set_content("ok", "text/plain");
  });
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  struct Row {
    std::string url;           // as the user typed it
    const char* path;          // what the server decoded
    const char* param;         // the query parameter "cat", when there is one
    const char* authorization; // curl's own, from credentials in the address
  };
  // The rows hold a raw space in the path, a space in a query value, non-ASCII bytes with quote
  // and angle brackets, and credentials with spaces in the address.
  const Row rows[] = {
      {"http://" + host + "/h/ok 1", "/h/ok 1", "", ""},
      {"http://" + host + "/h/news?cat=World News", "/h/news", "World News", ""},
      {"http://" + host + "/h/caf\xC3\xA9 <\"x\">", "/h/caf\xC3\xA9 <\"x\">", "", ""},
      {"http://John Smith:p w@" + host + "/h/private", "/h/private", "",
       "Basic Sm9obiBTbWl0aDpwIHc="},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // Cleared per row so that the size check counts only this row's request.
    seen_.Clear();
    const Outcome outcome = Transfer(GetRequest(row.url));
    EXPECT_EQ(outcome.result, kErrorSuccess);
    EXPECT_EQ(outcome.body, "ok");
    const auto requests = seen_.All();
    ASSERT_EQ(requests.size(), 1u);
    // path and the parameter are the server's decoded forms, while target below is the raw request
    // target as sent.
    EXPECT_EQ(requests[0].path, row.path);
    EXPECT_EQ(requests[0].get_param_value("cat"), row.param);
    EXPECT_EQ(requests[0].get_header_value("Authorization"), row.authorization);
    // What went over the wire holds no byte a request line may not carry.
    for (unsigned char c : requests[0].target) {
      EXPECT_TRUE(c > ' ' && c < 0x7F && std::string_view("\"<>").find(static_cast<char>(c)) ==
                                               std::string_view::npos)
          << requests[0].target;
    }
  }
}

// ---- Redirects ----

TEST_F(HttpClientTest, HttpClientFollowsARedirectAndReportsTheFinalAnswer) {
  // A second server on its own port, so the redirect crosses to a different host:port.
  LocalServer other;
  ASSERT_TRUE(other.Start());
  other.server().Get("/new", [&](const httplib::Request& req, httplib::Response& res) {
    seen_.Add(req);
    res.set_header("ETag", "\"final\"");
    res.set_header("Last-Modified", "Thu, 02 Jan 2025 11:00:00 GMT");
    res.set_content("moved here", "text/xml");
  });
  server_.server().Get("/old", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("ETag", "\"redirect\"");
    res.set_header("Content-Encoding", "gzip");
    // The 302 carries its own ETag and Content-Encoding; the expected empty contentEncoding shows
    // that headers of an intermediate hop are not mixed into the final answer.
    res.set_redirect(other.Url("/new"), 302);
  });
  HttpRequest request = GetRequest(server_.Url("/old"));
  request.headerBlock = "If-None-Match: \"v0\"\r\n";
  const Outcome outcome = Transfer(request);
  EXPECT_EQ(outcome.result, kErrorSuccess);
  // One onResponse call: the 302 is not handed to the caller, only the answer at the end of the
  // chain.
  EXPECT_EQ(outcome.responses, 1);
  EXPECT_EQ(outcome.response.status, 200);
  EXPECT_EQ(outcome.response.etag, "\"final\"");
  EXPECT_EQ(outcome.response.lastModified, "Thu, 02 Jan 2025 11:00:00 GMT");
  EXPECT_EQ(outcome.response.contentEncoding, "");
  EXPECT_EQ(outcome.response.finalUrl, other.Url("/new"));
  EXPECT_EQ(outcome.body, "moved here");
  const auto requests = seen_.All();
  ASSERT_EQ(requests.size(), 1u);
  // Only the second server records requests, so this shows the caller's conditional header was
  // sent again on the redirected hop.
  EXPECT_EQ(requests[0].get_header_value("If-None-Match"), "\"v0\"");
}

TEST_F(HttpClientTest, HttpClientFollowsRedirectsOnlyWithinHttpAndHttps) {
  server_.server().Get("/away", [](const httplib::Request&, httplib::Response& res) {
    // A scheme other than http or https, which the client is expected to refuse with
    // kErrorInternetUnrecognizedScheme.
    res.set_redirect("file:///etc/passwd", 302);
  });
  // https is followed: the plain server on the other end then fails the TLS handshake.
  server_.server().Get("/secure", [&](const httplib::Request&, httplib::Response& res) {
    // Points back at this same plain server, so the TLS handshake fails and the row expects
    // kErrorInternetSecurityChannel.
    res.set_redirect("https://127.0.0.1:" + std::to_string(server_.port()) + "/", 301);
  });
  server_.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
    // Redirects to itself without end; the row expects kErrorInternetRedirectFailed, so the client
    // stops after some number of hops.
    res.set_redirect("/loop", 302);
    // A fresh connection for every hop: the server ends a kept-alive connection after a few
    // requests, and a hop racing that close reads as a closed connection instead of the loop.
    res.set_header("Connection", "close");
  });
  const std::pair<const char*, DeviceError> rows[] = {
      {"/away", kErrorInternetUnrecognizedScheme},
      {"/loop", kErrorInternetRedirectFailed},
      {"/secure", kErrorInternetSecurityChannel}};
  for (const auto& [path, error] : rows) {
    SCOPED_TRACE(path);
    const Outcome outcome = Transfer(GetRequest(server_.Url(path)));
    EXPECT_EQ(outcome.result, error);
    EXPECT_EQ(outcome.body, "");
  }
}

// ---- Proxy ----

TEST_F(HttpClientTest, HttpClientSendsProxyCredentialsOnlyAfterA407) {
  // The proxy wants "puser:ppass"; it answers the request itself once they come.
  server_.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    seen_.Add(req);
    // Any request without the expected credentials gets a 407 challenge, whichever target it asks
    // for.
    if (req.get_header_value("Proxy-Authorization") != "Basic cHVzZXI6cHBhc3M=") {
      res.status = 407;
      res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
      res.set_content("auth first", "text/plain");
      return;
    }
    // The proxy answers for the target itself, so the .invalid host, a name reserved never to
    // resolve, is never looked up.
    res.set_content("through " + req.target, "text/plain");
  });
  struct Row {
    const char* user;
    const char* password;
    long status;
    size_t requests;
    const char* body;
  };
  const std::string target = "http://feeds.invalid/rss";
  // Right credentials take two requests and end in 200; wrong ones take two and hand over the
  // second 407; none take one request and hand over the first 407.
  const Row rows[] = {
      {"puser", "ppass", 200, 2, "through http://feeds.invalid/rss"},
      {"puser", "wrong", 407, 2, "auth first"},
      {"", "", 407, 1, "auth first"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.user) + ":" + row.password);
    seen_.Clear();
    HttpRequest request = GetRequest(target);
    request.proxy = "127.0.0.1:" + std::to_string(server_.port());
    request.proxyUser = row.user;
    request.proxyPassword = row.password;
    const Outcome outcome = Transfer(request);
    EXPECT_EQ(outcome.result, kErrorSuccess);
    // Always one answer, even after two requests: the intermediate 407 is not handed to the
    // caller.
    EXPECT_EQ(outcome.responses, 1);
    EXPECT_EQ(outcome.response.status, row.status);
    EXPECT_EQ(outcome.body, row.body);
    const auto requests = seen_.All();
    ASSERT_EQ(requests.size(), row.requests);
    // The first request never carries Proxy-Authorization, so credentials go out only in reply to
    // a challenge.
    EXPECT_FALSE(requests[0].has_header("Proxy-Authorization"));
    // A proxy receives the full absolute address as the request target, not just the path.
    EXPECT_EQ(requests[0].target, target);
  }
}

// ---- Stopping and aborting ----

// A body of 1 MB sent 64 bytes at a time, 20 ms apart: far longer than any test waits.
void ServeSlowBody(LocalServer& server) {
  server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    // 1 << 20 is 1,048,576 bytes; at 64 bytes per 20 ms that is 16,384 writes, about 330 s, so
    // only an abort or stop can end a test early.
    res.set_content_provider(
        1 << 20, "text/plain", [](size_t offset, size_t length, httplib::DataSink& sink) {
          std::this_thread::sleep_for(20ms);
          const std::string piece(std::min<size_t>(64, length), 'x');
          (void)offset;
          return sink.write(piece.data(), piece.size());
        });
  });
}

TEST_F(HttpClientTest, HttpClientAbortsASlowBodyThroughTheAbortTest) {
  ServeSlowBody(server_);
  int piecesSeen = 0;
  int piecesAtAbort = -1;
  int abortTests = 0;
  HttpCallbacks callbacks;
  callbacks.onData = [&](const char*, size_t) {
    ++piecesSeen;
    return HttpNext::kContinue;
  };
  // Starting with the test that sees three pieces, it records that count and returns true from
  // then on.
  callbacks.shouldAbort = [&] {
    ++abortTests;
    if (piecesSeen >= 3 && piecesAtAbort < 0) piecesAtAbort = piecesSeen;
    return piecesAtAbort >= 0;
  };
  const auto started = Clock::now();
  const Outcome outcome = Transfer(GetRequest(server_.Url("/slow")), callbacks);
  EXPECT_EQ(outcome.result, kErrorOperationAborted);
  EXPECT_LT(Clock::now() - started, 5s);
  // The announced length of 1,048,576 arrives before the abort, so the answer is handed over
  // first.
  EXPECT_EQ(outcome.response.contentLength, 1 << 20);
  // Pieces came one by one, each after an abort test, and none after the test said stop.
  EXPECT_EQ(piecesAtAbort, 3);
  EXPECT_EQ(outcome.pieces, 3);
  // More abort tests than pieces: the client checks shouldAbort more often than data arrives.
  EXPECT_GT(abortTests, outcome.pieces);
  EXPECT_LT(outcome.body.size(), size_t{1} << 20);
}

TEST_F(HttpClientTest, HttpClientCallerStopsAtTheAnswerOrAPiece) {
  ServeSlowBody(server_);
  struct Row {
    const char* name;
    bool stopAtResponse;
    DeviceError result;
    int pieces;
  };
  // kStop from onResponse ends the transfer as a success with no data, while kStop from onData
  // counts as an abort after that one piece.
  const Row rows[] = {{"stop at answer", true, kErrorSuccess, 0},
                      {"stop at first piece", false, kErrorOperationAborted, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HttpCallbacks callbacks;
    callbacks.onResponse = [&](const HttpResponse&) {
      return row.stopAtResponse ? HttpNext::kStop : HttpNext::kContinue;
    };
    callbacks.onData = [](const char*, size_t) { return HttpNext::kStop; };
    const auto started = Clock::now();
    const Outcome outcome = Transfer(GetRequest(server_.Url("/slow")), callbacks);
    EXPECT_EQ(outcome.result, row.result);
    EXPECT_EQ(outcome.responses, 1);
    EXPECT_EQ(outcome.response.status, 200);
    EXPECT_EQ(outcome.pieces, row.pieces);
    EXPECT_LT(Clock::now() - started, 5s);
  }
}

TEST_F(HttpClientTest, HttpClientAbortsWhileTheServerIsSilent) {
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  const auto started = Clock::now();
  HttpCallbacks callbacks;
  // Returns true once 300 ms have passed since the start, long before the 5 s idle limit set by
  // GetRequest.
  callbacks.shouldAbort = [&] { return Clock::now() - started > 300ms; };
  const Outcome outcome = Transfer(GetRequest(silent.Url()), callbacks);
  EXPECT_EQ(outcome.result, kErrorOperationAborted);
  EXPECT_EQ(outcome.responses, 0);
  // The 4 s bound is below the 5 s idle limit, so only the abort can explain the end.
  EXPECT_LT(Clock::now() - started, 4s);
}

// ---- Failures ----

TEST_F(HttpClientTest, HttpClientEndsAnIdleTransferWithATimeOut) {
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  HttpRequest request = GetRequest(silent.Url());
  // The silent listener completes the connection but never answers, so only the 1 s idle limit can
  // end the transfer.
  request.idleTimeout = 1s;
  const auto started = Clock::now();
  const Outcome outcome = Transfer(request);
  const auto took = Clock::now() - started;
  EXPECT_EQ(outcome.result, kErrorInternetTimeout);
  // 900 ms rather than 1 s leaves room for timer granularity.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 4s);
}

TEST_F(HttpClientTest, HttpClientKeepsASlowTrickleThatNeverFallsSilentForTheIdleTime) {
  // One byte every 1.2 s: below a byte a second on average, yet never silent for 2 s.
  server_.server().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(3, "text/plain",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(1200ms);
                               // &"abc"[offset] points at the byte at offset 0, 1 or 2, one per
                               // call of the provider, for the three announced bytes.
                               return sink.write(&"abc"[offset], 1);
                             });
  });
  HttpRequest request = GetRequest(server_.Url("/trickle"));
  // The longest silence is 1.2 s, under this 2 s limit, even though the whole body takes about 3.6
  // s.
  request.idleTimeout = 2s;
  const Outcome outcome = Transfer(request);
  EXPECT_EQ(outcome.result, kErrorSuccess);
  EXPECT_EQ(outcome.body, "abc");
}

TEST_F(HttpClientTest, HttpClientEndsACrawlingTransferByTheLowestSpeedOrTheDeadline) {
  // Pieces of `piece` bytes every `every`, `count` of them, no length announced. Each ends on
  // its own within 5 s, so a transfer that no rule ends still ends the test.
  const auto trickle = [this](const std::string& path, size_t piece,
                              std::chrono::milliseconds every, size_t count) {
    // The handler captures piece, every and count by value, since the route outlives this lambda's
    // call.
    server_.server().Get(path, [=](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider("text/plain", [=](size_t offset, httplib::DataSink& sink) {
        // Once piece * count bytes are out, done() ends the unsized body; before that each call
        // sleeps and writes one piece.
        if (offset >= piece * count) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(every);
        const std::string bytes(piece, 'x');
        return sink.write(bytes.data(), bytes.size());
      });
    });
  };
  // 1 byte every 150 ms is about 6.7 bytes a second, below the 10 bytes a second that the rows ask
  // for.
  trickle("/crawl", 1, 150ms, 30);       // about 7 bytes a second: below the lowest speed
  trickle("/long-body", 40, 50ms, 100);  // 800 bytes a second for 5 s, past the deadline
  trickle("/steady", 20, 50ms, 30);      // 400 bytes a second for 1.5 s
  struct Row {
    const char* path;
    std::chrono::milliseconds deadline;
    DeviceError result;
    std::chrono::milliseconds atLeast, below;
  };
  const Row rows[] = {
      // Each ends well before its crawl would (4.5 s and 5 s).
      {"/crawl", 0ms, kErrorInternetTimeout, 600ms, 4000ms},
      {"/long-body", 800ms, kErrorInternetTimeout, 750ms, 4000ms},
      {"/steady", 0ms, kErrorSuccess, 1300ms, 20000ms},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    HttpRequest request = GetRequest(server_.Url(row.path));
    request.idleTimeout = 5s;  // never reached: every crawl sends something well within it
    request.lowSpeedBytesPerSecond = 10;
    request.lowSpeedTime = 600ms;
    request.deadline = row.deadline;
    const auto started = Clock::now();
    const Outcome outcome = Transfer(request);
    const auto took = Clock::now() - started;
    EXPECT_EQ(outcome.result, row.result);
    EXPECT_GE(took, row.atLeast);
    EXPECT_LT(took, row.below);
    if (row.result == kErrorSuccess) {
      // 30 pieces of 20 bytes give the 600 bytes expected.
      EXPECT_EQ(outcome.body, std::string(600, 'x'));
    }
  }
}

// A one-connection server that reads the request, sends a scripted reply and hangs up,
// politely or with a reset.
void AnswerOnce(int listenFd, std::string reply, bool reset) {
  pollfd waiting{listenFd, POLLIN, 0};
  // Waits at most 5 s for a connection, so a client that never connects cannot keep the joining
  // test waiting forever.
  if (poll(&waiting, 1, 5000) != 1) return;
  const int fd = accept(listenFd, nullptr, nullptr);
  if (fd < 0) return;
  char buffer[4096];
  (void)!read(fd, buffer, sizeof(buffer));
  // An empty reply sends nothing, so the client sees only the hang-up.
  if (!reply.empty()) (void)!write(fd, reply.data(), reply.size());
  if (reset) {
    linger hard{1, 0};
    // Linger on with a zero timeout makes close send a reset instead of an orderly end.
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  }
  close(fd);
}

TEST_F(HttpClientTest, HttpClientMapsFailuresOfBrokenServers) {
  struct Row {
    const char* name;
    const char* reply;  // null: nobody listens
    bool reset;
    DeviceError result;
    int responses;
    const char* body;
  };
  // Errors differ by how the server ends: no listener, close with nothing, a reset, non-HTTP text,
  // a body shorter than its Content-Length (handed over with the bytes that came, then an error),
  // and an unparsable status.
  const Row rows[] = {
      {"refused", nullptr, false, kErrorInternetCannotConnect, 0, ""},
      {"closed without answer", "", false, kErrorInternetConnectionClosed, 0, ""},
      {"reset", "", true, kErrorInternetConnectionReset, 0, ""},
      {"not http", "hello there\r\n", false, kErrorInternetInvalidServerResponse, 0, ""},
      {"body shorter than its length",
       "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort", false,
       kErrorInternetConnectionClosed, 1, "short"},
      {"status beyond three digits", "HTTP/1.0 99999999999999999999 Odd\r\n\r\nx", false,
       kErrorInternetInvalidServerResponse, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SilentListener listener;
    ASSERT_GT(listener.port(), 0);
    // The listener and thread are made anew per row, so each row gets its own connection and port.
    std::thread server;
    std::string url;
    // A null reply means nobody listens, and that branch also keeps the null pointer out of the
    // std::string below.
    if (row.reply == nullptr) {
      url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/";
    } else {
      url = listener.Url();
      server = std::thread(AnswerOnce, listener.fd(), std::string(row.reply), row.reset);
    }
    const Outcome outcome = Transfer(GetRequest(url));
    // Joined before the listener is destroyed at the end of the iteration, since the thread still
    // uses its socket.
    if (server.joinable()) server.join();
    EXPECT_EQ(outcome.result, row.result);
    EXPECT_EQ(outcome.responses, row.responses);
    EXPECT_EQ(outcome.body, row.body);
  }
}

TEST_F(HttpClientTest, HttpClientGivesUpOnHeadersThatNeverEnd) {
  std::string reply = "HTTP/1.0 200 OK\r\n";
  while (reply.size() < 4 * 1024 * 1024) reply += "X-Filler: " + std::string(200, 'a') + "\r\n";
  SilentListener listener;
  ASSERT_GT(listener.port(), 0);
  std::thread server(AnswerOnce, listener.fd(), reply, false);
  const Outcome outcome = Transfer(GetRequest(listener.Url()));
  server.join();
  // Only failure is required here, not a particular error, along with no answer and no body.
  EXPECT_NE(outcome.result, kErrorSuccess);
  EXPECT_EQ(outcome.responses, 0);  // no answer is ever handed over
  EXPECT_EQ(outcome.body, "");
}

TEST_F(HttpClientTest, HttpClientCallsAnOverlongHeaderLineAnInvalidAnswer) {
  // One header line of 200 KB, more than curl takes in: the server's fault, not our memory's.
  const std::string reply =
      "HTTP/1.0 200 OK\r\nX-Long: " + std::string(200 * 1024, 'a') + "\r\n\r\nbody";
  SilentListener listener;
  ASSERT_GT(listener.port(), 0);
  std::thread server(AnswerOnce, listener.fd(), reply, false);
  const Outcome outcome = Transfer(GetRequest(listener.Url()));
  server.join();
  EXPECT_EQ(outcome.result, kErrorInternetInvalidServerResponse);
  EXPECT_EQ(outcome.responses, 0);
  EXPECT_EQ(outcome.body, "");
}

TEST_F(HttpClientTest, HttpClientRefusesAddressesItCannotFetch) {
  // The rows are an empty address, a scheme other than http, a scheme with no host, and a relative
  // name with no scheme; each must fail before any answer.
  const std::pair<const char*, DeviceError> rows[] = {
      {"", kErrorInvalidParameter},
      {"ftp://127.0.0.1/file", kErrorInternetUnrecognizedScheme},
      {"http://", kErrorInternetInvalidUrl},
      {"feed.xml", kErrorInternetInvalidUrl},
  };
  for (const auto& [url, error] : rows) {
    SCOPED_TRACE(url);
    const Outcome outcome = Transfer(GetRequest(url));
    EXPECT_EQ(outcome.result, error);
    EXPECT_EQ(outcome.responses, 0);
  }
}

}  // namespace
}  // namespace platform
