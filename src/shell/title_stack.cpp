// The process-wide title stack of device_screen.h. Every change redraws the navigation bar of
// the current screen, so the bar always shows the top title.
#include <string>
#include <vector>

#include "shell/device_screen.h"

namespace shell {

namespace {

// The titles, innermost last. Interface thread only. There is no fixed depth: a tenth nested
// dialog still gets its own title and gives the ninth's back.
std::vector<std::u16string>& Titles() {
  static std::vector<std::u16string> titles;
  return titles;
}

void ShowTop() {
  if (DeviceScreen* screen = DeviceScreen::Instance()) screen->RefreshTitle();
}

}  // namespace

void PushTitle(std::u16string_view title) {
  Titles().emplace_back(title);
  ShowTop();
}

void PopTitle() {
  if (Titles().empty()) return;
  Titles().pop_back();
  ShowTop();
}

void SetTitle(std::u16string_view title) {
  if (Titles().empty()) {
    PushTitle(title);
    return;
  }
  Titles().back() = title;
  ShowTop();
}

std::u16string TopTitle() { return Titles().empty() ? std::u16string() : Titles().back(); }

size_t TitleDepth() { return Titles().size(); }

void ResetTitleStack() {
  Titles().clear();
  ShowTop();
}

}  // namespace shell
