/*
 * Turns GTK events over the remote picture into calls on a gesture model and places the child
 * widget in the model's content rectangle. Mouse, pen and touchpad events go from on_event through
 * pointerEventOf and feed to the mapper, while touchscreen input is left to the recognisers in
 * TouchGestures, which call the model directly. What the model reports comes back through the
 * callbacks set in rebuildModel. Model and mapper are replaced together, so the code here reaches
 * them through the view's members and keeps no reference of its own.
 */
#include "ui/virtual_display/display_video_gestures_view.h"

#include <gtkmm/gesturedrag.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/gesturezoom.h>

#include <chrono>
#include <cmath>
#include <optional>

#include "core/async/timer.h"
#include "ui/kit/accessible_id.h"

namespace vessa::ui {
namespace {

// X11 never reports the touchpad's fingers leaving, so a touchpad scroll
// that goes quiet this long has ended.
constexpr auto kTouchpadScrollQuiet = std::chrono::milliseconds(150);
// A finger that moves this far before the long press fires is a drag.
constexpr double kTouchDragSlop = 8;

// Pointer events that GDK makes up from a touch count as touchscreen, so on_event leaves them
// alone and one finger is not handled twice. An event without a source device is taken for a
// mouse. The const_cast is there because the GDK getter takes a non-const pointer.
DisplayEventSource sourceOf(const GdkEvent* event) {
  if (gdk_event_get_pointer_emulated(const_cast<GdkEvent*>(event))) return DisplayEventSource::touchscreen;
  GdkDevice* device = gdk_event_get_source_device(event);
  if (device == nullptr) return DisplayEventSource::mouse;
  switch (gdk_device_get_source(device)) {
    case GDK_SOURCE_MOUSE:
      return DisplayEventSource::mouse;
    case GDK_SOURCE_TOUCHPAD:
      return DisplayEventSource::touchpad;
    case GDK_SOURCE_TRACKPOINT:
      return DisplayEventSource::trackpoint;
    case GDK_SOURCE_PEN:
      return DisplayEventSource::pen;
    case GDK_SOURCE_ERASER:
      return DisplayEventSource::eraser;
    case GDK_SOURCE_TOUCHSCREEN:
      return DisplayEventSource::touchscreen;
    default:
      return DisplayEventSource::other;
  }
}

DisplayScrollDirection directionOf(GdkScrollDirection direction) {
  switch (direction) {
    case GDK_SCROLL_UP:
      return DisplayScrollDirection::up;
    case GDK_SCROLL_DOWN:
      return DisplayScrollDirection::down;
    case GDK_SCROLL_LEFT:
      return DisplayScrollDirection::left;
    case GDK_SCROLL_RIGHT:
      return DisplayScrollDirection::right;
    case GDK_SCROLL_SMOOTH:
      break;
  }
  return DisplayScrollDirection::smooth;
}

DisplayPinchPhase phaseOf(GdkTouchpadGesturePhase phase) {
  switch (phase) {
    case GDK_TOUCHPAD_GESTURE_PHASE_BEGIN:
      return DisplayPinchPhase::begin;
    case GDK_TOUCHPAD_GESTURE_PHASE_UPDATE:
      return DisplayPinchPhase::update;
    case GDK_TOUCHPAD_GESTURE_PHASE_END:
      return DisplayPinchPhase::end;
    case GDK_TOUCHPAD_GESTURE_PHASE_CANCEL:
      break;
  }
  return DisplayPinchPhase::cancel;
}

// The raw event as the model's mapper takes it; none for what it ignores.
std::optional<DisplayPointerEvent> pointerEventOf(const GdkEvent* event) {
  DisplayPointerEvent out;
  out.source = sourceOf(event);
  out.time = gdk_event_get_time(event);
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      out.type = DisplayEventType::buttonPress;
      out.position = {event->button.x, event->button.y};
      out.button = event->button.button;
      return out;
    case GDK_BUTTON_RELEASE:
      out.type = DisplayEventType::buttonRelease;
      out.position = {event->button.x, event->button.y};
      out.button = event->button.button;
      return out;
    case GDK_MOTION_NOTIFY:
      out.type = DisplayEventType::motion;
      out.position = {event->motion.x, event->motion.y};
      return out;
    case GDK_SCROLL:
      out.type = DisplayEventType::scroll;
      out.position = {event->scroll.x, event->scroll.y};
      out.direction = directionOf(event->scroll.direction);
      out.deltaX = event->scroll.delta_x;
      out.deltaY = event->scroll.delta_y;
      out.isStop = event->scroll.is_stop != 0;
      return out;
    case GDK_TOUCHPAD_PINCH:
      out.type = DisplayEventType::touchpadPinch;
      // Overrides what sourceOf found, so on_event does not pass over a pinch as touchscreen
      // input.
      out.source = DisplayEventSource::touchpad;
      out.position = {event->touchpad_pinch.x, event->touchpad_pinch.y};
      out.phase = phaseOf(static_cast<GdkTouchpadGesturePhase>(event->touchpad_pinch.phase));
      out.deltaX = event->touchpad_pinch.dx;
      out.deltaY = event->touchpad_pinch.dy;
      out.scale = event->touchpad_pinch.scale;
      return out;
    default:
      return std::nullopt;
  }
}

}  // namespace

