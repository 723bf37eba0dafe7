// The new-items bubble: without a session bus it shows in the navigation bar and Hide removes
// it; one bubble at a time; shown from a worker thread; its text taken from the html. With a
// session bus (the shell_tests.session_bus entry runs these under a private bus) the test plays
// the desktop's notification service and checks the D-Bus conversation.
#include "shell/notification_bubble.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/device_screen.h"
#include "shell_test_support.h"

namespace shell {
namespace {

// The count's text and a Hide button, as the bubble's html carries them; the tests read these two
// parts from it.
constexpr const char16_t* kHtml =
    u"<html><body><p>3 new messages</p><p align='right'><input type=button name='cmd:3' "
    u"value='Hide'></p></body></html>";

// Replaces the first '3' in kHtml, which is the one in "3 new messages", with the digit for count,
// so HtmlFor(7) reads "7 new messages". Only counts 0 to 9 give a digit; the '3' in 'cmd:3' is
// left as it is.
std::u16string HtmlFor(int count) {
  std::u16string html(kHtml);
  html.replace(html.find(u'3'), 1, std::u16string(u"") + static_cast<char16_t>(u'0' + count));
  return html;
}

// Every row is parsed with a count of 3. When the html has no paragraph text, the text "3 new
// messages" is built from the count. When there is no button value, the label is "Hide". The &amp;
// entity is decoded to '&'.
TEST(BubbleTextTest, TheTextAndTheButtonComeFromTheHtml) {
  struct Row {
    const char16_t* html;
    const char* text;
    const char* label;
  };
  const Row rows[] = {
      {kHtml, "3 new messages", "Hide"},
      {u"<p>5 new &amp; unread</p><input value=\"Dismiss\" type=button>", "5 new & unread",
       "Dismiss"},
      {u"<p>no button here</p>", "no button here", "Hide"},
      {u"<input type=button value=Later>", "3 new messages", "Later"},
      {u"", "3 new messages", "Hide"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    BubbleText shown = BubbleTextFromHtml(3, row.html);
    EXPECT_EQ(shown.text, QString::fromUtf8(row.text));
    EXPECT_EQ(shown.hideLabel, QString::fromUtf8(row.label));
  }
}

// These tests skip when a session bus answers, because the bubble then goes to the desktop's
// notification service and not to the bar.
class InBarBubbleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QDBusConnection::sessionBus().isConnected()) {
      GTEST_SKIP() << "a session bus answers; the in-bar bubble is for machines without one";
    }
    screen_ = std::make_unique<DeviceScreen>();
    screen_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen_.get()));
  }
  void TearDown() override {
    // The bubble state is global, read through CurrentNotificationBubble with no arguments. It is
    // removed here so that one test's bubble cannot carry over into the next test.
    RemoveNotificationBubble();
    screen_.reset();
  }

  // Returns null until a bubble widget has been created on the screen.
  QWidget* Bubble() { return screen_->findChild<QWidget*>(QStringLiteral("notificationBubble")); }
  QString BubbleText() {
    auto* label = screen_->findChild<QLabel*>(QStringLiteral("bubbleText"));
    return label ? label->text() : QString();
  }

  std::unique_ptr<DeviceScreen> screen_;
};

TEST_F(InBarBubbleTest, WithoutASessionBusTheBarShowsTheBubbleAndHideRemovesIt) {
  // The bar's height is taken before the bubble shows, so its growth and its return to this height
  // can be checked.
  int barHeight = screen_->NavigationBarWidget()->height();
  ShowNotificationBubble(3, kHtml);
  EXPECT_EQ(CurrentNotificationBubble(), BubbleState::kInBar);
  ASSERT_NE(Bubble(), nullptr);
  EXPECT_TRUE(test::WaitFor([&] { return Bubble()->isVisible(); }));
  EXPECT_EQ(BubbleText(), "3 new messages");
  // The bar grows to hold it; the title stays above it.
  EXPECT_TRUE(test::WaitFor([&] { return screen_->NavigationBarWidget()->height() > barHeight; }));
  // The bubble must start below the bar's old height, with one pixel of slack.
  EXPECT_GE(Bubble()->y(), barHeight - 1);

  auto* hide = screen_->findChild<QPushButton*>(QStringLiteral("bubbleHide"));
  ASSERT_NE(hide, nullptr);
  EXPECT_EQ(hide->text(), "Hide");
  QTest::mouseClick(hide, Qt::LeftButton);
  EXPECT_EQ(CurrentNotificationBubble(), BubbleState::kNone);
  EXPECT_TRUE(test::WaitFor([&] { return !Bubble()->isVisible(); }));
  EXPECT_TRUE(test::WaitFor([&] { return screen_->NavigationBarWidget()->height() == barHeight; }));
}

