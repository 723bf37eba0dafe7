// The subscription list writer: the exact document, reading it back and writing it again, when a
// save writes at all, and what a failed save leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/device_errors.h"
#include "subscriptions/subscription_list_test_support.h"

namespace nubrel::testing {
namespace {

// Builds on ListFixture, so each test starts with the subscription list state reset, no writer
// fault hook, and the clock pinned to PinnedListTime.
class SubscriptionListWriterTest : public ListFixture {
 protected:
  // Every kind of node and attribute the writer knows, in the fixture's order.
  void BuildFullTree() {
    // The root title and the keyword a&b carry &, quotes and angle brackets, so the fixture's
    // bytes pin down how text is escaped on write and read back.
    SetNodeText(root_, kNodeTitle, u"News & \"Views\" <mine>");
    AppendKeyword(root_->keywords.get(), u"linux");
    AppendKeyword(root_->keywords.get(), u"a&b");

    ChannelNode* tech = Folder(root_, u"Tech");
    SetNodeText(tech, kNodeDescription, u"Gadgets & code");
    ChannelNode* ars =
        Channel(tech, u"Ars <Technica>", u"http://feeds.arstechnica.com/arstechnica/index");
    SetNodeText(ars, kNodeHtmlUrl, u"http://arstechnica.com/");
    // The & in the query string must survive escaping on write and unescaping on read unchanged.
    ChannelNode* secret = Channel(tech, u"Secret", u"http://example.com/feed?a=1&b=2");
    // Filespec, type, user name, password and sync fields are set only on this channel, so each
    // has one known place in the fixture; the reading test finds it as
    // firstChild->firstChild->next.
    secret->filespec = u"secret-feed";
    secret->type = u"atom";
    SetNodeText(secret, kNodeUserName, u"joe");
    SetNodeText(secret, kNodePassword, u"pa55w0rd");
    EXPECT_TRUE(SetSyncService(secret, 0));
    EXPECT_TRUE(SetSyncId(secret, 12345));
    EXPECT_TRUE(SetSubSetRead(secret, false));

    ChannelNode* ng = Channel(root_, u"NewsGator one", u"http://example.org/ng");
    // An empty password, set on purpose: read back, it must be present but empty, not missing.
    SetNodeText(ng, kNodePassword, u"");
    EXPECT_TRUE(SetSyncService(ng, 1));
    EXPECT_TRUE(SetSyncId(ng, 777));

    // A node with an address and no title; read back, its title must still be absent.
    ChannelNode* untitled = AppendChildNode(root_);
    SetNodeText(untitled, kNodeXmlUrl, u"http://example.net/untitled");

    // A folder with no children is written too.
    Folder(root_, u"Empty");

    ChannelNode* link = Channel(root_, u"Link", u"http://example.com/page");
    link->type = u"link";
    EXPECT_TRUE(SetSyncService(link, 2));  // a service the list has no attribute for
    EXPECT_TRUE(SetSyncId(link, 9));
  }

