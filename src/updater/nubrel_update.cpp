// NubrelUpdate: the background updater, started by the device's notification service at the
// time the reader registered ("AppRunAtTime") or when the device connects
// ("AppRunAtNetConnect", "AppRunAtRs232Detect"). No window, no settings of its own: it reads
// the reader's, decides, and asks or starts the reader (updater_run.h).
//
//   NubrelUpdate [--root DIR] [COMMAND LINE]
//
// The environment variable NUBREL_UPDATE_SETTLE_MS shortens the wait of an event start for its
// connection to settle (60000 ms); tests set it. Exit code 0 in every case.
#include <cstdlib>
#include <string>

#include "platform/device.h"
#include "platform/utf.h"
#include "updater/updater_run.h"

int main(int argc, char** argv) {
  if (platform::InitDevice(argc, argv) != platform::kErrorSuccess) return 0;
  std::u16string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += u' ';
    commandLine += platform::FromUtf8(argv[i]);
  }
  uint32_t settleMs = updater::kSettleWaitMs;
  if (const char* text = std::getenv("NUBREL_UPDATE_SETTLE_MS"); text && *text) {
    settleMs = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
  }
  return updater::RunUpdater(commandLine, settleMs);
}
