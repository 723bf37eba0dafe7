// Body rendering: the scanner's tags and text become display operations as they arrive (the
// "tokens" are the handler calls), walked with a pen, a count of pending line breaks, a count of
// pending blanks, an indent and at most one floating picture.
//
//   text      -> pending breaks and blanks applied, then the text flowed from the pen
//   b em strong / i cite / s / code pre / a  -> the font class (and colour) of what follows
//   br li, end of p tr   -> a pending break (clears a float instead while one is active)
//   blockquote           -> a pending break and the indent 10 scaled deeper (or shallower)
//   img       -> a picture: full width when wider than the body (scaled down), else floating
//
// Nested styles are counted, so "<b><b>x</b>y</b>" keeps y bold and a stray end tag cannot
// undo a style that was never begun. Pending blanks die at the start of a line (outside pre),
// so the blank that HTML puts between a paragraph's end and the next one never indents it.
//
// Contents: BodyRenderer (tags, then its sections Style, The pen, Text, Links, Pictures), the
// scanner's handlers, LayOutBody.
#include "ui/body_layout.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/settings.h"
#include "feeds/encodings.h"
#include "offline/html_scanner.h"
#include "shared/text.h"
#include "ui/text_layout.h"

namespace nubrel {

namespace {

constexpr int kPictureGap = 4;               // pixels between a picture and what follows it
constexpr int kIndentStep = 10;              // scaled, per block quote
constexpr int kMaxIndentDepth = 1000;        // deeper quotes change nothing more
constexpr int kMaxStyleDepth = 1 << 20;      // nesting counters stop here
constexpr int64_t kMaxPendingBreaks = 4096;  // enough to leave the height limit behind
constexpr int64_t kMaxPictureSide = 1 << 15;
constexpr int kPreTabBlanks = 4;

// Addresses that name a picture type, for channels that filter images.
bool NamesPictureType(std::u16string_view address) {
  static constexpr std::u16string_view kTypes[] = {u".gif", u".jpg", u".jpeg", u".bmp", u".png"};
  for (std::u16string_view type : kTypes) {
    if (address.find(type) != std::u16string_view::npos) return true;
  }
  return false;
}

// A size attribute's leading number; 0 when absent or not positive.
int64_t SizeAttribute(std::span<const HtmlAttribute> attributes, std::u16string_view name) {
  const HtmlAttribute* attribute = FindHtmlAttribute(attributes, name);
  if (!attribute || !attribute->value) return 0;
  const int64_t value = LeadingInteger(*attribute->value);
  return value > 0 ? std::min(value, kMaxPictureSide * 64) : 0;
}

bool IsBlankRun(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u' '; });
}

void Bump(int& counter) { counter = std::min(counter + 1, kMaxStyleDepth); }
void Drop(int& counter) { counter = std::max(counter - 1, 0); }

class BodyRenderer {
 public:
  BodyRenderer(DisplayList& list, const LayoutContext& context, const BodyFrame& frame,
               const BodyOptions& options)
      : list_(list),
        context_(context),
        measurer_(*context.measurer),
        options_(options),
        left_(frame.left),
        top_(frame.top),
        right_(std::max(frame.right, frame.left + 1)),
        penX_(frame.left),
        penY_(frame.top),
        lowest_(frame.top),
        textColor_(SummaryFontColor()),
        linkColor_(HyperlinkFontColor()) {}

  void StartTag(std::u16string_view name, std::span<const HtmlAttribute> attributes,
                bool selfClosing) {
    switch (ElementCode(name)) {
      case kHtmlB:
      case kHtmlEm:
      case kHtmlStrong:
        if (!selfClosing) Bump(bold_);
        break;
      case kHtmlI:
      case kHtmlCite:
        if (!selfClosing) Bump(italic_);
        break;
      case kHtmlS:
        if (!selfClosing) Bump(strike_);
        break;
      case kHtmlCode:
        if (!selfClosing) Bump(fixed_);
        break;
      case kHtmlBr:
      case kHtmlLi:
        Break(false);
        break;
      case kHtmlA:
        if (!selfClosing) LinkStart(attributes);
        break;
      case kHtmlImg:
        Picture(attributes);
        break;
      case kHtmlBlockquote:
        if (!selfClosing) ChangeIndent(+1);
        break;
      case kHtmlStyle:
        // Not one of the body's tags, but its text is a style sheet, never prose.
        if (!selfClosing) Bump(style_);
        break;
      default:
        break;  // link, frame, iframe, script and everything else: nothing to draw
    }
  }

