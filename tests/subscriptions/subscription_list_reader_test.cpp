// The subscription list reader: the outline attribute table, the elements, encodings, documents
// that fail, deep nesting, and loading the user's list with a broken one set aside and one that
// cannot be read kept safe from the empty list that stands in for it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "subscriptions/channel_state_file.h"
#include "subscriptions/password_scramble.h"
#include "subscriptions/subscription_list_test_support.h"

namespace nubrel::testing {
namespace {

using SubscriptionListReaderTest = ListFixture;

// Converts a UTF-8 literal to the UTF-16 text the tree holds, so expectations can be written as
// narrow strings; any non-ASCII bytes in the literal must already be UTF-8.
std::u16string U(const char* utf8) { return platform::FromUtf8(utf8); }

// The one outline of a document holding `attributes`.
struct OneOutline {
  // Owns the parsed tree, so the node pointer beside it stays valid for as long as this struct
  // lives.
  OwnedTree tree;
  // Stays null when the document did not parse; callers assert on it before they use it.
  ChannelNode* node = nullptr;
};
// Wraps the attributes in a single outline element, makes a whole document of it with Body, and
// parses it with the default arguments; the outline becomes the root's first child.
OneOutline ReadOutline(const std::string& attributes) {
  OneOutline out;
  out.tree = Parse(Body("<outline " + attributes + "/>"));
  // Reads the root only when parsing gave a tree, so a failed parse leaves node null instead of
  // dereferencing a null tree.
  if (out.tree) out.node = out.tree->firstChild;
  return out;
}

// Each row parses one outline with the listed attributes and runs the check built for it; every
// row also requires a node with a state, and requires that state to be clean after reading.
TEST_F(SubscriptionListReaderTest, EveryOutlineAttributeHasItsEffect) {
  using Check = std::function<void(ChannelNode*)>;
  // The check builders take a pointer to member, so one lambda per field type serves every row;
  // field and expected value are captured by copy, so the returned check outlives this call.
  auto text = [](OptionalText ChannelNode::*field, const char* value) -> Check {
    return [=](ChannelNode* n) { EXPECT_EQ(n->*field, U(value)); };
  };
  auto stateText = [](OptionalText ChannelState::*field, const char* value) -> Check {
    // State fields are reached through the state pointer, so these checks rely on the loop's state
    // assertion having passed first.
    return [=](ChannelNode* n) { EXPECT_EQ(n->state.get()->*field, U(value)); };
  };
  auto stateNumber = [](int32_t ChannelState::*field, int32_t value) -> Check {
    return [=](ChannelNode* n) { EXPECT_EQ(n->state.get()->*field, value); };
  };
  auto stateFlag = [](uint8_t ChannelState::*field, uint8_t value) -> Check {
    return [=](ChannelNode* n) { EXPECT_EQ(n->state.get()->*field, value); };
  };
  // Checks the service and the id together, because some attributes set the service as well as the
  // id.
  auto sync = [](uint32_t service, uint32_t id) -> Check {
    return [=](ChannelNode* n) {
      EXPECT_EQ(n->syncService, service);
      EXPECT_EQ(n->syncId, id);
    };
  };
  // The password attribute holds the scrambled form of the password, so the row built from this
  // must read back the plain text; the UTF-8 form is needed to splice it into the attribute
  // string.
  const std::string scrambled = platform::ToUtf8(ScramblePassword(u"hunter2"));
  const struct {
    std::string attributes;
    Check check;
  } rows[] = {
      // syncService starts at 0, so the Bloglines rows start from NewsGator to show the change.
      {"ng:id=\"1\" BloglinesSubId=\"42\"", sync(0, 42)},
      {"cacheDepth=\"2\"", stateNumber(&ChannelState::cacheDepth, 2)},
      {"cachedEnclosures=\"3\"", stateNumber(&ChannelState::cachedEnclosures, 3)},
      {"cachedWeb=\"4\"", stateNumber(&ChannelState::cachedWeb, 4)},
      {"cacheEnclosures=\"yes\"", stateFlag(&ChannelState::cacheEnclosures, 1)},
      {"cacheHtml=\"1\"", stateFlag(&ChannelState::cacheHtml, 1)},
      {"description=\"About &amp; more\"", text(&ChannelNode::description, "About & more")},
      {"displayToday=\"0\"", stateFlag(&ChannelState::displayToday, 0)},
      {"displayToday=\"00\"", stateFlag(&ChannelState::displayToday, 1)},  // only "0" clears
      {"enclosureSizeLimitMB=\"12MB\"", stateNumber(&ChannelState::enclosureSizeLimitMB, 12)},
      {"expire=\"5i\"", [](ChannelNode* n) {
         // A lone expire attribute fills both expiry fields with the same text.
         EXPECT_EQ(n->state->expireUnread, std::u16string(u"5i"));
         EXPECT_EQ(n->state->expireRead, std::u16string(u"5i"));
       }},
      {"expireEnclosures=\"3\"", stateText(&ChannelState::expireEnclosures, "3")},
      {"expireHTML=\"7\"", stateText(&ChannelState::expireHTML, "7")},
      {"expireRead=\"9i\"", stateText(&ChannelState::expireRead, "9i")},
      {"expireUnread=\"2\"", stateText(&ChannelState::expireUnread, "2")},
      {"filespec=\"base\"", text(&ChannelNode::filespec, "base")},
      {"htmlUrl=\"http://site/\"", text(&ChannelNode::htmlUrl, "http://site/")},
      {"imageFilter=\"0\"", stateFlag(&ChannelState::filterImages, 0)},
      {"lastETag=\"&quot;abc&quot;\"", stateText(&ChannelState::lastETag, "\"abc\"")},
      {"lastModified=\"Tue, 21 Oct 2008 18:28:26 GMT\"",
       stateText(&ChannelState::lastModified, "Tue, 21 Oct 2008 18:28:26 GMT")},
      {"lastStatus=\"Success\"", stateText(&ChannelState::lastStatus, "Success")},
      {"lastSuccess=\"2008-10-21T18:28:26-00:00\"",
       stateText(&ChannelState::lastSuccess, "2008-10-21T18:28:26-00:00")},
      {"lastUpdated=\"2008-10-21T18:28:27-00:00\"",
       stateText(&ChannelState::lastUpdated, "2008-10-21T18:28:27-00:00")},
      {"newItems=\"-7\"", stateNumber(&ChannelState::newItems, -7)},
      {"ng:fid=\"77\"", sync(1, 77)},
      {"ng:id=\"78\"", sync(1, 78)},
      {"password=\"" + scrambled + "\"", text(&ChannelNode::password, "hunter2")},
      {"subSetRead=\"0\"", [](ChannelNode* n) { EXPECT_FALSE(n->subSetRead); }},
      {"text=\"T\"", text(&ChannelNode::title, "T")},
      {"title=\"T\"", text(&ChannelNode::title, "T")},
      {"type=\"link\"", text(&ChannelNode::type, "link")},
      {"unreadItems=\"x\"", stateNumber(&ChannelState::unreadItems, 0)},  // no number: 0
      {"updateInterval=\"90\"", stateNumber(&ChannelState::updateInterval, 90)},
      {"Url=\"http://u/\"", text(&ChannelNode::xmlUrl, "http://u/")},
      {"userName=\"joe\"", text(&ChannelNode::userName, "joe")},
      {"xmlUrl=\"http://x/\"", text(&ChannelNode::xmlUrl, "http://x/")},
      // Names are matched without regard to case; others are ignored.
      {"XMLURL=\"http://X/\" USERNAME=\"Ann\"", [](ChannelNode* n) {
         EXPECT_EQ(n->xmlUrl, std::u16string(u"http://X/"));
         EXPECT_EQ(n->userName, std::u16string(u"Ann"));
       }},
      {"unknown=\"1\" filterImages=\"0\" xmlUrlx=\"y\"", [](ChannelNode* n) {
         // filterImages is set only from imageFilter, so the value staying 1 shows that the
         // attribute under this other name was ignored.
         EXPECT_EQ(n->state->filterImages, 1);  // the written name is not the read one
         // A name that only starts with xmlUrl does not match, so the URL stays unset.
         EXPECT_FALSE(n->xmlUrl.has_value());
       }},
  };
  for (const auto& row : rows) {
    // Tags any failure with the row's attributes, since every row runs through the same
    // assertions.
    SCOPED_TRACE(row.attributes);
    OneOutline one = ReadOutline(row.attributes);
    // A failed ASSERT ends the whole test, so rows after it are not checked.
    ASSERT_NE(one.node, nullptr);
    ASSERT_NE(one.node->state, nullptr);
    row.check(one.node);
    // Reading must leave the state clean: values that came from the file are not changes waiting
    // to be saved.
    EXPECT_FALSE(one.node->state->dirty);
  }
}

// Empty strings in a row mean the field stays unset, and -1 is the unread count when no attribute
// gives one.
TEST_F(SubscriptionListReaderTest, SynonymsTakeTheFirstAndNumbersTheLast) {
  const struct {
    const char* attributes;
    const char* title;
    const char* url;
    const char* expireUnread;
    const char* expireRead;
    int32_t unread;
  } rows[] = {
      {"text=\"A\" title=\"B\"", "A", "", "", "", -1},
      {"title=\"B\" text=\"A\"", "B", "", "", "", -1},
      {"text=\"\" title=\"B\"", "B", "", "", "", -1},  // an empty text names nothing
      {"Url=\"http://1/\" xmlUrl=\"http://2/\"", "", "http://1/", "", "", -1},
      {"expire=\"3\" expireRead=\"4\"", "", "", "3", "3", -1},
      {"expireRead=\"4\" expire=\"3\"", "", "", "3", "4", -1},
      {"expireUnread=\"1i\" expire=\"3\"", "", "", "1i", "3", -1},
      {"unreadItems=\"1\" UNREADITEMS=\"2\"", "", "", "", "", 2},  // numbers: the last wins
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.attributes);
    OneOutline one = ReadOutline(row.attributes);
    ASSERT_NE(one.node, nullptr);
    // Maps an unset text to an empty string so rows can compare with plain literals; an empty
    // value and an unset one therefore compare equal here.
    auto text = [](const OptionalText& t) { return t ? platform::ToUtf8(*t) : std::string(); };
    EXPECT_EQ(text(one.node->title), row.title);
    EXPECT_EQ(text(one.node->xmlUrl), row.url);
    EXPECT_EQ(text(one.node->state->expireUnread), row.expireUnread);
    EXPECT_EQ(text(one.node->state->expireRead), row.expireRead);
    EXPECT_EQ(one.node->state->unreadItems, row.unread);
    // The id must come from the final title and URL, so whichever synonym won is also the one the
    // id is built from.
    EXPECT_EQ(one.node->id.load(), ComputeChannelId(one.node->title, one.node->xmlUrl));
  }
}

// Each row parses a whole document and checks the root title and, when one is given, the first
// outline's title.
TEST_F(SubscriptionListReaderTest, ElementsBuildTheRootKeywordsAndTitles) {
  const struct {
    const char* what;
    std::string document;
    const char* rootTitle;
    const char* firstTitle;
  } rows[] = {
      {"entities in a title", "<opml><head><title>A &amp; B &lt;c&gt; &quot;d&quot; &apos;e&apos;"
                              "</title></head><body/></opml>", "A & B <c> \"d\" 'e'", ""},
      {"the list's file name as title", "<opml><head><title>  MYCHANNELS.opml </title></head></opml>",
       "My Channels", ""},
      {"a title element overrides the attributes",
       "<opml><body><outline text=\"A\" title=\"B\"><title> C </title></outline></body></opml>", "",
       "C"},
      {"an empty title element changes nothing",
       "<opml><body><outline text=\"A\"><title> </title></outline></body></opml>", "", "A"},
      {"the text element is a title", "<opml><head><text>T</text></head></opml>", "T", ""},
      {"CDATA in a title", "<opml><head><title><![CDATA[a<b]]></title></head></opml>", "a<b", ""},
      {"text after the end of opml is ignored",
       "<opml><head><title>T</title></head></opml>\x01garbage <<<", "T", ""},
      {"bytes after another document element",
       "<rss><body><outline text=\"X\"/></body></rss><junk/>", "", "X"},
      {"ISO-8859-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                              "<opml><head><title>caf\xE9</title></head></opml>", "caf\xC3\xA9", ""},
      {"windows-1251 declared", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                                "<opml><head><title>\xCF\xF0\xE8</title></head></opml>",
       "\xD0\x9F\xD1\x80\xD0\xB8", ""},
      {"an unknown encoding falls back to UTF-8", "<?xml version=\"1.0\" encoding=\"x-unknown\"?>"
                              "<opml><head><title>caf\xC3\xA9</title></head></opml>", "caf\xC3\xA9", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::u16string error;
    // true asks for a clean tree; the error pointer receives the parse message, which is printed
    // if no tree comes back.
    OwnedTree tree = Parse(row.document, true, &error);
    ASSERT_NE(tree, nullptr) << platform::ToUtf8(error);
    // An unset title compares as empty, matching the rows whose root title is empty.
    EXPECT_EQ(tree->title.value_or(u""), U(row.rootTitle));
    // An empty expected first title skips the child check, for documents with no outline in their
    // body.
    if (*row.firstTitle) {
      ASSERT_NE(tree->firstChild, nullptr);
      EXPECT_EQ(tree->firstChild->title.value_or(u""), U(row.firstTitle));
    }
  }

  // The date is trimmed at both ends; among the keywords, the empty element and the one nested
  // inside another element are both left out, so two entries remain, the first of them trimmed.
  OwnedTree tree = Parse(
      "<opml><head><dateCreated> Tue 21 Oct 2008 18:28:26 GMT </dateCreated></head><body>"
      "<keywords><keyword> one </keyword><keyword/><x><keyword>nested</keyword></x>"
      "<keyword>two</keyword></keywords></body></opml>");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->dateCreated, std::u16string(u"Tue 21 Oct 2008 18:28:26 GMT"));
  ASSERT_NE(tree->keywords, nullptr);
  EXPECT_EQ(tree->keywords->entries, (std::vector<std::u16string>{u"one", u"two"}));
  // Keywords read from the file do not count as a change.
  EXPECT_FALSE(tree->keywords->dirty);
}

// Each row must give no tree and a parse message, either exactly the one listed or any message of
// the expected form.
TEST_F(SubscriptionListReaderTest, DocumentsThatDoNotParseGiveTheMessageAndNoTree) {
  const struct {
    const char* what;
    std::string document;
    const char* message;  // null: any parse message
  } rows[] = {
      {"a mismatched tag", "<opml><body></opml>",
       "Unable to parse OPML : mismatched tag (Line: 1  Col: 14)"},
      {"on a later line", "<opml>\n<body>\n<outline text=\"a\"></body>",
       "Unable to parse OPML : mismatched tag (Line: 3  Col: 20)"},
      {"empty", "", "Unable to parse OPML : no element found (Line: 1  Col: 0)"},
      // Cut short after a whole outline is mended (subscription_list_repair_test.cpp); before one
      // there is nothing to read.
      {"cut off inside the first outline", "<opml><body><outline text=\"a\">", nullptr},
      {"UTF-16 ends at its first zero byte", std::string("\xFF\xFE<\0o\0p\0m\0l\0>\0", 14), nullptr},
      {"UTF-16 without a byte order mark", std::string("<\0o\0p\0m\0l\0/\0>\0", 14), nullptr},
      {"not XML at all", "\x89PNG\r\n\x1a\n", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::u16string error;
    EXPECT_EQ(Parse(row.document, true, &error), nullptr);
    if (row.message) {
      EXPECT_EQ(error, U(row.message));
    } else {
      // rfind starting at position 0 can only match at the start, so comparing its result with 0
      // tests that the message begins with the prefix.
      EXPECT_EQ(error.rfind(u"Unable to parse OPML : ", 0), 0u) << platform::ToUtf8(error);
      // The message also has to carry the line and column of the failure.
      EXPECT_NE(error.find(u" (Line: "), std::u16string::npos);
    }
    EXPECT_EQ(Parse(row.document, true, nullptr), nullptr);  // no message asked: still fine
  }

  // Well-formed, but with nothing that makes a root: no tree and no message.
  std::u16string error = u"stale";
  // The outline is not inside a head or a body, so no root is made; the stale text must come back
  // empty, showing that the message is reset rather than left as the caller set it.
  EXPECT_EQ(Parse("<opml><outline text=\"a\"/></opml>", true, &error), nullptr);
  EXPECT_EQ(error, u"");
}

TEST_F(SubscriptionListReaderTest, DeepDocumentsKeepEveryParent) {
  // Three hundred nested outlines, each titled by its depth, then a sibling placed after the whole
  // chain has closed.
  constexpr int kDepth = 300;
  std::string document = "<opml><body>";
  for (int i = 0; i < kDepth; ++i) document += "<outline text=\"" + std::to_string(i) + "\">";
  for (int i = 0; i < kDepth; ++i) document += "</outline>";
  // This outline can only end up beside the outermost one if every closing tag returned to the
  // right parent.
  document += "<outline text=\"after\"/>";
  // Keywords far below the body still see their "keywords" parent.
  for (int i = 0; i < 80; ++i) document += "<w>";
  document += "<keywords><keyword>deep</keyword></keywords>";
  for (int i = 0; i < 80; ++i) document += "</w>";
  document += "</body></opml>";

  OwnedTree tree = Parse(document);
  ASSERT_NE(tree, nullptr);
  ChannelNode* node = tree->firstChild;
  // Walks down first children: only the outermost outline has a sibling, and every deeper level is
  // an only child.
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_NE(node, nullptr) << "level " << i;
    EXPECT_EQ(node->title, U(std::to_string(i).c_str()));
    EXPECT_EQ(node->next == nullptr, i > 0) << "level " << i;
    node = node->firstChild;
  }
  // The deepest outline has no child of its own.
  EXPECT_EQ(node, nullptr);
  ASSERT_NE(tree->firstChild->next, nullptr);
  EXPECT_EQ(tree->firstChild->next->title, std::u16string(u"after"));
  // The keywords are found under their own parent even though eighty unknown elements surround
  // them.
  EXPECT_EQ(tree->keywords->entries, std::vector<std::u16string>{u"deep"});
}

// The same document is parsed clean and not clean; the flag has to reach the root and every nested
// node, so a tree read with markClean false counts as changed at every level.
TEST_F(SubscriptionListReaderTest, MarkCleanDecidesWhetherTheTreeCountsAsChanged) {
  const std::string document = Body("<outline text=\"F\"><outline text=\"C\" xmlUrl=\"http://c/\"/>"
                                    "</outline>") ;
  for (bool markClean : {true, false}) {
    SCOPED_TRACE(markClean);
    OwnedTree tree = Parse(document, markClean);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->dirty, !markClean);
    EXPECT_EQ(tree->firstChild->dirty, !markClean);
    EXPECT_EQ(tree->firstChild->firstChild->dirty, !markClean);
  }
}

TEST_F(SubscriptionListReaderTest, ReadOutlineFileReadsDeviceFilesAndAMissingOneGivesNothing) {
  // The file is written at the host location for the device path, then read back through the
  // device path as UTF-8.
  WriteHostFile(Host(u"\\My Documents\\in.opml"), Body("<outline text=\"A\"/>"));
  OwnedTree tree(ReadOutlineFile(u"\\My Documents\\in.opml", kOutlineUtf8, true));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->firstChild->title, std::u16string(u"A"));

