// The Options dialog and its pages, opened through the main window's own "Options..." command on
// a throw-away device: values typed into each checked field with the message each refusal shows
// and the setting that results, the nearest entry a list selects, OK against Cancel, the hours
// dialog, and what the main window does after the dialog (the list laid out again, the updater
// registered again, the relocation question). Screenshots of the menu and every page.
#define QTEST_QPA_MOUSE_HANDLING
#include "ui/options_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <vector>

#include "core/help.h"
#include "core/settings.h"
#include "platform/case_fold.h"
#include "platform/device.h"
#include "platform/device_time.h"
#include "platform/files.h"
#include "platform/notifications.h"
#include "platform/processes.h"
#include "retrieval/update_schedule.h"
#include "subscriptions/channel_ids.h"
#include "ui/dialog_layout.h"
#include "ui/dialogs.h"
#include "ui/display_list.h"
#include "ui/main_menus.h"
#include "ui/main_window_fixture.h"
#include "ui/row_painter.h"
#include "ui/themes.h"
#include "ui/ui_test_support.h"

namespace nubrel::testing {
namespace {

using Step = std::function<void(DialogPage&)>;

// The fixture opens every dialog through the main window and drives it with the pen and the keys
// from timers, because each dialog runs modally and blocks the call that opens it. Refusals and
// questions are caught by a message-box hook, and the replies come from yesTo_.
class OptionsDialogsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // Registering the updater needs neither a running notification service nor the updater.
    platform::SetNotifyServiceLauncher([] { return platform::kErrorSuccess; });
    // Registering the updater then runs a command that just succeeds.
    platform::SetHostToolOverride("NubrelUpdate", "/bin/true");
    // The hook records the text and flags of every box. A Yes/No or Yes/No/Cancel question is
    // answered Yes only if its exact text is in yesTo_. Any other box must carry exactly kMbOk and
    // is answered with OK.
    shell::SetMessageBoxHook([this](std::u16string_view text, uint32_t flags) {
      messages_.push_back(FromU16(text));
      flags_.push_back(flags);
      // Masking keeps only the button bits, so a question still matches here whatever icon it
      // carries.
      const uint32_t buttons = flags & shell::kMbButtonsMask;
      if (buttons == shell::kMbYesNo || buttons == shell::kMbYesNoCancel) {
        const QString question = FromU16(text);
        return yesTo_.contains(question) ? shell::kIdYes : shell::kIdNo;
      }
      EXPECT_EQ(flags, shell::kMbOk) << "a refusal has only OK and no icon";
      return shell::kIdOk;
    });
    // A dialog a broken test leaves open is cancelled, so that the test fails and ends.
    watchdog_.setInterval(15000);
    // Every 15 s a modal page still on top is cancelled and the test fails, so a step that never
    // closes its dialog cannot hang the run.
    QObject::connect(&watchdog_, &QTimer::timeout, screen_, [this] {
      if (auto* page = screen_->TopPage(); page && page->IsModal()) {
        ADD_FAILURE() << "a dialog was left open: " << screen_->ShownTitle().toStdString();
        page->EndModal(shell::kIdCancel);
      }
    });
    watchdog_.start();
  }

  // This undoes each override from SetUp before the base fixture tears the window down.
  void TearDown() override {
    watchdog_.stop();
    platform::SetHostToolOverride("NubrelUpdate", "");
    platform::SetNotifyServiceLauncher({});
    platform::CloseNotifyDatabase();
    MainWindowTest::TearDown();
  }

  // Runs `step` on the dialog on top of the screen once it is up and painted.
  void OnNextDialog(Step step) {
    // The 50 ms timer fires inside the modal loop of the dialog that the caller opens next.
    // OnNextDialog must therefore be called before the tap or command that opens the dialog, since
    // that call returns only once the dialog has closed.
    QTimer::singleShot(50, screen_, [this, step = std::move(step)] {
      auto* page = dynamic_cast<DialogPage*>(screen_->TopPage());
      if (!page) {
        ADD_FAILURE() << "no dialog is up";
        return;
      }
      step(*page);
    });
  }

  // The pen on a control: down and up on its middle, scrolled into view first.
  static void Tap(DialogPage& page, int id) {
    DialogControl* control = page.Control(id);
    ASSERT_NE(control, nullptr) << id;
    // The page scrolls to one control height above the control's top, so the control is in view
    // before the click lands on its centre.
    page.ScrollTo(control->placed.top() - control->placed.height());
    QTest::mouseClick(control->widget, Qt::LeftButton, {}, control->widget->rect().center());
  }

  // Replaces the text of an edit, an up-down or an editable list by typing.
  static void Type(DialogPage& page, int id, const QString& text) {
    QWidget* field = page.ControlWidget(id);
    ASSERT_NE(field, nullptr) << id;
    field->setFocus();
    // An editable list is typed into through its line edit. Selecting all first means the Delete
    // key clears whatever the field held, so an empty `text` leaves the field empty.
    if (auto* combo = qobject_cast<QComboBox*>(field)) field = combo->lineEdit();
    if (auto* spin = dynamic_cast<QAbstractSpinBox*>(field)) spin->selectAll();
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    if (!text.isEmpty()) QTest::keyClicks(field, text);
  }

  // F1 and F2 act as the left and right soft keys, which are OK and Cancel on these pages.
  void PressOk() { QTest::keyClick(screen_, Qt::Key_F1); }
  void PressCancel() { QTest::keyClick(screen_, Qt::Key_F2); }

  // Opens the Options dialog with the main window's command; `step` runs on its menu, which it
  // must close. Returns when the main window has acted on what the pages changed.
  void WithOptions(Step step) {
    // The step is scheduled first, because OnCommand runs the menu modally and returns only when
    // it closes. Settle then lets the main window finish reacting.
    OnNextDialog(std::move(step));
    window_->OnCommand(kCmdOptions);
    Settle();
  }

  // Opens a page from the menu with the pen; `step` runs on the page. The menu is closed with
  // its "OK" once the page has gone.
  void WithPage(int button, Step step) {
    // Inside the menu step, the page step is scheduled before the tap, the tap blocks while the
    // page is up, and OK then closes the menu.
    WithOptions([this, button, step = std::move(step)](DialogPage& menu) {
      OnNextDialog(step);
      Tap(menu, button);
      PressOk();
    });
  }

