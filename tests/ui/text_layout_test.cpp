// Text in rows: preparation, the break rules of wrapped text, single-line text with "...", and
// the bound on the work a huge text costs. Measured with the fixed measurer (summary and title
// characters 6 pixels wide, 7 bold; lines 15 high).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf.h"
#include "ui/text_layout.h"
#include "ui/layout_test_support.h"

namespace nubrel {
namespace {

using testing::FixedMeasurer;
using testing::Lines;
using testing::TextOps;
using testing::Utf8;

std::u16string U(const std::string& text) { return platform::FromUtf8(text); }

TEST(TextPreparation, DropsTagsDecodesEntitiesAndCollapsesBlanks) {
  struct Row {
    const char* html;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"Plain title", "Plain title"},
      {"  spaced \t\r\n  out \n", "spaced out"},
      {"<b>Bold</b> and <a href=\"x\">linked</a>", "Bold and linked"},
      {"Caf&eacute; &amp; bar", "Caf\xC3\xA9 & bar"},
      {"&#65;&#x42;&#x43; &lt;tag&gt;", "ABC <tag>"},
      {"AT&T rocks", "AT&T rocks"},
      {"line<br>break", "linebreak"},
      {"<p>\n  Two\n</p>\n<p>paragraphs</p>", "Two paragraphs"},
      {"a<script>var x = '<b>';</script>b", "ab"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html);
    EXPECT_EQ(platform::ToUtf8(PrepareText(U(row.html))), row.text);
  }
}

TEST(WrappedText, BreaksAtTheLastOpportunityThatFits) {
  // Ten characters to a line.
  struct Row {
    const char* text;
    const char* lines;
  };
  const std::vector<Row> rows = {
      {"tiny", "tiny"},
      {"hello world foo", "hello|world foo"},
      {"hello     world", "hello|world"},                 // blanks at a line start are skipped
      {"well-known facts", "well-known|facts"},           // before a blank
      {"aaaa-bbbbbbbbb", "aaaa-|bbbbbbbbb"},              // after punctuation
      {"one,two,three,four", "one,two,|three,four"},
      {"path/to/somewhere", "path/to/|somewhere"},
      {"abc(defghijkl", "abc|(defghijkl"},                // before an opening bracket
      {"see[1]and[2]", "see[1]and|[2]"},
      {"x.yyyyyyyyyyy", "x.yyyyyyyy|yyy"},                // never after "."
      {"AT&Tcompanyname", "AT&Tcompan|yname"},            // never after "&"
      {"it's\"quoted\"words", "it's\"quote|d\"words"},    // never after ' or "
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghij|klmnopqrst|uvwxyz"},  // no opportunity
      {"ab cdefghijklmno", "ab|cdefghijkl|mno"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    FixedMeasurer measurer;
    DisplayList list;
    const WrappedTextResult result =
        WrappedText(list, measurer, U(row.text), kFontSummary, 0x123456, QRect(5, 7, 60, 0));
    EXPECT_EQ(Lines(list), row.lines);
    // Each line one text operation, one line height below the previous, at the left edge, as
    // wide as its characters.
    const auto lines = TextOps(list);
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i]->rect, QRect(5, 7 + 15 * static_cast<int>(i),
                                      6 * static_cast<int>(lines[i]->text.size()), 15));
    }
    EXPECT_EQ(result.lines, static_cast<int>(lines.size()));
    EXPECT_EQ(result.bottom, 7 + 15 * result.lines);
    EXPECT_EQ(result.lastLineRight, 5 + lines.back()->rect.width());
    EXPECT_EQ(list[0].kind, DisplayOpKind::kFont);
    EXPECT_EQ(list[0].color, 0x123456u);
  }
}

TEST(WrappedText, NeverSplitsASurrogatePair) {
  FixedMeasurer measurer;
  DisplayList list;
  // Nine letters and a face: the tenth character is a pair, and the line holds 10 characters.
  const std::u16string text = u"abcdefghi\U0001F600xyz";
  WrappedText(list, measurer, text, kFontSummary, 0, QRect(0, 0, 60, 0));
  EXPECT_EQ(Lines(list), "abcdefghi\xF0\x9F\x98\x80|xyz");
  DisplayList narrow;
  WrappedText(narrow, measurer, text, kFontSummary, 0, QRect(0, 0, 57, 0));  // 9 characters
  EXPECT_EQ(Lines(narrow), "abcdefghi|\xF0\x9F\x98\x80xyz");
}

