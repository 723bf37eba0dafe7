// Reaching the reader: asking a running one to refresh (its main window is found by class and
// title, also in another process), or starting it with "UpdateAll".
#pragma once

#include <string>

#include "updater/updater_decision.h"

namespace updater {

// The reader's Refresh command, posted as a command message to its main window.
inline constexpr uint32_t kReaderRefreshCommand = 40015;

// The reader's program: pathSpec when the reader left one, else its installed device path
// ("\Program Files\Nubrel\Nubrel.exe", which the device maps onto the installed reader). The
// older rule of joining an installer folder with that path named the program twice over and
// found nothing; the installed reader is what the rule meant.
std::u16string ReaderPath(const UpdaterSettings& settings);

// Finds the reader's main window (class "NUBREL" without regard to case, title "Nubrel") and
// posts it one Refresh command. True when one was found and took the message.
[[nodiscard]] bool AskRunningReaderToRefresh();

// Starts the reader with the command line "UpdateAll". True when it started.
[[nodiscard]] bool StartReaderToUpdate(const UpdaterSettings& settings);

}  // namespace updater
