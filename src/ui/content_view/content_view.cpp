// The item content view on Qt WebEngine: the page holding the web view, its history and
// settings, and the "device:" scheme through which stored pages and their files are read.
//
//   ---- Addresses ----            ViewerUrlFor, RewriteDeviceAddresses, the device-file handler
//   ---- The engine ----           the one profile, installing the view
//   ---- The view ----             ContentView
#include "ui/content_view/content_view.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QMimeDatabase>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <unistd.h>

#include <algorithm>
#include <array>

#include "core/help.h"
#include "core/settings.h"
#include "core/string_table.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "shell/clipboard.h"
#include "shell/message_box.h"
#include "shell/scale.h"
#include "shell/wait_cursor.h"
#include "ui/dialog_entry_points.h"
#include "ui/dialog_layout.h"

namespace nubrel {
namespace {

constexpr int kStringZoom = 3046;
constexpr int kStringMenu = 3101;
constexpr int kStringView = 3132;
constexpr int kStringSmallest = 3145;  // .. 3149 "Largest"
constexpr int kStringUnableToInitialize = 3150;
constexpr int kStringBack = 3152;
constexpr int kStringForward = 3153;
constexpr int kStringEdit = 3154;
constexpr int kStringFitToScreen = 3155;
constexpr int kStringShowPictures = 3156;
constexpr int kStringClearType = 3157;
constexpr int kStringSelectAll = 3158;
constexpr int kStringCopy = 3159;

const QByteArray kDeviceScheme = QByteArrayLiteral("device");
// A stored file larger than this is not shown: the view holds what it serves in memory.
constexpr qint64 kMaxDeviceFileBytes = 64 * 1024 * 1024;

// Fit to screen: the page is laid out to the screen's width, as a small screen's viewer does;
// pictures, tables and frames wider than the screen are shrunk, long words and preformatted
// lines wrap. Injected by the view itself, which still runs with the page's scripts off.
constexpr char kFitScriptName[] = "nubrel-fit-to-screen";
constexpr char kFitScript[] =
    "(function(){var s=document.createElement('style');"
    "s.textContent='img,table,iframe,frame,video,embed,object{max-width:100% !important;"
    "height:auto !important}pre{white-space:pre-wrap !important}"
    "body{overflow-wrap:break-word !important}';"
    "(document.head||document.documentElement).appendChild(s);})();";

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The "device:" address of a device path ("\My Documents\a b.html" -> "device:/My%20Documents/
// a%20b.html"): every character that would end or change the path is escaped.
QUrl DeviceUrl(QString devicePath) {
  devicePath.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!devicePath.startsWith(QLatin1Char('/'))) devicePath.prepend(QLatin1Char('/'));
  QUrl url;
  url.setScheme(QString::fromLatin1(kDeviceScheme));
  url.setPath(devicePath, QUrl::DecodedMode);
  return url;
}

bool IsViewableScheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
         scheme == QLatin1String(kDeviceScheme) ||
         (scheme == QLatin1String("about") && url.path() == QLatin1String("blank"));
}

QByteArray MimeTypeFor(const QString& path, const QByteArray& data) {
  const QString lower = path.toLower();
  // Stored pages are always written in UTF-8, whatever their meta tag said before.
  if (lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm"))) {
    return QByteArrayLiteral("text/html;charset=utf-8");
  }
  if (lower.endsWith(QLatin1String(".css"))) return QByteArrayLiteral("text/css");
  // Stored pictures are all named ".gif", whatever they are: their bytes tell.
  return QMimeDatabase().mimeTypeForFileNameAndData(path, data).name().toLatin1();
}

// Serves "device:" addresses from the device's files. A path the device refuses (one that
// would leave the root, or the device's own folder) or a missing file is "not found".
class DeviceFileHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    if (job->requestMethod() != QByteArrayLiteral("GET")) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    QString devicePath = job->requestUrl().path(QUrl::FullyDecoded);
    devicePath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    std::string hostPath;
    if (platform::HostPathFor(ToU16(devicePath), hostPath) != platform::kErrorSuccess) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    QFile file(QString::fromStdString(hostPath));
    if (!file.open(QIODevice::ReadOnly)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    if (file.size() > kMaxDeviceFileBytes) {
      job->fail(QWebEngineUrlRequestJob::RequestFailed);
      return;
    }
    QByteArray data = file.readAll();
    const QByteArray mimeType = MimeTypeFor(devicePath, data);
    if (mimeType.startsWith("text/html")) data = RewriteDeviceAddresses(data);
    auto* body = new QBuffer(job);
    body->setData(data);
    body->open(QIODevice::ReadOnly);
    job->reply(mimeType, body);
  }
};

}  // namespace

