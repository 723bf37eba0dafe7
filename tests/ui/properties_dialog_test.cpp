// The channel and folder properties, opened through the main window's own "Properties..."
// command on a loopback-served subscription list: the values each page refuses with its message,
// what OK writes to the subscription list and the state file, that Cancel writes nothing, that a
// renamed or moved channel keeps its stored items, what "Delete All" deletes and what it leaves,
// the folder picker and Contents, and screenshots of every dialog and page.
#define QTEST_QPA_MOUSE_HANDLING
#include "ui/properties_dialog.h"
#include "ui/properties_pages.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "core/string_table.h"
#include "feeds/feed_parser.h"
#include "offline/local_files.h"
#include "shell/notification_bubble.h"
#include "ui/dialog_layout.h"
#include "ui/main_menus.h"
#include "ui/main_window_fixture.h"
#include "ui/ui_test_support.h"

namespace nubrel::testing {
namespace {

// A feed whose two items carry enclosures, for the podcast files.
std::string PodcastFeed(const std::string& base) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Alpha"
      "</title><link>http://127.0.0.1/alpha</link><dc:language xmlns:dc=\"http://purl.org/dc/elements/1.1/\">en-gb</dc:language>"
      "<syn:updateFrequency xmlns:syn=\"http://purl.org/rss/1.0/modules/syndication/\">2"
      "</syn:updateFrequency><syn:updatePeriod "
      "xmlns:syn=\"http://purl.org/rss/1.0/modules/syndication/\">daily</syn:updatePeriod>"
      "<copyright>(c) 2026 Alpha</copyright><description>About Alpha</description><image><url>" +
      base + "/logo.png</url><title>Alpha</title><link>http://127.0.0.1/alpha</link></image>";
  for (int n = 1; n <= 2; ++n) {
    const std::string i = std::to_string(n);
    xml += "<item><title>Episode " + i + "</title><link>http://127.0.0.1/alpha/" + i +
           "</link><guid>alpha-" + i + "</guid><enclosure url=\"" + base + "/episode" + i +
           ".mp3\" length=\"10\" type=\"audio/mpeg\"/><pubDate>Tue, 10 Nov 2026 0" + i +
           ":00:00 GMT</pubDate></item>";
  }
  return xml + "</channel></rss>\n";
}

class PropertiesDialogTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // Each message box's text is appended to messages_ in the order shown, so tests can compare it
    // with the string numbers they expect. A box whose low four flag bits equal kMbYesNo gets
    // answer_, which tests switch to kIdNo to decline. Every other box gets kIdOk.
    shell::SetMessageBoxHook([this](std::u16string_view text, uint32_t flags) {
      messages_.push_back(FromU16(text));
      return (flags & 0xF) == shell::kMbYesNo ? answer_ : shell::kIdOk;
    });
    // The guard is single shot and runs only while OpenProperties is blocked in the modal
    // "Properties..." command, with 60000 ms allowed.
    guard_.setSingleShot(true);
    // When the guard fires, the test records a failure and then ends the top modal page with
    // kIdCancel, then the next, until the top page is not modal or there is none. That way the
    // nested loops return instead of hanging the run.
    QObject::connect(&guard_, &QTimer::timeout, screen_, [this] {
      ADD_FAILURE() << "a dialog was left open";
      while (auto* page = screen_->TopPage()) {
        if (!page->IsModal()) break;
        page->EndModal(shell::kIdCancel);
      }
    });
  }

  // Runs `act` once a dialog titled `title` is on top (polling, so it works at any nesting).
  void Expect(const QString& title, std::function<void(DialogPage&)> act) {
    // The poll timer is parented to screen_ and ticks every 20 ms, so it is checked from whichever
    // event loop is running, however deeply the dialogs are nested.
    auto* poll = new QTimer(screen_);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, screen_, [this, poll, title, act = std::move(act)] {
      auto* page = dynamic_cast<DialogPage*>(screen_->TopPage());
      // Each tick checks that the top page is a DialogPage, is modal and visible, and that the
      // screen's shown title equals `title`; if any of these fails it returns and tries again on
      // the next tick. The title check keeps an Expect for a sub-page from running against its
      // parent.
      if (!page || !page->IsModal() || !page->isVisible() || screen_->ShownTitle() != title) {
        return;
      }
      // The timer is stopped and scheduled for deletion before `act` runs, because `act` may open
      // another modal page and spin a nested loop. Without this, the timer would keep firing
      // inside that loop, and `act` must run exactly once.
      poll->stop();
      poll->deleteLater();
      act(*page);
    });
    poll->start();
  }

  // The main window's "Properties..." on a node shown in its parent's list.
  int OpenProperties(ChannelNode* node, std::function<void(DialogPage&)> act) {
    // The parent is shown so the node is a row in the list, and Settle lets the view update before
    // RowOf looks for that row.
    window_->ShowNode(GetParentNode(node));
    Settle();
    const int row = RowOf(node);
    // If no row is found, the test fails with a message and returns -1 without opening the dialog.
    if (row < 0) {
      ADD_FAILURE() << "the node has no row";
      return -1;
    }
    List()->SelectRow(row, 0);
    // Expect has to be registered before OnCommand, because OnCommand does not return until the
    // dialog has closed. The poll timer runs `act` from inside that modal loop.
    Expect(QStringLiteral("Properties"), std::move(act));
    guard_.start(60000);
    window_->OnCommand(kCmdProperties);
    guard_.stop();
    Settle();
    // The return value is PropertiesResult(). Tests compare it with kPropertiesListFlag,
    // kPropertiesChannelFlag, both or neither, depending on what OK wrote.
    return PropertiesResult();
  }

  // Scrolls the control into view and taps it, as the pen would.
  void Tap(DialogPage& page, int id) {
    // The control is looked up by its id; a missing id ends the helper with a failure that names
    // the id.
    DialogControl* control = page.Control(id);
    ASSERT_NE(control, nullptr) << id;
    // The page is scrolled to 4 units above the control's placed top first, so the click lands on
    // a widget that is in view rather than one scrolled off the page.
    page.ScrollTo(control->placed.top() - 4);
    // The click goes to the middle of the widget, as a single pen tap would.
    QTest::mouseClick(control->widget, Qt::LeftButton, {},
                      QPoint(control->widget->width() / 2, control->widget->height() / 2));
  }
  // Opens a page from its link and runs `act` in it.
  void OnPage(DialogPage& properties, int link, const QString& title,
              std::function<void(DialogPage&)> act) {
    // Expect is registered before the tap, since tapping a link opens the page's modal loop and
    // Tap returns only after that page has closed.
    Expect(title, std::move(act));
    Tap(properties, link);
  }
  void SetChecked(DialogPage& page, int id, bool on) {
    auto* box = dynamic_cast<QCheckBox*>(page.ControlWidget(id));
    ASSERT_NE(box, nullptr) << id;
    // A tap toggles the box, so it is tapped only when its state differs from `on`; the state is
    // then checked in either case.
    if (box->isChecked() != on) Tap(page, id);
    EXPECT_EQ(box->isChecked(), on) << id;
  }
  void Type(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // Select-all and Delete clear the old text through key events, and keyClicks then types each
    // character. The edit therefore receives the same events a user would produce, not a direct
    // setText.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  static QLineEdit* EditOf(DialogPage& page, int id) {
    QWidget* widget = page.ControlWidget(id);
    // A count field wraps a line edit, and its inner edit is returned. Any other widget is cast
    // directly, which gives null when it is not a QLineEdit.
    if (auto* count = dynamic_cast<CountField*>(widget)) return count->edit();
    return dynamic_cast<QLineEdit*>(widget);
  }
  static QComboBox* ComboOf(DialogPage& page, int id) {
    return dynamic_cast<QComboBox*>(page.ControlWidget(id));
  }
  static QString LabelText(DialogPage& page, int id) {
    auto* label = dynamic_cast<QLabel*>(page.ControlWidget(id));
    return label ? label->text() : QStringLiteral("<none>");
  }
  // F1 on the screen acts as OK for the top page and Escape on the top page acts as Back. F2 is
  // used by the tests as the page's second key: "Cancel" on Advanced, and the context menu in the
  // tree pages.
  void Ok() { QTest::keyClick(screen_, Qt::Key_F1); }
  void Back() { QTest::keyClick(screen_->TopPage(), Qt::Key_Escape); }
  // Text loads a string by its number so it can be compared with the texts the message hook
  // recorded.
  static QString Text(int number) { return FromU16(LoadStringText(number)); }

  // Both files are read from the host copy that device_.Host maps each device path to, so the
  // tests see exactly what was written.
  std::string ListFile() { return ReadHostFile(device_.Host(SubscriptionListPath())); }
  std::string StateFile(ChannelNode* node) { return ReadHostFile(device_.Host(StateFilePath(node))); }
  // The subscription list's outline of a title, from "<outline text=" to its end.
  std::string OutlineOf(const std::string& title) {
    const std::string list = ListFile();
    // The search is for the exact opening `<outline text="title"`, so the title must be given as
    // stored: with its XML escapes, for example "Alpha &amp; Omega".
    const size_t at = list.find("<outline text=\"" + title + "\"");
    if (at == std::string::npos) return {};
    // The result runs up to the first '>' after the match, which gives the outline's attribute
    // text. If no '>' follows, npos minus `at` is large and substr takes the rest of the file.
    return list.substr(at, list.find('>', at) - at);
  }

  // Texts of every message box shown, in order; tests clear it when they need one step's messages
  // alone.
  std::vector<QString> messages_;
  // The answer to Yes/No boxes; it starts as kIdYes.
  int answer_ = shell::kIdYes;
  QTimer guard_;
};

