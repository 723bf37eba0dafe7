// JSON Feed through parseFeed, as the reader meets it: versions 1 and 1.1 mapped onto the list,
// JSON that is no feed left to the designed failure, strings as JSON writes them, nesting
// bounded, and the Atom item file such a list is stored in.
#include "feeds/json_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feeds/dates.h"
#include "feeds/feed_parser.h"
#include "feeds/item_file.h"
#include "platform/device_time.h"
#include "shared/text.h"

namespace nubrel {
namespace {

using platform::FileTime;

// Shows absent text as <null>, so an expectation can tell a missing field from an empty one.
std::string U8(const OptionalText& text) { return text ? ToUtf8(*text) : "<null>"; }

// Reads an expected time with the strict ISO reader and fails the test if that reader refuses it,
// so expectations are written in the feed's own form.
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

// Pins the clock to kNow for each test, so times the parser takes from the present compare
// exactly; TearDown releases the pin.
class JsonFeedTest : public ::testing::Test {
 protected:
  static constexpr FileTime kNow = 128680560000000000ULL;  // 2008-10-10T12:00:00Z
  void SetUp() override { platform::PinClock(kNow); }
  void TearDown() override { platform::UnpinClock(); }

  // The status is set to a marker first, so a test can see that parseFeed wrote one.
  std::unique_ptr<ItemList> Parse(std::string_view document) {
    status_ = u"<untouched>";
    return parseFeed(nullptr, document, 65001, true, &status_);
  }
  std::string Status() const { return ToUtf8(status_); }

  std::u16string status_;
};

TEST_F(JsonFeedTest, Version11MapsEveryFieldTheListHas) {
  // The document tests which field wins where several could. The title is trimmed, and favicon
  // serves as the image because no icon is given. The items inside _custom are ignored, and a
  // numeric id becomes text. external_url serves as the link only when url is absent. content_html
  // wins over content_text, and summary becomes the description. Only the first author's name and
  // avatar and the first attachment are taken.
  auto list = Parse(R"({
    "version": "https://jsonfeed.org/version/1.1",
    "title": " Pier Notes ", "home_page_url": "http://pier.example.org/",
    "description": "Boats and tides", "favicon": "http://pier.example.org/f.ico",
    "language": "en-GB", "feed_url": "http://pier.example.org/feed.json",
    "authors": [{"name": "Feed author"}], "_custom": {"items": [1, 2]},
    "items": [
      {"id": 42, "external_url": "http://elsewhere.example/x", "title": "Old",
       "content_text": "a < b & c", "date_published": "2008-10-03T08:00:00+02:00",
       "tags": ["x"]},
      {"id": "tag:pier,2008:2", "url": "http://pier.example.org/2",
       "external_url": "http://elsewhere.example/2", "title": "New", "summary": "Short",
       "content_html": "<p>Long</p>", "content_text": "Long",
       "date_published": "2008-10-05T12:30:00Z", "date_modified": "2008-10-06 09:00",
       "authors": [{"name": "Mira", "avatar": "http://pier.example.org/m.png"}, {"name": "B"}],
       "attachments": [{"url": "http://pier.example.org/2.mp3", "mime_type": "audio/mpeg",
                        "size_in_bytes": 40587264, "duration_in_seconds": 60},
                       {"url": "http://pier.example.org/2.ogg"}]}
    ]})");
  // The feed gives the list no date, so the list takes the pinned clock and starts out dirty.
  ASSERT_NE(list, nullptr) << Status();
  EXPECT_EQ(Status(), "OK");
  EXPECT_EQ(list->kind, kFeedAtom);
  EXPECT_EQ(U8(list->title), "Pier Notes");
  EXPECT_EQ(U8(list->link), "http://pier.example.org/");
  EXPECT_EQ(U8(list->description), "Boats and tides");
  EXPECT_EQ(U8(list->imageUrl), "http://pier.example.org/f.ico");
  EXPECT_EQ(U8(list->language), "en-GB");
  EXPECT_EQ(list->date, kNow);
  EXPECT_TRUE(list->dirty);

