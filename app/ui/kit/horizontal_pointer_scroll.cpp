/*
 * Puts a child in a scrolled window that scrolls sideways only, and adds mouse handling ahead of
 * GTK's own. Wheel turns and drags both end in setting the horizontal adjustment. When there is a
 * fade colour, the adjustment's signals call `followEnd`, which animates `fadeOpacity_`, and the
 * fade's draw handler paints with that value.
 */
#include "ui/kit/horizontal_pointer_scroll.h"

#include <gtkmm/adjustment.h>

#include <algorithm>
#include <cmath>

#include "core/async/event_loop.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {

namespace {

// A wheel notch moves as far as GTK's own scrollers move it.
double wheelStep(double pageSize) { return std::pow(pageSize, 2.0 / 3.0); }

// Asks the source device, the physical one, so touchpads and touch screens are told apart from a
// mouse and left to GTK.
bool fromMouse(GdkEvent* event) {
  GdkDevice* device = gdk_event_get_source_device(event);
  return device != nullptr && gdk_device_get_source(device) == GDK_SOURCE_MOUSE;
}

}  // namespace

HorizontalPointerScroll::HorizontalPointerScroll(Gtk::Widget& child, std::optional<Argb> fadeColor)
    : fadeColor_(fadeColor) {
  scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller_.set_overlay_scrolling(true);
  scroller_.set_propagate_natural_height(true);
  scroller_.add(child);
  scroller_.add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::BUTTON_PRESS_MASK |
                       Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
  // Ahead of the scroller's own handling, which keeps a wheel turn it cannot
  // use.
  scroller_.signal_scroll_event().connect(sigc::mem_fun(*this, &HorizontalPointerScroll::onScroll), false);
  // Connected with `false`, these run before the scroller's default handlers, and returning true
  // keeps an event from them.
  scroller_.signal_button_press_event().connect(sigc::mem_fun(*this, &HorizontalPointerScroll::onPress), false);
  scroller_.signal_motion_notify_event().connect(sigc::mem_fun(*this, &HorizontalPointerScroll::onMotion), false);
  scroller_.signal_button_release_event().connect(sigc::mem_fun(*this, &HorizontalPointerScroll::onRelease), false);
  add(scroller_);
  if (fadeColor_) {
    fade_.set_size_request(24, -1);
    fade_.set_halign(Gtk::ALIGN_END);
    fade_.set_valign(Gtk::ALIGN_FILL);
    fade_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
      auto gradient = Cairo::LinearGradient::create(0, 0, fade_.get_allocated_width(), 0);
      const Argb color = *fadeColor_;
      const double r = ((color >> 16) & 0xFF) / 255.0, g = ((color >> 8) & 0xFF) / 255.0, b = (color & 0xFF) / 255.0;
      const double alpha = (color >> 24) / 255.0;
      // Clear at the left and the full colour at the right edge, so content seems to run out under
      // it.
      gradient->add_color_stop_rgba(0, r, g, b, 0);
      gradient->add_color_stop_rgba(1, r, g, b, alpha);
      cr->set_source(gradient);
      cr->paint_with_alpha(fadeOpacity_);
      return true;
    });
    add_overlay(fade_);
    // Lets clicks and wheel turns on the fade reach the content below it.
    set_overlay_pass_through(fade_, true);
    auto adjustment = scroller_.get_hadjustment();
    // `changed` covers a new content or page width, `value_changed` the scrolling itself; either
    // can move the right end in or out of view.
    adjustment->signal_changed().connect([this] { followEnd(); });
    adjustment->signal_value_changed().connect([this] { followEnd(); });
  }
}

HorizontalPointerScroll::~HorizontalPointerScroll() {
  // The tick callback captures `this`, so it must not outlive this object.
  if (fadeTick_ != 0) fade_.remove_tick_callback(fadeTick_);
}

