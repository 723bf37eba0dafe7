// The options pages of the list's look and behaviour and of retrieval: Display, Behavior,
// Retrieval with its hours dialog ("Only check during"), and Proxy.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <array>
#include <cstdio>
#include <vector>

#include "core/settings.h"
#include "platform/device_time.h"
#include "retrieval/update_schedule.h"
#include "shell/message_box.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "ui/dialog_entry_points.h"
#include "ui/options_support.h"

namespace nubrel {
namespace {

// Titles
constexpr int kStringDisplay = 3162;
constexpr int kStringBehavior = 3163;
constexpr int kStringRetrieval = 3164;
constexpr int kStringProxy = 3168;
constexpr int kStringOnlyCheckDuring = 3014;
// Display
constexpr int kStringShowCollapsedTime = 3171;
constexpr int kStringShowRelativeDates = 3172;
constexpr int kStringTruncateTitles = 3173;
constexpr int kStringHideZeroUnread = 3174;
constexpr int kStringShowTotalCount = 3175;
// Behavior
constexpr int kStringInvalidMarkInterval = 115;
constexpr int kStringInvalidExpandInterval = 167;
constexpr int kStringInvalidAdvance = 282;
constexpr int kStringExpand = 3176;
constexpr int kStringMarkRead = 3177;
constexpr int kStringAdvance = 3178;
constexpr int kStringLines = 3179;
constexpr int kStringSelectFirst = 3180;
constexpr int kStringMarkOnLeave = 3181;
constexpr int kStringUpToRoot = 3182;
// Retrieval
constexpr int kStringMyChannels = 245;
constexpr int kStringNextUpdate = 327;
constexpr int kStringAm = 328;
constexpr int kStringPm = 329;
constexpr int kStringNeverAutoUpdate = 315;  // to 318, by autoUpdateType
constexpr int kStringOnlyWhenCradled = 319;  // and 320, by cacheOptions
constexpr int kStringAuto = 3183;
constexpr int kStringEvery = 3184;
constexpr int kStringIn = 3185;
constexpr int kStringSchedule = 3186;
constexpr int kStringCacheWebAndPodcasts = 3187;
constexpr int kStringNotifyNewItems = 3188;
constexpr int kStringHour0 = 3015;  // to 3038, "12AM" to "11PM"
// Proxy
constexpr int kStringOverride = 3204;
constexpr int kStringUser = 3205;
constexpr int kStringPassword = 3042;
constexpr int kStringServer = 3206;

// The proxy fields take at most this many characters.
constexpr int kProxyTextChars = 255;

// ---- Display ----

struct FlagBox {
  // One check box bound to a boolean setting: its control id, the string number of its label, the
  // setting's getter, and its setter, which takes the value and the check-only mode and returns
  // whether it accepts the value.
  int id;
  int string;
  bool (*get)();
  bool (*set)(bool, bool);
  bool redraws;  // a change lays the list out again
};
// Relative dates is the only display box with redraws false, so changing it alone adds no
// display-change flag.
constexpr FlagBox kDisplayBoxes[] = {
    {kDisplayCollapsedTime, kStringShowCollapsedTime, ShowCollapsedTime, SetShowCollapsedTime,
     true},
    {kDisplayRelativeDates, kStringShowRelativeDates, ShowRelativeDates, SetShowRelativeDates,
     false},
    {kDisplayTruncateTitles, kStringTruncateTitles, TruncateItemTitle, SetTruncateItemTitle, true},
    {kDisplayHideZeroUnread, kStringHideZeroUnread, HideZeroUnreadCount, SetHideZeroUnreadCount,
     true},
    {kDisplayTotalCount, kStringShowTotalCount, ShowTotalCount, SetShowTotalCount, true},
};

// No behavior box redraws, and RunBehaviorPage ignores what StoreBoxes returns for them.
constexpr FlagBox kBehaviorBoxes[] = {
    {kBehaviorSelectFirst, kStringSelectFirst, SelectFirstItem, SetSelectFirstItem, false},
    {kBehaviorMarkOnLeave, kStringMarkOnLeave, MarkAllReadOnLeave, SetMarkAllReadOnLeave, false},
    {kBehaviorUpToRoot, kStringUpToRoot, ChannelUpToRoot, SetChannelUpToRoot, false},
};

// One row per box, the check box spanning from 6 units to 6 short of the right edge and ticked
// from the setting's current value.
void DeclareBoxes(DialogBuilder& d, std::span<const FlagBox> boxes) {
  for (const FlagBox& box : boxes) {
    d.Row();
    d.Check(box.id, box.string, {6, DialogBuilder::kRight - 6, kStretch})->setChecked(box.get());
  }
}

// Flags are always valid; storing reports whether a box that redraws the list changed.
bool StoreBoxes(DialogPage& page, std::span<const FlagBox> boxes, bool checkOnly) {
  bool redraw = false;
  for (const FlagBox& box : boxes) {
    auto* check = Find<QCheckBox>(page, box.id);
    if (!check) continue;
    const bool value = check->isChecked();
    // The comparison runs before the setter, while the getter still returns the old value, and
    // only in the storing pass, so the check-only pass always returns false.
    if (!checkOnly && box.redraws && value != box.get()) redraw = true;
    box.set(value, checkOnly);
  }
  return redraw;
}

// ---- Retrieval ----

// "(next  7:05pm)": the next timed start of the updater, on a 12-hour clock; empty when none is
// registered or its time cannot be read.
QString NextUpdateText() {
  const ScheduledStart start = LatestScheduledStart();
  platform::SystemTime time;
  // Any failure yields an empty text: no start found, a start without a time, or a conversion that
  // returns nonzero.
  if (!start.found || !start.hasTime || platform::FileTimeToSystemTime(start.localTime, time) != 0) {
    return {};
  }
  // Hour 0 shows as 12 with the am text, 12 as 12 with pm, and 19 as 7 with pm.
  const int hour = time.hour % 12 == 0 ? 12 : time.hour % 12;
  const QByteArray format = StringText(kStringNextUpdate).toUtf8();
  const QByteArray half = StringText(time.hour < 12 ? kStringAm : kStringPm).toUtf8();
  // The string table's format receives the hour, the minute and the half-day text in that order;
  // output beyond 63 characters is cut off by snprintf.
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), format.constData(), hour, int{time.minute},
                half.constData());
  return QString::fromUtf8(text.data());
}