  // Writes with exporting set to a fixed path and returns that file's bytes; each call overwrites
  // the last export.
  std::string ExportToString(ChannelNode* root) {
    const std::u16string path = u"\\My Documents\\export.opml";
    EXPECT_EQ(WriteSubscriptionList(path, root, /*exporting=*/true), 0u);
    return ReadHostFile(Host(path));
  }
};

TEST_F(SubscriptionListWriterTest, WritesTheDocumentByteForByteAndReadsItBackToTheSameBytes) {
  BuildFullTree();
  const std::string expected = ReadFixture("written_list.opml");

  // The saved file and the text from FormatSubscriptionList must both equal the fixture byte for
  // byte.
  ASSERT_EQ(SaveSubscriptionList(root_), 0u);
  EXPECT_EQ(ReadHostFile(ListHostPath()), expected);
  EXPECT_EQ(FormatSubscriptionList(root_), expected);

  // Read back (with the clock moved on: the stored creation date must be kept) and written again.
  platform::PinClock(PinnedListTime() + 86400ULL * platform::kFileTimeUnitsPerSecond);
  // With an empty path the list is read from where the save above put it, since the result matches
  // what was written.
  OwnedTree reread(LoadSubscriptionList(u"", /*markClean=*/true));
  ASSERT_NE(reread, nullptr);
  // The export happens a day later by the pinned clock yet must still match the fixture, so the
  // dateCreated read from the file is reused instead of the clock.
  EXPECT_EQ(ExportToString(reread.get()), expected);

  // What was read is what was written, field by field where the bytes cannot show it.
  ChannelNode* secret = reread->firstChild->firstChild->next;
  EXPECT_EQ(secret->password, std::u16string(u"pa55w0rd"));
  // The id read back must equal ComputeChannelId of the title and address read back.
  EXPECT_EQ(secret->id.load(), ComputeChannelId(secret->title, secret->xmlUrl));
  EXPECT_FALSE(secret->subSetRead);
  EXPECT_EQ(reread->firstChild->next->password, std::u16string());  // empty, but present
  EXPECT_FALSE(reread->firstChild->next->next->title.has_value());  // untitled stays untitled
}

TEST_F(SubscriptionListWriterTest, SavesOnlyWhenSomethingChangedWhileAnExportAlwaysWrites) {
  BuildFullTree();
  const std::string listPath = ListHostPath();
  ASSERT_EQ(SaveSubscriptionList(root_), 0u);
  ASSERT_TRUE(HostExists(listPath));

  // One row per kind of edit: a label, the edit, and whether a save afterwards must write the
  // file.
  struct Change {
    const char* what;
    void (*apply)(ChannelNode* root);  // null: nothing changes
    bool rewritten;
  };
  const Change changes[] = {
      {"nothing", nullptr, false},
      {"a channel's title",
       [](ChannelNode* r) { SetNodeText(r->firstChild->firstChild, kNodeTitle, u"Ars"); }, true},
      {"a keyword", [](ChannelNode* r) { AppendKeyword(r->keywords.get(), u"new"); }, true},
      {"a new channel", [](ChannelNode* r) { Channel(r->firstChild, u"C", u"http://c/"); }, true},
      {"the root's title", [](ChannelNode* r) { SetNodeText(r, kNodeTitle, u"Mine"); }, true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // The file is removed first, so its existence after the save shows whether this save wrote;
    // edits accumulate on root_ from row to row.
    std::filesystem::remove(listPath);
    if (change.apply) change.apply(root_);
    ASSERT_EQ(SaveSubscriptionList(root_), 0u);
    EXPECT_EQ(HostExists(listPath), change.rewritten);
    // A save that wrote leaves the list clean: saving again writes nothing.
    std::filesystem::remove(listPath);
    ASSERT_EQ(SaveSubscriptionList(root_), 0u);
    EXPECT_FALSE(HostExists(listPath));
  }

  // No save so far has set the replaced flag; the save to an explicit path sets it, and
  // TakeListReplaced clears it as it reads it, hence true then false.
  EXPECT_FALSE(TakeListReplaced());
  ASSERT_EQ(SaveSubscriptionList(root_, u"\\My Documents\\out.opml"), 0u);
  EXPECT_TRUE(HostExists(Host(u"\\My Documents\\out.opml")));
  EXPECT_TRUE(TakeListReplaced());
  EXPECT_FALSE(TakeListReplaced());
}

TEST_F(SubscriptionListWriterTest, AnExportLeavesTheTreeDirty) {
  BuildFullTree();
  ASSERT_EQ(SaveSubscriptionList(root_, u"\\My Documents\\out.opml"), 0u);
  // The save to another path leaves the first folder dirty, so the save to the list path that
  // follows still writes the file.
  EXPECT_TRUE(root_->firstChild->dirty);
  ASSERT_EQ(SaveSubscriptionList(root_), 0u);
  EXPECT_TRUE(HostExists(ListHostPath()));
}

TEST_F(SubscriptionListWriterTest, RootTitleLineOnlyWithATitleAndTheCreationDateIsKept) {
  // With no root title the head holds only dateCreated from the pinned clock, and the body has an
  // empty keywords element and no outlines.
  root_->title.reset();
  root_->dirty = true;
  const std::string document = FormatSubscriptionList(root_);
  EXPECT_EQ(document,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"1.0\">\n<head>\n"
            "<dateCreated>Tue 21 Oct 2008 18:28:26 GMT</dateCreated>\n</head>\n<body>\n"
            "<keywords>\n</keywords>\n</body>\n</opml>\n");
  // An hour later by the clock the text is unchanged: the creation date from the first format is
  // kept.
  platform::PinClock(PinnedListTime() + 3600ULL * platform::kFileTimeUnitsPerSecond);
  EXPECT_EQ(FormatSubscriptionList(root_), document);
}

TEST_F(SubscriptionListWriterTest, AFailedSaveKeepsThePreviousFileAndTheListDirty) {
  BuildFullTree();
  // The previous file's contents; each failure must leave exactly these bytes on disk.
  const std::string old = "<opml version=\"1.0\"><body/></opml>\n";
  // Each writer step made to fail once, with the device error the hook returns for it.
  const struct {
    WriterStep step;
    platform::DeviceError error;
  } faults[] = {
      {WriterStep::kOpen, platform::kErrorAccessDenied},
      {WriterStep::kWrite, platform::kErrorDiskFull},
      {WriterStep::kFlush, platform::kErrorDiskFull},
      {WriterStep::kReplace, platform::kErrorSharingViolation},
  };
  std::vector<std::u16string> reports;
  // Collects every reported message, to check there is exactly one per failure.
  SetSaveErrorReporter([&](const std::u16string& message) { reports.push_back(message); });
  ASSERT_EQ(SaveSubscriptionList(root_), 0u);  // everything clean from here on
  for (const auto& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.step));
    WriteHostFile(ListHostPath(), old);
    reports.clear();
    ASSERT_FALSE(root_->dirty);
    root_->firstChild->firstChild->dirty = true;  // one changed channel, deep in the tree
    // The hook fails only the chosen step; returning 0 lets every other step go ahead.
    SetWriterFaultHookForTests([&](WriterStep step) -> platform::DeviceError {
      return step == fault.step ? fault.error : 0;
    });
    // The save returns the injected error, and the list file still holds the old bytes.
    EXPECT_EQ(SaveSubscriptionList(root_), fault.error);
    EXPECT_EQ(ReadHostFile(ListHostPath()), old);
    // The report is the fixed prefix followed by the system text for the error, and
    // LastSaveErrorText keeps the same string.
    const std::u16string expected =
        u"Unable to save OPML file : " + platform::SystemErrorText(fault.error);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], expected);
    EXPECT_EQ(LastSaveErrorText(), expected);

