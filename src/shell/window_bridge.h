// The bridge from platform window handles to Qt: the interface thread's sink, which runs every
// message for the shell's windows on the QApplication's thread, and WindowBridge, which gives a
// widget a platform window handle (found by class and title, messaged from workers and other
// processes) for as long as the widget lives. The handles and messages themselves are
// platform/window_messages.h.
#pragma once

#include <QMetaObject>

#include <memory>
#include <string_view>

#include "platform/device_errors.h"
#include "platform/window_messages.h"

class QWidget;

namespace shell {

// ---- The interface thread's sink ----

// The sink of every window the interface owns. Deliver, from any thread, queues the message to
// the QApplication's thread without waiting (posted and sent alike, in the order handed over);
// the procedure runs there, also inside nested loops (dialogs, boxes, menus). IsOwnerThread is
// true on that thread, so its own sends run at once. Once the application is gone it refuses
// messages (senders get 1400). The first call must come from the interface thread, which owns
// the sink from then on; a call from elsewhere before that answers null.
std::shared_ptr<platform::WindowSink> InterfaceSink();

// ---- A widget's window handle ----

// Owns a platform window handle for a widget: made with the interface sink at construction,
// destroyed with the bridge or with the widget, whichever goes first (queued messages are then
// dropped, waiting senders get 1400). kMessageBringToFront is answered here: the device screen
// (or the widget's window when there is none) is shown, raised and activated; with wParam 1 an
// open modal box comes forward too; kMessagePlaceWindow moves and sizes the device screen (see
// PlaceScreen). Every other message goes to the procedure, on the interface thread. Interface
// thread only.
class WindowBridge {
 public:
  WindowBridge(QWidget* widget, std::u16string_view className, std::u16string_view title,
               platform::WindowProcedure procedure,
               platform::WindowHandle parent = platform::kNoWindow);
  ~WindowBridge();
  WindowBridge(const WindowBridge&) = delete;
  WindowBridge& operator=(const WindowBridge&) = delete;

  // The handle; kNoWindow when it could not be made (error() says why) or is destroyed.
  platform::WindowHandle handle() const { return handle_; }
  // 0, or the error CreateWindowHandle gave.
  platform::DeviceError error() const { return error_; }

  // Makes a top-level handle findable by other processes (PublishWindow's answers).
  platform::DeviceError Publish();
  // Changes the title others find it by (SetWindowTitle's answers).
  platform::DeviceError SetTitle(std::u16string_view title);

 private:
  void Destroy();

  platform::WindowHandle handle_ = platform::kNoWindow;
  platform::DeviceError error_ = 0;
  QMetaObject::Connection widgetGone_;
};

// Brings the device screen (or `widget`'s window) to the front: shown, un-minimised, raised,
// activated; with `withModalBox` the open modal box as well. What kMessageBringToFront does.
void BringScreenToFront(QWidget* widget, bool withModalBox);

// Puts the device screen (or `widget`'s window) at the place: its frame's top-left corner at
// (x, y), its inside width by height; it keeps its place among the desktop's windows. A screen
// shown full screen stays so (it already covers the display from its corner). What
// kMessagePlaceWindow does.
void PlaceScreen(QWidget* widget, const platform::WindowPlace& place);

}  // namespace shell