  // Presses the page's OK; a moment later records whether the page is still up (then cancels
  // it) into *stayedOpen.
  void PressOkAndSee(DialogPage& page, bool* stayedOpen) {
    const QString title = FromU16(page.title());
    PressOk();
    QTimer::singleShot(50, screen_, [this, title, stayedOpen] {
      // The main page, the menu and the page.
      *stayedOpen = screen_->ShownTitle() == title && screen_->PageDepth() == 3;
      if (*stayedOpen) PressCancel();
    });
  }

  // A screenshot of the page as the screen is, and one on a phone's screen, where every control
  // must still fit across and show the whole of a label's or box's text.
  void ShootAtBothSizes(DialogPage& page, const QString& name) {
    EXPECT_FALSE(SaveScreenshot(screen_, name).isEmpty());
    const QSize size = screen_->size();
    // The 240 × 320 scaled size stands for the phone. Each placed control must end within the
    // client width and have a width of zero or more. A check box must be at least as wide as its
    // size hint, so its text is not cut. The screen's own size is restored afterwards.
    screen_->resize(shell::Scaled(240), shell::Scaled(320));
    Settle();
    for (const DialogSection& section : page.layout().sections) {
      for (const DialogRow& row : section.rows) {
        for (const DialogControl& control : row.controls) {
          EXPECT_LE(control.placed.right(), page.layout().clientWidth) << control.id;
          EXPECT_GE(control.placed.width(), 0) << control.id;
          if (auto* box = qobject_cast<QCheckBox*>(control.widget)) {
            EXPECT_GE(control.placed.width(), box->sizeHint().width()) << box->text().toStdString();
          }
        }
      }
    }
    EXPECT_FALSE(SaveScreenshot(screen_, name + QStringLiteral("_phone")).isEmpty());
    screen_->resize(size);
    Settle();
  }

  std::vector<platform::TimedStart> UpdaterStarts() {
    std::vector<platform::TimedStart> starts;
    EXPECT_EQ(platform::ListTimedStarts(starts), platform::kErrorSuccess);
    // Only the timed starts whose program is the updater are kept, so starts of other programs do
    // not affect the counts.
    std::erase_if(starts, [](const platform::TimedStart& start) {
      return !platform::SameDeviceName(start.program, UpdaterLocation());
    });
    return starts;
  }

  QStringList messages_;
  std::vector<uint32_t> flags_;
  // Matched as whole texts against the question shown.
  QStringList yesTo_;  // questions answered Yes (the others No)
  QTimer watchdog_;
};

// Turns a string number into its text, so that expected messages can be compared with those the
// hook recorded.
QString Str(int number) { return StringText(number); }

// ---- The menu ----

TEST_F(OptionsDialogsTest, TheMenuListsThePagesAndItsKeysCloseItChangingNothing) {
  bool seen = false;
  // `seen` proves that the step ran at all. Had the menu never opened, the step would have been
  // skipped silently.
  WithOptions([&](DialogPage& menu) {
    seen = true;
    EXPECT_EQ(screen_->ShownTitle(), QStringLiteral("Options"));
    EXPECT_EQ(FromU16(menu.softKeys().left.caption), QStringLiteral("OK"));
    EXPECT_EQ(FromU16(menu.softKeys().right.caption), QStringLiteral("Cancel"));
    const std::vector<std::pair<int, QString>> buttons = {
        {kOptionsAppearanceButton, "Appearance"}, {kOptionsDisplayButton, "Display"}, {kOptionsBehaviorButton, "Behavior"},
        {kOptionsRetrievalButton, "Retrieval"}, {kOptionsItemsButton, "Items"},
        {kOptionsPodcastsButton, "Podcasts"},   {kOptionsWebButton, "Web"},
        {kOptionsProxyButton, "Proxy"},         {kOptionsKeywordsButton, "Keywords"}};
    for (const auto& [id, text] : buttons) {
      auto* button = qobject_cast<QAbstractButton*>(menu.ControlWidget(id));
      ASSERT_NE(button, nullptr) << text.toStdString();
      EXPECT_EQ(button->text(), text);
    }
    EXPECT_FALSE(SaveScreenshot(screen_, QStringLiteral("options_menu")).isEmpty());
    // Keywords opens the Keywords dialog above the menu; Back closes it and the menu stays.
    QString keywordsTitle;
    int keywordsDepth = 0;
    // The timer is set before the tap because the tap blocks while the Keywords dialog runs. It
    // records that dialog's title and depth, then presses Back on whatever has the focus.
    QTimer::singleShot(50, screen_, [&] {
      keywordsTitle = screen_->ShownTitle();
      keywordsDepth = screen_->PageDepth();
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClick(focus ? focus : screen_, Qt::Key_Escape);  // the Back key
    });
    Tap(menu, kOptionsKeywordsButton);
    EXPECT_EQ(keywordsTitle, QStringLiteral("Keywords"));
    // A depth of 3 means the Keywords dialog sat above the menu; a depth of 2 after Back means
    // only it closed.
    EXPECT_EQ(keywordsDepth, 3);
    EXPECT_EQ(screen_->PageDepth(), 2) << "the main page and the menu";
    PressCancel();
  });
  EXPECT_TRUE(seen);
  EXPECT_EQ(screen_->PageDepth(), 1);
  EXPECT_TRUE(messages_.isEmpty());
}

// ---- Help ----

// The shipped help, where the program's folder holds it on a device (a test device's own
// program folder, or the source tree's data folder itself).
void InstallShippedHelp() {
  // NUBREL_TEST_DIR locates the source tree, so the shipped help is read from its data folder.
  const std::filesystem::path shipped = NUBREL_TEST_DIR "/../../data/Nubrel Help.htm";
  const std::filesystem::path installed = platform::Device().programFolder + "/Nubrel Help.htm";
  // When the program folder is the data folder itself, the two paths name one file. Copying a file
  // onto itself is an error for std::filesystem::copy_file, so the copy is skipped.
  if (std::filesystem::exists(installed) && std::filesystem::equivalent(shipped, installed)) return;
  std::filesystem::copy_file(shipped, installed, std::filesystem::copy_options::overwrite_existing);
}

