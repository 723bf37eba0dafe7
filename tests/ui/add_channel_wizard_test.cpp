// The add-channel wizard run for real from the main window's "New Channel", against a loopback
// server: each of the five ways in, the Authentication dialog, giving up on a dead site with
// Escape, the Back key rules, hostile lists, and a screenshot of every page.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include <httplib.h>

#include "core/help.h"
#include "main_window_fixture.h"
#include "retrieval/import_suggestions.h"
#include "retrieval/url_request.h"
#include "ui/add_channel_wizard.h"
#include "ui/main_menus.h"
#include "ui_test_support.h"

namespace nubrel::testing {
namespace {

using namespace std::chrono_literals;

// Steps run one after another by a timer while the wizard's modal loop runs: each waits for its
// condition, then acts from a posted call, so an action that opens a nested loop (a transfer,
// a dialog) does not hold the script up.
class Script {
 public:
  // Queues a step that waits for ready and then runs act. name is what Stuck reports if the run
  // times out with this step still waiting.
  void Then(std::function<bool()> ready, std::function<void()> act, const char* name) {
    steps_.push_back({std::move(ready), std::move(act), name});
  }
  // The clock starts here, so the 30-second limit covers the whole script, not each step.
  void Start() {
    clock_.start();
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Tick(); });
    timer_.start();
  }
  bool Done() const { return steps_.empty(); }
  // Names the first step not yet run, or gives an empty string when all have run.
  std::string Stuck() const { return steps_.empty() ? std::string() : steps_.front().name; }

 private:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
    const char* name;
  };
  // Runs every 10 ms. It runs at most one step per tick, and only when the previous step's posted
  // act has begun.
  void Tick() {
    if (clock_.elapsed() > 30000) {
      // Stuck: end whatever runs so the test reports instead of hanging.
      timer_.stop();
      // Time is up: aborts any transfer wait, ends a modal page on top of the wizard with Cancel
      // and closes the wizard. Run's OnCommand then returns and reports the stuck step instead of
      // hanging.
      RaiseTransferAbort();
      if (WizardFrame* wizard = ActiveWizard()) {
        if (auto* top = shell::DeviceScreen::Instance()->TopPage(); top && top != wizard) {
          top->EndModal(shell::kIdCancel);
        }
        wizard->Close();
      }
      return;
    }
    // busy_ stays set from posting until the act starts, so a second step cannot fire while the
    // first is still queued.
    if (steps_.empty() || busy_) return;
    if (!steps_.front().ready()) return;
    // act is moved out before pop_front destroys the step that holds it.
    std::function<void()> act = std::move(steps_.front().act);
    steps_.pop_front();
    busy_ = true;
    // busy_ is cleared before act runs, so if act opens a nested loop, such as a dialog or a
    // transfer wait, the timer keeps ticking and later steps can act inside that loop.
    QMetaObject::invokeMethod(qApp, [this, act] {
      busy_ = false;
      act();
    }, Qt::QueuedConnection);
  }

  std::deque<Step> steps_;
  QTimer timer_;
  QElapsedTimer clock_;
  bool busy_ = false;
};

class AddChannelWizardTest : public MainWindowTest {
 protected:
  // Every message box is recorded with its text and flags and answered with OK, so no box blocks
  // the modal loop the script drives.
  void SetUp() override {
    MainWindowTest::SetUp();
    shell::SetMessageBoxHook([this](std::u16string_view text, uint32_t flags) {
      messages_.push_back(platform::ToUtf8(text));
      flags_.push_back(flags);
      return shell::kIdOk;
    });
  }
  // Clears the search address, the discovery hooks and the transfer abort flag, so the next test
  // does not inherit them.
  void TearDown() override {
    SetWizardSearchAddress({});
    ResetDiscoveryHooks();
    ClearTransferAbort();
    MainWindowTest::TearDown();
  }

  WizardFrame* Wizard() { return ActiveWizard(); }
  // True only when the wizard is on that page, no dialog sits above it and no transfer wait runs,
  // so a step never acts while a probe is still pending.
  bool OnPage(int number) {
    return Wizard() && Wizard()->CurrentPage() == number &&
           shell::DeviceScreen::Instance()->TopPage() == Wizard() && !TransferWaitRunning();
  }
  template <typename T>
  T* Control(int id) {
    // Returns null when no wizard is open or the control is of another widget type.
    return Wizard() ? qobject_cast<T*>(Wizard()->ControlWidget(id)) : nullptr;
  }