TEST_F(InBarBubbleTest, ANewBubbleReplacesTheOldAndRemoveTakesItAway) {
  ShowNotificationBubble(3, kHtml);
  ShowNotificationBubble(7, HtmlFor(7));
  EXPECT_EQ(BubbleText(), "7 new messages");
  // Only one widget with the bubble's name exists, so the second bubble replaced the first rather
  // than adding a new one.
  EXPECT_EQ(screen_->findChildren<QWidget*>(QStringLiteral("notificationBubble")).size(), 1);
  RemoveNotificationBubble();
  EXPECT_EQ(CurrentNotificationBubble(), BubbleState::kNone);
  // Bubble() is dereferenced here, so the widget is expected to remain, hidden rather than
  // deleted.
  EXPECT_FALSE(Bubble()->isVisible());
}

TEST_F(InBarBubbleTest, TheRetrievalThreadShowsAndRemovesThroughTheInterfaceThread) {
  // Each worker is joined before the wait. The shown or removed state then changes only once the
  // interface thread carries out the request, which is why the test polls for it.
  std::thread worker([] { ShowNotificationBubble(4, HtmlFor(4)); });
  worker.join();
  EXPECT_TRUE(test::WaitFor([&] { return CurrentNotificationBubble() == BubbleState::kInBar; }));
  EXPECT_EQ(BubbleText(), "4 new messages");
  std::thread remover([] { RemoveNotificationBubble(); });
  remover.join();
  EXPECT_TRUE(test::WaitFor([&] { return CurrentNotificationBubble() == BubbleState::kNone; }));
}

TEST_F(InBarBubbleTest, ABubbleShownBeforeTheScreenAppearsOnIt) {
  // The screen is destroyed first, so the bubble is asked for when no screen exists. The next
  // screen must then show it.
  screen_.reset();
  ShowNotificationBubble(2, HtmlFor(2));
  screen_ = std::make_unique<DeviceScreen>();
  screen_->show();
  EXPECT_TRUE(test::WaitFor([&] { return Bubble() && Bubble()->isVisible(); }));
  EXPECT_EQ(BubbleText(), "2 new messages");
}

// ---- With a session bus ----

// Plays org.freedesktop.Notifications on its own connection to the bus.
class FakeNotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // One Notify call's arguments, with hints left out.
  struct Notification {
    QString app, icon, summary, body;
    uint replaces = 0;
    QStringList actions;
    int timeout = 0;
  };
  std::vector<Notification> notified;
  std::vector<uint> closed;
  // The service hands out ids starting at 100, so the first new notification is 100 and the next
  // one is 101.
  uint nextId = 100;

 public slots:
  // The parameters follow the freedesktop Notify call. A nonzero replaces id is returned as it is,
  // to update that notification. Otherwise the next id is returned: the first Notify with replaces
  // 0 gets 100, and a later one with replaces 100 gets 100 again.
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout) {
    Q_UNUSED(hints);
    notified.push_back({app, icon, summary, body, replaces, actions, timeout});
    return replaces != 0 ? replaces : nextId++;
  }
  void CloseNotification(uint id) { closed.push_back(id); }
};

// The fake service uses its own connection, named "fake-service". The shell's session-bus calls
// therefore reach it over the bus, as they would reach a desktop service.
class DesktopNotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QDBusConnection::sessionBus().isConnected()) {
      GTEST_SKIP() << "no session bus; the shell_tests.session_bus entry runs this under one";
    }
    bus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-service")));
    ASSERT_TRUE(bus_->isConnected());
    ASSERT_TRUE(bus_->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service_,
                                     QDBusConnection::ExportAllSlots));
    // The service name is taken only after the object is exported, so calls to the name find the
    // object.
    ASSERT_TRUE(bus_->registerService(QStringLiteral("org.freedesktop.Notifications")));
  }
  void TearDown() override {
    // The bubble is removed while the fake service is still on the bus, so any closing call it
    // sends is still answered.
    RemoveNotificationBubble();
    if (bus_) {
      bus_->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
      bus_->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
      bus_.reset();
      QDBusConnection::disconnectFromBus(QStringLiteral("fake-service"));
    }
  }

  // Sends a signal from the service's path and interface, as the desktop would send one, for
  // example ActionInvoked with an id and an action key.
  void Emit(const QString& signal, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), signal);
    message.setArguments(arguments);
    bus_->send(message);
  }

  // Declared before bus_, so it is destroyed after the connection that exports it.
  FakeNotificationService service_;
  std::unique_ptr<QDBusConnection> bus_;
};

