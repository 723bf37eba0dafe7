// The Keywords dialog on the root's keyword list: the entries it opens with, adding ("new",
// edited at once), renaming, removing (only with a selection), duplicates, and the keywords the
// subscription list then stores.
#define QTEST_QPA_MOUSE_HANDLING
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "ui/channels_dialog.h"
#include "ui/dialog_entry_points.h"
#include "ui/dialog_layout.h"
#include "ui/main_window_fixture.h"
#include "ui/ui_test_support.h"

namespace nubrel::testing {
namespace {

class KeywordsDialogTest : public MainWindowTest {
 protected:
  // Shows the dialog on the root's keywords; `act` runs once it is up and must end it.
  int WithDialog(const std::function<void(DialogPage&, QListWidget*)>& act) {
    bool acted = false;
    QTimer::singleShot(50, screen_, [&] {
      auto* page = dynamic_cast<DialogPage*>(screen_->TopPage());
      auto* list = page ? qobject_cast<QListWidget*>(page->ControlWidget(kKeywordsList)) : nullptr;
      if (!list) {
        ADD_FAILURE() << "no Keywords dialog is up";
        return;
      }
      acted = true;
      act(*page, list);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, screen_, [this] {
      ADD_FAILURE() << "the dialog was left open";
      if (auto* page = screen_->TopPage(); page && page->IsModal()) page->EndModal(shell::kIdCancel);
    });
    guard.start(20000);
    const int result = ShowKeywordsDialog(GetKeywords(root_));
    EXPECT_TRUE(acted);
    return result;
  }

  // Presses the "Keyword" soft key and chooses `id` when the menu offers it enabled.
  bool Choose(int id) {
    bool offered = false;
    shell::SetPopupMenuHook([&](const shell::Menu& menu, QPoint) {
      const shell::MenuEntry* entry = menu.Find(id);
      offered = entry && !entry->grayed;
      return offered ? id : 0;
    });
    QTest::keyClick(screen_, Qt::Key_F2);
    shell::SetPopupMenuHook({});
    return offered;
  }

  static QLineEdit* Editor(QListWidget* list) {
    QLineEdit* editor = nullptr;
    SpinUntil([&] {
      editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      return editor && list->isAncestorOf(editor);
    });
    return editor && list->isAncestorOf(editor) ? editor : nullptr;
  }

  static void Tap(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }

  static QStringList Entries(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
  }

  std::vector<std::u16string> Keywords() {
    return GetKeywords(root_) ? GetKeywords(root_)->entries : std::vector<std::u16string>{};
  }
};

TEST_F(KeywordsDialogTest, AddRenameAndRemoveChangeTheListThatTheSubscriptionListStores) {
  AppendKeyword(GetKeywords(root_), u"linux");
  AppendKeyword(GetKeywords(root_), u"qt");
  GetKeywords(root_)->dirty = false;
  const int result = WithDialog([&](DialogPage& page, QListWidget* list) {
    EXPECT_EQ(screen_->ShownTitle(), QStringLiteral("Keywords"));
    EXPECT_EQ(page.softKeys().right.caption, u"Keyword");
    EXPECT_EQ(Entries(list), (QStringList{QStringLiteral("linux"), QStringLiteral("qt")}));
    EXPECT_FALSE(Choose(kKeywordsRemove));  // nothing selected yet

    // New: "new" at the end, edited at once.
    ASSERT_TRUE(Choose(kKeywordsNew));
    QLineEdit* editor = Editor(list);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // Backspace deletes what is typed: it is the Back key only outside text fields.
    QTest::keyClicks(editor, QStringLiteral("rusty"));
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor->text(), QStringLiteral("rust"));
    EXPECT_FALSE(SaveScreenshot(screen_, QStringLiteral("keywords_dialog")).isEmpty());
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();  // the delegate commits the edit queued
    EXPECT_EQ(Keywords(), (std::vector<std::u16string>{u"linux", u"qt", u"rust"}));
    // A second one whose edit is cancelled stays "new"; a duplicate is allowed.
    ASSERT_TRUE(Choose(kKeywordsNew));
    editor = Editor(list);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(screen_->PageDepth(), 2);
    ASSERT_TRUE(Choose(kKeywordsNew));
    editor = Editor(list);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("qt"));
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();  // the delegate commits the edit queued
    EXPECT_EQ(Keywords(), (std::vector<std::u16string>{u"linux", u"qt", u"rust", u"new", u"qt"}));

    // Rename with a tap on the selected entry.
    Tap(list, 0);
    Tap(list, 0);
    editor = Editor(list);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("gnu/linux"));
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();  // the delegate commits the edit queued

    // Removing one of two equal keywords leaves the other.
    Tap(list, 1);
    ASSERT_TRUE(Choose(kKeywordsRemove));
    EXPECT_EQ(Entries(list), (QStringList{QStringLiteral("gnu/linux"), QStringLiteral("rust"),
                                          QStringLiteral("new"), QStringLiteral("qt")}));
    QTest::keyClick(screen_, Qt::Key_F1);  // OK
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Keywords(), (std::vector<std::u16string>{u"gnu/linux", u"rust", u"new", u"qt"}));
  EXPECT_TRUE(GetKeywords(root_)->dirty);
  // Saved with the subscription list, in order.
  ASSERT_EQ(SaveSubscriptionList(root_), 0u);
  const std::string list = ReadHostFile(device_.Host(SubscriptionListPath()));
  EXPECT_NE(list.find("<keywords>\n<keyword>gnu/linux</keyword>\n<keyword>rust</keyword>\n"
                      "<keyword>new</keyword>\n<keyword>qt</keyword>\n</keywords>\n"),
            std::string::npos)
      << list;
}

TEST_F(KeywordsDialogTest, CancelUndoesNothingAndAnEmptyListShowsNoEntries) {
  const int result = WithDialog([&](DialogPage&, QListWidget* list) {
    EXPECT_EQ(list->count(), 0);
    ASSERT_TRUE(Choose(kKeywordsNew));
    QLineEdit* editor = Editor(list);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();  // the delegate commits the edit queued
    QTest::keyClick(list, Qt::Key_Escape);  // the Back key
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(Keywords(), std::vector<std::u16string>{u"new"});
}

}  // namespace
}  // namespace nubrel::testing