  std::u16string error = u"stale";
  // A missing file gives null and clears the message to empty, which tells it apart from a file
  // that failed to parse.
  EXPECT_EQ(ReadOutlineFile(u"\\My Documents\\none.opml", kOutlineUtf8, true, &error), nullptr);
  EXPECT_EQ(error, u"");
}

TEST_F(SubscriptionListReaderTest, LoadingTheListSetsABrokenOneAsideAndStandsInAnEmptyList) {
  const std::string listPath = ListHostPath();
  // A list that cannot be parsed is set aside under the list's own name with ".bad" added.
  const std::string badPath = listPath + ".bad";
  const struct {
    const char* what;
    const char* contents;  // null: no file
    ListLoadResult result;
    const char* rootTitle;
  } rows[] = {
      {"missing", nullptr, ListLoadResult::kMissing, "My Channels"},
      {"broken", "<opml><body><outline text=\"lost\">", ListLoadResult::kUnparsed, "My Channels"},
      {"empty file", "", ListLoadResult::kUnparsed, "My Channels"},
      {"good", "<opml><head><title>Mine</title></head><body><outline text=\"A\"/></body></opml>",
       ListLoadResult::kRead, "Mine"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts without a list file and with an older ".bad" file, so it can be seen whether
    // the set-aside replaced it.
    std::filesystem::remove(listPath);
    WriteHostFile(badPath, "an older broken list");
    if (row.contents) WriteHostFile(listPath, row.contents);

    ListLoadOutcome outcome;
    OwnedTree tree(LoadSubscriptionList(u"", /*markClean=*/true, &outcome));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(outcome.result, row.result);
    EXPECT_EQ(tree->title, U(row.rootTitle));
    // Every result but kRead returns the empty default list, with the default title, no outlines,
    // and marked dirty.
    const bool standIn = row.result != ListLoadResult::kRead;
    EXPECT_EQ(tree->dirty, standIn);  // the stand-in list counts as changed
    EXPECT_FALSE(outcome.guarded);    // nothing of the user's is left where it would be saved
    EXPECT_EQ(tree->firstChild == nullptr, standIn);
    // A list that did not parse is moved: its path is gone, ".bad" now holds its bytes (even when
    // they are empty), and the outcome keeps the parse message.
    if (row.result == ListLoadResult::kUnparsed) {
      EXPECT_TRUE(outcome.setAside);
      EXPECT_FALSE(HostExists(listPath));
      EXPECT_EQ(ReadHostFile(badPath), row.contents);  // the older one is replaced
      EXPECT_EQ(outcome.errorText.rfind(u"Unable to parse OPML : ", 0), 0u);
    } else {
      // A missing or a good list leaves the older ".bad" file untouched.
      EXPECT_FALSE(outcome.setAside);
      EXPECT_EQ(ReadHostFile(badPath), "an older broken list");
    }
  }
}

// A list that is there but could not be read holds the user's subscriptions: the empty list
// that stands in for it must never replace it, whatever happens to the stand-in afterwards.
TEST_F(SubscriptionListReaderTest, AListThatCouldNotBeReadIsNeverSavedOver) {
  const std::string listPath = ListHostPath();
  const std::string mine =
      "<opml><head><title>Mine</title></head><body><outline text=\"A\" xmlUrl=\"http://a/\"/>"
      "</body></opml>";
  // The three ways a list on disk cannot be taken over: held open without sharing by this process,
  // held by a forked child, or broken with a directory sitting on the ".bad" name so it cannot be
  // moved there.
  enum class Hold { kThisProcess, kOtherProcess, kBrokenWithNoRoomAside };
  const struct {
    const char* what;
    Hold hold;
    ListLoadResult result;
  } rows[] = {
      {"held without sharing here", Hold::kThisProcess, ListLoadResult::kUnreadable},
      {"held without sharing by another program", Hold::kOtherProcess, ListLoadResult::kUnreadable},
      {"broken, and it cannot be set aside", Hold::kBrokenWithNoRoomAside, ListLoadResult::kUnparsed},
  };
  std::vector<std::u16string> reports;
  SetSaveErrorReporter([&](const std::u16string& message) { reports.push_back(message); });
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Clears the directory left by the previous row, so only the third row runs with one in place.
    std::filesystem::remove_all(listPath + ".bad");
    // The third row writes an unfinished document that fails to parse; the other rows write a good
    // list that only the open handle keeps from being read.
    const std::string contents = row.hold == Hold::kBrokenWithNoRoomAside ? "<opml><body>" : mine;
    WriteHostFile(listPath, contents);
    // holder, child and release stay unused unless the row needs them, so the cleanup after
    // loading can run for every row.
    platform::FileHandle holder;
    pid_t child = -1;
    int release[2] = {-1, -1};
    if (row.hold == Hold::kThisProcess) {
      // Opening with no sharing here makes the load that follows fail with a sharing violation.
      holder = platform::OpenFile(SubscriptionListPath(), platform::kAccessRead,
                                  platform::kShareNone, platform::Disposition::kOpenExisting);
      ASSERT_TRUE(holder.IsOpen());
    } else if (row.hold == Hold::kOtherProcess) {
      // ready tells the parent that the child holds the file; release tells the child when to let
      // it go.
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      ASSERT_EQ(::pipe(release), 0);
      child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        platform::FileHandle held =
            platform::OpenFile(SubscriptionListPath(), platform::kAccessRead, platform::kShareNone,
                               platform::Disposition::kOpenExisting);
        // 'K' reports that the open worked and 'E' that it failed; the parent asserts on 'K'.
        const char signal = held.IsOpen() ? 'K' : 'E';
        // _exit leaves the child without running exit handlers or flushing buffers it copied from
        // the parent.
        if (::write(ready[1], &signal, 1) != 1) ::_exit(2);
        // Waits at most 10000 ms for the release byte, so a parent that stops early never leaves
        // the child hanging longer than that.
        pollfd waitFor{release[0], POLLIN, 0};
        ::poll(&waitFor, 1, 10000);
        ::_exit(0);
      }
      pollfd waitFor{ready[0], POLLIN, 0};
      char signal = 0;
      // The parent waits up to ten seconds for the child's report, so the file is known to be held
      // before the load runs.
      ASSERT_EQ(::poll(&waitFor, 1, 10000), 1);
      ASSERT_EQ(::read(ready[0], &signal, 1), 1);
      ASSERT_EQ(signal, 'K');
      ::close(ready[0]);
      ::close(ready[1]);
    } else {
      std::filesystem::create_directories(listPath + ".bad");  // the name it would go to
    }

    ListLoadOutcome outcome;
    OwnedTree tree(LoadSubscriptionList(u"", /*markClean=*/true, &outcome));
    // The other program is done with the list: from here on nothing keeps a save out.
    holder.Close();
    if (child > 0) {
      // The release byte lets the child exit, and waiting for it ensures its handle is closed
      // before the saves below.
      EXPECT_EQ(::write(release[1], "q", 1), 1);
      ASSERT_EQ(::waitpid(child, nullptr, 0), child);
      ::close(release[0]);
      ::close(release[1]);
    }
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(outcome.result, row.result);
    if (row.result == ListLoadResult::kUnreadable) {
      // Only the rows that could not open the file check the system error; the broken row's error
      // is not checked.
      EXPECT_EQ(outcome.error, platform::kErrorSharingViolation);
    }
    EXPECT_FALSE(outcome.setAside);
    // guarded records that the user's file must not be saved over for as long as this tree is in
    // use.
    EXPECT_TRUE(outcome.guarded);
    EXPECT_EQ(tree->title, u"My Channels");
    EXPECT_EQ(tree->firstChild, nullptr);
    EXPECT_FALSE(tree->dirty) << "the stand-in is no change of the user's";

    // The save at exit leaves the file alone.
    reports.clear();
    // Nothing has changed, so this save writes nothing, returns 0, and the file keeps its bytes.
    EXPECT_EQ(SaveSubscriptionList(tree.get()), 0u);
    EXPECT_EQ(ReadHostFile(listPath), contents);
    // So does a save after the user changed the stand-in: refused, and said so.
    Channel(tree.get(), u"Added", u"http://added/");
    EXPECT_EQ(SaveSubscriptionList(tree.get()), kErrorListNotRead);
    EXPECT_EQ(ReadHostFile(listPath), contents);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], u"Unable to save OPML file : The file exists.");
    // Where no list is left to lose, the stand-in is saved like any list.
    std::filesystem::remove(listPath);
    EXPECT_EQ(SaveSubscriptionList(tree.get()), 0u);
    // Rereading shows that the save wrote the added channel as the list's first outline.
    OwnedTree reread(LoadSubscriptionList(u"", true));
    ASSERT_NE(reread->firstChild, nullptr);
    EXPECT_EQ(reread->firstChild->title, u"Added");
  }
}

