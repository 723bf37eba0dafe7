// The item content view on the real web engine, offscreen: a page stored the way a channel
// stores it (rewritten, with its style sheet and picture in the channel's html folder) opens
// from the device with both; scripts stay off; Back and Forward follow the history of eight;
// the view settings are remembered for the next view; Copy puts the selection on the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/help.h"
#include "core/settings.h"
#include "offline/channel_fixture.h"
#include "offline/local_files.h"
#include "offline/page_rewriter.h"
#include "offline/web_cache_files.h"
#include "platform/device.h"
#include "platform/utf.h"
#include "shell/device_screen.h"
#include "shell/message_box.h"
#include "shell/scale.h"
#include "ui/content_view/content_history.h"
#include "ui/content_view/content_view.h"
#include "ui/dialog_entry_points.h"
#include "ui/ui_test_support.h"

namespace nubrel {
namespace {

using testing::SpinUntil;

constexpr char16_t kPageUrl[] = u"http://news.example/story/page.html";
constexpr QRgb kSheetBackground = 0xFFFFCC00;  // the stored style sheet's page colour
constexpr QRgb kPictureColour = 0xFF0000FF;    // the stored picture

// The page as the web server sends it: a style sheet and a picture (stored with it at depth 0),
// a link left on the web, and a script that would rename the page.
constexpr char kPageSource[] =
    "<html><head><title>Stored page</title>"
    "<link rel=\"stylesheet\" href=\"style.css\"></head><body>"
    "<h1 class=\"banner\">Off-line reading</h1>"
    "<p id=\"text\">The quick brown fox</p>"
    "<img src=\"picture.png\" width=\"160\" height=\"80\">"
    "<p><a href=\"http://news.example/story/next.html\">next</a></p>"
    "<script>document.title = 'script ran';</script>"
    "</body></html>";

bool ImageHas(const QImage& image, QRgb colour) {
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      if ((image.pixel(x, y) | 0xFF000000) == colour) return true;
    }
  }
  return false;
}

// Text drawn: a dark pixel anywhere.
bool ImageHasInk(const QImage& image) {
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      if (qGray(image.pixel(x, y)) < 96) return true;
    }
  }
  return false;
}

QImage Grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

class ContentViewTest : public testing::ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    if (HasFatalFailure()) return;
    // The rewriter queues the files it points the page at; they are written here as the
    // page tasks would have stored them.
    std::map<std::u16string, std::u16string> queued;  // address -> extension
    OfflineTaskHooks hooks;
    hooks.queueWebPage = [&](std::u16string_view url, uint32_t, uint32_t, bool, int32_t, bool,
                             std::u16string_view extension) {
      queued[std::u16string(url)] = std::u16string(extension);
      return true;
    };
    SetOfflineTaskHooks(hooks);
    PageRewrite rewrite;
    rewrite.channel = channel_;
    rewrite.baseUrl = kPageUrl;
    const std::u16string pagePath = LocalPathFor(channel_, OptimizedUrl(kPageUrl), kLocalHtml);
    ASSERT_EQ(RewritePage(rewrite, kPageSource, pagePath), 0);
    ResetOfflineTaskHooks();
    ASSERT_EQ(queued.size(), 2u);
    for (const auto& [url, extension] : queued) {
      std::u16string path = LocalPathFor(channel_, url, kLocalHtml);
      if (!extension.empty()) path = ReplaceExtension(path, extension);
      if (url.ends_with(u".css")) {
        PutFile(path, "body { background: #ffcc00; } .banner { color: #c00000; }");
      } else {
        QImage picture(160, 80, QImage::Format_RGB32);
        picture.fill(kPictureColour);
        std::string host;
        ASSERT_EQ(platform::HostPathFor(path, host, true), 0);
        PutFile(path);  // its folders
        ASSERT_TRUE(picture.save(QString::fromStdString(host), "PNG"));
      }
    }
    target_ = CachedTargetFor(channel_, kPageUrl);
    ASSERT_TRUE(target_.starts_with(u"file://\\")) << platform::ToUtf8(target_);
  }

  void TearDown() override {
    view_.reset();
    ChannelTest::TearDown();
  }

  // A view of the device's size, shown, opened at `address` and waited on until loaded.
  ContentView* OpenView(std::u16string_view address) {
    view_ = std::make_unique<ContentView>();
    view_->resize(480, 560);
    view_->show();
    Open(address);
    return view_.get();
  }
  void Open(std::u16string_view address) {
    RunAndWaitForLoad([&] { view_->Open(address); });
  }
  // Runs `step` and waits until the page it loads has loaded.
  void RunAndWaitForLoad(const std::function<void()>& step) {
    bool done = false;
    auto connection = QObject::connect(view_->webView()->page(), &QWebEnginePage::loadFinished,
                                       [&] { done = true; });
    step();
    EXPECT_TRUE(SpinUntil([&] { return done; }, 10000)) << "no page loaded";
    QObject::disconnect(connection);
  }
  QString Title() const { return view_->webView()->page()->title(); }

  std::u16string target_;
  std::unique_ptr<ContentView> view_;
};

