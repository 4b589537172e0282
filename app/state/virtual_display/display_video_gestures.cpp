#include "state/virtual_display/display_video_gestures.h"

#include <algorithm>
#include <cmath>

namespace vessa {
namespace {

constexpr DisplayEventTime kDoubleClickShortest{40};
constexpr DisplayEventTime kDoubleClickLongest{300};
constexpr double kDoubleClickDistance = 100;
// Below this the picture would be too small to aim at, so it keeps this
// height and may overflow the view's width instead.
constexpr double kSmallestContentHeight = 96;
constexpr double kDragSlop = 1;
constexpr double kLongPressDragDistance = 18;
constexpr double kSmallestZoom = 1;
constexpr double kLargestZoom = 5;
// Half a unit of slack so that rounding never makes a fitted picture pannable.
constexpr double kOverflowSlack = 0.5;

double distance(ViewPoint a, ViewPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

ViewPoint operator+(ViewPoint a, ViewPoint b) { return {a.x + b.x, a.y + b.y}; }
ViewPoint operator-(ViewPoint a, ViewPoint b) { return {a.x - b.x, a.y - b.y}; }

// An overflowing axis is held so the picture covers the view; a fitting one
// is centred, which keeps all of it in reach and is the identity at scale 1.
double limitTranslation(double translation, double viewExtent, double start, double extent, double scale) {
  if (extent * scale > viewExtent + kOverflowSlack) {
    return std::clamp(translation, viewExtent - extent * scale - start * scale, -start * scale);
  }
  return (viewExtent - extent * scale) / 2 - start * scale;
}

}  // namespace

double ViewportTransform::largestScale() const { return std::max(std::fabs(scaleX), std::fabs(scaleY)); }

ViewPoint ViewportTransform::toView(ViewPoint scene) const {
  return {scene.x * scaleX + translateX, scene.y * scaleY + translateY};
}

ViewPoint ViewportTransform::toScene(ViewPoint view) const {
  return {(view.x - translateX) / scaleX, (view.y - translateY) / scaleY};
}

int VdClickTracker::next(ViewPoint position, DisplayEventTime time) {
  if (lastTime_ && lastPosition_) {
    const auto since = time - *lastTime_;
    if (since >= kDoubleClickShortest && since <= kDoubleClickLongest &&
        distance(position, *lastPosition_) <= kDoubleClickDistance) {
      reset();
      return 2;
    }
  }
  lastTime_ = time;
  lastPosition_ = position;
  return 1;
}

void VdClickTracker::reset() {
  lastTime_.reset();
  lastPosition_.reset();
}

ViewRect displayContentRect(ViewSize view, double aspect) {
  if (!(aspect > 0) || !(view.width > 0) || !(view.height > 0)) return {};
  double width = view.width;
  double height = view.width / aspect;
  if (height > view.height) {
    height = view.height;
    width = view.height * aspect;
  }
  if (height >= kSmallestContentHeight) {
    return {(view.width - width) / 2, (view.height - height) / 2, width, height};
  }
  height = std::min(view.height, kSmallestContentHeight);
  return {0, (view.height - height) / 2, aspect * height, height};
}

DisplayVideoGestures::DisplayVideoGestures(ViewSize remoteSize, double aspect, DisplayTwoFingerMode twoFingerMode,
                                           DisplayGestureOutputs outputs)
    : remoteSize_(remoteSize), aspect_(aspect), twoFingerMode_(twoFingerMode), outputs_(std::move(outputs)) {}

void DisplayVideoGestures::setViewSize(ViewSize view) {
  if (view == view_) return;
  view_ = view;
  // A zoom made for the old size may no longer reach the edges of the new one.
  if (transform_ != ViewportTransform{}) setTransform(clampPan(transform_));
}

void DisplayVideoGestures::setTransform(const ViewportTransform& transform) {
  if (transform == transform_) return;
  transform_ = transform;
  if (outputs_.onTransformChanged) outputs_.onTransformChanged(transform_);
}

std::optional<ViewPoint> DisplayVideoGestures::normalise(ViewPoint view, bool clamp) const {
  const ViewRect rect = contentRect();
  if (!(rect.width > 0) || !(rect.height > 0)) return std::nullopt;
  const ViewPoint scene = transform_.toScene(view);
  if (!clamp && (scene.x < rect.left || scene.x >= rect.left + rect.width || scene.y < rect.top ||
                 scene.y >= rect.top + rect.height)) {
    return std::nullopt;
  }
  return ViewPoint{std::clamp((scene.x - rect.left) / rect.width, 0.0, 1.0),
                   std::clamp((scene.y - rect.top) / rect.height, 0.0, 1.0)};
}

void DisplayVideoGestures::send(const char* kind, ViewPoint normalised, std::int64_t n) {
  if (outputs_.onInput) outputs_.onInput({kind, normalised.x, normalised.y, n});
}

void DisplayVideoGestures::sendScroll(ViewPoint position, ViewPoint delta, bool finish) {
  const auto at = normalise(position, true);
  if (!at) return;
  // The unzoomed rectangle: a local zoom must not change the remote distance.
  const ViewRect rect = contentRect();
  const DisplayScrollStep step{at->x, at->y, delta.x * remoteSize_.width / rect.width,
                               delta.y * remoteSize_.height / rect.height, finish};
  if (outputs_.onScroll) outputs_.onScroll(step);
}

void DisplayVideoGestures::finishScroll(ViewPoint position) {
  if (!scrolling_) return;
  scrolling_ = false;
  const auto at = normalise(position, true);
  if (at && outputs_.onScroll) outputs_.onScroll({at->x, at->y, 0, 0, true});
}

void DisplayVideoGestures::transformViewport(ViewPoint focal, ViewPoint previousFocal, double factor) {
  const double scale = transform_.largestScale();
  const double next = std::clamp(factor * scale, kSmallestZoom, kLargestZoom);
  const bool overflow = contentRect().width > view_.width + kOverflowSlack;
  if (!(next > 1.001) && !overflow) {
    setTransform({});  // zooming back to 1 snaps home
    return;
  }
  const double ratio = next / scale;
  ViewportTransform moved{transform_.scaleX * ratio, transform_.scaleY * ratio,
                          ratio * (transform_.translateX - previousFocal.x) + focal.x,
                          ratio * (transform_.translateY - previousFocal.y) + focal.y};
  setTransform(clampPan(moved));
}

ViewportTransform DisplayVideoGestures::clampPan(ViewportTransform matrix) const {
  const ViewRect rect = contentRect();
  const double scale = matrix.largestScale();
  matrix.translateX = limitTranslation(matrix.translateX, view_.width, rect.left, rect.width, scale);
  matrix.translateY = limitTranslation(matrix.translateY, view_.height, rect.top, rect.height, scale);
  return matrix;
}

void DisplayVideoGestures::clearButtons() {
  leftHeld_ = false;
  rightHeld_ = false;
  rightDragging_ = false;
  leftCount_ = 1;
  leftPressAt_.reset();
  rightPressAt_.reset();
  rightPressNorm_.reset();
}

void DisplayVideoGestures::pointerDown(DisplayPointerKind kind, ViewPoint position, int buttons,
                                       DisplayEventTime time) {
  if (kind == DisplayPointerKind::touch) return;
  const auto at = normalise(position);
  if (!at) return;
  if (buttons & kDisplayPrimaryButton) {
    leftHeld_ = true;
    leftPressAt_ = position;
    leftCount_ = mouseClicks_.next(position, time);
    send("down", *at, leftCount_);
  }
  if (buttons & kDisplaySecondaryButton) {
    // Nothing is sent yet: only a release or a drag tells a click from a drag.
    rightHeld_ = true;
    rightDragging_ = false;
    rightPressAt_ = position;
    rightPressNorm_ = at;
  }
}

void DisplayVideoGestures::pointerMove(DisplayPointerKind kind, ViewPoint position) {
  if (kind == DisplayPointerKind::touch) return;
  const auto at = normalise(position);
  if (!at) return;
  if (leftHeld_ && leftPressAt_ && distance(position, *leftPressAt_) > kDragSlop) mouseClicks_.reset();
  if (rightHeld_ && !rightDragging_ && rightPressAt_ && distance(position, *rightPressAt_) > kDragSlop) {
    rightDragging_ = true;
    send("rdown", *rightPressNorm_);
  }
  send("move", *at);
}

void DisplayVideoGestures::pointerUp(DisplayPointerKind kind, ViewPoint position) {
  if (kind == DisplayPointerKind::touch) return;
  const auto at = normalise(position, true);
  if (!at) return;
  if (leftHeld_) {
    leftHeld_ = false;
    leftPressAt_.reset();
    send("up", *at, leftCount_);
  }
  if (rightHeld_) {
    rightHeld_ = false;
    send(rightDragging_ ? "rup" : "rclick", *at);
    rightDragging_ = false;
    rightPressAt_.reset();
    rightPressNorm_.reset();
  }
}

void DisplayVideoGestures::pointerCancel(DisplayPointerKind kind, ViewPoint position) {
  if (kind == DisplayPointerKind::touch) return;
  if (const auto at = normalise(position, true)) {
    if (leftHeld_) send("up", *at, leftCount_);
    if (rightHeld_ && rightDragging_) send("rup", *at);
  }
  clearButtons();
  mouseClicks_.reset();
}

void DisplayVideoGestures::pointerScroll(DisplayPointerKind kind, ViewPoint position, ViewPoint scrollDelta) {
  if (kind == DisplayPointerKind::touch) return;
  // A wheel scrolls against the sense of a drag; clamping lets it work over the letterbox.
  sendScroll(position, {-scrollDelta.x, -scrollDelta.y}, true);
}

void DisplayVideoGestures::panZoomStart(DisplayPointerKind kind, ViewPoint position) {
  if (kind == DisplayPointerKind::touch) return;
  padScale_ = 1;
  padFocal_ = position;
}

void DisplayVideoGestures::panZoomUpdate(DisplayPointerKind kind, ViewPoint position, ViewPoint panDelta,
                                         double scale) {
  if (kind == DisplayPointerKind::touch) return;
  if (twoFingerMode_ == DisplayTwoFingerMode::remote) {
    scrolling_ = true;
    sendScroll(position, panDelta, false);
    return;
  }
  const ViewPoint focal = padFocal_ + panDelta;
  transformViewport(focal, padFocal_, padScale_ > 0 ? scale / padScale_ : 1);
  padScale_ = scale;
  padFocal_ = focal;
}

void DisplayVideoGestures::panZoomEnd(DisplayPointerKind kind, ViewPoint position) {
  if (kind == DisplayPointerKind::touch) return;
  finishScroll(position);
}

void DisplayVideoGestures::tapUp(ViewPoint position, DisplayEventTime time) {
  const auto at = normalise(position);
  if (!at) return;
  send("click", *at, touchClicks_.next(position, time));
}

void DisplayVideoGestures::longPressStart(ViewPoint position) {
  touchClicks_.reset();
  pressOrigin_ = normalise(position);
  pressStartView_ = position;
  pressDragging_ = false;
}

void DisplayVideoGestures::longPressMove(ViewPoint position) {
  if (!pressOrigin_) return;
  if (!pressDragging_) {
    if (distance(position, pressStartView_) < kLongPressDragDistance) return;
    pressDragging_ = true;
    send("down", *pressOrigin_);
  }
  if (const auto at = normalise(position, true)) {
    pressLast_ = *at;
    send("move", pressLast_);
  }
}

void DisplayVideoGestures::longPressEnd(ViewPoint position) {
  if (!pressOrigin_) return;
  if (pressDragging_) {
    send("up", normalise(position, true).value_or(pressLast_));
  } else {
    // A long press is the touch form of a right click, sent on release.
    send("rclick", *pressOrigin_);
  }
  pressOrigin_.reset();
  pressDragging_ = false;
}

void DisplayVideoGestures::longPressCancel() {
  if (pressDragging_) send("up", pressLast_);
  pressOrigin_.reset();
  pressDragging_ = false;
}

void DisplayVideoGestures::scaleStart(ViewPoint focal) {
  lastFocal_ = focal;
  previousScaleFocal_ = focal;
}

void DisplayVideoGestures::scaleUpdate(ViewPoint focal, double scale, int pointerCount) {
  const ViewPoint delta = focal - previousScaleFocal_;
  previousScaleFocal_ = focal;
  if (pointerCount < 2) {
    // Lifting one finger of a pinch must not turn the rest of it into a scroll.
    if (twoFingerActive_) return;
    touchClicks_.reset();
    scrolling_ = true;
    sendScroll(focal, delta, false);
    lastFocal_ = focal;
    return;
  }
  if (!twoFingerActive_) {
    touchClicks_.reset();
    twoFingerActive_ = true;
    lastScale_ = scale;
    lastFocal_ = focal;
    if (twoFingerMode_ == DisplayTwoFingerMode::viewport) return;
  }
  if (twoFingerMode_ == DisplayTwoFingerMode::viewport) {
    transformViewport(focal, lastFocal_, lastScale_ > 0 ? scale / lastScale_ : 1);
    lastScale_ = scale;
    lastFocal_ = focal;
    return;
  }
  scrolling_ = true;
  sendScroll(focal, delta, false);
  lastFocal_ = focal;
}

void DisplayVideoGestures::scaleEnd() {
  finishScroll(lastFocal_);
  twoFingerActive_ = false;
}

namespace {

DisplayPointerKind kindOf(DisplayEventSource source) {
  switch (source) {
    case DisplayEventSource::mouse:
    case DisplayEventSource::trackpoint:
      return DisplayPointerKind::mouse;
    case DisplayEventSource::touchpad:
      return DisplayPointerKind::trackpad;
    case DisplayEventSource::pen:
      return DisplayPointerKind::stylus;
    case DisplayEventSource::eraser:
      return DisplayPointerKind::invertedStylus;
    case DisplayEventSource::touchscreen:
      return DisplayPointerKind::touch;
    case DisplayEventSource::other:
      break;
  }
  return DisplayPointerKind::unknown;
}

int buttonBit(unsigned button) {
  if (button == 1) return kDisplayPrimaryButton;
  if (button == 3) return kDisplaySecondaryButton;
  return 0;  // the host takes no middle or side buttons
}

ViewPoint notchDelta(DisplayScrollDirection direction) {
  switch (direction) {
    case DisplayScrollDirection::up:
      return {0, -kDisplayWheelNotch};
    case DisplayScrollDirection::down:
      return {0, kDisplayWheelNotch};
    case DisplayScrollDirection::left:
      return {-kDisplayWheelNotch, 0};
    case DisplayScrollDirection::right:
      return {kDisplayWheelNotch, 0};
    case DisplayScrollDirection::smooth:
      break;
  }
  return {};
}

}  // namespace

void DisplayPointerEventMapper::handle(const DisplayPointerEvent& event) {
  const DisplayPointerKind kind = kindOf(event.source);
  const DisplayEventTime time{event.time};
  switch (event.type) {
    case DisplayEventType::buttonPress: {
      const int bit = buttonBit(event.button);
      if (bit == 0) return;
      // A second button during a press is part of it, not a new press.
      const bool first = heldButtons_ == 0;
      heldButtons_ |= bit;
      if (first) gestures_.pointerDown(kind, event.position, bit, time);
      return;
    }
    case DisplayEventType::buttonRelease: {
      const int bit = buttonBit(event.button);
      if ((heldButtons_ & bit) == 0) return;
      heldButtons_ &= ~bit;
      if (heldButtons_ == 0) gestures_.pointerUp(kind, event.position);
      return;
    }
    case DisplayEventType::motion:
      gestures_.pointerMove(kind, event.position);
      return;
    case DisplayEventType::cancel:
      heldButtons_ = 0;
      gestures_.pointerCancel(kind, event.position);
      if (touchpadScrolling_) {
        touchpadScrolling_ = false;
        gestures_.panZoomEnd(DisplayPointerKind::trackpad, event.position);
      }
      return;
    case DisplayEventType::scroll:
      if (event.direction != DisplayScrollDirection::smooth) {
        gestures_.pointerScroll(kind, event.position, notchDelta(event.direction));
        return;
      }
      if (kind == DisplayPointerKind::trackpad) {
        if (event.isStop) {
          if (touchpadScrolling_) gestures_.panZoomEnd(kind, event.position);
          touchpadScrolling_ = false;
          return;
        }
        if (!touchpadScrolling_) gestures_.panZoomStart(kind, event.position);
        touchpadScrolling_ = true;
        // Scroll deltas run against the fingers; the pan follows them.
        gestures_.panZoomUpdate(kind, event.position,
                                {-event.deltaX * kDisplayWheelNotch, -event.deltaY * kDisplayWheelNotch}, 1);
        return;
      }
      if (event.deltaX == 0 && event.deltaY == 0) return;
      gestures_.pointerScroll(kind, event.position,
                              {event.deltaX * kDisplayWheelNotch, event.deltaY * kDisplayWheelNotch});
      return;
    case DisplayEventType::touchpadPinch:
      switch (event.phase) {
        case DisplayPinchPhase::begin:
          gestures_.panZoomStart(DisplayPointerKind::trackpad, event.position);
          return;
        case DisplayPinchPhase::update:
          gestures_.panZoomUpdate(DisplayPointerKind::trackpad, event.position, {event.deltaX, event.deltaY},
                                  event.scale);
          return;
        case DisplayPinchPhase::end:
        case DisplayPinchPhase::cancel:
          gestures_.panZoomEnd(DisplayPointerKind::trackpad, event.position);
          return;
      }
      return;
  }
}

}  // namespace vessa
