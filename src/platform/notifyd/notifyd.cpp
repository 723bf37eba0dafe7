// notifyd: the device's notification service for one device root. Started by the first
// registration that finds none running (platform/notifications.cpp), or at login by setup.
//
//   notifyd [--root DIR]      (else NUBREL_ROOT, else the default device root)
//
// One per device root: a second one waits briefly for the first to end (it may be ending just
// now, its work done) and otherwise leaves. Exit code 0, or 1 when it cannot serve the root.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "platform/device.h"
#include "platform/notifications.h"
#include "platform/notifyd/notify_log.h"
#include "platform/notifyd/notify_service.h"
#include "platform/sync.h"

namespace {

constexpr uint32_t kPredecessorWaitMs = 2000;

// The root named on the command line or in the environment must exist already: a service left
// registered for a root that was deleted must not make an empty one again.
bool NamedRootIsMissing(int argc, char** argv) {
  std::string root;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--root" && i + 1 < argc) root = argv[i + 1];
    if (argument.rfind("--root=", 0) == 0) root = argument.substr(7);
  }
  if (root.empty()) {
    if (const char* env = std::getenv("NUBREL_ROOT"); env && *env) root = env;
  }
  struct stat st {};
  return !root.empty() && !(::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("usage: notifyd [--root DIR]\n");
    return 0;
  }
  if (NamedRootIsMissing(argc, argv)) {
    std::fprintf(stderr, "notifyd: the device root does not exist\n");
    return 1;
  }
  if (platform::DeviceError error = platform::InitDevice(argc, argv)) {
    std::fprintf(stderr, "notifyd: cannot open the device root (error %u)\n", error);
    return 1;
  }
  if (argc > 1) {
    std::fprintf(stderr, "notifyd: unknown argument %s\nusage: notifyd [--root DIR]\n", argv[1]);
    return 2;
  }
  // Hold no folder of the root, so that nothing of ours keeps a removed root's file system busy.
  (void)!::chdir("/");

  platform::DeviceError error = 0;
  platform::NamedMutex instance =
      platform::CreateNamedMutex(platform::kNotifyServiceMutexName, true, &error);
  if (error == platform::kErrorAlreadyExists) {
    if (platform::WaitForNamedMutex(instance, kPredecessorWaitMs) != platform::kErrorSuccess) {
      notifyd::Log("another notifyd serves this device root: leaving");
      return 0;
    }
  } else if (error != platform::kErrorSuccess) {
    notifyd::Log("cannot take the service's lock (error " + std::to_string(error) + "): leaving");
    return 1;
  }
  return notifyd::RunService();
}
