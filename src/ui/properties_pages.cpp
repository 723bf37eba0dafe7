// The channel's own pages: Advanced (credentials, the Bloglines and Today-screen options), Items
// (update interval, item retention, image filter), Podcasts, Web, and the read-only Description.
// The Items, Podcasts and Web pages store in two passes: every value through its setter in
// check-only mode first, each refused one with its message and the page left open; only when all
// pass are they stored.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "core/settings.h"
#include "core/string_table.h"
#include "feeds/item_list.h"
#include "offline/enclosure_files.h"
#include "offline/web_cache_files.h"
#include "retrieval/channel_refresh.h"
#include "shell/message_box.h"
#include "shell/wait_cursor.h"
#include "subscriptions/channel_tree.h"
#include "ui/dialog_layout.h"
#include "ui/properties_dialog.h"
#include "ui/properties_pages.h"

namespace nubrel {
namespace {

constexpr int kStringOk = 3004;
constexpr int kStringCancel = 3123;
constexpr int kStringItems = 3165;
constexpr int kStringPodcasts = 3166;
constexpr int kStringWeb = 3167;
constexpr int kStringAdvanced = 3207;
constexpr int kStringDescription = 3208;
constexpr int kStringUserName = 3041;
constexpr int kStringPassword = 3042;
constexpr int kStringBloglines = 3217;
constexpr int kStringMarkRead = 3218;
constexpr int kStringToday = 3219;
constexpr int kStringShowToday = 3220;
constexpr int kStringOverrideInterval = 3221;
constexpr int kStringEvery = 3184;
constexpr int kStringOverrideGlobal = 3216;
constexpr int kStringUnread = 3189;
constexpr int kStringRead = 3084;
constexpr int kStringFilterImages = 3222;
constexpr int kStringRetrieveAuto = 3223;
constexpr int kStringSizeBox = 3224;
constexpr int kStringLarger = 3225;
constexpr int kStringMb = 3226;
constexpr int kStringLimit = 3192;
constexpr int kStringDeletePodcasts = 3195;
constexpr int kStringCacheHtml = 3227;
constexpr int kStringRetrieve = 3228;
constexpr int kStringDeep = 3229;
constexpr int kStringDays = 308;
constexpr int kStringDeleteWeb = 3203;
constexpr int kStringDesc = 3117;
constexpr int kStringFormat = 3194;
constexpr int kStringLanguage = 3230;
constexpr int kStringUpdates = 3231;
constexpr int kStringCopyright = 3232;
constexpr int kStringPlural = 3233;
constexpr int kStringTimes = 184;
constexpr int kStringHourly = 188;
constexpr int kStringUnknown = 183;
constexpr int kStringAskDeleteWeb = 249;
constexpr int kStringAskDeletePodcasts = 250;
constexpr int kStringDepthWarning = 251;
constexpr int kStringBadExpiry = 112;
constexpr int kStringBadInterval = 113;
constexpr int kStringBadSize = 199;
constexpr int kStringBadDepth = 309;

// User name and password are held to this many characters twice: by each field's maximum length
// and again by left() when they are stored.
constexpr int kTextLimit = 255;
// Only the upper end of the size field's arrow range (1 to 512); whether a typed size is accepted
// is the setter's decision in the check pass.
constexpr int kLargestEnclosureMB = 512;
// The depth field steps from 0 to this.
constexpr int kDeepestLinks = 2;
// The Web page's retention count steps from 1 to this; that page has days only.
constexpr int kLongestDays = 31;

// The channel's update intervals: (string, minutes). "never" and no part-hour entries.
struct IntervalEntry {
  int string;
  int minutes;
};
// The combo box lists these in this order, so a combo index is an index into this table and back.
constexpr IntervalEntry kIntervals[] = {{158, 0},   {144, 60},  {145, 120}, {149, 180},
                                        {146, 240}, {147, 480}, {148, 1440}};

// The entry nearest to `minutes`; the first of two equally near ones.
int NearestInterval(int minutes) {
  // Each later entry must be strictly nearer to replace the best so far. For 90 minutes, 60 and
  // 120 are both 30 away and the 60-minute entry stays; 300 gives the 240-minute entry (60 away
  // against 180); 0 gives the first entry.
  int best = 0;
  for (int i = 1; i < static_cast<int>(std::size(kIntervals)); ++i) {
    if (std::abs(kIntervals[i].minutes - minutes) < std::abs(kIntervals[best].minutes - minutes)) {
      best = i;
    }
  }
  return best;
}

// Retention units: their string, the letter stored after the count, and the count's range.
struct RetentionUnit {
  int string;
  char16_t letter;
  int minimum;
  int maximum;
};
// The unit combo boxes are filled in this order, so a unit's index is its combo index. A stored
// retention text ends in one of these letters, for example "14d".
constexpr RetentionUnit kUnits[] = {{307, u'i', 1, 999}, {308, u'd', 1, 31}};

// Reads an optional minus sign and then digits, stopping at the first non-digit. Digits stop being
// read once the value reaches 100000000, so value * 10 + 9 stays within int. "14d" gives 14, "" or
// "abc" gives 0, and "-3i" gives -3.
int LeadingNumber(std::u16string_view text) {
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) at = 1;
  int value = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9' && value < 100000000; ++at) {
    value = value * 10 + (text[at] - u'0');
  }
  return negative ? -value : value;
}

