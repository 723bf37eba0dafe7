// The channel and folder properties dialogs, the count field their pages use, and the result
// flags. The pages and the tree dialogs are properties_pages.cpp and properties_trees.cpp.
#include "ui/properties_dialog.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "feeds/item_list.h"
#include "offline/local_files.h"
#include "retrieval/channel_refresh.h"
#include "retrieval/service_sync.h"
#include "shell/message_box.h"
#include "shell/scale.h"
#include "subscriptions/channel_tree.h"
#include "ui/dialog_layout.h"
#include "ui/font_classes.h"
#include "ui/image_loading.h"
#include "ui/properties_pages.h"
#include "ui/ui_icons.h"

namespace nubrel {
namespace {

constexpr int kStringOk = 3004;
constexpr int kStringProperties = 3070;
constexpr int kStringFolder = 3113;
constexpr int kStringUpdated = 3214;
constexpr int kStringSuccess = 2000;
constexpr int kStringUrl = 3215;
constexpr int kStringAdvanced = 3207;
constexpr int kStringItems = 3165;
constexpr int kStringPodcasts = 3166;
constexpr int kStringWeb = 3167;
constexpr int kStringDescription = 3208;
constexpr int kStringContents = 3210;

constexpr int kTitleLimit = 255;
// The node's icon when there is no picture: 32 pixels, scaled so that it keeps its place beside
// the title on a double-density screen.
int IconSize() { return shell::Scaled(32); }
// The picture's area, in dialog units: left of the title field.
constexpr int kPictureWidthUnits = 48;
constexpr int kPictureHeightUnits = 26;

int g_result = 0;

// ---- The picture ----

struct ShownPicture {
  QPixmap pixmap;  // the channel's image; null: the node's icon
  QSize shown;     // displayed size in pixels
};

// The channel's image (from its stored copy) fitted into the area: scaled, then narrowed to the
// area's width and lowered to its height, keeping its proportions. The node's 32-pixel icon when
// there is none or it does not decode.
ShownPicture PictureOf(ChannelNode* node, QSize area) {
  ShownPicture picture;
  picture.shown = QSize(IconSize(), IconSize());
  if (!HasFeedUrl(node) || IsClippings(node)) return picture;
  ItemList* list = refreshChannel(node, kRefreshLoad);
  std::u16string path;
  if (list) {
    NodeLockGuard lock(node);
    if (lock) {
      if (const OptionalText url = listText(list, kListImageUrl)) {
        path = LocalPathFor(node, *url, kLocalImage);
      }
    }
  }
  if (path.empty()) return picture;
  const LoadedImage image = LoadImageFile(path);
  if (!image.ok()) return picture;
  const int width = image.width();
  const int height = image.height();
  int shownWidth = shell::Scaled(width);
  int shownHeight = shell::Scaled(height);
  if (shownWidth > area.width()) {
    shownWidth = area.width();
    shownHeight = area.width() * height / width;
  }
  if (shownHeight > area.height()) {
    shownHeight = area.height();
    shownWidth = area.height() * width / height;
  }
  picture.pixmap = QPixmap::fromImage(image.image);
  picture.shown = QSize(std::max(1, shownWidth), std::max(1, shownHeight));
  return picture;
}

class PictureBox : public QWidget {
 public:
  PictureBox(ChannelNode* node, ShownPicture picture) : node_(node), picture_(std::move(picture)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect at(QPoint(0, 0), picture_.shown);
    if (!picture_.pixmap.isNull()) {
      painter.drawPixmap(at, picture_.pixmap);
    } else {
      painter.drawPixmap(at, GetChannelIcon(node_, IconSize()));
    }
  }

 private:
  ChannelNode* node_;
  ShownPicture picture_;
};

// ---- The "Folder" button: the parent's icon and title ----

class FolderButton : public QAbstractButton {
 public:
  explicit FolderButton(const DialogLayout& layout) : layout_(layout) {
    setFocusPolicy(Qt::StrongFocus);
  }
  void SetFolder(ChannelNode* folder) {
    folder_ = folder;
    setText(FromU16(GetNodeText(folder, kNodeTitle).value_or(u"")));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, Qt::white);
    if (hasFocus()) {
      painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
      painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
    const int iconSize = shell::Scaled(16);
    painter.drawPixmap(shell::Scaled(2), (area.height() - iconSize) / 2,
                       GetChannelIcon(folder_, iconSize));
    painter.setFont(layout_.boldFont);
    painter.setPen(Qt::black);
    const QRect textArea = area.adjusted(shell::Scaled(20), 0, -shell::Scaled(2), 0);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     CutToWidth(text(), QFontMetrics(layout_.boldFont), textArea.width()));
  }

