// The address helpers of a transfer (placeholders and the split of an address, combining,
// Content-Type code pages, site roots, file names) and writeWholeFile.
#include "retrieval/url_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/utf.h"
#include "retrieval/whole_file.h"
#include "shared/buffered_file_writer.h"
#include "shared/temp_device.h"

namespace nubrel {
namespace {

std::string Narrow(std::u16string_view text) { return platform::ToUtf8(text); }

// ---- Content-Type ----

TEST(UrlText, CharsetFromContentTypeFollowsTypeThenCharset) {
  const struct {
    const char16_t* contentType;
    int32_t expected;
  } rows[] = {
      {u"text/xml", 0},  // US-ASCII
      {u"text/xml; charset=ISO-8859-1", 1252},
      {u"application/rss+xml", 65001},
      {u"", 65001},
      {u"application/xml; charset=windows-1251", 1251},
      {u"TEXT/HTML; CHARSET=iso-8859-1", 1252},
      {u"text/html; charset=\"utf-8\"", 65001},
      {u"application/atom+xml;charset=KOI8-R;format=x", 20866},
      {u"text/xml; charset=klingon", -1},
      {u"text/plain; charset=", -1},
      // The name ends at the first character that is not a letter, digit or "-".
      {u"text/xml; charset=ISO-8859-1_x", 1252},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.contentType));
    EXPECT_EQ(charsetFromContentType(row.contentType), row.expected);
  }
}

// ---- Site roots and file names ----

TEST(UrlText, SiteRootCutsAfterTheHost) {
  const struct {
    const char16_t* address;
    const char16_t* expected;
  } rows[] = {
      {u"http://www.example.com/feeds/rss.xml", u"http://www.example.com"},
      {u"HTTP://Example.com/x/", u"HTTP://Example.com"},
      {u"https://secure.example/a/b", u"https://secure.example"},
      {u"http://host.example", u"http://host.example"},
      {u"www.example.com/path/page", u"www.example.com"},
      {u"", u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.address));
    std::u16string address = row.address;
    urlSiteRoot(address);
    EXPECT_EQ(Narrow(address), Narrow(row.expected));
  }
}

TEST(UrlText, FileNameOfAnAddress) {
  const struct {
    const char16_t* address;
    const char16_t* defaultExtension;
    const char16_t* expected;
  } rows[] = {
      {u"http://example.com/dir/", u"", u"null"},
      {u"http://example.com/dir/?q=1", u"", u"null"},
      {u"http://example.com/", u".html", u"null.html"},
      {u"http://example.com/feed.php?x=1", u".html", u"feed.html"},
      {u"http://example.com/a/b/pic.jpg?size=2", u".html", u"pic.jpg"},
      {u"http://example.com/img/Photo.JPG", u".html", u"Photo.html"},
      {u"http://example.com/readme", u"html", u"readme.html"},
      {u"http://example.com/archive.tar.gz", u".xml", u"archive.tar.xml"},
      {u"http://example.com/feed.php?x=1", u"", u"feed.php"},
      {u"http://redirect.example/go?to=http%3A%2F%2Fmedia.example%2Fshow%2Fep1.mp3", u"",
       u"ep1.mp3"},
      {u"http://redirect.example/go?to=HTTP%3a%2f%2fmedia.example%2fep2.mp3", u"", u"ep2.mp3"},
      {u"http://r.example/go?to=https%3A%2F%2Fm.example%2Fep3.mp3", u"", u"ep3.mp3"},
      {u"http://example.com/my%20file.txt", u"", u"my file.txt"},
      {u"http://example.com/%C3%A9pisode%E2%82%AC.mp3", u"", u"\u00e9pisode\u20ac.mp3"},
      {u"http://example.com/caf%E9.mp3", u"", u"caf\u00e9.mp3"},  // not UTF-8: a byte each
      {u"http://example.com/%C3", u"", u"\u00c3"},              // cut-off sequence
      {u"http://example.com/x?path=a/b.gif", u"", u"x"},
      {u"http://example.com/100%", u"", u"100%"},
      {u"http://example.com/a%2", u"", u"a%2"},
      {u"http://example.com/a%00b%0A", u"", u"a%00b%0A"},
      {u"plainname", u"", u"plainname"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.address) + " / " + Narrow(row.defaultExtension));
    EXPECT_EQ(Narrow(urlFileName(row.address, row.defaultExtension)), Narrow(row.expected));
  }
}

