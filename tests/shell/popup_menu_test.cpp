// Popup menus: the menu data operations, the hook seeing the prepared menu, and the real menu
// chosen with the keys (checked, greyed, separators, submenus, owner-drawn entries) and placed
// by its alignment.
#include "shell/popup_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <string>
#include <vector>

#include "shell/device_screen.h"
#include "shell_test_support.h"

namespace shell {
namespace {

// Separators and submenus have id 0, as the hook test's id list shows. Entry texts, including '&'
// and the tab part, reach the real menu unchanged.
Menu ToolsMenu() {
  Menu menu;
  menu.entries = {
      MenuEntry::Item(40004, u"&Refresh"),
      MenuEntry::Item(40197, u"Mark read"),
      MenuEntry::Separator(),
      MenuEntry::Popup(u"View", {MenuEntry::Item(40141, u"All items"),
                                 MenuEntry::Item(40140, u"Unread items")}),
      MenuEntry::Item(40205, u"Delete"),
      MenuEntry::Item(40005, u"Properties...\t9"),
  };
  return menu;
}

// Find and the change methods also reach into submenus, while IndexOf counts only top-level
// entries.
TEST(MenuDataTest, LookupsReachSubmenusAndChangesStayInPlace) {
  Menu menu = ToolsMenu();
  ASSERT_NE(menu.Find(40140), nullptr);
  EXPECT_EQ(menu.Find(40140)->text, u"Unread items");
  EXPECT_EQ(menu.Find(1), nullptr);
  EXPECT_EQ(menu.IndexOf(40197), 1);
  EXPECT_EQ(menu.IndexOf(40140), -1);  // only in a submenu

  EXPECT_TRUE(menu.Check(40140));
  EXPECT_TRUE(menu.Find(40140)->checked);
  // UncheckAll also clears entries inside submenus: 40140 sits under "View".
  menu.UncheckAll();
  EXPECT_FALSE(menu.Find(40140)->checked);
  // Enable(id, false) sets grayed, and true clears it. Each returns true only if the id was found.
  EXPECT_TRUE(menu.Enable(40205, false));
  EXPECT_TRUE(menu.Find(40205)->grayed);
  EXPECT_TRUE(menu.Enable(40205, true));
  EXPECT_FALSE(menu.Find(40205)->grayed);

  // "Mark read" becomes "Mark Unread" at the same position.
  EXPECT_TRUE(menu.Replace(40197, MenuEntry::Item(40042, u"Mark Unread")));
  EXPECT_EQ(menu.IndexOf(40042), 1);
  EXPECT_EQ(menu.Find(40197), nullptr);
  EXPECT_TRUE(menu.ReplaceAt(0, MenuEntry::Item(40015, u"Refresh")));
  EXPECT_EQ(menu.entries[0].id, 40015);
  // An index past the end is refused with false, and nothing is changed.
  EXPECT_FALSE(menu.ReplaceAt(99, MenuEntry::Separator()));

  // Removing an entry from a submenu leaves "View", at top-level index 3, with one entry. Removing
  // it again returns false.
  EXPECT_TRUE(menu.Remove(40141));
  EXPECT_EQ(menu.Find(40141), nullptr);
  EXPECT_EQ(menu.entries[3].submenu.size(), 1u);
  EXPECT_FALSE(menu.Remove(40141));
  EXPECT_FALSE(menu.Check(12345));
  EXPECT_FALSE(menu.Enable(12345, true));
}

// The hook answers in place of a real menu. It receives the menu with its check and grey marks,
// and the point it was asked for.
TEST(PopupMenuTest, TheHookSeesThePreparedMenuAndThePoint) {
  Menu menu = ToolsMenu();
  menu.Check(40141);
  menu.Enable(40205, false);
  std::vector<int> ids;
  bool checked = false, grayed = false;
  QPoint at;
  SetPopupMenuHook([&](const Menu& shown, QPoint point) {
    for (const MenuEntry& entry : shown.entries) ids.push_back(entry.id);
    checked = shown.Find(40141)->checked;
    grayed = shown.Find(40205)->grayed;
    at = point;
    return 40205;
  });
  EXPECT_EQ(TrackPopupMenu(menu, QPoint(12, 34)), 40205);
  SetPopupMenuHook({});
  EXPECT_EQ(ids, (std::vector<int>{40004, 40197, 0, 0, 40205, 40005}));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(grayed);
  EXPECT_EQ(at, QPoint(12, 34));
}

// Opens the menu, then types `keys` into whichever popup has the pen; returns the answer.
int ChooseWithKeys(const Menu& menu, std::vector<Qt::Key> keys, QStringList* shown = nullptr) {
  test::WhenPopupShown([keys, shown](QWidget* popup) {
    if (shown) {
      for (QAction* action : popup->actions()) {
        // Each action is written as its text, with "[x]" if checked and "[grey]" if disabled; a
        // separator is written as "-".
        shown->append(action->isSeparator() ? QStringLiteral("-")
                                            : action->text() +
                                                  (action->isChecked() ? "[x]" : "") +
                                                  (action->isEnabled() ? "" : "[grey]"));
      }
    }
    for (Qt::Key key : keys) {
      QWidget* active = QApplication::activePopupWidget();
      if (!active) break;
      QTest::keyClick(active, key);
    }
  });
  return TrackPopupMenu(menu, QPoint(100, 100));
}

TEST(PopupMenuTest, TheRealMenuShowsTheEntriesAndAnswersTheChosenId) {
  Menu menu = ToolsMenu();
  menu.Check(40004);
  menu.Enable(40197, false);
  QStringList shown;
  // Down: Refresh; Down: skips greyed "Mark read" and the separator to "View"; Right opens it;
  // Down, Return chooses its second entry.
  EXPECT_EQ(ChooseWithKeys(menu, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down,
                                  Qt::Key_Return},
                           &shown),
            40140);
  EXPECT_EQ(shown, (QStringList{"&Refresh[x]", "Mark read[grey]", "-", "View", "Delete",
                                "Properties...\t9"}));
  // Escape chooses nothing.
  EXPECT_EQ(ChooseWithKeys(menu, {Qt::Key_Escape}), 0);
  // An empty menu answers 0.
  EXPECT_EQ(TrackPopupMenu(Menu{}, QPoint(0, 0)), 0);
}

// Owner-drawn entries get their size from the measure callback and are drawn by the paint
// callback, which is told whether the entry is selected.
TEST(PopupMenuTest, OwnerDrawnEntriesAreMeasuredPaintedAndChosenLikeOthers) {
  int painted = 0, paintedSelected = 0;
  QSize paintedSize;
  auto folder = [&](int id) {
    return MenuEntry::OwnerDrawn(
        id, [] { return QSize(150, 30); },
        [&](QPainter& painter, const QRect& rect, bool selected) {
          ++painted;
          paintedSelected += selected ? 1 : 0;
          paintedSize = rect.size();
          painter.fillRect(rect, selected ? Qt::blue : Qt::white);
        });
  };
  Menu menu;
  menu.entries = {folder(1001), folder(1002), folder(1003)};
  int measured = 0;
  // Each measure callback is replaced by one that counts its calls and still returns 150 by 30.
  for (MenuEntry& entry : menu.entries) {
    entry.measure = [&measured] {
      ++measured;
      return QSize(150, 30);
    };
  }
  test::WhenPopupShown([](QWidget* popup) {
    // Grabbing renders the popup, so each grab calls paint once for every entry. Two grabs of
    // three entries give at least 6 paints.
    popup->grab();  // paints every entry, none selected yet
    // The first Down selects the first entry and the second Down selects the second, so Return
    // answers 1002.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Down);
    popup->grab();  // the second entry now selected
    QTest::keyClick(popup, Qt::Key_Return);
  });
  EXPECT_EQ(TrackPopupMenu(menu, QPoint(50, 50)), 1002);
  EXPECT_GE(measured, 3);
  EXPECT_GE(painted, 6);
  EXPECT_GE(paintedSelected, 1);
  // The rect given to paint is at least the size that measure returned.
  EXPECT_GE(paintedSize.height(), 30);
  EXPECT_GE(paintedSize.width(), 150);
}

TEST(PopupMenuTest, AlignmentPlacesTheMenuAroundThePoint) {
  Menu menu = ToolsMenu();
  // The screen's centre leaves the menu room on every side, so no row's menu is pushed back onto
  // the screen.
  QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  QPoint point = available.center();
  struct Row {
    uint32_t align;
    const char* name;
  };
  const Row rows[] = {
      {kMenuAlignLeft | kMenuAlignTop, "top-left at the point"},
      {kMenuAlignCenter | kMenuAlignBottom, "bottom-centre at the point"},
      {kMenuAlignRight | kMenuAlignBottom, "bottom-right at the point"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QRect geometry;
    test::WhenPopupShown([&geometry](QWidget* popup) {
      geometry = popup->geometry();
      QTest::keyClick(popup, Qt::Key_Escape);
    });
    EXPECT_EQ(TrackPopupMenu(menu, point, row.align), 0);
    ASSERT_FALSE(geometry.isEmpty());
    // QRect's right() and bottom() are the last pixels inside it, so the outer edge is one pixel
    // further. A menu at x 100 that is 50 wide has right() 149 and its edge at 150.
    QPoint expected = row.align == (kMenuAlignCenter | kMenuAlignBottom)
                          ? QPoint(geometry.center().x(), geometry.bottom() + 1)
                      : row.align == (kMenuAlignRight | kMenuAlignBottom)
                          ? QPoint(geometry.right() + 1, geometry.bottom() + 1)
                          : geometry.topLeft();
    // Two pixels of slack cover rounding when a width is halved for centring.
    EXPECT_LE((expected - point).manhattanLength(), 2)
        << expected.x() << "," << expected.y() << " vs " << point.x() << "," << point.y();
  }
}

// The screen is 200 pixels wide, so the long entry, and the same text in the submenu, must be cut
// to fit, ending with an ellipsis.
TEST(PopupMenuTest, AMenuWiderThanTheScreenShortensItsLongestEntriesToFit) {
  DeviceScreen screen;
  screen.resize(200, 320);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  const QString longText = QStringLiteral("Make web content available off-line for every item");
  Menu menu;
  menu.entries = {
      MenuEntry::Item(1, u"Open"),
      MenuEntry::Item(2, longText.toStdU16String()),
      MenuEntry::Popup(u"Copy", {MenuEntry::Item(3, longText.toStdU16String())}),
  };
  QStringList texts;
  int width = 0, subWidth = 0;
  test::WhenPopupShown([&](QWidget* popup) {
    width = popup->width();
    for (QAction* action : popup->actions()) {
      texts.append(action->text());
      if (action->menu()) subWidth = action->menu()->sizeHint().width();
    }
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
  });
  // The shortened entry still answers with its own id.
  EXPECT_EQ(TrackPopupMenu(menu, screen.mapToGlobal(QPoint(150, 10))), 2);
  EXPECT_LE(width, screen.width());
  EXPECT_LE(subWidth, screen.width());
  ASSERT_EQ(texts.size(), 3);
  EXPECT_EQ(texts[0], QStringLiteral("Open"));
  EXPECT_TRUE(texts[1].endsWith(QChar(0x2026))) << texts[1].toStdString();
  // With the ellipsis removed, the shortened text must be the start of the full text.
  EXPECT_TRUE(longText.startsWith(texts[1].chopped(1))) << texts[1].toStdString();
  EXPECT_EQ(texts[2], QStringLiteral("Copy"));
}

}  // namespace
}  // namespace shell