 private:
  const DialogLayout& layout_;
  ChannelNode* folder_ = nullptr;
};

// ---- The dialogs ----

shell::SoftKeys OkKey() { return {{ToU16(StringText(kStringOk)), shell::kIdOk}, {}}; }

// The picture on the left, the title field right after it. Returns the title field.
QLineEdit* DeclarePictureRow(DialogBuilder& d, DialogPage& page, ChannelNode* node) {
  const DialogBaseUnits& base = page.layout().base;
  const QSize area(UnitsToX(kPictureWidthUnits, base), UnitsToY(kPictureHeightUnits, base));
  ShownPicture picture = PictureOf(node, area);
  // The picture control as wide as what it shows, in whole dialog units.
  const int widthUnits =
      std::max(1, (picture.shown.width() * 4 + base.averageWidth - 1) / base.averageWidth);
  const int heightUnits =
      std::max(1, (picture.shown.height() * 8 + base.height - 1) / base.height);
  d.Row();
  d.Other(kPropPicture, new PictureBox(node, std::move(picture)), {6, widthUnits}, heightUnits);
  const int titleX = 6 + widthUnits + 3;
  QLineEdit* title = d.Edit(kPropTitle, {titleX, DialogBuilder::kRight - titleX, kStretch});
  title->setMaxLength(kTitleLimit);
  title->setText(FromU16(GetNodeText(node, kNodeTitle).value_or(u"")));
  return title;
}

// OK stores a title that differs, case-sensitively, and raises the list flag. The channel's
// file base is fixed first, so its files keep the name they were stored under.
void StoreTitle(ChannelNode* node, const QString& shown) {
  const std::u16string title = ToU16(shown.left(kTitleLimit));
  if (GetNodeText(node, kNodeTitle).value_or(u"") == title) return;
  if (HasFeedUrl(node)) EnsureFileBase(node);
  SetNodeText(node, kNodeTitle, title);
  g_result |= kPropertiesListFlag;
}

void DeclareValue(DialogBuilder& d, int labelString, int id, const QString& text) {
  d.Row();
  d.Label(labelString, {6, 36});
  d.Label(text, {44, 110, kStretch}, id);
}

void ShowChannelDialog(ChannelNode* channel) {
  DialogPage page(ToU16(StringText(kStringProperties)), OkKey());
  // The pages below it have their own help; the first page leads to the same section.
  page.helpTopic = u"channelproperties";
  DialogBuilder d(page);
  d.Section();
  QLineEdit* title = DeclarePictureRow(d, page, channel);
  d.Row();
  d.Label(kStringFolder, {6, 36});
  auto* folder = new FolderButton(page.layout());
  d.Other(kPropFolder, folder, {44, 110, kStretch}, 14);
  // A push button to the dialog: Enter on it opens the picker (the focus starts here) instead of
  // closing the properties, and a tap is its click.
  if (DialogControl* control = page.Control(kPropFolder)) control->kind = ControlKind::kPushButton;

  const bool clippings = IsClippings(channel);
  QString updated, status, success, url;
  if (!clippings) {
    updated = FromU16(GetLastUpdatedText(channel));
    status = FromU16(GetLastStatus(channel).value_or(u""));
    success = FromU16(GetLastSuccessText(channel));
    // The address a refresh asks: the service's for a service subscription.
    if (GetSyncId(channel) != 0) {
      NodeLockGuard lock(channel);
      if (lock) url = FromU16(serviceItemsUrl(channel, false));
    } else {
      url = FromU16(GetNodeText(channel, kNodeXmlUrl).value_or(u""));
    }
  }
  DeclareValue(d, kStringUpdated, kPropUpdated, updated);
  d.Row();
  QLabel* statusLine = d.Label(status, {44, 110, kStretch}, kPropStatus);
  statusLine->setToolTip(status);
  DeclareValue(d, kStringSuccess, kPropSuccess, success);
  d.Row();
  d.Label(kStringUrl, {6, 36});
  // Shown only: what is typed here is never stored.
  QLineEdit* address = d.Edit(kPropUrl, {44, 110, kStretch});
  address->setText(url);
  address->setCursorPosition(0);

  d.Section();
  for (const auto& [id, string] : {std::pair{kPropAdvanced, kStringAdvanced},
                                   std::pair{kPropItems, kStringItems},
                                   std::pair{kPropPodcasts, kStringPodcasts},
                                   std::pair{kPropWeb, kStringWeb},
                                   std::pair{kPropDescription, kStringDescription}}) {
    d.Row();
    d.Link(id, StringText(string), {6, 148, kStretch});
  }
  d.Finish();
  folder->SetFolder(GetParentNode(channel));
  // A long status is cut to its line; the whole of it is the tool tip.
  statusLine->setText(CutToWidth(status, statusLine->fontMetrics(), statusLine->width()));
  // The focus goes to the folder button once the dialog shows (the framework would give it to
  // the first field).
  QTimer::singleShot(0, folder, [folder] { folder->setFocus(Qt::OtherFocusReason); });

  page.onCommand = [&page, channel, title, folder](int id) {
    switch (id) {
      case shell::kIdOk:
        StoreTitle(channel, title->text());
        page.EndModal(shell::kIdOk);
        return true;
      case kPropAdvanced: ShowAdvancedPage(channel); return true;
      case kPropItems: ShowItemsPage(channel); return true;
      case kPropPodcasts: ShowPodcastsPage(channel); return true;
      case kPropWeb: ShowWebPage(channel); return true;
      case kPropDescription: ShowDescriptionPage(channel); return true;
      case kPropFolder:
        if (ShowFolderPicker(channel) == shell::kIdOk) folder->SetFolder(GetParentNode(channel));
        return true;
      default:
        return false;
    }
  };
  LoadDialog(page);
}

void ShowFolderDialog(ChannelNode* folder) {
  DialogPage page(ToU16(StringText(kStringProperties)), OkKey());
  // The pages below it have their own help; the first page leads to the same section.
  page.helpTopic = u"channelproperties";
  DialogBuilder d(page);
  d.Section();
  QLineEdit* title = DeclarePictureRow(d, page, folder);
  d.Section();
  d.Row();
  d.Link(kPropContents, StringText(kStringContents), {6, 148, kStretch});
  d.Finish();
  title->setFocus();
  page.onCommand = [&page, folder, title](int id) {
    switch (id) {
      case shell::kIdOk:
        StoreTitle(folder, title->text());
        page.EndModal(shell::kIdOk);
        return true;
      case kPropContents:
        ShowFolderContents(folder);
        return true;
      default:
        return false;
    }
  };
  LoadDialog(page);
}

}  // namespace