// ---- Addresses ----

QUrl ViewerUrlFor(std::u16string_view address) {
  while (!address.empty() && (address.front() == u' ' || address.front() == u'\t')) {
    address.remove_prefix(1);
  }
  while (!address.empty() && (address.back() == u' ' || address.back() == u'\t')) {
    address.remove_suffix(1);
  }
  if (address.empty()) return {};
  const QString text = FromU16(address);
  if (StartsWithNoCase(address, u"file:")) {
    QString path = text.mid(5);
    if (path.startsWith(QLatin1String("//"))) path.remove(0, 2);
    // "file://\My Documents\x.html" is the device's own form, with its characters as they are
    // ("#" included: stored files may hold one); "file:///My%20Documents/x.html#top" is an
    // address, escapes, fragment and all.
    QString fragment;
    bool hasFragment = false;
    if (!path.contains(QLatin1Char('\\'))) {
      const qsizetype hash = path.indexOf(QLatin1Char('#'));
      if (hash >= 0) {
        hasFragment = true;
        fragment = QUrl::fromPercentEncoding(path.mid(hash + 1).toUtf8());
        path.truncate(hash);
      }
      path = QUrl::fromPercentEncoding(path.toUtf8());
    }
    if (path.isEmpty()) return {};
    QUrl url = DeviceUrl(path);
    if (hasFragment) url.setFragment(fragment, QUrl::DecodedMode);
    return url;
  }
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || !IsViewableScheme(url)) return {};
  return url;
}

QByteArray RewriteDeviceAddresses(const QByteArray& html) {
  static const QByteArray kDeviceAddress = QByteArrayLiteral("file://\\");
  QByteArray out;
  out.reserve(html.size() + html.size() / 16);
  qsizetype from = 0;
  for (;;) {
    const qsizetype start = html.indexOf(kDeviceAddress, from);
    if (start < 0) break;
    // The address runs to the end of its attribute value.
    qsizetype end = start + kDeviceAddress.size();
    while (end < html.size()) {
      const char c = html[end];
      if (c == '"' || c == '\'' || c == '<' || c == '>' || c == '\n' || c == '\r') break;
      ++end;
    }
    out.append(html.constData() + from, start - from);
    const QString devicePath =
        QString::fromUtf8(html.constData() + start + 7, end - start - 7);  // after "file://"
    out.append(DeviceUrl(devicePath).toEncoded());
    from = end;
  }
  out.append(html.constData() + from, html.size() - from);
  return out;
}

double TextSizeZoom(int size) {
  static constexpr std::array<double, 5> kZoom = {0.75, 0.875, 1.0, 1.25, 1.5};
  return kZoom[static_cast<size_t>(std::clamp(size, 0, 4))] * shell::ScaleFactor();
}

// ---- The engine ----

namespace {

// One profile for every view of the process, kept off the record: the reader's stored pages
// are its cache, and the engine writes nothing of its own into the user's folders.
QWebEngineProfile* ViewerProfile() {
  static QWebEngineProfile* profile = [] {
    auto* made = new QWebEngineProfile(qApp);
    made->installUrlSchemeHandler(kDeviceScheme, new DeviceFileHandler(made));
    return made;
  }();
  return profile;
}

void ShowContentViewModally(std::u16string_view address) {
  ContentView view;
  // Loaded once the page is on the screen: the engine's surface is made for the window it is
  // shown in, and one moved into the device screen after loading stays blank.
  QTimer::singleShot(0, &view, [&view, url = std::u16string(address)] { view.Open(url); });
  shell::RunModal(&view);
}

}  // namespace

void InstallContentView() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QWebEngineUrlScheme scheme(kDeviceScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // Local: a web page can neither load nor link to the device's files.
  scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
  // The engine's sandbox cannot start for root (containers, build machines); it refuses to run
  // at all unless told to do without.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  SetContentViewer(&ShowContentViewModally);
  SetHelpViewer(&ShowContentViewModally);
}

// ---- The view ----