// ---- What each page refuses, and with which message ----

struct FieldCase {
  const char* name;
  int link;                // the page's link in the channel dialog
  const char* page;        // its title
  std::vector<int> boxes;  // check boxes ticked first
  int unitCombo;           // a unit list to set, or 0
  // The index chosen in unitCombo. In these cases 0 counts items and 1 counts days.
  int unitIndex;
  // The id of the edit (or count field) that `typed` goes into.
  int field;
  // A null value means ten thousand '7' characters are typed instead, to test an over-long entry.
  const char* typed;
  std::vector<int> messages;  // string numbers shown, in order; empty: accepted
  // A null value marks a row whose page must refuse the entry and stay open.
  std::function<bool(ChannelNode*)> stored;  // what an accepted value left in the channel
};

// All rows run inside one opening of Alpha's properties. Each row opens its page, enters the value
// and presses OK, and the main dialog is closed with OK only after the last row.
TEST_F(PropertiesDialogTest, EachPageRefusesInvalidValuesWithItsMessageAndStoresValidOnes) {
  // `text` compares an optional-text getter's result with the wanted string. An unset value never
  // equals it.
  const auto text = [](ChannelNode* n, OptionalText (*get)(ChannelNode*), const char16_t* want) {
    return get(n) == std::u16string(want);
  };
  // The stored form is the count followed by a unit letter. For example, 999 with unit 0 is stored
  // as "999i" while 1000 is refused, and 31 with unit 1 is stored as "31d" while 32 is refused. A
  // podcast size of 512 is accepted and 513 brings message 199. A web depth of 2 shows only 251
  // and is kept, while 3 shows 251 and then 309.
  const std::vector<FieldCase> cases = {
      {"items: letters", kPropItems, "Items", {kItemsOverrideExpire}, 0, 0, kItemsUnreadCount,
       "abc", {112}, nullptr},
      {"items: empty", kPropItems, "Items", {kItemsOverrideExpire}, 0, 0, kItemsUnreadCount, "",
       {112}, nullptr},
      {"items: zero", kPropItems, "Items", {kItemsOverrideExpire}, 0, 0, kItemsReadCount, "0",
       {112}, nullptr},
      {"items: 1000 items", kPropItems, "Items", {kItemsOverrideExpire}, kItemsUnreadUnit, 0,
       kItemsUnreadCount, "1000", {112}, nullptr},
      {"items: 32 days", kPropItems, "Items", {kItemsOverrideExpire}, kItemsUnreadUnit, 1,
       kItemsUnreadCount, "32", {112}, nullptr},
      {"items: 999 items", kPropItems, "Items", {kItemsOverrideExpire}, kItemsUnreadUnit, 0,
       kItemsUnreadCount, "999", {},
       [&](ChannelNode* n) { return text(n, GetExpireUnread, u"999i"); }},
      {"items: 31 days", kPropItems, "Items", {kItemsOverrideExpire}, kItemsReadUnit, 1,
       kItemsReadCount, "31", {},
       [&](ChannelNode* n) { return text(n, GetExpireRead, u"31d"); }},
      {"podcasts: 513 MB", kPropPodcasts, "Podcasts", {kPodRetrieve, kPodSizeBox}, 0, 0, kPodSize,
       "513", {199}, nullptr},
      {"podcasts: size in letters", kPropPodcasts, "Podcasts", {kPodRetrieve, kPodSizeBox}, 0, 0,
       kPodSize, "1x", {199}, nullptr},
      {"podcasts: negative size", kPropPodcasts, "Podcasts", {kPodRetrieve, kPodSizeBox}, 0, 0,
       kPodSize, "-1", {199}, nullptr},
      {"podcasts: 512 MB", kPropPodcasts, "Podcasts", {kPodRetrieve, kPodSizeBox}, 0, 0, kPodSize,
       "512", {}, [](ChannelNode* n) { return GetEnclosureSizeLimitMB(n) == 512; }},
      {"podcasts: limit 0", kPropPodcasts, "Podcasts", {kPodOverride}, 0, 0, kPodLimit, "0",
       {112}, nullptr},
      {"podcasts: limit 32 days", kPropPodcasts, "Podcasts", {kPodOverride}, kPodUnit, 1,
       kPodLimit, "32", {112}, nullptr},
      {"podcasts: limit 3 items", kPropPodcasts, "Podcasts", {kPodOverride}, kPodUnit, 0,
       kPodLimit, "3", {},
       [&](ChannelNode* n) { return text(n, GetExpireEnclosures, u"3i"); }},
      {"web: depth 3 (warned first)", kPropWeb, "Web", {kWebCache}, 0, 0, kWebDepth, "3",
       {251, 309}, nullptr},
      {"web: depth in letters", kPropWeb, "Web", {kWebCache}, 0, 0, kWebDepth, "two", {309},
       nullptr},
      {"web: depth 2 (warned)", kPropWeb, "Web", {kWebCache}, 0, 0, kWebDepth, "2", {251},
       [](ChannelNode* n) { return GetCacheDepth(n) == 2 && GetCacheHtml(n) == 1; }},
      {"web: limit 32 days", kPropWeb, "Web", {kWebOverride}, 0, 0, kWebLimit, "32", {112},
       nullptr},
      {"web: limit of 10,000 characters", kPropWeb, "Web", {kWebOverride}, 0, 0, kWebLimit,
       nullptr, {112}, nullptr},
      {"web: limit 31 days", kPropWeb, "Web", {kWebOverride}, 0, 0, kWebLimit, "31", {},
       [&](ChannelNode* n) { return text(n, GetExpireHtml, u"31d"); }},
  };
  ChannelNode* alpha = Node(u"Alpha");
  ASSERT_NE(alpha, nullptr);
  OpenProperties(alpha, [&](DialogPage& properties) {
    for (const FieldCase& row : cases) {
      SCOPED_TRACE(row.name);
      // Cleared for each row, so messages_ holds only that row's boxes.
      messages_.clear();
      // The state file is read before the row, so a refused row can be checked to have left it
      // byte for byte unchanged.
      const std::string stateBefore = StateFile(alpha);
      bool stayedOpen = false;
      bool looked = false;
      OnPage(properties, row.link, QString::fromLatin1(row.page), [&](DialogPage& page) {
        for (int box : row.boxes) SetChecked(page, box, true);
        // The unit is set directly with setCurrentIndex before the count is typed, because the
        // count's limits depend on the unit.
        if (row.unitCombo) ComboOf(page, row.unitCombo)->setCurrentIndex(row.unitIndex);
        Type(EditOf(page, row.field),
             row.typed ? QString::fromLatin1(row.typed) : QString(10000, QLatin1Char('7')));
        Ok();
        // Once OK's work is done: a page that closed has left the screen by then.
        QPointer<DialogPage> open(&page);
        // This check runs 50 ms after OK. If the page is still the modal top page, it refused the
        // value, and Back closes it so the next row starts from the properties page again.
        // `looked` releases the SpinUntil wait.
        QTimer::singleShot(50, screen_, [&, open] {
          stayedOpen = open && open->IsModal() && screen_->TopPage() == open;
          if (stayedOpen) Back();
          looked = true;
        });
      });
      // SpinUntil keeps processing events until the timer has run, because an accepted page
      // returns from OnPage before that check fires.
      ASSERT_TRUE(SpinUntil([&] { return looked; }));
      std::vector<QString> expected;
      for (int number : row.messages) expected.push_back(Text(number));
      EXPECT_EQ(messages_, expected);
      const bool refused = row.stored == nullptr;
      // A page must stay open exactly when the row expects a refusal; the messages alone do not
      // show this, since an accepted depth of 2 still shows a warning.
      EXPECT_EQ(stayedOpen, refused);
      if (refused) {
        EXPECT_EQ(StateFile(alpha), stateBefore);
      } else {
        // For an accepted row, what the node holds is checked through its getter rather than the
        // file.
        EXPECT_TRUE(row.stored(alpha));
      }
    }
    // OK on the properties page closes it after all the rows have run.
    Ok();
  });
}

