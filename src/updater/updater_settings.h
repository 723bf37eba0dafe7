// The reader's settings as the updater reads them from the registry (current user,
// "Software\nubrel"), every value optional, with the updater's defaults.
#pragma once

#include "updater/updater_decision.h"

namespace updater {

// Reads autoUpdateType (absent: 0), checkNewInterval (absent or below one minute: 60, the
// reader's default; a start "now" would come round again at once), updateHours (absent, or with
// any bit above 23: all 24 hours) and pathSpec (absent, or longer than 260 characters: empty).
// A registry that cannot be read gives every default. Never fails.
UpdaterSettings ReadUpdaterSettings();

}  // namespace updater
