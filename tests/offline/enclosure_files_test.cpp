// An item's enclosure file: stored or not, deletion, queueing and cancelling through the hooks,
// the MIME command lookup and launching.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "feeds/item_list.h"
#include "feeds/item_test_support.h"
#include "offline/channel_fixture.h"
#include "offline/enclosure_files.h"
#include "offline/local_files.h"
#include "platform/processes.h"
#include "platform/registry.h"

namespace nubrel {
namespace {

using testing::ChannelTest;
using testing::Item;
using testing::Utf8;

// The enclosure's address; the stored file's path is derived from it under the channel's podcast
// folder (kLocalPodcast), as the first test checks.
constexpr const char16_t* kMediaUrl = u"http://media.example/show/ep1.mp3";

// Each test starts with one item, "episode", in the channel's list, carrying an audio/mpeg
// enclosure at kMediaUrl, and with path_ holding where its file would be stored.
class EnclosureFiles : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    list_ = ChannelList();
    auto item = Item(u"episode", 100);
    item->enclosure = new Enclosure;
    item->enclosure->url = kMediaUrl;
    item->enclosure->type = u"audio/mpeg";
    // The item is moved into the list, so the fixture keeps only the returned pointer, valid while
    // list_ lives.
    item_ = insertItem(list_.get(), std::move(item));
    path_ = enclosureLocalPath(item_);
    // The path is worked out before any file exists; every test below relies on it being known.
    ASSERT_FALSE(path_.empty());
  }
  // Puts back the opener override, registry and MIME types file that some tests change, before the
  // base fixture frees the tree and the device.
  void TearDown() override {
    platform::SetHostToolOverride("xdg-open", "");
    platform::CloseRegistry();
    platform::SetRegistryMimeTypesFile("/etc/mime.types");
    ChannelTest::TearDown();
  }

  std::unique_ptr<ItemList> list_;
  FeedItem* item_ = nullptr;
  std::u16string path_;
};

