// The Back and help key tests of keys.h.
#include "shell/keys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace shell {

// Read-only editors, non-editable combo boxes and every other widget count as not taking text, so
// Backspace there is the Back key.
bool IsTextField(const QWidget* widget) {
  if (!widget) return false;
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
  if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
  return false;
}

bool IsBackKey(const QKeyEvent* event) {
  if (!event) return false;
  // With a modifier it is some other shortcut (Ctrl+Backspace deletes a word).
  Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers != Qt::NoModifier) return false;
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Back:
      return true;
    case Qt::Key_Backspace:
      // With no focus widget, IsTextField gets null and returns false, so Backspace is then the
      // Back key too.
      return !IsTextField(QApplication::focusWidget());
    default:
      return false;
  }
}

bool IsHelpKey(const QKeyEvent* event) {
  if (!event) return false;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  // The Help key counts with any modifiers held; F1 counts only with exactly Shift (keypad flag
  // aside), so plain F1 stays the left soft key and Ctrl+Shift+F1 is neither.
  if (event->key() == Qt::Key_Help) return true;
  return event->key() == Qt::Key_F1 && modifiers == Qt::ShiftModifier;
}

}  // namespace shell
