// Opening links: the content view or the browser of the settings, for the stored copy when
// there is one.
#include "ui/open_link.h"

#include "core/settings.h"
#include "offline/web_cache_files.h"
#include "platform/processes.h"
#include "ui/dialog_entry_points.h"

namespace nubrel {

// Only a setting whose first non-blank character is a quote is split into program and options; any
// other setting, trimmed of blanks and tabs at both ends, is the program whole. For example, the
// target a"b gives the command line "a%22b", or -x "a%22b" when the options are -x.
BrowserCommand BrowserCommandFor(std::u16string_view browserSetting,
                                 std::u16string_view target) {
  BrowserCommand command;
  std::u16string options;
  size_t start = browserSetting.find_first_not_of(u" \t");
  if (start != std::u16string_view::npos && browserSetting[start] == u'"') {
    platform::SplitProgramFromCommandLine(browserSetting, command.program, options);
  } else {
    const size_t end = browserSetting.find_last_not_of(u" \t");
    if (start != std::u16string_view::npos) {
      command.program.assign(browserSetting.substr(start, end - start + 1));
    }
  }
  if (!options.empty()) command.commandLine = options + u' ';
  command.commandLine += u'"';
  for (char16_t c : target) {
    if (c == u'"') {
      command.commandLine += u"%22";
    } else {
      command.commandLine += c;
    }
  }
  command.commandLine += u'"';
  return command;
}

platform::DeviceError LaunchInBrowser(std::u16string_view target) {
  const BrowserCommand command = BrowserCommandFor(WebBrowser(), target);
  // A blank or empty setting leaves the program empty, so nothing is started and the
  // file-not-found error is returned.
  if (command.program.empty()) return platform::kErrorFileNotFound;
  return platform::StartProgram(command.program, command.commandLine);
}

void OpenLink(ChannelNode* channel, std::u16string_view link) {
  const std::u16string target = CachedTargetFor(channel, link);
  // Both paths get the same cached target; only the setting chooses where it is shown.
  if (InternalHTMLView()) {
    ShowContentView(target);
  } else {
    LaunchInBrowser(target);
  }
}

}  // namespace nubrel
