// The channel item file: its exact bytes per FeedKind (complete expected files in data/ for
// RSS 2.0 and Atom), what a reload gives back (the table in item_file.h), texts that need care
// ("]]>", carriage returns, markup in the enclosure's state text), the round trip over every
// fixture feed, and writes that fail at each step without touching the previous file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "feeds/dates.h"
#include "feeds/feed_parser.h"
#include "feeds/item_file.h"
#include "feeds/item_file_test_support.h"
#include "feeds/item_list.h"
#include "platform/device_time.h"
#include "platform/utf.h"
#include "shared/buffered_file_writer.h"
#include "shared/temp_device.h"

namespace nubrel {
namespace {

using platform::FileTime;
using testing::ExpectReloaded;
using testing::Fixture;
using testing::HostExists;
using testing::ParsedFixture;
using testing::ReadHostFile;
using testing::ServiceRead;
using testing::U8;
using testing::WriteHostFile;

// Pinned as the device clock for every test in SetUp, so anything the code under test takes from
// the current time is the same on each run.
constexpr FileTime kNow = 128680560000000000ULL;  // 2008-10-10T12:00:00Z
constexpr std::u16string_view kPath = u"\\My Documents\\Channels\\Test\\Test.xml";
// Names the same file as kPath, seen from the host with forward slashes and no leading separator;
// HostFile() resolves it under the temporary device so a test can read the bytes writeItemFile put
// there.
constexpr const char* kHostPath = "My Documents/Channels/Test/Test.xml";

// A text that does not parse fails the current test without stopping it, and the caller gets
// whatever parseIsoDate left in a value that started at 0.
FileTime Iso(const char16_t* text) {
  FileTime time = 0;
  EXPECT_TRUE(parseIsoDate(text, time));
  return time;
}

// Follows next from first and copies the raw pointers in list order; they are not owned here and
// are only good while the list they came from lives.
std::vector<FeedItem*> Items(ItemList& list) {
  std::vector<FeedItem*> items;
  for (FeedItem* item = list.first; item; item = item->next) items.push_back(item);
  return items;
}

class ItemFileTest : public ::testing::Test {
 protected:
  // An ASSERT in SetUp ends the test before its body runs, so no test touches an unusable device.
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    platform::PinClock(kNow);
  }
  // Undoes the clock pin and any writer fault hook even when a failed ASSERT skipped a test's own
  // reset, so neither leaks into the next test.
  void TearDown() override {
    platform::UnpinClock();
    SetWriterFaultHookForTests(nullptr);
  }

  std::string HostFile() const { return device_.Host(kHostPath); }
  std::string FileBytes() const { return ReadHostFile(HostFile()); }

  // Writes, reloads and writes the reloaded list again.
  std::unique_ptr<ItemList> WriteAndReload(ItemList& list) {
    // Forced dirty because writeItemFile writes nothing for a clean list (see
    // ACleanListWritesNothing); a write that succeeds returns 0 and clears the flag.
    list.dirty = true;
    EXPECT_EQ(writeItemFile(kPath, &list), 0u);
    EXPECT_FALSE(list.dirty);
    auto reloaded = readItemFileAt(kPath, nullptr);
    // On failure the bytes that were written are printed, which is usually what shows why the
    // reload was refused.
    EXPECT_NE(reloaded, nullptr) << FileBytes();
    return reloaded;
  }