std::vector<std::u16string>& HelpShown() {
  // The viewer given to SetHelpViewer captures nothing, so what it records lives in this static;
  // it is cleared before use.
  static std::vector<std::u16string> shown;
  return shown;
}

// The help key on the menu and on each page opens the shipped help at that page's topic, from
// whatever field has the focus, and leaves the page up with nothing stored.
TEST_F(OptionsDialogsTest, TheHelpKeyOnTheMenuAndEveryPageOpensItsTopic) {
  const std::pair<int, const char16_t*> pages[] = {
      {kOptionsAppearanceButton, u"optionsappearance"}, {kOptionsDisplayButton, u"optionsdisplay"},
      {kOptionsBehaviorButton, u"optionsbehavior"},     {kOptionsRetrievalButton, u"optionsretrieval"},
      {kOptionsItemsButton, u"optionsitem"},            {kOptionsPodcastsButton, u"optionspodcast"},
      {kOptionsWebButton, u"optionsweb"},               {kOptionsProxyButton, u"optionsproxy"},
  };
  InstallShippedHelp();
  HelpShown().clear();
  // Each address the help key opens is recorded in order, so `expected` must list the pages in the
  // order they are visited, with the menu last.
  SetHelpViewer([](std::u16string_view address) { HelpShown().emplace_back(address); });
  std::vector<std::u16string> expected;
  for (const auto& [button, topic] : pages) {
    SCOPED_TRACE(platform::ToUtf8(topic));
    // The program folder becomes a file URL, with each space written as %20 and the page's topic
    // after '#', for example "…/Nubrel%20Help.htm#optionsweb".
    expected.push_back(u"file:///Program%20Files/Nubrel/Nubrel%20Help.htm#" + std::u16string(topic));
    WithPage(button, [&](DialogPage& page) {
      QWidget* focus = QApplication::focusWidget();
      // Shift+F1 is sent to the focused field if there is one, else to the page, to show that help
      // works from any field.
      QTest::keyClick(focus ? focus : static_cast<QWidget*>(&page), Qt::Key_F1, Qt::ShiftModifier);
      EXPECT_EQ(screen_->TopPage(), &page) << "the page stays up under its help";
      PressCancel();
    });
  }
  // The menu itself.
  expected.push_back(u"file:///Program%20Files/Nubrel/Nubrel%20Help.htm#options");
  WithOptions([&](DialogPage& menu) {
    QTest::keyClick(&menu, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(screen_->TopPage(), &menu);
    PressCancel();
  });
  SetHelpViewer(nullptr);
  EXPECT_EQ(HelpShown(), expected);
  EXPECT_TRUE(messages_.isEmpty());
}

// ---- Checked fields ----

struct FieldCase {
  const char* name;
  int button;      // the menu's button of the page
  int field;       // the control typed into
  QString typed;
  int unit;        // the unit list's id and the unit chosen (items 0, days 1); 0: none
  int unitChoice;
  int message;     // the refusal's string number; 0: accepted; -1: refused without a message
  std::function<QString()> stored;
  QString expected;  // the setting after the page's OK
};

TEST_F(OptionsDialogsTest, TypedValuesAreRefusedWithTheirMessageOrStored) {
  // Each getter reads back one stored setting as text, so every case can compare it with
  // `expected` the same way.
  auto advance = [] { return QString::number(LinesToAdvance()); };
  auto unread = [] { return FromU16(ExpireUnread()); };
  auto read = [] { return FromU16(ExpireRead()); };
  auto podcasts = [] { return FromU16(EnclosureExpire()); };
  auto web = [] { return FromU16(HtmlExpire()); };
  auto agent = [] { return FromU16(UserAgent()); };
  auto browser = [] { return FromU16(WebBrowser()); };
  const int items = kUnitItems;
  const int days = kUnitDays;
  // Each refused case expects the setting's default after ResetSettings: "1" lines, "15i", "2i",
  // "2d" and "Nubrel". From these rows the unit sets the range: "40" is refused in days yet "31"
  // is taken, while "500" is taken in items and "1000" is refused. The padded " 3 " is stored as
  // "3d", and an empty browser is refused with no message (-1).
  const FieldCase cases[] = {
      {"advance 0", kOptionsBehaviorButton, kBehaviorAdvance, "0", 0, 0, 282, advance, "1"},
      {"advance 21", kOptionsBehaviorButton, kBehaviorAdvance, "21", 0, 0, 282, advance, "1"},
      {"advance letters", kOptionsBehaviorButton, kBehaviorAdvance, "ten", 0, 0, 282, advance, "1"},
      {"advance empty", kOptionsBehaviorButton, kBehaviorAdvance, "", 0, 0, 282, advance, "1"},
      {"advance 20", kOptionsBehaviorButton, kBehaviorAdvance, "20", 0, 0, 0, advance, "20"},
      {"unread 40 days", kOptionsItemsButton, kItemsUnreadEdit, "40", kItemsUnreadUnit, days, 112,
       unread, "15i"},
      {"unread 500 items", kOptionsItemsButton, kItemsUnreadEdit, "500", kItemsUnreadUnit, items, 0,
       unread, "500i"},
      {"unread 5 items", kOptionsItemsButton, kItemsUnreadEdit, "5", kItemsUnreadUnit, items, 0,
       unread, "5i"},
      {"unread 0 items", kOptionsItemsButton, kItemsUnreadEdit, "0", kItemsUnreadUnit, items, 112,
       unread, "15i"},
      {"unread 1000 items", kOptionsItemsButton, kItemsUnreadEdit, "1000", kItemsUnreadUnit, items,
       112, unread, "15i"},
      {"unread letters", kOptionsItemsButton, kItemsUnreadEdit, "seven", kItemsUnreadUnit, items,
       112, unread, "15i"},
      {"unread 31 days", kOptionsItemsButton, kItemsUnreadEdit, "31", kItemsUnreadUnit, days, 0,
       unread, "31d"},
      {"read 32 days", kOptionsItemsButton, kItemsReadEdit, "32", kItemsReadUnit, days, 112, read,
       "15i"},
      {"read 999 items", kOptionsItemsButton, kItemsReadEdit, "999", kItemsReadUnit, items, 0, read,
       "999i"},
      {"podcasts 1000 items", kOptionsPodcastsButton, kPodcastsLimitEdit, "1000",
       kPodcastsLimitUnit, items, 112, podcasts, "2i"},
      {"podcasts 3 days", kOptionsPodcastsButton, kPodcastsLimitEdit, " 3 ", kPodcastsLimitUnit,
       days, 0, podcasts, "3d"},
      {"web 0 days", kOptionsWebButton, kWebLimitEdit, "0", 0, 0, 112, web, "2d"},
      {"web 32 days", kOptionsWebButton, kWebLimitEdit, "32", 0, 0, 112, web, "2d"},
      {"web letters", kOptionsWebButton, kWebLimitEdit, "x7", 0, 0, 112, web, "2d"},
      {"web 31 days", kOptionsWebButton, kWebLimitEdit, "31", 0, 0, 0, web, "31"},
      {"user agent empty", kOptionsWebButton, kWebUserAgent, "", 0, 0, 197, agent, "Nubrel"},
      {"user agent typed", kOptionsWebButton, kWebUserAgent, "Reader/2.0 (test)", 0, 0, 0, agent,
       "Reader/2.0 (test)"},
      {"browser empty", kOptionsWebButton, kWebBrowser, "", 0, 0, -1, browser,
       "\\windows\\iexplore.exe"},
      {"browser typed", kOptionsWebButton, kWebBrowser, "\\Program Files\\Opera\\opera.exe", 0, 0,
       0, browser, "\\Program Files\\Opera\\opera.exe"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings are reset for each case, so a refused value leaves the default and no earlier case
    // leaks in.
    ResetSettings();
    messages_.clear();
    bool stayedOpen = false;
    WithPage(c.button, [&](DialogPage& page) {
      if (c.unit != 0) {
        auto* unit = qobject_cast<QComboBox*>(page.ControlWidget(c.unit));
        ASSERT_NE(unit, nullptr);
        unit->setCurrentIndex(c.unitChoice);
      }
      Type(page, c.field, c.typed);
      PressOkAndSee(page, &stayedOpen);
    });
    // Only a positive string number expects a message. With -1 no message is expected, yet
    // stayedOpen is still expected, since -1 is not 0.
    const QStringList expectedMessages =
        c.message > 0 ? QStringList{Str(c.message)} : QStringList{};
    EXPECT_EQ(messages_, expectedMessages);
    EXPECT_EQ(stayedOpen, c.message != 0);
    EXPECT_EQ(c.stored(), c.expected);
    // A depth of 1 shows that both the page and the menu were closed.
    EXPECT_EQ(screen_->PageDepth(), 1);
  }
}

// One OK with two bad fields shows both refusals. The valid check-box change is then dropped as
// well, so a page is stored either whole or not at all.
TEST_F(OptionsDialogsTest, EveryRefusedValueOfAPageIsToldAndNothingOfThePageIsStored) {
  bool stayedOpen = false;
  WithPage(kOptionsItemsButton, [&](DialogPage& page) {
    Type(page, kItemsUnreadEdit, "0");
    Type(page, kItemsReadEdit, "abc");
    // The box is checked in code rather than tapped; either way, a refused page must not store it.
    qobject_cast<QCheckBox*>(page.ControlWidget(kItemsNoImages))->setChecked(true);
    PressOkAndSee(page, &stayedOpen);
  });
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(messages_, (QStringList{Str(112), Str(112)}));
  EXPECT_TRUE(CacheItemImage()) << "the valid box is not stored either";
  EXPECT_EQ(ExpireUnread(), u"15i");
}

TEST_F(OptionsDialogsTest, TheUnitListGivesTheUpDownItsRange) {
  // The setting starts at 30 days. Two Up presses stop at 31, the days limit. Switching to items
  // raises the limit to 999, so one more Up gives 32, stored as "32i".
  ASSERT_TRUE(SetExpireUnread(u"30d", false));
  WithPage(kOptionsItemsButton, [&](DialogPage& page) {
    auto* edit = dynamic_cast<UpDownEdit*>(page.ControlWidget(kItemsUnreadEdit));
    auto* unit = qobject_cast<QComboBox*>(page.ControlWidget(kItemsUnreadUnit));
    ASSERT_TRUE(edit && unit);
    EXPECT_EQ(edit->text(), QStringLiteral("30"));
    EXPECT_EQ(unit->currentText(), QStringLiteral("days"));
    EXPECT_EQ(edit->maximum(), 31);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("31")) << "the arrows stop at the unit's end";
    unit->setCurrentIndex(kUnitItems);
    EXPECT_EQ(edit->maximum(), 999);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("32"));
    PressOk();
  });
  EXPECT_EQ(ExpireUnread(), u"32i");
  EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(OptionsDialogsTest, ProxyTextsAreStoredAsEnteredUpTo255CharactersAndEmptyClears) {
  ASSERT_TRUE(SetProxyUser(u"someone", false));
  // At 300 characters the server text is longer than the 255 that are kept.
  const QString longServer = QString(300, QLatin1Char('p'));
  WithPage(kOptionsProxyButton, [&](DialogPage& page) {
    EXPECT_EQ(qobject_cast<QLineEdit*>(page.ControlWidget(kProxyUser))->text(), "someone");
    EXPECT_EQ(qobject_cast<QLineEdit*>(page.ControlWidget(kProxyPassword))->echoMode(),
              QLineEdit::Password);
    Tap(page, kProxyEnabled);
    Type(page, kProxyUser, "");
    Type(page, kProxyPassword, " pass word ");
    Type(page, kProxyServer, longServer);
    PressOk();
  });
  EXPECT_TRUE(ProxyEnabled());
  EXPECT_EQ(ProxyUser(), u"");
  EXPECT_EQ(ProxyPassword(), u" pass word ");
  // Only the first 255 characters are stored. The password keeps its spaces, and the emptied user
  // clears the stored "someone".
  EXPECT_EQ(ProxyAddress(), ToU16(longServer.left(255)));
  EXPECT_TRUE(messages_.isEmpty());
}

// ---- Lists ----

TEST(OptionsTablesTest, NearestIndexTakesTheFirstOfEquallyNearEntries) {
  const struct {
    int32_t value;
    int index;
  } seconds[] = {{0, 0}, {3, 2}, {4, 3}, {-1, 8}, {-7, 8}, {45, 6}, {60, 7}, {61, 7}, {8, 4},
                 {7, 3}};
  for (const auto& c : seconds) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(NearestIndex(kSecondsTable, c.value), c.index);
  }
  // An empty table has no nearest entry and gives -1.
  EXPECT_EQ(NearestIndex(kIntervalsTable, 1440), 7);
  EXPECT_EQ(NearestIndex(kIntervalsTable, 200), 4);  // 3 hours
  EXPECT_EQ(NearestIndex(kIntervalsTable, 210), 4);  // as near 3 as 4 hours: the first
  EXPECT_EQ(NearestIndex({}, 5), -1);
}

