// An expanded item's body: the small HTML subset the list shows in place (bold, italic,
// strike-out, fixed pitch, line breaks, links, pictures that float or take the full width,
// block quotes), read with the HTML scanner and laid out into a row's display list. Row layout
// (row_layout.h) calls it for expanded rows; the fuzz target drives it with arbitrary HTML.
//
// What hostile HTML can never do here: grow the work beyond linear in the input plus what is
// drawn (no recursion, no quadratic joins), push anything left of the body's left edge, or make
// the body taller than kBodyHeightLimit.
#pragma once

#include <string_view>

#include "ui/display_list.h"
#include "ui/layout_context.h"

namespace nubrel {

struct FeedItem;

// The body stops growing this far below its top; the rest of an enormous body is not laid out.
inline constexpr int kBodyHeightLimit = 1 << 18;

// Where the body goes, in row coordinates: from (left, top), lines no wider than right - left.
struct BodyFrame {
  int left = 0;
  int top = 0;
  int right = 0;
};

// What the body needs of its item: the item whose stored pictures it shows (may be null), and
// whether the channel filters images (addresses naming no picture type are left out).
struct BodyOptions {
  const FeedItem* item = nullptr;
  bool filterImages = true;
};

// Lays the HTML fragment out into the list in the summary class and colours. Returns the lowest
// point reached (frame.top when nothing was drawn).
int LayOutBody(DisplayList& list, const LayoutContext& context, std::u16string_view html,
               const BodyFrame& frame, const BodyOptions& options);

}  // namespace nubrel
