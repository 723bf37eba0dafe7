// The channel tree's node life and structure: ids and the id table, linking, moving, the
// per-node locks and their fallbacks, file naming, and deleting nodes with their files.
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "channel_tree_fixture.h"
#include "platform/window_messages.h"

namespace nubrel {
namespace {

using testing::HostExists;
using testing::ReferenceCrc;
using testing::WriteHostFile;

// Tests for node ids and the table that maps ids to nodes.
class ChannelTreeIdTest : public testing::TreeFixture {};

// The loop is the bitwise reflected CRC-32 seeded with all ones, checked against the well-known
// value for "123456789".
TEST_F(ChannelTreeIdTest, ReferenceCrcIsTheStandardChecksum) {
  // "123456789" as bytes, not as UTF-16: feed the units one byte each through the reference.
  uint32_t reg = 0xFFFFFFFFu;
  for (char c : std::string("123456789")) {
    // Widening through uint8_t keeps sign bits out of the register.
    reg ^= static_cast<uint8_t>(c);
    // 0u - (reg & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // xored in only when a set bit shifts out, with no branch.
    for (int bit = 0; bit < 8; ++bit) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
  }
  // The final inversion completes the checksum.
  EXPECT_EQ(~reg, 0xCBF43926u);
}

// A channel's id is the address checksum seeded with the title checksum; renaming or readdressing
// recomputes it and moves the node's table entry, so the old id finds nothing.
TEST_F(ChannelTreeIdTest, IdFollowsTitleAndAddressAndTheOldIdFindsNothing) {
  ChannelNode* node = Channel(root_, u"Example", u"http://example.com/rss");
  // Title first with the all-ones seed, then the address with the title's result as its seed.
  const uint32_t first = ReferenceCrc(u"http://example.com/rss", ReferenceCrc(u"Example", ~0u));
  EXPECT_EQ(GetNodeId(node), first);
  EXPECT_EQ(FindNodeById(first), node);

  // Renaming alone changes the id, because the title feeds the seed.
  SetNodeText(node, kNodeTitle, u"Renamed");
  const uint32_t renamed = ReferenceCrc(u"http://example.com/rss", ReferenceCrc(u"Renamed", ~0u));
  EXPECT_EQ(GetNodeId(node), renamed);
  EXPECT_EQ(FindNodeById(first), nullptr);
  EXPECT_EQ(FindNodeById(renamed), node);

  // The new address is hashed on from the current title, "Renamed".
  SetNodeText(node, kNodeXmlUrl, u"http://example.org/atom");
  const uint32_t moved = ReferenceCrc(u"http://example.org/atom", ReferenceCrc(u"Renamed", ~0u));
  EXPECT_EQ(FindNodeById(renamed), nullptr);
  EXPECT_EQ(FindNodeById(moved), node);

  // Without an address the id is the title's checksum alone; without a title the address runs
  // on from 0.
  SetNodeText(node, kNodeXmlUrl, std::nullopt);
  EXPECT_EQ(GetNodeId(node), ReferenceCrc(u"Renamed", ~0u));
  SetNodeText(node, kNodeTitle, std::nullopt);
  SetNodeText(node, kNodeXmlUrl, u"x");
  // Seed 0, not the ~0 a title starts from.
  EXPECT_EQ(GetNodeId(node), ReferenceCrc(u"x", 0));
}

// The table holds one pair per node, and FindNodeById answers with the first pair carrying the id;
// deleting a node removes its pair by moving the last pair into that slot.
TEST_F(ChannelTreeIdTest, SharedIdsAnswerWithTheFirstPairAndDeletedNodesLeaveTheTable) {
  ChannelNode* a = Channel(root_, u"A", u"http://a/");
  ChannelNode* first = Channel(root_, u"Same", u"http://same/");
  Channel(root_, u"C", u"http://c/");
  // Pairs now run A, Same, C, Same, and both twins share one id.
  ChannelNode* second = Channel(root_, u"Same", u"http://same/");
  const uint32_t shared = GetNodeId(first);
  ASSERT_EQ(GetNodeId(second), shared);
  EXPECT_EQ(FindNodeById(shared), first);

  // Removing a pair moves the last pair into its place: the later twin now comes first.
  ASSERT_TRUE(DeleteNode(a));
  // Removing A moves the last pair, the second twin, into slot 0, giving second, first, C, so the
  // second twin is found now.
  EXPECT_EQ(FindNodeById(shared), second);
  ASSERT_TRUE(DeleteNode(second));
  // Removing the second twin moves C into slot 0, giving C, first, so the first twin is found
  // again.
  EXPECT_EQ(FindNodeById(shared), first);
  ASSERT_TRUE(DeleteNode(first));
  // With both twins gone, no pair carries the id.
  EXPECT_EQ(FindNodeById(shared), nullptr);
}

class ChannelTreeStructureTest : public testing::TreeFixture {};

// Fresh nodes start from fixed defaults; the root differs in having no state and no icon lock.
TEST_F(ChannelTreeStructureTest, CreatedNodesCarryTheirDefaults) {
  EXPECT_EQ(root_->state, nullptr);
  ASSERT_NE(root_->keywords, nullptr);
  EXPECT_EQ(root_->iconLock, nullptr);

  // CreateChannelNode sets the parent but does not link the node into the parent's children.
  ChannelNode* loose = CreateChannelNode(root_);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->parent, root_);
  EXPECT_EQ(root_->firstChild, nullptr);  // parent set, but not linked
  EXPECT_TRUE(loose->subSetRead);
  ASSERT_NE(loose->state, nullptr);
  // The state's starting values: counts and interval -1, displayToday and filterImages 1.
  EXPECT_EQ(loose->state->unreadItems, -1);
  EXPECT_EQ(loose->state->updateInterval, -1);
  EXPECT_EQ(loose->state->displayToday, 1);
  EXPECT_EQ(loose->state->filterImages, 1);
  EXPECT_NE(loose->iconLock, nullptr);
  EXPECT_EQ(FindNodeById(0), loose);  // registered with id 0 (the titled root has its own id)
  // Unlinked, so tearing down root_ would not reach it; it is freed here.
  FreeTree(loose);
}

// InsertNode(parent, after, node) puts node right after after when that is a child of parent, and
// first otherwise; unlinking and inserting mark the affected parent dirty.
TEST_F(ChannelTreeStructureTest, InsertUnlinkAndMoveKeepEveryLink) {
  ChannelNode* a = Folder(root_, u"A");
  ChannelNode* b = Folder(root_, u"B");
  ChannelNode* a1 = Channel(a, u"A1", u"http://a1/");
  // Shape lists titles in order, with children in parentheses and siblings separated by commas.
  EXPECT_EQ(Shape(root_), "A(A1),B");

  // Cleared so the insert alone is seen marking the parent changed.
  root_->dirty = false;
  ChannelNode* c = CreateChannelNode(root_);
  SetNodeText(c, kNodeTitle, u"C");
  InsertNode(root_, a, c);  // right after A
  EXPECT_EQ(Shape(root_), "A(A1),C,B");
  EXPECT_TRUE(root_->dirty);

  ChannelNode* d = CreateChannelNode(root_);
  SetNodeText(d, kNodeTitle, u"D");
  InsertNode(root_, a1, d);  // A1 is not the root's child: D goes first
  EXPECT_EQ(Shape(root_), "D,A(A1),C,B");

  a->dirty = false;
  // Unlinking clears the node's parent and marks the old parent dirty; a node with no parent, like
  // a1 again or the root, cannot be unlinked.
  EXPECT_TRUE(UnlinkNode(a1));
  EXPECT_EQ(a1->parent, nullptr);
  EXPECT_TRUE(a->dirty);
  EXPECT_FALSE(UnlinkNode(a1));
  EXPECT_FALSE(UnlinkNode(root_));
  // B had no children, so a1 becomes its only child.
  InsertNode(b, nullptr, a1);
  EXPECT_EQ(Shape(root_), "D,A,C,B(A1)");

  // MoveNode(newParent, after, node): B moves into A together with its child.
  EXPECT_TRUE(MoveNode(a, nullptr, b));
  EXPECT_EQ(Shape(root_), "D,A(B(A1)),C");
  // Then back under the root, right after C.
  EXPECT_TRUE(MoveNode(root_, c, b));
  EXPECT_EQ(Shape(root_), "D,A,C,B(A1)");
}

// Moving a folder into itself or into any folder below it would detach that subtree into a cycle,
// so each attempt is refused and the shape stays as it was.
TEST_F(ChannelTreeStructureTest, MovingAFolderIntoItselfOrBelowItIsRefused) {
  ChannelNode* a = Folder(root_, u"A");
  ChannelNode* b = Folder(a, u"B");
  ChannelNode* c = Folder(b, u"C");
  Channel(root_, u"D", u"http://d/");
  const std::string before = Shape(root_);
  for (ChannelNode* target : {a, b, c}) {
    SCOPED_TRACE(TitleOf(target));
    EXPECT_FALSE(MoveNode(target, nullptr, a));
    EXPECT_EQ(Shape(root_), before);
  }
}

// GetNodeText maps codes to the title, address, type and the four expire texts; unset or unknown
// codes give absent.
TEST_F(ChannelTreeStructureTest, TextsByCode) {
  ChannelNode* node = Channel(root_, u"T", u"http://t/");
  node->type = u"rss";
  node->state->expireUnread = u"5i";
  node->state->expireRead = u"6i";
  node->state->expireEnclosures = u"7";
  node->state->expireHTML = u"8";
  struct Row {
    int code;
    const char16_t* value;  // null: absent
  } rows[] = {
      {kNodeTitle, u"T"},        {kNodeXmlUrl, u"http://t/"}, {kNodeType, u"rss"},
      {kNodeExpireUnread, u"5i"}, {kNodeExpireRead, u"6i"},  {kNodeExpireEnclosures, u"7"},
      {kNodeExpireHtml, u"8"},   {kNodeDescription, nullptr}, {10, nullptr},
      {0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    const OptionalText text = GetNodeText(node, row.code);
    // Null in the table means the text must be absent, not empty.
    if (row.value) {
      EXPECT_EQ(text, std::u16string(row.value));
    } else {
      EXPECT_FALSE(text.has_value());
    }
  }
  node->dirty = false;
  // Storing a text marks the node dirty.
  EXPECT_TRUE(SetNodeText(node, kNodePassword, u"secret"));
  EXPECT_TRUE(node->dirty);
  // Clearing returns false here, and the password is absent afterwards.
  EXPECT_FALSE(SetNodeText(node, kNodePassword, std::nullopt));
  EXPECT_FALSE(node->password.has_value());
  // An empty string is a present value and is accepted.
  EXPECT_TRUE(SetNodeText(node, kNodeHtmlUrl, u""));  // present, though empty
  // Only 1 to 6 are settable here; the rest have their own setters.
  node->dirty = false;
  // Type and expire codes are refused without touching the values or dirty.
  EXPECT_FALSE(SetNodeText(node, kNodeType, u"link"));
  EXPECT_FALSE(SetNodeText(node, kNodeExpireUnread, u"9i"));
  EXPECT_EQ(node->type, u"rss");
  EXPECT_EQ(node->state->expireUnread, u"5i");
  EXPECT_FALSE(node->dirty);
}

// Walking, deleting and freeing a tree 60000 levels deep must all finish, so none of these
// operations can recurse once per level.
TEST_F(ChannelTreeStructureTest, DeepTreesWalkFreeAndDeleteWithoutExhaustingTheStack) {
  // A list read from anywhere may nest outlines this deep; recursion would overflow the stack.
  constexpr int kDepth = 60000;
  ChannelNode* top = Folder(root_, u"top");
  ChannelNode* node = top;
  // Each AppendChildNode goes one level deeper, so node ends at the bottom of a single chain.
  for (int i = 0; i < kDepth; ++i) node = AppendChildNode(node);
  int visits = 0;
  // The callback counts each visit through its context and returns 1 every time.
  auto count = [](ChannelNode*, void* context, uint32_t) {
    ++*static_cast<int*>(context);
    return 1;
  };
  // The expected count covers the chain plus two more: top and root_.
  WalkTree(root_, count, kWalkChildren, &visits);
  EXPECT_EQ(visits, kDepth + 2);
  ChannelNode* second = Folder(root_, u"second");
  // second is reassigned to each new bottom node, while the folder named "second" stays a child of
  // root_.
  for (int i = 0; i < kDepth; ++i) second = AppendChildNode(second);
  // Deleting the 60000-deep chain under top must finish without overflowing the stack.
  EXPECT_TRUE(DeleteNode(top));
  EXPECT_EQ(root_->firstChild, Folder(root_, u"end")->previous);  // only the second chain is left
  EXPECT_EQ(TitleOf(root_->firstChild), "second");
  // The other chain goes with the root in TearDown (FreeTree).
}

// ---- Locks ----

class ChannelTreeLockTest : public testing::TreeFixture {};

// While another thread holds the node's lock, accessors time out and return fallbacks, stores
// fail, check-only stores still validate and deleting is refused; once the lock is released, the
// values set earlier are all intact.
TEST_F(ChannelTreeLockTest, ALockHeldElsewhereGivesEveryFallback) {
  ChannelNode* node = Channel(root_, u"Held", u"http://held/");
  EXPECT_TRUE(SetUpdateInterval(node, 120, false));
  SetLastStatus(node, u"Success");
  node->subSetRead = false;
  // A short lock timeout, so the refused calls here return quickly.
  SetNodeLockTimeoutForTests(50);

  // locked tells the main thread that the holder owns the lock; release lets the holder go, and
  // the 30-second cap keeps a failed test from hanging.
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    ChannelNode* held = LockNode(node);
    locked.set_value();
    release.get_future().wait_for(std::chrono::seconds(30));
    UnlockNode(held);
  });
  // Waits until the lock is surely held before probing.
  ASSERT_EQ(locked.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  // LockNode returns null after the timeout.
  EXPECT_EQ(LockNode(node), nullptr);
  EXPECT_FALSE(GetNodeText(node, kNodeTitle).has_value());
  EXPECT_FALSE(HasFeedUrl(node));
  EXPECT_EQ(GetUpdateInterval(node), -1);
  EXPECT_EQ(GetLastStatus(node), u"Not set");
  EXPECT_TRUE(GetSubSetRead(node));
  // The unread count falls back to 0 here, unlike the -1 a new state holds.
  EXPECT_EQ(GetUnreadItems(node), 0);
  EXPECT_EQ(GetDisplayToday(node), 0);
  EXPECT_FALSE(SetUpdateInterval(node, 60, false));
  EXPECT_TRUE(SetUpdateInterval(node, 60, true));  // checking needs no lock
  EXPECT_FALSE(SetNodeText(node, kNodeTitle, u"Other"));
  // The refused delete leaves the node linked.
  EXPECT_FALSE(DeleteNode(node));
  EXPECT_EQ(root_->firstChild, node);  // still linked
  release.set_value();
  // Joined before the checks so that the lock is free.
  holder.join();

  EXPECT_EQ(Shape(root_), "Held");
  EXPECT_EQ(GetUpdateInterval(node), 120);
  EXPECT_EQ(GetLastStatus(node), u"Success");
  EXPECT_FALSE(GetSubSetRead(node));
}

// Takings are counted per thread: the same thread can lock again, and another thread gets the lock
// only after every taking is released.
TEST_F(ChannelTreeLockTest, TheLockIsRecursiveAndEachTakingIsReleasedOnce) {
  ChannelNode* node = Channel(root_, u"R", u"http://r/");
  SetNodeLockTimeoutForTests(50);
  ASSERT_EQ(LockNode(node), node);
  ASSERT_EQ(LockNode(node), node);
  // Accessors take and release the lock themselves, which works while the test already holds it
  // twice.
  EXPECT_EQ(GetNodeText(node, kNodeTitle), u"R");  // accessors lock once more
  UnlockNode(node);
  // Locks from a new thread and waits for the answer; a null result after the timeout means the
  // node was still held.
  auto otherThreadLocks = [node] {
    return std::async(std::launch::async, [node] {
      ChannelNode* got = LockNode(node);
      UnlockNode(got);
      return got != nullptr;
    }).get();
  };
  // One of the two takings is still held.
  EXPECT_FALSE(otherThreadLocks());
  UnlockNode(node);
  // Both takings are released, so the other thread gets the lock.
  EXPECT_TRUE(otherThreadLocks());
}

// ---- File naming ----

class ChannelTreeFileNameTest : public testing::TreeFixture {};

// Formats value as eight uppercase hex digits, zero padded, so 0x1A gives "0000001A"; nine chars
// leave room for the terminator.
std::u16string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return platform::FromUtf8(text);
}