  testing::TempDevice device_;
};

// A list with every channel field and one item with every item field set.
std::unique_ptr<ItemList> FullList(FeedKind kind) {
  // Values carry &, <, >, ' and " so that every field also checks escaping; the expected RSS 2.0
  // bytes for this list are spelled out in ChannelFieldsAndItemFieldsInTheirOrder.
  auto list = newList(nullptr, kind);
  list->title = u"Full & Co";
  list->link = u"http://full.example/?a=1&b=2";
  list->description = u"Every <field>";
  list->language = u"en";
  list->copyright = u"(c) 'us'";
  list->managingEditor = u"ed@full.example";
  list->webMaster = u"web@full.example";
  list->imageUrl = u"http://full.example/i.png?s=1&t=2";
  list->date = Iso(u"2008-10-05T12:30:00Z");
  list->updatePeriod = u"hourly";
  list->updateFrequency = u"4";
  // Bit n stands for day n counting from Sunday: bits 0, 3 and 6 come out as Sunday, Wednesday and
  // Saturday in the RSS 2.0 bytes.
  list->skipDays = (1u << 0) | (1u << 3) | (1u << 6);
  // Bit n stands for hour n, so these bits are written as hours 0, 12 and 23.
  list->skipHours = (1u << 0) | (1u << 12) | (1u << 23);
  auto item = std::make_unique<FeedItem>();
  // Written as read="1" locked="1" new="0" with ng:read True; a service-read value of 1 is what
  // marks the item read by the service.
  item->flags = kReadStateRead | kItemLockedBit | (1u << kServiceReadShift);
  item->title = u"Item \"one\"";
  item->link = u"http://full.example/1?x=<y>";
  item->description = u"Summary & more";
  item->content = u"<p>Body</p>";
  item->subject = u"Subjects";
  item->guid = u"guid-1";
  item->author = u"Ann";
  item->postId = u"post-9";
  item->userImage = u"http://full.example/ann.png";
  item->department = u"tests";
  item->diggCount = u"12";
  item->duration = u"3:14";
  item->commentCount = u"5";
  item->date = Iso(u"2008-10-04T08:00:00Z");
  item->modified = Iso(u"2008-10-04T09:00:00Z");
  // The retrieved state is written as nubrel:state="R" on the enclosure element.
  item->enclosure = new Enclosure;
  item->enclosure->url = u"http://full.example/a.mp3?a&b";
  item->enclosure->length = 4096;
  item->enclosure->type = u"audio/mpeg";
  item->enclosure->state = kEnclosureRetrieved;
  insertItem(list.get(), std::move(item));
  // The second item has only a title and a date, which shows what an item with unset fields looks
  // like: an empty link element and ng:read False.
  auto second = std::make_unique<FeedItem>();
  second->flags = kParsedItemFlags;  // undetermined, new, service silent; no link
  second->title = u"Second";
  second->date = Iso(u"2008-10-03T08:00:00Z");
  insertItem(list.get(), std::move(second));
  return list;
}

// ---- Exact bytes ----

TEST_F(ItemFileTest, Rss20FixtureIsWrittenByteForByte) {
  // Items 1 and 2 are changed through the setters so that read, locked, enclosure state and its
  // text, service read and the post id all differ from what the parser gave.
  auto list = ParsedFixture("rss20.xml");
  ASSERT_NE(list, nullptr);
  auto items = Items(*list);
  ASSERT_EQ(items.size(), 3u);
  setRead(items[1], true);
  setLocked(items[1], true);
  setEnclosureState(items[1], kEnclosureError);
  // Quotes, angle brackets and an ampersand in the state text must all be escaped, because it is
  // written inside an attribute value.
  setEnclosureStateText(items[1], std::u16string_view(u"Server said \"No\" <404> & gave up"));
  setServiceRead(items[2], true);
  items[2]->postId = u"ng-77";
  // Dirty is required here; a clean list would leave no file to compare.
  ASSERT_TRUE(list->dirty);
  EXPECT_EQ(writeItemFile(kPath, list.get()), 0u);
  EXPECT_FALSE(list->dirty);
  EXPECT_EQ(FileBytes(), Fixture("rss20.items.xml"));
  // itemFileBytes must produce exactly what writeItemFile stored, so the in-memory form and the
  // file form cannot drift apart.
  EXPECT_EQ(itemFileBytes(*list), Fixture("rss20.items.xml"));
}

TEST_F(ItemFileTest, Atom03FixtureIsWrittenByteForByte) {
  auto list = ParsedFixture("atom03.xml");
  ASSERT_NE(list, nullptr);
  auto items = Items(*list);
  ASSERT_EQ(items.size(), 2u);
  setRead(items[1], true);
  setNew(items[1], false);
  items[1]->subject = u"Juice";
  EXPECT_EQ(writeItemFile(kPath, list.get()), 0u);
  EXPECT_EQ(FileBytes(), Fixture("atom03.items.xml"));
}

// The kinds differ as the table shows: the three RSS versions use RFC dates in pubdate and an
// unknown RSS kind is written as 0.92; RDF uses dc:date and puts items after the closed channel;
// Atom writes title types, links as href attributes, issued for the item date and also the unset
// modified time, as 1601-01-01T00:00:00, with no ng:read. Every kind writes an empty image element
// and an empty link.
TEST_F(ItemFileTest, EveryKindHasItsRootDatesAndItemElement) {
  const std::string channel = "<title>T</title>\n<link></link>\n";
  const std::string rfcDate = "<pubdate>Sun 05 Oct 2008 12:30:00 GMT</pubdate>\n";
  const std::string isoDate = "<dc:date>2008-10-05T12:30:00-00:00</dc:date>\n";
  const std::string rssItem =
      "<item read=\"0\" locked=\"0\" new=\"1\"><title>I</title>\n<link></link>\n"
      "<pubdate>Sat 04 Oct 2008 08:00:00 GMT</pubdate>\n<ng:read>False</ng:read>\n</item>\n";
  const std::string header = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  struct Row {
    FeedKind kind;
    std::string expected;
  } rows[] = {
      {kFeedRss091, header + "<rss version=\"0.91\"><channel>" + channel + rfcDate +
                        "<image></image>\n" + rssItem + "</channel>\n</rss>\n"},
      {kFeedRss092, header + "<rss version=\"0.92\"><channel>" + channel + rfcDate +
                        "<image></image>\n" + rssItem + "</channel>\n</rss>\n"},
      {kFeedRssUnknown, header + "<rss version=\"0.92\"><channel>" + channel + rfcDate +
                            "<image></image>\n" + rssItem + "</channel>\n</rss>\n"},
      {kFeedRss20, header + "<rss version=\"2.0\"><channel>" + channel + rfcDate +
                       "<image></image>\n" + rssItem + "</channel>\n</rss>\n"},
      {kFeedRdf, header + "<rdf:rdf><channel>" + channel + isoDate +
                     "<image></image>\n</channel>\n"
                     "<item read=\"0\" locked=\"0\" new=\"1\"><title>I</title>\n<link></link>\n"
                     "<dc:date>2008-10-04T08:00:00-00:00</dc:date>\n<ng:read>False</ng:read>\n"
                     "</item>\n</rdf:rdf>\n"},
      {kFeedAtom, header + "<feed version=\"0.3\"><title type=\"text/plain\">T</title>\n"
                           "<link rel=\"alternate\" type=\"text/html\" href=\"\"/>\n" +
                      isoDate +
                      "<image></image>\n"
                      "<entry read=\"0\" locked=\"0\" new=\"1\"><title type=\"text/plain\">I"
                      "</title>\n<link rel=\"alternate\" type=\"text/html\" href=\"\"/>\n"
                      "<issued>2008-10-04T08:00:00-00:00</issued>\n"
                      "<modified>1601-01-01T00:00:00-00:00</modified>\n</entry>\n</feed>\n"},
  };
  // itemFileBytes builds the text in memory, so this loop needs no file on the device.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    auto list = newList(nullptr, row.kind);
    list->title = u"T";
    list->date = Iso(u"2008-10-05T12:30:00Z");
    auto item = std::make_unique<FeedItem>();
    item->flags = kParsedItemFlags;
    item->title = u"I";
    item->date = Iso(u"2008-10-04T08:00:00Z");
    insertItem(list.get(), std::move(item));
    EXPECT_EQ(itemFileBytes(*list), row.expected);
  }
}

