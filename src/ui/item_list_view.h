// The item list view (window class "ItemListView", control 108): the rows of the folder or
// channel the main window shows, laid out once into display lists and replayed on paint,
// selection with its scrolling rules and timers, keys, taps and activation. Row layout and
// painting are row_layout.h's and row_painter.h's; this file holds the rows and the behaviour.
//
// The commands of its context menus (links, pictures, podcasts) are item_list_commands.cpp.
// Sections of item_list_view.cpp (the item-list work adds gestures, context menus, the D-pad
// hold and hot keys in the sections marked for them):
//   Rows: building, sorting, identities      Selection and scrolling
//   Messages and redraws                     Keys
//   Pen                                      Activation
//   Painting                                 Timers
//
// Interface thread only.
#pragma once

#include <QTimer>
#include <QWidget>

class QScrollBar;

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/window_messages.h"
#include "ui/row_layout.h"

namespace shell {
class WindowBridge;
}

namespace nubrel {

struct ChannelNode;
struct FeedItem;
class FontClasses;
class FontMetricsMeasurer;
class RowPainter;
class StoredPictures;
class ViewIcons;

// Flags of SelectRow.
inline constexpr int kSelectUp = 0x1;         // moving up: keep the bottom edge in view
inline constexpr int kSelectKeepPlace = 0x2;  // keep the row where it is on screen

class ItemListView : public QWidget {
  Q_OBJECT

 public:
  explicit ItemListView(QWidget* parent, platform::WindowHandle parentWindow = platform::kNoWindow);
  ~ItemListView() override;

  // The view's child window (control identifier 108).
  platform::WindowHandle handle() const;

  // ---- Rows ----

  // Rows for a folder (every node below it that the folder view shows) or a channel (every
  // item its view shows, sorted); null empties the view.
  void Rebuild(ChannelNode* node);
  // Rebuilds for the same node and selects the row with the same identity again.
  void RefreshView();
  // Drops every row of the node (it is about to be deleted); nothing of it is touched after.
  void ForgetNode(ChannelNode* node);
  void Resort(bool redraw);

  ChannelNode* node() const { return node_; }
  int RowCount() const;
  // The row's identity: the item key for an item row, the node id for a node row; 0 outside.
  uint32_t RowId(int index) const;
  // The row's node (node rows) or item (item rows); null for the other kind or outside.
  ChannelNode* RowNode(int index) const;
  FeedItem* RowItem(int index) const;
  bool RowExpanded(int index) const;
  // The row's display list (null outside) and its rectangle on screen.
  const DisplayList* RowLayout(int index) const;
  QRect RowRect(int index) const;

  // ---- Selection ----

  // The node of the selected row, else the node shown.
  ChannelNode* SelectedNode() const;
  // The item of the selected row, or null.
  FeedItem* SelectedItem() const;
  int SelectedIndex() const { return selected_; }
  // Selects row `index` with the kSelect flags (expansion, mark-read, scrolling into view).
  void SelectRow(int index, int flags = 0);
  void SelectRowWithId(uint32_t id);
  // Activates the selected row as Enter does.
  void ActivateSelected();
  // The tap area of the selected row under a point of the view, which the element commands then
  // act on: its hit kind (kHitHyperlink ... kHitWebPage, kHitStateIcon), or kNoHit.
  static constexpr int kNoHit = -2;
  int HitSelectedAt(const QPoint& point);

  // ---- Commands (item_list_commands.cpp) ----

  // A command of the view's context menus: the element commands (links, pictures, podcasts),
  // collapse and "View" act here on the selected row's hit element; any other goes to
  // passCommand.
  void OnCommand(int command);

  // ---- Redraws ----

  void RedrawItem(FeedItem* item);
  void RedrawNode(ChannelNode* node);
  void RedrawRowWithId(uint32_t id);

  // ---- Scrolling ----

  int ScrollPosition() const { return scroll_; }
  int ContentHeight() const;

  // ---- Hot keys ----

  void SuspendHotKeys();
  void ResumeHotKeys();

  // ---- Wired by the main window ----

  std::function<void(int command)> passCommand;       // commands the view does not handle
  std::function<void(ChannelNode* node)> showNode;    // navigation to a node
  std::function<ChannelNode*(ChannelNode* from, bool next, bool unreadOnly)> findChannel;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  intptr_t HandleMessage(const platform::WindowMessage& message);
  // Rows
  void BuildFolderRows(ChannelNode* folder);
  void BuildChannelRows(ChannelNode* channel);
  void SortRows();
  void LayoutRow(int index);
  // Lays out the rows of that range that were given only their kind's height so far.
  void EnsureLaidOut(int first, int last);
  LayoutContext Context() const;
  void UpdateScrollRange();
  bool ItemStillListed(const FeedItem* item) const;
  int RowTop(int index) const;
  int RowAt(int y) const;
  int LayoutWidth() const;
  // Selection and scrolling
  void ScrollTo(int position);
  void ScrollBy(int delta);
  int MaxScroll() const;
  void EnsureVisible(int index, int flags, int rememberedEdge);
  void StartTimers();
  void Collapse(int index);
  void StepDown();
  void StepUp();
  void MarkSelectedRead();
  // Activation
  void Activate(int index, int hitKind);
  void OpenLink(const std::u16string& address, FeedItem* item);
  void PostToMain(int command);
  // Commands (item_list_commands.cpp)
  const DisplayOp* HitOp(int kind) const;
  std::u16string HitImageAddress() const;
  std::u16string StoredImagePath() const;
  void LoadHitImage();
  void RelayOutWhenPicturesArrive();
  void LoadAllImages();
  void OpenStoredImage();
  void MailStoredImage();
  void LaunchHitEnclosure();
  void ChangeHitEnclosure(int command);

  std::unique_ptr<shell::WindowBridge> bridge_;
  std::unique_ptr<FontClasses> fonts_;
  std::unique_ptr<FontMetricsMeasurer> measurer_;
  std::unique_ptr<ViewIcons> icons_;
  std::unique_ptr<StoredPictures> pictures_;
  std::unique_ptr<RowPainter> painter_;
  QScrollBar* scrollBar_ = nullptr;
  ChannelNode* node_ = nullptr;
  std::vector<ListRow> rows_;
  int selected_ = -1;
  int hitElement_ = -1;
  int scroll_ = 0;
  int slideOffset_ = 0;
  QTimer markReadTimer_;
  QTimer expandTimer_;
  bool hotKeysSuspended_ = false;
  // Pen: where the pen went down, the drag state and whether it moved enough to be a drag.
  QPoint penStart_;
  QPoint penLast_;
  bool penDown_ = false;
  bool dragging_ = false;
};

}  // namespace nubrel
