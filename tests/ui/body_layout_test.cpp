// The body of an expanded item: pictures (full width, floating, tracking pixels, filtered),
// links as tap areas over every line, styles, breaks and blanks, and hostile bodies. The body
// runs from x 10 to 210 (200 pixels) below y 20; summary characters are 6 pixels wide (7 bold),
// lines 15 high.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf.h"
#include "ui/body_layout.h"
#include "ui/layout_test_support.h"

namespace nubrel {
namespace {

using testing::ColorAt;
using testing::FontAt;
using testing::Lines;
using testing::OpsOfKind;
using testing::TextOp;
using testing::TextOps;
using testing::UiTest;
using testing::Utf8;

constexpr BodyFrame kFrame{10, 20, 210};

// Each test lays out into list_ through LayOut, which clears it first, so the operations a test
// inspects come only from its latest call; pictures_, context_ and measurer_ come from UiTest.
class BodyLayout : public UiTest {
 protected:
  // Returns LayOutBody's result, which these tests treat as the lowest y the body reached: 20 when
  // nothing is drawn, otherwise the last line's top plus 15.
  int LayOut(const std::string& html, bool filterImages = false, BodyFrame frame = kFrame) {
    list_.Clear();
    BodyOptions options;
    options.filterImages = filterImages;
    return LayOutBody(list_, context_, platform::FromUtf8(html), frame, options);
  }
  // Every stored picture gets the same file path, so a test can tell a stored picture from an
  // unstored one by its file, but not one stored picture from another.
  StoredPicture Stored(int width, int height) {
    StoredPicture picture;
    picture.file = QStringLiteral("/stored/picture");
    picture.size = QSize(width, height);
    return picture;
  }
  DisplayList list_;
};

// Each row expects a 200 by 150 picture. 400 by 300 scales by 200/400 to 200 by 150. For
// double.png, width 400 gives height 300 in proportion to 800 by 600, and that in turn scales to
// 150. The text starts 4 pixels below the picture, and one 15-pixel line ends at top + 169.
TEST_F(BodyLayout, APictureWiderThanTheBodyIsScaledToItsWidthWithTheTextBelow) {
  pictures_.Add(u"stored.png", Stored(400, 300));
  pictures_.Add(u"double.png", Stored(800, 600));
  struct Row {
    const char* html;
    int top;  // of the picture
  };
  const std::vector<Row> rows = {
      {"<img src=\"big.png\" width=\"400\" height=\"300\">Below", 20},  // sizes given
      {"<img src=\"stored.png\">Below", 20},                          // the stored file's size
      {"<img src=\"double.png\" width=\"400\">Below", 20},            // height in proportion
      {"Above<img src=\"stored.png\">Below", 35},                     // starts on a new line
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    const int lowest = LayOut(row.html);
    const auto images = OpsOfKind(list_, DisplayOpKind::kImage);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->rect, QRect(10, row.top, 200, 150));
    const auto areas = OpsOfKind(list_, DisplayOpKind::kBodyArea);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(DisplayList::HitKindOf(*areas[0]), kHitImage);
    // The picture's tap area is exactly its drawn rectangle.
    EXPECT_EQ(areas[0]->region, QRegion(images[0]->rect));
    const DisplayOp* below = TextOp(list_, "Below");
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(below->rect.topLeft(), QPoint(10, row.top + 150 + 4));
    EXPECT_EQ(lowest, row.top + 154 + 15);
  }
  // After the loop list_ holds the last row's layout, which draws stored.png, so its picture
  // carries the stored file.
  EXPECT_EQ(Utf8(OpsOfKind(list_, DisplayOpKind::kImage)[0]->picture->file), "/stored/picture");
}

// Beside the 50-pixel picture, lines have 200 - 50 - 4 = 146 pixels, so 24 six-pixel characters at
// most.
TEST_F(BodyLayout, ASmallPictureFloatsWithTextOnItsRight) {
  const int lowest = LayOut(
      "<img src=\"a.png\" width=\"50\" height=\"50\">"
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
      "fifteen sixteen seventeen eighteen nineteen twenty");
  const auto images = OpsOfKind(list_, DisplayOpKind::kImage);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->rect, QRect(10, 20, 50, 50));
  // Lines that start beside the picture (above its bottom + 4, y 74) start 4 pixels right of
  // it; the later ones at the left edge.
  const auto lines = TextOps(list_);
  ASSERT_GE(lines.size(), 6u);
  for (const DisplayOp* line : lines) {
    SCOPED_TRACE(Utf8(line->text));
    EXPECT_EQ(line->rect.x(), line->rect.y() < 74 ? 64 : 10);
    EXPECT_LE(line->rect.x() + line->rect.width(), 210);
  }
  EXPECT_EQ(lines[0]->rect.topLeft(), QPoint(64, 20));
  EXPECT_EQ(lines[4]->rect.topLeft(), QPoint(10, 80));
  EXPECT_EQ(lowest, lines.back()->rect.y() + 15);
}

