// The About dialog: the program's name and version, whether the device has a network and sits in
// its cradle, and the trace log's state, which its "Trace" soft key switches.
#include <QLabel>

#include "core/settings.h"
#include "core/trace_log.h"
#include "retrieval/connectivity.h"
#include "shell/message_box.h"
#include "shell/scale.h"
#include "ui/dialog_layout.h"
#include "ui/dialogs.h"

namespace nubrel {
namespace {

constexpr int kStringProgram = 1;
constexpr int kStringConnected = 235;
constexpr int kStringDisconnected = 236;
constexpr int kStringOn = 166;
constexpr int kStringOff = 253;
constexpr int kStringAbout = 3003;
constexpr int kStringOk = 3004;
constexpr int kStringTrace = 3005;
constexpr int kStringNetwork = 3006;
constexpr int kStringCradled = 3007;
constexpr int kStringVersion = 3400;

// Picks one of two string-table entries by the flag. The network and cradle lines share the
// connected/disconnected pair.
QString StateText(bool on, int onString, int offString) {
  return StringText(on ? onString : offString);
}

// Two sections: the icon beside the name and version, then one row per state line (network,
// cradle, trace), each a label followed by its state text.
void DeclareAboutDialog(DialogBuilder& d) {
  d.Section();
  d.Row();
  auto* icon = new QLabel;
  icon->setPixmap(ProgramPicture(u"nubrel.svg", shell::Scaled(32)));
  icon->setAlignment(Qt::AlignCenter);
  d.Other(0, icon, {6, 20}, 20);
  // QString::replace swaps every %s in the version string for the build's NUBREL_VERSION, not only
  // the first.
  const QString version =
      StringText(kStringVersion).replace(QStringLiteral("%s"), QStringLiteral(NUBREL_VERSION));
  // Both texts are HTML-escaped before going into the rich-text label, so a character such as <
  // shows as written.
  d.RichText(kAboutNameText,
             QStringLiteral("<b>%1</b><br>%2")
                 .arg(StringText(kStringProgram).toHtmlEscaped(), version.toHtmlEscaped()),
             {30, 124, kStretch}, 2);
  d.Section();
  // The states are computed once, when the dialog opens; of these lines, only the trace line is
  // refreshed later, by the command handler.
  const struct {
    int label;
    int id;
    QString state;
  } lines[] = {
      {kStringNetwork, kAboutNetworkText,
       StateText(IsNetworkPresent(), kStringConnected, kStringDisconnected)},
      {kStringCradled, kAboutCradledText,
       StateText(IsCradled(), kStringConnected, kStringDisconnected)},
      {kStringTrace, kAboutTraceText, StateText(TraceIsOn(), kStringOn, kStringOff)},
  };
  for (const auto& line : lines) {
    d.Row();
    d.Label(line.label, {6, 50});
    // The state label carries the line's id so the handler below can find it through
    // ControlWidget.
    d.Label(line.state, {60, 94, kStretch}, line.id);
  }
}

}  // namespace

void ShowAboutDialog() {
  DialogPage page(ToU16(StringText(kStringAbout)),
                  shell::SoftKeys{{ToU16(StringText(kStringOk)), shell::kIdOk},
                                  {ToU16(StringText(kStringTrace)), kAboutTraceCommand}});
  page.helpTopic = u"mainwindowabout";
  DialogBuilder builder(page);
  DeclareAboutDialog(builder);
  builder.Finish();
  // Captures the page by reference, which holds because the page outlives LoadDialog. Returns
  // false for every id except the trace key.
  page.onCommand = [&page](int id) {
    if (id != kAboutTraceCommand) return false;
    if (TraceIsOn()) {
      TraceClose();
    } else {
      // A log that cannot be opened stays off, and the line says so.
      (void)TraceOpen(TraceLogPath(StoragePath()));
    }
    // The state is read again after the switch rather than assumed flipped, because TraceOpen can
    // fail.
    if (auto* state = qobject_cast<QLabel*>(page.ControlWidget(kAboutTraceText))) {
      state->setText(StateText(TraceIsOn(), kStringOn, kStringOff));
    }
    return true;
  };
  LoadDialog(page);
}

}  // namespace nubrel
