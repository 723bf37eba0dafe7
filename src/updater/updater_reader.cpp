// Finding, asking or starting the reader; see updater_reader.h.
#include "updater/updater_reader.h"

#include "platform/processes.h"
#include "platform/window_messages.h"
#include "updater/updater_strings.h"

namespace updater {

std::u16string ReaderPath(const UpdaterSettings& settings) {
  // A pathSpec left by the reader wins. Otherwise the table's installed path is used, which is
  // empty if the table lacks that number.
  if (!settings.pathSpec.empty()) return settings.pathSpec;
  return std::u16string(UpdaterString(kReaderInstalledPath));
}

bool AskRunningReaderToRefresh() {
  platform::WindowHandle reader = platform::FindTopLevelWindow(
      UpdaterString(kReaderWindowClass), UpdaterString(kReaderWindowTitle));
  if (reader == platform::kNoWindow) return false;
  // The Refresh travels as a command message with kReaderRefreshCommand as its first parameter and
  // 0 as its second.
  return platform::PostWindowMessage(reader, platform::kMessageCommand, kReaderRefreshCommand,
                                     0) == platform::kErrorSuccess;
}

bool StartReaderToUpdate(const UpdaterSettings& settings) {
  // The caller ignores the result, and no schedule renewal follows a start from here.
  return platform::StartProgram(ReaderPath(settings), u"UpdateAll") == platform::kErrorSuccess;
}

}  // namespace updater