shell::SoftKeys OkKey() { return {{ToU16(StringText(kStringOk)), shell::kIdOk}, {}}; }

// The string's message with an OK button only; the page stays open behind it.
void Refuse(int string) { shell::MessageBox(LoadStringText(string), shell::kMbOk); }

template <typename Widget>
Widget* Find(DialogPage& page, int id) {
  // Null when the control with this id is not of this widget type.
  return dynamic_cast<Widget*>(page.ControlWidget(id));
}

// Everything the pages can change of a channel, to tell whether a storing pass changed any.
struct ChannelOptions {
  OptionalText userName, password, expireUnread, expireRead, expireEnclosures, expireHtml;
  bool subSetRead = false;
  int32_t updateInterval = -1, sizeLimit = 0, depth = 0;
  uint8_t cacheEnclosures = 0, cacheHtml = 0, displayToday = 0, filterImages = 0;

  bool operator==(const ChannelOptions&) const = default;
  // The three values the list flag stands for; everything else is the channel flag's.
  bool ListFieldsEqual(const ChannelOptions& other) const {
    return userName == other.userName && password == other.password &&
           subSetRead == other.subSetRead;
  }
};

ChannelOptions OptionsOf(ChannelNode* channel) {
  ChannelOptions o;
  o.userName = GetNodeText(channel, kNodeUserName);
  o.password = GetNodeText(channel, kNodePassword);
  o.subSetRead = GetSubSetRead(channel);
  o.expireUnread = GetExpireUnread(channel);
  o.expireRead = GetExpireRead(channel);
  o.expireEnclosures = GetExpireEnclosures(channel);
  o.expireHtml = GetExpireHtml(channel);
  o.updateInterval = GetUpdateInterval(channel);
  o.sizeLimit = GetEnclosureSizeLimitMB(channel);
  o.depth = GetCacheDepth(channel);
  o.cacheEnclosures = GetCacheEnclosures(channel);
  o.cacheHtml = GetCacheHtml(channel);
  o.displayToday = GetDisplayToday(channel);
  o.filterImages = GetFilterImages(channel);
  return o;
}

// The storing pass and its flags: the list flag for what the subscription list shows, the
// channel flag for what its state file holds, so whatever a page stored reaches the disk.
void StoreAndFlag(ChannelNode* channel, const std::function<void()>& store) {
  // Both snapshots are read from the channel itself, so only real changes raise a flag. Copies
  // with the list fields blanked are compared for the channel flag. A changed password alone
  // raises only the list flag; a changed interval alone raises only the channel flag.
  const ChannelOptions before = OptionsOf(channel);
  store();
  const ChannelOptions after = OptionsOf(channel);
  if (!after.ListFieldsEqual(before)) RaisePropertiesFlags(kPropertiesListFlag);
  ChannelOptions stateBefore = before;
  ChannelOptions stateAfter = after;
  stateBefore.userName = stateAfter.userName = {};
  stateBefore.password = stateAfter.password = {};
  stateBefore.subSetRead = stateAfter.subSetRead = false;
  if (!(stateAfter == stateBefore)) RaisePropertiesFlags(kPropertiesChannelFlag);
}

// OK runs the page's store routine in check-only mode, then, when every value passed, storing.
void OnOkStoreTwice(DialogPage& page, ChannelNode* channel,
                    std::function<bool(bool checkOnly)> store,
                    std::function<bool(int id)> others = {}) {
  // The check pass comes first, and false from it leaves the page open with its messages already
  // shown. The storing pass's own return value is not looked at. Ids the page does not handle go
  // to `others`, or are refused with false when there is none.
  page.onCommand = [&page, channel, store = std::move(store),
                    others = std::move(others)](int id) {
    if (id == shell::kIdOk) {
      if (!store(true)) return true;
      StoreAndFlag(channel, [&] { store(false); });
      page.EndModal(shell::kIdOk);
      return true;
    }
    return others ? others(id) : false;
  };
}

