// The reader's entry: the single-instance rule, the start-up sequence with its questions, the
// message loop, and the end of the process. The windowless steps (selection, tip, storage
// folders, the subscription list) are core/startup_state.h's; the main window's own creation
// and destruction are main_window.h's.
//
//   RunProgram --StartInstance--> first reader: main window made (settings loaded), shown
//       |                         (or minimised for UpdateAll), selection restore posted
//       |                         another reader: put back in the top-left corner at the start
//       |                         size and brought forward, or told to refresh; exit 1
//   EnsureDeviceSetUp (an installed version's first start on this root: nbsetup install)
//   --> RegisterUpdaterSchedule (retrieval/update_schedule.h) --> storage folders (Cancel:
//   exit 0) --> subscription list (none: message, exit 1) --> root shown --> start-up tip -->
//   message loop --> mutex released, exit
//
// Interface thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace nubrel {

class MainWindow;

// Runs the reader with its command line (the arguments after the program's name, joined by
// spaces; "UpdateAll" anywhere asks for an unattended update). Returns the exit code: 0 normal
// end or Cancel at a storage question, 1 another reader runs, the main window could not be made
// or no tree could be had.
int RunProgram(std::u16string_view commandLine);

// RunProgram up to its message loop: kProgramRuns when the reader is up (its root shown, the
// tip answered) and the loop is to run, else the exit code (the instance then already ended).
inline constexpr int kProgramRuns = -1;
int PrepareProgram(std::u16string_view commandLine);

// The single-instance check and the main window. True when this process is the reader that
// runs; false when it is to exit (another reader runs, or the main window could not be made).
bool StartInstance(std::u16string_view commandLine);

// The main window of this process once StartInstance made it; null before and after.
MainWindow* TheMainWindow();

// How a second reader looks for the first one's window: attempts, and the pause after each miss.
struct InstanceLookup {
  int attempts = 3;
  uint32_t pauseMs = 2000;
};
// Tests shorten the wait; the default restores the device's timing.
void SetInstanceLookupForTests(InstanceLookup lookup);

// Releases and closes the single-instance mutex and deletes the device screen with the main
// window (no saving: Close does that first). RunProgram calls it on every way out.
void EndInstance();

}  // namespace nubrel
