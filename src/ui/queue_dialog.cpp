// The Queue dialog: what each of the four retrieval workers runs, with a progress bar under each
// line, and how many tasks wait. While open it is the machinery's progress window: workers post
// kMessageWorkerProgress (slot, percent) to its window handle, which the interface thread
// handles here. "Stop" cancels everything and leaves the dialog open.
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <array>
#include <mutex>

#include "retrieval/retrieval.h"
#include "retrieval/retrieval_hooks.h"
#include "retrieval/retrieval_task.h"
#include "shell/message_box.h"
#include "shell/scale.h"
#include "shell/wait_cursor.h"
#include "shell/window_bridge.h"
#include "ui/dialog_layout.h"
#include "ui/dialogs.h"

namespace nubrel {
namespace {

constexpr int kStringIdle = 341;
constexpr int kStringOk = 3004;
constexpr int kStringQueue = 3009;
constexpr int kStringRetrieving = 3010;
constexpr int kStringQueuedItems = 3011;
constexpr int kStringStop = 3012;

// One worker's line: the running task's label (or "Idle") and a blue progress bar along its
// bottom edge, as wide as the line times the percentage.
class QueueLine : public QWidget {
 public:
  QueueLine() { setAttribute(Qt::WA_OpaquePaintEvent); }

  // Also the line's accessible name: what it says, for assistive tools (and tests).
  void SetText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
  }
  const QString& text() const { return text_; }
  void SetPercent(int percent) { percent_ = percent; }
  int percent() const { return percent_; }
  // The strip the bar is drawn in, which a progress step repaints alone.
  QRect BarStrip() const {
    const int strip = shell::Scaled(5);
    return QRect(0, height() - strip, width(), strip);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int bar = shell::Scaled(4);
    const QRect textRect = rect().adjusted(0, 0, 0, -bar);
    painter.setPen(Qt::black);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     CutToWidth(text_, fontMetrics(), width()));
    const int length = width() * percent_ / 100;
    painter.fillRect(QRect(0, height() - bar, length, bar), QColor(0, 0, 255));
  }

 private:
  QString text_;
  int percent_ = 0;
};

// "%d queued items", counted under the queue lock whenever it paints.
class QueueCountLine : public QWidget {
 public:
  QueueCountLine() { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    const QString count = StringText(kStringQueuedItems)
                              .replace(QStringLiteral("%d"),
                                       QString::number(QueuedCount(Retrieval().queue)));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     CutToWidth(count, fontMetrics(), width()));
    // The accessible name follows what was painted last: the count is only read here.
    if (accessibleName() != count) setAccessibleName(count);
  }
};

class QueueDialog {
 public:
  QueueDialog()
      : page_(ToU16(StringText(kStringQueue)),
              shell::SoftKeys{{ToU16(StringText(kStringOk)), shell::kIdOk},
                              {ToU16(StringText(kStringStop)), kQueueStopCommand}}) {
    page_.helpTopic = u"mainwindowqueue";
    DialogBuilder d(page_);
    d.Section(kStringRetrieving);
    for (int slot = 0; slot < kWorkerCount; ++slot) {
      d.Row();
      lines_[static_cast<size_t>(slot)] = new QueueLine;
      d.Other(kQueueFirstLine + slot, lines_[static_cast<size_t>(slot)],
              {6, DialogBuilder::kRight - 6, kStretch}, 13);
    }
    d.Section();
    d.Row();
    count_ = new QueueCountLine;
    d.Other(kQueueCountLine, count_, {6, DialogBuilder::kRight - 6, kStretch}, 10);
    d.Finish();

    page_.onCommand = [this](int id) {
      if (id != kQueueStopCommand) return false;
      Stop();
      return true;
    };
    bridge_ = std::make_unique<shell::WindowBridge>(
        &page_, u"Dialog", ToU16(StringText(kStringQueue)),
        [this](const platform::WindowMessage& message) -> intptr_t {
          if (message.message == kMessageWorkerProgress) {
            OnProgress(static_cast<int>(message.wParam), static_cast<int>(message.lParam));
          }
          return 0;
        });
  }

  ~QueueDialog() { SetProgressWindow(platform::kNoWindow); }

  int Run() {
    {
      // A new dialog has shown no progress yet.
      std::lock_guard<std::mutex> hold(Retrieval().slotLock);
      Retrieval().shownPercent.fill(0);
    }
    for (int slot = 0; slot < kWorkerCount; ++slot) ShowLabel(slot);
    SetProgressWindow(bridge_->handle());
    const int result = LoadDialog(page_);
    SetProgressWindow(platform::kNoWindow);
    return result;
  }

 private:
  void ShowLabel(int slot) {
    const OptionalText label = RunningLabel(slot);
    lines_[static_cast<size_t>(slot)]->SetText(label ? FromU16(*label) : StringText(kStringIdle));
  }

  void OnProgress(int slot, int percent) {
    if (slot < 0 || slot >= kWorkerCount) return;
    percent = std::clamp(percent, 0, 100);
    bool redraw;
    {
      std::lock_guard<std::mutex> hold(Retrieval().slotLock);
      int32_t& shown = Retrieval().shownPercent[static_cast<size_t>(slot)];
      redraw = shown != percent || percent == 0 || percent == 100;
      shown = percent;
    }
    if (!redraw) return;
    QueueLine* line = lines_[static_cast<size_t>(slot)];
    line->SetPercent(percent);
    if (percent == 0 || percent == 100) {
      // A task was taken or finished: the line says what runs now, and the count has moved.
      ShowLabel(slot);
      line->update();
      count_->update();
    } else {
      line->update(line->BarStrip());
    }
  }

  void Stop() {
    shell::WaitCursor wait;
    CancelAll();
    count_->update();
  }

  DialogPage page_;
  std::array<QueueLine*, kWorkerCount> lines_{};
  QueueCountLine* count_ = nullptr;
  std::unique_ptr<shell::WindowBridge> bridge_;
};

}  // namespace

void ShowQueueDialog() {
  QueueDialog dialog;
  dialog.Run();
}

}  // namespace nubrel
