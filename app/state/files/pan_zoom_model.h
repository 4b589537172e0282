#pragma once

#include <cstddef>

namespace vessa {

// Where a picture sits in a view the user zooms and pans: fitted inside the
// view at scale 1, the scale kept between the limits, the pan kept so the
// picture never leaves more of the view empty than it has to.
class PanZoomModel {
 public:
  PanZoomModel(double minScale, double maxScale);

  struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
  };

  void setViewport(double width, double height);
  void setContent(double width, double height);
  void setLimits(double minScale, double maxScale);

  double scale() const { return scale_; }
  double minScale() const { return minScale_; }
  double maxScale() const { return maxScale_; }
  double panX() const { return panX_; }
  double panY() const { return panY_; }
  // More than 2 % past the fitted size: a drag moves the picture rather than
  // the page.
  bool zoomedIn() const;

  // Multiplies the scale, keeping the picture's point under (focusX, focusY)
  // of the view in place.
  void zoomBy(double factor, double focusX, double focusY);
  // About the view's centre, one step.
  void zoomIn();
  void zoomOut();
  void reset();
  void panBy(double dx, double dy);

  // Where the picture is painted in the view; empty before both sizes.
  Rect pictureRect() const;

 private:
  double fitScale() const;
  void clampPan();

  double minScale_;
  double maxScale_;
  double scale_ = 1;
  double panX_ = 0;
  double panY_ = 0;
  double viewWidth_ = 0;
  double viewHeight_ = 0;
  double contentWidth_ = 0;
  double contentHeight_ = 0;
};

// The page a swipeable gallery shows and how keys and drags move it.
class SwipeableGalleryModel {
 public:
  // `initialPage` is clamped to the pages there are.
  SwipeableGalleryModel(std::size_t pageCount, std::size_t initialPage);

  std::size_t pageCount() const { return pageCount_; }
  std::size_t page() const { return page_; }
  // False when already at that end.
  bool next();
  bool previous();
  // A horizontal drag ended after moving `dx` across a view `width` wide:
  // far enough, it turns the page against the drag; true when it did.
  bool endDrag(double dx, double width);

 private:
  std::size_t pageCount_;
  std::size_t page_;
};

}  // namespace vessa