TEST_F(ItemFileTest, ChannelFieldsAndItemFieldsInTheirOrder) {
  auto list = FullList(kFeedRss20);
  // Worked example of the date form: 2008-10-05T12:30:00Z is written as Sun 05 Oct 2008 12:30:00
  // GMT. Text fields are entity-escaped, while content goes into CDATA unescaped; the order of
  // elements here is the order the writer keeps.
  EXPECT_EQ(itemFileBytes(*list),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<rss version=\"2.0\"><channel><title>Full &amp; Co</title>\n"
            "<link>http://full.example/?a=1&amp;b=2</link>\n"
            "<description>Every &lt;field&gt;</description>\n"
            "<pubdate>Sun 05 Oct 2008 12:30:00 GMT</pubdate>\n"
            "<copyright>(c) &apos;us&apos;</copyright>\n"
            "<dc:language>en</dc:language>\n"
            "<managingeditor>ed@full.example</managingeditor>\n"
            "<syn:updateFrequency>4</syn:updateFrequency>\n"
            "<syn:updatePeriod>hourly</syn:updatePeriod>\n"
            "<webmaster>web@full.example</webmaster>\n"
            "<image><url>http://full.example/i.png?s=1&amp;t=2</url>\n</image>\n"
            "<skipDays><day>Sunday</day>\n<day>Wednesday</day>\n<day>Saturday</day>\n"
            "</skipDays>\n"
            "<skiphours><hour>0</hour>\n<hour>12</hour>\n<hour>23</hour>\n</skiphours>\n"
            "<item read=\"1\" locked=\"1\" new=\"0\"><title>Item &quot;one&quot;</title>\n"
            "<link>http://full.example/1?x=&lt;y&gt;</link>\n"
            "<description>Summary &amp; more</description>\n"
            "<content:encoded><![CDATA[<p>Body</p>]]></content:encoded>\n"
            "<pubdate>Sat 04 Oct 2008 08:00:00 GMT</pubdate>\n"
            "<subject>Subjects</subject>\n"
            "<guid>guid-1</guid>\n"
            "<ng:read>True</ng:read>\n"
            "<ng:postid>post-9</ng:postid>\n"
            "<author>Ann</author>\n"
            "<nubrel:userimage>http://full.example/ann.png</nubrel:userimage>\n"
            "<slash:department>tests</slash:department>\n"
            "<digg:diggCount>12</digg:diggCount>\n"
            "<itunes:duration>3:14</itunes:duration>\n"
            "<slash:comments>5</slash:comments>\n"
            "<enclosure url=\"http://full.example/a.mp3?a&amp;b\" length=\"4096\" "
            "type=\"audio/mpeg\" nubrel:state=\"R\"/>\n"
            "</item>\n"
            "<item read=\"0\" locked=\"0\" new=\"1\"><title>Second</title>\n"
            "<link></link>\n"
            "<pubdate>Fri 03 Oct 2008 08:00:00 GMT</pubdate>\n"
            "<ng:read>False</ng:read>\n"
            "</item>\n"
            "</channel>\n</rss>\n");
}

