// How the device's installer asks its questions on a desktop: a message box when a display is
// there and a dialog program can show one (zenity, kdialog, xmessage), the terminal when the
// installer runs in one, and "No" otherwise, so that an installer run by a script or at a
// program's start never hangs on a question nobody sees.
#pragma once

#include <string_view>

namespace nbsetup {

enum class PromptMode {
  kAsk,       // the best way there is, as above
  kAlwaysYes, // --yes
  kAlwaysNo,  // --no
};

// Asks; true for Yes.
bool AskYesNo(PromptMode mode, std::u16string_view text, std::u16string_view caption);

}  // namespace nbsetup
