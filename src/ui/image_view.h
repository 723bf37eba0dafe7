// The picture viewer control ("NubrelImageView"): one picture, zoomed in steps of 25, 50, 100,
// 200 and 400 percent, centred on a light grey ground while it is smaller than the control and
// scrolled (pen drags, arrow keys, the wheel) while it is larger. A small picture opens enlarged
// up to four times; one as large as the control opens at 100%. A double tap or Enter doubles the
// zoom, and 400% goes round to 25%. Only the visible part of the picture is drawn; from 200% on
// every picture pixel is a square of whole screen pixels.
//
// Scrolling follows the device's scroll bars: in each direction the range is the picture's size
// at the zoom and the page is the control's size plus 1, so the position runs from 0 to the
// picture's size minus the control's; a line is a tenth of the control's size, a page nine
// tenths. Thin bars along the right and bottom edges show the position while it can change.
// Interface thread only.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QWidget>

namespace nubrel {

inline constexpr int kImageZoomSteps[] = {25, 50, 100, 200, 400};

// The zoom a picture opens at in a control of `window` size: 400, halved while it is above 100
// and the picture at that zoom is at least as wide and at least as high as the control.
int InitialImageZoom(QSize picture, QSize window);
// The zoom after a double tap or Enter: doubled, 400 going round to 25.
int NextImageZoom(int zoom);

class ImageView : public QWidget {
 public:
  explicit ImageView(QWidget* parent = nullptr);

  // Shows the picture (the view keeps a copy; pixmaps share their data) at the zoom
  // InitialImageZoom chooses for the control's present size, scrolled to the top left; returns
  // the zoom. A null picture shows the grey ground.
  int ShowPicture(const QPixmap& picture);
  // Sets one of kImageZoomSteps (anything else changes nothing; false) and sets the scroll
  // ranges again: the positions stay where they were as far as the new ranges allow.
  bool SetZoom(int percent);
  // A double tap or Enter.
  void StepZoom();

  int zoom() const { return zoom_; }
  const QPixmap& picture() const { return picture_; }
  // The picture's size at the zoom.
  QSize ZoomedSize() const;
  // The scroll position (left, top) and its largest values; 0 in a direction without scrolling.
  QPoint ScrollPosition() const { return scroll_; }
  QPoint MaximumScroll() const;
  // Where the picture is centred while it is smaller than the control (0 otherwise).
  QPoint Margins() const;

  // The scroll requests of each direction, as the scroll bars and keys send them.
  enum class ScrollRequest { kLineBack, kLineForward, kPageBack, kPageForward, kTo, kStart, kEnd };
  // Moves in one direction; kTo goes to `position` (the thumb's position). The result is held
  // to the range.
  void Scroll(Qt::Orientation direction, ScrollRequest request, int position = 0);
  // Moves both ways by the given amounts (a drag: the picture follows the pen), held to the
  // ranges.
  void ScrollBy(int dx, int dy);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void SetRanges();
  void ScrollTo(QPoint position);
  // The picture at a zoom below 100%, scaled smoothly once per zoom.
  const QPixmap& Reduced();

  QPixmap picture_;
  int zoom_ = 100;
  QPoint scroll_;
  QPixmap reduced_;
  int reducedZoom_ = 0;
  QPoint lastPen_;
  bool penDown_ = false;
};

}  // namespace nubrel
