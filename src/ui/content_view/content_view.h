// The item content view: a full-screen page holding a web view (Qt WebEngine) that shows a web
// page or the stored copy of one, with Back and Forward over the last eight pages visited in it
// and the view settings (fit to screen, pictures, ClearType, five text sizes) remembered in the
// settings. JavaScript is off: it is a reader's view of a page; the live page with its scripts is
// the desktop browser's.
//
//   ShowContentView(address) -> ContentView::Open: history emptied, settings applied, the address
//     loaded (wait cursor until the page has loaded)
//   [link followed: stored as the next history entry]  [Back / Forward: load that entry]
//   [Menu: Forward, View, Zoom, Edit]  --Back key--> stop, close
//
// Stored pages name their files as "file://" and a device path ("file://\My Documents\...");
// the view reads them through its own "device:" addresses, which reach the device root only.
// This library is the only part of the program that links the web engine: the program installs
// it as the content viewer (InstallContentView), so nothing else starts the engine.
#pragma once

#include <QByteArray>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/device_screen.h"
#include "shell/popup_menu.h"
#include "ui/content_view/content_history.h"

class QWebEngineView;

namespace shell {
class WaitCursor;
}

namespace nubrel {

// The view's commands: the soft keys and the entries of its menu.
enum ContentCommand : int {
  kContentBack = 41001,
  kContentMenu = 41002,
  kContentForward = 41003,
  kContentFitToScreen = 41004,
  kContentShowPictures = 41005,
  kContentClearType = 41006,
  kContentSmallest = 41010,  // text sizes 0..4: kContentSmallest + size
  kContentLargest = 41014,
  kContentSelectAll = 41020,
  kContentCopy = 41021,
};

// Makes ShowContentView open this view. Registers the view's "device:" scheme with the web
// engine, so it must run before anything creates a web page (once, after the QApplication).
void InstallContentView();

// What the view loads for an address: "file:" and a device path (either slash) -> the "device:"
// address of that file; "device:", http and https as they are; anything else an empty URL (the
// view loads nothing it cannot vouch for: no script, data or host file addresses).
QUrl ViewerUrlFor(std::u16string_view address);

// A stored page as the view is given it: every quoted "file://\..." device address becomes its
// "device:" address, so the page's pictures, style sheets, frames and stored links load.
QByteArray RewriteDeviceAddresses(const QByteArray& html);

// The zoom of a text size (0 smallest .. 4 largest) at the display scale.
double TextSizeZoom(int size);

class ContentView : public shell::ScreenPage {
  Q_OBJECT

 public:
  explicit ContentView(QWidget* parent = nullptr);
  ~ContentView() override;

  // Empties the history, applies the settings, stores the address as the first entry and
  // loads it.
  void Open(std::u16string_view address);

  void OnCommand(int id) override;
  // The "Menu" soft key's menu as it would open now (Forward greyed, check marks, Copy).
  shell::Menu PreparedMenu() const;

  const ContentHistory& history() const { return history_; }
  QWebEngineView* webView() const { return view_; }
  // The view settings as the view shows them now.
  bool FitToScreen() const { return fitToScreen_; }
  bool ShowPictures() const { return showPictures_; }
  bool ClearType() const { return clearType_; }
  int TextSize() const { return textSize_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Page;
  void Load(std::u16string_view address);
  void LinkFollowed(const QUrl& url);
  void ApplySettings();
  void UpdateSoftKeys();
  void SetFitToScreen(bool on);
  void SetShowPictures(bool on);
  void SetClearType(bool on);
  void SetTextSize(int size);
  void Close();

  QWebEngineView* view_ = nullptr;
  Page* page_ = nullptr;
  ContentHistory history_;
  std::unique_ptr<shell::WaitCursor> waiting_;
  bool fitToScreen_ = true;
  bool showPictures_ = true;
  bool clearType_ = false;
  int textSize_ = 2;
};

}  // namespace nubrel
