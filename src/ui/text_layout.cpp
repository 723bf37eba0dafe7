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
    ScanHtml(settings, html);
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

size_t FitCount(TextMeasurer& measurer, FontClass fontClass, std::u16string_view text,
                int maxWidth, int* width) {
  if (width) *width = 0;
  if (text.empty() || maxWidth <= 0) return 0;
  const size_t length = text.size();
  auto measure = [&](size_t n) { return measurer.Width(fontClass, text.substr(0, n)); };

  // lo always fits (0 trivially), hi never does (length + 1 stands for "past the end").
  size_t lo = 0;
  int loWidth = 0;
  size_t hi = length + 1;
  const int average = std::max(1, measurer.Metrics(fontClass).averageCharWidth);
  const size_t guess = std::clamp<size_t>(static_cast<size_t>(maxWidth / average), 1, length);
  int w = measure(guess);
  if (w <= maxWidth) {
    // Gallop forward from the guess: the probes stay within twice the fitting prefix.
    lo = guess;
    loWidth = w;
    size_t step = guess;
    while (lo < length) {
      const size_t probe = std::min(length, lo + step);
      w = measure(probe);
      if (w > maxWidth) {
        hi = probe;
        break;
      }
      lo = probe;
      loWidth = w;
      step *= 2;
    }
  } else {
    hi = guess;
    while (hi > 1) {
      const size_t probe = hi / 2;
      w = measure(probe);
      if (w <= maxWidth) {
        lo = probe;
        loWidth = w;
        break;
      }
      hi = probe;
    }
  }
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    w = measure(mid);
    if (w <= maxWidth) {
      lo = mid;
      loWidth = w;
    } else {
      hi = mid;
    }
  }
  if (lo > 0 && lo < length && IsHighSurrogate(text[lo - 1]) && IsLowSurrogate(text[lo])) {
    --lo;
    loWidth = measure(lo);
  }
  if (width) *width = loWidth;
  return lo;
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

int SingleLineText(DisplayList& list, TextMeasurer& measurer, std::u16string_view text,
                   FontClass fontClass, uint32_t color, const QRect& space) {
  if (text.empty()) return 0;
  const int height = measurer.Metrics(fontClass).height;
  const int available = space.width();
  int width = 0;
  const size_t whole = FitCount(measurer, fontClass, text, available, &width);
  if (whole == text.size()) {
    list.SelectFont(fontClass, color);
    list.AddText(QRect(space.left(), space.top(), width, height), text);
    return width;
  }
  // Characters come off the end until the rest and the dots fit; the search starts where the
  // dots' own width leaves room, and steps back only over what kerning may add.
  static constexpr std::u16string_view kDots = u"...";
  const int dotsWidth = measurer.Width(fontClass, kDots);
  size_t keep = FitCount(measurer, fontClass, text, available - dotsWidth);
  std::u16string shortened;
  while (true) {
    size_t cut = keep;
    while (cut > 0 && text[cut - 1] == u' ') --cut;
    shortened.assign(text.substr(0, cut));
    shortened.append(kDots);
    width = measurer.Width(fontClass, shortened);
    if (width <= available || keep == 0) break;
    keep -= (keep >= 2 && IsLowSurrogate(text[keep - 1]) && IsHighSurrogate(text[keep - 2])) ? 2 : 1;
  }
  // Too narrow even for the dots: as many of them as fit.
  while (!shortened.empty() && width > available) {
    shortened.pop_back();
    width = measurer.Width(fontClass, shortened);
  }
  if (shortened.empty()) return 0;
  list.SelectFont(fontClass, color);
  list.AddText(QRect(space.left(), space.top(), width, height), shortened);
  return width;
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
