// nbtool schedule: what the device's notification service will start, and when, so that a
// person can see whether automatic updates are armed.
#include <cstdio>

#include "platform/device_time.h"
#include "platform/notifications.h"
#include "platform/utf.h"
#include "tools/nbtool.h"

namespace {

// "2031-03-10T12:30:00Z" for UTC, "2031-03-10T13:30:00" for local time.
std::string IsoTime(platform::FileTime time, bool utc) {
  // The conversion fills st field by field; when the call returns nonzero, the text comes back
  // empty and the JSON shows an empty start time.
  platform::SystemTime st;
  if (platform::FileTimeToSystemTime(time, st)) return {};
  char text[64];
  // Zero-padded fields in ISO order. 64 characters leaves ample room past the 20 of a UTC stamp
  // such as the example above.
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%s", st.year, st.month, st.day,
                st.hour, st.minute, st.second, utc ? "Z" : "");
  return text;
}

// Names only the two event codes handled here. Any other code is shown as "unknown", so the
// listing still completes.
const char* EventName(uint32_t code) {
  switch (code) {
    case platform::kNotifyEventNetConnect: return "network connection";
    case platform::kNotifyEventRs232Detect: return "docking";
    default: return "unknown";
  }
}

// Takes no arguments. Both start lists are read before anything is printed, so a database error
// gives one failure message and no partial JSON.
int RunSchedule(const std::vector<std::string>& args) {
  if (!args.empty()) return nbtool::Usage("schedule");
  std::vector<platform::TimedStart> timed;
  std::vector<platform::EventStart> events;
  platform::DeviceError error = platform::ListTimedStarts(timed);
  // The event list is read only when the timed list came back without an error, so the error
  // reported is the first one met.
  if (!error) error = platform::ListEventStarts(events);
  if (error) {
    return nbtool::Fail("schedule", "cannot read the notification database: error " +
                                        std::to_string(error) + " (" +
                                        platform::ToUtf8(platform::SystemErrorText(error)) + ")");
  }
  nbtool::JsonWriter json(stdout, true);
  json.BeginObject();
  // Printed beside the lists so that registrations held by a stopped service can be told apart
  // from armed ones.
  json.Key("serviceRunning").Bool(platform::NotifyServiceRunning());
  json.Key("timed").BeginArray();
  for (const platform::TimedStart& start : timed) {
    platform::FileTime local = start.startUtc;
    // An instant the host cannot convert is shown as stored (UTC).
    (void)platform::FileTimeToLocalFileTime(start.startUtc, local);
    // Every timed start carries the same command line; only the program and the instant differ
    // between entries.
    json.BeginObject()
        .Key("program").String(start.program)
        .Key("commandLine").String(platform::kCommandLineRunAtTime)
        .Key("startUtc").String(IsoTime(start.startUtc, true))
        .Key("startLocal").String(IsoTime(local, false))
        .EndObject();
  }
  json.EndArray();
  json.Key("events").BeginArray();
  for (const platform::EventStart& start : events) {
    // The command line is chosen by the event code. Both the raw code and its name are printed, so
    // an unknown code can still be identified.
    json.BeginObject()
        .Key("program").String(start.program)
        .Key("commandLine").String(platform::CommandLineForEvent(start.eventCode))
        .Key("event").Unsigned(start.eventCode)
        .Key("on").String(EventName(start.eventCode))
        .EndObject();
  }
  json.EndArray();
  json.EndObject();
  json.EndLine();
  return 0;
}

}  // namespace

NBTOOL_COMMAND("schedule", "",
               "Print the timed and event starts the notification service holds (earliest first).",
               RunSchedule);