// ---- Addresses ----

TEST_F(ContentViewTest, StoredFilesBecomeDeviceAddressesAndNothingElseSlipsThrough) {
  struct Row {
    std::u16string address;
    const char* url;  // empty: the view loads nothing
  } rows[] = {
      {u"file://\\My Documents\\Channels\\a b.html", "device:/My%20Documents/Channels/a%20b.html"},
      {u"file://\\Chan\\html\\1A2B-p#1?.gif", "device:/Chan/html/1A2B-p%231%3F.gif"},
      {u"file:///My%20Documents/x.html", "device:/My%20Documents/x.html"},
      {u"file:///Program%20Files/Nubrel/Nubrel%20Help.htm#optionsweb",
       "device:/Program%20Files/Nubrel/Nubrel%20Help.htm#optionsweb"},
      {u"file:///a%23b.html#", "device:/a%23b.html#"},
      {u"  http://news.example/a?b=c  ", "http://news.example/a?b=c"},
      {u"https://news.example/", "https://news.example/"},
      {u"device:/My%20Documents/x.html", "device:/My%20Documents/x.html"},
      {u"javascript:alert(1)", ""},
      {u"data:text/html,<b>x</b>", ""},
      {u"ftp://news.example/x", ""},
      {u"file://", ""},
      {u"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::ToUtf8(row.address));
    EXPECT_EQ(ViewerUrlFor(row.address).toString(QUrl::FullyEncoded).toStdString(), row.url);
  }
  EXPECT_EQ(RewriteDeviceAddresses("<img src=\"file://\\My Documents\\p#1.gif\"><a "
                                   "href='file://\\x\\y.html'>file://\\ z</a>"
                                   "<a href=\"http://e/file://x\">"),
            QByteArray("<img src=\"device:/My%20Documents/p%231.gif\"><a "
                       "href='device:/x/y.html'>device:/%20z</a><a href=\"http://e/file://x\">"));
}

// ---- History ----

TEST_F(ContentViewTest, HistoryKeepsTheLastEightAndWhatFollowedABack) {
  ContentHistory history;
  EXPECT_FALSE(history.CanGoBack());
  EXPECT_FALSE(history.CanGoForward());
  for (int page = 1; page <= 9; ++page) history.Visit(u"p" + std::u16string(1, u'0' + page));
  EXPECT_EQ(history.position(), 7);
  EXPECT_EQ(history.Slot(0), u"p2");  // the first page was dropped
  EXPECT_EQ(history.Current(), u"p9");
  std::vector<std::u16string> back;
  while (history.CanGoBack()) back.push_back(history.Back());
  EXPECT_EQ(back, (std::vector<std::u16string>{u"p8", u"p7", u"p6", u"p5", u"p4", u"p3", u"p2"}));
  EXPECT_EQ(history.Back(), u"");  // at the oldest

  // Back to the first page and a new link: Forward still leads to the page that followed the
  // replaced one.
  ContentHistory branch;
  branch.Visit(u"a");
  branch.Visit(u"b");
  branch.Visit(u"c");
  branch.Back();
  branch.Back();
  branch.Visit(u"d");
  EXPECT_EQ(branch.Current(), u"d");
  ASSERT_TRUE(branch.CanGoForward());
  EXPECT_EQ(branch.Forward(), u"c");
  EXPECT_FALSE(branch.CanGoForward());
  branch.Clear();
  EXPECT_EQ(branch.position(), -1);
  EXPECT_FALSE(branch.CanGoForward());
}

// ---- The view ----

TEST_F(ContentViewTest, OpensAStoredPageWithItsStyleSheetAndPictureAndNoScript) {
  ContentView* view = OpenView(target_);
  EXPECT_EQ(view->webView()->url().scheme(), QStringLiteral("device"));
  // The page's own script would have renamed it.
  EXPECT_EQ(Title(), QStringLiteral("Stored page"));
  QImage shot;
  EXPECT_TRUE(SpinUntil([&] {
    shot = Grab(view->webView());
    return ImageHas(shot, kSheetBackground) && ImageHas(shot, kPictureColour);
  }, 5000)) << "style sheet " << ImageHas(shot, kSheetBackground) << ", picture "
            << ImageHas(shot, kPictureColour);

  // The same page with scripts on is renamed: the check above can tell.
  view->webView()->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  view->webView()->page()->triggerAction(QWebEnginePage::Reload);
  EXPECT_TRUE(SpinUntil([&] { return Title() == QStringLiteral("script ran"); }, 10000))
      << Title().toStdString();
}

// A page reaches the device's own files only: not the device's private folder, not the host's
// files around the root.
TEST_F(ContentViewTest, DeviceAddressesStayInsideTheDevice) {
  const std::string page = "<html><head><title>Readable</title></head><body>x</body></html>";
  PutFile(u"\\My Documents\\open.html", page);
  testing::WriteHostFile(device_.Host(std::string(".device/private.html")), page);
  testing::WriteHostFile(device_.base() + "/outside.html", page);
  ContentView* view = OpenView(u"file://\\My Documents\\open.html");
  EXPECT_EQ(Title(), QStringLiteral("Readable"));  // the same page where it may be read

  for (const std::string& address :
       {std::string("device:/.device/private.html"), std::string("device:/../outside.html"),
        "file://" + device_.base() + "/outside.html"}) {
    SCOPED_TRACE(address);
    Open(platform::FromUtf8(address));
    EXPECT_NE(Title(), QStringLiteral("Readable"));
    EXPECT_FALSE(view->webView()->page()->url().isLocalFile());
  }
}

TEST_F(ContentViewTest, PicturesFollowTheSettingAndTheNextViewRemembers) {
  SetHtmlShowImages(false, false);
  ContentView* view = OpenView(target_);
  EXPECT_FALSE(view->ShowPictures());
  QImage shot;
  EXPECT_TRUE(SpinUntil([&] {
    shot = Grab(view->webView());
    return ImageHas(shot, kSheetBackground);
  }, 5000));
  EXPECT_FALSE(ImageHas(shot, kPictureColour));
  EXPECT_FALSE(view->PreparedMenu().Find(kContentShowPictures)->checked);

  RunAndWaitForLoad([&] { view->OnCommand(kContentShowPictures); });
  EXPECT_TRUE(HtmlShowImages());
  EXPECT_TRUE(SpinUntil([&] { return ImageHas(Grab(view->webView()), kPictureColour); }, 5000));

  OpenView(target_);
  EXPECT_TRUE(view_->ShowPictures());
  const shell::Menu menu = view_->PreparedMenu();
  ASSERT_NE(menu.Find(kContentShowPictures), nullptr);
  EXPECT_TRUE(menu.Find(kContentShowPictures)->checked);
  EXPECT_TRUE(menu.Find(kContentFitToScreen)->checked);
  ASSERT_TRUE(SpinUntil([&] { return ImageHas(Grab(view_->webView()), kPictureColour); }, 5000));

  // Off again with the picture on the screen: it goes.
  RunAndWaitForLoad([&] { view_->OnCommand(kContentShowPictures); });
  EXPECT_FALSE(HtmlShowImages());
  EXPECT_TRUE(SpinUntil([&] {
    shot = Grab(view_->webView());
    return ImageHas(shot, kSheetBackground) && !ImageHas(shot, kPictureColour);
  }, 5000));
}

TEST_F(ContentViewTest, FitToScreenKeepsAWidePageToTheScreensWidth) {
  const std::u16string wide = u"\\My Documents\\Wide\\wide.html";
  PutFile(wide, "<html><head><title>Wide</title></head><body>"
                "<table width=\"1500\"><tr><td>wide</td></tr></table></body></html>");
  ContentView* view = OpenView(u"file://" + wide);
  ASSERT_TRUE(view->FitToScreen());
  QWebEnginePage* page = view->webView()->page();
  // The style goes in once the document is read; the size follows when it is laid out again.
  EXPECT_TRUE(SpinUntil([&] {
    const qreal width = page->contentsSize().width();
    return width > 0 && width <= 480 / page->zoomFactor() + 1;
  }, 5000)) << page->contentsSize().width();

  RunAndWaitForLoad([&] { view->OnCommand(kContentFitToScreen); });
  EXPECT_FALSE(HtmlFitToScreen());
  EXPECT_TRUE(SpinUntil([&] { return page->contentsSize().width() >= 1500; }, 5000))
      << page->contentsSize().width();
  EXPECT_FALSE(view->PreparedMenu().Find(kContentFitToScreen)->checked);
}

TEST_F(ContentViewTest, TextSizeIsSetRememberedAndChecked) {
  ContentView* view = OpenView(target_);
  EXPECT_EQ(view->TextSize(), 2);
  EXPECT_DOUBLE_EQ(view->webView()->page()->zoomFactor(), TextSizeZoom(2));
  view->OnCommand(kContentLargest);
  EXPECT_EQ(HtmlTextSize(), 4);
  EXPECT_DOUBLE_EQ(view->webView()->page()->zoomFactor(), 1.5 * shell::ScaleFactor());

  OpenView(target_);
  EXPECT_EQ(view_->TextSize(), 4);
  EXPECT_DOUBLE_EQ(view_->webView()->page()->zoomFactor(), TextSizeZoom(4));
  const shell::Menu menu = view_->PreparedMenu();
  for (int size = 0; size <= 4; ++size) {
    SCOPED_TRACE(size);
    ASSERT_NE(menu.Find(kContentSmallest + size), nullptr);
    EXPECT_EQ(menu.Find(kContentSmallest + size)->checked, size == 4);
  }
  view_->OnCommand(kContentSmallest);
  EXPECT_EQ(HtmlTextSize(), 0);
  EXPECT_LT(view_->webView()->page()->zoomFactor(), TextSizeZoom(2));
}

TEST_F(ContentViewTest, BackAndForwardFollowTheHistory) {
  // Three stored pages, each a link (filling the top of the page) to the next.
  std::vector<std::u16string> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back(u"\\My Documents\\Linked\\page" + std::u16string(1, u'0' + i) + u".html");
  }
  for (int i = 0; i < 3; ++i) {
    const std::string next = i < 2 ? platform::ToUtf8(u"file://" + pages[i + 1]) : "";
    PutFile(pages[i], "<html><head><title>Page " + std::to_string(i) +
                          "</title></head><body style=\"margin:0\"><a href=\"" + next +
                          "\" style=\"display:block;height:300px\">next</a></body></html>");
  }
  ContentView* view = OpenView(u"file://" + pages[0]);
  EXPECT_EQ(Title(), QStringLiteral("Page 0"));
  EXPECT_TRUE(view->softKeys().left.enabled) << "on the first page Back closes the view";
  EXPECT_TRUE(view->PreparedMenu().Find(kContentForward)->grayed);

  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    QWidget* surface = view->webView()->focusProxy();
    ASSERT_NE(surface, nullptr);
    // The engine drops input until it has drawn the page; a click it missed is made again
    // (one it took moves the history at once).
    for (int attempt = 0; attempt < 5 && view->history().position() < i; ++attempt) {
      QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(40, 40));
      SpinUntil([&] { return view->history().position() == i; }, 1000);
    }
    ASSERT_TRUE(SpinUntil([&] { return Title() == QStringLiteral("Page %1").arg(i); }, 10000))
        << Title().toStdString();
    EXPECT_EQ(view->history().position(), i);
    EXPECT_TRUE(view->softKeys().left.enabled);
  }
  view->OnCommand(kContentBack);
  ASSERT_TRUE(SpinUntil([&] { return Title() == QStringLiteral("Page 1"); }, 10000));
  EXPECT_FALSE(view->PreparedMenu().Find(kContentForward)->grayed);
  view->OnCommand(kContentBack);
  ASSERT_TRUE(SpinUntil([&] { return Title() == QStringLiteral("Page 0"); }, 10000));
  EXPECT_EQ(view->history().position(), 0);
  view->OnCommand(kContentForward);
  ASSERT_TRUE(SpinUntil([&] { return Title() == QStringLiteral("Page 1"); }, 10000));
  view->OnCommand(kContentForward);
  ASSERT_TRUE(SpinUntil([&] { return Title() == QStringLiteral("Page 2"); }, 10000));
  EXPECT_TRUE(view->PreparedMenu().Find(kContentForward)->grayed);
}