// The screen is never shown. Its in-bar bubble widget still exists, and it must stay hidden while
// the desktop shows the bubble.
TEST_F(DesktopNotificationTest, TheDesktopShowsTheBubbleWithAHideActionAndReplacesIt) {
  DeviceScreen screen;
  ShowNotificationBubble(3, kHtml);
  ASSERT_TRUE(test::WaitFor([&] { return CurrentNotificationBubble() == BubbleState::kDesktop; }));
  ASSERT_EQ(service_.notified.size(), 1u);
  const auto& first = service_.notified[0];
  EXPECT_EQ(first.app, "Nubrel");
  EXPECT_EQ(first.summary, "Nubrel");
  EXPECT_EQ(first.body, "3 new messages");
  EXPECT_EQ(first.replaces, 0u);
  EXPECT_EQ(first.actions, (QStringList{"hide", "Hide"}));
  EXPECT_EQ(first.timeout, kBubbleDurationMs);
  EXPECT_TRUE(screen.findChild<QWidget*>(QStringLiteral("notificationBubble"))->isHidden());

  // One at a time: the next replaces it in place.
  ShowNotificationBubble(5, HtmlFor(5));
  ASSERT_TRUE(test::WaitFor([&] { return service_.notified.size() == 2; }));
  // The second bubble carries the first one's id, 100, so the desktop replaces it instead of
  // adding a second notification.
  EXPECT_EQ(service_.notified[1].replaces, 100u);
  EXPECT_EQ(service_.notified[1].body, "5 new messages");
  ASSERT_TRUE(test::WaitFor([&] { return CurrentNotificationBubble() == BubbleState::kDesktop; }));

  // Choosing "Hide" on the desktop removes it.
  Emit(QStringLiteral("ActionInvoked"), {uint(100), QStringLiteral("hide")});
  EXPECT_TRUE(test::WaitFor([&] { return CurrentNotificationBubble() == BubbleState::kNone; }));
  // After the action, the shell also closes notification 100 itself.
  EXPECT_TRUE(test::WaitFor([&] { return !service_.closed.empty(); }));
  EXPECT_EQ(service_.closed.back(), 100u);
}

TEST_F(DesktopNotificationTest, RemoveClosesItAndTheDesktopClosingItIsHeard) {
  ShowNotificationBubble(3, kHtml);
  ASSERT_TRUE(test::WaitFor([&] { return CurrentNotificationBubble() == BubbleState::kDesktop; }));
  RemoveNotificationBubble();
  EXPECT_TRUE(test::WaitFor([&] { return service_.closed == std::vector<uint>{100}; }));
  EXPECT_EQ(CurrentNotificationBubble(), BubbleState::kNone);

  ShowNotificationBubble(3, kHtml);
  ASSERT_TRUE(test::WaitFor([&] { return CurrentNotificationBubble() == BubbleState::kDesktop; }));
  // Id 101 is the one the second Notify was given. The desktop closing that notification must
  // clear the state without any call back to the service.
  Emit(QStringLiteral("NotificationClosed"), {uint(101), uint(1)});
  EXPECT_TRUE(test::WaitFor([&] { return CurrentNotificationBubble() == BubbleState::kNone; }));
  // The short wait gives any stray CloseNotification time to arrive before the count is checked.
  QTest::qWait(50);
  EXPECT_EQ(service_.closed.size(), 1u);  // it was gone already; nothing more to close
}

TEST_F(DesktopNotificationTest, ABubbleReplacedBeforeTheDesktopAnsweredLeavesOnlyTheNewOne) {
  ShowNotificationBubble(3, kHtml);
  // The first Notify got 100. The second was sent before that answer arrived, so it could not
  // replace it and got 101 instead. When the late answer came, notification 100 was closed.
  ShowNotificationBubble(4, HtmlFor(4));  // before the first answer came
  ASSERT_TRUE(test::WaitFor([&] { return CurrentNotificationBubble() == BubbleState::kDesktop; }));
  ASSERT_TRUE(test::WaitFor([&] { return service_.closed.size() == 1; }));
  EXPECT_EQ(service_.notified.size(), 2u);
  EXPECT_EQ(service_.closed[0], 100u);  // the first one's, closed when its answer came late
}

TEST_F(DesktopNotificationTest, WithNoServiceOnTheBusTheBarShowsIt) {
  // The bus stays connected, but nobody owns the service name, so the bubble falls back to the bar
  // and Notify is never called.
  bus_->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  DeviceScreen screen;
  screen.show();
  ShowNotificationBubble(3, kHtml);
  EXPECT_TRUE(test::WaitFor([&] { return CurrentNotificationBubble() == BubbleState::kInBar; }));
  EXPECT_TRUE(service_.notified.empty());
  auto* label = screen.findChild<QLabel*>(QStringLiteral("bubbleText"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "3 new messages");
}

}  // namespace
}  // namespace shell

#include "notification_bubble_test.moc"
