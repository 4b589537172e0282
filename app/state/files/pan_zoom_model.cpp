#include "state/files/pan_zoom_model.h"

#include <algorithm>
#include <cmath>

namespace vessa {

namespace {

constexpr double kZoomStep = 1.25;
// Up to 2 % past the fitted size still counts as fitted, so a pinch that
// lands just short of 1 does not keep the pages from turning.
constexpr double kZoomedPast = 1.02;
// A drag turns the page after a quarter of the view, or 120 px in a wide one.
constexpr double kSwipeFraction = 0.25;
constexpr double kSwipeMostPx = 120;

}  // namespace

PanZoomModel::PanZoomModel(double minScale, double maxScale) : minScale_(minScale), maxScale_(maxScale) {
  scale_ = std::clamp(1.0, minScale_, maxScale_);
}

void PanZoomModel::setViewport(double width, double height) {
  viewWidth_ = std::max(0.0, width);
  viewHeight_ = std::max(0.0, height);
  clampPan();
}

void PanZoomModel::setContent(double width, double height) {
  contentWidth_ = std::max(0.0, width);
  contentHeight_ = std::max(0.0, height);
  clampPan();
}

void PanZoomModel::setLimits(double minScale, double maxScale) {
  minScale_ = minScale;
  maxScale_ = std::max(minScale, maxScale);
  scale_ = std::clamp(scale_, minScale_, maxScale_);
  clampPan();
}

bool PanZoomModel::zoomedIn() const { return scale_ > kZoomedPast; }

void PanZoomModel::zoomBy(double factor, double focusX, double focusY) {
  if (!(factor > 0) || !std::isfinite(factor)) return;
  const double next = std::clamp(scale_ * factor, minScale_, maxScale_);
  const double applied = next / scale_;
  // The offset of the focus from the picture's centre grows with the scale.
  const double centreX = viewWidth_ / 2 + panX_;
  const double centreY = viewHeight_ / 2 + panY_;
  panX_ += (centreX - focusX) * (applied - 1);
  panY_ += (centreY - focusY) * (applied - 1);
  scale_ = next;
  clampPan();
}

void PanZoomModel::zoomIn() { zoomBy(kZoomStep, viewWidth_ / 2, viewHeight_ / 2); }
void PanZoomModel::zoomOut() { zoomBy(1 / kZoomStep, viewWidth_ / 2, viewHeight_ / 2); }

void PanZoomModel::reset() {
  scale_ = std::clamp(1.0, minScale_, maxScale_);
  panX_ = 0;
  panY_ = 0;
}

void PanZoomModel::panBy(double dx, double dy) {
  panX_ += dx;
  panY_ += dy;
  clampPan();
}

double PanZoomModel::fitScale() const {
  if (contentWidth_ <= 0 || contentHeight_ <= 0) return 0;
  return std::min(viewWidth_ / contentWidth_, viewHeight_ / contentHeight_);
}

void PanZoomModel::clampPan() {
  const double fit = fitScale() * scale_;
  const double spareX = std::max(0.0, (contentWidth_ * fit - viewWidth_) / 2);
  const double spareY = std::max(0.0, (contentHeight_ * fit - viewHeight_) / 2);
  panX_ = std::clamp(panX_, -spareX, spareX);
  panY_ = std::clamp(panY_, -spareY, spareY);
}

PanZoomModel::Rect PanZoomModel::pictureRect() const {
  const double fit = fitScale() * scale_;
  if (fit <= 0) return {};
  const double width = contentWidth_ * fit;
  const double height = contentHeight_ * fit;
  return {viewWidth_ / 2 + panX_ - width / 2, viewHeight_ / 2 + panY_ - height / 2, width, height};
}

SwipeableGalleryModel::SwipeableGalleryModel(std::size_t pageCount, std::size_t initialPage)
    : pageCount_(pageCount), page_(pageCount == 0 ? 0 : std::min(initialPage, pageCount - 1)) {}

bool SwipeableGalleryModel::next() {
  if (page_ + 1 >= pageCount_) return false;
  ++page_;
  return true;
}

bool SwipeableGalleryModel::previous() {
  if (page_ == 0) return false;
  --page_;
  return true;
}

bool SwipeableGalleryModel::endDrag(double dx, double width) {
  const double needed = std::min(std::max(0.0, width) * kSwipeFraction, kSwipeMostPx);
  if (std::abs(dx) < std::max(needed, 1.0)) return false;
  // Dragging leftwards brings in the page to the right.
  return dx < 0 ? next() : previous();
}

}  // namespace vessa
