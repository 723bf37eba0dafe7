// Text preparation, line fitting with the break rules, single-line text with "..." and wrapped
// text. The body's own flow around pictures is body_layout.cpp's; it fits its lines here.
#include "ui/text_layout.h"

#include <QChar>

#include <algorithm>
#include <span>

#include "offline/html_scanner.h"

namespace nubrel {

// ---- Preparation ----

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// Appends text with every run of blanks as one blank (none at the start of out).
void AppendCollapsed(std::u16string& out, std::u16string_view text) {
  for (char16_t c : text) {
    if (IsBlank(c)) {
      if (!out.empty() && out.back() != u' ') out.push_back(u' ');
    } else {
      out.push_back(c);
    }
  }
}

void CollectText(void* context, std::u16string_view text) {
  AppendCollapsed(*static_cast<std::u16string*>(context), text);
}

}  // namespace

std::u16string PrepareText(std::u16string_view html) {
  std::u16string out;
  out.reserve(html.size());
  if (html.find_first_of(u"<&") == std::u16string_view::npos) {
    AppendCollapsed(out, html);  // plain text, the usual title: no scan needed
  } else {
    HtmlScanner settings;
    settings.text = &CollectText;
    settings.context = &out;
    settings.fragment = true;
    settings.decodeEntities = true;
    settings.dropScripts = true;
    (void)ScanHtml(settings, html);  // text cut off inside a tag keeps what came before
  }
  if (!out.empty() && out.back() == u' ') out.pop_back();
  return out;
}

// ---- Fitting ----

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A break may follow a blank or punctuation, except the characters that open something or sit
// inside words and numbers: ( [ { ' " . &.
bool BreaksAfter(char16_t c) {
  if (c == u' ') return true;
  if (c < 0x80) {
    if (std::u16string_view(u"([{'\".&").find(c) != std::u16string_view::npos) return false;
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') ||
           (c >= u'{' && c <= u'~');
  }
  switch (QChar::category(static_cast<char32_t>(c))) {
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
      return true;
    default:
      return false;
  }
}

bool BreaksBefore(char16_t c) { return c == u'(' || c == u'[' || c == u'{' || c == u' '; }

// One character (a surrogate pair counts as one) from the start.
size_t FirstCharacterLength(std::u16string_view text) {
  if (text.size() >= 2 && IsHighSurrogate(text[0]) && IsLowSurrogate(text[1])) return 2;
  return text.empty() ? 0 : 1;
}

}  // namespace