// ---- What OK writes, and what Cancel does not ----

TEST_F(PropertiesDialogTest, OkWritesTheChannelsAttributesToTheListAndTheStateFile) {
  ChannelNode* alpha = Node(u"Alpha");
  // The channel is retrieved before the dialog, so its state and item files exist when they are
  // compared.
  RefreshChannel(alpha);
  const int result = OpenProperties(alpha, [&](DialogPage& properties) {
    // The '&' in the new title checks that the subscription list escapes it, which is why the
    // outline is later searched as "&amp;".
    Type(EditOf(properties, kPropTitle), QStringLiteral("Alpha & Omega"));
    OnPage(properties, kPropAdvanced, QStringLiteral("Advanced"), [&](DialogPage& page) {
      Type(EditOf(page, kAdvUserName), QStringLiteral("reader"));
      Type(EditOf(page, kAdvPassword), QStringLiteral("s3cret"));
      EXPECT_EQ(EditOf(page, kAdvPassword)->echoMode(), QLineEdit::Password);
      SetChecked(page, kAdvSubSetRead, false);
      SetChecked(page, kAdvDisplayToday, false);
      Ok();
    });
    OnPage(properties, kPropItems, QStringLiteral("Items"), [&](DialogPage& page) {
      SetChecked(page, kItemsOverrideInterval, true);
      ComboOf(page, kItemsInterval)->setFocus();
      // The Down key moves the interval one entry down the list. The state file then holds the
      // value in minutes: "120".
      QTest::keyClick(ComboOf(page, kItemsInterval), Qt::Key_Down);  // 1 hour -> 2 hours
      SetChecked(page, kItemsOverrideExpire, true);
      // Unit index 1 makes the unread limit 30 days ("30d"). The read unit is left at items, so 20
      // is stored as "20i".
      ComboOf(page, kItemsUnreadUnit)->setCurrentIndex(1);
      Type(EditOf(page, kItemsUnreadCount), QStringLiteral("30"));
      Type(EditOf(page, kItemsReadCount), QStringLiteral("20"));
      SetChecked(page, kItemsFilterImages, false);
      Ok();
    });
    OnPage(properties, kPropPodcasts, QStringLiteral("Podcasts"), [&](DialogPage& page) {
      SetChecked(page, kPodRetrieve, true);
      SetChecked(page, kPodSizeBox, true);
      Type(EditOf(page, kPodSize), QStringLiteral("100"));
      Ok();
    });
    OnPage(properties, kPropWeb, QStringLiteral("Web"), [&](DialogPage& page) {
      SetChecked(page, kWebCache, true);
      // Turning on page caching here brings message 251, the only box expected from the whole run.
      Type(EditOf(page, kWebDepth), QStringLiteral("1"));
      SetChecked(page, kWebOverride, true);
      // The web limit is typed without a unit choice and is stored as "7d".
      Type(EditOf(page, kWebLimit), QStringLiteral("7"));
      Ok();
    });
    Ok();
  });
  // Both flags are set because the title and the Advanced values go to the list, while the Items,
  // Podcasts and Web values go to the state file.
  EXPECT_EQ(result, kPropertiesListFlag | kPropertiesChannelFlag);
  EXPECT_EQ(messages_, std::vector<QString>{Text(251)});

  const std::string outline = OutlineOf("Alpha &amp; Omega");
  ASSERT_FALSE(outline.empty()) << ListFile();
  EXPECT_NE(outline.find("username=\"reader\""), std::string::npos) << outline;
  EXPECT_NE(outline.find("password=\""), std::string::npos) << outline;
  EXPECT_EQ(outline.find("s3cret"), std::string::npos) << "the password is stored scrambled";
  EXPECT_NE(outline.find("subSetRead=\"0\""), std::string::npos) << outline;
  const std::string state = StateFile(alpha);
  // The username, password and subSetRead attributes are looked for in the list; these other
  // attributes are looked for in the channel's state file.
  for (const char* attribute :
       {"displayToday=\"0\"", "updateInterval=\"120\"", "expireUnread=\"30d\"",
        "expireRead=\"20i\"", "expireHTML=\"7d\"", "cacheEnclosures=\"1\"",
        "enclosureSizeLimitMB=\"100\"", "cacheHtml=\"1\"", "cacheDepth=\"1\""}) {
    EXPECT_NE(state.find(attribute), std::string::npos) << attribute << " in " << state;
  }
  // Filtering images is checked on the node itself rather than in either file.
  EXPECT_EQ(GetFilterImages(alpha), 0);
}

