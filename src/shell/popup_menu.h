// Popup menus as data: a Menu of MenuEntry records (checked, greyed, separators, submenus and
// owner-drawn entries), prepared by plain code that tests can check without showing anything,
// and TrackPopupMenu, which shows one at a point and answers the chosen command. Tests see the
// prepared menu through SetPopupMenuHook.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPainter;

namespace shell {

// ---- Entries and menus ----

struct MenuEntry {
  int id = 0;           // the command chosen; 0 for separators and submenu heads
  std::u16string text;  // "&Refresh\t7": "&" marks the mnemonic, a tab starts the key hint
  bool checked = false;
  bool grayed = false;  // shown, not choosable
  bool separator = false;
  std::vector<MenuEntry> submenu;  // not empty: the entry opens this submenu
  // Owner-drawn entries have both: measure gives the entry's size, paint draws it into its
  // rectangle (selected while the pen or the keys are on it). Called on the interface thread
  // while the menu shows.
  std::function<QSize()> measure;
  std::function<void(QPainter& painter, const QRect& rect, bool selected)> paint;

  bool IsOwnerDrawn() const { return measure && paint; }

  static MenuEntry Item(int id, std::u16string text);
  static MenuEntry Separator();
  static MenuEntry Popup(std::u16string text, std::vector<MenuEntry> entries);
  static MenuEntry OwnerDrawn(int id, std::function<QSize()> measure,
                              std::function<void(QPainter&, const QRect&, bool)> paint);
};

// A menu's entries, top level first. The lookups by id search submenus too, depth first, and
// act on the first entry with that id.
struct Menu {
  std::vector<MenuEntry> entries;

  MenuEntry* Find(int id);
  const MenuEntry* Find(int id) const;
  // Position of the entry among the top-level entries; -1 when it is not one of them.
  int IndexOf(int id) const;
  // Each returns false when no entry has that id (or the index is out of range).
  bool Remove(int id);
  bool Replace(int id, MenuEntry entry);  // in place, at the same position
  bool ReplaceAt(size_t index, MenuEntry entry);
  bool Check(int id, bool checked = true);
  bool Enable(int id, bool enabled);
  // Unchecks every entry, submenus included.
  void UncheckAll();
};

// ---- Showing a menu ----

// Where the menu lies around the point, as the device's popup flags say: one horizontal and one
// vertical alignment added together. The default puts the menu's top-left corner at the point.
inline constexpr uint32_t kMenuAlignLeft = 0x0;
inline constexpr uint32_t kMenuAlignCenter = 0x4;
inline constexpr uint32_t kMenuAlignRight = 0x8;
inline constexpr uint32_t kMenuAlignTop = 0x0;
inline constexpr uint32_t kMenuAlignVCenter = 0x10;
inline constexpr uint32_t kMenuAlignBottom = 0x20;

// Shows the menu at `globalPos` (kept on the screen) and waits until an entry is chosen or the
// menu is dismissed. Returns the chosen entry's id, 0 when none was chosen (or the menu has no
// entries). Interface thread only. A hook, when set, answers instead.
int TrackPopupMenu(const Menu& menu, QPoint globalPos, uint32_t align = kMenuAlignLeft);

// Tests: every later TrackPopupMenu calls `hook` with the menu and the point it would open at,
// and returns its answer; an empty function shows real menus again.
using PopupMenuHook = std::function<int(const Menu& menu, QPoint globalPos)>;
void SetPopupMenuHook(PopupMenuHook hook);

}  // namespace shell