struct FolderList {
  std::vector<ChannelNode*> folders;
};

int CollectFolder(ChannelNode* node, void* context, uint32_t) {
  // A node counts as a folder when it has no feed address; every node returns 1 to the walk.
  if (!HasFeedUrl(node)) static_cast<FolderList*>(context)->folders.push_back(node);
  return 1;
}

QString FolderTitle(ChannelNode* folder, bool isRoot) {
  const OptionalText title = GetNodeText(folder, kNodeTitle);
  // A missing or empty title shows the My channels text for the root and an empty entry for any
  // other folder.
  if (title && !title->empty()) return FromU16(*title);
  return isRoot ? StringText(kStringMyChannels) : QString();
}

// The folders of the tree in pre-order, the root first, each shown by its title; the one whose
// id is retrievalFolder is selected.
void FillFolders(QComboBox* combo, ChannelNode* root) {
  // Without a root the combo stays empty, and the OK handler then leaves the retrieval folder
  // setting alone.
  if (!root) return;
  FolderList list;
  WalkTree(root, CollectFolder, kWalkChildren, &list);
  const uint32_t chosen = RetrievalFolder(GetNodeId(root));
  int selected = 0;
  for (ChannelNode* folder : list.folders) {
    // No match leaves entry 0, the root, selected; once a later entry has been selected, further
    // matches are ignored, which matters because folders of equal title share an id.
    if (GetNodeId(folder) == chosen && selected == 0) selected = combo->count();
    combo->addItem(FolderTitle(folder, folder == root));
  }
  combo->setCurrentIndex(selected);
}

// A folder's id is the CRC of its title alone, so two folders of one title store the same id.
uint32_t FolderIdOfTitle(const QString& title) { return ComputeChannelId(ToU16(title), std::nullopt); }

}  // namespace

// ---- Display ----

int RunDisplayPage() {
  auto page = MakeOptionsPage(kStringDisplay, u"optionsdisplay");
  DialogBuilder d(*page);
  d.Section();
  DeclareBoxes(d, kDisplayBoxes);
  d.Finish();
  // The handler holds a reference to the page object, which the page pointer keeps alive until
  // LoadDialog returns; every box is valid, so it always returns true.
  OnOptionsOk(*page, [&page = *page](bool checkOnly) {
    if (StoreBoxes(page, kDisplayBoxes, checkOnly)) NoteOptionsChange(kOptionsDisplayChanged);
    return true;
  });
  return LoadDialog(*page);
}

// ---- Behavior ----