TEST_F(OptionsDialogsTest, ListsOpenOnTheNearestEntryAndOkStoresWhatTheyShow) {
  // After each row is set, the Behavior page must open on the nearest expand entry, and OK stores
  // that entry's value. The Retrieval page shows the nearest interval, but Cancel leaves the exact
  // value set, for example 100 and not the 2 hours shown.
  const struct {
    int32_t expand;
    int32_t interval;
    QString expandShown;
    QString intervalShown;
  } cases[] = {
      {3, 100, "2 seconds", "2 hours"},
      {-1, -1, "never", "¼ hour"},
      {60, 1440, "60 seconds", "24 hours"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expand);
    ASSERT_TRUE(SetExpandReadInterval(c.expand, false));
    ASSERT_TRUE(SetCheckNewInterval(c.interval, false));
    WithPage(kOptionsBehaviorButton, [&](DialogPage& page) {
      EXPECT_EQ(qobject_cast<QComboBox*>(page.ControlWidget(kBehaviorExpand))->currentText(),
                c.expandShown);
      PressOk();
    });
    // The stored value is the one from the table, not the value set: 3 becomes the value of the "2
    // seconds" entry.
    EXPECT_EQ(ExpandReadInterval(), kSecondsTable[NearestIndex(kSecondsTable, c.expand)].value);
    WithPage(kOptionsRetrievalButton, [&](DialogPage& page) {
      EXPECT_EQ(qobject_cast<QComboBox*>(page.ControlWidget(kRetrievalEvery))->currentText(),
                c.intervalShown);
      PressCancel();
    });
    EXPECT_EQ(CheckNewInterval(), c.interval) << "Cancel stores nothing";
  }
}

