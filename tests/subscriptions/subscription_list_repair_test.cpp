// Lists as people share them: the second reading through the repair pass when Expat refuses a
// document (each defect on a small fixture of its own), the designed error text when even that
// fails, the bytes a repaired list is written back as, and loading the user's own list that had
// to be repaired (a copy of it kept as ".bad", or guarded when no copy can be made).
#include <expat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "subscriptions/subscription_list_test_support.h"

namespace nubrel::testing {
namespace {

using SubscriptionListRepairTest = ListFixture;

std::u16string U(const char* utf8) { return platform::FromUtf8(utf8); }

OwnedTree ParseRepaired(const std::string& document, bool& repaired, std::u16string* error,
                        bool markClean = true) {
  return OwnedTree(ParseOutlineDocument(document, kOutlineUtf8, markClean, error, &repaired));
}

// Whether a plain Expat parser, with no entity set, no charset help and no handlers, takes the
// bytes as a whole document.
bool StrictlyWellFormed(const std::string& bytes, std::string* why = nullptr) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  const bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) ==
                  XML_STATUS_OK;
  if (!ok && why) {
    *why = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
           std::to_string(XML_GetCurrentLineNumber(parser));
  }
  XML_ParserFree(parser);
  return ok;
}

std::string Text(const OptionalText& text) { return text ? platform::ToUtf8(*text) : "(none)"; }

