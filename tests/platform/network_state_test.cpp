// The device's own host addresses, host name and reported operating system version.
#include "platform/network_state.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/device.h"
#include "platform/utf.h"

namespace platform {
namespace {

// Both lists come from separate calls, so the test requires them to hold the same addresses in the
// same order, with loopback present and no dotted address repeated.
TEST(NetworkState, HostAddressesIncludeLoopbackOnceAndAgreeWithTheirNumbers) {
  std::vector<std::string> dotted;
  std::vector<uint32_t> numbers;
  ASSERT_EQ(GetHostAddresses(dotted), kErrorSuccess);
  ASSERT_EQ(GetHostAddressNumbers(numbers), kErrorSuccess);
  EXPECT_NE(std::find(dotted.begin(), dotted.end(), "127.0.0.1"), dotted.end());
  EXPECT_NE(std::find(numbers.begin(), numbers.end(), 0x7F000001u), numbers.end());
  // Building a set drops duplicates, so equal sizes mean each dotted address appears only once.
  EXPECT_EQ(std::set<std::string>(dotted.begin(), dotted.end()).size(), dotted.size());
  ASSERT_EQ(dotted.size(), numbers.size());
  for (size_t i = 0; i < dotted.size(); ++i) {
    SCOPED_TRACE(dotted[i]);
    in_addr parsed{};
    ASSERT_EQ(::inet_pton(AF_INET, dotted[i].c_str(), &parsed), 1);
    EXPECT_EQ(ntohl(parsed.s_addr), numbers[i]);
  }
}

TEST(NetworkState, HostNameIsTheMachinesNodeName) {
  utsname un{};
  ASSERT_EQ(::uname(&un), 0);
  std::u16string name;
  ASSERT_EQ(GetHostName(name), kErrorSuccess);
  // GetHostName yields UTF-16, so it is converted to UTF-8 before being compared with the nodename
  // that uname fills.
  EXPECT_EQ(ToUtf8(name), un.nodename);
}

TEST(NetworkState, ReportsVersionFivePointTwo) {
  OsVersion version = DeviceOsVersion();
  EXPECT_EQ(version.major, 5u);
  EXPECT_EQ(version.minor, 2u);
  // The word packs the major version into the high byte and the minor into the low byte: 5 * 256 +
  // 2 = 1282.
  EXPECT_EQ(DeviceOsVersionWord(), 1282u);
}

// An older device can be played through its settings file, and its answer survives a save.
TEST(NetworkState, AnOlderVersionComesFromTheDeviceSettings) {
  // The device configuration is global, so it is copied here and put back by SetDeviceConfig
  // before the temporary root is removed.
  DeviceConfig saved = Device();
  char pattern[] = "/tmp/nubrel-version-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string root = pattern;
  ASSERT_EQ(InitDeviceAt(root), kErrorSuccess);
  // The settings file is written after InitDeviceAt and only takes effect once
  // ReloadDeviceSettings runs.
  std::ofstream(root + "/.device/device.conf") << "os_version = 4.21\n";
  ReloadDeviceSettings();
  EXPECT_EQ(DeviceOsVersionWord(), 4u * 256 + 21);
  ASSERT_EQ(SaveDeviceSettings(), kErrorSuccess);
  // Initialising the same root again rereads what SaveDeviceSettings wrote, so an unchanged word
  // of 4 * 256 + 21 = 1045 shows that the version survived the save.
  ASSERT_EQ(InitDeviceAt(root), kErrorSuccess);
  EXPECT_EQ(DeviceOsVersionWord(), 4u * 256 + 21);
  SetDeviceConfig(saved);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace platform
