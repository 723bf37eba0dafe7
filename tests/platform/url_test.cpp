// Tests of URL cracking and combining: RFC 3986's reference-resolution examples, the browser
// habits on top of them, the length bound, and addresses that are not addresses.
#include "platform/url.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(UrlCrack, UrlCrackSplitsAnAddressIntoItsParts) {
  struct Row {
    const char* url;
    const char* scheme;
    const char* host;
    uint16_t port;
    const char* user;
    const char* password;
    const char* pathWithQuery;
  };
  const Row rows[] = {
      {"http://example.com/feed.xml", "http", "example.com", 80, "", "", "/feed.xml"},
      {"https://example.com", "https", "example.com", 443, "", "", "/"},
      {"HTTP://Example.COM:8080/a/b?x=1&y=%20#top", "http", "Example.COM", 8080, "", "",
       "/a/b?x=1&y=%20"},
      {"http://me:s%40cret@host.test/p", "http", "host.test", 80, "me", "s@cret", "/p"},
      {"http://only@host.test/", "http", "host.test", 80, "only", "", "/"},
      {"http://[::1]:81/v6", "http", "::1", 81, "", "", "/v6"},
      {"https://h.test/?q", "https", "h.test", 443, "", "", "/?q"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    UrlParts parts;
    ASSERT_EQ(CrackUrl(row.url, &parts), kErrorSuccess);
    EXPECT_EQ(parts.scheme, row.scheme);
    EXPECT_EQ(parts.host, row.host);
    EXPECT_EQ(parts.port, row.port);
    EXPECT_EQ(parts.user, row.user);
    EXPECT_EQ(parts.password, row.password);
    EXPECT_EQ(parts.pathWithQuery, row.pathWithQuery);
  }
}

TEST(UrlCrack, UrlCrackRefusesWhatIsNotAnAbsoluteAddress) {
  struct Row {
    std::string url;
    DeviceError error;
  };
  const Row rows[] = {
      {"", kErrorInvalidParameter},
      {"feed.xml", kErrorInternetInvalidUrl},
      {"/path/only", kErrorInternetInvalidUrl},
      {"http://", kErrorInternetInvalidUrl},
      {"http://host:99999/", kErrorInternetInvalidUrl},
      {std::string("http://ho\0st/", 13), kErrorInternetInvalidUrl},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    UrlParts parts;
    parts.host = "untouched";
    EXPECT_EQ(CrackUrl(row.url, &parts), row.error);
    EXPECT_EQ(parts.host, "untouched");
  }
  EXPECT_EQ(CrackUrl("http://h/", nullptr), kErrorInvalidParameter);
}

// RFC 3986 section 5.4, against its base "http://a/b/c/d;p?q"; "g:h" (another scheme with
// no host) is left out, and "http:g" follows the browsers' old relative form.
TEST(UrlCombine, UrlCombineResolvesReferencesAsBrowsersDo) {
  struct Row {
    const char* relative;
    const char* expected;
  };
  const Row rows[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g/"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http://a/b/c/g"},
      // Browser habits: blanks around a link dropped, spaces inside escaped everywhere.
      {"  g  ", "http://a/b/c/g"},
      {"a b?c d#e f", "http://a/b/c/a%20b?c%20d#e%20f"},
      {"https://other.test/x", "https://other.test/x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.relative);
    std::string out = "unchanged";
    ASSERT_EQ(CombineUrl("http://a/b/c/d;p?q", row.relative, &out), kErrorSuccess);
    EXPECT_EQ(out, row.expected);
  }
}

TEST(UrlCombine, UrlCombineRefusesBadInputAndOverlongResults) {
  const std::string base = "http://a.test/";
  const std::string fits(kMaxUrlLength - base.size(), 'x');
  std::string out;
  ASSERT_EQ(CombineUrl(base, fits, &out), kErrorSuccess);
  EXPECT_EQ(out.size(), kMaxUrlLength);

  struct Row {
    const char* name;
    std::string base;
    std::string relative;
    DeviceError error;
  };
  const Row rows[] = {
      {"one past the bound", base, fits + "y", kErrorInsufficientBuffer},
      {"relative base", "b/c", "g", kErrorInternetInvalidUrl},
      {"empty base", "", "g", kErrorInternetInvalidUrl},
      {"zero byte", base, std::string("g\0h", 3), kErrorInternetInvalidUrl},
      {"other scheme without host", base, "mailto:someone@example.com", kErrorInternetInvalidUrl},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string result = "unchanged";
    EXPECT_EQ(CombineUrl(row.base, row.relative, &result), row.error);
    EXPECT_EQ(result, "unchanged");
  }
  EXPECT_EQ(CombineUrl(base, "g", nullptr), kErrorInvalidParameter);
}

}  // namespace
}  // namespace platform