// A count field's focus raises the channel flag: the user is about to change a limit.
void FlagOnFocus(CountField* field, DialogPage& page) {
  // The page is the connection's context, so the connection ends when the page is destroyed. The
  // flag is raised on focus alone, whether or not a value is then changed.
  QObject::connect(qApp, &QApplication::focusChanged, &page, [field](QWidget*, QWidget* now) {
    if (now && now == field->edit()) RaisePropertiesFlags(kPropertiesChannelFlag);
  });
}

CountField* AddCount(DialogBuilder& d, int id, Cell cell) {
  auto* field = new CountField;
  // 13 dialog units high; the page finds the field again by its id after Finish.
  d.Other(id, field, cell, 13);
  return field;
}

// ---- Retention rows: a count and a unit list ----

struct RetentionRow {
  CountField* count = nullptr;
  QComboBox* unit = nullptr;  // null: days only
};

void FillUnits(const RetentionRow& row) {
  // Items are added in kUnits order, so the change handler can index kUnits directly.
  for (const RetentionUnit& unit : kUnits) row.unit->addItem(StringText(unit.string));
  QObject::connect(row.unit, &QComboBox::currentIndexChanged, row.count, [row](int index) {
    // -1 comes when the combo has no current item; the range is then left as it is.
    if (index < 0) return;
    const RetentionUnit& unit = kUnits[index];
    row.count->SetRange(unit.minimum, unit.maximum);
  });
}

// With a unit list, the last unit whose letter ends the text is chosen, else the first. "7d"
// selects days, with range 1 to 31 and the number 7; "" selects the first unit and shows 0.
// Without a unit list the caller sets the range and only the number is shown.
void ShowRetention(const RetentionRow& row, const std::u16string& text) {
  if (row.unit) {
    int index = 0;
    for (int i = 0; i < static_cast<int>(std::size(kUnits)); ++i) {
      if (!text.empty() && text.back() == kUnits[i].letter) index = i;
    }
    row.unit->setCurrentIndex(index);
    row.count->SetRange(kUnits[index].minimum, kUnits[index].maximum);
  }
  row.count->SetNumber(LeadingNumber(text));
}

// The count followed by the unit's letter; nothing when the count is no decimal number.
std::optional<std::u16string> RetentionText(const RetentionRow& row) {
  // The count is not checked against the range here; the setters do that. A count of 5 with days
  // selected gives u"5d"; a row without a unit list always gets 'd'.
  const std::optional<int> count = row.count->Number();
  if (!count) return std::nullopt;
  // max(0, ...) keeps an index of -1 (no current item) on the first unit.
  const char16_t letter = row.unit ? kUnits[std::max(0, row.unit->currentIndex())].letter : u'd';
  return ToU16(QString::number(*count)) + letter;
}

// An override box with its rows: checked when the channel has its own value; clear, the rows show
// the global setting and are disabled.
void FollowOverride(QCheckBox* box, const std::vector<QWidget*>& widgets) {
  // Run at set-up and again each time the box's command arrives, so the rows follow the box.
  for (QWidget* widget : widgets) widget->setEnabled(box->isChecked());
}

// ---- Advanced ----

void DeclareAdvanced(DialogBuilder& d) {
  // Controls are only declared here; the page looks them up by id after Finish and fills them.
  d.Section();
  d.Row();
  d.Label(kStringUserName, {6, 44});
  d.Edit(kAdvUserName, {52, 102, kStretch})->setMaxLength(kTextLimit);
  d.Row();
  d.Label(kStringPassword, {6, 44});
  QLineEdit* password = d.Edit(kAdvPassword, {52, 102, kStretch});
  password->setMaxLength(kTextLimit);
  password->setEchoMode(QLineEdit::Password);
  d.Section(kStringBloglines);
  d.Row();
  d.Check(kAdvSubSetRead, kStringMarkRead, {6, 148, kStretch});
  d.Section(kStringToday);
  d.Row();
  d.Check(kAdvDisplayToday, kStringShowToday, {6, 148, kStretch});
}

// ---- Items ----