TEST_F(EnclosureFiles, StoredNeedsAChannelAFileAndNoPendingDownload) {
  EXPECT_EQ(Utf8(path_), Utf8(LocalPathFor(channel_, kMediaUrl, kLocalPodcast)));
  struct Row {
    const char* name;
    EnclosureState state;
    bool filePresent;
    bool inChannel;
    bool stored;
  };
  // A file is stored only with a channel, a file on disk and no pending download; a not-retrieved
  // state still counts once the file is there.
  const std::vector<Row> rows = {
      {"retrieved and there", kEnclosureRetrieved, true, true, true},
      {"state says nothing, the file decides", kEnclosureNotRetrieved, true, true, true},
      {"pending", kEnclosurePending, true, true, false},
      {"no file", kEnclosureRetrieved, false, true, false},
      {"no channel", kEnclosureRetrieved, true, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    item_->enclosure->state = row.state;
    if (row.filePresent) {
      PutFile(path_);
    } else {
      (void)platform::DeleteFile(path_);  // absent already in some rows
    }
    // Without a channel the list has no folder to find the file in, so even a present file is not
    // stored.
    list_->channel = row.inChannel ? channel_ : nullptr;
    EXPECT_EQ(IsEnclosureStored(item_), row.stored);
    // enclosureRetrieved must give the same answer as IsEnclosureStored in every row.
    EXPECT_EQ(enclosureRetrieved(item_), row.stored);
  }
}

TEST_F(EnclosureFiles, DeleteRemovesTheFileAndSetsDeleted) {
  PutFile(path_);
  item_->enclosure->state = kEnclosureRetrieved;
  // Cleared first, so the check below proves that DeleteEnclosure itself marked the list for
  // saving.
  list_->dirty = false;
  EXPECT_TRUE(DeleteEnclosure(item_));
  EXPECT_FALSE(Exists(path_));
  EXPECT_EQ(getEnclosureState(item_), kEnclosureDeleted);
  EXPECT_TRUE(list_->dirty);
  EXPECT_FALSE(DeleteEnclosure(item_));  // nothing left to delete
  auto plain = Item(u"no enclosure", 1);
  // An item without an enclosure gives false and is not given one.
  EXPECT_FALSE(DeleteEnclosure(plain.get()));
  EXPECT_EQ(plain->enclosure, nullptr);
}

TEST_F(EnclosureFiles, AFileThatCannotBeDeletedStaysStored) {
  PutFile(path_);
  // A read-only file cannot be deleted, so the state must stay Retrieved rather than claim
  // Deleted.
  ASSERT_EQ(platform::SetFileAttributes(path_, platform::kFileAttributeReadOnly), platform::kErrorSuccess);
  item_->enclosure->state = kEnclosureRetrieved;
  EXPECT_FALSE(DeleteEnclosure(item_));
  EXPECT_TRUE(Exists(path_));
  EXPECT_EQ(getEnclosureState(item_), kEnclosureRetrieved);
  EXPECT_TRUE(IsEnclosureStored(item_));
}

TEST_F(EnclosureFiles, FetchAndCancelGoThroughTheQueue) {
  // No queue yet: nothing is queued and the state does not pretend otherwise.
  EXPECT_FALSE(FetchEnclosure(item_));
  EXPECT_EQ(getEnclosureState(item_), kEnclosureNotRetrieved);

  // Flipped below so that the queue first refuses and then accepts.
  bool accept = false;
  std::vector<std::string> queued, cancelled;
  OfflineTaskHooks hooks;
  // The hook checks what FetchEnclosure hands the queue: the channel's id, the item's key and a
  // conditional fetch.
  hooks.queueEnclosure = [&](std::u16string_view url, uint32_t channelId, uint32_t key,
                             bool conditional, int32_t limit, bool) {
    EXPECT_EQ(channelId, channel_->id.load());
    EXPECT_EQ(key, itemKey(item_));
    EXPECT_TRUE(conditional);
    EXPECT_EQ(limit, 0);  // the user's request has no size limit
    queued.push_back(platform::ToUtf8(url));
    return accept;
  };
  hooks.cancelByLabel = [&](std::u16string_view url) { cancelled.push_back(platform::ToUtf8(url)); };
  SetOfflineTaskHooks(hooks);

  EXPECT_FALSE(FetchEnclosure(item_));  // refused by the queue
  EXPECT_EQ(getEnclosureState(item_), kEnclosureNotRetrieved);
  accept = true;
  EXPECT_TRUE(FetchEnclosure(item_));
  EXPECT_EQ(getEnclosureState(item_), kEnclosurePending);
  EXPECT_FALSE(FetchEnclosure(item_));  // already pending
  // Two calls reached the queue, the refused one and the accepted one; the fetch made while
  // pending never got there.
  EXPECT_EQ(queued.size(), 2u);

  // Cancelling a pending fetch marks it an error with "Aborted by user", and the queue is told by
  // the address as its label.
  EXPECT_TRUE(CancelEnclosure(item_));
  EXPECT_EQ(getEnclosureState(item_), kEnclosureError);
  EXPECT_EQ(Utf8(item_->enclosure->stateText), "Aborted by user");
  EXPECT_EQ(cancelled, std::vector<std::string>{platform::ToUtf8(kMediaUrl)});
  EXPECT_FALSE(CancelEnclosure(item_));  // no longer pending

  list_->channel = nullptr;
  EXPECT_FALSE(FetchEnclosure(item_));  // no channel to file it under
}

TEST_F(EnclosureFiles, MimeCommandWalksTheClassesRoot) {
  const std::string mimeTypes = device_.base() + "/mime.types";
  // Each mime.types line maps a type to its extensions; audio/mpeg gives mp3, and video/mp4 gives
  // mp4, whose key mp4_auto_file is written below.
  testing::WriteHostFile(mimeTypes, "audio/mpeg\t\tmp3 mpga\nvideo/mp4\t\tmp4\n");
  platform::SetRegistryMimeTypesFile(mimeTypes);
  EXPECT_EQ(Utf8(MimeCommand(u"audio/mpeg", u"\\Shell\\Open\\Command")), "xdg-open \"%1\"");
  EXPECT_FALSE(MimeCommand(u"audio/unknown", u"\\Shell\\Open\\Command").has_value());
  EXPECT_FALSE(MimeCommand(u"", u"\\Shell\\Open\\Command").has_value());
  // Only the Open verb has a host answer; asking for Print gives nothing.
  EXPECT_FALSE(MimeCommand(u"audio/mpeg", u"\\Shell\\Print\\Command").has_value());

  // A stored registration hides the host's answer.
  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryCreateKey(platform::RegistryRoot::kClassesRoot,
                                        u"mp4_auto_file\\Shell\\Open\\Command", key),
            0);
  // The empty name sets the key's default value, which is the command read back.
  ASSERT_EQ(platform::RegistryWriteText(key, u"", u"\\Windows\\player.exe /play %1"), 0);
  EXPECT_EQ(Utf8(MimeCommand(u"video/mp4", u"\\Shell\\Open\\Command")),
            "\\Windows\\player.exe /play %1");
}

