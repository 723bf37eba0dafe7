// The options: a small menu dialog ("Options") whose buttons open one page per topic. Each page
// shows the settings it edits as they are when it opens; its OK runs the page's checks through
// the settings' own setters in check-only mode (one message box for each value refused, and the
// page stays open), then runs them again storing, and closes; Cancel closes and stores nothing.
// What a page changed that the main window must act on is gathered in change flags
// (dialog_entry_points.h: kOptionsDisplayChanged, ...), cleared when the menu opens.
//
// ShowOptions itself is the entry point in dialog_entry_points.h. What is here is what the pages
// share and what tests find the controls by. Interface thread only.
#pragma once

#include <QAbstractSpinBox>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nubrel {

struct ChannelNode;

// ---- Value tables ----

// An entry of a list that stands for a number: the text's string number and the value.
struct TableEntry {
  int string;
  int32_t value;
};

// Seconds before an item is expanded or marked read; -1 is "never".
inline constexpr TableEntry kSecondsTable[] = {
    {150, 0}, {151, 1}, {152, 2}, {153, 5}, {154, 10}, {155, 15}, {156, 30}, {157, 60}, {158, -1},
};
// Minutes between automatic updates.
inline constexpr TableEntry kIntervalsTable[] = {
    {142, 15}, {143, 30}, {144, 60}, {145, 120}, {149, 180}, {146, 240}, {147, 480}, {148, 1440},
};
// Playlist formats.
inline constexpr TableEntry kPlaylistFormatsTable[] = {{222, 0}, {223, 1}};

// The index of the entry whose value is nearest to `value`, the first of equally near ones;
// -1 for an empty table. A setting a list cannot show exactly still selects something sensible.
int NearestIndex(std::span<const TableEntry> table, int32_t value);

// ---- Retention texts ----

// The retention units: items (letter "i", 1 to 999) and days (letter "d", 1 to 31).
inline constexpr int kUnitItems = 0;
inline constexpr int kUnitDays = 1;
// "%d%c": the typed number followed by the unit's letter; empty when `typed` is not a whole
// number (so that the setter refuses it). Blanks around the number are allowed.
std::u16string ComposeRetention(const QString& typed, int unit);

// ---- Controls the pages share ----

// An edit field with an up-down control beside it, as the device pairs them: the text is free
// (a page's check judges it, so "0" or letters can be typed and refused with the page's message),
// and the arrows step a number within the range (a text that is no number steps from the
// range's low end).
class UpDownEdit : public QAbstractSpinBox {
 public:
  UpDownEdit(int minimum, int maximum, QWidget* parent = nullptr);
  void SetRange(int minimum, int maximum);
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  void SetText(const QString& text);

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& position) const override;

 protected:
  StepEnabled stepEnabled() const override;

 private:
  int minimum_;
  int maximum_;
};

// A push button that shows a folder: the whole path is kept, the face shows as much of it as
// fits (cut in the middle, so the folder's own name stays visible).
class FolderButton : public QPushButton {
 public:
  explicit FolderButton(QWidget* parent = nullptr);
  const QString& path() const { return path_; }
  void SetPath(const QString& path);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowPath();
  QString path_;
};

// ---- The pages (each returns 1 for OK, 2 for Cancel) ----

// The theme list and its preview: choosing applies at once, Cancel applies "Current" again.
int RunAppearancePage();
int RunDisplayPage();
int RunBehaviorPage();
int RunRetrievalPage(ChannelNode* root);
// "Only check during": the 24 hour boxes; OK stores updateHours.
int RunHoursDialog();
int RunItemsPage();
int RunPodcastsPage(ChannelNode* root);
int RunWebPage(ChannelNode* root);
int RunProxyPage();

// The change flags of the options run now open (dialog_entry_points.h's kOptions... bits).
void NoteOptionsChange(int flags);

// ---- Control ids ----

// The Options menu: one link button per page.
inline constexpr int kOptionsAppearanceButton = 1400;
inline constexpr int kOptionsDisplayButton = 1401;
inline constexpr int kOptionsBehaviorButton = 1402;
inline constexpr int kOptionsRetrievalButton = 1403;
inline constexpr int kOptionsItemsButton = 1404;
inline constexpr int kOptionsPodcastsButton = 1405;
inline constexpr int kOptionsWebButton = 1406;
inline constexpr int kOptionsProxyButton = 1407;
inline constexpr int kOptionsKeywordsButton = 1408;

// Display
inline constexpr int kDisplayCollapsedTime = 1410;
inline constexpr int kDisplayRelativeDates = 1411;
inline constexpr int kDisplayTruncateTitles = 1412;
inline constexpr int kDisplayHideZeroUnread = 1413;
inline constexpr int kDisplayTotalCount = 1414;

// Behavior
inline constexpr int kBehaviorExpand = 1420;
inline constexpr int kBehaviorMarkRead = 1421;
inline constexpr int kBehaviorAdvance = 1422;
inline constexpr int kBehaviorSelectFirst = 1423;
inline constexpr int kBehaviorMarkOnLeave = 1424;
inline constexpr int kBehaviorUpToRoot = 1425;

// Retrieval
inline constexpr int kRetrievalNextText = 1430;
inline constexpr int kRetrievalAuto = 1431;
inline constexpr int kRetrievalEvery = 1432;
inline constexpr int kRetrievalFolder = 1433;
inline constexpr int kRetrievalSchedule = 1434;
inline constexpr int kRetrievalCache = 1435;
inline constexpr int kRetrievalNotify = 1436;
// The hours dialog: box h is kHoursFirstBox + h.
inline constexpr int kHoursFirstBox = 1440;

// Items
inline constexpr int kItemsUnreadEdit = 1470;
inline constexpr int kItemsUnreadUnit = 1471;
inline constexpr int kItemsReadEdit = 1472;
inline constexpr int kItemsReadUnit = 1473;
inline constexpr int kItemsNoImages = 1474;
inline constexpr int kItemsStorage = 1475;

// Podcasts
inline constexpr int kPodcastsLimitEdit = 1480;
inline constexpr int kPodcastsLimitUnit = 1481;
inline constexpr int kPodcastsStorage = 1482;
inline constexpr int kPodcastsPlaylists = 1483;
inline constexpr int kPodcastsFormat = 1484;
inline constexpr int kPodcastsDeleteAll = 1485;

// Web
inline constexpr int kWebLimitEdit = 1490;
inline constexpr int kWebInternal = 1491;
inline constexpr int kWebBrowser = 1492;
inline constexpr int kWebBrowse = 1493;
inline constexpr int kWebOptimizer = 1494;
inline constexpr int kWebUserAgent = 1495;
inline constexpr int kWebDeleteAll = 1496;

// Proxy
inline constexpr int kProxyEnabled = 1500;
inline constexpr int kProxyUser = 1501;
inline constexpr int kProxyPassword = 1502;
inline constexpr int kProxyServer = 1503;

// Appearance
inline constexpr int kAppearanceTheme = 1510;
inline constexpr int kAppearancePreview = 1511;

}  // namespace nubrel
