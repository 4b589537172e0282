#pragma once

// What the remote picture does with pointer, touchpad, touch and wheel input:
// either remote input for the host (positions normalised to the remote frame)
// or a local zoom and pan of the picture. The view feeds events in and draws
// with `transform()` and `contentRect()`; nothing here knows GTK.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "domain/settings/display_window_preferences.h"

namespace vessa {

struct ViewPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ViewPoint&) const = default;
};

struct ViewSize {
  double width = 0;
  double height = 0;
  bool operator==(const ViewSize&) const = default;
};

struct ViewRect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ViewRect&) const = default;
};

// Scale and translation, applied about the view's top-left corner:
// view = scene * scale + translate.
struct ViewportTransform {
  double scaleX = 1;
  double scaleY = 1;
  double translateX = 0;
  double translateY = 0;

  double largestScale() const;
  ViewPoint toView(ViewPoint scene) const;
  ViewPoint toScene(ViewPoint view) const;
  bool operator==(const ViewportTransform&) const = default;
};

// One pointer event for the host: kind "move", "down", "up", "rdown", "rup",
// "click" or "rclick"; x and y in 0..1 of the remote frame.
struct DisplayPointerInput {
  std::string kind;
  double x = 0;
  double y = 0;
  std::int64_t n = 1;
  bool operator==(const DisplayPointerInput&) const = default;
};

// One scroll step in remote pixels; dy > 0 moves the content down.
struct DisplayScrollStep {
  double x = 0;
  double y = 0;
  double dx = 0;
  double dy = 0;
  bool finish = false;
  bool operator==(const DisplayScrollStep&) const = default;
};

// The screen binds the first two to the session's sendInput and sendScroll;
// the view repaints the picture on the third.
struct DisplayGestureOutputs {
  std::function<void(const DisplayPointerInput&)> onInput;
  std::function<void(const DisplayScrollStep&)> onScroll;
  std::function<void(const ViewportTransform&)> onTransformChanged;
};

// Touch never reaches the raw pointer handlers: it goes through the gestures.
enum class DisplayPointerKind { mouse, trackpad, stylus, invertedStylus, unknown, touch };

using DisplayEventTime = std::chrono::milliseconds;

// Remembers the press that may start a double click.
class VdClickTracker {
 public:
  // 1, or 2 when the press follows a remembered one within 40..300 ms and
  // 100 units; a double click clears the memory, so a third press counts 1.
  int next(ViewPoint position, DisplayEventTime time);
  void reset();

 private:
  std::optional<DisplayEventTime> lastTime_;
  std::optional<ViewPoint> lastPosition_;
};

inline constexpr int kDisplayPrimaryButton = 1;
inline constexpr int kDisplaySecondaryButton = 2;

// Where the picture sits in a view of `view` size for a remote aspect ratio:
// fitted and centred, or at least 96 units high from the left edge.
ViewRect displayContentRect(ViewSize view, double aspect);

class DisplayVideoGestures {
 public:
  // A new remote size or mode makes a new instance, so the zoom starts over.
  DisplayVideoGestures(ViewSize remoteSize, double aspect, DisplayTwoFingerMode twoFingerMode,
                       DisplayGestureOutputs outputs);

  void setViewSize(ViewSize view);
  ViewSize viewSize() const { return view_; }
  ViewRect contentRect() const { return displayContentRect(view_, aspect_); }
  const ViewportTransform& transform() const { return transform_; }
  // Normalised position of a view point; none over the letterbox unless clamped.
  std::optional<ViewPoint> normalise(ViewPoint view, bool clamp = false) const;

  // External pointers; touch is dropped here.
  void pointerDown(DisplayPointerKind kind, ViewPoint position, int buttons, DisplayEventTime time);
  void pointerMove(DisplayPointerKind kind, ViewPoint position);
  void pointerUp(DisplayPointerKind kind, ViewPoint position);
  void pointerCancel(DisplayPointerKind kind, ViewPoint position);
  // `scrollDelta` in the wheel's sense: positive dy scrolls down.
  void pointerScroll(DisplayPointerKind kind, ViewPoint position, ViewPoint scrollDelta);
  void panZoomStart(DisplayPointerKind kind, ViewPoint position);
  // `panDelta` in the finger's sense; `scale` relative to the gesture's start.
  void panZoomUpdate(DisplayPointerKind kind, ViewPoint position, ViewPoint panDelta, double scale);
  void panZoomEnd(DisplayPointerKind kind, ViewPoint position);

