// The Back key: Escape and the phone's Back key always; Backspace only outside a field that
// takes typed text; nothing with a modifier held.
#include "shell/keys.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <functional>

#include "shell_test_support.h"

namespace shell {
namespace {

// The rows expect IsBackKey to read the application's focus widget, since no widget is passed to
// it, so one window holds each kind of widget that focus is moved between.
TEST(KeysTest, WhichKeysAreTheBackKey) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* line = new QLineEdit;
  auto* readOnly = new QLineEdit;
  readOnly->setReadOnly(true);
  auto* text = new QTextEdit;
  auto* spin = new QSpinBox;
  auto* combo = new QComboBox;
  auto* editableCombo = new QComboBox;
  editableCombo->setEditable(true);
  auto* label = new QLabel(QStringLiteral("label"));
  // A QLabel takes no focus by default, so without StrongFocus setFocus would leave it unfocused
  // and the label rows would be judged against whatever widget had focus before.
  label->setFocusPolicy(Qt::StrongFocus);
  for (QWidget* widget : std::initializer_list<QWidget*>{line, readOnly, text, spin, combo,
                                                          editableCombo, label}) {
    layout->addWidget(widget);
  }
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  // Focus only reaches a widget in the active window, so every row's setFocus depends on this
  // wait.
  ASSERT_TRUE(test::WaitFor([&] { return window.isActiveWindow(); }));

  // One case: the widget given focus, the key and modifiers pressed, and whether IsBackKey must
  // answer true.
  struct Row {
    const char* name;
    QWidget* focus;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool back;
  };
  // The read-only line edit and the non-editable combo box take no typed text, so Backspace there
  // is Back; the editable combo box takes text and is not.
  const Row rows[] = {
      {"Escape in a text field", line, Qt::Key_Escape, Qt::NoModifier, true},
      {"phone Back key", label, Qt::Key_Back, Qt::NoModifier, true},
      {"Backspace in a line edit", line, Qt::Key_Backspace, Qt::NoModifier, false},
      {"Backspace in a read-only line edit", readOnly, Qt::Key_Backspace, Qt::NoModifier, true},
      {"Backspace in a text edit", text, Qt::Key_Backspace, Qt::NoModifier, false},
      {"Backspace in a spin box", spin, Qt::Key_Backspace, Qt::NoModifier, false},
      {"Backspace on a plain combo box", combo, Qt::Key_Backspace, Qt::NoModifier, true},
      {"Backspace in an editable combo box", editableCombo, Qt::Key_Backspace, Qt::NoModifier,
       false},
      {"Backspace on a label", label, Qt::Key_Backspace, Qt::NoModifier, true},
      {"Ctrl+Backspace on a label", label, Qt::Key_Backspace, Qt::ControlModifier, false},
      {"Shift+Escape", label, Qt::Key_Escape, Qt::ShiftModifier, false},
      {"Enter", label, Qt::Key_Return, Qt::NoModifier, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.focus->setFocus();
    // An editable combo box passes focus on to its inner line edit, so focus may land on a child
    // of the row's widget rather than on the widget itself.
    ASSERT_TRUE(test::WaitFor([&] { return QApplication::focusWidget() == row.focus ||
                                           row.focus->isAncestorOf(QApplication::focusWidget()); }));
    // The event is only built, never sent; only IsBackKey's answer is checked.
    QKeyEvent event(QEvent::KeyPress, row.key, row.modifiers);
    EXPECT_EQ(IsBackKey(&event), row.back);
  }
  EXPECT_FALSE(IsBackKey(nullptr));
}

// No window is needed here: the Help key depends only on the key and its modifiers. A keypad
// modifier does not stop Shift+F1 from counting, but Ctrl does.
TEST(KeysTest, WhichKeysAreTheHelpKey) {
  struct Row {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool help;
  } rows[] = {
      {"Help", Qt::Key_Help, Qt::NoModifier, true},
      {"Shift+F1", Qt::Key_F1, Qt::ShiftModifier, true},
      {"Shift+F1 on the keypad", Qt::Key_F1, Qt::ShiftModifier | Qt::KeypadModifier, true},
      {"F1, the left soft key", Qt::Key_F1, Qt::NoModifier, false},
      {"Ctrl+Shift+F1", Qt::Key_F1, Qt::ShiftModifier | Qt::ControlModifier, false},
      {"Shift+F2", Qt::Key_F2, Qt::ShiftModifier, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QKeyEvent event(QEvent::KeyPress, row.key, row.modifiers);
    EXPECT_EQ(IsHelpKey(&event), row.help);
  }
  EXPECT_FALSE(IsHelpKey(nullptr));
}

}  // namespace
}  // namespace shell