TEST_F(SubscriptionListReaderTest, LoadingTheListReadsEveryChannelsStateFile) {
  WriteHostFile(ListHostPath(),
                Body("<outline text=\"F\"><outline text=\"C\" xmlUrl=\"http://c/\"/></outline>"));
  {
    // The first load sits in its own scope, so its tree is released before the second load reads
    // the files again.
    OwnedTree first(LoadSubscriptionList(u"", true));
    ChannelNode* channel = first->firstChild->firstChild;
    // Sets the channel's update interval to 120 and writes it to the channel's own state file, not
    // to the list.
    ASSERT_TRUE(SetUpdateInterval(channel, 120, false));
    ASSERT_EQ(SaveChannelState(channel), 0u);
  }
  OwnedTree tree(LoadSubscriptionList(u"", true));
  ASSERT_NE(tree, nullptr);
  // The second load reads that state file back into the channel.
  EXPECT_EQ(tree->firstChild->firstChild->state->updateInterval, 120);
  // Values read from a state file leave the state clean.
  EXPECT_FALSE(tree->firstChild->firstChild->state->dirty);
  // No state file was written for the folder, so its interval stays -1.
  EXPECT_EQ(tree->firstChild->state->updateInterval, -1);
}

}  // namespace
}  // namespace nubrel::testing