  void EndTag(std::u16string_view name) {
    switch (ElementCode(name)) {
      case kHtmlB:
      case kHtmlEm:
      case kHtmlStrong:
        Drop(bold_);
        break;
      case kHtmlI:
      case kHtmlCite:
        Drop(italic_);
        break;
      case kHtmlS:
        Drop(strike_);
        break;
      case kHtmlCode:
        Drop(fixed_);
        break;
      case kHtmlP:
      case kHtmlTr:
        Break(false);
        break;
      case kHtmlA:
        LinkEnd();
        break;
      case kHtmlBlockquote:
        ChangeIndent(-1);
        break;
      case kHtmlStyle:
        Drop(style_);
        break;
      default:
        break;
    }
  }

  void Text(std::u16string_view text) {
    if (style_ > 0 || full_) return;
    if (fixed_ > 0) {
      PreformattedText(text);
      return;
    }
    scratch_.clear();
    bool blank = false;
    for (char16_t c : text) {
      const bool isBlank = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
      if (isBlank) {
        if (!blank) scratch_.push_back(u' ');
      } else {
        scratch_.push_back(c);
      }
      blank = isBlank;
    }
    Run(scratch_);
  }

  int Finish() {
    LinkEnd();  // a link left open still covers its text
    return lowest_;
  }

 private:
  // ---- Style ----

  FontClass CurrentFont() const {
    FontClass font = kFontSummary;
    if (bold_ > 0) font |= kFontBold;
    if (italic_ > 0) font |= kFontItalic;
    if (linkActive_) font |= kFontUnderline;
    if (strike_ > 0) font |= kFontStrikeOut;
    if (fixed_ > 0) font |= kFontFixedPitch;
    return font;
  }
  uint32_t CurrentColor() const { return linkActive_ ? linkColor_ : textColor_; }
  int LineHeight() const { return std::max(1, measurer_.Metrics(CurrentFont()).height); }

  // ---- The pen ----

  int Indent() const {
    return std::min(indentDepth_ * context_.Scaled(kIndentStep), (right_ - left_) / 2);
  }
  bool FloatActive() const { return floating_ && penY_ < floatBottom_; }
  // Where a line starts: beside the floating picture while one is active.
  int LineStart() const { return FloatActive() ? floatRight_ + kPictureGap : left_ + Indent(); }

  void MoveDown(int64_t pixels) {
    const int64_t y = static_cast<int64_t>(penY_) + pixels;
    if (y - top_ > kBodyHeightLimit) {
      full_ = true;
      penY_ = top_ + kBodyHeightLimit;
    } else {
      penY_ = static_cast<int>(y);
    }
  }

  void NextLine() {
    MoveDown(LineHeight());
    penX_ = LineStart();
  }

  // Below the floating picture, and below the text of the line beside it too: that line can
  // reach further down than the picture when its font is taller than what remained of it.
  void ClearFloat() {
    const int below = std::max(floating_ ? floatBottom_ : penY_, lowest_);
    if (below > penY_) MoveDown(below - penY_);
    floating_ = false;
    penX_ = left_ + Indent();
  }

  void ApplyPending() {
    if (pendingBreaks_ > 0) {
      MoveDown(pendingBreaks_ * LineHeight());
      pendingBreaks_ = 0;
      penX_ = LineStart();
      if (fixed_ == 0) pendingBlanks_ = 0;
    }
    if (pendingBlanks_ > 0) {
      if (fixed_ > 0 || penX_ > LineStart()) {
        const int64_t x = penX_ + pendingBlanks_ * measurer_.Width(CurrentFont(), u" ");
        penX_ = static_cast<int>(std::min<int64_t>(x, right_));
      }
      pendingBlanks_ = 0;
    }
  }

  void Break(bool block) {
    if (FloatActive()) {
      ClearFloat();
      return;
    }
    if (!drawn_) return;
    pendingBreaks_ = block ? std::max<int64_t>(pendingBreaks_, 1)
                           : std::min(pendingBreaks_ + 1, kMaxPendingBreaks);
  }