TEST_F(OptionsDialogsTest, TheFolderListHoldsEveryFolderAndTwoOfOneTitleStoreOneId) {
  // A second folder titled "News", below "Tech".
  ChannelNode* tech = Node(u"Tech");
  ASSERT_NE(tech, nullptr);
  ChannelNode* twin = AppendChildNode(tech);
  ASSERT_NE(twin, nullptr);
  ASSERT_TRUE(SetNodeText(twin, kNodeTitle, u"News"));
  // The id is computed from the title alone here, so both folders named "News" get the same id.
  const uint32_t newsId = ComputeChannelId(std::u16string(u"News"), std::nullopt);
  ASSERT_TRUE(SetRetrievalFolder(GetNodeId(Node(u"Empty")), false));
  QStringList shown;
  WithPage(kOptionsRetrievalButton, [&](DialogPage& page) {
    auto* folders = qobject_cast<QComboBox*>(page.ControlWidget(kRetrievalFolder));
    ASSERT_NE(folders, nullptr);
    for (int i = 0; i < folders->count(); ++i) shown << folders->itemText(i);
    EXPECT_EQ(folders->currentText(), QStringLiteral("Empty"));
    // The list shows the folders in pre-order, so index 3 is the twin that sits under "Tech".
    folders->setCurrentIndex(3);  // the second "News"
    PressOk();
  });
  EXPECT_EQ(shown, (QStringList{"My Channels", "News", "Tech", "News", "Empty"}));
  EXPECT_EQ(RetrievalFolder(0), newsId);
  WithPage(kOptionsRetrievalButton, [&](DialogPage& page) {
    auto* folders = qobject_cast<QComboBox*>(page.ControlWidget(kRetrievalFolder));
    // Only the id is stored, so on reopening the list selects the first folder with that id, index
    // 1.
    EXPECT_EQ(folders->currentIndex(), 1) << "the first folder of the stored id";
    folders->setCurrentIndex(0);
    PressOk();
  });
  // Choosing index 0 stores the root's id.
  EXPECT_EQ(RetrievalFolder(0), GetNodeId(root_));
}

// ---- OK and Cancel, and what the main window does after ----

TEST_F(OptionsDialogsTest, DisplayOkStoresAndLaysTheListOutAgainCancelDoesNeither) {
  ChannelNode* alpha = Node(u"Alpha");
  RefreshChannel(alpha);
  window_->ShowNode(alpha);
  Settle();
  // Row 0 is selected and expanded; row 1 is a collapsed item.
  ASSERT_GT(List()->RowCount(), 1);
  // Row 1 must be collapsed, because the collapsed-time box only changes how collapsed rows are
  // laid out.
  ASSERT_FALSE(List()->RowExpanded(1));
  auto rowTexts = [this] {
    QStringList texts;
    if (const DisplayList* row = List()->RowLayout(1)) {
      for (const DisplayOp& op : row->ops()) {
        if (op.kind == DisplayOpKind::kText) texts << op.text;
      }
    }
    return texts;
  };
  const QStringList before = rowTexts();
  ASSERT_GE(before.size(), 2) << "title and time";

  // Each call opens the Display page with the box checked and taps it off. It then presses OK or
  // Cancel, so the only difference between the two runs is which key closes the page.
  auto flipTimeBox = [&](bool ok) {
    WithPage(kOptionsDisplayButton, [&](DialogPage& page) {
      auto* box = qobject_cast<QCheckBox*>(page.ControlWidget(kDisplayCollapsedTime));
      EXPECT_TRUE(box->isChecked());
      Tap(page, kDisplayCollapsedTime);
      EXPECT_FALSE(box->isChecked()) << "a tap toggles the box";
      ok ? PressOk() : PressCancel();
    });
  };
  // Cancel keeps both the setting and the row layout as they were.
  flipTimeBox(false);
  EXPECT_TRUE(ShowCollapsedTime());
  EXPECT_EQ(rowTexts(), before);

  flipTimeBox(true);
  EXPECT_FALSE(ShowCollapsedTime());
  const QStringList after = rowTexts();
  // After OK the row is laid out again: one text op fewer, with the title still first.
  EXPECT_EQ(after.size(), before.size() - 1) << "the time is gone from the collapsed row";
  EXPECT_EQ(after.value(0), before.value(0));
}