TEST_F(PropertiesDialogTest, CancelStoresNothingAndWritesNothing) {
  ChannelNode* alpha = Node(u"Alpha");
  RefreshChannel(alpha);
  const std::string listBefore = ListFile();
  const std::string stateBefore = StateFile(alpha);
  // The id is saved because a stored rename gives the channel a new id, as the next test shows. An
  // unchanged id shows that no rename was stored.
  const uint32_t idBefore = GetNodeId(alpha);
  const int result = OpenProperties(alpha, [&](DialogPage& properties) {
    Type(EditOf(properties, kPropTitle), QStringLiteral("Not stored"));
    Type(EditOf(properties, kPropUrl), QStringLiteral("http://example.invalid/other.xml"));
    OnPage(properties, kPropItems, QStringLiteral("Items"), [&](DialogPage& page) {
      SetChecked(page, kItemsOverrideInterval, true);
      SetChecked(page, kItemsFilterImages, false);
      // Back on a page, F2 on Advanced and Back on the properties page each close without storing
      // anything, so none of the edits made here may remain.
      Back();
    });
    OnPage(properties, kPropAdvanced, QStringLiteral("Advanced"), [&](DialogPage& page) {
      Type(EditOf(page, kAdvUserName), QStringLiteral("nobody"));
      QTest::keyClick(screen_, Qt::Key_F2);  // "Cancel"
    });
    OnPage(properties, kPropWeb, QStringLiteral("Web"), [&](DialogPage& page) {
      SetChecked(page, kWebCache, true);
      Back();
    });
    Back();
  });
  // Only the list flag is checked; a clear flag means nothing was written to the list.
  EXPECT_EQ(result & kPropertiesListFlag, 0);
  EXPECT_EQ(GetNodeText(alpha, kNodeTitle), std::u16string(u"Alpha"));
  EXPECT_EQ(GetNodeId(alpha), idBefore);
  EXPECT_EQ(GetNodeText(alpha, kNodeXmlUrl), platform::FromUtf8(server_.Url("/a.xml")));
  // -1 is the value for no interval of the channel's own. Image filtering stays 1, web caching
  // stays 0 and the username stays unset, as before the dialog.
  EXPECT_EQ(GetUpdateInterval(alpha), -1);
  EXPECT_EQ(GetFilterImages(alpha), 1);
  EXPECT_EQ(GetCacheHtml(alpha), 0);
  EXPECT_FALSE(GetNodeText(alpha, kNodeUserName).has_value());
  EXPECT_EQ(ListFile(), listBefore);
  EXPECT_EQ(StateFile(alpha), stateBefore);
}

// ---- Renaming and moving keep the stored items ----

TEST_F(PropertiesDialogTest, ARenamedChannelKeepsItsFileBaseAndItsItems) {
  ChannelNode* alpha = Node(u"Alpha");
  RefreshChannel(alpha);
  const std::u16string itemFile = ItemFilePath(alpha);
  // fileBase is the old title followed by "-". The list's filespec must still begin with it after
  // the rename, which is how the old item files are found again.
  const std::string fileBase = platform::ToUtf8(*GetNodeText(alpha, kNodeTitle)) + "-";
  ASSERT_TRUE(HostExists(device_.Host(itemFile)));
  const uint32_t idBefore = GetNodeId(alpha);

  const int result = OpenProperties(alpha, [&](DialogPage& properties) {
    Type(EditOf(properties, kPropTitle), QStringLiteral("Alpha: the first"));
    // The address is shown, never stored.
    Type(EditOf(properties, kPropUrl), QStringLiteral("http://elsewhere.invalid/feed.xml"));
    Ok();
  });
  // Only the list flag is set: the title changed, but the typed address was not stored.
  EXPECT_EQ(result, kPropertiesListFlag);
  EXPECT_EQ(GetNodeText(alpha, kNodeXmlUrl), platform::FromUtf8(server_.Url("/a.xml")));
  // A rename gives the node a new id. The old id no longer finds anything, and the new id finds
  // the same node object.
  EXPECT_NE(GetNodeId(alpha), idBefore);
  EXPECT_EQ(FindNodeById(idBefore), nullptr);
  EXPECT_EQ(FindNodeById(GetNodeId(alpha)), alpha);
  // Same files, and the list says so: a reload finds the items under the new title.
  EXPECT_EQ(ItemFilePath(alpha), itemFile);
  const std::string outline = OutlineOf("Alpha: the first");
  ASSERT_FALSE(outline.empty()) << ListFile();
  EXPECT_NE(outline.find("filespec=\"" + fileBase), std::string::npos) << outline;
  // LoadSubscriptionList builds a separate tree from the written list file, which is searched by
  // the new title and freed with FreeTree at the end.
  ChannelNode* reloaded = LoadSubscriptionList({}, true);
  ASSERT_NE(reloaded, nullptr);
  FoundNode found{u"Alpha: the first"};
  WalkTree(reloaded, FindTitled, kWalkChildren, &found);
  ASSERT_NE(found.node, nullptr);
  EXPECT_EQ(ItemFilePath(found.node), itemFile);
  std::unique_ptr<ItemList> items = readItemFile(found.node);
  ASSERT_NE(items, nullptr);
  // The reloaded channel still reads the three items the earlier retrieval stored.
  EXPECT_EQ(items->totalCount, 3);
  FreeTree(reloaded);
}

