// What row layout is given rather than finding for itself: the display scale factor and logical
// DPI of the screen, the text measurer, the icons of the view's strips, the stored pictures of
// item bodies, and the few device questions a test answers differently. The view fills one
// record from the shell's scale factor; tests and the fuzz target fill it with fakes.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>

#include "ui/display_list.h"
#include "ui/text_measurer.h"

namespace nubrel {

struct ChannelNode;
struct FeedItem;
struct KeywordList;

// ---- Icons ----

// An enclosure type's icon in the kEnclosureTypes strip: its index (-1: none) and size.
struct TypeIcon {
  int index = -1;
  QSize size;
};

// The view's image strips and the nodes' icons. Layout asks only for enclosure type icons
// (their sizes place the row's text); the painter asks for the pictures.
class IconProvider {
 public:
  virtual ~IconProvider() = default;
  // The icon of a strip at the strip's scaled size (a null pixmap when there is none).
  virtual QPixmap StripIcon(IconStrip strip, int index) = 0;
  // The icon of an enclosure's MIME type, added to the kEnclosureTypes strip on first use.
  virtual TypeIcon EnclosureTypeIcon(std::u16string_view mimeType) = 0;
  // The node's own icon at size x size pixels (GetChannelIcon); null when there is none.
  virtual QPixmap NodeIcon(ChannelNode* node, int size) = 0;
};

// ---- Stored pictures of a body ----

// What is known of a body image's stored copy. Remote pictures are never fetched by layout: a
// picture that is not stored has no size and is drawn as an outline.
struct StoredPicture {
  QString file;              // host path; empty when no copy is stored
  QSize size;                // valid when asked for and readable
  QImage image;              // when the size could only be learnt by decoding
  bool transparent = false;  // painted with its top-left colour transparent (a GIF)
};

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The stored copy of the picture `src` (entities decoded, as the body wrote it) of the item's
  // body; with wantSize its size is read too.
  virtual StoredPicture Find(const FeedItem* item, std::u16string_view src, bool wantSize) = 0;
};

// The channel's image folder (class 0 files named after the address resolved against the
// item's link). Reads a file's header for its size; decodes only when the header does not say.
class StoredPictures : public PictureSource {
 public:
  StoredPicture Find(const FeedItem* item, std::u16string_view src, bool wantSize) override;
};

// ---- The record ----

struct LayoutContext {
  int scale = 1;            // the display scale factor, 1 or 2
  int logicalDpi = 96;      // the screen's vertical logical DPI (the measurer's fonts use it)
  TextMeasurer* measurer = nullptr;   // required
  IconProvider* icons = nullptr;      // null: enclosure type icons are blank 16-scaled squares
  PictureSource* pictures = nullptr;  // null: no body picture is stored
  const KeywordList* keywords = nullptr;  // the root's; null: no item matches a keyword
  // Whether the item's web page is stored; empty: webContentCached.
  std::function<bool(const FeedItem*)> webPageStored;

  int Scaled(int n) const { return n * scale; }
};

}  // namespace nubrel