TEST_F(OptionsDialogsTest, ChangingAutoOrEveryRegistersTheUpdaterAgainOtherChangesDoNot) {
  ASSERT_TRUE(SetAutoUpdateType(0, false));
  // With auto update off, no updater start may be registered at first, so any start found later
  // comes from the page.
  ASSERT_TRUE(UpdaterStarts().empty());

  // Only "Notify on new items": no new registration.
  WithPage(kOptionsRetrievalButton, [&](DialogPage& page) {
    Tap(page, kRetrievalNotify);
    PressOk();
  });
  EXPECT_FALSE(NotifyNewItems());
  EXPECT_TRUE(UpdaterStarts().empty());

  // "Auto" changed, but cancelled: nothing.
  WithPage(kOptionsRetrievalButton, [&](DialogPage& page) {
    qobject_cast<QComboBox*>(page.ControlWidget(kRetrievalAuto))->setCurrentIndex(2);
    PressCancel();
  });
  EXPECT_EQ(AutoUpdateType(), 0);
  EXPECT_TRUE(UpdaterStarts().empty());

  // "Auto" to "When network available" and "every" to 4 hours: registered again, 4 hours away.
  WithPage(kOptionsRetrievalButton, [&](DialogPage& page) {
    auto* type = qobject_cast<QComboBox*>(page.ControlWidget(kRetrievalAuto));
    EXPECT_EQ(type->currentText(), QStringLiteral("Never auto update"));
    type->setCurrentIndex(2);
    auto* every = qobject_cast<QComboBox*>(page.ControlWidget(kRetrievalEvery));
    every->setCurrentIndex(every->findText(QStringLiteral("4 hours")));
    PressOk();
  });
  EXPECT_EQ(AutoUpdateType(), 2);
  EXPECT_EQ(CheckNewInterval(), 240);
  const std::vector<platform::TimedStart> starts = UpdaterStarts();
  ASSERT_EQ(starts.size(), 1u);
  const platform::FileTime now = platform::CurrentFileTime();
  // One hour in FileTime units: 60 × 60 × 10,000,000 = 36,000,000,000.
  const platform::FileTime hour = 60LL * 60 * 10'000'000;
  // The start must fall within 3 to 4 hours of now. It is at most 4 hours away because it was
  // registered before `now` was read, and the lower bound leaves room for the time that has passed
  // since.
  EXPECT_GT(starts[0].startUtc, now + 3 * hour);
  EXPECT_LE(starts[0].startUtc, now + 4 * hour);

  // The page shows the registered time beside "Auto".
  WithPage(kOptionsRetrievalButton, [&](DialogPage& page) {
    const QString next = qobject_cast<QLabel*>(page.ControlWidget(kRetrievalNextText))->text();
    EXPECT_TRUE(next.startsWith(QStringLiteral("(next "))) << next.toStdString();
    EXPECT_TRUE(next.endsWith(QStringLiteral("am)")) || next.endsWith(QStringLiteral("pm)")));
    PressCancel();
  });
}

TEST_F(OptionsDialogsTest, TheHoursDialogShowsAndStoresTheHourBits) {
  // 0x00F0F0 sets bits 4–7 and 12–15; bit n is the box for hour n.
  ASSERT_TRUE(SetUpdateHours(0x00F0F0u, false));
  auto openHours = [&](const Step& step) {
    WithPage(kOptionsRetrievalButton, [&](DialogPage& page) {
      OnNextDialog(step);
      Tap(page, kRetrievalSchedule);
      PressCancel();  // the Retrieval page: the hours are stored by their own OK
    });
  };
  openHours([&](DialogPage& hours) {
    EXPECT_EQ(screen_->ShownTitle(), QStringLiteral("Only check during"));
    for (int hour = 0; hour < 24; ++hour) {
      auto* box = qobject_cast<QCheckBox*>(hours.ControlWidget(kHoursFirstBox + hour));
      ASSERT_NE(box, nullptr);
      // Each box is checked exactly when its hour's bit is set.
      EXPECT_EQ(box->isChecked(), ((0x00F0F0u >> hour) & 1u) != 0) << hour;
    }
    EXPECT_EQ(qobject_cast<QCheckBox*>(hours.ControlWidget(kHoursFirstBox))->text(), "12AM");
    EXPECT_EQ(qobject_cast<QCheckBox*>(hours.ControlWidget(kHoursFirstBox + 23))->text(), "11PM");
    ShootAtBothSizes(hours, QStringLiteral("options_hours"));
    Tap(hours, kHoursFirstBox + 0);   // on
    Tap(hours, kHoursFirstBox + 4);   // off
    Tap(hours, kHoursFirstBox + 23);  // on
    PressOk();
  });
  // Setting bits 0 and 23 and clearing bit 4 gives 0x80F0E1. Only the hours dialog's own OK stores
  // the bits; the Retrieval page was cancelled.
  EXPECT_EQ(UpdateHours(), (0x00F0F0u | 1u | (1u << 23)) & ~(1u << 4));
  openHours([&](DialogPage& hours) {
    Tap(hours, kHoursFirstBox + 1);
    PressCancel();
  });
  // Cancel in the hours dialog drops the tap on hour 1, so the bits stay 0x80F0E1.
  EXPECT_EQ(UpdateHours(), (0x00F0F0u | 1u | (1u << 23)) & ~(1u << 4));
}

