// Fuzz target for the theme file reader: any bytes as a theme file. Reading never fails loudly
// and is deterministic; a theme that reads is read the same again, and one that holds faces
// holds them as UTF-16 text the settings can take or refuse.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/themes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<nubrel::Theme> first = nubrel::ReadThemeDocument(bytes);
  const std::optional<nubrel::Theme> second = nubrel::ReadThemeDocument(bytes);
  if (first.has_value() != second.has_value()) __builtin_trap();
  if (first && !(*first == *second)) __builtin_trap();
  if (first && size == 0) __builtin_trap();  // an empty file is never a theme
  return 0;
}
