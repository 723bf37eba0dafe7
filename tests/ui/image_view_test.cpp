// The picture viewer: the zoom it opens at, the zoom steps, the scroll ranges and their clamps
// under every kind of scroll request (keys, drags, the wheel), and what it paints where (margins,
// whole-pixel enlargement aligned to the scroll position).
#include "ui/image_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <string>

namespace nubrel {
namespace {

const QSize kDevice(240, 268);  // the content area of a 240 x 320 screen

// Every pixel different: red = x, green = y.
QPixmap Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
  }
  return QPixmap::fromImage(image);
}

QPixmap Solid(int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(QColor(20, 90, 200));
  return pixmap;
}

// ---- The zoom ----

TEST(ImageViewTest, APictureOpensEnlargedUntilItFillsTheWindowBothWays) {
  struct Row {
    QSize picture;
    int zoom;
  };
  const Row rows[] = {
      {{50, 50}, 400},    // 200 x 200 fits inside
      {{100, 100}, 200},  // 400 x 400 would fill it: halved once
      {{300, 300}, 100},  // never below 100
      {{60, 67}, 200},    // exactly the window at 400: halved
      {{59, 67}, 400},    // one pixel narrower at 400: kept
      {{1000, 10}, 400},  // wider than the window but far from as high: kept
      {{2000, 2000}, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.picture.width()) + "x" + std::to_string(row.picture.height()));
    EXPECT_EQ(InitialImageZoom(row.picture, kDevice), row.zoom);
    ImageView view;
    view.resize(kDevice);
    EXPECT_EQ(view.ShowPicture(Solid(row.picture.width(), row.picture.height())), row.zoom);
    EXPECT_EQ(view.ScrollPosition(), QPoint(0, 0));
  }
}

TEST(ImageViewTest, DoublingGoesRoundFrom400To25AndOnlyTheFiveStepsAreTaken) {
  EXPECT_EQ(NextImageZoom(25), 50);
  EXPECT_EQ(NextImageZoom(50), 100);
  EXPECT_EQ(NextImageZoom(100), 200);
  EXPECT_EQ(NextImageZoom(200), 400);
  EXPECT_EQ(NextImageZoom(400), 25);

  ImageView view;
  view.resize(kDevice);
  view.ShowPicture(Solid(50, 50));
  ASSERT_EQ(view.zoom(), 400);
  // Enter and a double tap each step once.
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(view.zoom(), 25);
  QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(view.zoom(), 50);
  EXPECT_FALSE(view.SetZoom(75));
  EXPECT_FALSE(view.SetZoom(0));
  EXPECT_EQ(view.zoom(), 50);
  EXPECT_TRUE(view.SetZoom(200));
  EXPECT_EQ(view.ZoomedSize(), QSize(100, 100));
}

// ---- Ranges and margins ----

TEST(ImageViewTest, MarginsCentreASmallPictureAndOnlyALargerOneScrolls) {
  ImageView view;
  view.resize(kDevice);
  view.ShowPicture(Solid(50, 50));  // 200 x 200 at 400%
  EXPECT_EQ(view.Margins(), QPoint((240 - 200 + 1) / 2, (268 - 200 + 1) / 2));
  EXPECT_EQ(view.MaximumScroll(), QPoint(0, 0));
  view.ScrollBy(30, 30);
  EXPECT_EQ(view.ScrollPosition(), QPoint(0, 0));

  view.ShowPicture(Solid(300, 150));  // 100%: wider than the window, not as high
  EXPECT_EQ(view.zoom(), 100);
  EXPECT_EQ(view.Margins(), QPoint(0, (268 - 150 + 1) / 2));
  EXPECT_EQ(view.MaximumScroll(), QPoint(300 - 240, 0));
}

TEST(ImageViewTest, EveryScrollRequestIsHeldToTheRange) {
  ImageView view;
  view.resize(kDevice);
  view.ShowPicture(Solid(400, 500));  // 100%: range 0..160 across, 0..232 down
  ASSERT_EQ(view.MaximumScroll(), QPoint(160, 232));
  using R = ImageView::ScrollRequest;
  struct Step {
    const char* name;
    Qt::Orientation direction;
    R request;
    int position;
    QPoint expected;
  };
  // A line is a tenth of the window (24 across, 26 down), a page nine tenths (216, 241).
  const Step steps[] = {
      {"line right", Qt::Horizontal, R::kLineForward, 0, {24, 0}},
      {"line down", Qt::Vertical, R::kLineForward, 0, {24, 26}},
      {"page right, held at the end", Qt::Horizontal, R::kPageForward, 0, {160, 26}},
      {"page down, held at the end", Qt::Vertical, R::kPageForward, 0, {160, 232}},
      {"line up", Qt::Vertical, R::kLineBack, 0, {160, 206}},
      {"page left, held at 0", Qt::Horizontal, R::kPageBack, 0, {0, 206}},
      {"thumb to 100", Qt::Horizontal, R::kTo, 100, {100, 206}},
      {"thumb past the end", Qt::Horizontal, R::kTo, 5000, {160, 206}},
      {"thumb before the start", Qt::Vertical, R::kTo, -40, {160, 0}},
      {"bottom", Qt::Vertical, R::kEnd, 0, {160, 232}},
      {"top", Qt::Vertical, R::kStart, 0, {160, 0}},
      {"left edge", Qt::Horizontal, R::kStart, 0, {0, 0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    view.Scroll(step.direction, step.request, step.position);
    EXPECT_EQ(view.ScrollPosition(), step.expected);
  }
}

TEST(ImageViewTest, KeysDragsAndTheWheelScrollTheSameWay) {
  ImageView view;
  view.resize(kDevice);
  view.ShowPicture(Solid(400, 500));
  QTest::keyClick(&view, Qt::Key_Right);
  QTest::keyClick(&view, Qt::Key_Down);
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.ScrollPosition(), QPoint(24, 52));
  QTest::keyClick(&view, Qt::Key_Left);
  QTest::keyClick(&view, Qt::Key_Left);  // held at 0
  QTest::keyClick(&view, Qt::Key_Up);
  EXPECT_EQ(view.ScrollPosition(), QPoint(0, 26));

  // The picture follows the pen while it moves and when it is lifted.
  auto send = [&view](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), view.mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, {});
    QApplication::sendEvent(&view, &event);
  };
  send(QEvent::MouseButtonPress, {150, 150}, Qt::LeftButton);
  send(QEvent::MouseMove, {130, 140}, Qt::LeftButton);
  EXPECT_EQ(view.ScrollPosition(), QPoint(20, 36));
  send(QEvent::MouseButtonRelease, {100, 100}, Qt::NoButton);
  EXPECT_EQ(view.ScrollPosition(), QPoint(50, 76));
  // A drag past the edges stops there; moves without the pen down do nothing.
  send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {230, 260}, Qt::NoButton);
  EXPECT_EQ(view.ScrollPosition(), QPoint(0, 0));
  send(QEvent::MouseMove, {0, 0}, Qt::NoButton);
  EXPECT_EQ(view.ScrollPosition(), QPoint(0, 0));

  // One wheel notch is a line.
  QWheelEvent wheel(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &wheel);
  EXPECT_EQ(view.ScrollPosition(), QPoint(0, 52));
}

