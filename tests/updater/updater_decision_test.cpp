// The updater's decision table: how it was started, the mode, the device's state and the hour.
#include "updater/updater_decision.h"

#include <gtest/gtest.h>

#include "platform/utf.h"

namespace updater {
namespace {

// Twenty-four bits set, one per hour from 0 to 23, so that no hour is excluded.
constexpr uint32_t kAllHours = 0xFFFFFF;
// The rows at 17 and 18 sit on either side of the top edge: bit 17 is set, so 5 PM is allowed, and
// bit 18 is clear, so 6 PM is not.
constexpr uint32_t kEightToSix = 0x03FF00;  // 8 AM up to 6 PM: bits 8..17

// Going by the rows, mode 0 never updates and an unknown mode 7 does not either. Mode 3 updates
// with no link at all. A timed run in mode 1 needs the cradle, while mode 2 takes either link. The
// two event starts update only in mode 1, and then they settle first whatever the device reports.
// The hour mask is applied to event starts as well.
TEST(UpdaterDecision, TheTableOfStartsModesStatesAndHours) {
  struct Row {
    const char* name;
    StartKind start;
    uint32_t type;
    bool cradled, network;
    int hour;
    uint32_t hours;
    bool update, settle;
  } rows[] = {
      {"timed, never", StartKind::kTimed, 0, true, true, 12, kAllHours, false, false},
      {"timed, when cradled, cradled", StartKind::kTimed, 1, true, false, 12, kAllHours, true, false},
      {"timed, when cradled, only a network", StartKind::kTimed, 1, false, true, 12, kAllHours, false, false},
      {"timed, when network, network", StartKind::kTimed, 2, false, true, 12, kAllHours, true, false},
      {"timed, when network, only cradled", StartKind::kTimed, 2, true, false, 12, kAllHours, true, false},
      {"timed, when network, neither", StartKind::kTimed, 2, false, false, 12, kAllHours, false, false},
      {"timed, open a connection, neither", StartKind::kTimed, 3, false, false, 12, kAllHours, true, false},
      {"timed at 3 AM, 8 AM to 6 PM only", StartKind::kTimed, 3, true, true, 3, kEightToSix, false, false},
      {"timed at 5 PM, 8 AM to 6 PM only", StartKind::kTimed, 3, false, false, 17, kEightToSix, true, false},
      {"timed at 6 PM, 8 AM to 6 PM only", StartKind::kTimed, 3, false, false, 18, kEightToSix, false, false},
      {"timed, an unknown mode", StartKind::kTimed, 7, true, true, 12, kAllHours, false, false},
      {"network event, when cradled", StartKind::kNetConnect, 1, false, false, 12, kAllHours, true, true},
      {"serial event, when cradled", StartKind::kRs232Detect, 1, false, false, 12, kAllHours, true, true},
      {"serial event, when cradled, hour not allowed", StartKind::kRs232Detect, 1, true, true, 3, kEightToSix, false, false},
      {"network event, when network", StartKind::kNetConnect, 2, true, true, 12, kAllHours, false, false},
      {"network event, open a connection", StartKind::kNetConnect, 3, true, true, 12, kAllHours, false, false},
      {"serial event, never", StartKind::kRs232Detect, 0, true, true, 12, kAllHours, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UpdaterSettings settings;
    settings.autoUpdateType = row.type;
    settings.updateHours = row.hours;
    // The aggregate is filled in declaration order, so hour, cradled and network must keep this
    // order.
    DeviceState device{row.hour, row.cradled, row.network};
    Decision decision = Decide(row.start, settings, device);
    EXPECT_EQ(decision.update, row.update);
    EXPECT_EQ(decision.settleFirst, row.settle);
  }
}

TEST(UpdaterDecision, MidnightAndElevenPmOnlyAllowTheirOwnHours) {
  // Only bits 0 and 23 are set, which tests both ends of the mask.
  const uint32_t hours = (1u << 0) | (1u << 23);
  for (int hour = 0; hour < 24; ++hour) {
    SCOPED_TRACE(hour);
    EXPECT_EQ(HourAllowed(hours, hour), hour == 0 || hour == 23);
  }
  // A mask with bit 24 set is refused as a whole. Hour 12 is refused even though its own bit is
  // set, so the high bit is not simply masked off.
  EXPECT_FALSE(HourAllowed(kAllHours | (1u << 24), 12)) << "a mask above bit 23 is no mask";
  EXPECT_FALSE(HourAllowed(kAllHours, 24));
}

// Matching ignores case and surrounding spaces but must cover the whole name: a trailing "2" is no
// match. Anything unrecognised, including an empty line, counts as a timed start.
TEST(UpdaterDecision, TheCommandLineNamesTheStart) {
  struct Row {
    const char16_t* line;
    StartKind kind;
  } rows[] = {
      {u"AppRunAtNetConnect", StartKind::kNetConnect},
      {u"apprunatrs232detect", StartKind::kRs232Detect},
      {u"  AppRunAtNetConnect ", StartKind::kNetConnect},
      {u"AppRunAtTime", StartKind::kTimed},
      {u"", StartKind::kTimed},
      {u"AppRunAtNetConnect2", StartKind::kTimed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.line));
    EXPECT_EQ(StartKindFromCommandLine(row.line), row.kind);
  }
}

}  // namespace
}  // namespace updater