// Touchscreen input through GTK's recognisers, told to the model as taps,
// long presses and scale gestures (a one-finger drag is a scale of one).
struct DisplayVideoGesturesView::TouchGestures {
  explicit TouchGestures(DisplayVideoGesturesView& view) : view(view) {
    tap = Gtk::GestureMultiPress::create(view);
    longPress = Gtk::GestureLongPress::create(view);
    drag = Gtk::GestureDrag::create(view);
    zoom = Gtk::GestureZoom::create(view);
    tap->set_touch_only(true);
    longPress->set_touch_only(true);
    drag->set_touch_only(true);
    for (const Glib::RefPtr<Gtk::Gesture>& gesture : {Glib::RefPtr<Gtk::Gesture>(tap), Glib::RefPtr<Gtk::Gesture>(longPress),
                                                      Glib::RefPtr<Gtk::Gesture>(drag), Glib::RefPtr<Gtk::Gesture>(zoom)}) {
      // In the bubble phase the recognisers run after on_event, and only when it returned false.
      // Mouse input, for which it returns true, does not reach them.
      gesture->set_propagation_phase(Gtk::PHASE_BUBBLE);
    }
    // The recognisers run side by side; the model tells them apart.
    tap->group(longPress);
    tap->group(drag);
    tap->group(zoom);

    // GTK reports updates and the end as offsets from the press, so start is added back: a press
    // at (100, 50) with offset (10, 0) becomes (110, 50).
    drag->signal_drag_begin().connect([this](double x, double y) { begin({x, y}); });
    drag->signal_drag_update().connect([this](double dx, double dy) { dragTo({start.x + dx, start.y + dy}); });
    drag->signal_drag_end().connect([this](double dx, double dy) { end({start.x + dx, start.y + dy}); });
    drag->signal_cancel().connect([this](GdkEventSequence*) { cancel(); });
    longPress->signal_pressed().connect([this](double x, double y) {
      if (zooming || scaling) return;
      pressing = true;
      model().longPressStart({x, y});
    });
    zoom->signal_begin().connect([this](GdkEventSequence*) {
      // A second finger ends a held long press before the scale starts. Setting scaling as well
      // lets end and cancel close the pinch with scaleEnd, as no handler is connected to the
      // zoom's own end.
      if (pressing) model().longPressCancel();
      pressing = false;
      zooming = true;
      scaling = true;
      model().scaleStart(center());
    });
    zoom->signal_scale_changed().connect([this](double scale) { model().scaleUpdate(center(), scale, 2); });
    tap->signal_released().connect([this](int, double x, double y) {
      // Any other outcome of this touch rules out a tap. The flags can still be read here because
      // end leaves them set.
      if (pressing || scaling || zooming || moved) return;
      model().tapUp({x, y}, DisplayEventTime{gtk_get_current_event_time()});
    });
  }

  DisplayVideoGestures& model() { return *view.gestures_; }

  ViewPoint center() const {
    double x = 0, y = 0;
    if (!zoom->get_bounding_box_center(x, y)) return last;
    return {x, y};
  }

