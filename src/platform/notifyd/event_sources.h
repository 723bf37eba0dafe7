// What notifyd waits on, as plain descriptors for one poll(): its wake FIFO, a watch on the
// device's private folders (device settings changed, the root gone), the kernel's address and
// device events (netlink), a timer on the wall clock, and its signals. None of them wakes the
// service unless something happened: polling is only the fallback of a source that cannot open.
// What the service does with them is notify_service.cpp's.
#pragma once

#include <string>

#include "platform/file_time.h"

namespace notifyd {

// A descriptor closed on destruction. Move-only.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }

  int get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  [[nodiscard]] int Release();
  void Reset();

 private:
  int fd_ = -1;
};

// ---- Wake FIFO ----

// Makes the FIFO at path (replacing anything else found there) and opens it for reading and
// writing, so that it never reports end-of-file when a writer closes. Invalid on failure.
Fd OpenWakeFifo(const std::string& path);

// Whether path still names the FIFO that fd has open (someone may have removed or replaced it).
bool IsSameFile(int fd, const std::string& path);

// Reads whatever is waiting on a non-blocking descriptor.
void Drain(int fd);

// ---- Device folders ----

struct FolderWatch {
  Fd fd;
  int root = -1;           // watch of the device root
  int privateFolder = -1;  // watch of DevicePrivateFolder()
  int runFolder = -1;      // watch of DeviceRunFolder()
};

// What the folder watch reported since the last read.
struct FolderEvents {
  bool settingsChanged = false;  // "device.conf" written or replaced
  bool folderGone = false;       // the private or run folder was removed or moved away
  bool wakeFifoGone = false;     // "notifyd.wake" removed or moved away
};

// Watches the private folder (device.conf) and the run folder (the FIFO), and each folder's
// removal as its parent sees it: a folder that still holds an open file (our FIFO, our lock)
// reports its own deletion only once that file is closed. Invalid fd on failure.
FolderWatch OpenFolderWatch();
FolderEvents ReadFolderEvents(FolderWatch& watch);

// ---- Kernel events ----

// A netlink socket told of every IPv4 address and link change. Invalid when the kernel refuses.
Fd OpenAddressWatch();

// A netlink socket for the kernel's device events (uevents). Invalid when the kernel refuses.
Fd OpenDeviceEventWatch();
// Reads the waiting device events; true when one of them concerns a power supply.
[[nodiscard]] bool ReadPowerSupplyEvents(int fd);

// ---- Wall clock ----

// A timer on the wall clock that also fires when the clock is set (or the machine resumes and
// the clock jumps): a sleep measured on the wall clock, not on a monotonic one.
Fd OpenWallClockTimer();
// Arms it to fire at a UTC file time (at once when that has passed); at 0 it is disarmed.
void ArmWallClockTimer(int fd, platform::FileTime at);
// Consumes a firing (or a cancellation by a clock change).
void ReadWallClockTimer(int fd);

// ---- Signals ----

// Blocks SIGTERM, SIGINT and SIGHUP and returns a descriptor that reports them; returns the
// signal number read by ReadSignal (0 when none).
Fd OpenSignalWatch();
[[nodiscard]] int ReadSignal(int fd);

}  // namespace notifyd