TEST_F(ChannelTreeFileNameTest, FileBaseFromTitleAndAddress) {
  const std::u16string url = u"http://example.com/feed?x=1";
  struct Row {
    std::optional<std::u16string> title;
    std::optional<std::u16string> url;
    std::optional<std::u16string> filespec;  // expected
  } rows[] = {
      {u"a/b:c", url, u"a_b_c-" + Hex8(ReferenceCrc(url, ~0u))},
      {u"Plain", std::nullopt, u"Plain"},
      {u"Plain", u"", u"Plain"},
      {u"\"*/\\<>?|.:", std::nullopt, u"__________"},
      {u"  Padded  ", url, u"Padded  -" + Hex8(ReferenceCrc(url, ~0u))},
      {u" \t ", std::nullopt, std::nullopt},
      {std::nullopt, url, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.title.value_or(u"(none)")));
    // A new node for each row, with title and address assigned directly.
    ChannelNode* node = AppendChildNode(root_);
    node->title = row.title;
    node->xmlUrl = row.url;
    EnsureFileBase(node);
    EXPECT_EQ(node->filespec, row.filespec);
    // The item file sits in a folder named after the filespec and carries that name too.
    if (row.filespec) {
      EXPECT_EQ(ItemFilePath(node),
                u"\\My Documents\\Channels\\" + *row.filespec + u"\\" + *row.filespec + u".xml");
    } else {
      EXPECT_EQ(ItemFilePath(node), u"");
    }
  }
}

