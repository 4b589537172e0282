/*
 * Decides where wheel scrolling over a scrollable inside the timeline goes. A content widget
 * catches the event and passes it, with the nearest vertical adjustment, to the handoff around it;
 * the handoff asks its router whether to move the inner view, the outer one, or play a short nudge
 * at the edge. Leaving the area, pressing a button or a scroll stop event releases the router's
 * latch. The nudge runs on frame ticks and reaches the screen when the contents are allocated
 * again.
 */
#include "ui/timeline_scroll/inner_scroll_handoff.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/adjustment.h>

#include <algorithm>
#include <cmath>

#include "ui/timeline_scroll/nearest_scrollable.h"
#include "ui/timeline_scroll/timeline_scroll_intent_scope.h"

namespace vessa::ui {
namespace {

// The widget itself is never the answer, since the walk starts at its parent.
template <class W>
W* nearestAbove(const Gtk::Widget& widget) {
  for (auto* parent = const_cast<Gtk::Widget&>(widget).get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* found = dynamic_cast<W*>(parent)) return found;
  }
  return nullptr;
}

// None until the scrollable is laid out and knows its range.
std::optional<ScrollExtent> liveExtent(const Glib::RefPtr<Gtk::Adjustment>& adjustment) {
  if (!adjustment || adjustment->get_page_size() <= 0) return std::nullopt;
  // An adjustment's upper bound includes the page, so the furthest value is upper minus page size:
  // 0 to 1000 with a page of 400 ends at 600. Content shorter than the page ends at lower instead
  // of below it.
  return ScrollExtent{adjustment->get_value(), adjustment->get_lower(),
                      std::max(adjustment->get_lower(), adjustment->get_upper() - adjustment->get_page_size())};
}

// The pixels one wheel unit moves a view of this height, as GTK's own
// scrolled windows reckon it.
double wheelUnit(const Glib::RefPtr<Gtk::Adjustment>& adjustment) {
  // A page 1000 pixels high gives 100 pixels per unit.
  return std::pow(adjustment->get_page_size(), 2.0 / 3.0);
}

std::optional<double> verticalDelta(const GdkEventScroll& event) {
  switch (event.direction) {
    case GDK_SCROLL_UP:
      return -1.0;
    case GDK_SCROLL_DOWN:
      return 1.0;
    case GDK_SCROLL_SMOOTH:
      return event.delta_y;
    default:
      return std::nullopt;
  }
}

}  // namespace

InnerScrollHandoff::InnerScrollHandoff(Gtk::Widget& child, std::function<void(bool)> onNudgeActive)
    : onNudgeActive_(std::move(onNudgeActive)) {
  set_visible_window(false);
  add_events(Gdk::LEAVE_NOTIFY_MASK);
  add(child);
}

InnerScrollHandoff::~InnerScrollHandoff() {
  // A handoff destroyed with its toplevel has no GTK side left to ask.
  if (nudgeTick_ != 0 && GTK_IS_WIDGET(gobj())) remove_tick_callback(nudgeTick_);
}

void InnerScrollHandoff::releaseWheelLatch() { router_.releaseWheelLatch(); }

void InnerScrollHandoff::pointerCrossed(const GdkEventCrossing& event) {
  // Each row of a list is a content with its own window: moving between
  // rows, or rows scrolling under a still pointer, is a crossing that stays
  // inside the handoff.
  auto window = get_window();
  if (window) {
    const auto area = get_allocation();
    int left = 0, top = 0;
    // The event box has no visible window, so get_window() is the parent's and the allocation is
    // relative to it. Right and bottom edges are exclusive: a width of 300 from 100 covers 100 to
    // 399.
    window->get_root_coords(area.get_x(), area.get_y(), left, top);
    if (event.x_root >= left && event.x_root < left + area.get_width() && event.y_root >= top &&
        event.y_root < top + area.get_height()) {
      return;
    }
  }
  releaseWheelLatch();
}

bool InnerScrollHandoff::on_leave_notify_event(GdkEventCrossing* event) {
  pointerCrossed(*event);
  return Gtk::EventBox::on_leave_notify_event(event);
}

InnerScrollHandoff* InnerScrollHandoff::maybeOf(const Gtk::Widget& widget) {
  return nearestAbove<InnerScrollHandoff>(widget);
}

bool InnerScrollHandoff::handleScroll(const GdkEventScroll& event, const Glib::RefPtr<Gtk::Adjustment>& inner) {
  // A stop event carries no movement to route; false lets it travel on.
  if (gdk_event_is_scroll_stop_event(reinterpret_cast<const GdkEvent*>(&event))) {
    releaseWheelLatch();
    return false;
  }
  const auto dy = verticalDelta(event);
  // Sideways scrolling stays with the inner scrollable.
  if (!dy || *dy == 0) return false;
  const auto route = router_.route(event.time, *dy, liveExtent(inner));
  switch (route.kind) {
    case WheelRoute::Kind::scrollInner:
      inner->set_value(std::clamp(inner->get_value() + route.delta * wheelUnit(inner), inner->get_lower(),
                                  inner->get_upper() - inner->get_page_size()));
      break;
    case WheelRoute::Kind::scrollOuter:
      forwardToOuter(route.delta);
      break;
    case WheelRoute::Kind::nudge:
      playEdgeNudge(route.nudgeDirection);
      break;
    case WheelRoute::Kind::nothing:
      break;
  }
  // True even when nothing moved, so the event doesn't propagate and scroll an outer view as well.
  return true;
}