    // Every node written before the failure lost its flag; the next save must still write.
    SetWriterFaultHookForTests(nullptr);
    // Without the hook the save writes again, and the file equals the whole fixture, not only the
    // channel that was marked dirty.
    ASSERT_EQ(SaveSubscriptionList(root_), 0u);
    EXPECT_EQ(ReadHostFile(ListHostPath()), ReadFixture("written_list.opml"));
  }
}

TEST_F(SubscriptionListWriterTest, AListThatDoesNotLandWithItsBatchIsDirtyAgainAndReported) {
  BuildFullTree();
  const std::string old = "<opml version=\"1.0\"><body/></opml>\n";
  std::vector<std::u16string> reports;
  SetSaveErrorReporter([&](const std::u16string& message) { reports.push_back(message); });
  ASSERT_EQ(SaveSubscriptionList(root_), 0u);
  // Only flush and replace are tried: with a batch these fail at Commit, after the joined save has
  // already returned.
  for (WriterStep failing : {WriterStep::kFlush, WriterStep::kReplace}) {
    SCOPED_TRACE(static_cast<int>(failing));
    WriteHostFile(ListHostPath(), old);
    reports.clear();
    root_->firstChild->firstChild->dirty = true;
    SetWriterFaultHookForTests([&](WriterStep step) -> platform::DeviceError {
      return step == failing ? platform::kErrorDiskFull : 0;
    });
    FileWriteBatch batch;
    EXPECT_EQ(SaveSubscriptionList(root_, {}, &batch), 0u);  // joined: the outcome comes later
    // Joining the batch clears the dirty flags at once and reports nothing yet.
    EXPECT_FALSE(root_->dirty);
    EXPECT_TRUE(reports.empty());
    // Commit returns the injected error; only then is the tree dirty again, with a single report.
    EXPECT_EQ(batch.Commit(), platform::kErrorDiskFull);
    SetWriterFaultHookForTests(nullptr);
    EXPECT_EQ(ReadHostFile(ListHostPath()), old);
    EXPECT_TRUE(root_->dirty);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], u"Unable to save OPML file : " +
                              platform::SystemErrorText(platform::kErrorDiskFull));

    // The same batch, used again after its failed Commit, carries a fresh save that lands and
    // writes the fixture.
    ASSERT_EQ(SaveSubscriptionList(root_, {}, &batch), 0u);
    ASSERT_EQ(batch.Commit(), 0u);
    EXPECT_EQ(ReadHostFile(ListHostPath()), ReadFixture("written_list.opml"));
  }
}