int RunBehaviorPage() {
  auto page = MakeOptionsPage(kStringBehavior, u"optionsbehavior");
  DialogBuilder d(*page);
  d.Section();
  d.Row();
  d.Label(kStringExpand, {6, 40});
  FillTable(d.Combo(kBehaviorExpand, {48, 106, kStretch}), kSecondsTable, ExpandReadInterval());
  d.Row();
  d.Label(kStringMarkRead, {6, 40});
  FillTable(d.Combo(kBehaviorMarkRead, {48, 106, kStretch}), kSecondsTable, MarkReadInterval());
  d.Row();
  d.Label(kStringAdvance, {6, 40});
  // The arrows step within 1 to 20, but any text can be typed; the OK handler parses it and
  // SetLinesToAdvance decides.
  auto* advance = new UpDownEdit(1, 20);
  advance->SetText(QString::number(LinesToAdvance()));
  d.Other(kBehaviorAdvance, advance, {48, 44}, 13);
  d.Label(kStringLines, {96, 58, kStretch});
  d.Section();
  DeclareBoxes(d, kBehaviorBoxes);
  d.Finish();
  page->Control(kBehaviorAdvance)->kind = ControlKind::kSpinBox;

  OnOptionsOk(*page, [&page = *page, advance](bool checkOnly) {
    bool valid = true;
    // The -2 passed here is no value of kSecondsTable, whose -1 already means never.
    const int32_t expand = ChosenValue(Find<QComboBox>(page, kBehaviorExpand), -2);
    if (!SetExpandReadInterval(expand, checkOnly)) {
      valid = false;
      // Messages appear only in the check-only pass, so a refused value is reported once; the
      // later checks still run, giving each refused value its own message box.
      if (checkOnly) TellInvalid(kStringInvalidExpandInterval);
    }
    const int32_t mark = ChosenValue(Find<QComboBox>(page, kBehaviorMarkRead), -2);
    if (!SetMarkReadInterval(mark, checkOnly)) {
      valid = false;
      if (checkOnly) TellInvalid(kStringInvalidMarkInterval);
    }
    bool number = false;
    // Blanks around the number are trimmed: " 5 " gives 5, while "5a" or an empty field fails to
    // parse and is refused without calling the setter.
    const int lines = advance->text().trimmed().toInt(&number);
    if (!number || !SetLinesToAdvance(lines, checkOnly)) {
      valid = false;
      if (checkOnly) TellInvalid(kStringInvalidAdvance);
    }
    StoreBoxes(page, kBehaviorBoxes, checkOnly);
    return valid;
  });
  return LoadDialog(*page);
}

// ---- Retrieval ----

int RunRetrievalPage(ChannelNode* root) {
  auto page = MakeOptionsPage(kStringRetrieval, u"optionsretrieval");
  DialogBuilder d(*page);
  d.Section();
  d.Row();
  d.Label(kStringAuto, {6, 24});
  d.Label(NextUpdateText(), {32, 122, kStretch}, kRetrievalNextText);
  d.Row();
  QComboBox* autoType = d.Combo(kRetrievalAuto, {6, DialogBuilder::kRight - 6, kStretch});
  // Entry i is autoUpdateType i, with string kStringNeverAutoUpdate + i; a stored value outside 0
  // to 3 is shown clamped, so 7 selects entry 3.
  for (int i = 0; i < 4; ++i) autoType->addItem(StringText(kStringNeverAutoUpdate + i), i);
  autoType->setCurrentIndex(std::clamp(AutoUpdateType(), 0, 3));
  d.Row();
  d.Label(kStringEvery, {6, 24});
  FillTable(d.Combo(kRetrievalEvery, {32, 122, kStretch}), kIntervalsTable, CheckNewInterval());
  d.Row();
  d.Label(kStringIn, {6, 24});
  FillFolders(d.Combo(kRetrievalFolder, {32, 122, kStretch}), root);
  d.Row();
  d.Push(kRetrievalSchedule, kStringSchedule, {6, 64});
  d.Section();
  d.Row();
  d.Label(kStringCacheWebAndPodcasts, {6, DialogBuilder::kRight - 6, kStretch});
  d.Row();
  QComboBox* cache = d.Combo(kRetrievalCache, {6, DialogBuilder::kRight - 6, kStretch});
  for (int i = 0; i < 2; ++i) cache->addItem(StringText(kStringOnlyWhenCradled + i), i);
  cache->setCurrentIndex(std::clamp(CacheOptions(), 0, 1));
  d.Row();
  d.Check(kRetrievalNotify, kStringNotifyNewItems, {6, DialogBuilder::kRight - 6, kStretch})
      ->setChecked(NotifyNewItems());
  d.Finish();

  OnOptionsOk(
      *page,
      [&page = *page](bool checkOnly) {
        const int32_t type = Find<QComboBox>(page, kRetrievalAuto)->currentIndex();
        const int32_t interval = ChosenValue(Find<QComboBox>(page, kRetrievalEvery), -2);
        // Compared before the setters below store, while the getters still hold the old values; a
        // new update type or interval marks the schedule changed.
        if (!checkOnly && (type != AutoUpdateType() || interval != CheckNewInterval())) {
          NoteOptionsChange(kOptionsScheduleChanged);
        }
        // Each setter is called before && valid, so it runs even after an earlier refusal.
        bool valid = SetAutoUpdateType(type, checkOnly);
        valid = SetCheckNewInterval(interval, checkOnly) && valid;
        if (auto* folders = Find<QComboBox>(page, kRetrievalFolder); folders && folders->count()) {
          // The stored id is computed from the shown title, so a root without a title is stored as
          // the id of the My channels text.
          valid = SetRetrievalFolder(FolderIdOfTitle(folders->currentText()), checkOnly) && valid;
        }
        valid = SetCacheOptions(Find<QComboBox>(page, kRetrievalCache)->currentIndex(), checkOnly) &&
                valid;
        valid = SetNotifyNewItems(Find<QCheckBox>(page, kRetrievalNotify)->isChecked(), checkOnly) &&
                valid;
        return valid;
      },
      [](int id) {
        if (id != kRetrievalSchedule) return false;
        RunHoursDialog();
        return true;
      });
  return LoadDialog(*page);
}

