// Menu data (popup_menu.h) and TrackPopupMenu on QMenu. Owner-drawn entries stay ordinary
// actions, so QMenu's own keyboard and pen tracking works for them; a proxy style measures and
// paints them through the entry's functions, finding the entry by a private-use marker in the
// action's text.
#include "shell/popup_menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <memory>
#include <utility>

#include "shell/device_screen.h"

namespace shell {

namespace {

PopupMenuHook& Hook() {
  static PopupMenuHook hook;  // interface thread only, as menus are
  return hook;
}

// ---- Searching the entry tree ----

// Entries is a const or a mutable vector; the answer has the same constness.
template <typename Entries>
auto FindIn(Entries& entries, int id) -> decltype(&entries[0]) {
  for (auto& entry : entries) {
    if (!entry.separator && entry.submenu.empty() && entry.id == id) return &entry;
    if (auto* found = FindIn(entry.submenu, id)) return found;
  }
  return nullptr;
}

bool RemoveIn(std::vector<MenuEntry>& entries, int id) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (!it->separator && it->submenu.empty() && it->id == id) {
      entries.erase(it);
      return true;
    }
    if (RemoveIn(it->submenu, id)) return true;
  }
  return false;
}

void UncheckIn(std::vector<MenuEntry>& entries) {
  for (MenuEntry& entry : entries) {
    entry.checked = false;
    UncheckIn(entry.submenu);
  }
}

// ---- Owner-drawn entries ----

// Marks an owner-drawn action's text: the marker and the entry's index in OwnerDrawnStyle.
constexpr char16_t kOwnerDrawnMarker = u'\uE000';

class OwnerDrawnStyle : public QProxyStyle {
 public:
  OwnerDrawnStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

  // The marker text for a new owner-drawn entry.
  QString Register(const MenuEntry* entry) {
    entries_.push_back(entry);
    return QString(QChar(kOwnerDrawnMarker)) + QString::number(entries_.size() - 1);
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    if (type == CT_MenuItem) {
      if (const MenuEntry* entry = EntryOf(option)) return entry->measure();
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_MenuItem) {
      if (const MenuEntry* entry = EntryOf(option)) {
        painter->save();
        entry->paint(*painter, option->rect, option->state & State_Selected);
        painter->restore();
        return;
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

 private:
  const MenuEntry* EntryOf(const QStyleOption* option) const {
    auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item || item->text.isEmpty() || item->text.front() != QChar(kOwnerDrawnMarker)) {
      return nullptr;
    }
    bool ok = false;
    qsizetype index = item->text.mid(1).toLongLong(&ok);
    return ok && index >= 0 && index < static_cast<qsizetype>(entries_.size()) ? entries_[index]
                                                                            : nullptr;
  }

  std::vector<const MenuEntry*> entries_;
};

// ---- Building the QMenu ----

void Fill(QMenu* menu, const std::vector<MenuEntry>& entries, OwnerDrawnStyle* style) {
  menu->setStyle(style);
  for (const MenuEntry& entry : entries) {
    if (entry.separator) {
      menu->addSeparator();
      continue;
    }
    if (!entry.submenu.empty()) {
      QMenu* sub = menu->addMenu(QString::fromStdU16String(entry.text));
      sub->setEnabled(!entry.grayed);
      Fill(sub, entry.submenu, style);
      continue;
    }
    QString text = entry.IsOwnerDrawn() ? style->Register(&entry)
                                        : QString::fromStdU16String(entry.text);
    QAction* action = menu->addAction(text);
    action->setData(entry.id);
    action->setEnabled(!entry.grayed);
    if (entry.checked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
  }
}

QPoint Aligned(QPoint point, QSize size, uint32_t align) {
  if (align & kMenuAlignCenter) {
    point.rx() -= size.width() / 2;
  } else if (align & kMenuAlignRight) {
    point.rx() -= size.width();
  }
  if (align & kMenuAlignBottom) {
    point.ry() -= size.height();
  } else if (align & kMenuAlignVCenter) {
    point.ry() -= size.height() / 2;
  }
  return point;
}

// A menu stays on the device screen, as it would on the device: one that would cross an edge
// moves in from it (a menu at the pen near the right edge opens to the pen's left).
QPoint KeptOnDeviceScreen(QPoint topLeft, QSize size) {
  const DeviceScreen* screen = DeviceScreen::Instance();
  if (!screen || !screen->isVisible()) return topLeft;
  const QRect area(screen->mapToGlobal(QPoint(0, 0)), screen->size());
  topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - size.width())));
  topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - size.height())));
  return topLeft;
}

