// Putting text on the desktop's clipboard, for the copy commands (an item's content, its link).
// Only text is ever copied; reading the clipboard back is Qt's own.
#pragma once

#include <string_view>

namespace shell {

// Replaces the clipboard's contents with `text`. Line ends given as "\r\n" become "\n", the
// desktop's own. Interface thread; false on any other thread, without a QGuiApplication or
// when the clipboard does not take the text.
[[nodiscard]] bool SetClipboardText(std::u16string_view text);

}  // namespace shell