int RunHoursDialog() {
  auto page = MakeOptionsPage(kStringOnlyCheckDuring, u"optionsretrieval");
  DialogBuilder d(*page);
  d.Section();
  // Three columns of eight hours, narrow enough for a phone at double density ("10PM" and its
  // box need about 30 units).
  constexpr int kColumns = 3;
  constexpr int kRows = 8;
  constexpr int kColumnWidth = 42;
  const uint32_t hours = UpdateHours();
  for (int row = 0; row < kRows; ++row) {
    d.Row();
    for (int column = 0; column < kColumns; ++column) {
      // Hours run down the columns: row 2 of column 1 is hour 10, box kHoursFirstBox + 10 with
      // label kStringHour0 + 10.
      const int hour = column * kRows + row;
      const bool last = column == kColumns - 1;
      // Box h is ticked when bit h of updateHours is set, so bit 0 is 12AM and bit 23 is 11PM.
      d.Check(kHoursFirstBox + hour, kStringHour0 + hour,
              {DialogBuilder::kLeft + column * kColumnWidth, kColumnWidth, last})
          ->setChecked((hours >> hour) & 1u);
    }
  }
  d.Finish();
  OnOptionsOk(*page, [&page = *page](bool checkOnly) {
    // The mask is rebuilt from the boxes alone: a box not found counts as unticked and bits 24 to
    // 31 stay zero.
    uint32_t mask = 0;
    for (int hour = 0; hour < 24; ++hour) {
      auto* box = Find<QCheckBox>(page, kHoursFirstBox + hour);
      if (box && box->isChecked()) mask |= 1u << hour;
    }
    return SetUpdateHours(mask, checkOnly);
  });
  return LoadDialog(*page);
}

// ---- Proxy ----

int RunProxyPage() {
  auto page = MakeOptionsPage(kStringProxy, u"optionsproxy");
  DialogBuilder d(*page);
  d.Section();
  d.Row();
  d.Check(kProxyEnabled, kStringOverride, {6, DialogBuilder::kRight - 6, kStretch})
      ->setChecked(ProxyEnabled());
  // Each field pairs a control id and label with the setting's current value; only the password's
  // edit hides what is typed.
  const struct {
    int id;
    int label;
    std::u16string value;
    bool secret;
  } fields[] = {
      {kProxyUser, kStringUser, ProxyUser(), false},
      {kProxyPassword, kStringPassword, ProxyPassword(), true},
      {kProxyServer, kStringServer, ProxyAddress(), false},
  };
  for (const auto& field : fields) {
    d.Row();
    d.Label(field.label, {6, 40});
    QLineEdit* edit = d.Edit(field.id, {48, 106, kStretch});
    // Set before the text, so a stored value longer than 255 characters is cut when shown, and
    // typing stops there.
    edit->setMaxLength(kProxyTextChars);
    edit->setText(FromU16(field.value));
    if (field.secret) edit->setEchoMode(QLineEdit::Password);
  }
  d.Finish();
  OnOptionsOk(*page, [&page = *page](bool checkOnly) {
    // All four setters run in both passes, each called before && valid, so a refusal does not skip
    // the others.
    bool valid = SetProxyEnabled(Find<QCheckBox>(page, kProxyEnabled)->isChecked(), checkOnly);
    valid = SetProxyUser(ToU16(Find<QLineEdit>(page, kProxyUser)->text()), checkOnly) && valid;
    valid = SetProxyPassword(ToU16(Find<QLineEdit>(page, kProxyPassword)->text()), checkOnly) &&
            valid;
    valid = SetProxyAddress(ToU16(Find<QLineEdit>(page, kProxyServer)->text()), checkOnly) && valid;
    return valid;
  });
  return LoadDialog(*page);
}

}  // namespace nubrel