  // The soft keys, pressed with the pen.
  void PressSoftKey(bool right) {
    QWidget* bar = screen_->SoftKeyBarWidget();
    // The left key is clicked at a quarter of the bar's width and the right key at three quarters,
    // both halfway down; false means the left key.
    const QPoint at(right ? bar->width() * 3 / 4 : bar->width() / 4, bar->height() / 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, at);
  }
  void Tap(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
  void Key(int key) {
    // Keys go to the focused widget, as a real key would, and to the wizard when nothing has
    // focus.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget*>(Wizard()), static_cast<Qt::Key>(key));
  }

  // Page 1's button for a way in, tapped.
  void Way(int id) {
    script_->Then([this] { return OnPage(kPageChooseMethod); },
                 [this, id] { Tap(Wizard()->ControlWidget(id)); }, "way");
  }
  void TypeAddress(const std::string& address) {
    script_->Then([this] { return OnPage(kPageEnterUrl); },
                 [this, address] {
                   // selectAll makes the typed address replace any text already in the field; the
                   // left soft key then moves on.
                   auto* field = Control<QLineEdit>(kWizardAddressField);
                   field->selectAll();
                   QTest::keyClicks(field, QString::fromStdString(address));
                   PressSoftKey(false);
                 },
                 "address");
  }
  // On page 2: the action key on the top entry ticks everything, then Finish.
  void TickAllAndFinish() {
    script_->Then([this] { return OnPage(kPageSelectChannels); },
                 [this] {
                   Key(Qt::Key_Return);
                   PressSoftKey(false);
                 },
                 "tick all");
  }
  void Shot(int page, const char* name) {
    script_->Then([this, page] { return OnPage(page); },
                 [this, name] { EXPECT_FALSE(SaveScreenshot(screen_, name).isEmpty()); }, name);
  }

  // Opens the wizard with "New Channel" and runs the script; whether it closed with the
  // script done.
  void Run() {
    // Start runs before OnCommand because OnCommand runs the wizard modally and returns only once
    // it closes; every step runs inside that loop.
    script_->Start();
    window_->OnCommand(kCmdNewChannel);
    // The wizard has closed by now, so any step left in the queue is named as the one that got
    // stuck.
    EXPECT_TRUE(script_->Done()) << "stuck at " << script_->Stuck();
    EXPECT_EQ(Wizard(), nullptr);
    Settle();
  }

  std::string ListOnDisk() {
    // Reads the saved subscription list from the host disk, so the checks see what was written,
    // not what is in memory.
    std::ifstream in(device_.Host(SubscriptionListPath()));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int Count(const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa" in
    // "aaa" counts 2.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The titles of the selection page's entries, in tree order, with their depth.
  std::vector<std::string> Entries() {
    std::vector<std::string> titles;
    auto* tree = Control<QTreeWidget>(kWizardChannelTree);
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      int depth = 0;
      // The depth is the number of ancestors, shown as leading dashes, so Delta under Folder under
      // the top entry reads "--Delta".
      for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
      titles.push_back(std::string(static_cast<size_t>(depth), '-') + (*it)->text(0).toStdString());
    }
    return titles;
  }

  void Route(const std::string& path, std::string body, std::string type) {
    // body and type are copied into the handler, which runs on the server's thread after Route has
    // returned.
    server_.Route(path, [body, type](const httplib::Request&, httplib::Response& r) {
      r.set_content(body, type);
    });
  }

  std::string Opml(const std::string& outlines, const std::string& title = "Imported") {
    return "<?xml version=\"1.0\"?><opml version=\"1.0\"><head><title>" + title +
           "</title></head><body>" + outlines + "</body></opml>";
  }

  std::unique_ptr<Script> script_ = std::make_unique<Script>();
  std::vector<std::string> messages_;
  std::vector<uint32_t> flags_;
};

std::string Titles(ChannelNode* folder) {
  std::string titles;
  // Each child title followed by ";", with "?" for a child that has no title, so order and count
  // can be checked in one string.
  for (ChannelNode* c = GetFirstChild(folder); c; c = GetNextSibling(c)) {
    titles += platform::ToUtf8(GetNodeText(c, kNodeTitle).value_or(u"?")) + ";";
  }
  return titles;
}

// ---- The ways in ----

TEST_F(AddChannelWizardTest, ATypedFeedAddressBecomesAChannelAtOnce) {
  // A typed feed address needs no selection page; after Finish it must appear once in the list on
  // disk, with its three items.
  Route("/typed.xml", RssFeed("Typed", 3), "application/rss+xml");
  Way(kWizardEnterUrl);
  Shot(kPageEnterUrl, "wizard_enter_url");
  TypeAddress(server_.Url("/typed.xml"));
  Run();
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(Titles(root_), "News;Tech;Empty;Typed;");
  ChannelNode* typed = Node(u"Typed");
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(GetNodeText(typed, kNodeXmlUrl), platform::FromUtf8(server_.Url("/typed.xml")));
  EXPECT_EQ(CountItems(typed, 0, kCountAll), 3);  // the items just fetched
  EXPECT_EQ(Count(ListOnDisk(), server_.Url("/typed.xml")), 1);
  EXPECT_GE(RowOf(typed), 0);  // the list shows it
}

TEST_F(AddChannelWizardTest, ATypedOpmlAddressLeadsToTheSelectionAndMerges) {
  // One already subscribed (the address in other case), one new, and a link outline.
  std::string known = server_.Url("/a.xml");
  // Only the case of the subscribed address changes; the cast to unsigned char keeps toupper
  // defined for every byte.
  for (char& c : known) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Route("/list.opml",
        Opml("<outline text=\"Renamed Alpha\" xmlUrl=\"" + known + "\"/>"
             "<outline text=\"Folder\"><outline text=\"Delta\" type=\"rss\" xmlUrl=\"" +
             server_.Url("/d.xml") + "\"/></outline>"),
        "text/x-opml");
  // The list offers the already-known address in upper case, and it must be matched to the
  // existing channel, not added twice.
  Way(kWizardEnterUrl);
  TypeAddress(server_.Url("/list.opml"));
  script_->Then([this] { return OnPage(kPageSelectChannels); },
               [this] {
                 EXPECT_EQ(Entries(), (std::vector<std::string>{"Imported", "-Renamed Alpha",
                                                                "-Folder", "--Delta"}));
                 // Every box starts clear; the soft keys read Finish and Back.
                 EXPECT_EQ(Wizard()->ButtonWord(), kWizardButtonBack | kWizardButtonFinish);
                 // The left soft key has to read Finish while nothing is ticked yet.
                 EXPECT_EQ(screen_->TopPage()->softKeys().left.caption, u"Finish");
               },
               "selection");
  // Three are new (the top folder, Folder and Delta) and Alpha is renamed in place in News.
  TickAllAndFinish();
  Run();
  ASSERT_EQ(messages_.size(), 1u);
  // The top entry (a folder titled "Imported"), Folder and Delta are new; Alpha is updated.
  EXPECT_EQ(messages_[0], "Import completed\n\n3 items added\n1 items updated");
  EXPECT_EQ(flags_[0], shell::kMbOk);
  EXPECT_EQ(Titles(root_), "News;Tech;Empty;Imported;Folder;Delta;");
  EXPECT_EQ(Titles(Node(u"News")), "Renamed Alpha;Beta;");
  const std::string list = ListOnDisk();
  EXPECT_EQ(Count(list, server_.Url("/a.xml")), 1);  // never subscribed twice
  EXPECT_EQ(Count(list, server_.Url("/d.xml")), 1);
  EXPECT_NE(list.find("Renamed Alpha"), std::string::npos);
}

// Of the three alternate links, only the feed types are to be offered. atom.xml is relative and
// must resolve against /site/.
TEST_F(AddChannelWizardTest, APageWithAlternateLinksOffersThem) {
  const std::string page = server_.Url("/site/");
  Route("/site/",
        "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" title=\"Site RSS\" "
        "href=\"/feeds/rss.xml\"><link rel=\"alternate\" type=\"application/atom+xml\" "
        "href=\"atom.xml\"><link rel=\"alternate\" type=\"text/html\" href=\"/other\">"
        "</head><body>Hello</body></html>",
        "text/html");
  Way(kWizardEnterUrl);
  TypeAddress(page);
  script_->Then([this] { return OnPage(kPageSelectChannels); },
               [this, page] {
                 // The untitled Atom link is expected to show the page address as its entry text.
                 EXPECT_EQ(Entries(), (std::vector<std::string>{page, "-Site RSS", "-" + page}));
                 // Down to the Atom channel; "5" ticks it alone.
                 Key(Qt::Key_Down);
                 // The second Down reaches the Atom entry, and 5 ticks it alone, so only atom.xml
                 // is expected in the saved list.
                 Key(Qt::Key_Down);
                 Key(Qt::Key_5);
                 PressSoftKey(false);
               },
               "tick atom");
  Run();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Import completed\n\n1 items added\n0 items updated");
  const std::string list = ListOnDisk();
  EXPECT_EQ(Count(list, server_.Url("/site/atom.xml")), 1);
  EXPECT_EQ(Count(list, server_.Url("/feeds/rss.xml")), 0);
}

// The refresh target has alternate links, but a refreshed page is not searched for them, so the
// address is expected to fail with a warning.
TEST_F(AddChannelWizardTest, APageThatRefreshesToAPageOfLinksFindsNone) {
  Route("/links.html",
        "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/a.xml\">"
        "</head></html>",
        "text/html");
  Route("/moved.html",
        "<html><head><meta http-equiv=\"refresh\" content=\"0; url='/links.html'\"></head></html>",
        "text/html");
  Way(kWizardEnterUrl);
  TypeAddress(server_.Url("/moved.html"));
  // The page stays, with the message; then Back twice leaves.
  script_->Then([this] { return OnPage(kPageEnterUrl) && !messages_.empty(); },
               [this] {
                 // The right soft key is Back here.
                 EXPECT_EQ(server_.Hits("/links.html"), 1);  // the refresh was followed once
                 PressSoftKey(true);
               },
               "message");
  // Page 1's Back soft key is off; the hardware Back key closes the wizard there.
  script_->Then([this] { return OnPage(kPageChooseMethod); }, [this] { Key(Qt::Key_Escape); },
               "back");
  // Back to page 1, where Escape closes the wizard; nothing is to be added.
  Run();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Unable to parse link.  Does not appear to be either OPML or RSS.");
  EXPECT_EQ(flags_[0], shell::kMbIconWarning);
  EXPECT_EQ(Titles(root_), "News;Tech;Empty;");
}

TEST_F(AddChannelWizardTest, ASiteBehindBasicAuthenticationGetsTheTypedCredentials) {
  const std::string feed = RssFeed("Private", 2);
  // The handler answers 401 with a Basic challenge unless the expected Authorization header
  // arrives, so the feed is only reached after the dialog.
  server_.Route("/private.xml", [feed](const httplib::Request& q, httplib::Response& r) {
    // "reader:secret"
    if (q.get_header_value("Authorization") != "Basic cmVhZGVyOnNlY3JldA==") {
      r.status = 401;
      r.set_header("WWW-Authenticate", "Basic realm=\"test\"");
      return;
    }
    r.set_content(feed, "application/rss+xml");
  });
  Way(kWizardEnterUrl);
  TypeAddress(server_.Url("/private.xml"));
  script_->Then(
      [this] {
        auto* top = screen_->TopPage();
        // The Authentication dialog is a page of its own above the wizard, which is why OnPage
        // cannot be used to wait for it.
        return top && top != Wizard() && top->title() == u"Authentication";
      },
      [this] {
        auto* page = screen_->TopPage();
        const auto site = page->findChildren<QLabel*>();
        bool siteShown = false;
        // The dialog must show the site's host, without port or path.
        for (QLabel* label : site) siteShown |= label->text() == "127.0.0.1";
        EXPECT_TRUE(siteShown);
        EXPECT_FALSE(SaveScreenshot(screen_, "wizard_authentication").isEmpty());
        auto edits = page->findChildren<QLineEdit*>();
        // Two fields, user name then password; the second must hide what is typed.
        ASSERT_EQ(edits.size(), 2);
        QTest::keyClicks(edits[0], "reader");
        QTest::keyClicks(edits[1], "secret");
        EXPECT_EQ(edits[1]->echoMode(), QLineEdit::Password);
        PressSoftKey(false);  // OK
      },
      "authentication");
  Run();
  EXPECT_TRUE(messages_.empty());
  ChannelNode* channel = Node(u"Private");
  ASSERT_NE(channel, nullptr);
  // The typed credentials have to be stored on the new channel.
  EXPECT_EQ(GetNodeText(channel, kNodeUserName), u"reader");
  EXPECT_EQ(GetNodeText(channel, kNodePassword), u"secret");
  EXPECT_EQ(CountItems(channel, 0, kCountAll), 2);
}

TEST_F(AddChannelWizardTest, TheSearchOffersTheChannelsOfTheReply) {
  // The reply in the designed shape, and in the live service's shape that the search translates.
  struct Row {
    const char* name;
    std::string host;
    std::string reply;
  };
  // Both shapes name the same two feeds. In the live shape, an entry whose feedId is not a feed
  // address is to be left out and the feed prefix removed.
  const Row rows[] = {
      {"designed", "found.example",
       "{\"responseData\": {\"query\": \"x\", \"entries\":[{\"url\": "
       "\"http://found.example/one.xml\", \"title\": \"<b>One</b> found\"}, "
       "{\"url\": \"http://found.example/two.xml\", \"title\": \"Two\"}]}, "
       "\"responseStatus\": 200}"},
      {"live", "live.example",
       "{\"queryType\": \"term\", \"results\": [{\"feedId\": "
       "\"feed/http://live.example/one.xml\", \"title\": \"<b>One</b> found\", "
       "\"subscribers\": 12}, {\"feedId\": \"topic/news\", \"title\": \"Not a feed\"}, "
       "{\"feedId\": \"feed/http://live.example/two.xml\", \"title\": \"Two\"}]}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with no messages and, at the end, a fresh script, since the last one has run
    // every step.
    messages_.clear();
    std::string asked;
    const std::string reply = row.reply;
    // asked takes the decoded q parameter, so the two typed words arrive as "space news".
    server_.Route("/search", [&asked, reply](const httplib::Request& q, httplib::Response& r) {
      asked = q.get_param_value("q");
      r.set_content(reply, "application/json");
    });
    // The address ends in q=, so the search terms are expected to be appended to it.
    SetWizardSearchAddress(platform::FromUtf8(server_.Url("/search?v=1.0&q=")));
    Way(kWizardSearchOnline);
    Shot(kPageSearchOnline, "wizard_search_online");
    script_->Then([this] { return OnPage(kPageSearchOnline); },
                  [this] {
                    QTest::keyClicks(Control<QLineEdit>(kWizardTermsField), "space news");
                    PressSoftKey(false);
                  },
                  "terms");
    script_->Then([this] { return OnPage(kPageSelectChannels); },
                  [this] {
                    // The bold tags of "<b>One</b> found" are to be removed, and the top entry is
                    // expected to have no title.
                    EXPECT_EQ(Entries(), (std::vector<std::string>{"", "-One found", "-Two"}));
                    Key(Qt::Key_Return);
                    PressSoftKey(false);
                  },
                  "results");
    Run();
    EXPECT_EQ(asked, "space news");
    ASSERT_EQ(messages_.size(), 1u);
    // The top entry has no title and no address: it becomes a folder without one.
    EXPECT_EQ(messages_[0], "Import completed\n\n3 items added\n0 items updated");
    // The address must be in the saved list once, with each host showing which reply shape it came
    // from.
    EXPECT_EQ(Count(ListOnDisk(), "http://" + row.host + "/two.xml"), 1);
    script_ = std::make_unique<Script>();
  }
}

TEST_F(AddChannelWizardTest, AnOpmlFileOfTheDeviceIsImported) {
  const std::u16string path = u"\\My Documents\\picked.opml";
  // Two lists, one well formed and one cut short, next to a file that is not a list.
  WriteHostFile(device_.Host(path),
                Opml("<outline text=\"Epsilon\" xmlUrl=\"http://e.example/feed\"/>"));
  WriteHostFile(device_.Host(u"\\My Documents\\broken.opml"), "<opml><body><outline");
  WriteHostFile(device_.Host(u"\\My Documents\\notes.txt"), "not a list");
  Way(kWizardImportFromFile);
  script_->Then([this] { return OnPage(kPageImportFromFile); },
               [this] {
                 // The page has to open in My Documents and offer only Back until a file is
                 // chosen.
                 EXPECT_EQ(Control<QLineEdit>(kWizardPathField)->text(), "\\My Documents");
                 EXPECT_EQ(Wizard()->ButtonWord(), kWizardButtonBack);
                 auto* tree = Control<QTreeWidget>(kWizardFolderTree);
                 QTreeWidgetItem* folder = tree->currentItem();
                 ASSERT_NE(folder, nullptr);
                 QStringList names;
                 for (int i = 0; i < folder->childCount(); ++i) names << folder->child(i)->text(0);
                 EXPECT_TRUE(names.contains("picked.opml"));
                 // Only the list files are expected in the folder; notes.txt must not be shown.
                 EXPECT_FALSE(names.contains("notes.txt"));
                 EXPECT_FALSE(SaveScreenshot(screen_, "wizard_import_file").isEmpty());
                 // The broken one first: its message, and the page stays.
                 for (int i = 0; i < folder->childCount(); ++i) {
                   if (folder->child(i)->text(0) == "broken.opml") tree->setCurrentItem(folder->child(i));
                 }
                 // Choosing a file must add Next.
                 EXPECT_EQ(Wizard()->ButtonWord(), kWizardButtonBack | kWizardButtonNext);
                 PressSoftKey(false);
               },
               "broken");
  // The broken file gives its message and the page stays, so the next step picks the good file
  // from the same folder.
  script_->Then([this] { return OnPage(kPageImportFromFile) && !messages_.empty(); },
               [this] {
                 auto* tree = Control<QTreeWidget>(kWizardFolderTree);
                 QTreeWidgetItem* folder = tree->currentItem()->parent();
                 for (int i = 0; i < folder->childCount(); ++i) {
                   if (folder->child(i)->text(0) == "picked.opml") tree->setCurrentItem(folder->child(i));
                 }
                 // The path field has to follow the file picked in the tree.
                 EXPECT_EQ(Control<QLineEdit>(kWizardPathField)->text(),
                           "\\My Documents\\picked.opml");
                 PressSoftKey(false);
               },
               "picked");
  TickAllAndFinish();
  Run();
  // The parse error comes first; then the top folder and Epsilon make 2 added.
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0].rfind("Unable to parse OPML : ", 0), 0u) << messages_[0];
  EXPECT_EQ(messages_[1], "Import completed\n\n2 items added\n0 items updated");
  EXPECT_EQ(Count(ListOnDisk(), "http://e.example/feed"), 1);
}

TEST_F(AddChannelWizardTest, ASuggestedOpmlAddressIsImported) {
  // A program folder of our own: the shipped pictures and sample list, our suggestions.
  const std::string program = device_.base() + "/program-suggest";
  // Copies the shipped program folder so its suggestion file can be replaced without touching the
  // real one; owner rights are added in case the copy is read-only.
  std::filesystem::copy(platform::DefaultProgramFolder(), program,
                        std::filesystem::copy_options::recursive);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  std::filesystem::remove(program + "/ImportUrls.xml");
  // Two suggestions, the first without an address.
  WriteHostFile(program + "/ImportUrls.xml",
                "<importList><importFile title=\"Without address\"/><importFile title=\"Local "
                "list\" xmlUrl=\"" + server_.Url("/suggested.opml") + "\"/></importList>");
  // Points the device at the copied folder, so the wizard reads these suggestions.
  platform::DeviceConfig config = platform::Device();
  config.programFolder = program;
  platform::SetDeviceConfig(config);
  Route("/suggested.opml", Opml("<outline text=\"Zeta\" xmlUrl=\"http://z.example/rss\"/>"),
        "text/xml");

  Way(kWizardImportFromUrl);
  script_->Then([this] { return OnPage(kPageImportFromUrl); },
               [this] {
                 auto* list = Control<QListWidget>(kWizardSuggestionList);
                 ASSERT_EQ(list->count(), 2);
                 EXPECT_EQ(list->item(1)->text(), "Local list");
                 EXPECT_FALSE(SaveScreenshot(screen_, "wizard_import_url").isEmpty());
                 // Back and in again must show the same 2 entries, not each suggestion twice.
                 PressSoftKey(true);  // Back, and in again: each suggestion once
               },
               "suggestions");
  Way(kWizardImportFromUrl);
  script_->Then([this] { return OnPage(kPageImportFromUrl); },
               [this] {
                 auto* list = Control<QListWidget>(kWizardSuggestionList);
                 EXPECT_EQ(list->count(), 2);
                 // The entry without an address must leave the page where it is.
                 list->setCurrentRow(0);  // no address: nothing happens
                 PressSoftKey(false);
                 EXPECT_EQ(Wizard()->CurrentPage(), kPageImportFromUrl);
                 list->setCurrentRow(1);
                 PressSoftKey(false);
               },
               "pick");
  TickAllAndFinish();
  Run();
  ASSERT_EQ(messages_.size(), 1u);
  // The top folder and Zeta make 2 added.
  EXPECT_EQ(messages_[0], "Import completed\n\n2 items added\n0 items updated");
  EXPECT_EQ(Count(ListOnDisk(), "http://z.example/rss"), 1);
}

TEST_F(AddChannelWizardTest, TheSampleListIsOfferedAndNothingTickedStillSaves) {
  Way(kWizardChooseFromList);
  script_->Then([this] { return OnPage(kPageSelectChannels); },
               [this] {
                 const std::vector<std::string> entries = Entries();
                 // The shipped sample list is expected to have well over 100 entries.
                 EXPECT_GT(entries.size(), 100u);  // the shipped list
                 EXPECT_FALSE(SaveScreenshot(screen_, "wizard_select_channels").isEmpty());
                 PressSoftKey(false);  // Finish with nothing ticked
               },
               "sample");
  Run();
  ASSERT_EQ(messages_.size(), 1u);
  // Finish with nothing ticked still shows the summary, with zero added, and leaves the tree as it
  // was.
  EXPECT_EQ(messages_[0], "Import completed\n\n0 items added\n0 items updated");
  EXPECT_EQ(Titles(root_), "News;Tech;Empty;");
}

// ---- Giving up and going back ----

TEST_F(AddChannelWizardTest, EscapeGivesUpOnASiteThatNeverAnswers) {
  // Shared with the server's thread, which may still be in the handler when this test's body
  // has ended (the server stops in TearDown).
  auto release = std::make_shared<std::atomic<bool>>(false);
  server_.Route("/dead", [release](const httplib::Request&, httplib::Response&) {
    // Sleeps in 10 ms steps for at most 3000 steps (about 30 s), and returns early once release is
    // set after Run.
    for (int i = 0; i < 3000 && !*release; ++i) std::this_thread::sleep_for(10ms);
  });
  QElapsedTimer clock;
  Way(kWizardEnterUrl);
  TypeAddress(server_.Url("/dead"));
  script_->Then([] { return TransferWaitRunning(); },
               [this, &clock] {
                 // The clock starts at Escape, so the next step measures how long it takes the
                 // wizard to give up.
                 clock.start();
                 // The screen still paints while the probe waits.
                 EXPECT_FALSE(SaveScreenshot(screen_, "wizard_waiting").isEmpty());
                 Key(Qt::Key_Escape);
               },
               "escape");
  script_->Then([this] { return OnPage(kPageEnterUrl); },
               [this, &clock] {
                 // Back on the address page within 5 s, far less than the handler's sleep, so
                 // Escape is expected to end the wait rather than the server.
                 EXPECT_LT(clock.elapsed(), 5000);
                 // The Escape of the wait is not taken for Back.
                 EXPECT_EQ(Wizard()->CurrentPage(), kPageEnterUrl);
                 PressSoftKey(true);
               },
               "after");
  // A search given up stays on its page too (not an empty selection).
  SetWizardSearchAddress(platform::FromUtf8(server_.Url("/dead?q=")));
  Way(kWizardSearchOnline);
  script_->Then([this] { return OnPage(kPageSearchOnline); },
               [this] {
                 QTest::keyClicks(Control<QLineEdit>(kWizardTermsField), "news");
                 PressSoftKey(false);
               },
               "search");
  // Escape during the search's wait must give up the search, not open an empty selection page.
  script_->Then([] { return TransferWaitRunning(); }, [this] { Key(Qt::Key_Escape); },
               "escape the search");
  script_->Then([this] { return OnPage(kPageSearchOnline); },
               [this] {
                 // The typed terms must still be there after giving up.
                 EXPECT_EQ(Control<QLineEdit>(kWizardTermsField)->text(), "news");
                 Key(Qt::Key_Escape);
               },
               "after the search");
  script_->Then([this] { return OnPage(kPageChooseMethod); }, [this] { Key(Qt::Key_Escape); },
               "close");
  Run();
  *release = true;
  // Nothing may be added and no message shown, since every attempt was given up.
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(Titles(root_), "News;Tech;Empty;");
}

TEST_F(AddChannelWizardTest, TheBackKeyEditsAFieldThenGoesBackThenCloses) {
  Way(kWizardSearchOnline);
  script_->Then([this] { return OnPage(kPageSearchOnline); },
               [this] {
                 // Backspace must edit a field that has text and go Back only once the field is
                 // empty.
                 auto* field = Control<QLineEdit>(kWizardTermsField);
                 QTest::keyClicks(field, "ab");
                 Key(Qt::Key_Backspace);  // a character goes
                 EXPECT_EQ(field->text(), "a");
                 Key(Qt::Key_Backspace);
                 EXPECT_EQ(field->text(), "");
                 EXPECT_EQ(Wizard()->CurrentPage(), kPageSearchOnline);
                 Key(Qt::Key_Backspace);  // an empty field: Back
                 EXPECT_EQ(Wizard()->CurrentPage(), kPageChooseMethod);
               },
               "backspace");
  Way(kWizardImportFromFile);
  script_->Then([this] { return OnPage(kPageImportFromFile); },
               [this] {
                 // A path being typed loses a character; Escape still goes back.
                 auto* path = Control<QLineEdit>(kWizardPathField);
                 path->setFocus();
                 path->setText(QStringLiteral("\\My Documents\\x.opml"));
                 // end(false) moves the cursor to the end without selecting, so Backspace removes
                 // only the last character.
                 path->end(false);
                 Key(Qt::Key_Backspace);
                 EXPECT_EQ(path->text(), QStringLiteral("\\My Documents\\x.opm"));
                 EXPECT_EQ(Wizard()->CurrentPage(), kPageImportFromFile);
                 // Escape goes back even while the path field has text, unlike Backspace.
                 Key(Qt::Key_Escape);
                 EXPECT_EQ(Wizard()->CurrentPage(), kPageChooseMethod);
                 EXPECT_FALSE(SaveScreenshot(screen_, "wizard_choose_method").isEmpty());
                 // Backspace on page 1 must close the wizard, which ends Run.
                 Key(Qt::Key_Backspace);  // page 1: the wizard closes
               },
               "escape");
  Run();
  EXPECT_TRUE(messages_.empty());
}

// A function-local static, reachable from the help viewer lambda, which captures nothing.
std::vector<std::u16string>& HelpShown() {
  static std::vector<std::u16string> shown;
  return shown;
}

// The help key opens the wizard's section from a page with a field (leaving the field as it was)
// and from the first page, and the wizard stays where it was.
TEST_F(AddChannelWizardTest, TheHelpKeyOpensTheWizardsSectionFromItsPages) {
  const std::u16string expected = HelpFileAddress(u"addchannel");
  // The help address is expected to end in the wizard's own anchor.
  ASSERT_TRUE(expected.ends_with(u"#addchannel"));
  HelpShown().clear();
  SetHelpViewer([](std::u16string_view address) { HelpShown().emplace_back(address); });
  Way(kWizardSearchOnline);
  script_->Then([this] { return OnPage(kPageSearchOnline); },
               [this] {
                 auto* field = Control<QLineEdit>(kWizardTermsField);
                 QTest::keyClicks(field, "ab");
                 // Shift+F1 in a field must open help and leave the field's text and the page as
                 // they were.
                 QTest::keyClick(field, Qt::Key_F1, Qt::ShiftModifier);
                 EXPECT_EQ(field->text(), "ab");
                 EXPECT_EQ(Wizard()->CurrentPage(), kPageSearchOnline);
                 Key(Qt::Key_Escape);
                 ASSERT_EQ(Wizard()->CurrentPage(), kPageChooseMethod);
                 QWidget* focus = QApplication::focusWidget();
                 // The Help key on page 1 must open the same section and keep the wizard on page
                 // 1.
                 QTest::keyClick(focus ? focus : static_cast<QWidget*>(Wizard()), Qt::Key_Help);
                 EXPECT_EQ(Wizard()->CurrentPage(), kPageChooseMethod);
               },
               "help");
  Way(kWizardImportFromFile);
  script_->Then([this] { return OnPage(kPageImportFromFile); },
               [this] {
                 auto* path = Control<QLineEdit>(kWizardPathField);
                 path->setFocus();
                 const QString typed = path->text();
                 QTest::keyClick(path, Qt::Key_F1, Qt::ShiftModifier);
                 EXPECT_EQ(path->text(), typed);
                 EXPECT_EQ(Wizard()->CurrentPage(), kPageImportFromFile);
                 Key(Qt::Key_Escape);
                 Key(Qt::Key_Escape);  // page 1: the wizard closes
               },
               "file page");
  Run();
  SetHelpViewer(nullptr);
  // Three openings in all, each at the wizard's section.
  EXPECT_EQ(HelpShown(), std::vector<std::u16string>(3, expected));
  EXPECT_TRUE(messages_.empty());
}

// ---- Hostile lists ----

TEST_F(AddChannelWizardTest, HugeAndDeepListsAreShownInPartAndMergeBounded) {
  struct Row {
    const char* name;
    std::string document;
    bool tickAll;  // else the first channel alone (a wide list would fill the main list)
  };
  // 100000 flat outlines, each with an address, and 10000 nested folders follow.
  std::string wide;
  for (int i = 0; i < 100000; ++i) {
    wide += "<outline text=\"W" + std::to_string(i) + "\" xmlUrl=\"http://w.example/" +
            std::to_string(i) + "\"/>";
  }
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "<outline text=\"D" + std::to_string(i) + "\">";
  for (int i = 0; i < 10000; ++i) deep += "</outline>";
  // The wide list ticks only its first channel, and the deep list ticks everything.
  const Row rows[] = {{"100000 outlines", Opml(wide, "Wide"), false},
                      {"10000 deep", Opml(deep, "Deep"), true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    messages_.clear();
    // The same device file is rewritten for each row, and the path is typed into the field
    // directly.
    WriteHostFile(device_.Host(u"\\My Documents\\hostile.opml"), row.document);
    size_t shown = 0;
    int deepest = 0;
    Way(kWizardImportFromFile);
    script_->Then([this] { return OnPage(kPageImportFromFile); },
                 [this] {
                   Control<QLineEdit>(kWizardPathField)->setText("\\My Documents\\hostile.opml");
                   PressSoftKey(false);
                 },
                 "file");
    script_->Then([this] { return OnPage(kPageSelectChannels); },
                 [this, &shown, &deepest, &row] {
                   for (const std::string& entry : Entries()) {
                     ++shown;
                     // The number of leading dashes is the entry's depth in the tree.
                     deepest = std::max(deepest,
                                        static_cast<int>(entry.find_first_not_of('-')));
                   }
                   if (row.tickAll) {
                     Key(Qt::Key_Return);
                   } else {
                     Key(Qt::Key_Down);
                     Key(Qt::Key_5);
                   }
                   PressSoftKey(false);
                 },
                 "tick all");
    Run();
    // The deep list is expected to show the top entry plus one per level up to kMaxSelectionDepth;
    // the wide list, exactly kMaxSelectionEntries entries.
    EXPECT_EQ(shown, row.tickAll ? static_cast<size_t>(kMaxSelectionDepth) + 1
                                 : static_cast<size_t>(kMaxSelectionEntries));
    EXPECT_LE(deepest, kMaxSelectionDepth);
    ASSERT_EQ(messages_.size(), 1u);
    // Ticking all of the deep list adds every entry shown; the wide row adds only the one ticked.
    EXPECT_EQ(messages_[0], "Import completed\n\n" + std::to_string(row.tickAll ? shown : 1) +
                                " items added\n0 items updated");
    // A fresh script for the next row, since this one has run all its steps.
    script_ = std::make_unique<Script>();
  }
}

}  // namespace
}  // namespace nubrel::testing
