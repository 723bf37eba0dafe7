// notifyd's descriptors: FIFO, inotify, netlink, timerfd, signalfd; see event_sources.h.
#include "platform/notifyd/event_sources.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/device.h"

namespace notifyd {

// Resets first so the descriptor this object held is closed, then takes the other's; Release
// leaves the other at -1, so its destructor closes nothing, and the self-check keeps a self-move
// from closing its own descriptor.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

int Fd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// Setting -1 after closing makes a second Reset, or the destructor after one, do nothing rather
// than close a number the process may have reused.
void Fd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---- Wake FIFO ----

Fd OpenWakeFifo(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symlink or regular file left at the path is unlinked here
  // and mkfifo can make the FIFO in its place.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) ::unlink(path.c_str());
  if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return Fd();
  // Opened read-write, the open does not wait for a writer; O_NOFOLLOW makes it fail if a symlink
  // appeared at the path since the lstat.
  Fd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  // What was actually opened is checked again: anything but a FIFO is closed by the local Fd on
  // return, and the caller gets an invalid one.
  if (fd.IsOpen() && !(::fstat(fd.get(), &st) == 0 && S_ISFIFO(st.st_mode))) return Fd();
  return fd;
}

bool IsSameFile(int fd, const std::string& path) {
  struct stat open {}, named {};
  if (::fstat(fd, &open) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void Drain(int fd) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A netlink socket that overran says so once (ENOBUFS); what follows is still to be read.
    if (n > 0 || (n < 0 && errno == ENOBUFS)) continue;
    break;
  }
}

// ---- Device folders ----

FolderWatch OpenFolderWatch() {
  FolderWatch watch;
  watch.fd = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch.fd.IsOpen()) return watch;
  constexpr uint32_t kSelfGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  constexpr uint32_t kChildGone = IN_DELETE | IN_MOVED_FROM;
  const int fd = watch.fd.get();
  watch.root = ::inotify_add_watch(fd, platform::Device().root.c_str(), kChildGone | kSelfGone);
  watch.privateFolder = ::inotify_add_watch(fd, platform::DevicePrivateFolder().c_str(),
                                            IN_CLOSE_WRITE | IN_MOVED_TO | kChildGone | kSelfGone);
  watch.runFolder = ::inotify_add_watch(fd, platform::DeviceRunFolder().c_str(),
                                        kChildGone | kSelfGone);
  // If any watch could not be added, the whole inotify descriptor is closed, so the caller sees
  // one invalid result and never a partial watch.
  if (watch.root < 0 || watch.privateFolder < 0 || watch.runFolder < 0) watch.fd.Reset();
  return watch;
}

FolderEvents ReadFolderEvents(FolderWatch& watch) {
  FolderEvents events;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = ::read(watch.fd.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // len is 0 for events about a watched folder itself; the name is padded with zeros, so the
      // view ends at the first one.
      std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
      const bool childGone = (event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
      // IN_IGNORED arrives when the kernel drops a watch, as after its folder is deleted, so any
      // lost watch counts as the folder gone.
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) events.folderGone = true;
      if (event->wd == watch.root && childGone && name == ".device") events.folderGone = true;
      if (event->wd == watch.privateFolder && childGone && name == "run") events.folderGone = true;
      if (event->wd == watch.privateFolder && name == "device.conf" &&
          (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))) {
        events.settingsChanged = true;
      }
      if (event->wd == watch.runFolder && childGone && name == "notifyd.wake") {
        events.wakeFifoGone = true;
      }
      // Records vary in length: the fixed 16-byte header plus len bytes of name, so a record with
      // len 16 moves on 32 bytes.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return events;
}

// ---- Kernel events ----

namespace {

Fd OpenNetlink(int protocol, int type, uint32_t groups) {
  Fd fd(::socket(AF_NETLINK, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
  if (!fd.IsOpen()) return fd;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = groups;
  // Binding with nl_groups set subscribes the socket to those multicast groups; after a failed
  // bind the local Fd closes the socket.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Fd();
  return fd;
}

}  // namespace

Fd OpenAddressWatch() {
  return OpenNetlink(NETLINK_ROUTE, SOCK_RAW, RTMGRP_LINK | RTMGRP_IPV4_IFADDR);
}

Fd OpenDeviceEventWatch() {
  // Group 1 carries the kernel's own events (group 2 is udev's rebroadcast, not always there).
  return OpenNetlink(NETLINK_KOBJECT_UEVENT, SOCK_DGRAM, 1);
}

bool ReadPowerSupplyEvents(int fd) {
  bool power = false;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // An overrun counts as a power-supply event, so the caller looks at the dock state anyway.
    if (n < 0 && errno == ENOBUFS) {
      power = true;  // events were lost: one of them may have been ours
      continue;
    }
    if (n <= 0) break;
    // "ACTION@DEVPATH\0KEY=VALUE\0...": look for the subsystem among the fields.
    std::string_view message(buffer, static_cast<size_t>(n));
    size_t at = 0;
    // Fields are split at each zero byte, and a last field without one ends at the message's end:
    // "change@/x\0ACTION=change\0SUBSYSTEM=power_supply\0" yields true, while the ACTION@DEVPATH
    // field never matches.
    while (at < message.size()) {
      size_t end = message.find('\0', at);
      if (end == std::string_view::npos) end = message.size();
      if (message.substr(at, end - at) == "SUBSYSTEM=power_supply") power = true;
      at = end + 1;
    }
  }
  return power;
}

// ---- Wall clock ----

Fd OpenWallClockTimer() {
  return Fd(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC));
}

void ArmWallClockTimer(int fd, platform::FileTime at) {
  itimerspec spec{};
  int flags = 0;
  if (at != 0) {
    int64_t seconds = 0, nanoseconds = 0;
    platform::FileTimeToUnix(at, seconds, nanoseconds);
    if (seconds <= 0 && nanoseconds == 0) nanoseconds = 1;  // 0 would disarm it
    spec.it_value.tv_sec = static_cast<time_t>(seconds);
    spec.it_value.tv_nsec = static_cast<long>(nanoseconds);
    // With an absolute time, a start already past fires at once; CANCEL_ON_SET ends the wait with
    // ECANCELED when the clock is set, so the service looks at the starts again.
    flags = TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET;
  }
  ::timerfd_settime(fd, flags, &spec, nullptr);
}

void ReadWallClockTimer(int fd) {
  uint64_t expirations = 0;
  // ECANCELED tells of a clock change; either way the service looks at the clock again.
  (void)!::read(fd, &expirations, sizeof expirations);
}

// ---- Signals ----

Fd OpenSignalWatch() {
  // The signals are blocked before signalfd so that they are reported on the descriptor instead of
  // ending the process by default; the service treats SIGHUP as a settings reload.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return Fd(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
}

int ReadSignal(int fd) {
  signalfd_siginfo info{};
  // A short read, or nothing pending, gives 0; one signal is read per call, and any others keep
  // the descriptor readable for the next poll.
  if (::read(fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

}  // namespace notifyd
