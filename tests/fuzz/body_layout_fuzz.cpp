// An expanded item's body is HTML from the network, laid out on the interface thread: whatever
// it holds, the layout must end, stay linear, draw nothing left of the body's left edge or above
// its top, keep pictures inside its width, and stop within the height limit.
//
// The first input byte picks the body's width (8 to 1028 pixels, in steps of 4), the second the
// scale (bit 0), whether the channel filters images (bit 1) and whether pictures are "stored"
// with a size (bit 2); the rest is the body as UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf.h"
#include "ui/body_layout.h"
#include "ui/display_list.h"
#include "ui/layout_context.h"

namespace {

// Widths from the character: narrow blanks, wide capitals, bold one more; no fonts needed.
class FuzzMeasurer : public nubrel::TextMeasurer {
 public:
  nubrel::TextMetrics Metrics(nubrel::FontClass fontClass) override {
    nubrel::TextMetrics metrics;
    metrics.ascent = (fontClass & nubrel::kFontFixedPitch) ? 13 : 12;
    metrics.descent = 3;
    metrics.height = metrics.ascent + metrics.descent;
    metrics.averageCharWidth = 6;
    return metrics;
  }
  int Width(nubrel::FontClass fontClass, std::u16string_view text) override {
    int width = 0;
    for (char16_t c : text) {
      width += c == u' ' ? 3 : (c >= u'A' && c <= u'Z') ? 9 : 6;
      if (fontClass & nubrel::kFontBold) ++width;
    }
    return width;
  }
};

// Any picture may be "stored", at a size made from its address (sometimes none at all).
class FuzzPictures : public nubrel::PictureSource {
 public:
  explicit FuzzPictures(bool stored) : stored_(stored) {}
  nubrel::StoredPicture Find(const nubrel::FeedItem*, std::u16string_view src,
                             bool wantSize) override {
    nubrel::StoredPicture picture;
    if (!stored_ || !wantSize) return picture;
    uint32_t hash = 2166136261u;
    for (char16_t c : src) hash = (hash ^ c) * 16777619u;
    if (hash % 5 != 0) picture.size = QSize(static_cast<int>(hash % 3000), static_cast<int>((hash >> 12) % 3000));
    return picture;
  }

 private:
  bool stored_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = 8 + 4 * data[0];
  const int scale = (data[1] & 1) ? 2 : 1;
  FuzzMeasurer measurer;
  FuzzPictures pictures((data[1] & 4) != 0);
  nubrel::LayoutContext context;
  context.scale = scale;
  context.measurer = &measurer;
  context.pictures = &pictures;
  nubrel::BodyOptions options;
  options.filterImages = (data[1] & 2) != 0;
  const nubrel::BodyFrame frame{36, 50, 36 + width};

  const std::u16string html = platform::FromUtf8(
      std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  nubrel::DisplayList list;
  const int lowest = nubrel::LayOutBody(list, context, html, frame, options);

  if (lowest < frame.top) __builtin_trap();
  if (lowest > frame.top + nubrel::kBodyHeightLimit + (1 << 15) + 16) __builtin_trap();
  for (const nubrel::DisplayOp& op : list.ops()) {
    if (op.kind == nubrel::DisplayOpKind::kText || op.kind == nubrel::DisplayOpKind::kImage) {
      if (op.rect.x() < frame.left || op.rect.y() < frame.top) __builtin_trap();
      if (op.rect.y() + op.rect.height() > lowest) __builtin_trap();
      if (op.rect.width() < 0 || op.rect.height() <= 0) __builtin_trap();
    }
    if (op.kind == nubrel::DisplayOpKind::kImage &&
        op.rect.x() + op.rect.width() > frame.right) {
      __builtin_trap();
    }
    if (op.kind == nubrel::DisplayOpKind::kBodyArea && op.region.isEmpty()) __builtin_trap();
  }
  return 0;
}