TEST_F(BodyLayout, ALineBreakEndsAFloatBelowThePicture) {
  LayOut("<img src=\"a.png\" width=\"50\" height=\"50\">beside<br>below");
  EXPECT_EQ(TextOp(list_, "beside")->rect.topLeft(), QPoint(64, 20));
  // Without the break's clearing, "below" would follow at y 35 beside the picture; instead it
  // starts at the picture's bottom 70 plus 4.
  EXPECT_EQ(TextOp(list_, "below")->rect.topLeft(), QPoint(10, 74));
}

// "aaaa bbbb cccc dddd eeee" is 24 characters, 144 pixels, which fits the 146 beside the picture.
// The break then clears to the larger of 44 and 50.
TEST_F(BodyLayout, ABreakAfterALineReachingBelowThePictureClearsBothOfThem) {
  // The picture's float ends at y 44; the second line beside it (y 35) reaches y 50.
  LayOut("<img src=\"a.png\" width=\"50\" height=\"20\">aaaa bbbb cccc dddd eeee ffff gggg"
         "<br>after");
  EXPECT_EQ(TextOp(list_, "ffff gggg")->rect.topLeft(), QPoint(64, 35));
  EXPECT_EQ(TextOp(list_, "after")->rect.topLeft(), QPoint(10, 50));
}

TEST_F(BodyLayout, AWordTooWideBesideAPictureGoesBelowIt) {
  // 200 pixels beside a 160-pixel picture leave 36: "wonderful" (54) goes below.
  LayOut("<img src=\"a.png\" width=\"160\" height=\"30\">ok wonderful");
  // "ok" starts at 10 + 160 + 4 = 174. "wonderful" goes below at 20 + 30 + 4 = 54.
  EXPECT_EQ(TextOp(list_, "ok")->rect.topLeft(), QPoint(174, 20));
  EXPECT_EQ(TextOp(list_, "wonderful")->rect.topLeft(), QPoint(10, 54));
}

TEST_F(BodyLayout, AOnePixelTrackingImageIsNeverDrawn) {
  // A 1 by 1 picture adds nothing at all, so the lowest y stays at the frame's top, 20.
  EXPECT_EQ(LayOut("<img src=\"http://t.example/p.gif\" width=\"1\" height=\"1\">"), 20);
  EXPECT_TRUE(list_.empty());

  LayOut("<a href=\"http://x/\">read</a><img src=\"p.gif\" width=\"1\" height=\"1\"> more");
  EXPECT_TRUE(OpsOfKind(list_, DisplayOpKind::kImage).empty());
  EXPECT_EQ(Lines(list_), "read| more");  // the text goes on where "read" ended
  ASSERT_NE(TextOp(list_, " more"), nullptr);
  // "read" is 4 characters of 6 pixels, so " more" starts at x 34 on the same line.
  EXPECT_EQ(TextOp(list_, " more")->rect.topLeft(), QPoint(10 + 4 * 6, 20));
  // pictures_ counts lookups, so 0 shows trackers are dropped before the store is asked.
  EXPECT_EQ(pictures_.lookups, 0);  // not even looked for

  LayOut("<img src=\"p.gif\" width=\"1\" height=\"2\">");  // only 1 by 1 is a tracker
  EXPECT_EQ(OpsOfKind(list_, DisplayOpKind::kImage).size(), 1u);
}

