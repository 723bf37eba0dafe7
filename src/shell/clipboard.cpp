// The clipboard of clipboard.h.
#include "shell/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QThread>

namespace shell {

bool SetClipboardText(std::u16string_view text) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Without a QGuiApplication, or off its thread, nothing is touched and the call returns false.
  if (!app || QThread::currentThread() != app->thread()) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  QString shown = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  clipboard->setText(shown);
  // Reading back checks that the clipboard kept the text; it compares against the converted text,
  // so "a\r\nb" checks as "a\nb".
  return clipboard->text() == shown;
}

}  // namespace shell
