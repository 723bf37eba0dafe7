// Opening an address the user chose in the item list (an item's link, a link in its text, a
// picture): the stored copy when the channel's web cache holds the page, shown in the content
// view or in the browser the settings name. Interface thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/device_errors.h"

namespace nubrel {

struct ChannelNode;

// How the browser of the settings is started for a target: the program, and its command line.
// The setting is a program path, spaces and all; one written in quotes may be followed by
// options of its own, which come before the target. The target goes in quotes (a stored page's
// path has spaces), with any quote inside it escaped as %22 so that it cannot end them.
struct BrowserCommand {
  std::u16string program;
  std::u16string commandLine;
};
BrowserCommand BrowserCommandFor(std::u16string_view browserSetting, std::u16string_view target);

// Starts the browser of the settings at the target, never through a shell. 0, or why nothing
// started (2 no such program, or the refusal of the target).
platform::DeviceError LaunchInBrowser(std::u16string_view target);

// What the item list opens for a link of a channel: CachedTargetFor(channel, link), in the
// content view when "internalHTMLView" is on, else in the browser.
void OpenLink(ChannelNode* channel, std::u16string_view link);

}  // namespace nubrel