TEST_F(PropertiesDialogTest, TheFolderPickerMovesTheChannelWhichKeepsItsFiles) {
  ChannelNode* alpha = Node(u"Alpha");
  ChannelNode* tech = Node(u"Tech");
  RefreshChannel(alpha);
  const std::u16string itemFile = ItemFilePath(alpha);
  const int result = OpenProperties(alpha, [&](DialogPage& properties) {
    OnPage(properties, kPropFolder, QStringLiteral("Choose Folder"), [&](DialogPage& page) {
      // The picker shows the folder tree in its node tree control.
      auto* tree = dynamic_cast<QTreeWidget*>(page.ControlWidget(kNodeTreeControl));
      ASSERT_NE(tree, nullptr);
      // Folders only, the channel's own selected.
      EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("News"));
      QStringList folders;
      // The iterator visits every item in order, so the expected list shows that channels such as
      // Alpha and Gamma never appear in the picker.
      for (QTreeWidgetItemIterator it(tree); *it; ++it) folders << (*it)->text(0);
      EXPECT_EQ(folders, (QStringList{QStringLiteral("My Channels"), QStringLiteral("News"),
                                      QStringLiteral("Tech"), QStringLiteral("Empty")}));
      // The first exact match for "Tech" is clicked at the middle of its row, the way a tap
      // selects it.
      QTreeWidgetItem* techItem = tree->findItems(QStringLiteral("Tech"),
                                                  Qt::MatchExactly | Qt::MatchRecursive)[0];
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                        tree->visualItemRect(techItem).center());
      EXPECT_EQ(tree->currentItem(), techItem);
      Ok();
    });
    // Before the properties are closed, the Folder button already shows the chosen folder's name.
    auto* folder = dynamic_cast<QAbstractButton*>(properties.ControlWidget(kPropFolder));
    EXPECT_EQ(folder->text(), QStringLiteral("Tech"));
    Ok();
  });
  EXPECT_EQ(result, kPropertiesListFlag);
  // The moved channel becomes Tech's last child, and its item file path and file are unchanged.
  EXPECT_EQ(GetParentNode(alpha), tech);
  EXPECT_EQ(GetLastChild(tech), alpha);
  EXPECT_EQ(ItemFilePath(alpha), itemFile);
  EXPECT_TRUE(HostExists(device_.Host(itemFile)));
  // In the list under Tech, after Gamma.
  const std::string list = ListFile();
  // Each find returns the first occurrence, so this order shows Alpha written after Gamma in
  // Tech's part of the list.
  EXPECT_LT(list.find("text=\"Tech\""), list.find("text=\"Gamma\""));
  EXPECT_LT(list.find("text=\"Gamma\""), list.find("text=\"Alpha\""));
  std::unique_ptr<ItemList> items = readItemFile(alpha);
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->totalCount, 3);
}

TEST_F(PropertiesDialogTest, ChoosingTheCurrentFolderKeepsThePlaceButReportsTheList) {
  ChannelNode* alpha = Node(u"Alpha");
  ChannelNode* news = Node(u"News");
  const int result = OpenProperties(alpha, [&](DialogPage& properties) {
    // OK in the picker without a new choice still sets the list flag, but Alpha stays News's first
    // child.
    OnPage(properties, kPropFolder, QStringLiteral("Choose Folder"), [&](DialogPage&) { Ok(); });
    Ok();
  });
  EXPECT_EQ(result, kPropertiesListFlag);
  EXPECT_EQ(GetFirstChild(news), alpha);
}

// With the keys alone: the focus starts on "Folder", and Enter there opens the picker rather
// than closing the properties.
TEST_F(PropertiesDialogTest, EnterOnTheFolderButtonOpensThePicker) {
  bool pickerOpened = false;
  const int result = OpenProperties(Node(u"Alpha"), [&](DialogPage& properties) {
    // Focus starts on the Folder button, so a Return with no other keys reaches it.
    EXPECT_EQ(QApplication::focusWidget(), properties.ControlWidget(kPropFolder));
    // Expect is registered before Return, because the picker runs its own modal loop and keyClick
    // returns only after Back closes it.
    Expect(QStringLiteral("Choose Folder"), [&](DialogPage&) {
      pickerOpened = true;
      Back();
    });
    QTest::keyClick(properties.ControlWidget(kPropFolder), Qt::Key_Return);
    // Back left the picker cancelled, so OK on the properties page writes nothing to the list.
    Ok();
  });
  EXPECT_TRUE(pickerOpened);
  EXPECT_EQ(result & kPropertiesListFlag, 0);
}

