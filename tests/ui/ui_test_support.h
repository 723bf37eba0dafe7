// Shared by the ui tests: a deterministic text measurer (every position a layout test checks can
// be worked out by hand), icons drawn in code, stored pictures from a table, a throw-away device
// with a fresh channel tree, item builders, and readers of a display list.
#pragma once

#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "feeds/item_list.h"
#include "platform/device_time.h"
#include "platform/utf.h"
#include "shared/temp_device.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "ui/display_list.h"
#include "ui/font_classes.h"
#include "ui/layout_context.h"
#include "ui/text_measurer.h"

namespace nubrel::testing {

// ---- A measurer with round numbers ----

// Every character (a surrogate pair counts once) is the same width in a class: half the
// class's character height, one pixel more when bold. Ascent is the character height, descent
// a quarter of it. With the default settings at 96 DPI: title 12 px high, 6 wide (7 bold), line
// 15; timestamp 10 high, 5 wide, line 12; summary as the title.
class FixedMeasurer : public TextMeasurer {
 public:
  explicit FixedMeasurer(int dpi = 96) : dpi_(dpi) {}

  int CharacterPixels(FontClass fontClass) const {
    return DescribeFontClass(fontClass, dpi_).pixelHeight;
  }
  int Advance(FontClass fontClass) const {
    return std::max(1, CharacterPixels(fontClass) / 2) + ((fontClass & kFontBold) ? 1 : 0);
  }
  TextMetrics Metrics(FontClass fontClass) override {
    TextMetrics metrics;
    metrics.ascent = CharacterPixels(fontClass);
    metrics.descent = metrics.ascent / 4;
    metrics.height = metrics.ascent + metrics.descent;
    metrics.averageCharWidth = Advance(fontClass);
    return metrics;
  }
  int Width(FontClass fontClass, std::u16string_view text) override {
    ++widthCalls;
    measuredUnits += text.size();
    int characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] >= 0xDC00 && text[i] <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 &&
          text[i - 1] <= 0xDBFF) {
        continue;  // the second half of a pair
      }
      ++characters;
    }
    return characters * Advance(fontClass);
  }

  int64_t widthCalls = 0;
  int64_t measuredUnits = 0;  // the work measuring did: every unit of every run measured

 private:
  int dpi_;
};

// ---- Icons drawn in code ----

// Stand-ins for the strips until the SVG ones exist: simple shapes in each role's colours, so
// screenshots show which icon is where. Enclosure type icons: index 0 (audio) at 16 scaled.
class DrawnIcons : public IconProvider {
 public:
  explicit DrawnIcons(int scale) : scale_(scale) {}

