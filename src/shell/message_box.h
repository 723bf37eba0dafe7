// Message boxes with the device's flag and answer numbers: the caption "Nubrel", an icon, a set
// of buttons, modal and centred on the device screen (or on the desktop before the screen
// exists, as the start-up questions are). Tests answer boxes through SetMessageBoxHook.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace shell {

// ---- Flags: one button set, one icon and one default button, added together ----

inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbAbortRetryIgnore = 0x2;
inline constexpr uint32_t kMbYesNoCancel = 0x3;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbRetryCancel = 0x5;
inline constexpr uint32_t kMbButtonsMask = 0xF;

inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconWarning = 0x30;  // the exclamation mark
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbIconMask = 0xF0;

// Without one of these the first button is the default (what Enter answers).
inline constexpr uint32_t kMbDefButton2 = 0x100;
inline constexpr uint32_t kMbDefButton3 = 0x200;
inline constexpr uint32_t kMbDefButtonMask = 0xF00;

// ---- Answers (also the command numbers of a dialog's OK and Cancel) ----

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// ---- Showing a box ----

// Shows `text` (plain text; "\r\n" and "\n" break lines) with the caption "Nubrel" and waits
// for the answer. Escape (or closing the box) answers Cancel, No for a Yes/No box, OK for an OK
// box. Callable from any thread: a worker's box is shown by the interface thread while the
// worker waits. Without a QApplication (a command-line tool) the text goes to standard error
// and the answer is the one Escape gives. A hook, when set, answers instead of any box.
int MessageBox(std::u16string_view text, uint32_t flags);

// The answer Escape gives for these flags (see MessageBox).
int EscapeAnswer(uint32_t flags);

// Tests: every later MessageBox calls `hook` (on the caller's thread) and returns its answer; an
// empty function shows real boxes again.
using MessageBoxHook = std::function<int(std::u16string_view text, uint32_t flags)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace shell
