// The header block of a transfer, byte for byte, its Base64 and byte forms, and the
// process-wide transfer-abort signal.
#include "retrieval/request_headers.h"

#include <gtest/gtest.h>

#include <thread>

#include "retrieval/url_request.h"

namespace nubrel {
namespace {

constexpr const char* kFixedTail = "A-IM: feed\r\nX-NGAPIToken: 6E0D93F1B8C47A25D1E6F0B3C9A8D472\r\n";

struct HeaderRow {
  const char* name;
  int32_t method;
  OptionalText lastModified;
  OptionalText etag;
  OptionalText user;
  OptionalText password;
  bool acceptGzip;
  std::string expected;
};

TEST(RequestHeaders, BlockHoldsExactlyTheLinesAskedForInOrder) {
  const std::string tail = kFixedTail;
  const HeaderRow rows[] = {
      {"plain GET to a file", 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
       tail + "Accept: */*\r\n"},
      {"conditional GET into memory", 0, u"Tue, 10 Nov 2026 08:00:00 GMT", u"\"abc-1\"",
       std::nullopt, std::nullopt, true,
       "If-None-Match: \"abc-1\"\r\nIf-Modified-Since: Tue, 10 Nov 2026 08:00:00 GMT\r\n" + tail +
           "Accept-Encoding: gzip, identity\r\nAccept: */*\r\n"},
      {"only an etag", 0, std::nullopt, u"W/\"7\"", std::nullopt, std::nullopt, false,
       "If-None-Match: W/\"7\"\r\n" + tail + "Accept: */*\r\n"},
      {"empty validators count as none", 0, u"", u"", std::nullopt, std::nullopt, false,
       tail + "Accept: */*\r\n"},
      {"POST with credentials", kMethodPost, std::nullopt, std::nullopt, u"Aladdin",
       u"open sesame", true,
       tail +
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
           "Accept-Encoding: gzip, identity\r\nAccept: */*\r\n"},
      {"a user without a password sends an empty one", 0, std::nullopt, std::nullopt, u"user",
       std::nullopt, false, tail + "Authorization: Basic dXNlcjo=\r\nAccept: */*\r\n"},
      {"an empty user sends no Authorization", 0, std::nullopt, std::nullopt, u"", u"secret",
       false, tail + "Accept: */*\r\n"},
      {"any method but 1 is GET", 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       false, tail + "Accept: */*\r\n"},
      {"characters up to 255 are one byte each", 0, std::nullopt, std::nullopt, u"J\u00fcrgen",
       u"p\u00e4ss", false, tail + "Authorization: Basic SvxyZ2VuOnDkc3M=\r\nAccept: */*\r\n"},
      {"a character above 255 sends the pair as UTF-8", 0, std::nullopt, std::nullopt,
       u"J\u00fcrgen", u"\u20acuro", false,
       tail + "Authorization: Basic SsO8cmdlbjrigqx1cm8=\r\nAccept: */*\r\n"},
      {"line breaks in a validator cannot add header lines", 0, u"Tue\r\nX-B: 2", u"\"x\"\r\nX-A: 1",
       std::nullopt, std::nullopt, false,
       "If-None-Match: \"x\"X-A: 1\r\nIf-Modified-Since: TueX-B: 2\r\n" + tail + "Accept: */*\r\n"},
  };
  for (const HeaderRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(buildRequestHeaders(row.method, row.lastModified, row.etag, row.user, row.password,
                                  row.acceptGzip),
              row.expected);
  }
}

TEST(RequestHeaders, Base64MatchesTheStandardVectors) {
  const struct {
    std::string input;
    std::string expected;
  } rows[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // High bytes must not sign-extend into the neighbouring six-bit groups.
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(base64Encode(row.input), row.expected);
  }
}

TEST(RequestHeaders, HeaderBytesKeepLatinOneAndUseUtf8OnlyBeyondIt) {
  const struct {
    const char* name;
    std::u16string text;
    std::string expected;
  } rows[] = {
      {"ASCII", u"\"etag\"", "\"etag\""},
      {"Latin-1 round trip", u"caf\u00e9\u00ff", "caf\xe9\xff"},
      {"beyond 255", u"\u20ac", "\xe2\x82\xac"},
      {"mixed: all of it UTF-8", u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
      {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(headerBytes(row.text), row.expected);
  }
}

TEST(RequestHeadersResults, StatusesMapToNegatedCodesExceptSuccess) {
  EXPECT_EQ(urlResultOfStatus(200), kUrlSuccess);
  EXPECT_EQ(urlResultOfStatus(226), kUrlSuccess);
  EXPECT_EQ(urlResultOfStatus(304), kUrlNotModified);
  EXPECT_EQ(urlResultOfStatus(407), kUrlProxyAuthRequired);
  EXPECT_EQ(urlResultOfStatus(201), -201);
  EXPECT_EQ(urlResultOfStatus(404), -404);
}

class RequestHeadersAbortSignal : public ::testing::Test {
 protected:
  void SetUp() override { ClearTransferAbort(); }
  void TearDown() override { ClearTransferAbort(); }
};

TEST_F(RequestHeadersAbortSignal, RaiseSetsFlagAndEventClearResetsBoth) {
  EXPECT_FALSE(IsTransferAbortRaised());
  EXPECT_EQ(platform::WaitForEvent(TransferAbortEvent(), 0), platform::DeviceError{258});

  RaiseTransferAbort();
  EXPECT_TRUE(IsTransferAbortRaised());
  // Manual reset: every transfer that looks sees it, not just the first.
  EXPECT_EQ(platform::WaitForEvent(TransferAbortEvent(), 0), platform::DeviceError{0});
  EXPECT_EQ(platform::WaitForEvent(TransferAbortEvent(), 0), platform::DeviceError{0});
  EXPECT_TRUE(IsTransferAbortRaised());

  ClearTransferAbort();
  EXPECT_FALSE(IsTransferAbortRaised());
  EXPECT_EQ(platform::WaitForEvent(TransferAbortEvent(), 0), platform::DeviceError{258});
}

TEST_F(RequestHeadersAbortSignal, RaisingFromAnotherThreadWakesAWaiterThatSeesTheFlag) {
  bool sawFlag = false;
  platform::DeviceError waited = 1;
  std::thread waiter([&] {
    waited = platform::WaitForEvent(TransferAbortEvent(), 10000);
    sawFlag = IsTransferAbortRaised();
  });
  RaiseTransferAbort();
  waiter.join();
  EXPECT_EQ(waited, platform::DeviceError{0});
  EXPECT_TRUE(sawFlag);
}

}  // namespace
}  // namespace nubrel