  // Touch gestures.
  void tapUp(ViewPoint position, DisplayEventTime time);
  void longPressStart(ViewPoint position);
  void longPressMove(ViewPoint position);
  void longPressEnd(ViewPoint position);
  void longPressCancel();
  void scaleStart(ViewPoint focal);
  void scaleUpdate(ViewPoint focal, double scale, int pointerCount);
  void scaleEnd();

 private:
  void send(const char* kind, ViewPoint normalised, std::int64_t n = 1);
  void sendScroll(ViewPoint position, ViewPoint delta, bool finish);
  void finishScroll(ViewPoint position);
  void transformViewport(ViewPoint focal, ViewPoint previousFocal, double factor);
  void setTransform(const ViewportTransform& transform);
  ViewportTransform clampPan(ViewportTransform matrix) const;
  void clearButtons();

  ViewSize remoteSize_;
  double aspect_;
  DisplayTwoFingerMode twoFingerMode_;
  DisplayGestureOutputs outputs_;
  ViewSize view_;

  ViewportTransform transform_;
  VdClickTracker touchClicks_;
  VdClickTracker mouseClicks_;
  bool twoFingerActive_ = false;
  double lastScale_ = 1;
  ViewPoint lastFocal_;
  ViewPoint previousScaleFocal_;  // for the focal delta of each scale update
  std::optional<ViewPoint> pressOrigin_;
  ViewPoint pressStartView_;
  bool pressDragging_ = false;
  ViewPoint pressLast_;
  bool leftHeld_ = false;
  bool rightHeld_ = false;
  bool rightDragging_ = false;
  std::int64_t leftCount_ = 1;
  std::optional<ViewPoint> leftPressAt_;
  std::optional<ViewPoint> rightPressAt_;
  std::optional<ViewPoint> rightPressNorm_;
  bool scrolling_ = false;
  double padScale_ = 1;
  ViewPoint padFocal_;
};

// A raw GDK pointer event as the view receives it, for the mapping below.
enum class DisplayEventType { buttonPress, buttonRelease, motion, scroll, touchpadPinch, cancel };
enum class DisplayEventSource { mouse, touchpad, trackpoint, pen, eraser, touchscreen, other };
enum class DisplayScrollDirection { up, down, left, right, smooth };
enum class DisplayPinchPhase { begin, update, end, cancel };

struct DisplayPointerEvent {
  DisplayEventType type = DisplayEventType::motion;
  DisplayEventSource source = DisplayEventSource::mouse;
  ViewPoint position;
  std::uint32_t time = 0;  // milliseconds, the event's own clock
  unsigned button = 0;     // 1 primary, 2 middle, 3 secondary
  DisplayScrollDirection direction = DisplayScrollDirection::smooth;
  double deltaX = 0;  // smooth scroll deltas, or the pinch's focal movement
  double deltaY = 0;
  bool isStop = false;  // the touchpad's fingers left: the scroll ends
  DisplayPinchPhase phase = DisplayPinchPhase::begin;
  double scale = 1;  // pinch scale relative to its begin
};

// One wheel notch, and a smooth delta of 1.0, in view units.
inline constexpr double kDisplayWheelNotch = 120;

// Turns raw events into the model's calls. Touchpad smooth scrolling becomes
// a pan that its stop event ends; held buttons are tracked because GDK
// reports one button per press where the model wants the set held.
class DisplayPointerEventMapper {
 public:
  explicit DisplayPointerEventMapper(DisplayVideoGestures& gestures) : gestures_(gestures) {}
  void handle(const DisplayPointerEvent& event);

 private:
  DisplayVideoGestures& gestures_;
  int heldButtons_ = 0;
  bool touchpadScrolling_ = false;
};

}  // namespace vessa