namespace {

// The exact search between lo (fits, width loWidth) and hi (does not; size + 1 for "past the
// end"): galloping up from lo, then halving. Each probe is no longer than about twice the
// answer, so a line costs O(log n) measurements of its own length.
size_t SearchFit(TextMeasurer& measurer, FontClass fontClass, std::u16string_view text,
                 int maxWidth, size_t lo, int& loWidth, size_t hi) {
  auto measure = [&](size_t n) { return measurer.Width(fontClass, text.substr(0, n)); };
  size_t step = std::max<size_t>(lo, 1);
  while (hi == text.size() + 1 && lo < text.size()) {
    const size_t probe = std::min(text.size(), lo + step);
    const int w = measure(probe);
    if (w > maxWidth) {
      hi = probe;
    } else {
      lo = probe;
      loWidth = w;
      step *= 2;
    }
  }
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    const int w = measure(mid);
    if (w <= maxWidth) {
      lo = mid;
      loWidth = w;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

size_t FitCount(TextMeasurer& measurer, FontClass fontClass, std::u16string_view text,
                int maxWidth, int* width) {
  if (width) *width = 0;
  if (text.empty() || maxWidth <= 0) return 0;
  const size_t length = text.size();
  // 1. A guess from the characters' own advances, which costs no shaping.
  size_t n = 0;
  int sum = 0;
  while (n < length) {
    const size_t units =
        (n + 1 < length && IsHighSurrogate(text[n]) && IsLowSurrogate(text[n + 1])) ? 2 : 1;
    const int advance = units == 2 ? measurer.Width(fontClass, text.substr(n, 2))
                                   : measurer.CharacterAdvance(fontClass, text[n]);
    if (sum + advance > maxWidth) break;
    sum += advance;
    n += units;
  }
  // 2. The run as drawn decides: shaping may make it wider or narrower than the sum.
  int fitWidth = n > 0 ? measurer.Width(fontClass, text.substr(0, n)) : 0;
  if (fitWidth > maxWidth) {
    fitWidth = 0;
    n = SearchFit(measurer, fontClass, text, maxWidth, 0, fitWidth, n);
  } else if (n < length && fitWidth < sum) {
    n = SearchFit(measurer, fontClass, text, maxWidth, n, fitWidth, length + 1);
  }
  if (n > 0 && n < length && IsHighSurrogate(text[n - 1]) && IsLowSurrogate(text[n])) {
    --n;
    fitWidth = measurer.Width(fontClass, text.substr(0, n));
  }
  if (width) *width = fitWidth;
  return n;
}

bool IsBreakOpportunity(std::u16string_view text, size_t at) {
  if (at == 0 || at >= text.size()) return false;
  return BreaksAfter(text[at - 1]) || BreaksBefore(text[at]);
}

LineFit FitLine(TextMeasurer& measurer, FontClass fontClass, std::u16string_view text,
                int maxWidth, bool lineStart) {
  LineFit fit;
  if (text.empty()) return fit;
  int fitWidth = 0;
  const size_t n = FitCount(measurer, fontClass, text, maxWidth, &fitWidth);
  if (n == text.size()) {
    fit.length = fit.next = n;
    fit.width = fitWidth;
    return fit;
  }
  size_t breakAt = n;
  while (breakAt > 0 && !IsBreakOpportunity(text, breakAt)) --breakAt;
  size_t length = breakAt;
  if (breakAt == 0) {
    if (!lineStart) {
      fit.moveDown = true;
      return fit;
    }
    breakAt = length = n > 0 ? n : FirstCharacterLength(text);
  } else {
    while (length > 0 && text[length - 1] == u' ') --length;
  }
  size_t next = breakAt;
  while (next < text.size() && text[next] == u' ') ++next;
  fit.next = next;
  if (length == 0) {
    // Only blanks fitted before the opportunity: drop them and go on below.
    fit.moveDown = true;
    return fit;
  }
  fit.length = length;
  fit.width = length == n ? fitWidth : measurer.Width(fontClass, text.substr(0, length));
  return fit;
}

// ---- Text operations ----

namespace {

// How many characters the advances alone say fit (a surrogate pair counts as its units' sum).
size_t GuessFit(TextMeasurer& measurer, FontClass fontClass, std::u16string_view text,
                int maxWidth) {
  size_t n = 0;
  int sum = 0;
  while (n < text.size()) {
    sum += measurer.CharacterAdvance(fontClass, text[n]);
    if (sum > maxWidth) break;
    ++n;
  }
  return n;
}

}  // namespace

FittedLine FitSingleLine(TextMeasurer& measurer, FontClass fontClass, std::u16string_view text,
                         int available) {
  FittedLine line;
  if (text.empty()) return line;
  // The one exact measurement of a line that fits; a text the advances show to be too long
  // goes straight to the dots.
  if (GuessFit(measurer, fontClass, text, available) == text.size()) {
    line.width = measurer.Width(fontClass, text);
    if (line.width <= available) {
      line.text.assign(text);
      return line;
    }
  }
  // Characters come off the end until the rest and the dots fit: the guess starts where the
  // dots leave room, and the shortened line as drawn is measured, stepping back only over
  // what shaping adds to the guess.
  static constexpr std::u16string_view kDots = u"...";
  const int dotsGuess = 3 * measurer.CharacterAdvance(fontClass, u'.');
  size_t keep = GuessFit(measurer, fontClass, text, available - dotsGuess);
  if (keep > 0 && keep < text.size() && IsHighSurrogate(text[keep - 1]) &&
      IsLowSurrogate(text[keep])) {
    --keep;
  }
  while (true) {
    size_t cut = keep;
    while (cut > 0 && text[cut - 1] == u' ') --cut;
    line.text.assign(text.substr(0, cut));
    line.text.append(kDots);
    line.width = measurer.Width(fontClass, line.text);
    if (line.width <= available || keep == 0) break;
    keep -= (keep >= 2 && IsLowSurrogate(text[keep - 1]) && IsHighSurrogate(text[keep - 2])) ? 2 : 1;
  }
  while (!line.text.empty() && line.width > available) {
    line.text.pop_back();
    line.width = measurer.Width(fontClass, line.text);
  }
  return line;
}

int SingleLineText(DisplayList& list, TextMeasurer& measurer, std::u16string_view text,
                   FontClass fontClass, uint32_t color, const QRect& space) {
  const FittedLine line = FitSingleLine(measurer, fontClass, text, space.width());
  if (line.text.empty()) return 0;
  list.SelectFont(fontClass, color);
  list.AddText(QRect(space.left(), space.top(), line.width, measurer.Metrics(fontClass).height),
               line.text);
  return line.width;
}

WrappedTextResult WrappedText(DisplayList& list, TextMeasurer& measurer, std::u16string_view text,
                              FontClass fontClass, uint32_t color, const QRect& space) {
  WrappedTextResult result;
  result.bottom = space.top();
  result.lastLineRight = space.left();
  result.lineHeight = measurer.Metrics(fontClass).height;
  size_t at = 0;
  while (at < text.size() && text[at] == u' ') ++at;
  if (at == text.size()) return result;
  list.SelectFont(fontClass, color);
  int y = space.top();
  while (at < text.size()) {
    const LineFit fit = FitLine(measurer, fontClass, text.substr(at), space.width(), true);
    if (fit.length > 0) {
      list.AddText(QRect(space.left(), y, fit.width, result.lineHeight), text.substr(at, fit.length));
      result.lastLineRight = space.left() + fit.width;
      ++result.lines;
      y += result.lineHeight;
    }
    at += std::max<size_t>(fit.next, 1);
  }
  result.bottom = y;
  return result;
}

}  // namespace nubrel
