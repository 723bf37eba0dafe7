// The item list view's own commands (item_list_view.h OnCommand): those of the context menus of
// an item's elements, which act on the tap area last hit in the selected row (a link, a body
// picture, the enclosure icon, the web-page icon), collapse, and "View". Every other command is
// the main window's and goes on to it.
//
// An element command acts only when the selected row is an item whose hit element is of the kind
// its menu belongs to (a link for "Launch URL", a picture for the image commands, the enclosure
// icon for the podcast commands); otherwise it does nothing, as does a command whose menu entry
// preparation greys or removes (deleting a podcast that is not stored, retrieving one that is
// queued or stored, cancelling one that is not queued).
//
// Map:
//   ---- Routing ----       OnCommand, HitSelectedAt
//   ---- Pictures ----      load one or all, launch, mail
//   ---- Podcasts ----      launch, retrieve, delete, cancel
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>

#include <string>
#include <vector>

#include "core/settings.h"
#include "core/string_table.h"
#include "feeds/item_list.h"
#include "offline/enclosure_files.h"
#include "offline/image_files.h"
#include "offline/local_files.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "retrieval/retrieval.h"
#include "shared/text.h"
#include "shell/message_box.h"
#include "shell/wait_cursor.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "ui/dialog_entry_points.h"
#include "ui/image_dialog.h"
#include "ui/item_list_view.h"
#include "ui/main_menus.h"
#include "ui/open_link.h"