// Only Str(118) is answered Yes, so the folder is created and the relocation question that follows
// is answered No.
TEST_F(OptionsDialogsTest, ANewStorageFolderIsCreatedOnRequestAndLeadsToTheRelocationQuestion) {
  const std::u16string oldList = SubscriptionListPath();
  yesTo_ << Str(118);
  WithPage(kOptionsItemsButton, [&](DialogPage& page) {
    OnNextDialog([&](DialogPage& chooser) {
      EXPECT_EQ(screen_->ShownTitle(), QStringLiteral("Select"));
      Type(chooser, kChooseFolderEdit, "\\My Documents\\Moved");
      PressOk();
    });
    Tap(page, kItemsStorage);
    EXPECT_EQ(dynamic_cast<FolderButton*>(page.ControlWidget(kItemsStorage))->path(),
              QStringLiteral("\\My Documents\\Moved\\"));
    PressOk();
  });
  // Both questions are shown in order: first 118, then 168.
  EXPECT_EQ(messages_, (QStringList{Str(118), Str(168)}));
  EXPECT_EQ(StoragePath(), u"\\My Documents\\Moved\\");
  uint32_t attributes = 0;
  ASSERT_EQ(platform::GetFileAttributes(u"\\My Documents\\Moved", attributes), 0u);
  EXPECT_TRUE(attributes & platform::kFileAttributeDirectory);
  // "No" to reloading: the tree stays and its list is written at the new place.
  EXPECT_EQ(window_->root(), root_);
  // Answering No keeps the tree that is loaded, yet the subscription list is still written under
  // the new storage path.
  EXPECT_TRUE(HostExists(device_.Host(SubscriptionListPath())));
  EXPECT_NE(SubscriptionListPath(), oldList);
}

TEST_F(OptionsDialogsTest, StorageFoldersOutsideTheDeviceOrLeftMissingAreHandled) {
  // The first row's chosen folder leaves the device and is refused with 111 even though creating
  // it is accepted; the page stays open and the default path is kept. In the second row the folder
  // is not created, yet it is still stored, with a trailing backslash, and the page closes.
  const struct {
    const char* name;
    QString chosen;
    bool createIt;
    QStringList messages;
    std::u16string stored;
  } cases[] = {
      {"outside the device", "\\..\\..\\etc", true, {Str(111)}, u"\\My Documents\\Channels\\"},
      {"missing, not created", "\\Nowhere", false, {Str(118)}, u"\\Nowhere\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    messages_.clear();
    yesTo_.clear();
    // 118 is answered Yes only in the row that accepts creating the folder.
    if (c.createIt) yesTo_ << Str(118);
    bool stayedOpen = false;
    WithPage(kOptionsPodcastsButton, [&](DialogPage& page) {
      OnNextDialog([&](DialogPage& chooser) {
        Type(chooser, kChooseFolderEdit, c.chosen);
        PressOk();
      });
      Tap(page, kPodcastsStorage);
      PressOkAndSee(page, &stayedOpen);
    });
    EXPECT_EQ(messages_, c.messages);
    // The page stays open only in the row where the default path is kept.
    EXPECT_EQ(stayedOpen, c.stored == u"\\My Documents\\Channels\\");
    EXPECT_EQ(EnclosureStoragePath(), c.stored);
  }
  // The podcast folder is no channel storage: no relocation question.
  EXPECT_FALSE(messages_.contains(Str(168)));
}

// ---- Deleting everything stored ----

TEST_F(OptionsDialogsTest, DeleteAllAsksFirstAndOnYesDeletesEveryChannelsStoredFiles) {
  ChannelNode* alpha = Node(u"Alpha");
  ChannelNode* gamma = Node(u"Gamma");
  RefreshChannel(alpha);
  RefreshChannel(gamma);
  // Each page's files are written by hand under a refreshed channel, so their existence afterwards
  // shows whether the delete ran.
  const std::string page = device_.Host(HtmlFolderPath(gamma) + u"page.htm");
  const std::string playlist = device_.Host(PlaylistPath(alpha, u".asx"));
  WriteHostFile(page, "<html></html>");
  WriteHostFile(playlist, "<asx version=\"3.0\"></asx>");
  const struct {
    const char* name;
    int button;
    int deleteButton;
    int question;
    std::string file;
  } cases[] = {
      {"web content", kOptionsWebButton, kWebDeleteAll, 249, page},
      {"podcasts", kOptionsPodcastsButton, kPodcastsDeleteAll, 250, playlist},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each page runs twice: first answered No, then Yes.
    for (bool yes : {false, true}) {
      messages_.clear();
      flags_.clear();
      // The delete happens at the tap, before the page is cancelled, so Cancel does not bring the
      // files back.
      yesTo_ = yes ? QStringList{Str(c.question)} : QStringList{};
      WithPage(c.button, [&](DialogPage& page) {
        Tap(page, c.deleteButton);
        EXPECT_EQ(screen_->ShownTitle(), FromU16(page.title())) << "the page stays open";
        PressCancel();
      });
      EXPECT_EQ(messages_, QStringList{Str(c.question)});
      // Whatever the answer, exactly one question is shown, with Yes/No buttons and the question
      // icon.
      EXPECT_EQ(flags_, (std::vector<uint32_t>{shell::kMbYesNo | shell::kMbIconQuestion}));
      EXPECT_EQ(HostExists(c.file), !yes);
    }
  }
}

TEST_F(OptionsDialogsTest, TheBrowserIsChosenAmongTheDevicesProgramsWithItsOwnTitle) {
  // A program file is placed on the device so that the chooser can pick it.
  ASSERT_EQ(platform::CreateFolder(u"\\Program Files\\Browser"), 0u);
  WriteHostFile(device_.Host(std::u16string(u"\\Program Files\\Browser\\browse.exe")), "");
  WithPage(kOptionsWebButton, [&](DialogPage& page) {
    OnNextDialog([&](DialogPage& chooser) {
      EXPECT_EQ(screen_->ShownTitle(), QStringLiteral("Select web browser"));
      Type(chooser, kChooseFolderEdit, "\\Program Files\\Browser\\browse.exe");
      PressOk();
    });
    Tap(page, kWebBrowse);
    EXPECT_EQ(qobject_cast<QLineEdit*>(page.ControlWidget(kWebBrowser))->text(),
              QStringLiteral("\\Program Files\\Browser\\browse.exe"));
    PressOk();
  });
  EXPECT_EQ(WebBrowser(), u"\\Program Files\\Browser\\browse.exe");
}

// ---- Appearance ----

// How many pixels of a picture have exactly the colour (0x00BBGGRR), every second one looked at.
int PixelsOf(const QImage& image, uint32_t color) {
  // The setting is converted with ColorFromSetting first, so that pixels are compared as exact RGB
  // values.
  const QRgb wanted = ColorFromSetting(color).rgb();
  int count = 0;
  // Only every second pixel in each direction is read, about a quarter of the image, so the counts
  // are lower bounds and not exact areas.
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) count += image.pixel(x, y) == wanted ? 1 : 0;
  }
  return count;
}

