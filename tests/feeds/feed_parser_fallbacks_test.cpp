// parseFeed on feeds as they come from the wild: the designed reading still decides everything it
// accepts, the second reading mends what it can once and says so, it counts only when it reads
// items, a document beyond repair keeps the designed error, dates the strict readers refuse are
// read leniently, memory failures in the second reading are clean, and what a fallback read
// survives the item file. The designed rules themselves are feed_parser_test.cpp's.
#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feeds/dates.h"
#include "feeds/feed_parser.h"
#include "feeds/item_file.h"
#include "feeds/item_list.h"
#include "feeds/xml_repair.h"
#include "platform/device_time.h"
#include "shared/text.h"

namespace nubrel {
namespace {

using platform::FileTime;
using namespace std::string_literals;

std::string U8(const OptionalText& text) { return text ? ToUtf8(*text) : "<null>"; }

FileTime Iso(const char16_t* text) {
  FileTime time = 0;
  EXPECT_TRUE(parseIsoDate(text, time));
  return time;
}

std::vector<const FeedItem*> Items(const ItemList& list) {
  std::vector<const FeedItem*> items;
  for (const FeedItem* item = list.first; item; item = item->next) items.push_back(item);
  return items;
}

std::string Rss(const std::string& channelBody,
                const std::string& declaration = "<?xml version=\"1.0\"?>") {
  return declaration + "<rss version=\"2.0\"><channel>" + channelBody + "</channel></rss>";
}

// Two items; the second's title carries `text`.
std::string TwoItems(const std::string& text) {
  return "<title>Channel</title><item><title>First</title></item><item><title>" + text +
         "</title></item>";
}

// A document in UTF-16 or UTF-32 of either byte order, with or without a mark.
std::string Encode(const std::u16string& text, int unitSize, bool bigEndian, bool mark) {
  std::u32string points;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    points += c;
  }
  if (mark) points.insert(points.begin(), 0xFEFF);
  std::string bytes;
  auto put = [&](uint32_t unit) {
    for (int k = 0; k < unitSize; ++k) {
      const int shift = 8 * (bigEndian ? unitSize - 1 - k : k);
      bytes += static_cast<char>((unit >> shift) & 0xFF);
    }
  };
  for (char32_t c : points) {
    if (unitSize == 2 && c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return bytes;
}

class FeedParserFallbacksTest : public ::testing::Test {
 protected:
  static constexpr FileTime kNow = 128680560000000000ULL;  // 2008-10-10T12:00:00Z
  void SetUp() override { platform::PinClock(kNow); }
  void TearDown() override {
    platform::UnpinClock();
    SetParserFaultForTests(0);
  }

  std::unique_ptr<ItemList> Parse(std::string_view document, int32_t codePage = 65001,
                                  bool fromFeed = true) {
    status_ = u"<untouched>";
    return parseFeed(nullptr, document, codePage, fromFeed, &status_);
  }
  std::string Status() const { return ToUtf8(status_); }

  std::u16string status_;
};

// ---- The designed reading first ----

TEST_F(FeedParserFallbacksTest, WhatTheDesignedReadingAcceptsIsReadAsBefore) {
  struct Row {
    std::string name;
    std::string document;
    std::string title;
  } rows[] = {
      // An external subset makes Expat skip undeclared entities: the designed reading drops
      // them, and the entity set must not change that.
      {"an undeclared entity under a DOCTYPE",
       "<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
       "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\"><rss version=\"0.91\"><channel>"
       "<title>Caf&eacute;</title><item/></channel></rss>",
       "Caf"},
      // A label only the larger table knows, on bytes that read as UTF-8: read as UTF-8.
      {"an alias label on UTF-8 bytes",
       Rss("<title>Caf\xC3\xA9</title><item/>", "<?xml version=\"1.0\" encoding=\"cp1252\"?>"),
       "Caf\xC3\xA9"},
      {"a prefix nobody declared", Rss("<title>T</title><item><dc:creator>x</dc:creator></item>"),
       "T"},
      {"text after the root", Rss("<title>T</title><item/>") + " & junk", "T"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto list = Parse(row.document);
    ASSERT_NE(list, nullptr) << Status();
    EXPECT_EQ(Status(), "OK");
    EXPECT_EQ(U8(list->title), row.title);
  }
}

// ---- The second reading ----

TEST_F(FeedParserFallbacksTest, DefectsOfTheWildAreMendedAndSaidSo) {
  struct Row {
    std::string name;
    std::string document;
    int32_t codePage;
    std::string title;  // the channel's
    std::string last;   // the last item's title
    size_t items;
    bool repaired;
  } rows[] = {
      {"undeclared HTML entities", Rss(TwoItems("Caf&eacute; &mdash; &hellip;&nbsp;x")), 65001,
       "Channel", "Caf\xC3\xA9 \xE2\x80\x94 \xE2\x80\xA6\xC2\xA0x", 2, true},
      {"entities in a standalone document",
       Rss(TwoItems("&copy; &alpha;"),
           "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"),
       65001, "Channel", "\xC2\xA9 \xCE\xB1", 2, true},
      {"a bare ampersand", Rss(TwoItems("Fish & chips")), 65001, "Channel", "Fish & chips", 2,
       true},
      {"windows-1252 declared as UTF-8", Rss(TwoItems("\x93Na\xEFve\x94 \x80")), 65001, "Channel",
       "\xE2\x80\x9CNa\xC3\xAFve\xE2\x80\x9D \xE2\x82\xAC", 2, true},
      {"a byte windows-1251 leaves unassigned",
       Rss(TwoItems("\xCD\xEE\xE2 \x98"), "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"),
       65001, "Channel", "\xD0\x9D\xD0\xBE\xD0\xB2 \xCB\x9C", 2, true},
      {"control characters", Rss(TwoItems("Form\x0c" "feed")), 65001, "Channel", "Formfeed", 2,
       true},
      {"white space before the declaration", "\n\n" + Rss(TwoItems("x")), 65001, "Channel", "x",
       2, true},
      {"cut short after whole items",
       Rss(TwoItems("x")).substr(0, Rss(TwoItems("x")).rfind("</item>") - 3), 65001, "Channel",
       "First", 1, true},
      {"an Atom feed cut short",
       "<feed><title>A</title><entry><title>1</title></entry><entry><title>2</title></entry>"
       "<entry><title>3",
       65001, "A", "2", 2, true},
      {"a label only the larger table knows",
       Rss(TwoItems("\xC7\xD1\xB1\xB9"), "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>"), 65001,
       "Channel", "\xED\x95\x9C\xEA\xB5\xAD", 2, false},
      {"the caller's default names it", Rss(TwoItems("\xC7\xD1\xB1\xB9")), 949, "Channel",
       "\xED\x95\x9C\xEA\xB5\xAD", 2, false},
      {"UTF-32 without a mark",
       Encode(FromUtf8(Rss(TwoItems("\xF0\x9F\x98\x80"))), 4, false, false), 65001, "Channel",
       "\xF0\x9F\x98\x80", 2, false},
      {"UTF-32BE with a mark", Encode(FromUtf8(Rss(TwoItems("\xC3\xA9"))), 4, true, true), 65001,
       "Channel", "\xC3\xA9", 2, false},
      {"UTF-16 with a mark", Encode(FromUtf8(Rss(TwoItems("\xC3\xA9"))), 2, false, true), 1252,
       "Channel", "\xC3\xA9", 2, false},
      {"several at once, cut short",
       "<rss version=\"2.0\"><channel>" + TwoItems("x") +
           "<item><title>Caf\xE9 & cr&egrave;me</title></item><item><title>y",
       65001, "Channel", "Caf\xC3\xA9 & cr\xC3\xA8me", 3, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto list = Parse(row.document, row.codePage);
    ASSERT_NE(list, nullptr) << Status();
    EXPECT_EQ(Status(), row.repaired ? "OK (repaired)" : "OK");
    EXPECT_EQ(U8(list->title), row.title);
    auto items = Items(*list);
    ASSERT_EQ(items.size(), row.items);
    // Undated items keep the document's order; the last one is the one of interest.
    EXPECT_EQ(U8(items.back()->title), row.last);
    EXPECT_EQ(list->totalCount, static_cast<int32_t>(row.items));
    EXPECT_TRUE(list->dirty);
  }
}

TEST_F(FeedParserFallbacksTest, ASecondReadingThatReadsNoItemsLeavesTheDesignedError) {
  // Each text is what the designed reading alone says (checked against it).
  struct Row {
    std::string name;
    std::string document;
    std::string error;
  } rows[] = {
      {"mendable, but no items", Rss("<title>News & Views</title>"),
       "Unable to parse RSS feed : not well-formed (invalid token) (line: 1  col: 62)"},
      {"cut short before any item", "<rss version=\"2.0\">\n<channel><title>a &amp b",
       "Unable to parse RSS feed : not well-formed (invalid token) (line: 2  col: 22)"},
      {"a mismatched tag", Rss("<item><title>a & b</item>"),
       "Unable to parse RSS feed : not well-formed (invalid token) (line: 1  col: 65)"},
      {"an unquoted attribute", Rss("<item><enclosure url=x/></item><item/>"),
       "Unable to parse RSS feed : not well-formed (invalid token) (line: 1  col: 70)"},
      {"not a feed at all", "<html><body>Tom & Jerry</body></html>",
       "Unable to parse RSS feed : not well-formed (invalid token) (line: 1  col: 17)"},
      {"the wrong root", "<html><body><item>x</item>&nbsp;</body></html>",
       "Unable to parse RSS feed : undefined entity (line: 1  col: 26)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Parse(row.document), nullptr);
    EXPECT_EQ(Status(), row.error);
  }
}

TEST_F(FeedParserFallbacksTest, AStoredItemFileIsMendedLikeAFeedAndComesBackClean) {
  // A file cut short (a full disk long ago): the items before the cut are not lost.
  const std::string stored =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>C</title>"
      "<item read=\"1\" locked=\"1\"><title>Kept</title></item><item read=\"0\"><title>Lo";
  auto list = Parse(stored, 65001, /*fromFeed=*/false);
  ASSERT_NE(list, nullptr) << Status();
  EXPECT_EQ(Status(), "OK (repaired)");
  EXPECT_FALSE(list->dirty);
  ASSERT_EQ(list->totalCount, 1);
  EXPECT_EQ(U8(list->first->title), "Kept");
  EXPECT_EQ(list->lockedCount, 1);
}

// ---- Dates ----

TEST_F(FeedParserFallbacksTest, DatesTheStrictReadersRefuseAreReadLeniently) {
  struct Row {
    std::string date;
    FileTime expected;  // 0: not taken, the item gets the channel's date
  } rows[] = {
      {"Sun, 05 Oct 2008 12:30:00 GMT", Iso(u"2008-10-05T12:30:00Z")},  // the strict reader's
      {"Sun, 05 Oct 08 12:30:00 GMT", Iso(u"2008-10-05T12:30:00Z")},
      {"2008-10-05 12:30:00", Iso(u"2008-10-05T12:30:00Z")},
      {"Sun, 05 Oct 2008 12:30:00 CEST", Iso(u"2008-10-05T10:30:00Z")},
      {"October 5, 2008", Iso(u"2008-10-05T00:00:00Z")},
      {"1980-01-01 00:30 +01:00", 0},  // 1979 in UTC: the item file could not keep it
      {"whenever", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.date);
    auto list = Parse(Rss("<pubDate>Fri, 03 Oct 2008 00:00:00 GMT</pubDate><item><pubDate>" +
                          row.date + "</pubDate></item>"));
    ASSERT_NE(list, nullptr) << Status();
    EXPECT_EQ(Status(), "OK");  // a date read leniently repairs no document
    EXPECT_EQ(list->first->date, row.expected ? row.expected : list->date);
  }
}

// ---- Failures ----

// How many elements Expat sees in the repaired text: the oracle for the fault loop.
int RepairedElements(const std::string& document) {
  constexpr std::string_view kRecords[] = {"item", "entry"};
  XmlRepairOptions options;
  options.recordElements = kRecords;
  const RepairedXml repaired = repairXmlDocument(document, 65001, options);
  RepairedTextParser parser;
  int count = 0;
  XML_SetUserData(parser.get(), &count);
  XML_SetStartElementHandler(parser.get(), [](void* data, const XML_Char*, const XML_Char**) {
    ++*static_cast<int*>(data);
  });
  EXPECT_EQ(XML_Parse(parser.get(), repaired.text.data(), int(repaired.text.size()), XML_TRUE),
            XML_STATUS_OK);
  return count;
}

TEST_F(FeedParserFallbacksTest, AFailureAtAnyElementOfEitherReadingGivesFatalError) {
  // The designed reading stops at the first "&" near the end; the second reads everything.
  std::string body;
  for (int i = 0; i < 12; ++i) {
    body += "<item><title>Item " + std::to_string(i) + "</title><enclosure url=\"u\"/></item>";
  }
  const std::string document = Rss(body + "<item><title>Fish & chips</title></item>");
  const int elements = RepairedElements(document);
  ASSERT_GT(elements, 30);
  for (int n = 1; n <= elements; ++n) {
    SCOPED_TRACE(n);
    SetParserFaultForTests(n);
    EXPECT_EQ(Parse(document), nullptr);
    EXPECT_EQ(Status(), "Fatal error");
  }
  SetParserFaultForTests(elements + 1);
  auto list = Parse(document);
  ASSERT_NE(list, nullptr) << Status();
  EXPECT_EQ(Status(), "OK (repaired)");
  EXPECT_EQ(list->totalCount, 13);
}

// ---- The item file ----

TEST_F(FeedParserFallbacksTest, WhatAFallbackReadIsStoredAsAWellFormedItemFile) {
  const std::string documents[] = {
      Rss(TwoItems("Caf&eacute; & \x93quoted\x94 \x0c")),
      Encode(FromUtf8(Rss(TwoItems("\xC3\xA9"))), 4, false, false),
      Rss(TwoItems("x")).substr(0, Rss(TwoItems("x")).rfind("</item>") - 3),
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(testing::PrintToString(document.substr(0, 60)));
    auto list = Parse(document);
    ASSERT_NE(list, nullptr) << Status();
    finalizeStates(list.get(), false);
    const std::string bytes = itemFileBytes(*list);
    std::u16string status;
    auto reloaded = parseFeed(nullptr, bytes, 65001, false, &status);
    ASSERT_NE(reloaded, nullptr) << ToUtf8(status);
    EXPECT_EQ(ToUtf8(status), "OK");  // the designed reading reads our file
    EXPECT_EQ(reloaded->totalCount, list->totalCount);
    EXPECT_EQ(U8(Items(*reloaded).back()->title), U8(Items(*list).back()->title));
    EXPECT_EQ(itemFileBytes(*reloaded), bytes);
  }
}

}  // namespace
}  // namespace nubrel
