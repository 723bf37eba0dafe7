// The channel navigator (window class "FlatComboBox"): the bar at the top of the main window
// that shows the current folder or channel (its icon, its title in the bold channel-menu font,
// an error badge after a failed refresh, a drop-down triangle), the busy animation while
// retrieval runs and the view-filter icon. Its pen input opens the owner-drawn folder menu
// (folder_menu.cpp), the views menu (273), the queue (40216) and full screen (40254). It owns a
// platform window handle so that the retrieval manager can post it the run state (1024).
// Interface thread only.
#pragma once

#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "platform/window_messages.h"
#include "shell/popup_menu.h"

namespace shell {
class WindowBridge;
}

class QFont;
class QFontMetrics;
class QString;

namespace nubrel {

struct ChannelNode;

// ---- Drawing helpers (the bar and its folder menu) ----

// The channel-menu font (font class 128), bold (class 129) when asked, for the screen's DPI.
QFont ChannelMenuFont(bool bold, int logicalDpiY);
// The text cut to `width` with "..." after what still fits; whole when it fits.
QString ElideWithDots(const QFontMetrics& metrics, const QString& text, int width);

class NavigatorBar : public QWidget {
  Q_OBJECT

 public:
  NavigatorBar(QWidget* parent, platform::WindowHandle mainWindow);
  ~NavigatorBar() override;

  platform::WindowHandle handle() const;

  // ---- What it shows ----

  // The tree's root (null detaches it). The folder menu follows the tree whenever it opens.
  void SetRoot(ChannelNode* root);
  ChannelNode* root() const { return root_; }
  // The node shown; the bar is redrawn at once.
  void SetCurrent(ChannelNode* node);
  ChannelNode* current() const { return current_; }

  // ---- Retrieval ----

  // The run state the retrieval manager posts (1024): the animation starts at frame 0 and
  // advances every 250 ms, or stops (frame -1).
  void SetBusy(bool busy);
  bool IsBusy() const { return busyFrame_ >= 0; }
  int busyFrame() const { return busyFrame_; }

  // ---- Geometry ----

  // The bar's height: 10 scaled plus the larger of the channel-menu font's line height and
  // 16 scaled.
  int PreferredHeight() const;
  QRect nameArea() const { return nameArea_; }
  QRect dropDownArea() const { return dropDownArea_; }
  QRect busyArea() const { return busyArea_; }
  QRect viewFilterArea() const { return viewFilterArea_; }
  bool menuOpen() const { return menuOpen_; }

  // ---- The folder menu ----

  // The menu of every folder of the tree in pre-order (root first), owner-drawn; `folders`
  // receives the node of each entry (entry id i + 1 is folders[i]). Empty without a root.
  shell::Menu BuildFolderMenu(std::vector<ChannelNode*>& folders) const;
  // Opens the folder menu below the bar at its left edge and shows the folder chosen; without
  // a tree it posts "Manage..." instead.
  void OpenFolderMenu();

  // ---- Wired by the main window ----

  std::function<void(ChannelNode* node)> showNode;
  std::function<void(int command)> sendCommand;  // handled before the call returns
  std::function<void(int command)> postCommand;  // handled later, from the event loop
  std::function<void()> runStateChanged;         // the soft keys follow the run state

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  intptr_t HandleMessage(const platform::WindowMessage& message);
  void ComputeAreas();
  int LineHeight() const;
  void PaintName(QPainter& painter);

  std::unique_ptr<shell::WindowBridge> bridge_;
  ChannelNode* root_ = nullptr;
  ChannelNode* current_ = nullptr;
  int busyFrame_ = -1;
  bool menuOpen_ = false;
  QTimer animation_;
  QRect nameArea_;
  QRect dropDownArea_;
  QRect busyArea_;
  QRect viewFilterArea_;
};

}  // namespace nubrel