  QPixmap StripIcon(IconStrip strip, int index) override {
    const auto key = std::make_pair(static_cast<int>(strip), index);
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    return cache_.emplace(key, Draw(strip, index)).first->second;
  }
  TypeIcon EnclosureTypeIcon(std::u16string_view /*mimeType*/) override {
    ++typeIconRequests;
    return TypeIcon{0, QSize(16 * scale_, 16 * scale_)};
  }
  QPixmap NodeIcon(ChannelNode* node, int size) override {
    ++nodeIconRequests;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = size / 16.0;
    if (HasFeedUrl(node)) {
      p.setBrush(QColor(240, 140, 30));
      p.setPen(Qt::NoPen);
      p.drawRoundedRect(QRectF(0.5 * u, 0.5 * u, 15 * u, 15 * u), 3 * u, 3 * u);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(4.5 * u, 11.5 * u), 1.6 * u, 1.6 * u);
      p.setPen(QPen(Qt::white, 1.8 * u));
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(-2 * u, 5 * u, 13 * u, 13 * u), 0, 90 * 16);
      p.drawArc(QRectF(-6 * u, 1 * u, 21 * u, 21 * u), 0, 90 * 16);
    } else {
      p.setPen(QPen(QColor(150, 110, 20), u));
      p.setBrush(QColor(250, 210, 90));
      QPainterPath folder;
      folder.moveTo(1 * u, 3 * u);
      folder.lineTo(6 * u, 3 * u);
      folder.lineTo(7.5 * u, 5 * u);
      folder.lineTo(15 * u, 5 * u);
      folder.lineTo(15 * u, 14 * u);
      folder.lineTo(1 * u, 14 * u);
      folder.closeSubpath();
      p.drawPath(folder);
    }
    return pixmap;
  }

  int typeIconRequests = 0;
  int nodeIconRequests = 0;

 private:
  QPixmap Canvas(int width, int height) {
    QPixmap pixmap(width * scale_, height * scale_);
    pixmap.fill(Qt::transparent);
    return pixmap;
  }

  QPixmap Draw(IconStrip strip, int index) {
    const double u = scale_;
    switch (strip) {
      case IconStrip::kView: {
        QPixmap pixmap = Canvas(16, 16);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(index == 0 ? QColor(40, 110, 220) : QColor(200, 30, 30));
        p.drawEllipse(QRectF(1 * u, 1 * u, 14 * u, 14 * u));
        p.setPen(QPen(Qt::white, 2 * u, Qt::SolidLine, Qt::RoundCap));
        if (index == 0) {  // queued: a clock
          p.drawLine(QPointF(8 * u, 8 * u), QPointF(8 * u, 4 * u));
          p.drawLine(QPointF(8 * u, 8 * u), QPointF(11 * u, 9.5 * u));
        } else {  // failed: a cross
          p.drawLine(QPointF(5 * u, 5 * u), QPointF(11 * u, 11 * u));
          p.drawLine(QPointF(11 * u, 5 * u), QPointF(5 * u, 11 * u));
        }
        return pixmap;
      }
      case IconStrip::kBadge: {
        QPixmap pixmap = Canvas(11, 11);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, u));
        p.setBrush(QColor(210, 30, 30));
        p.drawEllipse(QRectF(0.5 * u, 0.5 * u, 10 * u, 10 * u));
        p.setPen(QPen(Qt::white, 1.6 * u, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5.5 * u, 2.8 * u), QPointF(5.5 * u, 6 * u));
        p.drawPoint(QPointF(5.5 * u, 8.2 * u));
        return pixmap;
      }
      case IconStrip::kItemState: {
        QPixmap pixmap = Canvas(20, 26);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        if (index >= 16) {  // the web page: a sheet with a folded corner and lines
          p.setPen(QPen(QColor(90, 90, 90), u));
          p.setBrush(Qt::white);
          QPainterPath sheet;
          sheet.moveTo(4 * u, 3 * u);
          sheet.lineTo(12 * u, 3 * u);
          sheet.lineTo(16 * u, 7 * u);
          sheet.lineTo(16 * u, 19 * u);
          sheet.lineTo(4 * u, 19 * u);
          sheet.closeSubpath();
          p.drawPath(sheet);
          p.setPen(QPen(QColor(40, 110, 220), u));
          for (int line = 0; line < 4; ++line) {
            p.drawLine(QPointF(6 * u, (9 + 2.5 * line) * u), QPointF(14 * u, (9 + 2.5 * line) * u));
          }
          return pixmap;
        }
        const bool locked = index & 1;
        const bool keyword = !(index & 2);
        const bool read = index & 4;
        const bool isNew = index & 8;
        p.setPen(QPen(read ? QColor(130, 130, 130) : QColor(30, 90, 200), 1.5 * u));
        p.setBrush(read ? QColor(0, 0, 0, 0) : QColor(60, 130, 240));
        p.drawEllipse(QRectF(4 * u, 5 * u, 11 * u, 11 * u));
        if (isNew) {
          p.setPen(Qt::NoPen);
          p.setBrush(QColor(255, 170, 0));
          p.drawEllipse(QRectF(13 * u, 2 * u, 6 * u, 6 * u));
        }
        if (keyword) {
          p.setPen(Qt::NoPen);
          p.setBrush(QColor(220, 40, 120));
          p.drawRect(QRectF(1 * u, 2 * u, 4 * u, 4 * u));
        }
        if (locked) {
          p.setPen(QPen(QColor(60, 60, 60), 1.2 * u));
          p.setBrush(Qt::NoBrush);
          p.drawArc(QRectF(7.5 * u, 16 * u, 4 * u, 5 * u), 0, 180 * 16);
          p.setPen(Qt::NoPen);
          p.setBrush(QColor(60, 60, 60));
          p.drawRect(QRectF(6.5 * u, 18.5 * u, 6 * u, 5 * u));
        }
        return pixmap;
      }
      case IconStrip::kEnclosureTypes: {
        QPixmap pixmap = Canvas(16, 16);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 60, 170));
        p.drawEllipse(QRectF(2 * u, 10 * u, 5 * u, 4 * u));
        p.drawEllipse(QRectF(9 * u, 8 * u, 5 * u, 4 * u));
        p.setPen(QPen(QColor(120, 60, 170), 1.5 * u));
        p.drawLine(QPointF(6.5 * u, 12 * u), QPointF(6.5 * u, 3 * u));
        p.drawLine(QPointF(13.5 * u, 10 * u), QPointF(13.5 * u, 1.5 * u));
        p.drawLine(QPointF(6.5 * u, 3 * u), QPointF(13.5 * u, 1.5 * u));
        return pixmap;
      }
    }
    return QPixmap();
  }

  int scale_;
  std::map<std::pair<int, int>, QPixmap> cache_;
};