void DeclareItems(DialogBuilder& d) {
  // The unit combos are left empty here; FillUnits fills them once the page has found them. The
  // "every" name lets the page find the label so it is enabled together with the combo.
  d.Section();
  d.Row();
  d.Check(kItemsOverrideInterval, kStringOverrideInterval, {6, 148, kStretch});
  d.Row();
  d.Label(kStringEvery, {16, 30})->setObjectName(QStringLiteral("every"));
  QComboBox* every = d.Combo(kItemsInterval, {48, 70});
  for (const IntervalEntry& entry : kIntervals) every->addItem(StringText(entry.string));
  d.Section();
  d.Row();
  d.Check(kItemsOverrideExpire, kStringOverrideGlobal, {6, 148, kStretch});
  d.Row();
  d.Label(kStringUnread, {16, 30});
  AddCount(d, kItemsUnreadCount, {48, 40});
  d.Combo(kItemsUnreadUnit, {92, 52});
  d.Row();
  d.Label(kStringRead, {16, 30});
  AddCount(d, kItemsReadCount, {48, 40});
  d.Combo(kItemsReadUnit, {92, 52});
  d.Section();
  d.Row();
  d.Check(kItemsFilterImages, kStringFilterImages, {6, 148, kStretch});
}

// ---- Podcasts ----

void DeclarePodcasts(DialogBuilder& d) {
  // The "larger" and "mb" labels are named so that the page can enable them with the retrieve box.
  d.Section();
  d.Row();
  d.Check(kPodRetrieve, kStringRetrieveAuto, {6, 148, kStretch});
  d.Row();
  d.Check(kPodSizeBox, kStringSizeBox, {16, 138, kStretch});
  d.Row();
  d.Label(kStringLarger, {26, 30})->setObjectName(QStringLiteral("larger"));
  AddCount(d, kPodSize, {58, 40});
  d.Label(kStringMb, {102, 20})->setObjectName(QStringLiteral("mb"));
  d.Section();
  d.Row();
  d.Check(kPodOverride, kStringOverrideGlobal, {6, 148, kStretch});
  d.Row();
  d.Label(kStringLimit, {16, 30});
  AddCount(d, kPodLimit, {48, 40});
  d.Combo(kPodUnit, {92, 52});
  d.Section();
  d.Row();
  d.Link(kPodDeleteAll, StringText(kStringDeletePodcasts), {6, 148, kStretch}, 1);
}

// ---- Web ----

void DeclareWeb(DialogBuilder& d) {
  // The limit has no unit list; a "days" label takes its place and is enabled with the count.
  d.Section();
  d.Row();
  d.Check(kWebCache, kStringCacheHtml, {6, 148, kStretch});
  d.Row();
  d.Label(kStringRetrieve, {16, 36})->setObjectName(QStringLiteral("retrieve"));
  AddCount(d, kWebDepth, {54, 34});
  d.Label(kStringDeep, {92, 30})->setObjectName(QStringLiteral("deep"));
  d.Section();
  d.Row();
  d.Check(kWebOverride, kStringOverrideGlobal, {6, 148, kStretch});
  d.Row();
  d.Label(kStringLimit, {16, 30});
  AddCount(d, kWebLimit, {48, 40});
  d.Label(kStringDays, {92, 30})->setObjectName(QStringLiteral("days"));
  d.Section();
  d.Row();
  d.Link(kWebDeleteAll, StringText(kStringDeleteWeb), {6, 148, kStretch}, 1);
}

// ---- Description ----

QString FormatName(FeedKind kind) {
  // RSS 0.92 and an unknown RSS kind share one string; the return after the switch covers any
  // other kind.
  switch (kind) {
    case kFeedRss091: return StringText(181);
    case kFeedRss092: return StringText(186);
    case kFeedRdf: return StringText(182);
    case kFeedRss20: return StringText(187);
    case kFeedAtom: return StringText(180);
    case kFeedRssUnknown: return StringText(186);
  }
  return StringText(186);
}

// "2 times daily": the update frequency ("1" when none), "s" above one, the period ("hourly"
// when none).
QString UpdatesText(ItemList* list) {
  // Frequency "2" with period "daily" gives the count "2", the plural because LeadingNumber("2")
  // is 2, and "daily". An empty frequency gives "1" with no plural.
  const std::u16string frequency = listText(list, kListUpdateFrequency).value_or(u"");
  const std::u16string period = listText(list, kListUpdatePeriod).value_or(u"");
  const QString count = frequency.empty() ? QStringLiteral("1") : FromU16(frequency);
  const QString plural = LeadingNumber(frequency) > 1 ? StringText(kStringPlural) : QString();
  const QString every = period.empty() ? StringText(kStringHourly) : FromU16(period);
  QString text = StringText(kStringTimes);
  // The string's three "%s" in order.
  for (const QString& part : {count, plural, every}) {
    // A string with fewer than three "%s" leaves the remaining parts out.
    const int at = text.indexOf(QStringLiteral("%s"));
    if (at < 0) break;
    text.replace(at, 2, part);
  }
  return text;
}

