// The device screen: the pocket computer's display inside one desktop window. From top to
// bottom: the navigation bar (the top of the title stack, and the in-bar notification bubble),
// the content area (a stack of pages: the main page at the bottom, full-screen dialogs above it,
// each run modally by RunModal) and the soft-key bar (the top page's two soft keys). The bars
// themselves are drawn by screen_bars.{h,cpp}; the title stack lives in title_stack.cpp.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class QEventLoop;
class QStackedWidget;
class QVBoxLayout;

namespace shell {

class NavigationBar;
class SoftKeyBar;

// ---- Soft keys ----

// One soft key. A key with an empty caption or command 0 is blank and does nothing.
struct SoftKey {
  std::u16string caption;
  int command = 0;         // handed to the top page's OnCommand when the key is pressed
  bool opensMenu = false;  // draws a small triangle: the page answers the key with a menu
  bool enabled = true;     // a disabled key shows its caption greyed and does nothing
};

// A page's menu bar: the left and the right soft key (also F1 and F2 on a keyboard).
struct SoftKeys {
  SoftKey left;
  SoftKey right;
};

// ---- Pages ----

// One page of the content area: the main window's page, or a full-screen dialog. A page has a
// title (shown while it is on top, through the title stack), soft keys, and answers commands.
class ScreenPage : public QWidget {
  Q_OBJECT

 public:
  explicit ScreenPage(std::u16string title = {}, QWidget* parent = nullptr);
  ~ScreenPage() override;

  const std::u16string& title() const { return title_; }
  // While the page is the top modal page, the navigation bar shows the new title at once.
  void SetPageTitle(std::u16string title);

  const SoftKeys& softKeys() const { return softKeys_; }
  // The soft-key bar follows at once when the page is on top.
  void SetSoftKeys(SoftKeys keys);

  // Soft keys, and the Back key on a modal page (kIdCancel), arrive here. The default ends a
  // modal page with kIdOk or kIdCancel and ignores everything else; pages override it and call
  // it for what they leave alone.
  virtual void OnCommand(int id);

  // Asked when the desktop window is closed while this page is the main page: true lets the
  // window close. The default lets it.
  virtual bool OnCloseRequest() { return true; }

  // Ends the RunModal that shows this page: it returns `result`. Called before RunModal starts
  // (from a page's own set-up), RunModal returns the result at once.
  void EndModal(int result);
  // True while RunModal shows this page.
  bool IsModal() const { return loop_ != nullptr; }

 protected:
  // The Back key (Escape, Backspace outside text fields) on a modal page is kIdCancel; on the
  // main page it is left to the page's own key handling.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend int RunModal(ScreenPage* page);
  friend class DeviceScreen;

  std::u16string title_;
  SoftKeys softKeys_;
  QEventLoop* loop_ = nullptr;  // RunModal's loop while the page runs modally
  bool ended_ = false;          // EndModal came; RunModal returns result_
  int result_ = 0;
  QPointer<QWidget> ownerBefore_;  // the parent the page had before RunModal took it
};

// Shows `page` above the current top page, its title pushed on the title stack and its soft
// keys on the bar, and runs a nested event loop until page->EndModal(result); then takes the
// page off the screen (back to the parent it had; the caller still owns it), pops its title
// and returns `result`. Pages nest to any depth. Before a DeviceScreen exists a temporary one
// is shown for the page. Interface thread only. Returns kIdCancel for a null page.
int RunModal(ScreenPage* page);

// ---- The screen ----

class DeviceScreen : public QWidget {
  Q_OBJECT

 public:
  // A top-level window titled "Nubrel", 480 by 640, resizable down to 240 by 320.
  explicit DeviceScreen(QWidget* parent = nullptr);
  ~DeviceScreen() override;

  // The screen boxes, bubbles and dialogs use: the most recently made one still alive, or null.
  static DeviceScreen* Instance();

  // The size the reader gives its screen at start and when a second start brings it back: 480
  // by 640, each no larger than the primary display's area the desktop's panels leave free (on
  // a phone, its whole screen). A screen made without it keeps the plain 480 by 640.
  static QSize StartSize();

  // -- Pages --
  // Puts `page` at the bottom of the content stack; the screen owns it from then on and deletes
  // a main page it replaces.
  void SetMainPage(ScreenPage* page);
  ScreenPage* MainPage() const { return mainPage_; }
  // The page the soft keys and the Back key act on: the innermost modal page, else the main
  // page (null when there is none).
  ScreenPage* TopPage() const;
  // Pages on the screen: the main page (if any) and every modal page above it.
  int PageDepth() const;

  // -- Full screen --
  // Hides (or shows again) the navigation and soft-key bars; the content takes the whole window.
  void SetFullScreen(bool on);
  bool IsFullScreen() const { return fullScreen_; }

  // -- Bars --
  // What the navigation bar shows: the top of the title stack, or "Nubrel" when it is empty.
  QString ShownTitle() const;
  QWidget* NavigationBarWidget() const;
  QWidget* SoftKeyBarWidget() const;
  // Where a soft-key menu opens: the top edge of the soft-key bar (the content's bottom edge)
  // at the content's horizontal centre, in global coordinates. Open menus there aligned
  // bottom-centre (kMenuAlignCenter | kMenuAlignBottom).
  QPoint SoftKeyMenuPoint() const;
  // Redraws the bars from the top page and the title stack; pages and the stack call these.
  void RefreshSoftKeys();
  void RefreshTitle();
  // Shows or hides the in-bar notification bubble (notification_bubble.cpp decides when).
  void ShowBubble(const QString& text, const QString& hideLabel);
  void HideBubble();

 protected:
  // Closing the window while dialogs run cancels the top dialog and keeps the window; otherwise
  // the main page decides.
  void closeEvent(QCloseEvent* event) override;
  // F1 or F2 that a page's widget claimed before the soft keys' shortcuts saw it and then gave
  // back unused: still the soft key. The web view does so on X11 (it takes every key for the
  // page first and returns those the page does not use), where the soft keys did nothing while
  // a page had the focus.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend int RunModal(ScreenPage* page);

  void PushModalPage(ScreenPage* page);
  void PopModalPage(ScreenPage* page);
  void PressSoftKey(bool right);

  QVBoxLayout* layout_ = nullptr;
  NavigationBar* navigationBar_ = nullptr;
  QStackedWidget* content_ = nullptr;
  SoftKeyBar* softKeyBar_ = nullptr;
  ScreenPage* mainPage_ = nullptr;
  // Modal pages, innermost last, each with the widget that had the focus before it came.
  struct ModalEntry {
    QPointer<ScreenPage> page;  // null once the page was deleted while it ran
    QPointer<QWidget> focusBefore;
  };
  std::vector<ModalEntry> modalPages_;
  bool fullScreen_ = false;
};

// ---- Title stack ----
//
// The titles of the nested full-screen windows; the navigation bar always shows the top one, so
// closing a dialog restores the title of the one beneath. Interface thread only. RunModal
// pushes and pops its page's title; the main page sets its own with SetTitle or PushTitle.

void PushTitle(std::u16string_view title);
// Removes the top title (nothing when the stack is empty).
void PopTitle();
// Replaces the top title (pushes it when the stack is empty).
void SetTitle(std::u16string_view title);
// The top title; empty when the stack is empty.
std::u16string TopTitle();
size_t TitleDepth();
// Tests: empties the stack.
void ResetTitleStack();

}  // namespace shell