// ---- Result ----

void RaisePropertiesFlags(int flags) { g_result |= flags; }

int PropertiesResult() { return g_result; }

void ShowProperties(ChannelNode* node) {
  g_result = 0;
  if (!node) return;
  if (HasFeedUrl(node)) {
    ShowChannelDialog(node);
  } else {
    ShowFolderDialog(node);
  }
}

// ---- CountField ----

CountField::CountField(QWidget* parent) : QWidget(parent) {
  edit_ = new QLineEdit(this);
  edit_->setMaxLength(9);
  edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edit_->installEventFilter(this);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* arrow : {up_, down_}) {
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setAutoRepeat(true);
    arrow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  }
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
  auto* arrows = new QVBoxLayout;
  arrows->setContentsMargins(0, 0, 0, 0);
  arrows->setSpacing(0);
  arrows->addWidget(up_);
  arrows->addWidget(down_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(edit_, 1);
  row->addLayout(arrows);
  setFocusProxy(edit_);
}

void CountField::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
}

void CountField::SetNumber(int value) { edit_->setText(QString::number(value)); }

std::optional<int> CountField::Number() const {
  const QString text = edit_->text().trimmed();
  const int digitsFrom = text.startsWith(QLatin1Char('-')) ? 1 : 0;
  if (text.size() <= digitsFrom || text.size() - digitsFrom > 9) return std::nullopt;
  int value = 0;
  for (int i = digitsFrom; i < text.size(); ++i) {
    if (!text[i].isDigit() || text[i].unicode() > u'9') return std::nullopt;
    value = value * 10 + (text[i].unicode() - u'0');
  }
  return digitsFrom ? -value : value;
}

void CountField::Step(int steps) {
  if (!isEnabled()) return;
  const int now = Number().value_or(minimum_);
  SetNumber(std::clamp(now + steps, minimum_, maximum_));
  edit_->setFocus(Qt::OtherFocusReason);
}

void CountField::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    const int arrowWidth = std::max(8, fontMetrics().height() * 3 / 4);
    up_->setFixedWidth(arrowWidth);
    down_->setFixedWidth(arrowWidth);
  }
}

bool CountField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? 1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace nubrel