// ---- What a reload restores ----

TEST_F(ItemFileTest, ReloadRestoresWhatEachKindStores) {
  // Each kind gets the full list written, read back and compared by ExpectReloaded.
  for (FeedKind kind : {kFeedRss091, kFeedRss092, kFeedRdf, kFeedRss20, kFeedAtom,
                        kFeedRssUnknown}) {
    SCOPED_TRACE(kind);
    auto list = FullList(kind);
    auto reloaded = WriteAndReload(*list);
    ASSERT_NE(reloaded, nullptr);
    ExpectReloaded(*list, *reloaded);
  }
}

// The stored new flag comes back as stored (else every item would be new after each start),
// except that an item the service reports read is never new.
TEST_F(ItemFileTest, AReloadedRssItemKeepsItsNewFlagUnlessTheServiceReadIt) {
  struct Row {
    uint32_t flags;
    bool reloadedNew;
  } rows[] = {
      {kReadStateUnread | kItemNewBit | (2u << kServiceReadShift), true},
      {kReadStateUnread | (2u << kServiceReadShift), false},  // "new" said 0
      {kReadStateRead | (2u << kServiceReadShift), false},
      {kReadStateUnread | (0u << kServiceReadShift), false},
      {kReadStateUnread | kItemNewBit | (0u << kServiceReadShift), true},
      {kReadStateRead | kItemNewBit | (1u << kServiceReadShift), false},
  };
  // Row six carries the new bit yet reloads as not new, because its service-read value is 1; rows
  // one and five keep the bit with values 2 and 0, and rows without the bit never gain it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    auto list = newList(nullptr, kFeedRss20);
    auto item = std::make_unique<FeedItem>();
    item->flags = row.flags;
    item->title = u"x";
    insertItem(list.get(), std::move(item));
    auto reloaded = WriteAndReload(*list);
    ASSERT_NE(reloaded, nullptr);
    ASSERT_NE(reloaded->first, nullptr);
    EXPECT_EQ((reloaded->first->flags & kItemNewBit) != 0, row.reloadedNew);
    // newCount is rebuilt on reload, so it must agree with the single item's new bit.
    EXPECT_EQ(reloaded->newCount, row.reloadedNew ? 1 : 0);
  }
}

