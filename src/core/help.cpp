// ShowHelp: the help file's address or the help viewer's command line, and which of the two
// viewers gets it. Finding the file and starting a host program are the process service's.
#include "core/help.h"

#include "platform/processes.h"
#include "shared/text.h"

namespace nubrel {

namespace {
constexpr char16_t kHelpViewer[] = u"peghelp.exe";
constexpr char16_t kHelpFileName[] = u"Nubrel Help.htm";
constexpr char16_t kHelpFile[] = u"file:Nubrel Help.htm";

HelpViewer helpViewer = nullptr;
}  // namespace

std::u16string HelpCommandLine(const char16_t* topic) {
  if (topic == nullptr || *topic == 0) return kHelpFile;
  return FormatString(u"file:Nubrel Help.htm#%s", topic);
}

std::u16string HelpFileAddress(const char16_t* topic) {
  std::u16string devicePath;
  if (platform::FindHelpFile(kHelpFileName, devicePath)) return {};
  std::u16string address = u"file://";
  for (char16_t c : devicePath) {
    if (c == u'\\') {
      address += u'/';
    } else if (c == u' ' || c == u'#' || c == u'%' || c == u'?') {
      // An address, not a device path: what would end or change the path is escaped.
      address += FormatString(u"%%%02X", static_cast<unsigned>(c));
    } else {
      address += c;
    }
  }
  if (topic != nullptr && *topic != 0) {
    address += u'#';
    address += topic;
  }
  return address;
}

void SetHelpViewer(HelpViewer viewer) { helpViewer = viewer; }

void ShowHelp(const char16_t* topic) {
  if (helpViewer != nullptr) {
    const std::u16string address = HelpFileAddress(topic);
    if (!address.empty()) return helpViewer(address);
  }
  // No viewer or no help file: the user simply sees no help, as on a device without it.
  (void)platform::StartProgram(kHelpViewer, HelpCommandLine(topic));
}

}  // namespace nubrel
