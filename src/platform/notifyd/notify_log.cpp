// notifyd's log file; see notify_log.h.
#include "platform/notifyd/notify_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/device.h"

namespace notifyd {

namespace {

constexpr off_t kLogLimitBytes = 256 * 1024;

}  // namespace

std::string LogPath() { return platform::DevicePrivateFolder() + "/notifyd.log"; }

void Log(std::string_view text) {
  const std::string path = LogPath();
  struct stat st {};
  // Past 256 KiB the log is renamed over any notifyd.log.old; when there is no log yet, stat fails
  // and this is skipped.
  if (::stat(path.c_str(), &st) == 0 && st.st_size > kLogLimitBytes) {
    ::rename(path.c_str(), (path + ".old").c_str());
  }
  time_t now = ::time(nullptr);
  tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d [%d] ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(::getpid()));
  std::string line = stamp;
  line.append(text);
  line += '\n';
  // O_APPEND puts each whole line at the end even with several writers; O_NOFOLLOW refuses a
  // symlink at the path, and a failed open drops the line.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace notifyd
