// Text in rows: preparing titles and names (tags dropped, entities decoded, blanks collapsed),
// single-line text shortened with "...", wrapped text with its break rules, and the line
// fitting that the body rendering (body_layout.h) shares. Each line becomes one text operation.
//
// Cost: fitting a line measures O(log n) prefixes no longer than about twice the line, found from
// the font's average character width, so a 100,000-character title costs in proportion to what is
// drawn of it, never to its square.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/display_list.h"
#include "ui/text_measurer.h"

namespace nubrel {

// ---- Preparation ----

// The text between tags of an HTML fragment, character entities decoded, runs of blanks, tabs
// and line ends as one blank, and no blank at either end.
std::u16string PrepareText(std::u16string_view html);

// ---- Fitting ----

// The longest prefix of text whose width is at most maxWidth (never splitting a surrogate pair);
// its width in *width when given. 0 for an empty text or a width below the first character's.
size_t FitCount(TextMeasurer& measurer, FontClass fontClass, std::u16string_view text,
                int maxWidth, int* width = nullptr);

// Whether a line may break between text[at - 1] and text[at] (0 < at < size): after a blank or
// punctuation other than ( [ { ' " . &, or before ( [ { or a blank.
bool IsBreakOpportunity(std::u16string_view text, size_t at);

// One line of wrapped text.
struct LineFit {
  size_t length = 0;  // characters drawn on this line (trailing blanks of a broken line dropped)
  size_t next = 0;    // where the next line starts (its leading blanks skipped)
  int width = 0;      // of the drawn characters
  bool moveDown = false;  // nothing fits here: go on at the next line's start
};

// The line that text starts in maxWidth. When not all of it fits the line breaks at the last
// opportunity; with none, lineStart breaks at the last character that fits (at least one
// character, so every line makes progress), and a line begun after other text asks to move down
// instead.
LineFit FitLine(TextMeasurer& measurer, FontClass fontClass, std::u16string_view text,
                int maxWidth, bool lineStart);

// ---- Text operations ----

// What one line of `available` pixels shows of a text: the whole text, or its longest prefix
// that fits followed by "..." (blanks before the dots dropped; fewer dots when even those do
// not fit). Empty when nothing fits.
struct FittedLine {
  std::u16string text;
  int width = 0;
};
FittedLine FitSingleLine(TextMeasurer& measurer, FontClass fontClass, std::u16string_view text,
                         int available);

// One line at space's top left: the text, or when it is wider than space.width() its longest
// prefix that fits followed by "..." (blanks before the dots dropped). Selects the font first.
// Returns the width drawn (0 when nothing was).
int SingleLineText(DisplayList& list, TextMeasurer& measurer, std::u16string_view text,
                   FontClass fontClass, uint32_t color, const QRect& space);

struct WrappedTextResult {
  int bottom = 0;         // below the last line (space.top() when nothing was drawn)
  int lastLineRight = 0;  // right end of the last line's text
  int lineHeight = 0;
  int lines = 0;
};

// Lines of the text from space's top left, each one font height below the previous, broken to
// space.width(). Selects the font first (when there is text).
WrappedTextResult WrappedText(DisplayList& list, TextMeasurer& measurer, std::u16string_view text,
                              FontClass fontClass, uint32_t color, const QRect& space);

}  // namespace nubrel