// A menu wider than the device screen (long entries at a large scale on a narrow screen) has
// its longest texts shortened with "..." until it fits, so that no entry and no submenu arrow is
// cut off at the screen's edge. Owner-drawn entries measure themselves and are left alone.
void FitToWidth(QMenu* menu, int width) {
  const QFontMetrics metrics(menu->font());
  const auto shortenable = [](const QAction* action) {
    return !action->isSeparator() && !action->text().startsWith(QChar(kOwnerDrawnMarker));
  };
  for (int pass = 0; pass < 4; ++pass) {
    const int over = menu->sizeHint().width() - width;
    if (over <= 0) break;
    int longest = 0;
    for (const QAction* action : menu->actions()) {
      if (!shortenable(action)) continue;
      longest = std::max(longest, metrics.horizontalAdvance(QString(action->text()).remove(u'&')));
    }
    const int target = longest - over;
    if (target <= metrics.averageCharWidth() * 4) break;
    for (QAction* action : menu->actions()) {
      if (!shortenable(action)) continue;
      const QString plain = QString(action->text()).remove(u'&');
      if (metrics.horizontalAdvance(plain) > target) {
        action->setText(metrics.elidedText(plain, Qt::ElideRight, target));
      }
    }
  }
  for (QAction* action : menu->actions()) {
    if (QMenu* sub = action->menu()) FitToWidth(sub, width);
  }
}

int DeviceScreenWidth() {
  const DeviceScreen* screen = DeviceScreen::Instance();
  return screen && screen->isVisible() ? screen->width() : 0;
}

}  // namespace

// ---- Entries ----

MenuEntry MenuEntry::Item(int id, std::u16string text) {
  MenuEntry entry;
  entry.id = id;
  entry.text = std::move(text);
  return entry;
}

MenuEntry MenuEntry::Separator() {
  MenuEntry entry;
  entry.separator = true;
  return entry;
}

MenuEntry MenuEntry::Popup(std::u16string text, std::vector<MenuEntry> entries) {
  MenuEntry entry;
  entry.text = std::move(text);
  entry.submenu = std::move(entries);
  return entry;
}

MenuEntry MenuEntry::OwnerDrawn(int id, std::function<QSize()> measure,
                                std::function<void(QPainter&, const QRect&, bool)> paint) {
  MenuEntry entry;
  entry.id = id;
  entry.measure = std::move(measure);
  entry.paint = std::move(paint);
  return entry;
}

// ---- Menus ----

MenuEntry* Menu::Find(int id) { return FindIn(entries, id); }

const MenuEntry* Menu::Find(int id) const { return FindIn(entries, id); }

int Menu::IndexOf(int id) const {
  for (size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& entry = entries[i];
    if (!entry.separator && entry.submenu.empty() && entry.id == id) return static_cast<int>(i);
  }
  return -1;
}

bool Menu::Remove(int id) { return RemoveIn(entries, id); }

bool Menu::Replace(int id, MenuEntry entry) {
  MenuEntry* found = Find(id);
  if (!found) return false;
  *found = std::move(entry);
  return true;
}

bool Menu::ReplaceAt(size_t index, MenuEntry entry) {
  if (index >= entries.size()) return false;
  entries[index] = std::move(entry);
  return true;
}

bool Menu::Check(int id, bool checked) {
  MenuEntry* found = Find(id);
  if (!found) return false;
  found->checked = checked;
  return true;
}

bool Menu::Enable(int id, bool enabled) {
  MenuEntry* found = Find(id);
  if (!found) return false;
  found->grayed = !enabled;
  return true;
}

void Menu::UncheckAll() { UncheckIn(entries); }

// ---- Showing ----

void SetPopupMenuHook(PopupMenuHook hook) { Hook() = std::move(hook); }

int TrackPopupMenu(const Menu& menu, QPoint globalPos, uint32_t align) {
  if (Hook()) return Hook()(menu, globalPos);
  if (menu.entries.empty() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;

  // The style outlives the menus that use it.
  auto style = std::make_unique<OwnerDrawnStyle>();
  QMenu popup;
  popup.setObjectName(QStringLiteral("popupMenu"));
  Fill(&popup, menu.entries, style.get());
  popup.ensurePolished();
  if (const int width = DeviceScreenWidth(); width > 0) FitToWidth(&popup, width);
  const QSize size = popup.sizeHint();
  QAction* chosen = popup.exec(KeptOnDeviceScreen(Aligned(globalPos, size, align), size));
  return chosen ? chosen->data().toInt() : 0;
}

}  // namespace shell