namespace nubrel {

namespace {

constexpr char16_t kMailProgram[] = u"\\Windows\\tmail.exe";
constexpr int kStringPodcastNotDeleted = 3523;

std::u16string TextOf(const std::u16string* text) { return text ? *text : std::u16string(); }

}  // namespace

// ---- Routing ----

void ItemListView::OnCommand(int command) {
  switch (command) {
    case kCmdCollapse:
      if (selected_ >= 0 && rows_[selected_].expanded) Collapse(selected_);
      return;
    case kCmdViewImage:  // "View image" of a picture, "View" of the web-page icon
      return ActivateSelected();
    case kCmdLaunchUrl:
      if (const DisplayOp* link = HitOp(kHitHyperlink)) {
        const std::u16string address = link->text.toStdU16String();
        if (!address.empty()) LaunchInBrowser(address);
      }
      return;
    case kCmdLoadImage:
      return LoadHitImage();
    case kCmdLoadAllImages:
      return LoadAllImages();
    case kCmdLaunchImage:
      return OpenStoredImage();
    case kCmdEmailImage:
      return MailStoredImage();
    case kCmdLaunchPodcast:
      return LaunchHitEnclosure();
    case kCmdRetrievePodcast:
    case kCmdDeletePodcast:
    case kCmdCancelRetrieval:
      return ChangeHitEnclosure(command);
    default:
      return PostToMain(command);
  }
}

int ItemListView::HitSelectedAt(const QPoint& point) { return HitAt(selected_, point); }

// The hit element of the selected item row when it is a tap area of that kind; null otherwise
// (no selection, a node row, another kind, or an item a refresh has since removed).
const DisplayOp* ItemListView::HitOp(int kind) const {
  if (selected_ < 0 || selected_ >= RowCount()) return nullptr;
  const ListRow& row = rows_[selected_];
  if (row.kind != RowKind::kItem || hitElement_ < 0 ||
      hitElement_ >= static_cast<int>(row.layout.size())) {
    return nullptr;
  }
  const DisplayOp& op = row.layout[static_cast<size_t>(hitElement_)];
  if (DisplayList::HitKindOf(op) != kind || !ItemStillListed(row.item)) return nullptr;
  return &op;
}

// ---- Pictures ----

// The hit picture's address, absolute: resolved against the item's link, as the body's pictures
// are stored and looked up (so that what is loaded is what the row then draws), or against the
// channel's feed address when the item has no link.
std::u16string ItemListView::HitImageAddress() const {
  const DisplayOp* area = HitOp(kHitImage);
  if (!area) return {};
  const std::u16string src = area->text.toStdU16String();
  if (src.empty()) return {};
  std::u16string base;
  {
    NodeLockGuard held(node_);
    if (!held) return {};
    base = TextOf(linkOrGuid(rows_[selected_].item));
  }
  if (base.empty()) base = GetNodeText(node_, kNodeXmlUrl).value_or(std::u16string());
  return ResolveAgainst(base, src);
}

// The device path of the hit picture's stored copy; empty when it is not stored.
std::u16string ItemListView::StoredImagePath() const {
  const std::u16string address = HitImageAddress();
  if (address.empty()) return {};
  std::u16string path = LocalPathFor(node_, address, kLocalImage);
  return !path.empty() && LocalFileExists(path) ? path : std::u16string();
}

void ItemListView::LoadHitImage() {
  const std::u16string address = HitImageAddress();
  // Not conditional: "Reload image" is asked for a picture that is stored already.
  if (address.empty() || !QueueImage(address, GetNodeId(node_), false, true)) return;
  RelayOutWhenPicturesArrive();
}

// Picture downloads tell the window nothing when they end, so the expanded row, the only one
// that shows a body, is laid out again with what was stored once the retrieval run is over.
void ItemListView::RelayOutWhenPicturesArrive() {
  constexpr int kPollMs = 250;
  constexpr qint64 kGiveUpMs = 10 * 60 * 1000;
  auto* poll = new QTimer(this);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  connect(poll, &QTimer::timeout, this, [this, poll, clock] {
    if (Retrieval().managerRunning.load() && clock->elapsed() < kGiveUpMs) return;
    poll->deleteLater();
    if (selected_ < 0 || !rows_[selected_].expanded) return;
    LayoutRow(selected_);
    UpdateScrollRange();
    update();
  });
  poll->start(kPollMs);
}

// Every picture the shown channel's bodies show that is not stored yet, and each poster's
// picture that is missing.
void ItemListView::LoadAllImages() {
  if (!node_ || !HasFeedUrl(node_)) return;
  struct Wanted {
    std::u16string body, base, userImage;
  };
  std::vector<Wanted> wanted;
  shell::WaitCursor wait;
  {
    NodeLockGuard held(node_);
    if (!held) return;
    ItemList* list = ObtainItemList(node_);
    if (!list) return;
    for (FeedItem* item = list->first; item; item = item->next) {
      wanted.push_back({TextOf(contentOrDescription(item)), TextOf(linkOrGuid(item)),
                        TextOf(userImage(item))});
    }
  }
  const uint32_t id = GetNodeId(node_);
  for (const Wanted& item : wanted) {
    if (!item.body.empty()) ScanItemImages(item.body, item.base, node_, ImageScanMode::kQueue);
    if (item.userImage.empty()) continue;
    const std::u16string stored = LocalPathFor(node_, item.userImage, kLocalImage);
    // A full queue drops the rest; the next "Load all images" asks for them again.
    if (!stored.empty() && !LocalFileExists(stored)) (void)QueueImage(item.userImage, id, true, true);
  }
  RelayOutWhenPicturesArrive();
}

// "Launch image": the stored copy in the content view, or with the browser the settings name.
void ItemListView::OpenStoredImage() {
  const std::u16string path = StoredImagePath();
  if (path.empty()) return;
  const std::u16string target = u"file://" + path;
  if (InternalHTMLView()) {
    ShowContentView(target);
  } else {
    LaunchInBrowser(target);
  }
}

void ItemListView::MailStoredImage() {
  const std::u16string path = StoredImagePath();
  // Stored file names never hold a quote (local_files.h), so the path goes in quotes as it is.
  if (!path.empty()) (void)platform::StartProgram(kMailProgram, u"-attach \"" + path + u"\"");
}

// ---- Podcasts ----

// "Launch podcast" (and "Launch URL" for one not stored): a stored picture is shown in the image
// dialog; anything else goes to the player registered for its type, and an address no player
// takes is opened as a link.
void ItemListView::LaunchHitEnclosure() {
  if (!HitOp(kHitEnclosure)) return;
  FeedItem* item = rows_[selected_].item;
  bool stored = false;
  bool picture = false;
  std::u16string path;
  std::u16string url;
  {
    NodeLockGuard held(node_);
    if (!held) return;
    stored = IsEnclosureStored(item);
    const OptionalText major = enclosureMajorType(item);
    picture = major && EqualsNoCase(*major, u"image");
    if (stored) path = enclosureLocalPath(item);
    if (item->enclosure && item->enclosure->url) url = *item->enclosure->url;
  }
  if (picture && stored) {
    // A picture that does not decode is explained in a box; a player would fail on it too.
    ShowImageFile(path);
    return;
  }
  platform::DeviceError launched = platform::kErrorSuccess;
  {
    NodeLockGuard held(node_);
    if (!held) return;
    launched = LaunchEnclosure(item);
  }
  if (launched != platform::kErrorSuccess && !stored && !url.empty()) OpenLink(url, nullptr);
}

void ItemListView::ChangeHitEnclosure(int command) {
  if (!HitOp(kHitEnclosure)) return;
  FeedItem* item = rows_[selected_].item;
  bool deleteFailed = false;
  {
    NodeLockGuard held(node_);
    if (!held) return;
    const bool stored = IsEnclosureStored(item);
    const bool pending = getEnclosureState(item) == kEnclosurePending;
    switch (command) {
      case kCmdRetrievePodcast:
        if (stored || pending) return;
        (void)FetchEnclosure(item);  // a full queue leaves the podcast as it was: ask again
        break;
      case kCmdDeletePodcast:
        if (!stored) return;
        // A file that stays (read-only, in use) keeps the podcast stored; the user is told why
        // nothing changed once the channel is let go.
        deleteFailed = !DeleteEnclosure(item) && IsEnclosureStored(item);
        break;
      case kCmdCancelRetrieval:
        if (!pending) return;
        CancelEnclosure(item);
        break;
      default:
        return;
    }
  }
  RedrawItem(item);
  if (deleteFailed) {
    shell::MessageBox(LoadStringText(kStringPodcastNotDeleted), shell::kMbOk | shell::kMbIconError);
  }
}

}  // namespace nubrel
