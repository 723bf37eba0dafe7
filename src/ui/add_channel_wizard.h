// The add-channel wizard: a full-screen frame that drives six pages (choose a way, select
// channels, a suggested OPML address, an OPML file of the device, a typed address, the online
// search) through one small protocol, and the Authentication dialog a probed site may ask for.
// RunAddChannelWizard (dialog_entry_points.h) is its entry; what is here is what tests and the
// benchmark reach in.
//
//   RunAddChannelWizard(root)
//     -> frame: six pages made, page 1 shown        page k: set active / kill active
//     <-> Next / Back / Finish (soft keys, keys)    page answers: a page, 0, -1 stay, -2 close
//     -> page 2 Finish: ticked nodes merged, list saved, "Import completed" counts
//     -> page 5 feed: one channel added at once
//
// Transfers (a probe, a search) run beside the interface thread, which waits in a local event
// loop under the wait cursor: the screen keeps painting, input is held back, and Escape raises
// the transfer-abort signal so that a dead site is given up at once. Interface thread only.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/feed_discovery.h"
#include "shell/device_screen.h"

class QWidget;

namespace nubrel {

struct ChannelNode;

// ---- Pages and the frame's protocol ----

enum WizardPageNumber : int {
  kPageChooseMethod = 1,
  kPageSelectChannels = 2,
  kPageImportFromUrl = 3,
  kPageImportFromFile = 4,
  kPageEnterUrl = 5,
  kPageSearchOnline = 6,
};
inline constexpr int kWizardPageCount = 6;

// What the frame tells the current page.
inline constexpr int kWizardSetActive = -200;
inline constexpr int kWizardKillActive = -201;
inline constexpr int kWizardBack = -206;
inline constexpr int kWizardNext = -207;
inline constexpr int kWizardFinish = -208;
inline constexpr int kWizardQueryBackToField = -299;  // 1: the Back key goes to the focused field
inline constexpr int kWizardQueryFillsClient = -300;  // 1: the page takes the frame's whole height

// Answers to kWizardNext and kWizardBack besides a page number.
inline constexpr int kWizardFollowing = 0;  // the page after (Next) or before (Back)
inline constexpr int kWizardStay = -1;
inline constexpr int kWizardClose = -2;

// The button word a page gives the frame.
inline constexpr int kWizardButtonBack = 0x1;
inline constexpr int kWizardButtonNext = 0x2;
inline constexpr int kWizardButtonFinish = 0x4;
inline constexpr int kWizardButtonDisabledFinish = 0x8;

// The soft keys' commands: left "Next" (or "Finish"), right "Back".
inline constexpr int kWizardNextKey = 1191;
inline constexpr int kWizardBackKey = 1190;

// ---- Control ids (tests find controls by them: WizardFrame::ControlWidget) ----

inline constexpr int kWizardChooseFromList = 1206;
inline constexpr int kWizardSearchOnline = 1207;
inline constexpr int kWizardImportFromFile = 1208;
inline constexpr int kWizardImportFromUrl = 1209;
inline constexpr int kWizardEnterUrl = 1210;
inline constexpr int kWizardChannelTree = 1023;     // page 2: the check-box tree
inline constexpr int kWizardSuggestionList = 1192;  // page 3
inline constexpr int kWizardPathField = 1188;       // page 4
inline constexpr int kWizardFolderTree = 1330;      // page 4
inline constexpr int kWizardAddressField = 1190;    // page 5
inline constexpr int kWizardAddressHint = 1120;     // page 5
inline constexpr int kWizardTermsText = 1358;       // page 6
inline constexpr int kWizardTermsField = 1354;      // page 6

// The selection page shows an imported list down to this depth below its top entry and at most
// this many entries; a list beyond either is shown (and can be ticked) in part.
inline constexpr int kMaxSelectionDepth = 32;
inline constexpr int kMaxSelectionEntries = 20000;

// Where page 4 starts, and how long a path it writes or reads.
inline constexpr size_t kMaxFilePathChars = 255;
inline constexpr size_t kMaxReadPathChars = 259;
inline constexpr size_t kMaxTypedAddressChars = 260;
inline constexpr size_t kMaxSearchTermsChars = 255;

// What all pages share: the folder channels go into, and the list the way to page 2 read.
struct WizardContext {
  ChannelNode* target = nullptr;
  ChannelNode* imported = nullptr;  // owned; replaced (the old one freed) by SetImported
  bool treeChanged = false;         // something was added or merged (the list was saved)
  void SetImported(ChannelNode* tree);
  ~WizardContext();
};

class WizardPage;

class WizardFrame : public shell::ScreenPage {
  Q_OBJECT

 public:
  explicit WizardFrame(ChannelNode* target);
  ~WizardFrame() override;

  WizardContext& context() { return context_; }
  // The current page's number (1 to 6), 0 before the first is shown.
  int CurrentPage() const { return current_; }
  // The control with that id on any page (null when none).
  QWidget* ControlWidget(int id) const;
  QWidget* PageWidget(int number) const;
  int ButtonWord() const { return buttons_; }

  // The set-wizard-buttons message: Back enabled with bit 0, the left key "Finish" with bit 2 or 3.
  void SetWizardButtons(int word);
  // The left soft key (Next or Finish), and Back (the right key or the hardware Back key).
  void NextKey();
  void Back();
  // Shows page `number` (1 to 6); the current one is told it is left first.
  void ShowPage(int number);
  // Ends the wizard (the modal loop returns).
  void Close();

  void OnCommand(int id) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Step(bool next);
  void PlaceCurrent();
  int Notify(int number, int code);

  WizardContext context_;
  std::vector<std::unique_ptr<WizardPage>> pages_;
  int current_ = 0;
  int buttons_ = 0;
  int heldKey_ = 0;  // a Back or action key pressed here, acted on at its release
};

// The running wizard (the top one), or null: tests and the benchmark drive it through this.
WizardFrame* ActiveWizard();

// The search address page 6 asks (the program's own when empty); tests point it at a local
// server.
void SetWizardSearchAddress(std::u16string_view address);

// ---- The wait ----

// Runs `work` on a thread of its own while the interface thread waits in a local event loop
// under the wait cursor. The transfer-abort signal is cleared first; Escape raises it. Input to
// the screen is held back meanwhile, except for a dialog the work asks for (the Authentication
// dialog). Returns what `work` returned.
int32_t RunTransferBesideInterface(const std::function<int32_t()>& work);
bool TransferWaitRunning();

// ---- The Authentication dialog ----

inline constexpr int kAuthenticationSite = 1160;
inline constexpr int kAuthenticationUser = 1161;
inline constexpr int kAuthenticationPassword = 1162;

// Shows the site and the user name and password; OK (true) puts the typed texts (each at most
// 255 characters) into `credentials`, Cancel (false) leaves it alone.
bool ShowAuthenticationDialog(AuthenticationRequest& credentials);

// The discovery hooks the wizard needs: the dialog (reached from the transfer's thread through
// the interface thread) and the repaint after it.
void InstallDiscoveryDialogs();

}  // namespace nubrel