TEST_F(PropertiesDialogTest, TheFolderPickerMakesRenamesAndDeletesFolders) {
  ChannelNode* alpha = Node(u"Alpha");
  // The root is kept in a local for reading after the folder edits.
  ChannelNode* root = root_;
  std::vector<shell::Menu> menus;
  OpenProperties(alpha, [&](DialogPage& properties) {
    OnPage(properties, kPropFolder, QStringLiteral("Choose Folder"), [&](DialogPage& page) {
      auto* tree = dynamic_cast<QTreeWidget*>(page.ControlWidget(kNodeTreeControl));
      // "News" holds channels: it cannot be deleted.
      shell::SetPopupMenuHook([&](const shell::Menu& menu, QPoint) {
        menus.push_back(menu);
        return 0;
      });
      // F2 opens the menu for the current item, News: New Folder is available, but Delete is
      // grayed because News holds channels.
      QTest::keyClick(screen_, Qt::Key_F2);
      // The same menu on a held pen (the right button at once) over an entry.
      QTreeWidgetItem* empty = tree->findItems(QStringLiteral("Empty"), Qt::MatchRecursive)[0];
      // A right click on "Empty" selects it and opens the same menu, where Delete is available.
      QTest::mouseClick(tree->viewport(), Qt::RightButton, {},
                        tree->visualItemRect(empty).center());
      ASSERT_EQ(menus.size(), 2u);
      EXPECT_EQ(tree->currentItem(), empty);
      EXPECT_FALSE(menus[1].Find(kCmdTreeDelete)->grayed);  // nothing in it
      EXPECT_FALSE(menus[0].Find(kCmdTreeNewFolder)->grayed);
      EXPECT_TRUE(menus[0].Find(kCmdTreeDelete)->grayed);
      // New Folder under the root, named at once.
      tree->setCurrentItem(tree->topLevelItem(0));
      shell::SetPopupMenuHook([](const shell::Menu&, QPoint) { return kCmdTreeNewFolder; });
      QTest::keyClick(screen_, Qt::Key_F2);
      QWidget* editor = QApplication::focusWidget();
      ASSERT_NE(dynamic_cast<QLineEdit*>(editor), nullptr);
      QTest::keyClicks(editor, QStringLiteral("Podcasts"));
      QTest::keyClick(editor, Qt::Key_Return);
      Settle();
      EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("Podcasts"));
      ChannelNode* made = GetLastChild(root);
      EXPECT_EQ(GetNodeText(made, kNodeTitle), std::u16string(u"Podcasts"));
      // "Empty" has nothing in it: Delete takes it.
      tree->setCurrentItem(tree->findItems(QStringLiteral("Empty"), Qt::MatchRecursive)[0]);
      // This hook picks Delete only when Delete is not grayed. It is cleared afterwards so later
      // menus are not answered automatically.
      shell::SetPopupMenuHook([](const shell::Menu& menu, QPoint) {
        return menu.Find(kCmdTreeDelete)->grayed ? 0 : kCmdTreeDelete;
      });
      QTest::keyClick(screen_, Qt::Key_F2);
      shell::SetPopupMenuHook({});
      EXPECT_TRUE(tree->findItems(QStringLiteral("Empty"), Qt::MatchRecursive).isEmpty());
      QTest::keyClick(screen_->TopPage(), Qt::Key_Escape);  // Cancel: the channel stays
    });
    Ok();
  });
  // Escape left the channel where it was, but the folder made and the folder deleted in the picker
  // remain, both in the tree and in the list file.
  EXPECT_EQ(Node(u"Empty"), nullptr);
  EXPECT_NE(Node(u"Podcasts"), nullptr);
  EXPECT_EQ(GetParentNode(alpha), Node(u"News"));
  EXPECT_NE(ListFile().find("text=\"Podcasts\""), std::string::npos);
  EXPECT_EQ(ListFile().find("text=\"Empty\""), std::string::npos);
}

TEST_F(PropertiesDialogTest, ADropMovesBeforeAChannelOrFirstIntoAFolderAndNeverBelowItself) {
  ChannelNode* alpha = Node(u"Alpha");
  ChannelNode* beta = Node(u"Beta");
  ChannelNode* gamma = Node(u"Gamma");
  ChannelNode* news = Node(u"News");
  ChannelNode* tech = Node(u"Tech");
  ChannelNode* clippings = GetClippings(root_);
  // Gamma onto Beta: into News, just before Beta.
  EXPECT_TRUE(MoveDroppedNode(gamma, beta));
  EXPECT_EQ(GetParentNode(gamma), news);
  EXPECT_EQ(GetPreviousSibling(beta), gamma);
  EXPECT_EQ(GetPreviousSibling(gamma), alpha);
  // Tech onto the root, whose first child is Clippings: second.
  EXPECT_TRUE(MoveDroppedNode(tech, root_));
  EXPECT_EQ(GetNextSibling(clippings), tech);
  // Tech dropped on News goes first in it; News dropped on Tech, inside itself, is refused.
  EXPECT_TRUE(MoveDroppedNode(tech, news));
  EXPECT_EQ(GetFirstChild(news), tech);
  EXPECT_TRUE(messages_.empty());
  // Tech is now inside News, so dropping News on Tech would put News inside itself. The move is
  // refused with message 3247, and News stays under the root.
  EXPECT_FALSE(MoveDroppedNode(news, tech));
  EXPECT_EQ(messages_, std::vector<QString>{Text(3247)});
  EXPECT_EQ(GetParentNode(news), root_);
  // The list flag is reported after the drops, even though no dialog was opened.
  EXPECT_EQ(PropertiesResult() & kPropertiesListFlag, kPropertiesListFlag);
}

// ---- The folder dialog ----

TEST_F(PropertiesDialogTest, TheFolderDialogRenamesAndItsContentsReorder) {
  ChannelNode* news = Node(u"News");
  ChannelNode* alpha = Node(u"Alpha");
  ChannelNode* beta = Node(u"Beta");
  const int result = OpenProperties(news, [&](DialogPage& properties) {
    EXPECT_EQ(EditOf(properties, kPropTitle)->text(), QStringLiteral("News"));
    // A folder's dialog has no Advanced link.
    EXPECT_EQ(properties.ControlWidget(kPropAdvanced), nullptr);
    OnPage(properties, kPropContents, QStringLiteral("Contents"), [&](DialogPage& page) {
      auto* tree = dynamic_cast<QTreeWidget*>(page.ControlWidget(kNodeTreeControl));
      // Contents lists News's two channels, with the first, Alpha, selected.
      ASSERT_EQ(tree->topLevelItemCount(), 2);
      EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("Alpha"));
      std::vector<shell::Menu> menus;
      // Each F2 opens the menu, and the hook picks Move Down when it is available. The first F2
      // moves Alpha below Beta; on the second, Alpha is last, so Move Down is grayed and nothing
      // is chosen.
      shell::SetPopupMenuHook([&](const shell::Menu& menu, QPoint) {
        menus.push_back(menu);
        return menu.Find(kCmdTreeMoveDown)->grayed ? 0 : kCmdTreeMoveDown;
      });
      QTest::keyClick(screen_, Qt::Key_F2);
      QTest::keyClick(screen_, Qt::Key_F2);
      shell::SetPopupMenuHook({});
      ASSERT_EQ(menus.size(), 2u);
      EXPECT_TRUE(menus[0].Find(kCmdTreeMoveUp)->grayed);  // the first one
      EXPECT_TRUE(menus[1].Find(kCmdTreeMoveDown)->grayed);  // now the last one
      EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Beta"));
      Ok();
    });
    // The rename is typed after Contents has closed, and both the rename and the new order are
    // written when the properties page closes with OK.
    Type(EditOf(properties, kPropTitle), QStringLiteral("Headlines"));
    Ok();
  });
  EXPECT_EQ(result, kPropertiesListFlag);
  EXPECT_EQ(GetNodeText(news, kNodeTitle), std::u16string(u"Headlines"));
  EXPECT_EQ(GetFirstChild(news), beta);
  EXPECT_EQ(GetNextSibling(beta), alpha);
  const std::string list = ListFile();
  // The renamed folder comes first in the list file, followed by Beta and then Alpha.
  EXPECT_LT(list.find("text=\"Headlines\""), list.find("text=\"Beta\""));
  EXPECT_LT(list.find("text=\"Beta\""), list.find("text=\"Alpha\""));
}

// ---- What the pages show ----

