/*
 * Paints the slot's current bar and runs its slide, swipe and button. The slot's two callbacks
 * lead to show(), which lays the bar out and starts the slide, or to hiding. The slide moves
 * value_ between 0 and 1, and on_draw turns it into a shift and a fade. A swipe or button press
 * does not hide the bar itself: it calls the slot's dismiss(), and the slide out starts in
 * onSlotChanged, using the direction_ noted beforehand.
 */
#include "ui/kit/snack_bar_overlay.h"

#include <glibmm/main.h>
#include <gtkmm/container.h>

#include <algorithm>
#include <cmath>

#include "core/event_loop.h"
#include "ui/frame/ui_scale_scope.h"

namespace vessa::ui {

CustomSnackBarOverlay::CustomSnackBarOverlay(SnackBarSlot& slot, std::function<AppTheme()> theme,
                                             std::string dismissLabel)
    : slot_(slot), theme_(std::move(theme)), dismissLabel_(std::move(dismissLabel)) {
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_START);
  // A show_all() on the parent must not reveal the host while it has no bar.
  set_no_show_all(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
  get_accessible()->set_role(Atk::ROLE_ALERT);
  slot_.registerHost(*this);
  scale_ = std::make_unique<UiScaleFollower>(*this, [this] { relayout(); });
}

CustomSnackBarOverlay::~CustomSnackBarOverlay() {
  // The tick's callback captures this host, so it must not outlive it.
  if (tick_ != 0) remove_tick_callback(tick_);
  slot_.unregisterHost(*this);
}

void CustomSnackBarOverlay::onSlotChanged() {
  auto bar = slot_.current();
  if (!bar) {
    // The sign on_draw multiplies by the bar's height: 1 leaves downwards, -1 upwards.
    slideFrom_ = direction_ == DismissDirection::down ? 1 : -1;
    if (!slot_.isTopmost(*this)) {
      shown_.reset();
      direction_ = DismissDirection::up;
      hide();
      return;
    }
    // shown_ is kept until the slide ends, since on_draw needs a bar to paint on the way out.
    animateTo(0, [this] {
      shown_.reset();
      direction_ = DismissDirection::up;
      hide();
    });
    return;
  }
  direction_ = DismissDirection::up;
  slideFrom_ = -1;
  show(bar, true);
}

void CustomSnackBarOverlay::onHostStackChanged() {
  auto bar = slot_.current();
  if (slot_.isTopmost(*this) && bar) {
    slideFrom_ = -1;
    // A bar handed over from another host appears in place, without sliding in a second time.
    show(bar, false);
    return;
  }
  if (!slot_.isTopmost(*this)) {
    shown_.reset();
    hide();
  }
}

void CustomSnackBarOverlay::show(std::shared_ptr<const SnackBarData> bar, bool animate) {
  if (!slot_.isTopmost(*this)) {
    shown_.reset();
    hide();
    return;
  }
  shown_ = std::move(bar);
  relayout();
  get_accessible()->set_name(shown_->message);
  // Qualified, because this class's own show() hides the inherited one.
  Gtk::DrawingArea::show();
  if (animate) {
    value_ = 0;
    animateTo(1, nullptr);
  } else {
    // An exit still running would reach its completion, drop shown_ and hide the bar just put up.
    if (tick_ != 0) remove_tick_callback(tick_);
    tick_ = 0;
    value_ = 1;
    queue_draw();
  }
}

void CustomSnackBarOverlay::relayout() {
  if (!shown_) return;
  const double scale = UiScaleScope::factorOf(*this);
  auto* parent = get_parent();
  // A parent not yet laid out reports a width of 1; 600 stands in until then.
  double available = parent != nullptr && parent->get_allocated_width() > 1 ? parent->get_allocated_width() : 600;
  paint_ = snackBarPaintOf(*shown_, theme_(), dismissLabel_);
  // Layout is in the scale's units, less the 8 of margin on either side: a parent 1200 pixels wide
  // at scale 2 leaves 1200 / 2 - 16 = 584.
  geometry_ = layoutSnackBar(paint_, std::max(0.0, available / scale - 16));
  set_size_request(static_cast<int>(std::ceil(geometry_.width * scale)),
                   static_cast<int>(std::ceil(geometry_.height * scale)));
  set_margin_start(UiScaleScope::pixelsOf(*this, 8));
  set_margin_end(UiScaleScope::pixelsOf(*this, 8));
  lastHostTop_ = measureHostTop();
  // The host's place is in pixels, the window's safe top in the scale's units.
  const double hostTop = lastHostTop_.value_or(0) / scale;
  set_margin_top(UiScaleScope::pixelsOf(
      *this, 8 + snackBarTopLine(0, windowSafeTop_, lastHostTop_ ? std::optional(hostTop) : std::nullopt)));
}

void CustomSnackBarOverlay::setWindowSafeTop(double safeTop) {
  if (safeTop == windowSafeTop_) return;
  windowSafeTop_ = safeTop;
  relayout();
}

std::optional<double> CustomSnackBarOverlay::measureHostTop() const {
  auto* host = const_cast<CustomSnackBarOverlay*>(this)->get_parent();
  auto* window = host != nullptr ? host->get_toplevel() : nullptr;
  // Without a laid-out parent there is no place to measure, which relayout() tells apart from a
  // measured top of 0.
  if (host == nullptr || window == nullptr || !host->get_realized() || host->get_allocated_height() <= 1) {
    return std::nullopt;
  }
  int x = 0, y = 0;
  if (!host->translate_coordinates(*window, 0, 0, x, y)) return std::nullopt;
  return y;
}

void CustomSnackBarOverlay::scheduleHostTopRemeasure() {
  // on_draw asks on each painted frame; one pending idle is enough.
  if (remeasureScheduled_) return;
  remeasureScheduled_ = true;
  // After the frame: the host's place is known only once it is laid out.
  Glib::signal_idle().connect_once(
      [this, alive = std::weak_ptr<bool>(alive_)] {
        // The idle is not cancelled with the host, so it checks that alive_ still exists before
        // touching a member.
        if (alive.expired()) return;
        remeasureScheduled_ = false;
        if (!shown_ || !slot_.isTopmost(*this)) return;
        if (snackBarHostMoved(lastHostTop_, measureHostTop())) relayout();
      },
      Glib::PRIORITY_DEFAULT_IDLE);
}

void CustomSnackBarOverlay::animateTo(double target, std::function<void()> done) {
  if (tick_ != 0) remove_tick_callback(tick_);
  // A post during an exit interrupts it: the exit's completion never runs.
  const double from = value_;
  const auto start = EventLoop::current().clock().monotonicNow();
  tick_ = add_tick_callback([this, from, target, start, done](const Glib::RefPtr<Gdk::FrameClock>&) {
    double t = std::chrono::duration<double>(EventLoop::current().clock().monotonicNow() - start).count() / 0.2;
    t = std::clamp(t, 0.0, 1.0);
    // Quick at first, then slowing: halfway through the 0.2 s the slide is 0.75 done. It follows
    // the clock, so a dropped frame does not lengthen it.
    double eased = 1 - (1 - t) * (1 - t);
    value_ = from + (target - from) * eased;
    queue_draw();
    if (t < 1) return true;
    // Returning false removes the callback, so its id is cleared first; done() may then start
    // another slide.
    tick_ = 0;
    if (done) done();
    return false;
  });
  queue_draw();
}

bool CustomSnackBarOverlay::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!shown_ || !slot_.isTopmost(*this)) return true;
  auto* raw = cr->cobj();
  const double scale = UiScaleScope::factorOf(*this);
  cairo_save(raw);
  cairo_scale(raw, scale, scale);
  // Slides by a bar height from above (or below when swiped down) while
  // fading.
  cairo_translate(raw, 0, (1 - value_) * slideFrom_ * geometry_.height);
  paintSnackBar(raw, paint_, geometry_, value_);
  cairo_restore(raw);
  scheduleHostTopRemeasure();
  return true;
}

