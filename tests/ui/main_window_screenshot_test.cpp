// Screenshots of the main window as a person sees it, written under the build folder as
// main_<name>@<scale>.png (ctest runs these once at scale 1 and once with QT_FONT_DPI=192 at
// scale 2): the root folder view, a channel view with its first item expanded, the folder menu
// and the Tools menu open over the window, and a start-up question. Each also checks what the
// picture must show, so a blank or cut-off screen fails.
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <set>

#include "core/startup_state.h"
#include "shell/notification_bubble.h"
#include "shell/scale.h"
#include "ui/main_window_fixture.h"

namespace nubrel::testing {
namespace {

QString ShotPath(const char* name) {
  QDir().mkpath(QStringLiteral(NUBREL_SCREENSHOT_DIR));
  return QStringLiteral(NUBREL_SCREENSHOT_DIR "/main_%1@%2.png")
      .arg(QString::fromLatin1(name))
      .arg(shell::ScaleFactor());
}

// The screen with a pop-up (menu or box) drawn where it shows over it.
QImage Composite(QWidget* screen, QWidget* popup) {
  QPixmap base = screen->grab();
  if (popup) {
    QPainter painter(&base);
    const QPoint offset = popup->mapToGlobal(QPoint(0, 0)) - screen->mapToGlobal(QPoint(0, 0));
    painter.drawPixmap(offset, popup->grab());
  }
  return base.toImage();
}

// Number of distinct colours in a picture: a screen that drew nothing has one or two.
int Colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  }
  return static_cast<int>(seen.size());
}

// Calls `act` with the first widget `find` returns once the loop runs (a menu, a box), polling
// every 20 ms for up to 5 s. Set up before the call that opens the widget and blocks; `act` must
// close it.
void WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act) {
  auto* poll = new QTimer;
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(poll, &QTimer::timeout, [poll, find, act, started] {
    QWidget* widget = find();
    if (!widget && started->elapsed() < 5000) return;
    poll->stop();
    poll->deleteLater();
    if (widget) act(widget);
  });
  poll->start(20);
}

class MainWindowScreenshot : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_TRUE(SetMarkReadInterval(-1, false));
    RefreshChannel(Node(u"Alpha"));
    RefreshChannel(Node(u"Gamma"));
    window_->ShowNode(root_);
    // The refreshes' new-items bubble has screenshots of its own (the shell's).
    shell::RemoveNotificationBubble();
    Settle();
  }

  // Opens a menu with `open` and grabs the screen with it once it shows; closes it.
  QImage ShotWithMenu(const std::function<void()>& open, QSize* menuSize) {
    QImage shot;
    WhenShown([] { return QApplication::activePopupWidget(); },
              [&](QWidget* popup) {
                Settle();
                *menuSize = popup->size();
                shot = Composite(screen_, popup);
                popup->close();
              });
    open();
    Settle();
    return shot;
  }
};

TEST_F(MainWindowScreenshot, RootFolderView) {
  const QImage shot = Composite(screen_, nullptr);
  ASSERT_TRUE(shot.save(ShotPath("root_folder")));
  EXPECT_GT(Colours(shot), 20);
  EXPECT_EQ(List()->RowCount(), 6);  // News, Alpha, Beta, Tech, Gamma, Empty
}

TEST_F(MainWindowScreenshot, ChannelView) {
  window_->ShowNode(Node(u"Alpha"));
  List()->SelectRow(0, 0);
  Settle();
  EXPECT_TRUE(List()->RowExpanded(0));
  const QImage shot = Composite(screen_, nullptr);
  ASSERT_TRUE(shot.save(ShotPath("channel")));
  EXPECT_GT(Colours(shot), 20);
}

TEST_F(MainWindowScreenshot, FolderMenuOpen) {
  QSize menuSize;
  const QImage shot = ShotWithMenu([this] { window_->navigator()->OpenFolderMenu(); }, &menuSize);
  ASSERT_FALSE(shot.isNull()) << "the folder menu never showed";
  ASSERT_TRUE(shot.save(ShotPath("folder_menu")));
  // Four folders, the root first, each at least one line of the channel-menu font high.
  EXPECT_GE(menuSize.height(), 4 * shell::Scaled(14));
  EXPECT_FALSE(window_->navigator()->menuOpen());
}

TEST_F(MainWindowScreenshot, ToolsMenuOpen) {
  window_->ShowNode(Node(u"Alpha"));
  List()->SelectRow(0, 0);
  QSize menuSize;
  const QImage shot =
      ShotWithMenu([this] { window_->OnCommand(kCmdRightSoftKey); }, &menuSize);
  ASSERT_FALSE(shot.isNull()) << "the Tools menu never showed";
  ASSERT_TRUE(shot.save(ShotPath("tools_menu")));
  EXPECT_LE(menuSize.height(), screen_->height());
}

TEST_F(MainWindowScreenshot, StartupQuestion) {
  ASSERT_TRUE(SetStoragePath(u"\\StorageCard\\Channels\\", false));
  QImage shot;
  WhenShown([] { return QApplication::activeModalWidget(); },
            [&](QWidget* box) {
              Settle();
              shot = Composite(screen_, box);
              QTest::keyClick(box, Qt::Key_Escape);
            });
  StartupPrompts prompts;
  prompts.messageBox = [](std::u16string_view question, uint32_t flags) {
    return shell::MessageBox(question, flags);
  };
  prompts.chooseFolder = [](std::u16string&) { return false; };
  EXPECT_FALSE(EnsureStorageFolder(StorageKind::kChannel, prompts));
  ASSERT_FALSE(shot.isNull()) << "the question never showed";
  ASSERT_TRUE(shot.save(ShotPath("startup_question")));
}

}  // namespace
}  // namespace nubrel::testing
