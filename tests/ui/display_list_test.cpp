// The display list: a font operation only when the font or colour changes, owned copies, hit
// testing in order over the tap areas only, and one region over many rectangles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/display_list.h"

namespace nubrel {
namespace {

TEST(DisplayListTest, AddsAFontOperationOnlyWhenFontOrColourChanges) {
  DisplayList list;
  // The first selection always adds a font operation, because nothing is selected yet.
  list.SelectFont(kFontTitle, 0x10);
  list.AddText(QRect(0, 0, 10, 10), u"a");
  list.SelectFont(kFontTitle, 0x10);  // the same: nothing added
  list.AddText(QRect(0, 10, 10, 10), u"b");
  list.SelectFont(kFontTitle, 0x20);  // another colour
  list.SelectFont(kFontTitle | kFontBold, 0x20);  // another class
  list.SelectFont(kFontTitle | kFontBold, 0x20);
  std::vector<DisplayOpKind> kinds;
  for (const DisplayOp& op : list.ops()) kinds.push_back(op.kind);
  // The repeats after "a" and at the end add nothing; the colour change and the added bold flag
  // each add one operation, giving Font, Text, Text, Font, Font.
  EXPECT_EQ(kinds, (std::vector<DisplayOpKind>{DisplayOpKind::kFont, DisplayOpKind::kText,
                                               DisplayOpKind::kText, DisplayOpKind::kFont,
                                               DisplayOpKind::kFont}));
  list.Clear();
  EXPECT_TRUE(list.empty());
  // Clear also forgets the last font, so selecting the same font again adds an operation.
  list.SelectFont(kFontTitle | kFontBold, 0x20);  // after Clear, the first always counts
  EXPECT_EQ(list.size(), 1u);
}

TEST(DisplayListTest, KeepsItsOwnCopiesOfTextsAndAddresses) {
  DisplayList list;
  std::u16string text = u"words";
  std::u16string address = u"http://example.com/";
  list.AddText(QRect(), text);
  list.AddBodyArea(QRegion(0, 0, 5, 5), kHitHyperlink, address);
  // Changing the caller's strings after they are added must leave the list's own copies unchanged.
  text.assign(u"XXXXX");
  address.assign(u"changed");
  EXPECT_EQ(list[0].text, QStringLiteral("words"));
  EXPECT_EQ(list[1].text, QStringLiteral("http://example.com/"));
}

TEST(DisplayListTest, HitTestingFindsTheFirstTapAreaInOrder) {
  DisplayList list;
  // Its rect covers every point below, yet HitTest skips text operations.
  list.AddText(QRect(0, 0, 100, 100), u"text is no tap area");
  list.AddStateIconArea(QRegion(0, 0, 20, 26));
  list.AddBodyArea(QRegion(10, 10, 50, 50), kHitImage, u"pic");
  list.AddBodyArea(QRegion(10, 10, 80, 80), kHitHyperlink, u"link");
  list.AddEnclosureArea(QRegion(200, 0, 20, 20), u"enc");
  list.AddWebPageArea(QRegion(300, 0, 20, 20));
  struct Row {
    QPoint point;
    int index;
    int kind;
  };
  // (15,15) lies in both the state icon and the image area; the icon comes first and wins. (95,95)
  // lies only inside the text rect and (250,5) between two areas, so both give -1.
  const std::vector<Row> rows = {
      {{5, 5}, 1, kHitStateIcon},  {{15, 15}, 1, kHitStateIcon}, {{30, 30}, 2, kHitImage},
      {{70, 70}, 3, kHitHyperlink}, {{205, 5}, 4, kHitEnclosure}, {{305, 5}, 5, kHitWebPage},
      {{95, 95}, -1, 0},           {{250, 5}, -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.point.x()) + "," + std::to_string(row.point.y()));
    const int hit = list.HitTest(row.point);
    EXPECT_EQ(hit, row.index);
    if (hit >= 0) {
      // HitKindOf gives the kind of the operation found at that index.
      EXPECT_EQ(DisplayList::HitKindOf(list[static_cast<size_t>(hit)]), row.kind);
    }
  }
}

TEST(DisplayListTest, UniteRectsCoversEveryRectangleAndNothingElse) {
  std::vector<QRect> rects;
  // Each 15-pixel line starts at y = line × 15, so no two rectangles overlap; x runs from 5 to 11,
  // so the lines do not merge into one rectangle.
  for (int line = 0; line < 1001; ++line) rects.emplace_back(5 + line % 7, line * 15, 100, 15);
  rects.emplace_back(120, 0, 30, 15);  // a second run on the first line
  const QRegion region = UniteRects(rects);
  int64_t area = 0;
  for (const QRect& part : region) area += static_cast<int64_t>(part.width()) * part.height();
  // The areas add up only because nothing overlaps: 1001 × 100 × 15 + 30 × 15 = 1,501,950.
  EXPECT_EQ(area, 1001 * 100 * 15 + 30 * 15);
  for (const QRect& rect : rects) EXPECT_TRUE(region.contains(rect));
  // The first line covers x 5 to 104 and the second run starts at 120, so x 110 lies in the gap.
  EXPECT_FALSE(region.contains(QPoint(110, 5)));  // the gap between the two runs
  // No rectangles give an empty region.
  EXPECT_TRUE(UniteRects({}).isEmpty());
}

}  // namespace
}  // namespace nubrel