// An unstored picture with no width or height is drawn 16 by 16 times context_.scale, with no
// file. The op's text keeps the source for it.
TEST_F(BodyLayout, APictureNotStoredAndWithoutSizeIsSixteenScaled) {
  LayOut("<img src=\"http://remote.example/x.png\">");
  auto images = OpsOfKind(list_, DisplayOpKind::kImage);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->rect, QRect(10, 20, 16, 16));
  EXPECT_TRUE(images[0]->picture->file.isEmpty());
  EXPECT_EQ(Utf8(images[0]->text), "http://remote.example/x.png");

  context_.scale = 2;
  LayOut("<img src=\"http://remote.example/x.png\">");
  // Scale 2 doubles the placeholder to 32 by 32.
  EXPECT_EQ(OpsOfKind(list_, DisplayOpKind::kImage)[0]->rect, QRect(10, 20, 32, 32));
}

TEST_F(BodyLayout, ALinkIsOneTapAreaCoveringEveryLineOfItsText) {
  SetHyperlinkFontColor(0x0000FF, false);
  // With a frame from 0 to 120, "Intro " (6) plus "a link whose" (12) makes 18 characters, and "
  // words" would pass 20. "words run over three" fills exactly 20, and " tail" follows "lines".
  SetSummaryFontColor(0x112233, false);
  // 20 characters to a line.
  LayOut("Intro <a href=\"http://example.com/a?x=1&amp;y=2\">a link whose words run over "
         "three lines</a> tail",
         false, BodyFrame{0, 0, 120});
  // One text operation per run and line: "Intro " and the link's first line share a line.
  EXPECT_EQ(Lines(list_), "Intro |a link whose|words run over three|lines| tail");
  const auto areas = OpsOfKind(list_, DisplayOpKind::kBodyArea);
  ASSERT_EQ(areas.size(), 1u);
  const DisplayOp& area = *areas[0];
  EXPECT_EQ(DisplayList::HitKindOf(area), kHitHyperlink);
  // The tap area's text is the href with &amp; decoded to &.
  EXPECT_EQ(Utf8(area.text), "http://example.com/a?x=1&y=2");
  // HitTest returns the index of the hit operation in list_, or -1, so the area's index is taken
  // by its offset from the first operation.
  const int areaIndex = static_cast<int>(&area - &list_[0]);
  int linkRuns = 0;
  for (const DisplayOp* run : TextOps(list_)) {
    SCOPED_TRACE(Utf8(run->text));
    // Only the link sets the underline bit in this body, so that bit tells link runs from the
    // rest.
    const bool inLink = (FontAt(list_, run) & kFontUnderline) != 0;
    if (inLink) {
      ++linkRuns;
      EXPECT_EQ(ColorAt(list_, run), 0x0000FFu);
      EXPECT_TRUE(area.region.contains(run->rect));
      EXPECT_EQ(list_.HitTest(run->rect.center()), areaIndex);
    } else {
      EXPECT_EQ(ColorAt(list_, run), 0x112233u);
      EXPECT_FALSE(area.region.intersects(run->rect));
      EXPECT_EQ(list_.HitTest(run->rect.center()), -1);
    }
  }
  // The link's three lines give three runs.
  EXPECT_EQ(linkRuns, 3);
}

