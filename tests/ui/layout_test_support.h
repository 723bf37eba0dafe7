// Shared by the ui tests: a deterministic text measurer (every position a layout test checks can
// be worked out by hand), stored pictures from a table, a throw-away device with a fresh channel
// tree, item builders, and readers of a display list. The drawn icons are drawn_icons.h.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "feeds/item_list.h"
#include "offline/item_files.h"
#include "platform/device_time.h"
#include "platform/utf.h"
#include "shared/temp_device.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"
#include "ui/display_list.h"
#include "ui/drawn_icons.h"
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
  int CharacterAdvance(FontClass fontClass, char16_t /*c*/) override { return Advance(fontClass); }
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
    InstallItemFileHooks();  // items find their stored pages and pictures, as in the reader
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
    ResetItemFileHooks();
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