// A filespec that is already set is kept unchanged and used raw for folder names, while file names
// inside it replace : and . with _, so Kept:Name.v2 gives Kept_Name_v2.xml.
TEST_F(ChannelTreeFileNameTest, AStoredFilespecIsKeptAndMadeSafeOnlyAsAFileName) {
  ChannelNode* node = Channel(root_, u"Title", u"http://t/");
  node->filespec = u"Kept:Name.v2";
  EnsureFileBase(node);
  EXPECT_EQ(node->filespec, u"Kept:Name.v2");
  const std::u16string folder = u"\\My Documents\\Channels\\Kept:Name.v2\\";
  EXPECT_EQ(ChannelFolderPath(node), folder);
  EXPECT_EQ(ItemFilePath(node), folder + u"Kept_Name_v2.xml");
  EXPECT_EQ(StateFilePath(node), folder + u"Kept_Name_v2.properties");
  EXPECT_EQ(ImageFolderPath(node), folder + u"image\\");
  EXPECT_EQ(HtmlFolderPath(node), folder + u"html\\");

  // Enclosures go under the enclosure storage path, in a folder named by the raw filespec; the
  // playlist takes the safe name plus the given extension.
  ASSERT_TRUE(SetEnclosureStoragePath(u"\\Podcasts\\", false));
  EXPECT_EQ(EnclosureFolderPath(node), u"\\Podcasts\\Kept:Name.v2\\");
  EXPECT_EQ(PlaylistPath(node, u".m3u"), u"\\Podcasts\\Kept:Name.v2\\Kept_Name_v2.m3u");
}

