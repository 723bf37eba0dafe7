// Key routing helpers: which keys are the device's Back key and its help key. Where the other
// keys go (the arrow keys, Enter and the digits reach the item list first) follows from the
// focus the main page gives its list; nothing here intercepts them.
#pragma once

class QKeyEvent;
class QWidget;

namespace shell {

// True for the device's Back key: Escape, the phone's Back key, and Backspace while the focus is
// not in an editable text field (where Backspace deletes a character).
bool IsBackKey(const QKeyEvent* event);

// True for the device's help key: a keyboard's Help key, or Shift+F1 (F1 alone is the left soft
// key, so the desktop's usual help key cannot be it).
bool IsHelpKey(const QKeyEvent* event);

// True for a widget that takes typed text: an editable line edit, text edit, spin box or combo
// box.
bool IsTextField(const QWidget* widget);

}  // namespace shell
