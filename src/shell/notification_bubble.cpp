// The new-items bubble of notification_bubble.h. Its life (interface thread):
//
//   kNone --Show, session bus connected--> kAsking --Notify answered--> kDesktop
//     |                                       `--error or no answer in time--> kInBar
//     `--Show, no session bus--> kInBar
//   any --Remove, "Hide" (button or desktop action), 60 s, the desktop closing it--> kNone
//
// Every Show or Remove starts a new generation; an answer to an older Notify closes the
// notification it made, so at most one bubble is ever left showing.
#include "shell/notification_bubble.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <string>

#include "shell/device_screen.h"

namespace shell {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kHideAction = QStringLiteral("hide");

bool OnInterfaceThread() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

// The bubble's state, on the interface thread (a child of the application).
class BubbleService : public QObject {
  Q_OBJECT

 public:
  explicit BubbleService(QObject* parent) : QObject(parent) {
    expiry_.setSingleShot(true);
    expiry_.setInterval(kBubbleDurationMs);
    connect(&expiry_, &QTimer::timeout, this, &BubbleService::Remove);
  }

  BubbleState state() const { return state_; }

  void Show(int count, std::u16string_view html) {
    ++generation_;
    BubbleText shown = BubbleTextFromHtml(count, html);
    uint32_t replaces = state_ == BubbleState::kDesktop ? desktopId_ : 0;
    if (state_ == BubbleState::kInBar) HideInBar();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
      ShowInBar(shown);
      return;
    }
    ListenToService(bus);
    state_ = BubbleState::kAsking;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("Notify"));
    call << QStringLiteral("Nubrel") << replaces << QStringLiteral("nubrel")
         << QStringLiteral("Nubrel") << shown.text
         << QStringList{kHideAction, shown.hideLabel}
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("nubrel")}}
         << int32_t{kBubbleDurationMs};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kNotificationServiceTimeoutMs),
                                                this);
    uint64_t generation = generation_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation, shown](QDBusPendingCallWatcher* done) {
              done->deleteLater();
              QDBusPendingReply<uint32_t> reply = *done;
              Answered(generation, shown, reply.isError() ? 0 : reply.value(), reply.isError());
            });
  }

  void Remove() {
    ++generation_;
    expiry_.stop();
    if (state_ == BubbleState::kDesktop) Close(desktopId_);
    if (state_ == BubbleState::kInBar) HideInBar();
    state_ = BubbleState::kNone;
    desktopId_ = 0;
  }

  void RefreshScreen() {
    DeviceScreen* screen = DeviceScreen::Instance();
    if (!screen) return;
    if (state_ == BubbleState::kInBar) {
      screen->ShowBubble(inBar_.text, inBar_.hideLabel);
    } else {
      screen->HideBubble();
    }
  }

 private slots:
  void OnActionInvoked(uint id, const QString& action) {
    Q_UNUSED(action);  // "Hide" is the only action; any choice hides the bubble
    if (state_ == BubbleState::kDesktop && id == desktopId_) Remove();
  }

  void OnNotificationClosed(uint id, uint reason) {
    Q_UNUSED(reason);
    if (state_ == BubbleState::kDesktop && id == desktopId_) {
      // Gone already: nothing to close.
      ++generation_;
      state_ = BubbleState::kNone;
      desktopId_ = 0;
    }
  }

 private:
  void Answered(uint64_t generation, const BubbleText& shown, uint32_t id, bool failed) {
    if (generation != generation_) {
      // Replaced or removed meanwhile: this notification must not stay.
      if (!failed && id != 0 && !(state_ == BubbleState::kDesktop && id == desktopId_)) Close(id);
      return;
    }
    if (failed) {
      ShowInBar(shown);
      return;
    }
    state_ = BubbleState::kDesktop;
    desktopId_ = id;
  }

  void ShowInBar(const BubbleText& shown) {
    state_ = BubbleState::kInBar;
    inBar_ = shown;
    expiry_.start();
    RefreshScreen();
  }

  void HideInBar() {
    expiry_.stop();
    state_ = BubbleState::kNone;
    RefreshScreen();
  }

  void Close(uint32_t id) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    QDBusConnection::sessionBus().send(call);
  }

  void ListenToService(QDBusConnection& bus) {
    if (listening_) return;
    listening_ = true;
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(OnActionInvoked(uint,QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(OnNotificationClosed(uint,uint)));
  }

  BubbleState state_ = BubbleState::kNone;
  uint64_t generation_ = 0;   // a new one for every Show and Remove
  uint32_t desktopId_ = 0;    // the desktop notification's id while kDesktop
  BubbleText inBar_;          // what the navigation bar shows while kInBar
  QTimer expiry_;             // hides the in-bar bubble after kBubbleDurationMs
  bool listening_ = false;    // the service's signals are connected
};

namespace {

// The service of the current application, made on first use (interface thread only).
BubbleService* Service() {
  static QPointer<BubbleService> service;
  if (!service) service = new BubbleService(QCoreApplication::instance());
  return service;
}

}  // namespace

BubbleText BubbleTextFromHtml(int count, std::u16string_view html) {
  QString source = QString::fromUtf16(html.data(), static_cast<qsizetype>(html.size()));
  static const QRegularExpression input(
      QStringLiteral("<input\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression value(
      QStringLiteral("\\bvalue\\s*=\\s*(?:'([^']*)'|\"([^\"]*)\"|([^\\s>]+))"),
      QRegularExpression::CaseInsensitiveOption);

  BubbleText shown;
  QRegularExpressionMatch button = input.match(source);
  if (button.hasMatch()) {
    QRegularExpressionMatch label = value.match(button.captured(0));
    for (int group = 1; group <= 3 && label.hasMatch(); ++group) {
      if (label.capturedStart(group) >= 0) {
        shown.hideLabel = QTextDocumentFragment::fromHtml(label.captured(group)).toPlainText();
        break;
      }
    }
  }
  source.remove(input);
  shown.text = QTextDocumentFragment::fromHtml(source).toPlainText().simplified();
  if (shown.text.isEmpty()) shown.text = QStringLiteral("%1 new messages").arg(count);
  if (shown.hideLabel.trimmed().isEmpty()) shown.hideLabel = QStringLiteral("Hide");
  return shown;
}

void ShowNotificationBubble(int count, std::u16string_view html) {
  if (OnInterfaceThread()) {
    Service()->Show(count, html);
    return;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app, [count, copy = std::u16string(html)] { Service()->Show(count, copy); },
      Qt::QueuedConnection);
}

void RemoveNotificationBubble() {
  if (OnInterfaceThread()) {
    Service()->Remove();
    return;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, [] { Service()->Remove(); }, Qt::QueuedConnection);
}

BubbleState CurrentNotificationBubble() {
  return OnInterfaceThread() ? Service()->state() : BubbleState::kNone;
}

void RefreshNotificationBubble() {
  if (OnInterfaceThread()) Service()->RefreshScreen();
}

}  // namespace shell

#include "notification_bubble.moc"
