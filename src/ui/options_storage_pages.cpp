// The options pages of what the reader keeps: Items (retention, item pictures, the channel
// storage folder), Podcasts (retention, folder, playlists, deleting them all) and Web (retention,
// browser, optimiser, user agent, deleting every stored page).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/settings.h"
#include "offline/enclosure_files.h"
#include "offline/web_cache_files.h"
#include "shell/message_box.h"
#include "shell/wait_cursor.h"
#include "subscriptions/channel_tree.h"
#include "ui/dialog_entry_points.h"
#include "ui/dialogs.h"
#include "ui/options_support.h"

namespace nubrel {
namespace {

// Message numbers this page shows for a refused value; each is looked up with StringText and shown
// through TellInvalid or a Yes/No box.
constexpr int kStringInvalidExpiration = 112;
constexpr int kStringInvalidUserAgent = 197;
constexpr int kStringSelectWebBrowser = 134;
constexpr int kStringSelect = 126;
constexpr int kStringDeleteAllWeb = 249;
constexpr int kStringDeleteAllPodcasts = 250;
constexpr int kStringDays = 308;
constexpr int kStringUserAgentOwn = 303;
constexpr int kStringUserAgentMobile = 304;
constexpr int kStringItems = 3165;
constexpr int kStringPodcasts = 3166;
constexpr int kStringWeb = 3167;
constexpr int kStringRead = 3084;
constexpr int kStringUnread = 3189;
constexpr int kStringNoItemImages = 3190;
constexpr int kStringStorage = 3191;
constexpr int kStringLimit = 3192;
constexpr int kStringAutoPlaylists = 3193;
constexpr int kStringFormat = 3194;
constexpr int kStringDeleteAllPodcastsButton = 3195;
constexpr int kStringLimitTo = 3196;
constexpr int kStringInternalBrowser = 3197;
constexpr int kStringOptimizer = 3198;
constexpr int kStringOptimizerNone = 3199;  // to 3201: None, Google Mobile, Skweezer
constexpr int kStringUserAgent = 3202;
constexpr int kStringDeleteAllWebButton = 3203;

// Adds a row of its own: the storage label, then a FolderButton that starts on the stored folder
// and is reached later by `id` through Find<FolderButton>.
void DeclareStorageRow(DialogBuilder& d, int id, std::u16string_view folder) {
  d.Row();
  d.Label(kStringStorage, {6, 34});
  auto* button = new FolderButton;
  button->SetPath(FromU16(folder));
  d.Other(id, button, {42, 112, kStretch}, 14);
}

// The folder button is an "Other" control to the builder; as a push button the pen reaches the
// dialog, which turns a tap into its click (and so its command).
void WireButton(DialogPage& page, int id) {
  // A page without a control of this id is left as it is.
  if (DialogControl* control = page.Control(id)) control->kind = ControlKind::kPushButton;
}

// The storage check for the folder a button shows; the button then shows the path as stored.
bool StoreFolder(DialogPage& page, int id, bool (*setter)(std::u16string_view, bool),
                 bool checkOnly) {
  // No button of this id refuses the value without any message.
  auto* button = Find<FolderButton>(page, id);
  if (!button) return false;
  std::u16string path = ToU16(button->path());
  const bool valid = CheckStorageFolder(path, setter, checkOnly);
  // The button takes the path back even when it is refused, so a trailing "\" added by the check
  // stays visible and is what the storing pass reads.
  button->SetPath(FromU16(path));
  return valid;
}

// Deleting everything of one kind asks first and shows the wait cursor while it works.
void DeleteAllAfterAsking(int question, const std::function<void()>& remove) {
  // Only Yes goes on; No or a closed box leaves everything in place.
  if (shell::MessageBox(ToU16(StringText(question)), shell::kMbYesNo | shell::kMbIconQuestion) !=
      shell::kIdYes) {
    return;
  }
  // The wait cursor lasts until `remove` returns, because it ends with this scope.
  shell::WaitCursor wait;
  remove();
}

// WalkTree callback: only nodes with a feed URL lose their podcasts. It returns 1 for every node,
// whatever it deleted.
int DeletePodcastsOf(ChannelNode* node, void*, uint32_t) {
  if (HasFeedUrl(node)) DeleteAllPodcasts(node);
  return 1;
}

}  // namespace

// ---- Items ----

int RunItemsPage() {
  // The title and the help topic; MakeOptionsPage adds the OK and Cancel soft keys that
  // OnOptionsOk handles.
  auto page = MakeOptionsPage(kStringItems, u"optionsitem");
  DialogBuilder d(*page);
  d.Section();
  DeclareRetentionRow(d, kStringUnread, kItemsUnreadEdit, kItemsUnreadUnit);
  DeclareRetentionRow(d, kStringRead, kItemsReadEdit, kItemsReadUnit);
  d.Row();
  // The box asks for no item pictures, so it is the inverse of CacheItemImage; the storing lambda
  // inverts it back.
  d.Check(kItemsNoImages, kStringNoItemImages, {6, DialogBuilder::kRight - 6, kStretch})
      ->setChecked(!CacheItemImage());
  DeclareStorageRow(d, kItemsStorage, StoragePath());
  d.Finish();
  // Fills the rows declared above from the stored texts; each call also ties the unit list to the
  // up-down's range.
  ShowRetention(*page, kItemsUnreadEdit, kItemsUnreadUnit, ExpireUnread());
  ShowRetention(*page, kItemsReadEdit, kItemsReadUnit, ExpireRead());
  // Without this the folder button's tap would not reach the command lambda below.
  WireButton(*page, kItemsStorage);

  OnOptionsOk(
      *page,
      [&page = *page](bool checkOnly) {
        // Read before storing, so a changed storage folder can be noticed afterwards.
        const std::u16string before = StoragePath();
        // Each result is joined as `call && valid`, with the call first, so every setter runs and
        // every refusal is told even after an earlier one failed.
        bool valid =
            StoreRetention(page, kItemsUnreadEdit, kItemsUnreadUnit, SetExpireUnread, checkOnly);
        valid = StoreRetention(page, kItemsReadEdit, kItemsReadUnit, SetExpireRead, checkOnly) &&
                valid;
        valid = SetCacheItemImage(!Find<QCheckBox>(page, kItemsNoImages)->isChecked(), checkOnly) &&
                valid;
        valid = StoreFolder(page, kItemsStorage, SetStoragePath, checkOnly) && valid;
        // Only in the storing pass and only on a real change, e.g. "\Old\" to "\New\"; an
        // unchanged folder sends no note.
        if (!checkOnly && StoragePath() != before) NoteOptionsChange(kOptionsStorageChanged);
        return valid;
      },
      [&page = *page](int id) {
        // Any id but the folder button's is left to the page (false).
        if (id != kItemsStorage) return false;
        // A cancelled chooser still counts as handled; the button simply keeps its folder.
        ChooseStorageFolder(Find<FolderButton>(page, kItemsStorage));
        return true;
      });
  // After an accepted OK the result is 1, from EndModal(1) in OnOptionsOk.
  return LoadDialog(*page);
}

// ---- Podcasts ----

int RunPodcastsPage(ChannelNode* root) {
  auto page = MakeOptionsPage(kStringPodcasts, u"optionspodcast");
  DialogBuilder d(*page);
  d.Section();
  DeclareRetentionRow(d, kStringLimit, kPodcastsLimitEdit, kPodcastsLimitUnit);
  DeclareStorageRow(d, kPodcastsStorage, EnclosureStoragePath());
  d.Row();
  // Kept as a pointer so the format list can follow it, both now and through the toggle connection
  // below.
  QCheckBox* playlists =
      d.Check(kPodcastsPlaylists, kStringAutoPlaylists, {6, DialogBuilder::kRight - 6, kStretch});
  playlists->setChecked(AutoGeneratePlaylists());
  d.Row();
  d.Label(kStringFormat, {6, 34});
  QComboBox* format = d.Combo(kPodcastsFormat, {42, 112, kStretch});
  // Selects the table entry nearest to the stored format, so a value not in the table still shows
  // its closest entry.
  FillTable(format, kPlaylistFormatsTable, PlaylistFormat());
  // Sets the starting state. The `toggled` connection further down keeps the list in step after
  // that.
  format->setEnabled(playlists->isChecked());
  d.Section();
  d.Row();
  // The button is handled in the command lambda below.
  d.Push(kPodcastsDeleteAll, kStringDeleteAllPodcastsButton, {6, 90});
  d.Finish();
  ShowRetention(*page, kPodcastsLimitEdit, kPodcastsLimitUnit, EnclosureExpire());
  WireButton(*page, kPodcastsStorage);
  QObject::connect(playlists, &QCheckBox::toggled, format, &QWidget::setEnabled);

  OnOptionsOk(
      *page,
      [&page = *page](bool checkOnly) {
        // Same pattern as the Items page: every setter runs, and the result is valid only if all
        // of them were.
        bool valid = StoreRetention(page, kPodcastsLimitEdit, kPodcastsLimitUnit,
                                    SetEnclosureExpire, checkOnly);
        valid = StoreFolder(page, kPodcastsStorage, SetEnclosureStoragePath, checkOnly) && valid;
        valid = SetAutoGeneratePlaylists(Find<QCheckBox>(page, kPodcastsPlaylists)->isChecked(),
                                         checkOnly) &&
                valid;
        // With nothing selected, -1 goes to the setter, which decides whether it is acceptable.
        valid = SetPlaylistFormat(ChosenValue(Find<QComboBox>(page, kPodcastsFormat), -1),
                                  checkOnly) &&
                valid;
        return valid;
      },
      [&page = *page, root](int id) {
        if (id == kPodcastsStorage) {
          ChooseStorageFolder(Find<FolderButton>(page, kPodcastsStorage));
          return true;
        }
        if (id == kPodcastsDeleteAll) {
          DeleteAllAfterAsking(kStringDeleteAllPodcasts, [root] {
            // Visits the root's children with DeletePodcastsOf; nodes without a feed URL are
            // skipped there.
            if (root) WalkTree(root, DeletePodcastsOf, kWalkChildren, nullptr);
          });
          return true;
        }
        // Unknown ids are left to the page.
        return false;
      });
  return LoadDialog(*page);
}

// ---- Web ----

int RunWebPage(ChannelNode* root) {
  auto page = MakeOptionsPage(kStringWeb, u"optionsweb");
  DialogBuilder d(*page);
  d.Section();
  d.Row();
  d.Label(kStringLimitTo, {6, 34});
  // Days only, 1 to 31. This page has no unit list, so the range never changes.
  auto* limit = new UpDownEdit(1, 31);
  // Only the count of the stored text is shown; whether it was in items or days is not shown here.
  limit->SetText(QString::number(ParseRetention(HtmlExpire()).count));
  d.Other(kWebLimitEdit, limit, {42, 44}, 13);
  d.Label(kStringDays, {90, 64, kStretch});
  d.Row();
  d.Check(kWebInternal, kStringInternalBrowser, {6, DialogBuilder::kRight - 6, kStretch})
      ->setChecked(InternalHTMLView());
  d.Row();
  QLineEdit* browser = d.Edit(kWebBrowser, {6, 100, kStretch});
  // Kept one character below kSettingTextChars.
  browser->setMaxLength(static_cast<int>(kSettingTextChars - 1));
  browser->setText(FromU16(WebBrowser()));
  d.Push(kWebBrowse, kStringSelect, {110, 44});
  d.Row();
  d.Label(kStringOptimizer, {6, 40});
  QComboBox* optimizer = d.Combo(kWebOptimizer, {48, 106, kStretch});
  // The three texts are consecutive string numbers starting at kStringOptimizerNone.
  for (int i = 0; i < 3; ++i) optimizer->addItem(StringText(kStringOptimizerNone + i));
  // The stored choice is used directly as the list position.
  optimizer->setCurrentIndex(static_cast<int>(HtmlOptimizerChoice()));
  d.Row();
  d.Label(kStringUserAgent, {6, 40});
  QComboBox* agent = d.Combo(kWebUserAgent, {48, 106, kStretch});
  // Editable so any user agent can be typed; the two entries are only ready-made choices.
  agent->setEditable(true);
  agent->addItem(StringText(kStringUserAgentOwn));
  agent->addItem(StringText(kStringUserAgentMobile));
  // The line edit exists only because the list was made editable above.
  agent->lineEdit()->setMaxLength(static_cast<int>(kSettingTextChars - 1));
  agent->setCurrentText(FromU16(UserAgent()));
  d.Section();
  d.Row();
  d.Push(kWebDeleteAll, kStringDeleteAllWebButton, {6, 100});
  d.Finish();
  // ShowRetention does this for retention rows; this edit is not in one, so it is set here after
  // Finish.
  page->Control(kWebLimitEdit)->kind = ControlKind::kSpinBox;

  OnOptionsOk(
      *page,
      [&page = *page, limit, browser, optimizer, agent](bool checkOnly) {
        bool valid = true;
        bool number = false;
        // Surrounding spaces are ignored, so " 7 " is passed as "7". The text goes without a unit
        // letter, unlike the retention rows.
        const int days = limit->text().trimmed().toInt(&number);
        if (!number || !SetHtmlExpire(ToU16(QString::number(days)), checkOnly)) {
          valid = false;
          // The message appears only in the checking pass, so the storing pass never repeats it.
          if (checkOnly) TellInvalid(kStringInvalidExpiration);
        }
        valid = SetInternalHTMLView(Find<QCheckBox>(page, kWebInternal)->isChecked(), checkOnly) &&
                valid;
        // An empty browser keeps the page open; there is no message for it.
        valid = SetWebBrowser(ToU16(browser->text()), checkOnly) && valid;
        // The optimiser goes to its setter as the shown text, not as its position in the list.
        valid = SetHtmlOptimizer(ToU16(optimizer->currentText()), checkOnly) && valid;
        if (!SetUserAgent(ToU16(agent->currentText()), checkOnly)) {
          valid = false;
          // A refused user agent has its own message, shown only while checking.
          if (checkOnly) TellInvalid(kStringInvalidUserAgent);
        }
        return valid;
      },
      [browser, root](int id) {
        if (id == kWebBrowse) {
          // The current text seeds the chooser. It is replaced only when ChooseFolder returns 1;
          // any other answer keeps what was typed.
          std::u16string path = ToU16(browser->text());
          if (ChooseFolder(path, u".exe", ToU16(StringText(kStringSelectWebBrowser))) == 1) {
            browser->setText(FromU16(path));
          }
          return true;
        }
        if (id == kWebDeleteAll) {
          DeleteAllAfterAsking(kStringDeleteAllWeb, [root] {
            // With no root nothing is pruned, even after Yes.
            if (root) PruneAllWebCaches(root);
          });
          return true;
        }
        return false;
      });
  return LoadDialog(*page);
}

}  // namespace nubrel