  void begin(ViewPoint at) {
    start = at;
    last = at;
    pressing = false;
    scaling = false;
    zooming = false;
    moved = false;
  }

  // One finger becomes a scale of 1 only after it has moved 8 pixels from start. From (100, 100)
  // to (103, 104) is 5 pixels and does nothing; at (106, 108) the distance is 10, so scaleStart
  // gets (100, 100) and the first update (106, 108), and the way covered before the threshold is
  // not lost. During a long press the movement goes to longPressMove instead.
  void dragTo(ViewPoint at) {
    last = at;
    // Recorded in every state and not taken back during the touch, so a finger that returns to its
    // start is still no tap.
    if (std::hypot(at.x - start.x, at.y - start.y) >= kTouchDragSlop) moved = true;
    if (zooming) return;  // the pinch's own updates carry both fingers
    if (pressing) {
      model().longPressMove(at);
      return;
    }
    if (!scaling) {
      if (!moved) return;
      scaling = true;
      model().scaleStart(start);
    }
    model().scaleUpdate(at, 1, 1);
  }

  void end(ViewPoint at) {
    last = at;
    if (pressing) {
      model().longPressEnd(at);
    } else if (scaling) {
      model().scaleEnd();
    }
  }

  // Unlike end, this clears the three state flags, so a later call cannot close the same press or
  // scale again.
  void cancel() {
    if (pressing) model().longPressCancel();
    if (scaling) model().scaleEnd();
    pressing = false;
    scaling = false;
    zooming = false;
  }

  DisplayVideoGesturesView& view;
  Glib::RefPtr<Gtk::GestureMultiPress> tap;
  Glib::RefPtr<Gtk::GestureLongPress> longPress;
  Glib::RefPtr<Gtk::GestureDrag> drag;
  Glib::RefPtr<Gtk::GestureZoom> zoom;
  ViewPoint start;
  ViewPoint last;
  // Kept until the next touch begins: the tap's release may come after the drag's end.
  bool pressing = false;
  bool scaling = false;
  bool zooming = false;
  bool moved = false;
};

DisplayVideoGesturesView::DisplayVideoGesturesView(DisplayVideoGesturesParams params, Gtk::Widget& child)
    : params_(std::move(params)) {
  set_name("display-video-gestures");
  // Every hit over the view is ours, in this box's coordinates, letterbox included.
  set_above_child(true);
  set_visible_window(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::SCROLL_MASK |
             Gdk::SMOOTH_SCROLL_MASK | Gdk::TOUCH_MASK | Gdk::TOUCHPAD_GESTURE_MASK);
  // Window checks find the picture by this key; the child is given exactly its rectangle.
  setAccessibleId(child, "display-video-surface");
  add(child);
  // The model has to exist before the recognisers, whose handlers dereference it, and before the
  // first size allocation.
  rebuildModel();
  touch_ = std::make_unique<TouchGestures>(*this);
}

DisplayVideoGesturesView::~DisplayVideoGesturesView() = default;

// Runs at construction and at each change of mode. The new model starts with its own transform but
// takes over the view size, so its rectangle can be worked out before the next allocation.
void DisplayVideoGesturesView::rebuildModel() {
  DisplayGestureOutputs outputs;
  outputs.onInput = [this](const DisplayPointerInput& input) {
    if (params_.sendInput) params_.sendInput(input.kind, input.x, input.y, input.n);
  };
  outputs.onScroll = [this](const DisplayScrollStep& step) {
    if (params_.sendScroll) params_.sendScroll(step.x, step.y, step.dx, step.dy, step.finish);
  };
  outputs.onTransformChanged = [this](const ViewportTransform& transform) {
    if (onTransformChanged_) onTransformChanged_(transform);
  };
  // The mapper was built on the old model, so it goes first.
  mapper_.reset();
  const ViewSize view = gestures_ ? gestures_->viewSize() : ViewSize{};
  gestures_ = std::make_unique<DisplayVideoGestures>(ViewSize{params_.remoteWidth, params_.remoteHeight},
                                                     params_.aspectRatio, params_.twoFingerMode, std::move(outputs));
  gestures_->setViewSize(view);
  mapper_ = std::make_unique<DisplayPointerEventMapper>(*gestures_);
  // A pending stop belongs to a scroll the old mapper was following; left running, it would be
  // handed to the new one.
  quiet_.cancel();
}

