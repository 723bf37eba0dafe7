// Opening the program's help, "Nubrel Help.htm", at a topic: in the program's own page viewer
// when the program has installed one (the reader's content view), else in the device's help
// viewer "peghelp.exe" (on the host, the desktop's browser). Which topic a window asks for is
// that window's; every topic asked for is an anchor of the help file.
#pragma once

#include <string>
#include <string_view>

namespace nubrel {

// The help viewer's command line: "file:Nubrel Help.htm#<topic>", or "file:Nubrel Help.htm"
// when topic is null (no topic). An empty topic counts as none.
std::u16string HelpCommandLine(const char16_t* topic);

// The shipped help file as an address the content view opens, with the topic as its fragment:
// "file:///Program%20Files/Nubrel/Nubrel%20Help.htm#optionsweb". Empty when no help file is
// found (where the help viewer would look: "\Windows", then the program's folder).
std::u16string HelpFileAddress(const char16_t* topic);

// A viewer the program shows the help in, given HelpFileAddress(topic). Null removes it.
using HelpViewer = void (*)(std::u16string_view address);
void SetHelpViewer(HelpViewer viewer);

// Opens the help at a topic (null or empty: at its start): in the installed viewer when there is
// one and the help file is found, else with "peghelp.exe". A viewer that cannot be started (no
// help file, no browser on the host) is ignored: help is never worth an error box.
void ShowHelp(const char16_t* topic = nullptr);

}  // namespace nubrel
