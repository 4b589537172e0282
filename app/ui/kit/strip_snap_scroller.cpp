/*
 * Records how the user moves a scroller and, on release, lets a spring carry it to rest. Moves
 * reach noteMove as timed samples; a button release or a touchpad's stop event turns the last two
 * into a speed for settle(), whose tick drives the adjustment until the spring is done. A nonzero
 * tick_ marks the spring as running and keeps its own steps out of the samples.
 */
#include "ui/kit/strip_snap_scroller.h"

#include <gtkmm/adjustment.h>

#include "core/async/event_loop.h"
#include "domain/kit/strip_snap_physics.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {

namespace {

MonoTime now() { return EventLoop::current().clock().monotonicNow(); }

double secondsBetween(MonoTime from, MonoTime to) { return std::chrono::duration<double>(to - from).count(); }

}  // namespace

StripSnapScroller::StripSnapScroller(Gtk::ScrolledWindow& scroller) : scroller_(scroller) {
  auto adjustment = scroller_.get_hadjustment();
  valueChanged_ = adjustment->signal_value_changed().connect([this] { noteMove(); });
  scroller_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SMOOTH_SCROLL_MASK);
  // Ahead of the scroller's own handling, which may end the event there;
  // only watched, never taken.
  pressed_ = scroller_.signal_button_press_event().connect(
      [this](GdkEventButton*) {
        // The user takes the strip back from the spring.
        stop();
        return false;
      },
      false);
  released_ = scroller_.signal_button_release_event().connect(
      [this](GdkEventButton*) {
        // A click that moved nothing starts no spring.
        if (moving_) settle(recentVelocity());
        return false;
      },
      false);
  scrolled_ = scroller_.signal_scroll_event().connect(
      [this](GdkEventScroll* event) {
        // A touchpad swipe ends with a stop event.
        if (gdk_event_is_scroll_stop_event(reinterpret_cast<GdkEvent*>(event))) settle(recentVelocity());
        return false;
      },
      false);
}

// The handlers and the tick capture this object, so they end with it. The scroller is used here
// and has to be still alive.
StripSnapScroller::~StripSnapScroller() {
  stop();
  valueChanged_.disconnect();
  pressed_.disconnect();
  released_.disconnect();
  scrolled_.disconnect();
}

void StripSnapScroller::noteMove() {
  // The spring's own steps are not the user's.
  if (settling()) return;
  moving_ = true;
  previous_ = last_;
  last_ = Sample{scroller_.get_hadjustment()->get_value(), now()};
}

double StripSnapScroller::recentVelocity() const {
  if (!previous_ || !last_) return 0;
  // A pause before the release is no fling.
  if (secondsBetween(last_->at, now()) > 0.1) return 0;
  const double seconds = secondsBetween(previous_->at, last_->at);
  // From 100 to 130 in 0.02 s is 1500 pixels per second; two samples at the same instant count as
  // no speed.
  return seconds > 0 ? (last_->value - previous_->value) / seconds : 0;
}

void StripSnapScroller::settle(double velocity) {
  stop();
  moving_ = false;
  previous_.reset();
  last_.reset();
  auto adjustment = scroller_.get_hadjustment();
  // The spring works from 0, so the adjustment's lower bound is taken off here and added back in
  // the tick. An upper of 900 with a page of 500 leaves 400 to travel.
  const double maxExtent = adjustment->get_upper() - adjustment->get_page_size() - adjustment->get_lower();
  auto spring = stripSnapSimulation(0, maxExtent, adjustment->get_value() - adjustment->get_lower(), velocity);
  if (!spring) return;
  spring_ = std::make_unique<SpringSimulation>(*spring);
  springStart_ = now();
  tick_ = addLoopClockTick(scroller_, [this](MonoTime at) {
    const double elapsed = secondsBetween(springStart_, at);
    auto adjustment = scroller_.get_hadjustment();
    const bool done = spring_->done(elapsed, 0.5, 1);
    // The last step lands exactly on the target instead of within the tolerance.
    const double position = done ? spring_->target() : spring_->position(elapsed);
    adjustment->set_value(adjustment->get_lower() + position);
    if (!done) return true;
    // Cleared after set_value: noteMove would otherwise take the final step for the user's.
    tick_ = 0;
    return false;
  });
}

void StripSnapScroller::stop() {
  if (tick_ != 0) scroller_.remove_tick_callback(tick_);
  tick_ = 0;
}

}  // namespace vessa::ui
