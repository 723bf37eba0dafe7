// The updater's registrations and the reading of them; see update_schedule.h.
#include "retrieval/update_schedule.h"

#include <vector>

#include "core/settings.h"
#include "platform/case_fold.h"
#include "platform/device_time.h"
#include "platform/files.h"
#include "platform/network_state.h"
#include "platform/notifications.h"
#include "platform/processes.h"

namespace nubrel {

namespace {

constexpr platform::FileTime kUnitsPerMinute = 600000000ULL;
constexpr int32_t kDefaultIntervalMinutes = 60;
constexpr int kWindowsFolder = 36;

// The path a queue record's bytes hold from offset 48, up to its terminating zero.
std::u16string QueueRecordPath(const std::vector<uint8_t>& bytes) {
  std::u16string path;
  for (size_t at = platform::kNotifyQueuePathOffset; at + 1 < bytes.size(); at += 2) {
    char16_t c = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
    if (c == 0) break;
    path += c;
  }
  return path;
}

platform::FileTime LocalNow() {
  platform::FileTime local = 0;
  // The host always converts the present instant.
  (void)platform::FileTimeToLocalFileTime(platform::CurrentFileTime(), local);
  return local;
}

void RegisterUpdaterAt(platform::FileTime localTime) {
  platform::SystemTime at;
  if (platform::FileTimeToSystemTime(localTime, at) == platform::kErrorSuccess) {
    (void)platform::RegisterTimedStart(UpdaterLocation(), &at);
  }
}

}  // namespace

// ---- The device ----

uint32_t OsVersionWord() { return platform::DeviceOsVersionWord(); }

uint32_t UpdaterEventCode() {
  return OsVersionWord() < 0x0500 ? platform::kNotifyEventRs232Detect
                                  : platform::kNotifyEventNetConnect;
}

const std::u16string& UpdaterLocation() {
  static const std::u16string location =
      platform::SpecialFolderPath(kWindowsFolder) + u"\\NubrelUpdate.exe";
  return location;
}

// ---- What is registered ----

ScheduledStart LatestScheduledStart() {
  std::vector<platform::NotifyRecord> records;
  if (platform::ReadNotifyDatabase(platform::kNotifyQueueDatabase, records)) {
    return {true, false, 0};
  }
  for (const platform::NotifyRecord& record : records) {
    if (record.properties.size() != 2) continue;
    const platform::NotifyProperty& when = record.properties[0];
    const platform::NotifyProperty& what = record.properties[1];
    if (when.type != platform::NotifyPropertyType::kFileTime ||
        what.type != platform::NotifyPropertyType::kBytes ||
        !platform::SameDeviceName(QueueRecordPath(what.bytes), UpdaterLocation())) {
      continue;
    }
    platform::FileTime local = 0;
    if (platform::FileTimeToLocalFileTime(when.number, local)) return {true, false, 0};
    return {true, true, local};
  }
  return {};
}

bool HasUpdaterEventStart() {
  std::vector<platform::NotifyRecord> records;
  if (platform::ReadNotifyDatabase(platform::kNotifyEventsDatabase, records)) return true;
  const uint32_t code = UpdaterEventCode();
  for (const platform::NotifyRecord& record : records) {
    if (record.properties.size() != 3) continue;
    const platform::NotifyProperty& program = record.properties[0];
    const platform::NotifyProperty& event = record.properties[2];
    if (program.type == platform::NotifyPropertyType::kText &&
        event.type == platform::NotifyPropertyType::kUint32 && event.number == code &&
        platform::SameDeviceName(program.text, UpdaterLocation())) {
      return true;
    }
  }
  return false;
}

// ---- Registering ----

void RegisterUpdaterSchedule() {
  const int32_t type = AutoUpdateType();
  const platform::FileTime now = LocalNow();
  const ScheduledStart pending = LatestScheduledStart();

  // A start whose time cannot be read is taken for a future one: nothing is registered twice.
  // With updates switched off a missed start goes too, not only a future one: left in the queue
  // it would start the updater for nothing.
  if (pending.found && type == 0) {
    (void)platform::RegisterTimedStart(UpdaterLocation(), nullptr);
  } else if (pending.found && (!pending.hasTime || pending.localTime >= now)) {
    // a future start stays as it is
  } else if (type >= 1) {
    int32_t interval = CheckNewInterval();
    if (interval < 1) interval = kDefaultIntervalMinutes;
    const platform::FileTime minutes = pending.found ? 1 : static_cast<platform::FileTime>(interval);
    RegisterUpdaterAt(now + minutes * kUnitsPerMinute);
  }

  if (HasUpdaterEventStart()) {
    if (type != 1) (void)platform::RegisterEventStart(UpdaterLocation(), platform::kNotifyEventNone);
  } else if (type == 1) {
    (void)platform::RegisterEventStart(UpdaterLocation(), platform::kNotifyEventNone);
    (void)platform::RegisterEventStart(UpdaterLocation(), UpdaterEventCode());
  }
}

void RegisterUpdaterScheduleAfterOptions() {
  (void)platform::RegisterEventStart(platform::OwnProgramPath(), platform::kNotifyEventNone);
  // A shorter interval counts from now: a start planned further away than the new interval
  // would keep the old wait (a day, after going from 24 hours to a quarter of an hour).
  if (AutoUpdateType() >= 1) {
    int32_t interval = CheckNewInterval();
    if (interval < 1) interval = kDefaultIntervalMinutes;
    const platform::FileTime next = LocalNow() + static_cast<platform::FileTime>(interval) * kUnitsPerMinute;
    const ScheduledStart pending = LatestScheduledStart();
    if (pending.found && pending.hasTime && pending.localTime > next) RegisterUpdaterAt(next);
  }
  RegisterUpdaterSchedule();
}

}  // namespace nubrel