TEST_F(OptionsDialogsTest, AChosenThemeIsAppliedAtOnceCancelRestoresTheLookFoundAndOkKeepsIt) {
  std::optional<ThemeEntry> night;
  // The shipped "Night" theme is looked up by its shown name.
  for (ThemeEntry& entry : ListThemes()) {
    if (entry.shown == u"Night") night = std::move(entry);
  }
  ASSERT_TRUE(night.has_value()) << "the shipped themes";
  const Theme found = CurrentTheme();
  // The found look must differ from Night; otherwise the Cancel check could not tell the two
  // apart.
  ASSERT_NE(found.background, night->theme.background);

  // Chooses "Night" with the keys; the preview shows it at once.
  auto chooseNight = [&](DialogPage& page) {
    auto* list = qobject_cast<QComboBox*>(page.ControlWidget(kAppearanceTheme));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->itemText(0), QStringLiteral("Current"));
    EXPECT_EQ(list->currentIndex(), 0);
    list->setFocus();
    // The Down key moves through the list until "Night" is shown or the last entry is reached.
    // Moving to an entry applies it at once, as the colour checks that follow show.
    while (list->currentText() != QStringLiteral("Night") && list->currentIndex() + 1 < list->count()) {
      QTest::keyClick(list, Qt::Key_Down);
    }
    ASSERT_EQ(list->currentText(), QStringLiteral("Night"));
    EXPECT_EQ(BackgroundColor(), night->theme.background);
    EXPECT_EQ(ItemBackgroundColor(), night->theme.itemFill);
    Settle();
    const QImage preview = page.ControlWidget(kAppearancePreview)->grab().toImage();
    EXPECT_GT(PixelsOf(preview, night->theme.itemFillSelected), 100);
    EXPECT_GT(PixelsOf(preview, night->theme.itemFill), 100);
  };

  WithPage(kOptionsAppearanceButton, [&](DialogPage& page) {
    chooseNight(page);
    PressCancel();
  });
  // Cancel brings back every value of the look as it was found, and no pixel of Night's background
  // is left on screen.
  EXPECT_EQ(CurrentTheme(), found) << "all of the look's values as the page found them";
  EXPECT_EQ(PixelsOf(screen_->grab().toImage(), night->theme.background), 0);

  WithPage(kOptionsAppearanceButton, [&](DialogPage& page) {
    chooseNight(page);
    PressOk();
  });
  EXPECT_EQ(BackgroundColor(), night->theme.background);
  EXPECT_EQ(SelectedItemBackgroundColor(), night->theme.itemFillSelected);
  EXPECT_EQ(TitleFontColor(), night->theme.titleColorSelected);
  // The main window heard that the display changed: its list is drawn in the new look.
  EXPECT_GT(PixelsOf(screen_->grab().toImage(), night->theme.background), 100);
  DropCachedFonts();
}

TEST_F(OptionsDialogsTest, TheAppearancePageInEveryShippedTheme) {
  WithPage(kOptionsAppearanceButton, [&](DialogPage& page) {
    auto* list = qobject_cast<QComboBox*>(page.ControlWidget(kAppearanceTheme));
    ASSERT_NE(list, nullptr);
    // Index 0 is "Current", followed by at least five shipped themes.
    ASSERT_GE(list->count(), 6) << "Current and the five shipped themes";
    for (int i = 0; i < list->count(); ++i) {
      list->setCurrentIndex(i);
      // The screenshot name is the entry's text in lower case with spaces as underscores, for
      // example "Night" gives options_appearance_night.
      QString name = list->currentText().toLower();
      name.replace(QLatin1Char(' '), QLatin1Char('_'));
      ShootAtBothSizes(page, QStringLiteral("options_appearance_") + name);
    }
    PressCancel();
  });
  DropCachedFonts();
}

// ---- Screenshots ----

TEST_F(OptionsDialogsTest, EveryPageAtTheScaleTheProgramRunsAt) {
  const struct {
    int button;
    QString name;
    std::u16string help;
  } pages[] = {{kOptionsDisplayButton, "options_display", u"optionsdisplay"},
               {kOptionsBehaviorButton, "options_behavior", u"optionsbehavior"},
               {kOptionsRetrievalButton, "options_retrieval", u"optionsretrieval"},
               {kOptionsItemsButton, "options_items", u"optionsitem"},
               {kOptionsPodcastsButton, "options_podcasts", u"optionspodcast"},
               {kOptionsWebButton, "options_web", u"optionsweb"},
               {kOptionsProxyButton, "options_proxy", u"optionsproxy"}};
  for (const auto& shown : pages) {
    SCOPED_TRACE(shown.name.toStdString());
    WithPage(shown.button, [&](DialogPage& page) {
      // Each page's help topic must be the same one the help key test opens for that page.
      EXPECT_EQ(page.helpTopic, shown.help);
      ShootAtBothSizes(page, shown.name);
      PressCancel();
    });
  }
  EXPECT_TRUE(messages_.isEmpty());
}

}  // namespace
}  // namespace nubrel::testing