TEST_F(ContentViewTest, CopyPutsTheSelectionOnTheClipboard) {
  ContentView* view = OpenView(target_);
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  EXPECT_TRUE(view->PreparedMenu().Find(kContentCopy)->grayed);
  view->OnCommand(kContentCopy);  // nothing selected: the clipboard keeps what it had
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

  view->OnCommand(kContentSelectAll);
  ASSERT_TRUE(SpinUntil([&] { return view->webView()->hasSelection(); }, 5000));
  EXPECT_FALSE(view->PreparedMenu().Find(kContentCopy)->grayed);
  view->OnCommand(kContentCopy);
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.contains(QStringLiteral("Off-line reading"))) << copied.toStdString();
  EXPECT_TRUE(copied.contains(QStringLiteral("The quick brown fox"))) << copied.toStdString();
}

// The entry point the item list calls, on the device screen, closed with the Back key; and the
// screenshot of it (scale 2 in the second run).
TEST_F(ContentViewTest, ShowContentViewScreenshot) {
  shell::DeviceScreen screen;
  screen.resize(480, 640);
  screen.show();
  QString shotPath;
  bool stillStyled = false;
  QTimer::singleShot(0, [&] {
    ContentView* view = nullptr;
    SpinUntil([&] {
      view = screen.findChild<ContentView*>();
      return view != nullptr;
    });
    if (!view) return;
    SpinUntil([&] { return !view->webView()->page()->title().isEmpty() &&
                           ImageHas(Grab(view->webView()), kPictureColour); }, 10000);
    stillStyled = ImageHas(Grab(view->webView()), kSheetBackground);
    shotPath = testing::SaveScreenshot(&screen, QStringLiteral("content_view"));
    view->OnCommand(shell::kIdCancel);
  });
  QTimer watchdog;  // a view that never opened must not hang the run
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    if (ContentView* view = screen.findChild<ContentView*>()) view->OnCommand(shell::kIdCancel);
  });
  watchdog.start(30000);
  ShowContentView(target_);
  EXPECT_TRUE(watchdog.isActive()) << "the view did not close by itself";
  EXPECT_TRUE(stillStyled);
  EXPECT_FALSE(shotPath.isEmpty());
  EXPECT_EQ(screen.findChild<ContentView*>(), nullptr);
}