TEST_F(BodyLayout, AFilteredPictureDropsTheLinkAroundIt) {
  // With filtering on, a source not naming a picture type is dropped, and the link around it goes
  // with it. Even "this", inside the same link, loses its underline.
  LayOut("<a href=\"http://x/\">see <img src=\"http://t/track.php\">this</a>", true);
  EXPECT_TRUE(OpsOfKind(list_, DisplayOpKind::kImage).empty());
  EXPECT_TRUE(OpsOfKind(list_, DisplayOpKind::kBodyArea).empty());
  EXPECT_EQ(FontAt(list_, TextOp(list_, "this")) & kFontUnderline, 0);

  LayOut("<a href=\"http://x/\">see <img src=\"http://t/track.php\">this</a>", false);
  EXPECT_EQ(OpsOfKind(list_, DisplayOpKind::kImage).size(), 1u);
  // Unfiltered, the same body keeps both tap areas.
  EXPECT_EQ(OpsOfKind(list_, DisplayOpKind::kBodyArea).size(), 2u);  // the picture, the link
  // The type is judged before the query string, so ".jpg?w=2" passes the filter.
  LayOut("<img src=\"http://t/photo.jpg?w=2\">", true);                // names a picture type
  EXPECT_EQ(OpsOfKind(list_, DisplayOpKind::kImage).size(), 1u);
}

TEST_F(BodyLayout, TagsSwitchTheFontClass) {
  struct Row {
    const char* html;
    int font;  // of the text "x"
  };
  const std::vector<Row> rows = {
      {"<b>x</b>", kFontSummary | kFontBold},
      {"<strong>x</strong>", kFontSummary | kFontBold},
      {"<em>x</em>", kFontSummary | kFontBold},
      {"<i>x</i>", kFontSummary | kFontItalic},
      {"<cite>x</cite>", kFontSummary | kFontItalic},
      {"<s>x</s>", kFontSummary | kFontStrikeOut},
      {"<code>x</code>", kFontSummary | kFontFixedPitch},
      {"<pre>x</pre>", kFontSummary | kFontFixedPitch},
      {"<a href=\"u\">x</a>", kFontSummary | kFontUnderline},
      {"<b><i>x</i></b>", kFontSummary | kFontBold | kFontItalic},
      {"<b><b>y</b>x</b>", kFontSummary | kFontBold},  // nesting is counted
      {"<b>y</b>x", kFontSummary},
      {"</b></i>x", kFontSummary},                      // stray ends undo nothing
      {"<b/>x", kFontSummary},                          // a self-closed b holds nothing
      {"<u>x</u>", kFontSummary},                       // not one of the body's tags
      {"<a name=\"anchor\">x</a>", kFontSummary},       // an anchor is no link
  };
  // Each row compares the whole font value, so an extra flag fails the row as surely as a missing
  // one.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    LayOut(row.html);
    const DisplayOp* x = TextOp(list_, "x");
    ASSERT_NE(x, nullptr) << Lines(list_);
    EXPECT_EQ(FontAt(list_, x), row.font);
  }
}

TEST_F(BodyLayout, BreaksBlanksAndIndentsMoveThePen) {
  struct Row {
    const char* html;
    const char* text;
    QPoint at;
  };
  const std::vector<Row> rows = {
      {"a<br>b", "b", {10, 35}},
      {"a<br><br>b", "b", {10, 50}},                 // breaks add up
      {"a<br>\n<br>b", "b", {10, 50}},               // even with a blank between them
      {"<br><br>a", "a", {10, 20}},                  // breaks before anything drawn: ignored
      {"<p>a</p>\n<p>b</p>", "b", {10, 35}},         // the blank between paragraphs is no indent
      {"<ul><li>a</li><li>b</li></ul>", "a", {10, 20}},
      {"<ul><li>a</li><li>b</li></ul>", "b", {10, 35}},
      {"<b>a</b> <i>b</i>", "b", {10 + 7 + 6, 20}},  // a pending blank
      {"a<blockquote>b</blockquote>c", "b", {20, 35}},
      {"a<blockquote>b</blockquote>c", "c", {10, 50}},
      {"<blockquote><blockquote>a</blockquote></blockquote>", "a", {30, 20}},
      {"a<table><tr><td>b</td></tr><tr><td>c</td></tr></table>", "c", {10, 35}},
      {"<pre>x  y\n  z</pre>", "x  y", {10, 20}},    // pre keeps blanks and line ends
      {"<pre>x  y\n  z</pre>", "  z", {10, 35}},
      {"a<style>p { color: red }</style>b", "b", {16, 20}},
      {"a<script>document.write('x')</script>b", "b", {16, 20}},
      {"a<!-- hidden -->b", "b", {16, 20}},
      {"a  \n\t b", "a b", {10, 20}},
  };
  // In the rows above, a bold "a" is 7 pixels and the blank after it 6. Each blockquote indents 10
  // pixels. Hidden style, script and comment content leaves "b" right after the 6-pixel "a", at x
  // 16.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    LayOut(row.html);
    const DisplayOp* op = TextOp(list_, row.text);
    ASSERT_NE(op, nullptr) << Lines(list_);
    EXPECT_EQ(op->rect.topLeft(), row.at);
  }
}

