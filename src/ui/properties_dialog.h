// The properties of a channel or a folder: the channel dialog (picture, title, folder, the last
// retrieval's times and status, the request address) with its five pages (Advanced, Items,
// Podcasts, Web, Description) and the folder picker; the folder dialog (picture, title) with its
// Contents list. Every dialog writes straight into the channel tree through its locking
// accessors; what must be saved afterwards is told by PropertiesResult. Interface thread only.
//
// Files: a channel keeps its file base (filespec) for life. Moving it to another folder changes
// nothing on disk (the files are named after the channel, not after its folder), and renaming it
// keeps the old file base, which the subscription list stores: the item file, state file and
// stored pages and podcasts stay where they are and are found under the new title.
#pragma once

#include <QLineEdit>
#include <QWidget>

#include <optional>

class QToolButton;

namespace nubrel {

struct ChannelNode;

// ---- Entry points ----

// What the dialogs changed, accumulated over one ShowProperties.
inline constexpr int kPropertiesListFlag = 0x1;     // the subscription list must be saved
inline constexpr int kPropertiesChannelFlag = 0x2;  // the channel's state must be saved

// Clears the result, then shows the channel properties for a channel (a node with a feed
// address) and the folder properties otherwise (folders and the root). Returns when closed.
void ShowProperties(ChannelNode* node);
// The flags above, as the last ShowProperties left them.
int PropertiesResult();

// ---- Pieces the dialogs are made of ----

// A count field: a line of digits with an up and a down arrow beside it that step the number
// within a range (the arrows and the Up/Down keys never leave it). What is typed is not
// corrected: the page reads the text and refuses one that is no decimal number or is out of the
// setter's range, with its message.
class CountField : public QWidget {
 public:
  explicit CountField(QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  void SetRange(int minimum, int maximum);
  void SetNumber(int value);
  // The text as a number: digits only, no sign, at most 9 of them; nothing otherwise.
  std::optional<int> Number() const;
  void Step(int steps);

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edit_;
  QToolButton* up_;
  QToolButton* down_;
  int minimum_ = 0;
  int maximum_ = 999;
};

// ---- Control and command ids (what tests find the controls by) ----

// Channel and folder properties
inline constexpr int kPropTitle = 1600;
inline constexpr int kPropPicture = 1601;
inline constexpr int kPropFolder = 1602;
inline constexpr int kPropUpdated = 1603;
inline constexpr int kPropStatus = 1604;
inline constexpr int kPropSuccess = 1605;
inline constexpr int kPropUrl = 1606;
inline constexpr int kPropAdvanced = 1607;
inline constexpr int kPropItems = 1608;
inline constexpr int kPropPodcasts = 1609;
inline constexpr int kPropWeb = 1610;
inline constexpr int kPropDescription = 1611;
inline constexpr int kPropContents = 1612;

// Advanced
inline constexpr int kAdvUserName = 1620;
inline constexpr int kAdvPassword = 1621;
inline constexpr int kAdvSubSetRead = 1622;
inline constexpr int kAdvDisplayToday = 1623;

// Items
inline constexpr int kItemsOverrideInterval = 1630;
inline constexpr int kItemsInterval = 1631;
inline constexpr int kItemsOverrideExpire = 1632;
inline constexpr int kItemsUnreadCount = 1633;
inline constexpr int kItemsUnreadUnit = 1634;
inline constexpr int kItemsReadCount = 1635;
inline constexpr int kItemsReadUnit = 1636;
inline constexpr int kItemsFilterImages = 1637;

// Podcasts
inline constexpr int kPodRetrieve = 1640;
inline constexpr int kPodSizeBox = 1641;
inline constexpr int kPodSize = 1642;
inline constexpr int kPodOverride = 1643;
inline constexpr int kPodLimit = 1644;
inline constexpr int kPodUnit = 1645;
inline constexpr int kPodDeleteAll = 1646;

// Web
inline constexpr int kWebCache = 1650;
inline constexpr int kWebDepth = 1651;
inline constexpr int kWebOverride = 1652;
inline constexpr int kWebLimit = 1653;
inline constexpr int kWebDeleteAll = 1654;

// Description
inline constexpr int kDescText = 1660;
inline constexpr int kDescWeb = 1661;
inline constexpr int kDescFormat = 1662;
inline constexpr int kDescLanguage = 1663;
inline constexpr int kDescUpdates = 1664;
inline constexpr int kDescCopyright = 1665;

// The folder picker and Contents: their trees and menu commands
inline constexpr int kNodeTreeControl = 1357;
inline constexpr int kTreeMenuCommand = 1670;  // the "Menu" soft key
inline constexpr int kCmdTreeNewFolder = 40225;
inline constexpr int kCmdTreeDelete = 40228;
inline constexpr int kCmdTreeMoveUp = 40070;
inline constexpr int kCmdTreeMoveDown = 40071;

}  // namespace nubrel