// ---- Help ----

// The shipped help, where the program's folder holds it on a device (a test device's own
// program folder, or the source tree's data folder itself).
void InstallShippedHelp() {
  const std::filesystem::path shipped = NUBREL_TEST_DIR "/../../../data/Nubrel Help.htm";
  const std::filesystem::path installed = platform::Device().programFolder + "/Nubrel Help.htm";
  if (std::filesystem::exists(installed) && std::filesystem::equivalent(shipped, installed)) return;
  std::filesystem::copy_file(shipped, installed, std::filesystem::copy_options::overwrite_existing);
  // With its pictures.
  std::filesystem::copy(shipped.parent_path() / "help", installed.parent_path() / "help",
                        std::filesystem::copy_options::overwrite_existing |
                            std::filesystem::copy_options::recursive);
}

// The help key's way in: ShowHelp hands the shipped help to the installed view, which opens it
// with its topic's heading at the top of the screen, and "Back" closes it; and the screenshot of
// it (scale 2 in the second run).
TEST_F(ContentViewTest, HelpOpensAtItsTopicScreenshot) {
  InstallShippedHelp();
  shell::DeviceScreen screen;
  screen.resize(480, 640);
  screen.show();
  QString title;
  QString shotPath;
  double headingTop = -1000;
  double scrolledDown = 0;
  int pictures = 0;
  int picturesShown = -1;
  bool focusInPage = false;
  bool softKeyClaimed = true;
  QTimer::singleShot(0, [&] {
    ContentView* view = nullptr;
    SpinUntil([&] {
      view = screen.findChild<ContentView*>();
      return view != nullptr;
    });
    if (!view) return;
    QWebEnginePage* page = view->webView()->page();
    SpinUntil([&] { return !page->title().isEmpty() && page->scrollPosition().y() > 0; }, 10000);
    title = page->title();
    scrolledDown = page->scrollPosition().y();
    bool answered = false;
    page->runJavaScript(
        QStringLiteral("(function(){var e=document.getElementById('optionsretrieval');"
                       "var shown=0;for(var i of document.images)"
                       "{if(i.complete&&i.naturalWidth>0)++shown;}"
                       "return [e ? e.getBoundingClientRect().top : -1000,"
                       "document.images.length, shown];})()"),
        QWebEngineScript::ApplicationWorld, [&](const QVariant& answer) {
          const QVariantList values = answer.toList();
          if (values.size() == 3) {
            headingTop = values[0].toDouble();
            pictures = values[1].toInt();
            picturesShown = values[2].toInt();
          }
          answered = true;
        });
    SpinUntil([&] { return answered; }, 5000);
    // The engine draws the scrolled page a moment after it reports the scroll.
    SpinUntil([&] { return ImageHasInk(Grab(view->webView())); }, 10000);
    shotPath = testing::SaveScreenshot(&screen, QStringLiteral("help_optionsretrieval"));
    // The left soft key, "Back", closes the view on its first page; its key works while the
    // page has the focus, which the engine would keep every key for.
    QWidget* focus = QApplication::focusWidget();
    focusInPage = focus && view->isAncestorOf(focus);
    // What a desktop's keyboard sends first: the page must not claim the key for itself.
    QKeyEvent claim(QEvent::ShortcutOverride, Qt::Key_F1, Qt::NoModifier);
    claim.ignore();
    QApplication::sendEvent(focus ? focus : static_cast<QWidget*>(&screen), &claim);
    softKeyClaimed = claim.isAccepted();
    QTest::keyClick(focus ? focus : static_cast<QWidget*>(&screen), Qt::Key_F1);
  });
  QTimer watchdog;  // a view that never opened must not hang the run
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    if (ContentView* view = screen.findChild<ContentView*>()) view->OnCommand(shell::kIdCancel);
  });
  watchdog.start(30000);
  ShowHelp(u"optionsretrieval");
  EXPECT_TRUE(watchdog.isActive()) << "the view did not close by itself";
  EXPECT_TRUE(focusInPage);
  EXPECT_FALSE(softKeyClaimed) << "the page keeps F1 from the soft key";
  EXPECT_EQ(title, QStringLiteral("Nubrel Help"));
  EXPECT_GT(scrolledDown, 0) << "the help is shown from its start";
  EXPECT_NEAR(headingTop, 0, 4) << "the topic's heading is not at the top";
  EXPECT_GT(pictures, 0);
  EXPECT_EQ(picturesShown, pictures) << "a picture of the help did not load";
  EXPECT_FALSE(shotPath.isEmpty());
}

}  // namespace
}  // namespace nubrel