  void ChangeIndent(int step) {
    Break(true);
    const int before = LineStart();
    if (step > 0) {
      indentDepth_ = std::min(indentDepth_ + 1, kMaxIndentDepth);
    } else if (indentDepth_ > 0) {
      --indentDepth_;
    }
    // A pen waiting at the start of a line starts it at the new indent.
    if (pendingBreaks_ == 0 && penX_ == before) penX_ = LineStart();
  }

  // ---- Text ----

  void PreformattedText(std::u16string_view text) {
    scratch_.clear();
    for (char16_t c : text) {
      if (c == u'\n') {
        Run(scratch_);
        scratch_.clear();
        Break(false);
      } else if (c == u'\t') {
        scratch_.append(kPreTabBlanks, u' ');
      } else if (c != u'\r') {
        scratch_.push_back(c);
      }
    }
    Run(scratch_);
  }

  void Run(std::u16string_view text) {
    if (text.empty() || full_) return;
    if (IsBlankRun(text)) {
      if (drawn_) pendingBlanks_ = std::min<int64_t>(pendingBlanks_ + text.size(), 1 << 16);
      return;
    }
    ApplyPending();
    Flow(text);
  }

  void Flow(std::u16string_view text) {
    const bool preformatted = fixed_ > 0;
    const FontClass font = CurrentFont();
    const int height = LineHeight();
    size_t at = 0;
    while (at < text.size() && !full_) {
      const bool besideFloat = FloatActive();
      const bool atStart = penX_ <= LineStart();
      if (atStart && !preformatted) {
        while (at < text.size() && text[at] == u' ') ++at;
        if (at == text.size()) break;
      }
      const std::u16string_view rest = text.substr(at);
      // Beside a picture a word that does not fit goes below it rather than being split.
      const LineFit fit = FitLine(measurer_, font, rest, right_ - penX_, atStart && !besideFloat);
      if (fit.moveDown) {
        at += fit.next;
        if (atStart && besideFloat) {
          ClearFloat();
        } else {
          NextLine();
        }
        continue;
      }
      DrawRun(QRect(penX_, penY_, fit.width, height), rest.substr(0, fit.length), font);
      if (fit.length == rest.size()) {
        penX_ += fit.width;
        break;
      }
      at += fit.next;
      NextLine();
    }
  }

  void DrawRun(const QRect& rect, std::u16string_view text, FontClass font) {
    list_.SelectFont(font, CurrentColor());
    list_.AddText(rect, text);
    if (linkActive_) linkRects_.push_back(rect);
    lowest_ = std::max(lowest_, rect.y() + rect.height());
    drawn_ = true;
  }

  // ---- Links ----

  void LinkStart(std::span<const HtmlAttribute> attributes) {
    const HtmlAttribute* href = FindHtmlAttribute(attributes, u"href");
    if (!href || !href->value) return;  // an anchor, not a link
    std::u16string address = decodeEntities(TrimView(*href->value));
    if (address.empty()) return;
    LinkEnd();
    linkActive_ = true;
    linkAddress_ = std::move(address);
  }

  void LinkEnd() {
    if (!linkActive_) return;
    if (!linkRects_.empty()) list_.AddBodyArea(UniteRects(linkRects_), kHitHyperlink, linkAddress_);
    DropLink();
  }

  void DropLink() {
    linkActive_ = false;
    linkRects_.clear();
    linkAddress_.clear();
  }

  // ---- Pictures ----

