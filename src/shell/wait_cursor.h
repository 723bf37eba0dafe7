// The wait cursor: shown for as long as a WaitCursor lives, for work the interface thread does
// while the user waits (marking a folder read, stopping every retrieval).
#pragma once

namespace shell {

// Interface thread; on any other thread, or without a QApplication, it does nothing. Instances
// nest: the cursor returns when the outermost one ends.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool shown_ = false;
};

}  // namespace shell