// Smooth events carry deltas, others only a direction. Only vertical movement counts: a purely
// sideways turn leaves `delta` at 0 and goes on to GTK. With a page of 1000 a notch moves 100, so
// from 450 with the end at 500 the target 550 is clamped to 500. The next notch finds the value
// unchanged and is offered to the ancestors.
bool HorizontalPointerScroll::onScroll(GdkEventScroll* event) {
  auto* raw = reinterpret_cast<GdkEvent*>(event);
  if (!fromMouse(raw)) return false;
  auto adjustment = scroller_.get_hadjustment();
  double delta = 0;
  double dx = 0, dy = 0;
  if (gdk_event_get_scroll_deltas(raw, &dx, &dy)) {
    delta = dy * wheelStep(adjustment->get_page_size());
  } else if (event->direction == GDK_SCROLL_DOWN) {
    delta = wheelStep(adjustment->get_page_size());
  } else if (event->direction == GDK_SCROLL_UP) {
    delta = -wheelStep(adjustment->get_page_size());
  }
  if (delta == 0) return false;
  const double end = adjustment->get_upper() - adjustment->get_page_size();
  const double target = std::clamp(adjustment->get_value() + delta, adjustment->get_lower(), std::max(end, 0.0));
  if (target != adjustment->get_value()) {
    adjustment->set_value(target);
    return true;
  }
  // Not ours to take: the nearest enclosing widget that handles it does.
  for (auto* ancestor = get_parent(); ancestor != nullptr; ancestor = ancestor->get_parent()) {
    if (ancestor->event(raw)) break;
  }
  // Taken even when no ancestor wanted it, so GTK does not carry the same event up a second time.
  return true;
}

bool HorizontalPointerScroll::onPress(GdkEventButton* event) {
  if (event->button != 1 || !fromMouse(reinterpret_cast<GdkEvent*>(event))) return false;
  // Screen coordinates, so the distance does not depend on which window reports the pointer. The
  // press itself is passed on, as it may be a plain click.
  dragFrom_ = event->x_root;
  dragValue_ = scroller_.get_hadjustment()->get_value();
  dragging_ = false;
  return false;
}

bool HorizontalPointerScroll::onMotion(GdkEventMotion* event) {
  if (!dragFrom_) return false;
  const double moved = event->x_root - *dragFrom_;
  // A small slop keeps clicks on the content working.
  if (!dragging_ && std::abs(moved) < 4) return false;
  dragging_ = true;
  auto adjustment = scroller_.get_hadjustment();
  // Content follows the pointer: pressed at x 300 with value 40, a move to 290 gives 40 - (-10) =
  // 50. The value is worked out from the press, not the last motion, so steps do not add up
  // errors.
  adjustment->set_value(dragValue_ - moved);
  return true;
}

bool HorizontalPointerScroll::onRelease(GdkEventButton*) {
  const bool dragged = dragging_;
  dragFrom_.reset();
  dragging_ = false;
  // A release that ends a drag is kept from the scroller's own handling; one that ends a click
  // goes on.
  return dragged;
}

void HorizontalPointerScroll::followEnd() {
  auto adjustment = scroller_.get_hadjustment();
  const double end = adjustment->get_upper() - adjustment->get_page_size();
  // Half a pixel of tolerance for fractional values: with the end at 600, 599.6 already hides the
  // fade.
  const double target = adjustment->get_value() >= end - 0.5 ? 0 : 1;
  if (fadeTick_ != 0) fade_.remove_tick_callback(fadeTick_);
  fadeTick_ = 0;
  // Starting from the current opacity keeps a fade that turns round midway from jumping. The ramp
  // takes 0.12 s, so from 1 to 0 it stands at 0.5 after 0.06 s.
  const double from = fadeOpacity_;
  if (from == target) return;
  const auto start = EventLoop::current().clock().monotonicNow();
  fadeTick_ = addLoopClockTick(fade_, [this, from, target, start](MonoTime now) {
    double t = std::chrono::duration<double>(now - start).count() / 0.12;
    t = std::clamp(t, 0.0, 1.0);
    fadeOpacity_ = from + (target - from) * t;
    fade_.queue_draw();
    if (t < 1) return true;
    // Returning false ends the callback, so its id must not be removed again later.
    fadeTick_ = 0;
    return false;
  });
}

}  // namespace vessa::ui
