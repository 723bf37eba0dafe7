// Message boxes (message_box.h) on QMessageBox: the device's button sets and icons mapped onto
// Qt's, answered with the device's numbers; a worker's box is shown by the interface thread.
#include "shell/message_box.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "shell/device_screen.h"
#include "shell/scale.h"

namespace shell {

namespace {

// The hook tests install; guarded by the lock because workers show boxes too.
struct HookSlot {
  std::mutex lock;
  MessageBoxHook hook;
};

HookSlot& Hook() {
  static HookSlot slot;
  return slot;
}

struct ButtonSpec {
  QMessageBox::StandardButton button;
  int answer;
};

// The buttons of a set, in the device's order.
std::vector<ButtonSpec> ButtonsFor(uint32_t flags) {
  switch (flags & kMbButtonsMask) {
    case kMbOkCancel:
      return {{QMessageBox::Ok, kIdOk}, {QMessageBox::Cancel, kIdCancel}};
    case kMbAbortRetryIgnore:
      return {{QMessageBox::Abort, kIdAbort},
              {QMessageBox::Retry, kIdRetry},
              {QMessageBox::Ignore, kIdIgnore}};
    case kMbYesNoCancel:
      return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}, {QMessageBox::Cancel, kIdCancel}};
    case kMbYesNo:
      return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}};
    case kMbRetryCancel:
      return {{QMessageBox::Retry, kIdRetry}, {QMessageBox::Cancel, kIdCancel}};
    default:
      return {{QMessageBox::Ok, kIdOk}};
  }
}

QMessageBox::Icon IconFor(uint32_t flags) {
  switch (flags & kMbIconMask) {
    case kMbIconError: return QMessageBox::Critical;
    case kMbIconQuestion: return QMessageBox::Question;
    case kMbIconWarning: return QMessageBox::Warning;
    case kMbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

QStyle::StandardPixmap StandardPixmapFor(uint32_t flags) {
  switch (flags & kMbIconMask) {
    case kMbIconError: return QStyle::SP_MessageBoxCritical;
    case kMbIconQuestion: return QStyle::SP_MessageBoxQuestion;
    case kMbIconWarning: return QStyle::SP_MessageBoxWarning;
    default: return QStyle::SP_MessageBoxInformation;
  }
}

QString PlainText(std::u16string_view text) {
  QString shown = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

// QMessageBox takes its width from the whole display (500 pixels on a desktop), so over a device
// screen narrower than that it ran past the screen's edges. This box keeps within its parent's
// width, wrapping its text to fit, and stays centred on it.
class ScreenBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  bool event(QEvent* event) override {
    const bool handled = QMessageBox::event(event);
    // QMessageBox sizes itself again on every layout request.
    if (event->type() == QEvent::LayoutRequest) FitParent();
    return handled;
  }
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    FitParent();
  }

 private:
  void FitParent() {
    QWidget* screen = parentWidget();
    if (!screen || !layout()) return;
    const int widest = screen->width();
    if (width() > widest) {
      if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setWordWrap(true);
      }
      const int width = std::max(widest, layout()->minimumSize().width());
      const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                       : layout()->totalSizeHint().height();
      setFixedSize(width, std::max(height, layout()->totalMinimumSize().height()));
      // The wrap asked for another layout pass, which would undo this.
      QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }
    // Centred frame on frame: move() places the frame, and the screen has one too.
    const QRect frame = frameGeometry();
    const QRect under = screen->frameGeometry();
    move(under.left() + (under.width() - frame.width()) / 2,
         under.top() + (under.height() - frame.height()) / 2);
  }
};

// Interface thread: the real box, centred on the device screen when there is one.
int ShowBox(std::u16string_view text, uint32_t flags) {
  DeviceScreen* screen = DeviceScreen::Instance();
  QWidget* parent = screen && screen->isVisible() ? screen : nullptr;
  ScreenBox box(IconFor(flags), QStringLiteral("Nubrel"), PlainText(text), QMessageBox::NoButton,
                parent);
  box.setObjectName(QStringLiteral("messageBox"));
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  if (ScaleFactor() > 1 && (flags & kMbIconMask) != 0) {
    // The style sizes the icon for the DPI, but its pictures exist at the ordinary size only
    // and are not enlarged: on a double-density screen the icon came out half size. It is
    // enlarged here to the size the style asks for. (icon() then reads NoIcon.)
    int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    QIcon icon = box.style()->standardIcon(StandardPixmapFor(flags), nullptr, &box);
    QPixmap picture = icon.pixmap(size);
    if (!picture.isNull() && picture.width() < size) {
      picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    box.setIconPixmap(picture);
  }
  std::vector<std::pair<QAbstractButton*, int>> answers;
  for (const ButtonSpec& spec : ButtonsFor(flags)) {
    answers.emplace_back(box.addButton(spec.button), spec.answer);
  }
  size_t defaultIndex = (flags & kMbDefButtonMask) == kMbDefButton2   ? 1
                        : (flags & kMbDefButtonMask) == kMbDefButton3 ? 2
                                                                      : 0;
  if (defaultIndex >= answers.size()) defaultIndex = 0;
  box.setDefaultButton(qobject_cast<QPushButton*>(answers[defaultIndex].first));
  int escape = EscapeAnswer(flags);
  for (const auto& [button, answer] : answers) {
    if (answer == escape) box.setEscapeButton(button);
  }

  box.exec();
  for (const auto& [button, answer] : answers) {
    if (box.clickedButton() == button) return answer;
  }
  return escape;  // closed from the window frame
}

}  // namespace

int EscapeAnswer(uint32_t flags) {
  switch (flags & kMbButtonsMask) {
    case kMbOkCancel:
    case kMbYesNoCancel:
    case kMbRetryCancel:
      return kIdCancel;
    case kMbYesNo:
      return kIdNo;
    case kMbAbortRetryIgnore:
      return kIdAbort;
    default:
      return kIdOk;
  }
}

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> held(Hook().lock);
  Hook().hook = std::move(hook);
}

int MessageBox(std::u16string_view text, uint32_t flags) {
  MessageBoxHook hook;
  {
    std::lock_guard<std::mutex> held(Hook().lock);
    hook = Hook().hook;
  }
  if (hook) return hook(text, flags);

  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) {
    std::fprintf(stderr, "Nubrel: %s\n", PlainText(text).toLocal8Bit().constData());
    return EscapeAnswer(flags);
  }
  if (QThread::currentThread() == app->thread()) return ShowBox(text, flags);

  // A worker waits while the interface thread shows its box (so its text stays valid).
  int answer = EscapeAnswer(flags);
  QMetaObject::invokeMethod(
      app, [text, flags, &answer] { answer = ShowBox(text, flags); },
      Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace shell