TEST_F(PropertiesDialogTest, TheItemsPageSelectsTheNearestIntervalAndTheRetentionUnit) {
  // `interval` is the stored update interval, `unread` the unread limit (null means none), `entry`
  // the interval list entry expected, and `count` and `unit` the values the unread fields should
  // show.
  struct Case {
    int32_t interval;
    const char16_t* unread;
    bool overrideBox;
    int entry;
    const char* count;
    int unit;
  };
  const Case cases[] = {
      {90, u"30d", true, 1, "30", 1},   // 60 and 120 equally near: the first wins
      {-1, nullptr, false, 1, "15", 0}, // the global "15i"
      {0, u"12", true, 0, "12", 0},     // no unit letter: items
      {1000, u"7i", true, 6, "7", 0},   // 24 hours is nearer than 8
  };
  ChannelNode* alpha = Node(u"Alpha");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    // The 1000 case first stores 1440, which the setter accepts, and then writes 1000 straight
    // into the state while the node is locked.
    ASSERT_TRUE(SetUpdateInterval(alpha, c.interval == 1000 ? 1440 : c.interval, false));
    if (c.interval == 1000) {
      // Not a value the setter takes: put it in place as a stored file could.
      NodeLockGuard lock(alpha);
      alpha->state->updateInterval = 1000;
    }
    // A null `unread` clears the channel's own limit, so the page shows the global "15" items with
    // the override box unchecked.
    ASSERT_TRUE(SetExpireUnread(alpha, c.unread ? std::optional<std::u16string_view>(c.unread)
                                                : std::nullopt,
                                false));
    OpenProperties(alpha, [&](DialogPage& properties) {
      OnPage(properties, kPropItems, QStringLiteral("Items"), [&](DialogPage& page) {
        auto* box = dynamic_cast<QCheckBox*>(page.ControlWidget(kItemsOverrideInterval));
        // The override box is ticked and the interval list enabled whenever the interval is not
        // -1, including the 0 case.
        EXPECT_EQ(box->isChecked(), c.interval != -1);
        EXPECT_EQ(ComboOf(page, kItemsInterval)->isEnabled(), c.interval != -1);
        EXPECT_EQ(ComboOf(page, kItemsInterval)->currentIndex(), c.entry);
        auto* expire = dynamic_cast<QCheckBox*>(page.ControlWidget(kItemsOverrideExpire));
        EXPECT_EQ(expire->isChecked(), c.overrideBox);
        EXPECT_EQ(EditOf(page, kItemsUnreadCount)->text(), QString::fromLatin1(c.count));
        EXPECT_EQ(EditOf(page, kItemsUnreadCount)->isEnabled(), c.overrideBox);
        EXPECT_EQ(ComboOf(page, kItemsUnreadUnit)->currentIndex(), c.unit);
        Back();
      });
      Back();
    });
  }
}

TEST_F(PropertiesDialogTest, ClearingTheOverrideClearsBothRetentionLimits) {
  ChannelNode* alpha = Node(u"Alpha");
  ASSERT_TRUE(SetExpireUnread(alpha, u"5d", false));
  ASSERT_TRUE(SetExpireRead(alpha, u"9i", false));
  const int result = OpenProperties(alpha, [&](DialogPage& properties) {
    OnPage(properties, kPropItems, QStringLiteral("Items"), [&](DialogPage& page) {
      SetChecked(page, kItemsOverrideExpire, false);
      // The global values show, disabled.
      EXPECT_EQ(EditOf(page, kItemsReadCount)->text(), QStringLiteral("15"));
      EXPECT_FALSE(EditOf(page, kItemsReadCount)->isEnabled());
      Ok();
    });
    Ok();
  });
  // Only the channel flag is set, and both retention limits are now unset rather than still
  // holding 5d and 9i.
  EXPECT_EQ(result, kPropertiesChannelFlag);
  EXPECT_FALSE(GetExpireUnread(alpha).has_value());
  EXPECT_FALSE(GetExpireRead(alpha).has_value());
}

TEST_F(PropertiesDialogTest, ClippingsShowsNoDatesStatusOrAddress) {
  ChannelNode* clippings = GetClippings(root_);
  // The status is set before the dialog opens, so its empty label shows that Clippings leaves its
  // status out rather than having none.
  ASSERT_TRUE(SetLastStatus(clippings, u"Success"));
  window_->ShowNode(root_);
  List()->Rebuild(root_);
  OpenProperties(clippings, [&](DialogPage& properties) {
    EXPECT_EQ(EditOf(properties, kPropTitle)->text(), QStringLiteral("Clippings"));
    EXPECT_EQ(LabelText(properties, kPropUpdated), QString());
    EXPECT_EQ(LabelText(properties, kPropStatus), QString());
    EXPECT_EQ(LabelText(properties, kPropSuccess), QString());
    EXPECT_EQ(EditOf(properties, kPropUrl)->text(), QString());
    Back();
  });
}

// ---- Delete All ----

