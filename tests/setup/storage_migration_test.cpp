// The storage layout migration on a device root of its own: what moves, what stays, and that
// nothing is ever overwritten or lost.
#include "setup/storage_migration.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/device.h"

namespace nbinst {
namespace {

namespace fs = std::filesystem;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class StorageMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::Device();
    char pattern[] = "/tmp/nubrel-migrate-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    platform::DeviceConfig config;
    config.root = root_;
    platform::SetDeviceConfig(config);
    storage_ = root_ + "/My Documents/Channels";
    fs::create_directories(storage_);
  }
  void TearDown() override {
    platform::SetDeviceConfig(saved_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void Put(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(storage_ + "/" + relative).parent_path());
    std::ofstream(storage_ + "/" + relative) << text;
  }
  std::string Get(const std::string& relative) { return ReadWholeFile(storage_ + "/" + relative); }

  platform::DeviceConfig saved_;
  std::string root_;
  std::string storage_;
};

TEST_F(StorageMigrationTest, OnlyFilesWithoutExtensionMoveIntoFoldersOfTheirOwn) {
  Put("queue", "the queue");
  Put("myChannels.opml", "<opml/>");
  Put("a1b2c3d4", "<items>first</items>");
  Put("e5f6a7b8", "<items>second</items>");
  Put("folder1/folder1.xml", "<items>already new</items>");

  for (const char16_t* path : {u"\\My Documents\\Channels", u"\\My Documents\\Channels\\"}) {
    MigrationResult result = MigrateStorageLayout(path);
    std::sort(result.moved.begin(), result.moved.end());
    if (std::u16string_view(path).back() == u'\\') {
      EXPECT_TRUE(result.moved.empty()) << "a second run found more to move";
      continue;
    }
    EXPECT_EQ(result.moved, (std::vector<std::u16string>{u"a1b2c3d4", u"e5f6a7b8"}));
    EXPECT_TRUE(result.skipped.empty());
  }
  EXPECT_EQ(Get("queue"), "the queue");
  EXPECT_EQ(Get("myChannels.opml"), "<opml/>");
  EXPECT_EQ(Get("a1b2c3d4/a1b2c3d4.xml"), "<items>first</items>");
  EXPECT_EQ(Get("e5f6a7b8/e5f6a7b8.xml"), "<items>second</items>");
  EXPECT_EQ(Get("folder1/folder1.xml"), "<items>already new</items>");
  EXPECT_FALSE(fs::exists(storage_ + "/a1b2c3d4.xml"));
}

// Only the file named exactly "queue" is the queue; names differ only by case on the device, so
// one of another case is a channel's file.
TEST_F(StorageMigrationTest, TheQueueIsNamedWithCase) {
  Put("QUEUE", "<items>a channel</items>");
  MigrationResult result = MigrateStorageLayout(u"\\My Documents\\Channels");
  EXPECT_EQ(result.moved, std::vector<std::u16string>{u"QUEUE"});
  EXPECT_EQ(Get("QUEUE/QUEUE.xml"), "<items>a channel</items>");
}

TEST_F(StorageMigrationTest, ANameWhoseTargetExistsStaysAndNothingIsOverwritten) {
  Put("c0ffee00", "<items>old layout</items>");
  Put("c0ffee00.xml", "<items>something else</items>");
  Put("deadbeef", "<items>old layout too</items>");
  Put("zz/deadbeef.xml", "");  // a folder of another name: no conflict

  MigrationResult result = MigrateStorageLayout(u"\\My Documents\\Channels");
  EXPECT_EQ(result.skipped, std::vector<std::u16string>{u"c0ffee00"});
  EXPECT_EQ(result.moved, std::vector<std::u16string>{u"deadbeef"});
  EXPECT_EQ(Get("c0ffee00"), "<items>old layout</items>");
  EXPECT_EQ(Get("c0ffee00.xml"), "<items>something else</items>");
  EXPECT_EQ(Get("deadbeef/deadbeef.xml"), "<items>old layout too</items>");
}

TEST_F(StorageMigrationTest, AStoragePathThatClimbsOutOfTheDeviceMovesNothing) {
  fs::create_directories(root_ + "/../outside-" + fs::path(root_).filename().string());
  const std::string outside = fs::canonical(root_ + "/..").string() + "/outside-" +
                              fs::path(root_).filename().string();
  std::ofstream(outside + "/victim") << "host file";

  std::u16string climbing = u"\\..\\outside-" +
      std::u16string(fs::path(root_).filename().u16string());
  MigrationResult result = MigrateStorageLayout(climbing);
  EXPECT_TRUE(result.moved.empty());
  EXPECT_EQ(ReadWholeFile(outside + "/victim"), "host file");
  EXPECT_FALSE(fs::exists(outside + "/victim.xml"));
  fs::remove_all(outside);
  EXPECT_TRUE(MigrateStorageLayout(u"\\No Such Folder").moved.empty());
}

}  // namespace
}  // namespace nbinst
