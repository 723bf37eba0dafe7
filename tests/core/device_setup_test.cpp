// Setting a device root up for the installed version: what the installer recorded is read back,
// and a reader that runs from a build tree runs no installer.
#include "core/device_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/device.h"
#include "platform/processes.h"
#include "platform/registry.h"

namespace nubrel {
namespace {

namespace fs = std::filesystem;

class DeviceSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::Device();
    char pattern[] = "/tmp/nubrel-devsetup-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    platform::DeviceConfig config;
    config.root = base_ + "/root";
    config.programBinDir = base_ + "/bin";
    fs::create_directories(config.root);
    fs::create_directories(config.programBinDir);
    platform::SetDeviceConfig(config);
    // An installer that leaves a trace, where the reader would look for one.
    std::ofstream(base_ + "/bin/nbsetup") << "#!/bin/sh\ntouch '" << base_ << "/ran'\n";
    ::chmod((base_ + "/bin/nbsetup").c_str(), 0755);
  }
  void TearDown() override {
    platform::CloseRegistry();
    platform::SetDeviceConfig(saved_);
    fs::remove_all(base_);
  }
  platform::DeviceConfig saved_;
  std::string base_;
};

TEST_F(DeviceSetupTest, TheRecordedVersionIsTheInstallersAndABuildTreeRunsNoInstaller) {
  EXPECT_EQ(InstalledSetupVersion(), u"");
  ASSERT_FALSE(platform::RunsFromInstallation()) << "the tests run from the build tree";
  EXPECT_EQ(EnsureDeviceSetUp(ProgramVersion()), DeviceSetupResult::kUpToDate);
  EXPECT_FALSE(fs::exists(base_ + "/ran"));

  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryCreateKey(platform::RegistryRoot::kLocalMachine,
                                        u"Software\\Apps\\Nubrel", key), 0u);
  ASSERT_EQ(platform::RegistryWriteText(key, u"Version", u"0.0.9"), 0u);
  EXPECT_EQ(InstalledSetupVersion(), u"0.0.9");
  EXPECT_FALSE(ProgramVersion().empty());
}

}  // namespace
}  // namespace nubrel