TEST_F(SubscriptionListWriterTest, ANodeLockedElsewhereFailsTheSaveWithoutCuttingTheFile) {
  BuildFullTree();
  ASSERT_EQ(SaveSubscriptionList(root_), 0u);
  const std::string saved = ReadHostFile(ListHostPath());
  SetNodeText(root_, kNodeTitle, u"Changed");

  // Keeps the write's wait for a node held elsewhere short.
  SetNodeLockTimeoutForTests(50);
  ChannelNode* busy = root_->firstChild->next;  // the NewsGator channel
  // locked makes the write wait until the holder owns the node; release lets the holder unlock it
  // from its own thread once the write has given up, with 10 seconds as the bound on that wait.
  std::promise<void> locked, release;
  std::thread holder([&] {
    EXPECT_NE(LockNode(busy), nullptr);
    locked.set_value();
    release.get_future().wait_for(std::chrono::seconds(10));
    UnlockNode(busy);
  });
  locked.get_future().wait();
  // The write cannot lock the held node and returns kErrorWaitTimeout; the list file must keep the
  // previously saved bytes, not a cut-off document.
  EXPECT_EQ(WriteSubscriptionList(SubscriptionListPath(), root_, false),
            platform::kErrorWaitTimeout);
  release.set_value();
  holder.join();

  EXPECT_EQ(ReadHostFile(ListHostPath()), saved);
  // The failed write leaves the root dirty, so the next save writes and includes the changed
  // title.
  EXPECT_TRUE(root_->dirty);
  ASSERT_EQ(SaveSubscriptionList(root_), 0u);
  EXPECT_NE(ReadHostFile(ListHostPath()).find("<title>Changed</title>"), std::string::npos);
}

TEST_F(SubscriptionListWriterTest, TheShippedDefaultListIsInTheWritersOwnForm) {
  // The shipped default list, read from the data directory two levels above the test directory.
  const std::string shipped =
      ReadHostFile(std::string(NUBREL_TEST_DIR) + "/../../data/defaultChannels.opml");
  std::u16string error;
  OwnedTree tree = Parse(shipped, true, &error);
  ASSERT_NE(tree, nullptr) << platform::ToUtf8(error);
  // Formatting the parsed tree must give back the shipped bytes exactly, so a save would not
  // change the file.
  EXPECT_EQ(FormatSubscriptionList(tree.get()), shipped);
  int folders = 0;
  for (ChannelNode* folder = tree->firstChild; folder; folder = folder->next) {
    ++folders;
    ASSERT_NE(folder->firstChild, nullptr) << TitleOf(folder);
    for (ChannelNode* channel = folder->firstChild; channel; channel = channel->next) {
      EXPECT_EQ(channel->xmlUrl.value_or(u"").rfind(u"https://", 0), 0u) << TitleOf(channel);
    }
  }
  EXPECT_GE(folders, 2);
}

}  // namespace
}  // namespace nubrel::testing