// ---- Deleting ----

class ChannelTreeDeleteTest : public testing::TreeFixture {
 protected:
  // Enclosure storage is set for every delete test, so each channel has a podcasts folder as well.
  void SetUp() override {
    TreeFixture::SetUp();
    ASSERT_TRUE(SetEnclosureStoragePath(u"\\Podcasts\\", false));
  }

  // Puts files where a channel keeps them: item and state file, an image, a page, an
  // enclosure and a playlist. Returns the two folders' host paths.
  std::pair<std::string, std::string> StoreFiles(ChannelNode* node) {
    // Host paths of the channel folder and the enclosure folder, which the tests check for
    // presence or absence.
    const std::string folder = Host(ChannelFolderPath(node));
    const std::string podcasts = Host(EnclosureFolderPath(node));
    WriteHostFile(Host(ItemFilePath(node)), "<rss/>");
    WriteHostFile(Host(StateFilePath(node)), "<opml/>");
    WriteHostFile(folder + "image/logo.png", "png");
    WriteHostFile(folder + "html/page.htm", "<html/>");
    WriteHostFile(podcasts + "show.mp3", "mp3");
    WriteHostFile(Host(PlaylistPath(node, u".m3u")), "#EXTM3U");
    return {folder, podcasts};
  }
};

// Deleting one channel sends the window one message naming the node, removes its channel and
// enclosure folders, and leaves the other channel's files alone.
TEST_F(ChannelTreeDeleteTest, DeletingAChannelRemovesItsFoldersAndTellsTheWindowFirst) {
  ChannelNode* keep = Channel(root_, u"Keep", u"http://keep/");
  ChannelNode* gone = Channel(root_, u"Gone", u"http://gone/");
  const auto kept = StoreFiles(keep);
  const auto removed = StoreFiles(gone);
  const uint32_t goneId = GetNodeId(gone);

  auto sink = std::make_shared<platform::RecordingSink>();
  platform::WindowHandle window = platform::kNoWindow;
  ASSERT_EQ(platform::CreateWindowHandle(u"NubrelTest", u"tree", nullptr, sink,
                                         platform::kNoWindow, window),
            platform::kErrorSuccess);
  // With a window given, DeleteNode notifies it before changing the tree.
  EXPECT_TRUE(DeleteNode(gone, window));
  const auto entries = sink->Entries();
  ASSERT_EQ(entries.size(), 1u);
  // The message carries the node's address in lParam, and the sink records it as sent rather than
  // posted.
  EXPECT_EQ(entries[0].message.message, 1034u);
  EXPECT_EQ(entries[0].message.lParam, reinterpret_cast<intptr_t>(gone));
  EXPECT_TRUE(entries[0].sent);
  (void)platform::DestroyWindowHandle(window);  // cleanup

  EXPECT_FALSE(HostExists(removed.first));
  EXPECT_FALSE(HostExists(removed.second));
  // Keep's item file is named by its title, "-", and Hex8 of its address checksum.
  EXPECT_TRUE(HostExists(kept.first + "Keep-" + platform::ToUtf8(Hex8(ReferenceCrc(u"http://keep/", ~0u))) + ".xml"));
  EXPECT_TRUE(HostExists(kept.second + "show.mp3"));
  EXPECT_EQ(Shape(root_), "Keep");
  // The deleted node's id leaves the table.
  EXPECT_EQ(FindNodeById(goneId), nullptr);
}