TEST_F(ItemFileTest, TextsThatNeedCareComeBackUnchanged) {
  struct Row {
    const char* name;
    std::u16string content;
    std::u16string title;
    std::u16string stateText;
    const char* mustContain;
  } rows[] = {
      {"CDATA end in content", u"a]]>b", u"t", u"s", "a]]]]><![CDATA[>b"},
      {"several CDATA ends", u"]]>]]]>x]]", u"t", u"s", "]]]]><![CDATA[>]]]]]><![CDATA[>x]]"},
      {"content ending in brackets", u"x]]", u"t", u"s", "<![CDATA[x]]]]>"},
      {"markup in the state text", u"c", u"t", u"<b>\"Gone\" & 'lost'</b>",
       "nubrel:stateText=\"&lt;b&gt;&quot;Gone&quot; &amp; &apos;lost&apos;&lt;/b&gt;\""},
      {"carriage returns", u"line\r\nnext\rlast", u"a\rb", u"x\ry", "a&#13;b"},
      {"tabs and line feeds in attributes", u"c", u"t", u"one\ttwo\nthree",
       "nubrel:stateText=\"one&#9;two&#10;three\""},
      {"characters XML cannot hold are left out", u"a\u0001b\uFFFEc", u"t", u"s", "abc"},
  };
  // XML parsers turn carriage returns into line feeds and, inside attributes, tabs and line feeds
  // into spaces, so these characters only survive as character references such as &#13;, &#9; and
  // &#10;. A "]]>" in content is split across two CDATA sections, as mustContain shows for a]]>b.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto list = newList(nullptr, kFeedRss20);
    auto item = std::make_unique<FeedItem>();
    item->flags = kParsedItemFlags;
    item->title = row.title;
    item->content = row.content;
    item->date = Iso(u"2008-10-04T08:00:00Z");
    item->enclosure = new Enclosure;
    item->enclosure->url = u"http://a/x.mp3";
    item->enclosure->state = kEnclosureError;
    item->enclosure->stateText = row.stateText;
    insertItem(list.get(), std::move(item));
    auto reloaded = WriteAndReload(*list);
    // Checked on the raw bytes as well as on the reload, since a reload alone would not show how
    // the text was stored.
    EXPECT_NE(FileBytes().find(row.mustContain), std::string::npos) << FileBytes();
    ASSERT_NE(reloaded, nullptr);
    ASSERT_NE(reloaded->first, nullptr);
    // Mirrors the writer's dropping of characters XML cannot hold: below 0x20 only tab, line feed
    // and carriage return stay, and U+FFFE goes. Title and state text are compared unfiltered, so
    // no row puts such characters in them.
    std::u16string expectedContent;
    for (char16_t c : row.content) {
      if (c >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') {
        if (c != 0xFFFE) expectedContent += c;
      }
    }
    EXPECT_EQ(U8(reloaded->first->content), U8(expectedContent));
    EXPECT_EQ(U8(reloaded->first->title), U8(row.title));
    ASSERT_NE(reloaded->first->enclosure, nullptr);
    EXPECT_EQ(U8(reloaded->first->enclosure->stateText), U8(row.stateText));
  }
}

TEST_F(ItemFileTest, EveryFixtureRoundTripsAndWritesTheSameBytesAgain) {
  // Includes fixtures in Windows-1251, Shift_JIS and ISO-8859-15, which must survive being stored
  // in a file declared utf-8.
  for (const char* name : {"rss091.xml", "rss092.xml", "rss20.xml", "rdf.xml", "atom03.xml",
                           "atom10.xml", "windows1251.xml", "shift_jis.xml", "iso8859_15.xml",
                           "entities.xml"}) {
    SCOPED_TRACE(name);
    auto list = ParsedFixture(name);
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->totalCount, 0);
    auto reloaded = WriteAndReload(*list);
    ASSERT_NE(reloaded, nullptr);
    ExpectReloaded(*list, *reloaded);
    const std::string first = FileBytes();
    // Forced dirty, since a clean reloaded list would write nothing and the byte comparison would
    // pass trivially; equal bytes show that a second write of a reload is stable.
    reloaded->dirty = true;
    EXPECT_EQ(writeItemFile(kPath, reloaded.get()), 0u);
    EXPECT_EQ(FileBytes(), first);
  }
}

// ---- Writing and reading the file ----

TEST_F(ItemFileTest, ACleanListWritesNothing) {
  auto list = FullList(kFeedRss20);
  list->dirty = false;
  // A clean list creates no file, leaves an existing file as it was, and a null list is also
  // accepted with 0.
  EXPECT_EQ(writeItemFile(kPath, list.get()), 0u);
  EXPECT_FALSE(HostExists(HostFile()));
  WriteHostFile(HostFile(), "previous");
  EXPECT_EQ(writeItemFile(kPath, list.get()), 0u);
  EXPECT_EQ(FileBytes(), "previous");
  EXPECT_EQ(writeItemFile(kPath, nullptr), 0u);
}