// A label beside a rich text of `lines` lines, on its first line.
void TopLabel(DialogBuilder& d, int string, int lines) {
  // Height in dialog units: 4 lines give 34, about the height of the rich text beside it. Id 0:
  // nothing looks this label up.
  auto* label = new QLabel(StringText(string));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  d.Other(0, label, {6, 34}, lines * 8 + 2);
}

void DeclareDescription(DialogBuilder& d, ChannelNode* channel) {
  const bool clippings = IsClippings(channel);
  // May be null; with no list and no clippings, format, language and updates read the unknown
  // text, and clippings without a list shows them empty.
  ItemList* list = refreshChannel(channel, kRefreshLoad);
  QString format, language, updates, copyright;
  // The list's description stands in for a subscription that carries none of its own.
  QString description = FromU16(GetNodeText(channel, kNodeDescription).value_or(u""));
  {
    // Every read from the item list happens while this guard lives.
    NodeLockGuard lock(channel);
    if (list && description.isEmpty() && !clippings) {
      description = FromU16(listText(list, kListDescription).value_or(u""));
    }
    if (list) {
      format = FormatName(list->kind);
      // Clippings shows only the format from its list.
      if (!clippings) {
        language = FromU16(listText(list, kListLanguage).value_or(u""));
        updates = UpdatesText(list);
        copyright = FromU16(listText(list, kListCopyright).value_or(u""));
      }
    } else if (!clippings) {
      format = language = updates = StringText(kStringUnknown);
    }
  }
  d.Section();
  d.Row();
  TopLabel(d, kStringDesc, 4);
  d.RichText(kDescText, description, {42, 112, kStretch}, 4);
  d.Row();
  TopLabel(d, kStringWeb, 2);
  // The address is escaped because the field shows rich text.
  d.RichText(kDescWeb, FromU16(GetNodeText(channel, kNodeXmlUrl).value_or(u"")).toHtmlEscaped(),
             {42, 112, kStretch}, 2);
  d.Row();
  d.Label(kStringFormat, {6, 34});
  d.Label(format, {42, 112, kStretch}, kDescFormat);
  d.Row();
  d.Label(kStringLanguage, {6, 34});
  d.Label(language, {42, 112, kStretch}, kDescLanguage);
  d.Row();
  d.Label(kStringUpdates, {6, 34});
  d.Label(updates, {42, 112, kStretch}, kDescUpdates);
  d.Section(kStringCopyright);
  d.Row();
  d.RichText(kDescCopyright, copyright.toHtmlEscaped(), {6, 148, kStretch}, 2);
}

}  // namespace

// ---- The pages ----

int ShowAdvancedPage(ChannelNode* channel) {
  // The only page with Cancel; the others close with OK alone.
  DialogPage page(ToU16(StringText(kStringAdvanced)),
                  {{ToU16(StringText(kStringOk)), shell::kIdOk},
                   {ToU16(StringText(kStringCancel)), shell::kIdCancel}});
  page.helpTopic = u"channelproperties";
  DialogBuilder d(page);
  DeclareAdvanced(d);
  d.Finish();
  auto* user = Find<QLineEdit>(page, kAdvUserName);
  auto* password = Find<QLineEdit>(page, kAdvPassword);
  auto* markRead = Find<QCheckBox>(page, kAdvSubSetRead);
  auto* today = Find<QCheckBox>(page, kAdvDisplayToday);
  user->setText(FromU16(GetNodeText(channel, kNodeUserName).value_or(u"")));
  password->setText(FromU16(GetNodeText(channel, kNodePassword).value_or(u"")));
  markRead->setChecked(GetSubSetRead(channel));
  today->setChecked(GetDisplayToday(channel) != 0);
  // Stored as they stand, without a check.
  OnOkStoreTwice(page, channel, [=](bool checkOnly) {
    // Nothing is refused, so the check pass always passes.
    if (checkOnly) return true;
    // An empty field is stored as an empty text.
    SetNodeText(channel, kNodeUserName, ToU16(user->text().left(kTextLimit)));
    SetNodeText(channel, kNodePassword, ToU16(password->text().left(kTextLimit)));
    // A check box's two values are always valid.
    (void)SetSubSetRead(channel, markRead->isChecked());
    (void)SetDisplayToday(channel, today->isChecked() ? 1 : 0, false);
    return true;
  });
  return LoadDialog(page);
}