void InnerScrollHandoff::forwardToOuter(double dy) {
  const auto outer = nearestVerticalScroll(*this);
  const auto extent = liveExtent(outer);
  if (!extent) return;
  // Uses the outer view's own height for the wheel unit. With no extent or no delta the function
  // ends before any intent is reported.
  const auto delta = outerScrollDelta(*extent, dy * wheelUnit(outer));
  if (!delta) return;
  // Reported before the value changes, so listeners know of the intent when the scroll arrives.
  TimelineScrollIntentScope::notify(*this);
  outer->set_value(std::clamp(extent->pixels + *delta, extent->minExtent, extent->maxExtent));
}

void InnerScrollHandoff::playEdgeNudge(int direction) {
  nudgeDirection_ = direction;
  // A nudge during a running one restarts the motion with the new direction, but keeps the same
  // tick callback.
  nudgeStart_.reset();
  if (nudgeTick_ == 0) {
    nudgeTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
      const gint64 now = clock->get_frame_time();
      // Time counts from the first frame after the request. Frame times are in microseconds, so
      // 50000 elapsed is 50 ms.
      if (!nudgeStart_) nudgeStart_ = now;
      const double elapsedMs = static_cast<double>(now - *nudgeStart_) / 1000.0;
      setNudgeShift(nudgeOffset(elapsedMs, nudgeDirection_));
      if (elapsedMs < nudgeOutMs + nudgeBackMs) return true;
      // Returning false removes the callback, so the id is cleared for the destructor not to
      // remove it again and for the next nudge to add a new one.
      nudgeTick_ = 0;
      setNudgeActive(false);
      return false;
    });
  }
  setNudgeActive(true);
}

void InnerScrollHandoff::setNudgeShift(double shift) {
  if (shift == nudgeShift_) return;
  nudgeShift_ = shift;
  // The content re-reads the shift as it lays its child out; a list has one
  // content per row.
  if (auto* child = get_child()) reallocateContents(*child);
}

void InnerScrollHandoff::reallocateContents(Gtk::Widget& widget) {
  if (auto* content = dynamic_cast<InnerScrollHandoffContent*>(&widget)) {
    content->queue_allocate();
    return;
  }
  // A nested handoff moves its own contents.
  if (dynamic_cast<InnerScrollHandoff*>(&widget) != nullptr) return;
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (auto* child : container->get_children()) reallocateContents(*child);
  }
}

void InnerScrollHandoff::setNudgeActive(bool active) {
  // Only changes are reported: a nudge restarted midway gives no second `true`.
  if (active == nudgeActive_) return;
  nudgeActive_ = active;
  if (onNudgeActive_) onNudgeActive_(active);
}

InnerScrollHandoffContent::InnerScrollHandoffContent(Gtk::Widget& child) {
  add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::LEAVE_NOTIFY_MASK);
  add(child);
}

bool InnerScrollHandoffContent::on_scroll_event(GdkEventScroll* event) {
  auto* handoff = InnerScrollHandoff::maybeOf(*this);
  // Outside a handoff the event box's usual handling applies.
  if (handoff == nullptr) return Gtk::EventBox::on_scroll_event(event);
  return handoff->handleScroll(*event, nearestVerticalScroll(*this));
}

bool InnerScrollHandoffContent::on_button_press_event(GdkEventButton* event) {
  if (auto* handoff = InnerScrollHandoff::maybeOf(*this)) handoff->releaseWheelLatch();
  return Gtk::EventBox::on_button_press_event(event);
}

bool InnerScrollHandoffContent::on_leave_notify_event(GdkEventCrossing* event) {
  if (auto* handoff = InnerScrollHandoff::maybeOf(*this)) handoff->pointerCrossed(*event);
  return Gtk::EventBox::on_leave_notify_event(event);
}

void InnerScrollHandoffContent::on_size_allocate(Gtk::Allocation& allocation) {
  // The base class first puts the child at its resting place, so the shift is added to a fresh
  // position and doesn't pile up over frames. A shift of -2.6 rounds to 3 pixels up.
  Gtk::EventBox::on_size_allocate(allocation);
  auto* handoff = InnerScrollHandoff::maybeOf(*this);
  auto* child = get_child();
  if (handoff == nullptr || child == nullptr || handoff->nudgeShift() == 0) return;
  auto shifted = child->get_allocation();
  shifted.set_y(shifted.get_y() + static_cast<int>(std::lround(handoff->nudgeShift())));
  child->size_allocate(shifted);
}

}  // namespace vessa::ui