TEST_F(ItemFileTest, ADirtyListThatStoresAsTheSameBytesLeavesTheFileAlone) {
  auto list = FullList(kFeedRss20);
  ASSERT_EQ(writeItemFile(kPath, list.get()), 0u);
  const std::string stored = FileBytes();
  // Any write would now fail: the list must still come out clean, because nothing needed writing.
  SetWriterFaultHookForTests([](WriterStep) -> platform::DeviceError { return platform::kErrorDiskFull; });
  list->dirty = true;
  EXPECT_EQ(writeItemFile(kPath, list.get()), 0u);
  EXPECT_FALSE(list->dirty);
  EXPECT_EQ(FileBytes(), stored);
  // A real change is written (and here fails as the hook says, keeping the list dirty).
  list->title = u"Changed";
  list->dirty = true;
  EXPECT_EQ(writeItemFile(kPath, list.get()), platform::kErrorDiskFull);
  EXPECT_TRUE(list->dirty);
  // Cleared here as well as in TearDown so the rest of this test runs without the hook.
  SetWriterFaultHookForTests(nullptr);
}

TEST_F(ItemFileTest, AFailedWriteAtAnyStepKeepsThePreviousFileAndTheDirtyFlag) {
  auto list = FullList(kFeedRss20);
  ASSERT_EQ(writeItemFile(kPath, list.get()), 0u);
  const std::string previous = FileBytes();
  ASSERT_FALSE(previous.empty());
  list->title = u"Changed";
  for (WriterStep failing :
       {WriterStep::kOpen, WriterStep::kWrite, WriterStep::kFlush, WriterStep::kReplace}) {
    SCOPED_TRACE(static_cast<int>(failing));
    SetWriterFaultHookForTests([failing](WriterStep step) -> platform::DeviceError {
      return step == failing ? platform::kErrorDiskFull : 0;
    });
    list->dirty = true;
    EXPECT_EQ(writeItemFile(kPath, list.get()), platform::kErrorDiskFull);
    EXPECT_TRUE(list->dirty);
    EXPECT_EQ(FileBytes(), previous);
    EXPECT_FALSE(HostExists(HostFile() + ".nbtmp"));
  }
  SetWriterFaultHookForTests(nullptr);
  // No need to set dirty again: each failed write in the loop left the flag set, so this write
  // goes ahead and finally changes the file.
  EXPECT_EQ(writeItemFile(kPath, list.get()), 0u);
  EXPECT_FALSE(list->dirty);
  EXPECT_NE(FileBytes(), previous);
}

TEST_F(ItemFileTest, AFileThatCannotBeMadeKeepsTheListDirty) {
  auto list = FullList(kFeedRss20);
  // The program's folder is mounted read-only.
  EXPECT_NE(writeItemFile(u"\\Program Files\\Nubrel\\Test.xml", list.get()), 0u);
  // Only a nonzero result is required, since the error a read-only mount gives is not fixed here.
  EXPECT_TRUE(list->dirty);
}

// A missing file, an empty path, an empty file, non-XML text, a truncated RSS document and a
// well-formed document with the wrong root all give a null list.
TEST_F(ItemFileTest, AMissingOrBrokenFileGivesNoList) {
  EXPECT_EQ(readItemFileAt(kPath, nullptr), nullptr);
  EXPECT_EQ(readItemFileAt(u"", nullptr), nullptr);
  for (const char* bytes : {"", "not xml at all", "<rss><channel><item>", "<html/>"}) {
    SCOPED_TRACE(bytes);
    WriteHostFile(HostFile(), bytes);
    EXPECT_EQ(readItemFileAt(kPath, nullptr), nullptr);
  }
}

TEST_F(ItemFileTest, AReloadedListIsCleanAndItsStatesResolved) {
  auto list = FullList(kFeedRss20);
  auto reloaded = WriteAndReload(*list);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_FALSE(reloaded->dirty);
  for (FeedItem* item = reloaded->first; item; item = item->next) {
    // The second item was stored undetermined; a reload must settle every item as read or unread,
    // and the unread count below shows it became unread.
    EXPECT_NE(item->flags & kReadStateMask, kReadStateUndetermined);
  }
  // From FullList: two items, the first read, locked and not new, the second unread and new, so
  // each count but the total is 1.
  EXPECT_EQ(reloaded->totalCount, 2);
  EXPECT_EQ(reloaded->unreadCount, 1);
  EXPECT_EQ(reloaded->lockedCount, 1);
  EXPECT_EQ(reloaded->newCount, 1);
  // nthItem counts from 1 while sequence counts from 0, so the item at position i + 1 must carry
  // sequence i; the loop ends when nthItem returns null.
  for (int i = 0; FeedItem* item = nthItem(reloaded.get(), i + 1); ++i) {
    EXPECT_EQ(item->sequence, i);
  }
}

}  // namespace
}  // namespace nubrel