TEST_F(BodyLayout, HostileBodiesStayInsideTheirBoundsAndTheLimit) {
  // Builds the hostile bodies by concatenating piece times times.
  auto repeat = [](const std::string& piece, int times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  std::string words;
  while (words.size() < 300000) words += "lorem ipsum dolor sit amet consectetur ";
  struct Row {
    const char* name;
    std::string html;
  };
  const std::vector<Row> rows = {
      {"deeply nested", repeat("<b><i><a href=\"u\">", 30000) + "deep text"},
      {"unbalanced ends", repeat("</b></i></a></blockquote></pre>", 20000) + "text"},
      {"quotes nested past the width", repeat("<blockquote>", 20000) + "quoted text"},
      {"a flood of breaks", "a" + repeat("<br>", 100000) + "b"},
      {"enormous text", words},
      {"enormous pictures", "<img src=\"a.png\" width=\"99999999\" height=\"99999999\">"
                            "<img src=\"b.png\" width=\"10\" height=\"99999999\">after"},
      {"a link around everything", "<a href=\"u\">" + words.substr(0, 60000)},
      {"unterminated tag", "text <img src=\"a.png\" width=\"40\" height"},
      {"entities", repeat("&amp;&#xFFFF;&#1114112;&bogus;", 5000)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int lowest = LayOut(row.html);
    EXPECT_GE(lowest, kFrame.top);
    // The lowest y may pass the frame's top plus kBodyHeightLimit by at most (1 << 15) + 4.
    EXPECT_LE(lowest, kFrame.top + kBodyHeightLimit + (1 << 15) + 4);
    // Only text and image operations are checked for position. Every one must lie right of the
    // frame's left edge, below its top and above the returned lowest y. Only pictures are also
    // held to the right edge.
    for (const DisplayOp& op : list_.ops()) {
      if (op.kind != DisplayOpKind::kText && op.kind != DisplayOpKind::kImage) continue;
      EXPECT_GE(op.rect.x(), kFrame.left);
      EXPECT_GE(op.rect.y(), kFrame.top);
      EXPECT_LE(op.rect.y() + op.rect.height(), lowest);
      if (op.kind == DisplayOpKind::kImage) {
        EXPECT_LE(op.rect.x() + op.rect.width(), kFrame.right);
      }
    }
  }
  // Quotes indent at most half the width.
  LayOut(repeat("<blockquote>", 20000) + "quoted");
  // 20000 nested quotes would indent 200000 pixels; the cap at half the 200-pixel width puts the
  // text at 10 + 100.
  EXPECT_EQ(TextOp(list_, "quoted")->rect.x(), 10 + 100);
  // The text of an enormous body stops at the limit; measuring stayed linear.
  measurer_.measuredUnits = 0;
  LayOut(words + words + words);
  // Three copies are about 900000 characters; measuring stays under 20 units per character, so the
  // work grows linearly with the body. The last drawn line starts no lower than top +
  // kBodyHeightLimit.
  EXPECT_LT(measurer_.measuredUnits, 20 * static_cast<int64_t>(3 * words.size()));
  EXPECT_LE(TextOps(list_).back()->rect.y(), kFrame.top + kBodyHeightLimit);
}

}  // namespace
}  // namespace nubrel