int ShowItemsPage(ChannelNode* channel) {
  DialogPage page(ToU16(StringText(kStringItems)), OkKey());
  page.helpTopic = u"channelproperties";
  DialogBuilder d(page);
  DeclareItems(d);
  d.Finish();
  auto* overrideInterval = Find<QCheckBox>(page, kItemsOverrideInterval);
  auto* every = Find<QComboBox>(page, kItemsInterval);
  auto* overrideExpire = Find<QCheckBox>(page, kItemsOverrideExpire);
  auto* filter = Find<QCheckBox>(page, kItemsFilterImages);
  const RetentionRow unread{Find<CountField>(page, kItemsUnreadCount),
                            Find<QComboBox>(page, kItemsUnreadUnit)};
  const RetentionRow read{Find<CountField>(page, kItemsReadCount),
                          Find<QComboBox>(page, kItemsReadUnit)};
  FillUnits(unread);
  FillUnits(read);
  // Found by the object name DeclareItems gave it, so it can be enabled with the interval combo.
  QWidget* everyLabel = page.sheet()->findChild<QLabel*>(QStringLiteral("every"));

  // -1: the channel follows the global interval. The combo then shows the 60-minute entry so that
  // checking the box starts from there.
  const int32_t interval = GetUpdateInterval(channel);
  overrideInterval->setChecked(interval != -1);
  // A stored 90 shows the 60-minute entry, and OK with the box checked then stores 60; an interval
  // missing from the table becomes its nearest entry.
  every->setCurrentIndex(NearestInterval(interval == -1 ? 60 : interval));
  const OptionalText ownUnread = GetExpireUnread(channel);
  // The box reflects only whether the unread retention is the channel's own.
  overrideExpire->setChecked(ownUnread.has_value());
  // Re-read on each toggle of the box, so clearing it shows the global values and checking it
  // shows the channel's own again.
  auto showRetention = [=] {
    const bool own = overrideExpire->isChecked();
    ShowRetention(unread, own ? GetExpireUnread(channel).value_or(ExpireUnread()) : ExpireUnread());
    ShowRetention(read, own ? GetExpireRead(channel).value_or(ExpireRead()) : ExpireRead());
  };
  showRetention();
  filter->setChecked(GetFilterImages(channel) != 0);
  const std::vector<QWidget*> retention{unread.count, unread.unit, read.count, read.unit};
  FollowOverride(overrideInterval, {every, everyLabel});
  FollowOverride(overrideExpire, retention);

  // The flag handlers are connected only after the fields are filled, so the filling raises
  // nothing.
  QObject::connect(every, &QComboBox::currentIndexChanged, &page,
                   [] { RaisePropertiesFlags(kPropertiesChannelFlag); });
  for (QComboBox* unit : {unread.unit, read.unit}) {
    QObject::connect(unit, &QComboBox::currentIndexChanged, &page,
                     [] { RaisePropertiesFlags(kPropertiesChannelFlag); });
  }
  FlagOnFocus(unread.count, page);
  FlagOnFocus(read.count, page);

  OnOkStoreTwice(
      page, channel,
      [=](bool checkOnly) {
        // The check pass keeps going after a refusal, so each refused value shows its own message.
        bool ok = true;
        // -1 with the box clear removes the channel's own interval.
        const int32_t minutes =
            overrideInterval->isChecked() ? kIntervals[std::max(0, every->currentIndex())].minutes
                                          : -1;
        if (!SetUpdateInterval(channel, minutes, checkOnly)) {
          if (checkOnly) Refuse(kStringBadInterval);
          ok = false;
        }
        // Both stay empty with the box clear, and the setters then receive nothing, which removes
        // the channel's own values.
        std::optional<std::u16string> unreadText, readText;
        bool counts = true;
        if (overrideExpire->isChecked()) {
          unreadText = RetentionText(unread);
          readText = RetentionText(read);
          counts = unreadText && readText;
        }
        // One message covers both rows; if unread is refused, read is not tried in that pass.
        if (!counts || !SetExpireUnread(channel, unreadText, checkOnly) ||
            !SetExpireRead(channel, readText, checkOnly)) {
          if (checkOnly) Refuse(kStringBadExpiry);
          ok = false;
        }
        // A refused image filter shows no message, but it still keeps the page open.
        ok = SetFilterImages(channel, filter->isChecked() ? 1 : 0, checkOnly) && ok;
        return ok;
      },
      [=](int id) {
        // The check boxes' clicks arrive as commands; true keeps them from the dialog's own
        // handling. The filter box needs nothing more.
        if (id == kItemsOverrideInterval) {
          FollowOverride(overrideInterval, {every, everyLabel});
          RaisePropertiesFlags(kPropertiesChannelFlag);
          return true;
        }
        if (id == kItemsOverrideExpire) {
          showRetention();
          FollowOverride(overrideExpire, retention);
          RaisePropertiesFlags(kPropertiesChannelFlag);
          return true;
        }
        return id == kItemsFilterImages;
      });
  return LoadDialog(page);
}

