// The interface sink and WindowBridge of window_bridge.h. A delivery travels as a posted Qt
// event to a receiver object that lives on the interface thread; the receiver's death closes
// the sink, and Qt drops the events still posted to it (their senders then hear 1400).
#include "shell/window_bridge.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <mutex>
#include <utility>

#include "shell/device_screen.h"

namespace shell {

namespace {

// One message on its way to the interface thread.
class DeliveryEvent : public QEvent {
 public:
  static QEvent::Type TypeId() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  explicit DeliveryEvent(platform::WindowDelivery delivery)
      : QEvent(TypeId()), delivery_(std::move(delivery)) {}
  void Run() const { delivery_.Run(); }

 private:
  platform::WindowDelivery delivery_;
};

class Receiver;

class QtInterfaceSink : public platform::WindowSink {
 public:
  explicit QtInterfaceSink(QThread* owner) : owner_(owner) {}

  bool Deliver(const platform::WindowDelivery& delivery) override {
    std::lock_guard<std::mutex> held(lock_);
    if (!receiver_) return false;
    // postEvent is safe from any thread and never waits for the receiver.
    QCoreApplication::postEvent(receiver_, new DeliveryEvent(delivery));
    return true;
  }

  bool IsOwnerThread() const override { return QThread::currentThread() == owner_; }

  void Attach(QObject* receiver) {
    std::lock_guard<std::mutex> held(lock_);
    receiver_ = receiver;
  }

  bool IsOpen() {
    std::lock_guard<std::mutex> held(lock_);
    return receiver_ != nullptr;
  }

 private:
  QThread* const owner_;  // the interface thread, fixed at creation
  std::mutex lock_;
  QObject* receiver_ = nullptr;  // guarded by lock_; null once the application is gone
};

// Runs deliveries on the interface thread; a child of the application, so it dies with it.
class Receiver : public QObject {
 public:
  Receiver(std::shared_ptr<QtInterfaceSink> sink, QObject* parent)
      : QObject(parent), sink_(std::move(sink)) {
    sink_->Attach(this);
  }
  ~Receiver() override { sink_->Attach(nullptr); }

  bool event(QEvent* event) override {
    if (event->type() != DeliveryEvent::TypeId()) return QObject::event(event);
    static_cast<DeliveryEvent*>(event)->Run();
    return true;
  }

 private:
  std::shared_ptr<QtInterfaceSink> sink_;
};

// The current application's sink (interface thread writes it, under the lock).
std::mutex sinkLock;
std::shared_ptr<QtInterfaceSink> currentSink;

}  // namespace

std::shared_ptr<platform::WindowSink> InterfaceSink() {
  std::lock_guard<std::mutex> held(sinkLock);
  if (currentSink && currentSink->IsOpen()) return currentSink;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return currentSink;
  currentSink = std::make_shared<QtInterfaceSink>(app->thread());
  new Receiver(currentSink, app);
  return currentSink;
}

// ---- Bringing the screen forward ----

void BringScreenToFront(QWidget* widget, bool withModalBox) {
  QWidget* window = DeviceScreen::Instance();
  if (!window && widget) window = widget->window();
  if (window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
  }
  if (withModalBox) {
    if (QWidget* box = QApplication::activeModalWidget()) {
      box->raise();
      box->activateWindow();
    }
  }
}

void PlaceScreen(QWidget* widget, const platform::WindowPlace& place) {
  QWidget* window = DeviceScreen::Instance();
  if (!window && widget) window = widget->window();
  if (!window || window->isFullScreen()) return;
  // A maximised window would keep its size; the place asked for wins.
  window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
  window->move(place.x, place.y);
  window->resize(place.width, place.height);
}

// ---- WindowBridge ----

WindowBridge::WindowBridge(QWidget* widget, std::u16string_view className,
                           std::u16string_view title, platform::WindowProcedure procedure,
                           platform::WindowHandle parent) {
  std::shared_ptr<platform::WindowSink> sink = InterfaceSink();
  QPointer<QWidget> target(widget);
  // Runs on the interface thread only (the sink's), so the QPointer is safe to read.
  platform::WindowProcedure bridged = [target, procedure = std::move(procedure)](
                                          const platform::WindowMessage& message) -> intptr_t {
    if (message.message == platform::kMessageBringToFront) {
      BringScreenToFront(target, message.wParam == 1);
      return 0;
    }
    if (message.message == platform::kMessagePlaceWindow) {
      PlaceScreen(target, platform::WindowPlaceOf(message));
      return 0;
    }
    return procedure ? procedure(message) : 0;
  };
  error_ = platform::CreateWindowHandle(className, title, std::move(bridged), sink, parent,
                                        handle_);
  if (error_ != platform::kErrorSuccess) {
    handle_ = platform::kNoWindow;
    return;
  }
  if (widget) {
    widgetGone_ = QObject::connect(widget, &QObject::destroyed, [this] { Destroy(); });
  }
}

WindowBridge::~WindowBridge() {
  QObject::disconnect(widgetGone_);
  Destroy();
}

void WindowBridge::Destroy() {
  if (handle_ == platform::kNoWindow) return;
  platform::DestroyWindowHandle(handle_);
  handle_ = platform::kNoWindow;
}

platform::DeviceError WindowBridge::Publish() {
  if (handle_ == platform::kNoWindow) return platform::kErrorInvalidWindowHandle;
  return platform::PublishWindow(handle_);
}

platform::DeviceError WindowBridge::SetTitle(std::u16string_view title) {
  if (handle_ == platform::kNoWindow) return platform::kErrorInvalidWindowHandle;
  return platform::SetWindowTitle(handle_, title);
}

}  // namespace shell