// The view's page: follows links to pages it may show (each a new history entry), hands mail
// addresses to the desktop, and opens "new windows" in itself.
class ContentView::Page : public QWebEnginePage {
 public:
  // Owned by the view that shows it, so it goes before the view and long before the profile.
  Page(QWebEngineProfile* profile, ContentView* owner, QWebEngineView* view)
      : QWebEnginePage(profile, view), owner_(owner) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (type == NavigationTypeLinkClicked && isMainFrame) {
      if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
        (void)platform::OpenWithShell(ToU16(url.toString()));  // no mail program: nothing opens
        return false;
      }
      if (url.isLocalFile()) {
        // A stored page's link to another stored file, read the device's way.
        const QUrl device = ViewerUrlFor(ToU16(url.toString()));
        if (!device.isEmpty()) Follow(device);
        return false;
      }
      if (IsViewableScheme(url)) Follow(url);
      return false;
    }
    // The engine's own history (a mouse's back button) would leave the view's behind.
    if (type == NavigationTypeBackForward) return false;
    return IsViewableScheme(url);
  }

  QWebEnginePage* createWindow(WebWindowType) override { return this; }

 private:
  // The view loads the link itself, once the engine is done asking, so that every page shown
  // is one the history holds.
  void Follow(const QUrl& url) {
    QMetaObject::invokeMethod(owner_, [owner = owner_, url] { owner->LinkFollowed(url); },
                              Qt::QueuedConnection);
  }

  ContentView* owner_;
};

ContentView::ContentView(QWidget* parent)
    : ScreenPage(u"Nubrel", parent) {
  view_ = new QWebEngineView(this);
  page_ = new Page(ViewerProfile(), this, view_);
  view_->setPage(page_);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  QWebEngineSettings* settings = page_->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { waiting_.reset(); });
  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            // The engine's page process could not run: said once a process, as a viewer that
            // cannot start is.
            static bool told = false;
            if (status == QWebEnginePage::NormalTerminationStatus || told) return;
            told = true;
            shell::MessageBox(LoadStringText(kStringUnableToInitialize),
                              shell::kMbOk | shell::kMbIconError);
          });
  UpdateSoftKeys();
}

ContentView::~ContentView() {
  // Nothing the page says while it goes may reach a view half taken down.
  page_->disconnect(this);
  delete view_;
}

void ContentView::Open(std::u16string_view address) {
  history_.Clear();
  ApplySettings();
  history_.Visit(address);
  Load(address);
  UpdateSoftKeys();
}

void ContentView::Load(std::u16string_view address) {
  const QUrl url = ViewerUrlFor(address);
  if (url.isEmpty()) {
    page_->setHtml(QString());  // nothing the view may show
    return;
  }
  waiting_ = std::make_unique<shell::WaitCursor>();
  page_->load(url);
}

void ContentView::LinkFollowed(const QUrl& url) {
  const std::u16string address = ToU16(url.toString(QUrl::FullyEncoded));
  history_.Visit(address);
  Load(address);
  UpdateSoftKeys();
}

void ContentView::ApplySettings() {
  fitToScreen_ = HtmlFitToScreen();
  showPictures_ = HtmlShowImages();
  clearType_ = HtmlClearType();
  textSize_ = std::clamp(HtmlTextSize(), 0, 4);
  QWebEngineScriptCollection& scripts = page_->scripts();
  for (const QWebEngineScript& script : scripts.find(QString::fromLatin1(kFitScriptName))) {
    scripts.remove(script);
  }
  if (fitToScreen_) {
    QWebEngineScript fit;
    fit.setName(QString::fromLatin1(kFitScriptName));
    fit.setSourceCode(QString::fromLatin1(kFitScript));
    fit.setInjectionPoint(QWebEngineScript::DocumentReady);
    fit.setWorldId(QWebEngineScript::ApplicationWorld);
    fit.setRunsOnSubFrames(true);
    scripts.insert(fit);
  }
  page_->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, showPictures_);
  // ClearType is the toolkit's subpixel antialiasing of the view's text.
  QFont font = view_->font();
  font.setStyleStrategy(clearType_ ? QFont::PreferAntialias : QFont::NoSubpixelAntialias);
  view_->setFont(font);
  page_->setZoomFactor(TextSizeZoom(textSize_));
}

void ContentView::UpdateSoftKeys() {
  shell::SoftKeys keys;
  // On the first page Back closes the view: the screen has no Done button, and a reader with
  // only a pen would otherwise have no way out.
  keys.left = {ToU16(StringText(kStringBack)), kContentBack, false, true};
  keys.right = {ToU16(StringText(kStringMenu)), kContentMenu, true, true};
  SetSoftKeys(keys);
}