// ---- Stored pictures from a table ----

class TablePictures : public PictureSource {
 public:
  void Add(std::u16string_view src, StoredPicture picture) {
    pictures_[std::u16string(src)] = std::move(picture);
  }
  StoredPicture Find(const FeedItem* /*item*/, std::u16string_view src, bool wantSize) override {
    ++lookups;
    auto found = pictures_.find(std::u16string(src));
    if (found == pictures_.end()) return StoredPicture();
    StoredPicture picture = found->second;
    if (!wantSize) picture.size = QSize();
    return picture;
  }
  int lookups = 0;

 private:
  std::map<std::u16string, StoredPicture> pictures_;
};

// ---- A device and a tree ----

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    ResetSettings();
    ResetChannelIdTable();
    ResetChannelTreeHooks();
    root_ = CreateRootNode();
    ASSERT_NE(root_, nullptr);
    SetNodeText(root_, kNodeTitle, u"My Channels");
    context_.scale = 1;
    context_.logicalDpi = 96;
    context_.measurer = &measurer_;
    context_.icons = &icons_;
    context_.pictures = &pictures_;
    context_.webPageStored = [](const FeedItem*) { return false; };
  }
  void TearDown() override {
    FreeTree(root_);
    ResetChannelTreeHooks();
    platform::UnpinClock();
    ResetChannelIdTable();
    ResetSettings();
  }

  ChannelNode* Channel(ChannelNode* parent, std::u16string_view title) {
    ChannelNode* node = AppendChildNode(parent);
    SetNodeText(node, kNodeTitle, title);
    SetNodeText(node, kNodeXmlUrl, u"http://example.com/" + std::u16string(title) + u".xml");
    EnsureFileBase(node);
    return node;
  }
  ChannelNode* Folder(ChannelNode* parent, std::u16string_view title) {
    ChannelNode* node = AppendChildNode(parent);
    SetNodeText(node, kNodeTitle, title);
    return node;
  }
  // Attaches `total` items to the channel, the first `unread` of them unread.
  void GiveItems(ChannelNode* channel, int unread, int total) {
    auto list = newList(channel, kFeedRss20);
    for (int i = 0; i < total; ++i) {
      auto item = std::make_unique<FeedItem>();
      item->title = u"item " + platform::FromUtf8(std::to_string(i));
      item->date = 1000 + i;
      item->flags = i < unread ? kReadStateUnread : kReadStateRead;
      insertItem(list.get(), std::move(item));
    }
    AttachItems(channel, std::move(list));
  }

  TempDevice device_;
  ChannelNode* root_ = nullptr;
  FixedMeasurer measurer_;
  DrawnIcons icons_{1};
  TablePictures pictures_;
  LayoutContext context_;
};

// ---- Reading a display list ----

inline std::string Utf8(const QString& text) { return text.toStdString(); }

// The text operations in order.
inline std::vector<const DisplayOp*> TextOps(const DisplayList& list) {
  std::vector<const DisplayOp*> out;
  for (const DisplayOp& op : list.ops()) {
    if (op.kind == DisplayOpKind::kText) out.push_back(&op);
  }
  return out;
}
// The texts of the text operations joined by "|".
inline std::string Lines(const DisplayList& list) {
  std::string out;
  for (const DisplayOp* op : TextOps(list)) {
    if (!out.empty()) out += "|";
    out += Utf8(op->text);
  }
  return out;
}
inline std::vector<const DisplayOp*> OpsOfKind(const DisplayList& list, DisplayOpKind kind) {
  std::vector<const DisplayOp*> out;
  for (const DisplayOp& op : list.ops()) {
    if (op.kind == kind) out.push_back(&op);
  }
  return out;
}
// The text operation whose text is exactly `text`, or null.
inline const DisplayOp* TextOp(const DisplayList& list, const std::string& text) {
  for (const DisplayOp* op : TextOps(list)) {
    if (Utf8(op->text) == text) return op;
  }
  return nullptr;
}
// The font class in force at operation `index` (the last font operation before it).
inline int FontAt(const DisplayList& list, const DisplayOp* target) {
  int font = -1;
  for (const DisplayOp& op : list.ops()) {
    if (&op == target) return font;
    if (op.kind == DisplayOpKind::kFont) font = op.fontClass;
  }
  return -1;
}
inline uint32_t ColorAt(const DisplayList& list, const DisplayOp* target) {
  uint32_t color = 0xFFFFFFFF;
  for (const DisplayOp& op : list.ops()) {
    if (&op == target) return color;
    if (op.kind == DisplayOpKind::kFont) color = op.color;
  }
  return color;
}

}  // namespace nubrel::testing