int ShowPodcastsPage(ChannelNode* channel) {
  DialogPage page(ToU16(StringText(kStringPodcasts)), OkKey());
  page.helpTopic = u"channelproperties";
  DialogBuilder d(page);
  DeclarePodcasts(d);
  d.Finish();
  auto* retrieve = Find<QCheckBox>(page, kPodRetrieve);
  auto* sizeBox = Find<QCheckBox>(page, kPodSizeBox);
  auto* size = Find<CountField>(page, kPodSize);
  auto* overrideBox = Find<QCheckBox>(page, kPodOverride);
  const RetentionRow limit{Find<CountField>(page, kPodLimit), Find<QComboBox>(page, kPodUnit)};
  QWidget* larger = page.sheet()->findChild<QLabel*>(QStringLiteral("larger"));
  QWidget* mb = page.sheet()->findChild<QLabel*>(QStringLiteral("mb"));
  FillUnits(limit);

  // 0 means no size limit: the box is then cleared and the field shows 0.
  const int32_t sizeLimit = GetEnclosureSizeLimitMB(channel);
  retrieve->setChecked(GetCacheEnclosures(channel) != 0);
  sizeBox->setChecked(sizeLimit != 0);
  size->SetRange(1, kLargestEnclosureMB);
  size->SetNumber(sizeLimit);
  overrideBox->setChecked(GetExpireEnclosures(channel).has_value());
  auto showRetention = [=] {
    ShowRetention(limit, overrideBox->isChecked()
                             ? GetExpireEnclosures(channel).value_or(EnclosureExpire())
                             : EnclosureExpire());
  };
  showRetention();
  // Retrieval off disables the size box and its labels; the size field is on only when both boxes
  // are checked.
  auto followBoxes = [=] {
    const bool on = retrieve->isChecked();
    for (QWidget* widget : {static_cast<QWidget*>(sizeBox), larger, mb}) widget->setEnabled(on);
    size->setEnabled(on && sizeBox->isChecked());
  };
  followBoxes();
  size->setEnabled(size->isEnabled() && sizeLimit > 0);
  FollowOverride(overrideBox, {limit.count, limit.unit});
  QObject::connect(limit.unit, &QComboBox::currentIndexChanged, &page,
                   [] { RaisePropertiesFlags(kPropertiesChannelFlag); });
  FlagOnFocus(limit.count, page);

  OnOkStoreTwice(
      page, channel,
      [=](bool checkOnly) {
        bool ok = true;
        ok = SetCacheEnclosures(channel, retrieve->isChecked() ? 1 : 0, checkOnly) && ok;
        // A cleared size box stores 0. A checked box with a field that reads as no number is
        // refused.
        std::optional<int> megabytes = sizeBox->isChecked() ? size->Number() : 0;
        if (!megabytes || !SetEnclosureSizeLimitMB(channel, *megabytes, checkOnly)) {
          if (checkOnly) Refuse(kStringBadSize);
          ok = false;
        }
        std::optional<std::u16string> text;
        const bool own = overrideBox->isChecked();
        if (own) text = RetentionText(limit);
        // A checked override with no readable count is refused; a cleared one hands the setter
        // nothing, removing the channel's own retention.
        if ((own && !text) || !SetExpireEnclosures(channel, text, checkOnly)) {
          if (checkOnly) Refuse(kStringBadExpiry);
          ok = false;
        }
        return ok;
      },
      [=](int id) {
        switch (id) {
          case kPodRetrieve:
          case kPodSizeBox:
            followBoxes();
            return true;
          case kPodOverride:
            showRetention();
            FollowOverride(overrideBox, {limit.count, limit.unit});
            RaisePropertiesFlags(kPropertiesChannelFlag);
            return true;
          case kPodDeleteAll:
            // The deletion happens at once on Yes, not on OK, and the wait cursor is kept for its
            // duration.
            if (shell::MessageBox(LoadStringText(kStringAskDeletePodcasts),
                                  shell::kMbYesNo | shell::kMbIconQuestion) == shell::kIdYes) {
              shell::WaitCursor wait;
              DeleteAllPodcasts(channel);
            }
            return true;
          default:
            return false;
        }
      });
  return LoadDialog(page);
}