void ContentView::SetFitToScreen(bool on) {
  SetHtmlFitToScreen(on, false);
  ApplySettings();
  page_->triggerAction(QWebEnginePage::Reload);  // laid out again with the style
}

void ContentView::SetShowPictures(bool on) {
  SetHtmlShowImages(on, false);
  ApplySettings();
  page_->triggerAction(QWebEnginePage::Reload);
}

void ContentView::SetClearType(bool on) {
  SetHtmlClearType(on, false);
  ApplySettings();
}

void ContentView::SetTextSize(int size) {
  SetHtmlTextSize(size, false);
  ApplySettings();
}

void ContentView::Close() {
  page_->triggerAction(QWebEnginePage::Stop);
  waiting_.reset();
  if (IsModal()) EndModal(shell::kIdOk);
}

shell::Menu ContentView::PreparedMenu() const {
  using shell::MenuEntry;
  MenuEntry forward = MenuEntry::Item(kContentForward, ToU16(StringText(kStringForward)));
  forward.grayed = !history_.CanGoForward();

  std::vector<MenuEntry> view = {
      MenuEntry::Item(kContentFitToScreen, ToU16(StringText(kStringFitToScreen))),
      MenuEntry::Item(kContentShowPictures, ToU16(StringText(kStringShowPictures))),
      MenuEntry::Item(kContentClearType, ToU16(StringText(kStringClearType)))};
  view[0].checked = fitToScreen_;
  view[1].checked = showPictures_;
  view[2].checked = clearType_;

  std::vector<MenuEntry> zoom;
  for (int size = 4; size >= 0; --size) {
    MenuEntry entry =
        MenuEntry::Item(kContentSmallest + size, ToU16(StringText(kStringSmallest + size)));
    entry.checked = size == textSize_;
    zoom.push_back(std::move(entry));
  }

  std::vector<MenuEntry> edit = {
      MenuEntry::Item(kContentSelectAll, ToU16(StringText(kStringSelectAll))),
      MenuEntry::Item(kContentCopy, ToU16(StringText(kStringCopy)))};
  edit[1].grayed = !view_->hasSelection();

  shell::Menu menu;
  menu.entries = {std::move(forward), MenuEntry::Popup(ToU16(StringText(kStringView)), view),
                  MenuEntry::Popup(ToU16(StringText(kStringZoom)), zoom),
                  MenuEntry::Popup(ToU16(StringText(kStringEdit)), edit)};
  return menu;
}

void ContentView::OnCommand(int id) {
  switch (id) {
    case kContentBack:
      if (!history_.CanGoBack()) return Close();
      Load(history_.Back());
      UpdateSoftKeys();
      return;
    case kContentForward:
      if (history_.CanGoForward()) Load(history_.Forward());
      UpdateSoftKeys();
      return;
    case kContentMenu: {
      shell::DeviceScreen* screen = shell::DeviceScreen::Instance();
      const QPoint point = screen ? screen->SoftKeyMenuPoint() : mapToGlobal(rect().bottomRight());
      const int chosen = shell::TrackPopupMenu(PreparedMenu(), point,
                                               shell::kMenuAlignCenter | shell::kMenuAlignBottom);
      if (chosen != 0 && chosen != kContentMenu) OnCommand(chosen);
      return;
    }
    case kContentFitToScreen:
      return SetFitToScreen(!fitToScreen_);
    case kContentShowPictures:
      return SetShowPictures(!showPictures_);
    case kContentClearType:
      return SetClearType(!clearType_);
    case kContentSelectAll:
      page_->triggerAction(QWebEnginePage::SelectAll);
      return;
    case kContentCopy:
      // The selection as the engine reported it last, as plain text.
      // A clipboard that refuses leaves the old text, as the list's Copy does.
      if (view_->hasSelection()) (void)shell::SetClipboardText(ToU16(view_->selectedText()));
      return;
    case shell::kIdOk:
    case shell::kIdCancel:
      return Close();
    default:
      if (id >= kContentSmallest && id <= kContentLargest) return SetTextSize(id - kContentSmallest);
      ScreenPage::OnCommand(id);
  }
}

void ContentView::resizeEvent(QResizeEvent* event) {
  ScreenPage::resizeEvent(event);
  view_->setGeometry(rect());
}

}  // namespace nubrel