TEST(ImageViewTest, ZoomingKeepsThePositionAsFarAsTheNewRangeAllows) {
  ImageView view;
  view.resize(kDevice);
  view.show();  // resized while shown, as in its dialog
  view.ShowPicture(Solid(400, 500));
  view.Scroll(Qt::Horizontal, ImageView::ScrollRequest::kTo, 100);
  view.Scroll(Qt::Vertical, ImageView::ScrollRequest::kTo, 200);
  view.SetZoom(200);  // 800 x 1000: both positions still inside
  EXPECT_EQ(view.ScrollPosition(), QPoint(100, 200));
  view.SetZoom(50);  // 200 x 250: smaller than the window, nothing to scroll
  EXPECT_EQ(view.ScrollPosition(), QPoint(0, 0));
  EXPECT_EQ(view.Margins(), QPoint(20, 9));
  // A smaller window after the zoom: the range follows.
  view.SetZoom(100);
  view.Scroll(Qt::Vertical, ImageView::ScrollRequest::kEnd);
  view.resize(240, 400);
  EXPECT_EQ(view.ScrollPosition(), QPoint(0, 100));
}

// ---- Painting ----

TEST(ImageViewTest, FromTwoHundredPercentEachPixelIsAWholeSquareAlignedToTheScroll) {
  ImageView view;
  view.resize(kDevice);
  view.ShowPicture(Pattern(100, 100));  // opens at 200%
  ASSERT_EQ(view.zoom(), 200);
  view.SetZoom(400);
  view.Scroll(Qt::Horizontal, ImageView::ScrollRequest::kTo, 3);
  view.Scroll(Qt::Vertical, ImageView::ScrollRequest::kTo, 5);
  const QImage shot = view.grab().toImage();
  struct Probe {
    QPoint screen;
    QPoint picture;
  };
  // Screen x shows picture pixel (x + 3) / 4, screen y (y + 5) / 4.
  const Probe probes[] = {{{0, 0}, {0, 1}},     {{1, 0}, {1, 1}},     {{4, 2}, {1, 1}},
                          {{5, 3}, {2, 2}},     {{200, 100}, {50, 26}}, {{239, 267}, {60, 68}}};
  for (const Probe& probe : probes) {
    SCOPED_TRACE(std::to_string(probe.screen.x()) + "," + std::to_string(probe.screen.y()));
    EXPECT_EQ(shot.pixel(probe.screen),
              qRgb(probe.picture.x(), probe.picture.y(), 128));
  }
}

TEST(ImageViewTest, TheGroundAroundASmallPictureIsLightGreyAndThePictureCentred) {
  ImageView view;
  view.resize(kDevice);
  view.ShowPicture(Pattern(10, 8));  // 400%: 40 x 32, margins 100 and 118
  const QImage shot = view.grab().toImage();
  const QRgb ground = qRgb(192, 192, 192);
  EXPECT_EQ(shot.pixel(0, 0), ground);
  EXPECT_EQ(shot.pixel(99, 118), ground);
  EXPECT_EQ(shot.pixel(100, 117), ground);
  EXPECT_EQ(shot.pixel(140, 150), ground);
  EXPECT_EQ(shot.pixel(100, 118), qRgb(0, 0, 128));
  EXPECT_EQ(shot.pixel(139, 149), qRgb(9, 7, 128));
  // Reduced: still centred, the picture's colours kept.
  view.SetZoom(25);  // 3 x 2 (the size rounds down)
  const QImage reduced = view.grab().toImage();
  EXPECT_EQ(view.Margins(), QPoint((240 - 2 + 1) / 2, (268 - 2 + 1) / 2));
  EXPECT_EQ(qBlue(reduced.pixel(view.Margins())), 128);
  EXPECT_EQ(reduced.pixel(view.Margins() - QPoint(1, 1)), ground);
}

}  // namespace
}  // namespace nubrel
