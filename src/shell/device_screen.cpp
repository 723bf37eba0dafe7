// The device screen, its pages and RunModal (device_screen.h). A modal page's life:
//
//   RunModal(page) --PushModalPage--> on top: title pushed, keys shown, focus given
//        | nested QEventLoop until page->EndModal(result) (or the screen goes away)
//   PopModalPage --> off the screen, back to its old parent; title popped; focus restored
//
// The bars are in screen_bars.cpp, the title stack in title_stack.cpp.
#include "shell/device_screen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "shell/keys.h"
#include "shell/message_box.h"
#include "shell/notification_bubble.h"
#include "shell/scale.h"
#include "shell/screen_bars.h"

namespace shell {

namespace {

// Every live screen, newest last (interface thread only). One is normal; a temporary one runs a
// dialog before the main screen exists.
std::vector<DeviceScreen*>& Screens() {
  static std::vector<DeviceScreen*> screens;
  return screens;
}

}  // namespace

// ---- Pages ----

ScreenPage::ScreenPage(std::u16string title, QWidget* parent)
    : QWidget(parent), title_(std::move(title)) {
  // Pages are white like the device's dialogs, whatever the desktop theme says.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  // A label beside a disabled field greys out with it, as the field does.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
  setPalette(palette);
  setFocusPolicy(Qt::StrongFocus);
}

ScreenPage::~ScreenPage() {
  // A page deleted while it runs ends its loop; RunModal notices the page is gone.
  if (loop_) loop_->exit(kIdCancel);
}

void ScreenPage::SetPageTitle(std::u16string title) {
  title_ = std::move(title);
  if (IsModal()) {
    DeviceScreen* screen = DeviceScreen::Instance();
    if (screen && screen->TopPage() == this) SetTitle(title_);
  }
}

void ScreenPage::SetSoftKeys(SoftKeys keys) {
  softKeys_ = std::move(keys);
  DeviceScreen* screen = DeviceScreen::Instance();
  if (screen && screen->TopPage() == this) screen->RefreshSoftKeys();
}

void ScreenPage::OnCommand(int id) {
  if (IsModal() && (id == kIdOk || id == kIdCancel)) EndModal(id);
}

void ScreenPage::EndModal(int result) {
  result_ = result;
  ended_ = true;
  if (loop_) loop_->exit(result);
}

void ScreenPage::keyPressEvent(QKeyEvent* event) {
  if (IsModal() && IsBackKey(event)) {
    event->accept();
    OnCommand(kIdCancel);
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- RunModal ----

int RunModal(ScreenPage* page) {
  if (!page) return kIdCancel;
  std::unique_ptr<DeviceScreen> temporary;
  QPointer<DeviceScreen> screen = DeviceScreen::Instance();
  if (!screen) {
    temporary = std::make_unique<DeviceScreen>();
    temporary->show();
    screen = temporary.get();
  }

  QPointer<ScreenPage> alive(page);
  screen->PushModalPage(page);
  if (!page->ended_) {
    QEventLoop loop;
    page->loop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    if (alive) page->loop_ = nullptr;
  }
  if (!alive) {
    // Deleted while running: the screen drops what is left of it.
    if (screen) screen->PopModalPage(nullptr);
    return kIdCancel;
  }
  int result = page->ended_ ? page->result_ : kIdCancel;
  page->ended_ = false;
  if (screen) screen->PopModalPage(page);
  return result;
}

// ---- The screen ----

DeviceScreen::DeviceScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("deviceScreen"));
  setWindowTitle(QStringLiteral("Nubrel"));
  setMinimumSize(240, 320);
  resize(480, 640);

  navigationBar_ = new NavigationBar(this);
  navigationBar_->onHide = [] { RemoveNotificationBubble(); };
  content_ = new QStackedWidget(this);
  content_->setObjectName(QStringLiteral("content"));
  // When the window is small, the page gives way (its lists scroll) and the bars stay whole.
  content_->setMinimumSize(1, 1);
  softKeyBar_ = new SoftKeyBar(this);
  softKeyBar_->onPressed = [this](bool right) { PressSoftKey(right); };

  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(navigationBar_);
  layout_->addWidget(content_, 1);
  layout_->addWidget(softKeyBar_);

  // The device's soft keys are F1 and F2 on a keyboard.
  auto* left = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(left, &QShortcut::activated, this, [this] { PressSoftKey(false); });
  auto* right = new QShortcut(QKeySequence(Qt::Key_F2), this);
  connect(right, &QShortcut::activated, this, [this] { PressSoftKey(true); });

  Screens().push_back(this);
  RefreshTitle();
  RefreshSoftKeys();
  RefreshNotificationBubble();
}

DeviceScreen::~DeviceScreen() {
  auto& screens = Screens();
  screens.erase(std::remove(screens.begin(), screens.end(), this), screens.end());
  // Modal pages belong to their callers: hand them back before QWidget deletes our children,
  // and end their loops so every RunModal returns.
  for (auto it = modalPages_.rbegin(); it != modalPages_.rend(); ++it) {
    ScreenPage* page = it->page;
    if (!page) continue;
    content_->removeWidget(page);
    page->hide();
    page->setParent(page->ownerBefore_);
    if (page->loop_) page->loop_->exit(kIdCancel);
  }
  modalPages_.clear();
}

QSize DeviceScreen::StartSize() {
  QSize size(480, 640);
  if (const QScreen* display = QGuiApplication::primaryScreen()) {
    const QSize free = display->availableSize();
    if (free.width() > 0 && free.height() > 0) size = size.boundedTo(free);
  }
  return size;
}

DeviceScreen* DeviceScreen::Instance() {
  auto& screens = Screens();
  return screens.empty() ? nullptr : screens.back();
}

void DeviceScreen::SetMainPage(ScreenPage* page) {
  if (page == mainPage_) return;
  if (mainPage_) {
    content_->removeWidget(mainPage_);
    delete mainPage_;
    mainPage_ = nullptr;
  }
  mainPage_ = page;
  if (page) {
    content_->insertWidget(0, page);
    if (modalPages_.empty()) content_->setCurrentWidget(page);
  }
  RefreshSoftKeys();
}

ScreenPage* DeviceScreen::TopPage() const {
  for (auto it = modalPages_.rbegin(); it != modalPages_.rend(); ++it) {
    if (it->page) return it->page;
  }
  return mainPage_;
}

int DeviceScreen::PageDepth() const {
  int depth = mainPage_ ? 1 : 0;
  for (const ModalEntry& entry : modalPages_) depth += entry.page ? 1 : 0;
  return depth;
}

void DeviceScreen::PushModalPage(ScreenPage* page) {
  modalPages_.push_back({page, QApplication::focusWidget()});
  page->ownerBefore_ = page->parentWidget();
  content_->addWidget(page);
  content_->setCurrentWidget(page);
  page->show();
  PushTitle(page->title());
  RefreshSoftKeys();
  if (!page->isAncestorOf(QApplication::focusWidget())) page->setFocus(Qt::OtherFocusReason);
}

// `page` is null when the page was deleted while it ran: the innermost entry whose page is gone
// is dropped instead.
void DeviceScreen::PopModalPage(ScreenPage* page) {
  auto it = std::find_if(modalPages_.rbegin(), modalPages_.rend(),
                         [page](const ModalEntry& entry) { return entry.page == page; });
  if (it == modalPages_.rend()) return;
  QPointer<QWidget> focusBefore = it->focusBefore;
  modalPages_.erase(std::next(it).base());
  if (page) {
    content_->removeWidget(page);
    page->hide();
    page->setParent(page->ownerBefore_);
    page->ownerBefore_ = nullptr;
  }
  PopTitle();
  if (ScreenPage* top = TopPage()) content_->setCurrentWidget(top);
  RefreshSoftKeys();
  if (focusBefore) focusBefore->setFocus(Qt::OtherFocusReason);
}

void DeviceScreen::PressSoftKey(bool right) {
  ScreenPage* page = TopPage();
  if (!page) return;
  const SoftKey& key = right ? page->softKeys().right : page->softKeys().left;
  if (!SoftKeyBar::IsUsable(key)) return;
  page->OnCommand(key.command);
}

void DeviceScreen::SetFullScreen(bool on) {
  fullScreen_ = on;
  navigationBar_->setVisible(!on);
  softKeyBar_->setVisible(!on);
}

QString DeviceScreen::ShownTitle() const { return navigationBar_->title(); }
QWidget* DeviceScreen::NavigationBarWidget() const { return navigationBar_; }
QWidget* DeviceScreen::SoftKeyBarWidget() const { return softKeyBar_; }

QPoint DeviceScreen::SoftKeyMenuPoint() const {
  QRect area = content_->geometry();
  return mapToGlobal(QPoint(area.center().x(), area.bottom() + 1));
}

void DeviceScreen::RefreshSoftKeys() {
  ScreenPage* page = TopPage();
  softKeyBar_->SetKeys(page ? page->softKeys() : SoftKeys{});
}

void DeviceScreen::RefreshTitle() {
  std::u16string top = TopTitle();
  navigationBar_->SetTitle(top.empty() ? windowTitle() : QString::fromStdU16String(top));
}

void DeviceScreen::ShowBubble(const QString& text, const QString& hideLabel) {
  navigationBar_->ShowBubble(text, hideLabel);
}

void DeviceScreen::HideBubble() { navigationBar_->HideBubble(); }

void DeviceScreen::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  if ((key == Qt::Key_F1 || key == Qt::Key_F2) && modifiers == Qt::NoModifier) {
    event->accept();
    if (!event->isAutoRepeat()) PressSoftKey(key == Qt::Key_F2);
    return;
  }
  QWidget::keyPressEvent(event);
}

void DeviceScreen::closeEvent(QCloseEvent* event) {
  if (ScreenPage* page = TopPage(); page && page->IsModal()) {
    event->ignore();
    page->OnCommand(kIdCancel);
    return;
  }
  if (mainPage_ && !mainPage_->OnCloseRequest()) {
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace shell