void DisplayVideoGesturesView::setTwoFingerMode(DisplayTwoFingerMode mode) {
  if (mode == params_.twoFingerMode) return;
  params_.twoFingerMode = mode;
  rebuildModel();
  if (onTransformChanged_) onTransformChanged_(gestures_->transform());
  queue_allocate();
}

void DisplayVideoGesturesView::setOnTransformChanged(std::function<void(const ViewportTransform&)> listener) {
  onTransformChanged_ = std::move(listener);
}

void DisplayVideoGesturesView::on_size_allocate(Gtk::Allocation& allocation) {
  gestures_->setViewSize({double(allocation.get_width()), double(allocation.get_height())});
  // The box places its input window; the picture then gets only its rectangle.
  Gtk::EventBox::on_size_allocate(allocation);
  Gtk::Widget* child = get_child();
  if (child == nullptr || !child->get_visible()) return;
  const ViewRect rect = gestures_->contentRect();
  // The rectangle is relative to the box, but the child's allocation is relative to the parent's
  // window, as the box has no visible window of its own, so the box's origin is added. With the
  // box at (10, 20) and a rectangle at (0, 75) of 800 by 450, the child gets (10, 95) and the same
  // size.
  Gtk::Allocation inner(allocation.get_x() + int(std::lround(rect.left)),
                        allocation.get_y() + int(std::lround(rect.top)), std::max(1, int(std::lround(rect.width))),
                        std::max(1, int(std::lround(rect.height))));
  // An empty rectangle would shrink the picture to a single pixel; the whole box is used instead.
  if (rect.width <= 0 || rect.height <= 0) inner = allocation;
  child->size_allocate(inner);
}

bool DisplayVideoGesturesView::on_event(GdkEvent* event) {
  const auto pointer = pointerEventOf(event);
  if (!pointer) {
    if (event->type == GDK_GRAB_BROKEN) {
      // Another grab took the pointer: what is held is let go where it was last seen.
      DisplayPointerEvent cancel;
      cancel.type = DisplayEventType::cancel;
      cancel.position = lastPointer_;
      feed(cancel);
    }
    // GDK's own double and triple presses fall here: the model counts clicks itself.
    return Gtk::EventBox::on_event(event);
  }
  // Touch goes to the recognisers, which see the event after this.
  if (pointer->source == DisplayEventSource::touchscreen) return false;
  // Set after the touch check, so a broken grab is released where the mouse or touchpad last was,
  // not at a finger.
  lastPointer_ = pointer->position;
  if (pointer->type == DisplayEventType::buttonPress) {
    // Other buttons, and positions that normalise rejects, do not report a press but are still fed
    // to the mapper.
    const bool counted = pointer->button == GDK_BUTTON_PRIMARY || pointer->button == GDK_BUTTON_SECONDARY;
    if (counted && gestures_->normalise(pointer->position) && params_.onPointerDown) params_.onPointerDown();
  }
  feed(*pointer);
  return true;
}

// Passes an event on and keeps watch over touchpad scrolling. Each smooth touchpad step sets the
// timer afresh. Motion and button events leave a running timer alone, whereas a wheel step or a
// real stop cancels it, so that the scroll is not ended twice.
void DisplayVideoGesturesView::feed(const DisplayPointerEvent& event) {
  mapper_->handle(event);
  const bool touchpadScroll = event.type == DisplayEventType::scroll && event.source == DisplayEventSource::touchpad &&
                              event.direction == DisplayScrollDirection::smooth && !event.isStop;
  if (!touchpadScroll) {
    if (event.type == DisplayEventType::scroll) quiet_.cancel();
    return;
  }
  // A copy of the last step with zero deltas, captured by value because the timer fires after this
  // call's event is gone.
  DisplayPointerEvent stop = event;
  stop.deltaX = 0;
  stop.deltaY = 0;
  stop.isStop = true;
  quiet_ = Timer::oneShot(kTouchpadScrollQuiet, [this, stop] { mapper_->handle(stop); });
}

}  // namespace vessa::ui