// Twins with the same title and address share one filespec and so one folder; the files go only
// with the last node that uses them.
TEST_F(ChannelTreeDeleteTest, ASharedFilespecKeepsTheFilesUntilTheLastUserGoes) {
  ChannelNode* folder = Folder(root_, u"Folder");
  ChannelNode* first = Channel(folder, u"Twin", u"http://twin/");
  ChannelNode* second = Channel(root_, u"Twin", u"http://twin/");
  const auto files = StoreFiles(first);
  // The same folder path, confirming that the twins share files.
  ASSERT_EQ(ChannelFolderPath(second), ChannelFolderPath(first));

  EXPECT_TRUE(DeleteNode(folder));  // takes `first` with it; `second` still uses the folder
  EXPECT_TRUE(HostExists(files.first + "image/logo.png"));
  EXPECT_TRUE(HostExists(files.second + "show.mp3"));
  EXPECT_TRUE(DeleteNode(second));
  EXPECT_FALSE(HostExists(files.first));
  EXPECT_FALSE(HostExists(files.second));
}

// Deleting a folder removes the files of each channel below it, notifies the window about every
// node with parents first, and leaves alone anything in the folder node's own filespec folder.
TEST_F(ChannelTreeDeleteTest, DeletingAFolderTakesItsChannelsFilesAndNothingElse) {
  ChannelNode* folder = Folder(root_, u"News");
  folder->filespec = u"News";
  ChannelNode* inner = Folder(folder, u"Inner");
  ChannelNode* a = Channel(inner, u"A", u"http://a/");
  ChannelNode* b = Channel(folder, u"B", u"http://b/");
  const auto filesA = StoreFiles(a);
  const auto filesB = StoreFiles(b);
  // A file under the folder node's filespec path, which the delete must not remove.
  WriteHostFile(Host(u"\\My Documents\\Channels\\News\\mine.txt"), "not the folder node's");

  auto sink = std::make_shared<platform::RecordingSink>();
  platform::WindowHandle window = platform::kNoWindow;
  ASSERT_EQ(platform::CreateWindowHandle(u"NubrelTest", u"tree", nullptr, sink,
                                         platform::kNoWindow, window),
            platform::kErrorSuccess);
  EXPECT_TRUE(DeleteNode(folder, window));
  std::vector<intptr_t> told;
  // Collects the node address from each message in arrival order.
  for (const auto& entry : sink->Entries()) told.push_back(entry.message.lParam);
  (void)platform::DestroyWindowHandle(window);  // cleanup
  // Parent first, each node before it changes.
  const std::vector<intptr_t> expected = {
      reinterpret_cast<intptr_t>(folder), reinterpret_cast<intptr_t>(inner),
      reinterpret_cast<intptr_t>(a), reinterpret_cast<intptr_t>(b)};
  // Depth first: folder, then inner, then a inside inner, then b.
  EXPECT_EQ(told, expected);

  for (const auto& files : {filesA, filesB}) {
    EXPECT_FALSE(HostExists(files.first));
    EXPECT_FALSE(HostExists(files.second));
  }
  EXPECT_TRUE(HostExists(Host(u"\\My Documents\\Channels\\News\\mine.txt")));
  // Nothing is left under the root.
  EXPECT_EQ(Shape(root_), "");
}

// The root cannot be deleted, and a node whose filespec is empty, blank, dot-relative or made of
// separators is deleted without removing any files, so Other's files in the shared storage folders
// survive each time.
TEST_F(ChannelTreeDeleteTest, TheRootAndUnsafeFilespecsDeleteNothing) {
  ChannelNode* other = Channel(root_, u"Other", u"http://other/");
  const auto files = StoreFiles(other);
  EXPECT_FALSE(DeleteNode(root_));
  EXPECT_EQ(Shape(root_), "Other");

  // A filespec from a list is used as it stands; none of these may reach the storage folder.
  for (const char16_t* filespec : {u"", u"  ", u"..", u"x\\..\\..", u"\\", u"a\\\\b", u"."}) {
    SCOPED_TRACE(platform::ToUtf8(filespec));
    // A fresh channel for each filespec, given the hostile value before deletion.
    ChannelNode* hostile = Channel(root_, u"Hostile", u"http://hostile/");
    hostile->filespec = std::u16string(filespec);
    EXPECT_TRUE(DeleteNode(hostile));
    EXPECT_TRUE(HostExists(files.first + "image/logo.png"));
    EXPECT_TRUE(HostExists(files.second + "show.mp3"));
  }
}

}  // namespace
}  // namespace nubrel
