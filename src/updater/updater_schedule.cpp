// The updater's renewal of its own registrations; see updater_schedule.h.
#include "updater/updater_schedule.h"

#include <vector>

#include "platform/case_fold.h"
#include "platform/device_time.h"
#include "platform/files.h"
#include "platform/notifications.h"
#include "updater/updater_device.h"

namespace updater {

namespace {

// 600,000,000 units a minute is 10,000,000 a second, so the default 60-minute interval adds
// 36,000,000,000.
constexpr platform::FileTime kUnitsPerMinute = 600000000ULL;

// Reads little-endian UTF-16 from kNotifyQueuePathOffset on. It stops at a zero unit or when fewer
// than two bytes remain. Bytes 0x41, 0x00, 0x00, 0x00 give "A".
std::u16string PathFromQueueBytes(const std::vector<uint8_t>& bytes) {
  std::u16string path;
  for (size_t at = platform::kNotifyQueuePathOffset; at + 1 < bytes.size(); at += 2) {
    char16_t c = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
    if (c == 0) break;
    path += c;
  }
  return path;
}

// found: a matching start exists, or the queue could not be read. readable is false only in that
// second case.
struct LatestStart {
  bool found = false;
  bool readable = true;
  platform::FileTime local = 0;
};

// Unlike the reader, which stops at the first, the updater keeps the latest of all.
LatestStart FindLatestStart() {
  LatestStart latest;
  std::vector<platform::NotifyRecord> records;
  // A non-zero result means the queue could not be read. It is reported as a start that cannot be
  // compared, so RenewSchedule registers no new timed start.
  if (platform::ReadNotifyDatabase(platform::kNotifyQueueDatabase, records)) {
    latest.found = true;
    latest.readable = false;
    return latest;
  }
  for (const platform::NotifyRecord& record : records) {
    // Only records holding exactly a time and a byte block whose path names this updater count.
    if (record.properties.size() != 2 ||
        record.properties[0].type != platform::NotifyPropertyType::kFileTime ||
        record.properties[1].type != platform::NotifyPropertyType::kBytes ||
        !platform::SameDeviceName(PathFromQueueBytes(record.properties[1].bytes), OwnLocation())) {
      continue;
    }
    platform::FileTime local = 0;
    // A time that fails to convert is skipped and does not set found.
    if (platform::FileTimeToLocalFileTime(record.properties[0].number, local)) continue;
    if (!latest.found || local > latest.local) latest.local = local;
    latest.found = true;
  }
  return latest;
}

bool HasOwnEventStart(uint32_t code) {
  std::vector<platform::NotifyRecord> records;
  // An unreadable event database counts as holding the start.
  if (platform::ReadNotifyDatabase(platform::kNotifyEventsDatabase, records)) return true;
  for (const platform::NotifyRecord& record : records) {
    if (record.properties.size() == 3 &&
        record.properties[0].type == platform::NotifyPropertyType::kText &&
        record.properties[2].type == platform::NotifyPropertyType::kUint32 &&
        record.properties[2].number == code &&
        platform::SameDeviceName(record.properties[0].text, OwnLocation())) {
      return true;
    }
  }
  return false;
}

}  // namespace

const std::u16string& OwnLocation() {
  static const std::u16string location = platform::SpecialFolderPath(36) + u"\\NubrelUpdate.exe";
  return location;
}

uint32_t OwnEventCode() {
  // Version 4.20 (0x0414) gets the RS-232 event, and 5.0 (0x0500) gets the network event.
  return OsVersionWord() < 0x0500 ? platform::kNotifyEventRs232Detect
                                  : platform::kNotifyEventNetConnect;
}

void RenewSchedule(const UpdaterSettings& settings) {
  platform::FileTime now = 0;
  (void)platform::FileTimeToLocalFileTime(platform::CurrentFileTime(), now);  // always converts

  LatestStart latest = FindLatestStart();
  // A pending start that is not before now, or an unreadable queue, stays; only mode 0 cancels it.
  // Otherwise modes 1 to 3 register one at now plus checkNewInterval × 600,000,000.
  if (latest.found && (!latest.readable || latest.local >= now)) {
    if (settings.autoUpdateType == 0) (void)platform::RegisterTimedStart(OwnLocation(), nullptr);
  } else if (settings.autoUpdateType > 0) {
    platform::SystemTime at;
    if (platform::FileTimeToSystemTime(now + settings.checkNewInterval * kUnitsPerMinute, at) ==
        platform::kErrorSuccess) {
      (void)platform::RegisterTimedStart(OwnLocation(), &at);
    }
  }

  const uint32_t code = OwnEventCode();
  // An existing event start is cleared in every mode but 1. With none present and mode 1, all
  // starts are cleared before the new one is registered.
  if (HasOwnEventStart(code)) {
    if (settings.autoUpdateType != 1) {
      (void)platform::RegisterEventStart(OwnLocation(), platform::kNotifyEventNone);
    }
  } else if (settings.autoUpdateType == 1) {
    (void)platform::RegisterEventStart(OwnLocation(), platform::kNotifyEventNone);
    (void)platform::RegisterEventStart(OwnLocation(), code);
  }
}

}  // namespace updater