int ShowWebPage(ChannelNode* channel) {
  DialogPage page(ToU16(StringText(kStringWeb)), OkKey());
  page.helpTopic = u"channelproperties";
  DialogBuilder d(page);
  DeclareWeb(d);
  d.Finish();
  auto* cache = Find<QCheckBox>(page, kWebCache);
  auto* depth = Find<CountField>(page, kWebDepth);
  auto* overrideBox = Find<QCheckBox>(page, kWebOverride);
  // No unit list: RetentionText appends 'd', and the range is set just below instead of by
  // ShowRetention.
  const RetentionRow limit{Find<CountField>(page, kWebLimit), nullptr};
  QWidget* retrieveLabel = page.sheet()->findChild<QLabel*>(QStringLiteral("retrieve"));
  QWidget* deep = page.sheet()->findChild<QLabel*>(QStringLiteral("deep"));

  cache->setChecked(GetCacheHtml(channel) != 0);
  // 0 to 2 for the arrows; the setter checks a typed value on OK.
  depth->SetRange(0, kDeepestLinks);
  depth->SetNumber(GetCacheDepth(channel));
  limit.count->SetRange(1, kLongestDays);
  overrideBox->setChecked(GetExpireHtml(channel).has_value());
  auto showRetention = [=] {
    ShowRetention(limit, overrideBox->isChecked()
                             ? GetExpireHtml(channel).value_or(HtmlExpire())
                             : HtmlExpire());
  };
  showRetention();
  auto followCache = [=] {
    for (QWidget* widget : {static_cast<QWidget*>(depth), retrieveLabel, deep}) {
      widget->setEnabled(cache->isChecked());
    }
  };
  followCache();
  QWidget* days = page.sheet()->findChild<QLabel*>(QStringLiteral("days"));
  FollowOverride(overrideBox, {limit.count, days});
  FlagOnFocus(limit.count, page);

  // Once per opening, and only for what the user types: the fields are filled by now.
  auto warned = std::make_shared<bool>(false);
  QObject::connect(depth->edit(), &QLineEdit::textChanged, &page, [depth, warned] {
    const std::optional<int> value = depth->Number();
    // Only depths of 1 or more warn. Typing 2, then 0, then 1 warns once, at the 2.
    if (*warned || !value || *value < 1) return;
    *warned = true;
    shell::MessageBox(LoadStringText(kStringDepthWarning), shell::kMbOk | shell::kMbIconWarning);
  });

  OnOkStoreTwice(
      page, channel,
      [=](bool checkOnly) {
        bool ok = true;
        ok = SetCacheHtml(channel, cache->isChecked() ? 1 : 0, checkOnly) && ok;
        // A text that reads as no number is refused with the depth message, before the setter is
        // tried.
        const std::optional<int> links = depth->Number();
        if (!links || !SetCacheDepth(channel, *links, checkOnly)) {
          if (checkOnly) Refuse(kStringBadDepth);
          ok = false;
        }
        std::optional<std::u16string> text;
        const bool own = overrideBox->isChecked();
        if (own) text = RetentionText(limit);
        if ((own && !text) || !SetExpireHtml(channel, text, checkOnly)) {
          if (checkOnly) Refuse(kStringBadExpiry);
          ok = false;
        }
        return ok;
      },
      [=](int id) {
        switch (id) {
          case kWebCache:
            followCache();
            return true;
          case kWebOverride:
            showRetention();
            FollowOverride(overrideBox, {limit.count, days});
            RaisePropertiesFlags(kPropertiesChannelFlag);
            return true;
          case kWebDeleteAll:
            if (shell::MessageBox(LoadStringText(kStringAskDeleteWeb),
                                  shell::kMbYesNo | shell::kMbIconQuestion) == shell::kIdYes) {
              shell::WaitCursor wait;
              DeleteAllWebContent(channel);
            }
            return true;
          default:
            return false;
        }
      });
  return LoadDialog(page);
}

// Read-only: no command handler is set, so OK simply closes it and nothing is stored or flagged.
int ShowDescriptionPage(ChannelNode* channel) {
  DialogPage page(ToU16(StringText(kStringDescription)), OkKey());
  page.helpTopic = u"channelproperties";
  DialogBuilder d(page);
  DeclareDescription(d, channel);
  d.Finish();
  return LoadDialog(page);
}

}  // namespace nubrel