  auto items = Items(*list);
  ASSERT_EQ(items.size(), 2u);
  const FeedItem& fresh = *items[0];  // by date, newest first
  EXPECT_EQ(U8(fresh.guid), "tag:pier,2008:2");
  EXPECT_EQ(U8(fresh.link), "http://pier.example.org/2");
  EXPECT_EQ(U8(fresh.title), "New");
  EXPECT_EQ(U8(fresh.description), "Short");
  EXPECT_EQ(U8(fresh.content), "<p>Long</p>");
  EXPECT_EQ(fresh.date, Iso(u"2008-10-05T12:30:00Z"));
  EXPECT_EQ(fresh.modified, Iso(u"2008-10-06T09:00:00Z"));  // the lenient reader's
  EXPECT_EQ(U8(fresh.author), "Mira");
  EXPECT_EQ(U8(fresh.userImage), "http://pier.example.org/m.png");
  ASSERT_NE(fresh.enclosure, nullptr);
  EXPECT_EQ(U8(fresh.enclosure->url), "http://pier.example.org/2.mp3");
  EXPECT_EQ(U8(fresh.enclosure->type), "audio/mpeg");
  EXPECT_EQ(fresh.enclosure->length, 40587264);
  // A freshly parsed item has no read state decided yet.
  EXPECT_EQ(fresh.flags & kReadStateMask, kReadStateUndetermined);

  const FeedItem& old = *items[1];
  EXPECT_EQ(U8(old.guid), "42");
  EXPECT_EQ(U8(old.link), "http://elsewhere.example/x");
  EXPECT_EQ(U8(old.content), "a &lt; b &amp; c");  // plain text shown as HTML
  EXPECT_EQ(U8(old.description), "<null>");
  // 08:00 at +02:00 is 06:00 UTC.
  EXPECT_EQ(old.date, Iso(u"2008-10-03T06:00:00Z"));
  EXPECT_EQ(old.enclosure, nullptr);
  EXPECT_EQ(list->totalCount, 2);
}

TEST_F(JsonFeedTest, Version1WithItsSingleAuthorAndIcon) {
  // A byte order mark and leading blanks come before the object. Version 1 gives a single author
  // as an object, and its icon wins over the favicon for the image.
  auto list = Parse(
      "\xEF\xBB\xBF  {\"version\": \"https://jsonfeed.org/version/1\", \"title\": \"One\","
      "\"icon\": \"http://a/i.png\", \"favicon\": \"http://a/f.ico\", \"items\": [{\"id\": \"1\","
      "\"title\": \"T\", \"author\": {\"name\": \"Solo\"}, \"attachments\": [{\"mime_type\": "
      "\"audio/mpeg\"}], \"date_published\": \"1979-12-31T23:00:00Z\"}]}\n");
  ASSERT_NE(list, nullptr) << Status();
  EXPECT_EQ(U8(list->imageUrl), "http://a/i.png");
  const FeedItem& item = *list->first;
  EXPECT_EQ(U8(item.author), "Solo");
  EXPECT_EQ(item.enclosure, nullptr);  // an attachment without an address is none
  EXPECT_EQ(item.date, kNow);          // a date the item file cannot keep is not taken
}

TEST_F(JsonFeedTest, StringsAsJsonWritesThem) {
  auto list = Parse(
      R"({"version":"https://jsonfeed.org/version/1.1","items":[{"title":)"
      R"("Tab\there \"q\" \\ \/ \u00e9 \uD83D\uDE00 \uD800x &amp; &eacute;"}]})");
  ASSERT_NE(list, nullptr) << Status();
  // Escapes resolved, a pair joined, a lone surrogate replaced; HTML references stay as written.
  EXPECT_EQ(U8(list->first->title),
            "Tab\there \"q\" \\ / \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBDx &amp; &eacute;");
  // Bytes that are not UTF-8 are read as windows-1252.
  auto latin = Parse("{\"version\":\"https://jsonfeed.org/version/1\",\"title\":\"Caf\xE9\"}");
  ASSERT_NE(latin, nullptr) << Status();
  EXPECT_EQ(U8(latin->title), "Caf\xC3\xA9");
  // A feed without an items array still parses, into a list with no items.
  EXPECT_EQ(latin->first, nullptr);
}