void CustomSnackBarOverlay::press(double x, double y) {
  const double scale = UiScaleScope::factorOf(*this);
  if (!shown_ || !geometry_.button || !geometry_.button->contains(x / scale, y / scale)) return;
  // This copy keeps the bar alive for its action, as dismissing can clear shown_.
  auto bar = shown_;
  // Dismissed before the action runs, so a bar the action posts is not the one taken down.
  slot_.dismiss();
  if (bar->actionLabel && bar->onAction) bar->onAction();
}

bool CustomSnackBarOverlay::on_button_press_event(GdkEventButton* event) {
  drag_.emplace();
  lastY_ = event->y_root;
  lastTime_ = event->time;
  velocity_ = 0;
  return true;
}

bool CustomSnackBarOverlay::on_motion_notify_event(GdkEventMotion* event) {
  if (!drag_) return false;
  double delta = event->y_root - lastY_;
  // Pixels per second: 6 pixels in 12 ms is 500. Events with the same timestamp keep the last
  // speed, which avoids a division by zero.
  if (event->time > lastTime_) velocity_ = delta * 1000.0 / (event->time - lastTime_);
  lastY_ = event->y_root;
  lastTime_ = event->time;
  if (auto direction = drag_->update(delta)) {
    // With the drag gone, the release that follows neither dismisses again nor counts as a click.
    drag_.reset();
    if (slot_.current()) {
      direction_ = *direction;
      slot_.dismiss();
    }
  }
  return true;
}

bool CustomSnackBarOverlay::on_button_release_event(GdkEventButton* event) {
  if (!drag_) return true;
  // Read before the drag is ended and reset: a release that neither dismissed nor moved is a click
  // on the bar.
  bool moved = drag_->offset != 0;
  auto direction = drag_->end(velocity_);
  drag_.reset();
  if (direction && slot_.current()) {
    direction_ = *direction;
    slot_.dismiss();
  } else if (!moved) {
    press(event->x, event->y);
  }
  return true;
}

}  // namespace vessa::ui
