// Key routing helpers: which keys are the device's Back key. Where the other keys go (the arrow
// keys, Enter and the digits reach the item list first) follows from the focus the main page
// gives its list; nothing here intercepts them.
#pragma once

class QKeyEvent;
class QWidget;

namespace shell {

// True for the device's Back key: Escape, the phone's Back key, and Backspace while the focus is
// not in an editable text field (where Backspace deletes a character).
bool IsBackKey(const QKeyEvent* event);

// True for a widget that takes typed text: an editable line edit, text edit, spin box or combo
// box.
bool IsTextField(const QWidget* widget);

}  // namespace shell