// The shell opener is replaced by a script that records its arguments.
TEST_F(EnclosureFiles, LaunchOpensTheFileElseStreamsTheAddress) {
  const std::string calls = device_.base() + "/opened.txt";
  const std::string opener = device_.base() + "/opener.sh";
  // The script writes each argument it gets on its own line, so the line count tells how many
  // arguments arrived.
  testing::WriteHostFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + calls + "'\n");
  ::chmod(opener.c_str(), 0755);
  platform::SetHostToolOverride("xdg-open", opener);
  const std::string mimeTypes = device_.base() + "/mime.types";
  testing::WriteHostFile(mimeTypes, "audio/mpeg\t\tmp3\n");
  platform::SetRegistryMimeTypesFile(mimeTypes);

  // Launching does not wait for the opener, so this polls the record for up to 5 seconds and
  // returns whatever it last read.
  auto waitForLines = [&](size_t lines) {
    std::string text;
    for (int i = 0; i < 100; ++i) {  // at most 5 s
      text = testing::ReadHostFile(calls);
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return text;
  };

  // Not stored: the address goes to the registered command, a quote in it escaped.
  item_->enclosure->url = u"http://media.example/a.mp3?t=\" --x";
  ASSERT_EQ(LaunchEnclosure(item_), 0);
  // The quote became %22, so the whole address, space and all, arrived as one argument.
  EXPECT_EQ(waitForLines(1), "http://media.example/a.mp3?t=%22 --x\n");

  // Stored: the file itself, as a host file address.
  const std::u16string stored = enclosureLocalPath(item_);
  PutFile(stored);
  ASSERT_EQ(LaunchEnclosure(item_), 0);
  const std::string text = waitForLines(2);
  std::string host;
  ASSERT_EQ(platform::HostPathFor(stored, host), 0);
  // Only the file name is compared, since the opener receives a file address, not the bare host
  // path.
  EXPECT_NE(text.find(host.substr(host.rfind('/') + 1)), std::string::npos) << text;

  // Nothing registered for the type: nothing starts.
  ASSERT_EQ(platform::DeleteFile(stored), 0);
  item_->enclosure->type = u"audio/unknown";
  // With no command for the type, nothing starts and LaunchEnclosure returns an error.
  EXPECT_NE(LaunchEnclosure(item_), 0);
}

// A player registered under a folder with spaces is named in quotes, and starts with its own
// options and the address as separate arguments, no shell in between.
TEST_F(EnclosureFiles, LaunchStartsAPlayerWhosePathHasSpaces) {
  // A device path with spaces; its host path is where the recording script stands in for the
  // player.
  const std::u16string player = u"\\Program Files\\Media Player\\play.exe";
  std::string playerHost;
  ASSERT_EQ(platform::HostPathFor(player, playerHost), 0);
  std::filesystem::create_directories(std::filesystem::path(playerHost).parent_path());
  const std::string calls = device_.base() + "/played.txt";
  testing::WriteHostFile(playerHost, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + calls + "'\n");
  ::chmod(playerHost.c_str(), 0755);
  const std::string mimeTypes = device_.base() + "/mime.types";
  testing::WriteHostFile(mimeTypes, "audio/x-test\t\ttst\n");
  platform::SetRegistryMimeTypesFile(mimeTypes);
  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryCreateKey(platform::RegistryRoot::kClassesRoot,
                                        u"tst_auto_file\\Shell\\Open\\Command", key),
            0);
  // The player is quoted because of its spaces, and %1 is quoted to take the address.
  ASSERT_EQ(platform::RegistryWriteText(key, u"", u"\"" + player + u"\" /play \"%1\""), 0);
  ASSERT_EQ(Utf8(MimeCommand(u"audio/x-test", u"\\Shell\\Open\\Command")),
            "\"\\Program Files\\Media Player\\play.exe\" /play \"%1\"");

  item_->enclosure->type = u"audio/x-test";
  item_->enclosure->url = u"http://media.example/a b.mp3";
  ASSERT_EQ(LaunchEnclosure(item_), 0);
  std::string text;
  // Polls until two lines arrive, for up to 5 seconds.
  for (int i = 0; i < 100 && std::count(text.begin(), text.end(), '\n') < 2; ++i) {  // 5 s
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    text = testing::ReadHostFile(calls);
  }
  // Two lines, one per argument: the player's option, then the address with its space kept and no
  // quotes left.
  EXPECT_EQ(text, "/play\nhttp://media.example/a b.mp3\n");
}

}  // namespace
}  // namespace nubrel
