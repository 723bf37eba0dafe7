// The updater's decision table; see updater_decision.h.
#include "updater/updater_decision.h"

namespace updater {

namespace {

// ASCII-only case folding: 'A' to 'Z' move up by 32 onto 'a' to 'z'. Every other unit must match
// exactly, and different lengths never match.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Strips only spaces and tabs from both ends, so a line of nothing but blanks becomes empty.
std::u16string_view Trimmed(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

StartKind StartKindFromCommandLine(std::u16string_view commandLine) {
  std::u16string_view line = Trimmed(commandLine);
  if (EqualsNoCase(line, u"AppRunAtNetConnect")) return StartKind::kNetConnect;
  if (EqualsNoCase(line, u"AppRunAtRs232Detect")) return StartKind::kRs232Detect;
  // Anything else, the empty line included, counts as a timed start.
  return StartKind::kTimed;
}

bool HourAllowed(uint32_t updateHours, int hour) {
  // Bit n stands for hour n. With mask 0xF00 (hours 8 to 11), hour 9 gives (0xF00 >> 9) & 1 = 1,
  // and hour 12 gives 0.
  if (hour < 0 || hour > 23 || (updateHours & ~0xFFFFFFu) != 0) return false;
  return (updateHours >> hour) & 1u;
}

Decision Decide(StartKind start, const UpdaterSettings& settings, const DeviceState& device) {
  Decision decision;
  const bool hourAllowed = HourAllowed(settings.updateHours, device.localHour);
  // A connection event updates only in mode 1, and its settle wait goes with the update.
  if (start != StartKind::kTimed) {
    decision.update = settings.autoUpdateType == 1 && hourAllowed;
    decision.settleFirst = decision.update;
    return decision;
  }
  bool wanted = false;
  switch (settings.autoUpdateType) {
    case 1: wanted = device.cradled; break;
    case 2: wanted = device.networkPresent || device.cradled; break;
    case 3: wanted = true; break;
    default: wanted = false; break;
  }
  decision.update = wanted && hourAllowed;
  return decision;
}

}  // namespace updater