// ---- Credentials ----

TEST(UrlText, PlaceholdersAreReplacedOnlyForAUser) {
  const struct {
    const char* name;
    const char16_t* address;
    OptionalText user;
    OptionalText password;
    const char16_t* expected;
  } rows[] = {
      {"both replaced, every time", u"http://x.example/f?u=<username>&p=<password>&again=<username>",
       u"bob", u"pw", u"http://x.example/f?u=bob&p=pw&again=bob"},
      {"no password keeps its placeholder", u"http://x.example/?u=<username>&p=<password>", u"bob",
       std::nullopt, u"http://x.example/?u=bob&p=<password>"},
      {"no user: nothing replaced", u"http://x.example/?u=<username>&p=<password>", std::nullopt,
       u"pw", u"http://x.example/?u=<username>&p=<password>"},
      {"empty user: nothing replaced", u"http://x.example/?u=<username>", u"", u"pw",
       u"http://x.example/?u=<username>"},
      {"no <username>: <password> stays", u"http://x.example/?p=<password>", u"bob", u"pw",
       u"http://x.example/?p=<password>"},
      {"a user named like the placeholder ends", u"<username>", u"<username>x", std::nullopt,
       u"<username>x"},
      {"trimmed", u"  http://x.example/a\t", std::nullopt, std::nullopt, u"http://x.example/a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Narrow(replaceUrlPlaceholders(row.address, row.user, row.password)),
              Narrow(row.expected));
  }
}

TEST(UrlText, ApplyCredentialsSplitsTheAddressAndPrefersTheRequestsOwn) {
  const struct {
    const char* name;
    UrlRequest request;
    std::string address, scheme, host;
    uint16_t port;
    std::string path;
    OptionalText user, password;
  } rows[] = {
      {"placeholders replaced before the split",
       {u"http://x.example/feed?u=<username>&p=<password>", u"bob", u"pw", 0, std::nullopt},
       "http://x.example/feed?u=bob&p=pw", "http", "x.example", 80, "/feed?u=bob&p=pw", u"bob",
       u"pw"},
      {"credentials of the address, %-decoded",
       {u" http://ann:s%40cret@x.example:8080/p ", std::nullopt, std::nullopt, 0, std::nullopt},
       "http://ann:s%40cret@x.example:8080/p", "http", "x.example", 8080, "/p", u"ann",
       u"s@cret"},
      {"the request's credentials win",
       {u"http://ann:x@host.example/", u"bob", u"pw", 0, std::nullopt}, "http://ann:x@host.example/",
       "http", "host.example", 80, "/", u"bob", u"pw"},
      {"placeholder values go in as data, %-escaped",
       {u"http://<username>:<password>@x.example/f?u=<username>", u"Ann Lee", u"p@ss:w/rd", 0,
        std::nullopt},
       "http://Ann%20Lee:p%40ss%3Aw%2Frd@x.example/f?u=Ann%20Lee", "http", "x.example", 80,
       "/f?u=Ann%20Lee", u"Ann Lee", u"p@ss:w/rd"},
      {"https default port, root path, no credentials",
       {u"HTTPS://h.example", std::nullopt, std::nullopt, 0, std::nullopt}, "HTTPS://h.example",
       "https", "h.example", 443, "/", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<UrlTarget> target = applyUrlCredentials(row.request);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(Narrow(target->address), row.address);
    EXPECT_EQ(Narrow(target->scheme), row.scheme);
    EXPECT_EQ(Narrow(target->host), row.host);
    EXPECT_EQ(target->port, row.port);
    EXPECT_EQ(Narrow(target->path), row.path);
    EXPECT_EQ(target->user, row.user);
    EXPECT_EQ(target->password, row.password);
  }
}

TEST(UrlText, ApplyCredentialsRefusesWhatCannotBeSplit) {
  const struct {
    const char* name;
    OptionalText url;
  } rows[] = {
      {"no address", std::nullopt},
      {"empty address", u""},
      {"blank address", u"   "},
      {"relative address", u"feeds/rss.xml"},
      {"no host", u"http://:8080/x"},
      {"port out of range", u"http://host.example:99999/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UrlRequest request;
    request.url = row.url;
    EXPECT_FALSE(applyUrlCredentials(request).has_value());
  }
}

// ---- Combining ----

TEST(UrlText, CombineDecodesReferencesThenResolves) {
  const std::u16string base = u"http://a.example/dir/page.html";
  const struct {
    const char* name;
    std::u16string base;
    std::u16string relative;
    std::string expected;
  } rows[] = {
      {"references decoded first", base, u"img.gif?a=1&amp;b=2",
       "http://a.example/dir/img.gif?a=1&b=2"},
      {"dot segments", base, u"../up.css", "http://a.example/up.css"},
      {"absolute path", base, u"/root.js", "http://a.example/root.js"},
      {"absolute reference", base, u"https://other.example/x", "https://other.example/x"},
      {"base not absolute", u"page.html", u"img.gif", ""},
      {"longer than 1024 characters", base, std::u16string(1100, u'a'), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Narrow(combineUrl(row.base, row.relative)), row.expected);
  }
}

// ---- writeWholeFile ----

class UrlTextWholeFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(device_.valid()); }
  void TearDown() override { SetWriterFaultHookForTests(nullptr); }
  testing::TempDevice device_;
};