TEST_F(SubscriptionListRepairTest, EachDefectIsMendedAndTheListRead) {
  using Check = std::function<void(ChannelNode* root)>;
  auto first = [](ChannelNode* root) {
    EXPECT_NE(root->firstChild, nullptr);
    return root->firstChild;
  };
  const struct {
    const char* what;
    std::string document;
    bool repaired;
    Check check;
  } rows[] = {
      {"a bare & in an address", Body("<outline text=\"Home\" xmlUrl=\"http://example.com/home&x=1\"/>"),
       true, [&](ChannelNode* root) {
         EXPECT_EQ(Text(first(root)->xmlUrl), "http://example.com/home&x=1");
         EXPECT_EQ(Text(root->firstChild->title), "Home");
       }},
      {"a bare & in a description", Body("<outline text=\"N\" description=\"News & Views\"/>"),
       true, [&](ChannelNode* root) {
         EXPECT_EQ(Text(first(root)->description), "News & Views");
       }},
      {"a bare & in text", "<opml><head><title>News & Views</title></head><body/></opml>", true,
       [](ChannelNode* root) { EXPECT_EQ(Text(root->title), "News & Views"); }},
      {"&nbsp; in a title element",
       "<opml><head><title>One&nbsp;Two</title></head><body/></opml>", true,
       [](ChannelNode* root) { EXPECT_EQ(Text(root->title), "One\xC2\xA0Two"); }},
      {"HTML entities in a title attribute", Body("<outline title=\"Caf&eacute;&nbsp;&mdash;\"/>"),
       true, [&](ChannelNode* root) {
         EXPECT_EQ(Text(first(root)->title), "Caf\xC3\xA9\xC2\xA0\xE2\x80\x94");
       }},
      {"windows-1252 bytes in a list declared UTF-8",
       Body("<outline text=\"Caf\xE9 \x93quoted\x94\" xmlUrl=\"http://example.com/caf\xC3\xA9\"/>"),
       true, [&](ChannelNode* root) {
         // The stray bytes are windows-1252; the good UTF-8 around them stays UTF-8.
         EXPECT_EQ(Text(first(root)->title), "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D");
         EXPECT_EQ(Text(root->firstChild->xmlUrl), "http://example.com/caf\xC3\xA9");
       }},
      {"a list cut short ends after its last whole outline",
       "<opml><body><outline text=\"F\"><outline text=\"a\" xmlUrl=\"http://a/\"/>"
       "<outline text=\"b\" xmlU",
       true, [&](ChannelNode* root) {
         ChannelNode* folder = first(root);
         EXPECT_EQ(Text(folder->title), "F");
         ASSERT_NE(folder->firstChild, nullptr);
         EXPECT_EQ(Text(folder->firstChild->title), "a");
         EXPECT_EQ(folder->firstChild->next, nullptr);
       }},
      // Read as the lists always were: the second reading is only for what Expat refuses.
      {"text after the document element", Body("<outline text=\"A\"/>") + "</opml> & junk <", false,
       [&](ChannelNode* root) { EXPECT_EQ(Text(first(root)->title), "A"); }},
      {"the feed in url with type rss",
       Body("<outline type=\"rss\" text=\"R\" url=\"http://example.com/rss?a=1&b=2\"/>"), true,
       [&](ChannelNode* root) {
         EXPECT_EQ(Text(first(root)->xmlUrl), "http://example.com/rss?a=1&b=2");
         EXPECT_EQ(Text(root->firstChild->type), "rss");
       }},
      // A label the designed table lacks is read through the larger one: read again, not mended.
      {"a charset only the larger table knows",
       "<?xml version=\"1.0\" encoding=\"x-cp1252\"?><opml><head><title>Caf\xE9</title></head>"
       "</opml>",
       false, [](ChannelNode* root) { EXPECT_EQ(Text(root->title), "Caf\xC3\xA9"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (bool markClean : {true, false}) {
      bool repaired = !row.repaired;
      std::u16string error = u"stale";
      OwnedTree tree = ParseRepaired(row.document, repaired, &error, markClean);
      ASSERT_NE(tree, nullptr) << platform::ToUtf8(error);
      EXPECT_EQ(repaired, row.repaired);
      EXPECT_EQ(error, u"");
      EXPECT_EQ(tree->dirty, !markClean);
      row.check(tree.get());
      // Without the flag asked for, the same tree.
      OwnedTree again = Parse(row.document, markClean);
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(FormatSubscriptionList(again.get()), FormatSubscriptionList(tree.get()));
    }
  }
}

TEST_F(SubscriptionListRepairTest, ADocumentThatStillFailsKeepsTheFirstReadingsMessage) {
  const struct {
    const char* what;
    std::string document;
    const char* message;
  } rows[] = {
      // The "&" is mended, the mismatched tag after it is not: the message is about the "&".
      {"a bare & before a mismatched tag",
       "<opml><body><outline text=\"a & b\"></body></opml>",
       "Unable to parse OPML : not well-formed (invalid token) (Line: 1  Col: 30)"},
      {"a mismatched tag after windows-1252 bytes",
       "<opml>\n<head><title>Caf\xE9</title></head>\n<body></opml>",
       "Unable to parse OPML : not well-formed (invalid token) (Line: 2  Col: 16)"},
      // Mended into a well-formed document that has neither head nor body: nothing to read.
      {"mended, but no head or body", "<opml><outline text=\"a&b\"/></opml>",
       "Unable to parse OPML : not well-formed (invalid token) (Line: 1  Col: 24)"},
      {"cut short before any whole outline", "<opml><body><outline text=\"a & b\"",
       "Unable to parse OPML : not well-formed (invalid token) (Line: 1  Col: 30)"},
      {"an unquoted attribute", "<opml><body><outline text=a/></body></opml>",
       "Unable to parse OPML : not well-formed (invalid token) (Line: 1  Col: 26)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    bool repaired = true;
    std::u16string error;
    EXPECT_EQ(ParseRepaired(row.document, repaired, &error), nullptr);
    EXPECT_EQ(error, U(row.message));
    EXPECT_FALSE(repaired);
  }
}

TEST_F(SubscriptionListRepairTest, ARepairedListIsWrittenBackAsWellFormedBytes) {
  const std::string list =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.1\"><head>"
      "<title>Tech & Science</title></head><body>\n"
      "<outline text=\"Caf\xE9&nbsp;news\" description=\"Q&A\">\n"
      "  <outline text=\"A & B\" type=\"rss\" xmlUrl=\"http://example.com/feed?a=1&b=2\" "
      "htmlUrl=\"http://example.com/?x&amp;y\"/>\n"
      "  <outline text=\"&lt;tag&gt; &copy; 2008\" xmlUrl=\"http://example.com/c\"/>\n"
      "</outline></body></opml>\n";
  bool repaired = false;
  OwnedTree tree = ParseRepaired(list, repaired, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(repaired);

  const std::string written = FormatSubscriptionList(tree.get());
  std::string why;
  EXPECT_TRUE(StrictlyWellFormed(written, &why)) << why << "\n" << written;
  EXPECT_FALSE(StrictlyWellFormed(list));  // the fixture does show the defects

  // The written list reads back without a repair, every value as the repaired reading gave it.
  bool again = true;
  std::u16string error;
  OwnedTree reread = ParseRepaired(written, again, &error);
  ASSERT_NE(reread, nullptr) << platform::ToUtf8(error);
  EXPECT_FALSE(again);
  EXPECT_EQ(FormatSubscriptionList(reread.get()), written);
  EXPECT_EQ(Text(reread->title), "Tech & Science");
  ChannelNode* folder = reread->firstChild;
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(Text(folder->title), "Caf\xC3\xA9\xC2\xA0news");
  EXPECT_EQ(Text(folder->description), "Q&A");
  ASSERT_NE(folder->firstChild, nullptr);
  EXPECT_EQ(Text(folder->firstChild->title), "A & B");
  EXPECT_EQ(Text(folder->firstChild->xmlUrl), "http://example.com/feed?a=1&b=2");
  EXPECT_EQ(Text(folder->firstChild->htmlUrl), "http://example.com/?x&y");
  ASSERT_NE(folder->firstChild->next, nullptr);
  EXPECT_EQ(Text(folder->firstChild->next->title), "<tag> \xC2\xA9 2008");
}

// A long list made only of the defect the pass mends most: every outline's text and address hold
// bare ampersands. All of it is read, none of it lost or doubled (the time it takes is measured
// in bench/subscriptions_bench.cpp).
TEST_F(SubscriptionListRepairTest, AListFullOfBareAmpersandsIsReadWhole) {
  constexpr int kOutlines = 3000;
  std::string body;
  for (int i = 0; i < kOutlines; ++i) {
    body += "<outline text=\"" + std::to_string(i) + " & &&\" xmlUrl=\"http://e.com/?a&b=" +
            std::to_string(i) + "\"/>\n";
  }
  bool repaired = false;
  OwnedTree tree = ParseRepaired(Body(body), repaired, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(repaired);
  int count = 0;
  for (ChannelNode* node = tree->firstChild; node; node = node->next, ++count) {
    ASSERT_EQ(Text(node->title), std::to_string(count) + " & &&");
    ASSERT_EQ(Text(node->xmlUrl), "http://e.com/?a&b=" + std::to_string(count));
  }
  EXPECT_EQ(count, kOutlines);
}

TEST_F(SubscriptionListRepairTest, AUserListThatHadToBeRepairedIsLoadedKeptAsBadAndSavedWellFormed) {
  const std::string listPath = ListHostPath();
  const std::string mine =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"1.0\"><head><title>Mine</title>"
      "</head><body><outline text=\"Fish & chips\" xmlUrl=\"http://example.com/?a=1&b=2\"/>"
      "</body></opml>\n";
  WriteHostFile(listPath, mine);
  WriteHostFile(listPath + ".bad", "an older broken list");

  ListLoadOutcome outcome;
  OwnedTree tree(LoadSubscriptionList(u"", /*markClean=*/true, &outcome));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(outcome.result, ListLoadResult::kRead);
  EXPECT_TRUE(outcome.repaired);
  EXPECT_TRUE(outcome.setAside);
  EXPECT_FALSE(outcome.guarded);
  EXPECT_EQ(outcome.error, 0u);
  EXPECT_EQ(Text(tree->title), "Mine");
  ASSERT_NE(tree->firstChild, nullptr);
  EXPECT_EQ(Text(tree->firstChild->title), "Fish & chips");
  // The file as it was is kept beside it, and the list itself is not touched until it is saved.
  EXPECT_EQ(ReadHostFile(listPath + ".bad"), mine);
  EXPECT_EQ(ReadHostFile(listPath), mine);
  EXPECT_TRUE(tree->dirty) << "the save at exit must write the mended list";

  ASSERT_EQ(SaveSubscriptionList(tree.get()), 0u);
  const std::string saved = ReadHostFile(listPath);
  std::string why;
  EXPECT_TRUE(StrictlyWellFormed(saved, &why)) << why << "\n" << saved;
  EXPECT_EQ(ReadHostFile(listPath + ".bad"), mine);

  ListLoadOutcome next;
  OwnedTree reread(LoadSubscriptionList(u"", true, &next));
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(next.result, ListLoadResult::kRead);
  EXPECT_FALSE(next.repaired);
  EXPECT_FALSE(reread->dirty);
  ASSERT_NE(reread->firstChild, nullptr);
  EXPECT_EQ(Text(reread->firstChild->xmlUrl), "http://example.com/?a=1&b=2");
}

TEST_F(SubscriptionListRepairTest, ARepairedListWithNoRoomForItsCopyIsShownButNeverSavedOver) {
  const std::string listPath = ListHostPath();
  const std::string mine = Body("<outline text=\"A & B\" xmlUrl=\"http://a/\"/>");
  WriteHostFile(listPath, mine);
  std::filesystem::create_directories(listPath + ".bad");  // the name the copy would take
  std::vector<std::u16string> reports;
  SetSaveErrorReporter([&](const std::u16string& message) { reports.push_back(message); });

  ListLoadOutcome outcome;
  OwnedTree tree(LoadSubscriptionList(u"", /*markClean=*/false, &outcome));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(outcome.result, ListLoadResult::kRead);
  EXPECT_TRUE(outcome.repaired);
  EXPECT_FALSE(outcome.setAside);
  EXPECT_TRUE(outcome.guarded);
  EXPECT_NE(outcome.error, 0u);
  ASSERT_NE(tree->firstChild, nullptr);
  EXPECT_EQ(Text(tree->firstChild->title), "A & B");
  EXPECT_FALSE(tree->dirty);
  EXPECT_FALSE(tree->firstChild->dirty);

  EXPECT_EQ(SaveSubscriptionList(tree.get()), 0u);  // nothing changed: nothing written
  Channel(tree.get(), u"Added", u"http://added/");
  EXPECT_EQ(SaveSubscriptionList(tree.get()), kErrorListNotRead);
  EXPECT_EQ(ReadHostFile(listPath), mine);
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
}  // namespace nubrel::testing
