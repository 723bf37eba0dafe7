// The installer's questions; see installer_prompt.h.
#include "setup/installer_prompt.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "platform/utf.h"

namespace nbsetup {

namespace {

// A person has this long to answer a message box before the answer counts as No.
constexpr uint32_t kMessageBoxTimeoutMs = 10 * 60 * 1000;

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// A message box by the first dialog program the desktop has. 1 Yes, 0 No, -1 none could ask.
int AskInMessageBox(const std::string& text, const std::string& caption) {
  struct Dialog {
    const char* tool;
    std::vector<std::string> arguments;
  } dialogs[] = {
      {"zenity", {"--question", "--title=" + caption, "--text=" + text, "--no-markup"}},
      {"kdialog", {"--title", caption, "--yesno", text}},
      {"xmessage", {"-center", "-buttons", "Yes:0,No:1", "-default", "No", caption + ": " + text}},
  };
  for (const Dialog& dialog : dialogs) {
    std::string tool = platform::FindHostTool(dialog.tool);
    if (tool.empty()) continue;
    int exitCode = -1;
    if (platform::RunHostProgram(tool, dialog.arguments, kMessageBoxTimeoutMs, exitCode)) continue;
    if (exitCode == 0) return 1;
    if (exitCode == 1) return 0;
    // Any other code: the program could not show its box (no connection to the display).
  }
  return -1;
}

bool AskOnTerminal(const std::string& text, const std::string& caption) {
  std::printf("%s: %s [y/N] ", caption.c_str(), text.c_str());
  std::fflush(stdout);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

}  // namespace

bool AskYesNo(PromptMode mode, std::u16string_view text, std::u16string_view caption) {
  if (mode == PromptMode::kAlwaysYes) return true;
  if (mode == PromptMode::kAlwaysNo) return false;
  const std::string t = platform::ToUtf8(text), c = platform::ToUtf8(caption);
  if (HasDisplay()) {
    int answer = AskInMessageBox(t, c);
    if (answer >= 0) return answer == 1;
  }
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) return AskOnTerminal(t, c);
  return false;
}

}  // namespace nbsetup