TEST_F(UrlTextWholeFile, WritesExactBytesAndReplacesALongerFile) {
  testing::WriteHostFile(device_.Host("My Documents/feed.log"), std::string(100000, 'o'));
  const std::string body = testing::PatternBytes(70000, 5) + std::string("\0tail", 5);
  platform::DeviceError error = 1;
  EXPECT_TRUE(writeWholeFile(u"\\My Documents\\feed.log", body.data(), body.size(), &error));
  EXPECT_EQ(error, platform::DeviceError{0});
  EXPECT_EQ(testing::ReadHostFile(device_.Host("My Documents/feed.log")), body);

  // A new folder is made; an empty body gives an empty file.
  EXPECT_TRUE(writeWholeFile(u"\\new\\empty.bin", nullptr, 0));
  EXPECT_TRUE(testing::HostExists(device_.Host("new/empty.bin")));
  EXPECT_EQ(testing::ReadHostFile(device_.Host("new/empty.bin")), "");
}

TEST_F(UrlTextWholeFile, FailureReportsTheErrorAndKeepsThePreviousFile) {
  const std::string previous = "previous content";
  testing::WriteHostFile(device_.Host("keep.xml"), previous);
  const struct {
    const char* name;
    WriterStep failing;
    platform::DeviceError error;
  } rows[] = {
      {"disk full while writing", WriterStep::kWrite, 112},
      {"open refused", WriterStep::kOpen, 5},
      {"rename refused", WriterStep::kReplace, 32},
  };
  const std::string body = testing::PatternBytes(40000, 9);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetWriterFaultHookForTests([&row](WriterStep step) {
      return step == row.failing ? row.error : platform::DeviceError{0};
    });
    platform::DeviceError error = 0;
    EXPECT_FALSE(writeWholeFile(u"\\keep.xml", body.data(), body.size(), &error));
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(testing::ReadHostFile(device_.Host("keep.xml")), previous);
  }
  SetWriterFaultHookForTests(nullptr);

  platform::DeviceError error = 0;
  EXPECT_FALSE(writeWholeFile(u"\\keep.xml", nullptr, 10, &error));
  EXPECT_EQ(error, platform::kErrorInvalidParameter);
  EXPECT_EQ(testing::ReadHostFile(device_.Host("keep.xml")), previous);
}

}  // namespace
}  // namespace nubrel