TEST_F(JsonFeedTest, JsonThatIsNoFeedGetsTheDesignedFailure) {
  // A hundred nested arrays inside an otherwise valid version 1 object, so only the depth can make
  // it fail.
  std::string deep = "{\"version\":\"https://jsonfeed.org/version/1\",\"x\":";
  for (int i = 0; i < 100; ++i) deep += "[";
  for (int i = 0; i < 100; ++i) deep += "]";
  deep += "}";
  // Each row fails for one reason: no version, a version that is not the feed's version address, a
  // numeric version, an unclosed array, text after the object, an unknown escape, a number that
  // ends at its point, and the deep nesting.
  const std::string rows[] = {
      "{}",
      "{\"version\": \"1.1\", \"items\": []}",
      "{\"version\": 1, \"items\": []}",
      "{\"version\": \"https://jsonfeed.org/version/1\", \"items\": [}",
      "{\"version\": \"https://jsonfeed.org/version/1\"} trailing",
      "{\"version\": \"https://jsonfeed.org/version/1\", \"title\": \"\\x\"}",
      "{\"version\": \"https://jsonfeed.org/version/1\", \"n\": 1.}",
      deep,
  };
  for (const std::string& document : rows) {
    SCOPED_TRACE(document.substr(0, 80));
    EXPECT_EQ(Parse(document), nullptr);
    // Every failure returns no list and reports the same prefix as a feed that cannot be parsed at
    // all.
    EXPECT_EQ(Status().rfind("Unable to parse RSS feed : ", 0), 0u) << Status();
  }
  // Blanks before a brace are enough to look like JSON; markup and empty input are not.
  EXPECT_FALSE(looksLikeJson("<rss/>"));
  EXPECT_FALSE(looksLikeJson(""));
  EXPECT_TRUE(looksLikeJson(" \n\t{"));
}

TEST_F(JsonFeedTest, StoredAsAnAtomItemFileThatReadsBackTheSame) {
  auto list = Parse(R"({"version":"https://jsonfeed.org/version/1.1","title":"J",
      "home_page_url":"http://j/","items":[{"id":"1","url":"http://j/1","title":"One",
      "content_html":"<p>x</p>","summary":"Short","date_published":"2008-10-05T12:30:00Z",
      "authors":[{"name":"Ann","avatar":"http://j/ann.png"}],
      "attachments":[{"url":"http://j/1.mp3","mime_type":"audio/mpeg","size_in_bytes":1234}]}]})");
  ASSERT_NE(list, nullptr) << Status();
  finalizeStates(list.get(), false);
  const std::string bytes = itemFileBytes(*list);
  // The stored file is in the Atom 0.3 form, even though the source was JSON.
  EXPECT_NE(bytes.find("<feed version=\"0.3\">"), std::string::npos) << bytes;
  std::u16string status;
  auto reloaded = parseFeed(nullptr, bytes, 65001, false, &status);
  ASSERT_NE(reloaded, nullptr) << ToUtf8(status);
  EXPECT_EQ(ToUtf8(status), "OK");  // our own file needs no fallback
  EXPECT_EQ(reloaded->kind, kFeedAtom);
  EXPECT_EQ(U8(reloaded->first->title), "One");
  EXPECT_EQ(U8(reloaded->first->guid), "1");
  EXPECT_EQ(U8(reloaded->first->content), "<p>x</p>");
  EXPECT_EQ(U8(reloaded->first->description), "Short");
  EXPECT_EQ(U8(reloaded->first->author), "Ann");
  ASSERT_NE(reloaded->first->enclosure, nullptr);
  EXPECT_EQ(U8(reloaded->first->enclosure->url), "http://j/1.mp3");
  EXPECT_EQ(U8(reloaded->first->enclosure->type), "audio/mpeg");
  // Length and date pass through the file's text and come back equal.
  EXPECT_EQ(reloaded->first->enclosure->length, list->first->enclosure->length);
  EXPECT_EQ(reloaded->first->date, list->first->date);
  // Writing the reloaded list gives the same bytes, so a second round trip changes nothing.
  EXPECT_EQ(itemFileBytes(*reloaded), bytes);
}

}  // namespace
}  // namespace nubrel