TEST(SingleLineText, ShortensWithDotsToFitTheSpace) {
  struct Row {
    const char* text;
    int space;
    const char* drawn;  // "" for nothing
  };
  const std::vector<Row> rows = {
      {"abcdefghij", 60, "abcdefghij"},   // fits exactly: no dots
      {"abcdefghij", 59, "abcdef..."},    // 54 wide; "abcdefg..." would be 60
      {"abc defghij", 48, "abc d..."},    // exactly 48
      {"abc defghij", 42, "abc..."},      // the blank before the dots goes
      {"abcdefghij", 10, "."},            // not even the dots fit
      {"abcdefghij", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " in " + std::to_string(row.space));
    FixedMeasurer measurer;
    DisplayList list;
    const int width =
        SingleLineText(list, measurer, U(row.text), kFontTitle, 0, QRect(3, 4, row.space, 15));
    EXPECT_EQ(Lines(list), row.drawn);
    EXPECT_LE(width, row.space);
    if (const auto ops = TextOps(list); !ops.empty()) {
      EXPECT_EQ(ops[0]->rect, QRect(3, 4, width, 15));
      EXPECT_EQ(width, measurer.Width(kFontTitle, ops[0]->text.toStdU16String()));
    }
  }
}

TEST(SingleLineText, AHundredThousandCharacterTitleCostsWhatADrawnLineCosts) {
  FixedMeasurer measurer;
  DisplayList list;
  const std::u16string title(100000, u'w');
  const int width = SingleLineText(list, measurer, title, kFontTitle, 0, QRect(0, 0, 400, 15));
  ASSERT_EQ(TextOps(list).size(), 1u);
  EXPECT_TRUE(TextOps(list)[0]->text.endsWith(QStringLiteral("...")));
  EXPECT_LE(width, 400);
  EXPECT_GT(width, 400 - 6);  // one more character would not have fitted
  // A line holds 66 characters: the probes measure a few hundred, never the whole title.
  EXPECT_LT(measurer.measuredUnits, 3000);
}

TEST(WrappedText, AHugeTextCostsInProportionToItsLength) {
  FixedMeasurer measurer;
  DisplayList list;
  std::u16string text;
  while (text.size() < 100000) text += u"lorem ipsum dolor sit amet, ";
  const WrappedTextResult result =
      WrappedText(list, measurer, text, kFontSummary, 0, QRect(0, 0, 300, 0));
  EXPECT_GT(result.lines, 100000 / 50);
  EXPECT_LT(measurer.measuredUnits, 20 * static_cast<int64_t>(text.size()));
  // Nothing was lost or doubled: the lines and the blanks between them make the text again.
  std::string joined;
  for (const DisplayOp* op : TextOps(list)) {
    if (!joined.empty()) joined += " ";
    joined += Utf8(op->text);
  }
  std::string expected = platform::ToUtf8(text);
  while (!joined.empty() && joined.back() == ' ') joined.pop_back();
  while (!expected.empty() && expected.back() == ' ') expected.pop_back();
  EXPECT_TRUE(joined == expected) << "the lines lost or doubled text";
}

TEST(FitLine, MidLineWithoutAnOpportunityMovesDownInsteadOfSplitting) {
  FixedMeasurer measurer;
  const std::u16string word = u"unbreakable";
  const LineFit midLine = FitLine(measurer, kFontSummary, word, 30, false);
  EXPECT_TRUE(midLine.moveDown);
  EXPECT_EQ(midLine.next, 0u);
  const LineFit lineStart = FitLine(measurer, kFontSummary, word, 30, true);
  EXPECT_FALSE(lineStart.moveDown);
  EXPECT_EQ(lineStart.length, 5u);
  // Narrower than one character: one character all the same, so every line makes progress.
  const LineFit sliver = FitLine(measurer, kFontSummary, word, 2, true);
  EXPECT_EQ(sliver.length, 1u);
  EXPECT_EQ(sliver.next, 1u);
}

}  // namespace
}  // namespace nubrel
