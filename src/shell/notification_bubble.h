// The new-items bubble ("3 new messages" with a "Hide" button): a freedesktop desktop
// notification over the session D-Bus when a notification service answers there, else a bubble
// inside the device screen's navigation bar. One at a time: a new bubble replaces the old one.
// The retrieval manager shows it from its own thread; everything happens on the interface
// thread.
#pragma once

#include <QString>

#include <string_view>

namespace shell {

// ---- Showing and removing ----

// How long a bubble stays unless hidden sooner.
inline constexpr int kBubbleDurationMs = 60000;
// How long the desktop's notification service has to answer before the in-bar bubble shows.
inline constexpr int kNotificationServiceTimeoutMs = 1000;

// Shows the bubble for `count` new items. `html` is the bubble's text with its button
// ("<html><body><p>3 new messages</p><p align='right'><input type=button name='cmd:3'
// value='Hide'></p></body></html>"): its text is shown, its button's value labels the Hide
// button. Any thread (queued to the interface thread); nothing without a QApplication.
void ShowNotificationBubble(int count, std::u16string_view html);
// Removes the bubble, wherever it shows. Any thread, as above.
void RemoveNotificationBubble();

// ---- What shows (interface thread) ----

enum class BubbleState {
  kNone,     // no bubble
  kAsking,   // waiting for the desktop's notification service to answer
  kDesktop,  // a desktop notification shows it
  kInBar,    // the navigation bar shows it
};
BubbleState CurrentNotificationBubble();

// The text and button label a bubble shows for this html: the html's text without its button,
// and the button's value ("Hide" when it has none; "<count> new messages" when no text).
struct BubbleText {
  QString text;
  QString hideLabel;
};
BubbleText BubbleTextFromHtml(int count, std::u16string_view html);

// The device screen calls this when it is made, to show an in-bar bubble that came first.
void RefreshNotificationBubble();

}  // namespace shell