TEST_F(PropertiesDialogTest, DeleteAllRemovesOnlyTheChannelsPodcastsOrPages) {
  // /a.xml is served with the podcast feed, so Alpha's items have two enclosures, and its
  // retrieval stores the two items of that feed.
  server_.Feed("/a.xml", PodcastFeed(server_.Url("")));
  ChannelNode* alpha = Node(u"Alpha");
  ChannelNode* beta = Node(u"Beta");
  RefreshChannel(alpha);
  RefreshChannel(beta);
  // Alpha's podcasts and playlist, a file of someone else's in the same folder, its pages, a
  // page folder below them and a picture; Beta's podcast and page.
  auto host = [this](const std::u16string& path) { return device_.Host(path); };
  // LocalPathFor gives the path where the downloaded enclosure for that address is kept. The files
  // are then written so they exist without any download.
  const std::string episode1 =
      host(LocalPathFor(alpha, platform::FromUtf8(server_.Url("/episode1.mp3")), kLocalPodcast));
  const std::string episode2 =
      host(LocalPathFor(alpha, platform::FromUtf8(server_.Url("/episode2.mp3")), kLocalPodcast));
  const std::string playlist = host(PlaylistPath(alpha, u".m3u"));
  // This file lies in the enclosure folder but belongs to no enclosure, so Delete All must leave
  // it.
  const std::string stranger = host(EnclosureFolderPath(alpha) + u"stranger.mp3");
  const std::string page1 = host(HtmlFolderPath(alpha) + u"page1.html");
  const std::string page2 = host(HtmlFolderPath(alpha) + u"page2.html");
  const std::string picture = host(ImageFolderPath(alpha) + u"logo.gif");
  const std::string betaEpisode =
      host(LocalPathFor(beta, platform::FromUtf8(server_.Url("/episode1.mp3")), kLocalPodcast));
  const std::string betaPage = host(HtmlFolderPath(beta) + u"page1.html");
  for (const std::string& file :
       {episode1, episode2, playlist, stranger, page1, page2, picture, betaEpisode, betaPage}) {
    WriteHostFile(file, "bytes");
  }
  const std::string itemFile = host(ItemFilePath(alpha));
  const std::string stateFile = host(StateFilePath(alpha));
  ASSERT_TRUE(HostExists(itemFile));
  ASSERT_TRUE(HostExists(stateFile));

  OpenProperties(alpha, [&](DialogPage& properties) {
    OnPage(properties, kPropPodcasts, QStringLiteral("Podcasts"), [&](DialogPage& page) {
      // With answer_ set to kIdNo, the first Delete All is declined and deletes nothing. The
      // second is confirmed with Yes and removes only the two episodes and the playlist.
      answer_ = shell::kIdNo;
      Tap(page, kPodDeleteAll);
      EXPECT_TRUE(HostExists(episode1)) << "No deletes nothing";
      answer_ = shell::kIdYes;
      Tap(page, kPodDeleteAll);
      Ok();
    });
    EXPECT_FALSE(HostExists(episode1));
    EXPECT_FALSE(HostExists(episode2));
    EXPECT_FALSE(HostExists(playlist));
    for (const std::string& kept :
         {stranger, page1, page2, picture, betaEpisode, betaPage, itemFile, stateFile}) {
      EXPECT_TRUE(HostExists(kept)) << kept;
    }
    // Web's Delete All is answered Yes too, since answer_ is still kIdYes. It removes the pages
    // but keeps the picture in the image folder, Beta's files, and Alpha's item and state files.
    OnPage(properties, kPropWeb, QStringLiteral("Web"), [&](DialogPage& page) {
      Tap(page, kWebDeleteAll);
      Ok();
    });
    Ok();
  });
  // The two Podcasts confirmations each show 250, and the Web one shows 249.
  EXPECT_EQ(messages_, (std::vector<QString>{Text(250), Text(250), Text(249)}));
  EXPECT_FALSE(HostExists(page1));
  EXPECT_FALSE(HostExists(page2));
  for (const std::string& kept :
       {stranger, picture, betaEpisode, betaPage, itemFile, stateFile}) {
    EXPECT_TRUE(HostExists(kept)) << kept;
  }
  std::unique_ptr<ItemList> items = readItemFile(alpha);
  ASSERT_NE(items, nullptr);
  // The item file still holds the podcast feed's two items after both deletions.
  EXPECT_EQ(items->totalCount, 2);
}

// ---- Screenshots ----

TEST_F(PropertiesDialogTest, ScreenshotsOfEveryDialogAndPage) {
  server_.Feed("/a.xml", PodcastFeed(server_.Url("")));
  ChannelNode* alpha = Node(u"Alpha");
  RefreshChannel(alpha);
  {
    // The feed's own texts as a first retrieval brings them (a merge keeps the stored ones).
    NodeLockGuard lock(alpha);
    // The parsed items are attached while the node is locked, so the description, language and
    // update texts shown come from this feed.
    AttachItems(alpha, parseFeed(alpha, PodcastFeed(server_.Url("")), 65001, true));
  }
  ChannelNode* news = Node(u"News");
  // The channel's picture, three times as wide as high: it is narrowed to the picture's area.
  QImage logo(300, 100, QImage::Format_RGB32);
  logo.fill(QColor(0x2a, 0x6f, 0xb0));
  {
    QPainter painter(&logo);
    painter.fillRect(QRect(20, 20, 60, 60), QColor(0xf5, 0xa6, 0x23));
  }
  const std::string logoFile = device_.Host(
      LocalPathFor(alpha, platform::FromUtf8(server_.Url("/logo.png")), kLocalImage));
  // An empty file is written at the picture's local path through the fixture's helper first, and
  // the PNG is then saved over it.
  WriteHostFile(logoFile, "");
  ASSERT_TRUE(logo.save(QString::fromStdString(logoFile), "PNG"));
  // The notification bubble is removed before any screenshot is taken.
  shell::RemoveNotificationBubble();
  // SaveScreenshot returns an empty path when a shot was not saved, which counts as a failure.
  auto shoot = [this](const QString& name) {
    EXPECT_FALSE(SaveScreenshot(screen_, name).isEmpty()) << name.toStdString();
  };
  OpenProperties(alpha, [&](DialogPage& properties) {
    // After the retrieval the status reads "Success", and the Updated label must not be string
    // 121.
    EXPECT_EQ(LabelText(properties, kPropStatus), QStringLiteral("Success"));
    EXPECT_NE(LabelText(properties, kPropUpdated), Text(121));
    EXPECT_EQ(EditOf(properties, kPropUrl)->text(), QString::fromStdString(server_.Url("/a.xml")));
    EXPECT_EQ(QApplication::focusWidget(), properties.ControlWidget(kPropFolder));
    const QRect picture = properties.Control(kPropPicture)->placed;
    EXPECT_EQ(picture.width(), UnitsToX(48, properties.layout().base));
    EXPECT_LT(picture.height(), picture.width() / 2);
    shoot(QStringLiteral("properties_channel"));
    // Each title also names its shot: it is lowercased and spaces become underscores, so "Choose
    // Folder" gives "properties_choose_folder".
    const std::pair<int, const char*> pages[] = {{kPropAdvanced, "Advanced"},
                                                 {kPropItems, "Items"},
                                                 {kPropPodcasts, "Podcasts"},
                                                 {kPropWeb, "Web"},
                                                 {kPropDescription, "Description"},
                                                 {kPropFolder, "Choose Folder"}};
    for (const auto& entry : pages) {
      const int link = entry.first;
      const char* title = entry.second;
      OnPage(properties, link, QString::fromLatin1(title), [&](DialogPage& page) {
        if (link == kPropDescription) {
          EXPECT_EQ(LabelText(page, kDescText), QStringLiteral("About Alpha"));
          EXPECT_EQ(LabelText(page, kDescFormat), QStringLiteral("RSS Version 2.0"));
          EXPECT_EQ(LabelText(page, kDescLanguage), QStringLiteral("en-gb"));
          // The update text combines the feed's frequency of 2 with its daily period.
          EXPECT_EQ(LabelText(page, kDescUpdates), QStringLiteral("2 times daily"));
        }
        shoot(QStringLiteral("properties_") +
              QString::fromLatin1(title).toLower().replace(QLatin1Char(' '), QLatin1Char('_')));
        Back();
      });
    }
    Back();
  });
  // News opens the folder form of the dialog, and its Contents page gets a shot of its own.
  OpenProperties(news, [&](DialogPage& properties) {
    shoot(QStringLiteral("properties_folder"));
    OnPage(properties, kPropContents, QStringLiteral("Contents"), [&](DialogPage&) {
      shoot(QStringLiteral("properties_contents"));
      Back();
    });
    Back();
  });
}

}  // namespace
}  // namespace nubrel::testing
