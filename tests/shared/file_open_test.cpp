// Opening files with the wait for a storage card that is not ready yet.
#include "shared/file_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "temp_device.h"

namespace nubrel {
namespace {

// Fixture that swaps the open-retry sleep for a recorder, so no real time passes: every wait is
// logged in order, and `onWait_` lets a test change the host files between two looks at the path.
class FileOpenWithRetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    // The hook gets the wait in milliseconds; `waits_` grows before `onWait_` runs, so the number
    // it is given is 1 on the first wait, 2 on the second, and so on.
    SetOpenRetrySleepForTests([this](uint32_t ms) {
      waits_.push_back(ms);
      if (onWait_) onWait_(waits_.size());
    });
  }
  // Clears the hook, so the next test starts from the normal sleep again.
  void TearDown() override { SetOpenRetrySleepForTests(nullptr); }

  testing::TempDevice device_;
  std::vector<uint32_t> waits_;                // every wait asked for, in order
  std::function<void(size_t waitNumber)> onWait_;  // what the world does during a wait
};

// Four looks have three pauses between them, each 2000 ms. After the last look the not-ready error
// is handed back with no open handle.
TEST_F(FileOpenWithRetryTest, GivesUpAfterFourLooksAtACardThatStaysAway) {
  device_.ConfigureMissingCard();
  platform::DeviceError error = 0;
  platform::FileHandle file =
      OpenFileWithRetry(u"\\StorageCard\\Channels\\myChannels.opml", platform::kAccessRead,
                        platform::kShareRead, platform::Disposition::kOpenExisting,
                        platform::kFileAttributeNormal, &error);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(error, platform::kErrorStorageNotReady);
  EXPECT_EQ(waits_, (std::vector<uint32_t>{2000, 2000, 2000}));
}

TEST_F(FileOpenWithRetryTest, OpensOnceTheCardAppears) {
  const std::string card = device_.ConfigureMissingCard();
  onWait_ = [&](size_t waitNumber) {
    // The file appears during the second wait, so the third look opens it. Exactly two waits are
    // recorded, not the full three.
    if (waitNumber == 2) testing::WriteHostFile(card + "/Channels/myChannels.opml", "<opml/>");
  };
  // 999 is a sentinel: the call must overwrite it with `kErrorSuccess` when the open works.
  platform::DeviceError error = 999;
  platform::FileHandle file =
      OpenFileWithRetry(u"\\StorageCard\\Channels\\myChannels.opml", platform::kAccessRead,
                        platform::kShareRead, platform::Disposition::kOpenExisting,
                        platform::kFileAttributeNormal, &error);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(error, platform::kErrorSuccess);
  EXPECT_EQ(waits_, (std::vector<uint32_t>{2000, 2000}));
  char bytes[16] = {};
  size_t read = 0;
  ASSERT_EQ(platform::ReadFile(file, bytes, sizeof bytes, read), platform::kErrorSuccess);
  EXPECT_EQ(std::string(bytes, read), "<opml/>");
}

// Every outcome other than storage-not-ready is returned at once, success or failure, with no wait
// at all.
TEST_F(FileOpenWithRetryTest, OnlyNotReadyIsWaitedFor) {
  testing::WriteHostFile(device_.Host("there.txt"), "x");
  struct Row {
    std::u16string_view path;
    platform::Disposition disposition;
    platform::DeviceError expected;
  } rows[] = {
      {u"\\there.txt", platform::Disposition::kOpenExisting, platform::kErrorSuccess},
      {u"\\missing.txt", platform::Disposition::kOpenExisting, platform::kErrorFileNotFound},
      {u"\\missing.txt", platform::Disposition::kCreateNew, platform::kErrorSuccess},
      {u"\\no\\folder.txt", platform::Disposition::kOpenAlways, platform::kErrorPathNotFound},
      {u"\\StorageCard\\x.txt", platform::Disposition::kOpenAlways, platform::kErrorPathNotFound},
  };
  // Without `ConfigureMissingCard`, the card path is an ordinary missing folder and reports
  // `kErrorPathNotFound`, which is not retried.
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.path));
    // Cleared per row, so each emptiness check covers only that row's call.
    waits_.clear();
    platform::DeviceError error = 999;
    platform::FileHandle file =
        OpenFileWithRetry(row.path, platform::kAccessRead | platform::kAccessWrite,
                          platform::kShareNone, row.disposition, platform::kFileAttributeNormal,
                          &error);
    EXPECT_EQ(error, row.expected);
    // A handle is open exactly when the expected error is success.
    EXPECT_EQ(file.IsOpen(), row.expected == platform::kErrorSuccess);
    EXPECT_TRUE(waits_.empty());
  }
}

}  // namespace
}  // namespace nubrel