  void Picture(std::span<const HtmlAttribute> attributes) {
    if (full_) return;
    const HtmlAttribute* src = FindHtmlAttribute(attributes, u"src");
    if (!src || !src->value) return;
    const std::u16string address = decodeEntities(TrimView(*src->value));
    if (address.empty()) return;
    int64_t width = SizeAttribute(attributes, u"width");
    int64_t height = SizeAttribute(attributes, u"height");
    if (width == 1 && height == 1) return;  // a tracking pixel
    if (options_.filterImages && !NamesPictureType(address)) {
      DropLink();  // the link was only the picture's frame
      return;
    }
    const bool wantSize = width == 0 || height == 0;
    StoredPicture stored;
    if (context_.pictures) stored = context_.pictures->Find(options_.item, address, wantSize);
    if (wantSize && stored.size.width() > 0 && stored.size.height() > 0) {
      const int64_t storedWidth = stored.size.width();
      const int64_t storedHeight = stored.size.height();
      if (width == 0 && height == 0) {
        width = storedWidth;
        height = storedHeight;
      } else if (width == 0) {
        width = std::max<int64_t>(1, storedWidth * height / storedHeight);
      } else {
        height = std::max<int64_t>(1, storedHeight * width / storedWidth);
      }
    }
    if (width == 0) width = context_.Scaled(16);
    if (height == 0) height = context_.Scaled(16);

    ApplyPending();
    const int available = std::max(1, right_ - (left_ + Indent()));
    const bool fullWidth = width > available;
    if (fullWidth) {
      height = std::max<int64_t>(1, height * available / width);
      width = available;
    }
    height = std::min(height, kMaxPictureSide);
    if (penX_ + width > right_ && penX_ > left_ + Indent()) {
      if (FloatActive()) {
        ClearFloat();
      } else {
        MoveDown(LineHeight());
        penX_ = left_ + Indent();
      }
    }
    if (full_) return;
    const QRect rect(penX_, penY_, static_cast<int>(width), static_cast<int>(height));
    auto picture = std::make_shared<HeldPicture>();
    picture->file = stored.file;
    picture->image = stored.image;
    list_.AddImage(rect, std::move(picture), stored.transparent, address);
    list_.AddBodyArea(QRegion(rect), kHitImage, address);
    lowest_ = std::max(lowest_, rect.y() + rect.height());
    drawn_ = true;
    if (fullWidth) {
      floating_ = false;
      MoveDown(rect.height() + kPictureGap);
      penX_ = left_ + Indent();
    } else {
      const int bottom = rect.y() + rect.height() + kPictureGap;
      floatBottom_ = FloatActive() ? std::max(floatBottom_, bottom) : bottom;
      floating_ = true;
      floatRight_ = rect.x() + rect.width();
      penX_ = floatRight_ + kPictureGap;
    }
  }

  DisplayList& list_;
  const LayoutContext& context_;
  TextMeasurer& measurer_;
  const BodyOptions& options_;
  const int left_;
  const int top_;
  const int right_;

  int penX_;
  int penY_;
  int lowest_;
  int64_t pendingBreaks_ = 0;
  int64_t pendingBlanks_ = 0;
  bool drawn_ = false;
  bool full_ = false;  // the height limit is reached: the rest is not laid out
  int indentDepth_ = 0;

  bool floating_ = false;
  int floatRight_ = 0;
  int floatBottom_ = 0;  // the picture's bottom plus the gap

  int bold_ = 0;
  int italic_ = 0;
  int strike_ = 0;
  int fixed_ = 0;
  int style_ = 0;

  bool linkActive_ = false;
  std::u16string linkAddress_;
  std::vector<QRect> linkRects_;

  const uint32_t textColor_;
  const uint32_t linkColor_;
  std::u16string scratch_;
};

// The scanner's handlers, forwarding to the renderer.
void OnStartTag(void* context, std::u16string_view name, std::span<const HtmlAttribute> attributes,
                bool selfClosing, uint32_t& /*codePage*/) {
  static_cast<BodyRenderer*>(context)->StartTag(name, attributes, selfClosing);
}
void OnEndTag(void* context, std::u16string_view name) {
  static_cast<BodyRenderer*>(context)->EndTag(name);
}
void OnText(void* context, std::u16string_view text) {
  static_cast<BodyRenderer*>(context)->Text(text);
}

}  // namespace

int LayOutBody(DisplayList& list, const LayoutContext& context, std::u16string_view html,
               const BodyFrame& frame, const BodyOptions& options) {
  if (!context.measurer) return frame.top;
  BodyRenderer renderer(list, context, frame, options);
  HtmlScanner settings;
  settings.startTag = &OnStartTag;
  settings.endTag = &OnEndTag;
  settings.text = &OnText;
  settings.context = &renderer;
  settings.fragment = true;
  settings.decodeEntities = true;
  settings.dropScripts = true;
  (void)ScanHtml(settings, html);  // a body cut off inside a tag shows what came before
  return renderer.Finish();
}

}  // namespace nubrel
