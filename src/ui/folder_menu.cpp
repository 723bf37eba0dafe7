// The navigator's folder menu: every folder of the tree in pre-order, the root first, each an
// owner-drawn line (indented by half an icon per ancestor, the folder's picture, its title in
// the channel-menu font, bold while the folder or one below it holds unread items). It is built
// afresh each time it opens, so it always follows the tree as it is: no entry can lead to a
// folder that was deleted, moved or renamed since.
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <string>

#include "shell/scale.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "ui/main_menus.h"
#include "ui/navigator_bar.h"
#include "ui/ui_icons.h"

namespace nubrel {

namespace {

using shell::Scaled;

// One folder of the menu, as measured and drawn.
struct FolderLine {
  ChannelNode* folder;
  int depth;         // ancestors below the root's level
  bool hasChildren;
  bool unread;       // the folder or one below it holds unread items
  QString title;
};

struct Collected {
  std::vector<FolderLine> lines;
};

int CollectFolder(ChannelNode* node, void* context, uint32_t) {
  if (HasFeedUrl(node)) return 1;
  auto* collected = static_cast<Collected*>(context);
  int depth = 0;
  for (ChannelNode* up = GetParentNode(node); up; up = GetParentNode(up)) ++depth;
  const std::u16string title = GetNodeText(node, kNodeTitle).value_or(u"");
  collected->lines.push_back(
      {node, depth, GetFirstChild(node) != nullptr,
       CountItems(node, kWalkChildren, kCountUnread) > 0,
       QString::fromUtf16(title.data(), static_cast<qsizetype>(title.size()))});
  return 1;
}

// The entry's icon: 32 scaled, halved until it is not taller than the entry.
int IconSizeFor(int entryHeight) {
  int size = Scaled(32);
  while (size > entryHeight && size > 1) size /= 2;
  return size;
}

shell::MenuEntry LineEntry(int id, const FolderLine& line, int dpi) {
  auto measure = [line, dpi]() {
    const QFontMetrics metrics(ChannelMenuFont(line.unread, dpi));
    const int height = metrics.height() + 4;
    const int icon = IconSizeFor(height);
    const int tail = line.hasChildren ? 16 : metrics.horizontalAdvance(QStringLiteral("(00)")) + 4;
    const int width = 8 + Scaled(24) + metrics.horizontalAdvance(line.title) + 2 * Scaled(4) +
                      icon + tail;
    return QSize(width, height);
  };
  auto paint = [line, dpi](QPainter& painter, const QRect& rect, bool selected) {
    const QPalette palette = QApplication::palette();
    painter.fillRect(rect, selected ? palette.color(QPalette::Highlight)
                                    : palette.color(QPalette::Window));
    const QFont font = ChannelMenuFont(line.unread, dpi);
    const QFontMetrics metrics(font);
    const int icon = IconSizeFor(rect.height());
    const int indent = line.depth * icon / 2;
    const QRect iconRect(rect.left() + Scaled(4) + indent,
                         rect.top() + (rect.height() - icon) / 2, icon, icon);
    painter.drawPixmap(iconRect, GetChannelIcon(line.folder, icon));
    const int textLeft = iconRect.right() + 1 + Scaled(4);
    const QRect textRect(textLeft, rect.top(), std::max(0, rect.right() + 1 - textLeft),
                         rect.height());
    painter.setFont(font);
    painter.setPen(selected ? palette.color(QPalette::HighlightedText)
                            : palette.color(QPalette::WindowText));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ElideWithDots(metrics, line.title, textRect.width()));
  };
  return shell::MenuEntry::OwnerDrawn(id, measure, paint);
}

}  // namespace

shell::Menu NavigatorBar::BuildFolderMenu(std::vector<ChannelNode*>& folders) const {
  shell::Menu menu;
  folders.clear();
  if (!root_) return menu;
  Collected collected;
  WalkTree(root_, CollectFolder, kWalkChildren, &collected);
  const int dpi = logicalDpiY();
  for (size_t i = 0; i < collected.lines.size(); ++i) {
    folders.push_back(collected.lines[i].folder);
    shell::MenuEntry entry = LineEntry(static_cast<int>(i + 1), collected.lines[i], dpi);
    entry.text = collected.lines[i].title.toStdU16String();  // for tests and accessibility
    menu.entries.push_back(std::move(entry));
  }
  return menu;
}

void NavigatorBar::OpenFolderMenu() {
  std::vector<ChannelNode*> folders;
  const shell::Menu menu = BuildFolderMenu(folders);
  if (menu.entries.empty()) {
    if (postCommand) postCommand(kCmdManage);
    return;
  }
  menuOpen_ = true;
  repaint();
  const int chosen = shell::TrackPopupMenu(menu, mapToGlobal(QPoint(0, height())));
  menuOpen_ = false;
  update();
  if (chosen <= 0 || static_cast<size_t>(chosen) > folders.size()) return;
  ChannelNode* folder = folders[static_cast<size_t>(chosen) - 1];
  if (IsRegisteredNode(folder) && showNode) showNode(folder);
}

}  // namespace nubrel
