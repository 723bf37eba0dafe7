// The display scale factor of scale.h, decided once from the primary screen's logical DPI.
#include "shell/scale.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>

namespace shell {

namespace {
// 0 until decided; then 1 or 2. Atomic because painting helpers on worker threads (image
// strips) may ask too.
std::atomic<int> decidedFactor{0};
}  // namespace

int ScaleFactor() {
  int factor = decidedFactor.load(std::memory_order_relaxed);
  if (factor != 0) return factor;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 1;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 1;
  factor = screen->logicalDotsPerInchX() > 96.0 ? 2 : 1;
  int expected = 0;
  decidedFactor.compare_exchange_strong(expected, factor);
  return decidedFactor.load();
}

}  // namespace shell
