// The Authentication dialog a probed site may ask for, and the wait the wizard's transfers run
// under: the transfer goes on a thread of its own so that the interface keeps painting and can
// hear Escape, which raises the transfer-abort signal. The dialog is asked for on the transfer's
// thread and shown on the interface thread, which is waiting in its local loop meanwhile.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QThread>

#include <atomic>
#include <thread>

#include "retrieval/url_request.h"
#include "shell/message_box.h"
#include "shell/wait_cursor.h"
#include "ui/add_channel_wizard.h"
#include "ui/dialog_layout.h"

namespace nubrel {
namespace {

constexpr int kStringAuthentication = 3039;
constexpr int kStringSite = 3040;
constexpr int kStringUsername = 3041;
constexpr int kStringPassword = 3042;
constexpr int kStringOk = 3004;
constexpr int kStringCancel = 3123;

// The page of the Authentication dialog while it shows: input to it passes the wait's filter.
QPointer<QWidget> g_promptPage;
std::atomic<bool> g_waiting{false};

bool IsInputEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

// Holds input back from the screen while a transfer runs; Escape gives the transfer up.
class TransferWaitFilter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (!IsInputEvent(event->type())) return false;
    // The dialog the transfer asked for takes input as any dialog does.
    if (g_promptPage) return false;
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      RaiseTransferAbort();
    }
    return true;
  }
};

}  // namespace

bool TransferWaitRunning() { return g_waiting.load(); }

int32_t RunTransferBesideInterface(const std::function<int32_t()>& work) {
  ClearTransferAbort();
  shell::WaitCursor cursor;
  TransferWaitFilter filter;
  qApp->installEventFilter(&filter);
  g_waiting = true;
  QEventLoop loop;
  std::atomic<bool> done{false};
  int32_t result = 0;
  std::thread transfer([&] {
    result = work();
    done = true;
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  if (!done) loop.exec();
  transfer.join();
  g_waiting = false;
  qApp->removeEventFilter(&filter);
  return result;
}

bool ShowAuthenticationDialog(AuthenticationRequest& credentials) {
  DialogPage page(ToU16(StringText(kStringAuthentication)),
                  shell::SoftKeys{{ToU16(StringText(kStringOk)), shell::kIdOk},
                                  {ToU16(StringText(kStringCancel)), shell::kIdCancel}});
  // Only adding a channel asks for a password on the spot.
  page.helpTopic = u"addchannel";
  DialogBuilder d(page);
  d.Section();
  d.Row();
  d.Label(kStringSite, {6, 40});
  d.Label(FromU16(credentials.site), {48, DialogBuilder::kRight - 48, kStretch},
          kAuthenticationSite);
  d.Row();
  d.Label(kStringUsername, {6, 40});
  QLineEdit* user = d.Edit(kAuthenticationUser, {48, DialogBuilder::kRight - 48, kStretch});
  d.Row();
  d.Label(kStringPassword, {6, 40});
  QLineEdit* password =
      d.Edit(kAuthenticationPassword, {48, DialogBuilder::kRight - 48, kStretch});
  d.Finish();
  const int maxText = static_cast<int>(kMaxAuthenticationText);
  user->setMaxLength(maxText);
  password->setMaxLength(maxText);
  password->setEchoMode(QLineEdit::Password);
  user->setText(FromU16(credentials.userName));
  password->setText(FromU16(credentials.password));
  bool accepted = false;
  page.onCommand = [&](int id) {
    if (id != shell::kIdOk) return false;
    credentials.userName = ToU16(user->text().left(maxText));
    credentials.password = ToU16(password->text().left(maxText));
    accepted = true;
    page.EndModal(1);
    return true;
  };
  // The wait cursor of the transfer behind the dialog is not the dialog's.
  const bool cursorShown = QApplication::overrideCursor() != nullptr;
  if (cursorShown) QApplication::setOverrideCursor(Qt::ArrowCursor);
  QPointer<QWidget> before = g_promptPage;
  g_promptPage = &page;
  LoadDialog(page);
  g_promptPage = before;
  if (cursorShown) QApplication::restoreOverrideCursor();
  return accepted;
}

void InstallDiscoveryDialogs() {
  DiscoveryHooks hooks;
  hooks.askCredentials = [](platform::WindowHandle, AuthenticationRequest& credentials) {
    // A transfer that was given up asks nothing more.
    if (IsTransferAbortRaised()) return false;
    bool accepted = false;
    if (QThread::currentThread() == qApp->thread()) {
      accepted = ShowAuthenticationDialog(credentials);
    } else {
      QMetaObject::invokeMethod(
          qApp, [&] { accepted = ShowAuthenticationDialog(credentials); },
          Qt::BlockingQueuedConnection);
    }
    return accepted;
  };
  hooks.afterCredentials = [](platform::WindowHandle) {
    QMetaObject::invokeMethod(qApp, [] {
      if (shell::DeviceScreen* screen = shell::DeviceScreen::Instance()) screen->update();
    }, Qt::QueuedConnection);
  };
  SetDiscoveryHooks(std::move(hooks));
}

}  // namespace nubrel
