// Lookup in the updater's compiled string table; see updater_strings.h.
#include "updater/updater_strings.h"

#include <algorithm>

namespace updater {

std::u16string_view UpdaterString(int number) {
  std::span<const StringEntry> table = CompiledStrings();
  auto it = std::lower_bound(table.begin(), table.end(), number,
                             [](const StringEntry& entry, int n) { return entry.number < n; });
  return it != table.end() && it->number == number ? it->text : std::u16string_view();
}

}  // namespace updater
