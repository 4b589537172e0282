/*
 * Shows a slot's current bar and sends the user's dismissals back to the slot. The slot's
 * notifications choose a side to slide from and lead to show() or animateTo(), where value_ runs
 * from 0, hidden, to 1, fully in. relayout() derives paint_ and geometry_ in the scale's units;
 * the bar and its button are both drawn from these with the same slide. Presses and swipes do not
 * hide anything themselves: they dismiss the bar in the slot, and onSlotChanged starts the exit.
 * shown_ stays set during the exit so there is still a bar to paint.
 */
#include "ui/kit/overlays/snack_bar_overlay.h"

#include <glibmm/main.h>
#include <gtkmm/container.h>

#include <algorithm>
#include <cmath>

#include "core/async/event_loop.h"
#include "ui/ui_scale/ui_scale_scope.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {

// The bar's button, painted where the bar's layout puts it and sliding with
// the bar. It does not take the focus on a click, which would pull it out of
// the view the user works in.
class CustomSnackBarOverlay::BarButton : public Gtk::Button {
 public:
  explicit BarButton(CustomSnackBarOverlay& bar) : bar_(bar) {
    set_relief(Gtk::RELIEF_NONE);
    set_can_focus(true);
    set_focus_on_click(false);
  }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override { minimum = natural = size(true); }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override { minimum = natural = size(false); }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    if (!bar_.geometry_.button) return true;
    const double scale = UiScaleScope::factorOf(bar_);
    auto* raw = cr->cobj();
    cairo_scale(raw, scale, scale);
    // The same shift as the bar's own, so the two move as one. With value_ 0.25, slideFrom_ -1 and
    // a height of 40, it is 0.75 * -1 * 40, or 30 units up.
    cairo_translate(raw, 0, (1 - bar_.value_) * bar_.slideFrom_ * bar_.geometry_.height);
    auto box = *bar_.geometry_.button;
    box.x = box.y = 0;
    paintSnackBarButton(raw, bar_.paint_, box, bar_.value_, has_visible_focus());
    return true;
  }
  void on_clicked() override { bar_.press(); }

 private:
  int size(bool across) const {
    if (!bar_.geometry_.button) return 0;
    const auto& box = *bar_.geometry_.button;
    // Rounded up so the button is not cut off: 20.5 units at scale 1.5 are 30.75 pixels, which
    // gives 31.
    return static_cast<int>(std::ceil((across ? box.width : box.height) * UiScaleScope::factorOf(bar_)));
  }

  CustomSnackBarOverlay& bar_;
};

CustomSnackBarOverlay::CustomSnackBarOverlay(SnackBarSlot& slot, std::function<AppTheme()> theme,
                                             std::string dismissLabel)
    : slot_(slot), theme_(std::move(theme)), dismissLabel_(std::move(dismissLabel)) {
  set_visible_window(false);
  button_ = std::make_unique<BarButton>(*this);
  area_.put(*button_, 0, 0);
  add(area_);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_START);
  // Keeps a parent's show_all from opening an empty bar; show() therefore shows both this widget
  // and its area.
  set_no_show_all(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
  get_accessible()->set_role(Atk::ROLE_ALERT);
  slotAlive_ = slot_.weakRef();
  slot_.registerHost(*this);
  scale_ = std::make_unique<UiScaleFollower>(*this, [this] { relayout(); });
}

Gtk::Button* CustomSnackBarOverlay::button() const { return shown_ && geometry_.button ? button_.get() : nullptr; }

CustomSnackBarOverlay::~CustomSnackBarOverlay() {
  if (tick_ != 0 && gobj() != nullptr) remove_tick_callback(tick_);
  // The slot may have gone first, and then there is nothing to unregister from.
  if (slotAlive_) slot_.unregisterHost(*this);
}

void CustomSnackBarOverlay::onSlotChanged() {
  auto bar = slot_.current();
  if (!bar) {
    // 1 leaves downwards, after a swipe down; -1 leaves upwards.
    slideFrom_ = direction_ == DismissDirection::down ? 1 : -1;
    // A host that is not topmost paints nothing, so it drops its bar at once and skips the exit.
    if (!slot_.isTopmost(*this)) {
      shown_.reset();
      direction_ = DismissDirection::up;
      hide();
      return;
    }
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

// Moves a bar between hosts when the stack changes: the new topmost host shows it in place without
// sliding, the others drop theirs. A topmost host with no current bar is left alone, as its exit
// may still be running.
void CustomSnackBarOverlay::onHostStackChanged() {
  auto bar = slot_.current();
  if (slot_.isTopmost(*this) && bar) {
    slideFrom_ = -1;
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
  Gtk::EventBox::show();
  area_.show();
  if (animate) {
    value_ = 0;
    animateTo(1, nullptr);
  } else {
    // A running exit has to stop here, or its completion would clear the bar just set.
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
  // Before the parent has a real width, 600 pixels stand in for it.
  double available = parent != nullptr && parent->get_allocated_width() > 1 ? parent->get_allocated_width() : 600;
  paint_ = snackBarPaintOf(*shown_, theme_(), dismissLabel_);
  // The 16 covers the two side margins of 8 set below. A parent of 900 pixels at scale 1.5 gives
  // 600 - 16 = 584 units.
  geometry_ = layoutSnackBar(paint_, std::max(0.0, available / scale - 16));
  set_size_request(static_cast<int>(std::ceil(geometry_.width * scale)),
                   static_cast<int>(std::ceil(geometry_.height * scale)));
  if (geometry_.button) {
    area_.move(*button_, static_cast<int>(std::lround(geometry_.button->x * scale)),
               static_cast<int>(std::lround(geometry_.button->y * scale)));
    button_->get_accessible()->set_name(*paint_.buttonLabel);
    button_->queue_resize();
    button_->show();
  } else {
    button_->hide();
  }
  set_margin_start(UiScaleScope::pixelsOf(*this, 8));
  set_margin_end(UiScaleScope::pixelsOf(*this, 8));
  // Kept so that a later remeasure can tell whether the host has moved.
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

// Gives the parent's top in the toplevel's pixels. No value means it cannot be known yet, which is
// not the same as a top of 0: the parent is unrealized, still at GTK's one-pixel size, or shares
// no coordinates with the toplevel.
std::optional<double> CustomSnackBarOverlay::measureHostTop() const {
  auto* host = const_cast<CustomSnackBarOverlay*>(this)->get_parent();
  auto* window = host != nullptr ? host->get_toplevel() : nullptr;
  if (host == nullptr || window == nullptr || !host->get_realized() || host->get_allocated_height() <= 1) {
    return std::nullopt;
  }
  int x = 0, y = 0;
  if (!host->translate_coordinates(*window, 0, 0, x, y)) return std::nullopt;
  return y;
}

void CustomSnackBarOverlay::scheduleHostTopRemeasure() {
  // Each draw asks for this, so the flag keeps one callback pending at a time. A relayout leads to
  // another draw and another check, and that ends once the host stays put.
  if (remeasureScheduled_) return;
  remeasureScheduled_ = true;
  // After the frame: the host's place is known only once it is laid out.
  Glib::signal_idle().connect_once(
      [weak = weak_.weakRef()] {
        auto* self = weak.get();
        if (self == nullptr) return;
        self->remeasureScheduled_ = false;
        if (!self->shown_ || !self->slot_.isTopmost(*self)) return;
        if (snackBarHostMoved(self->lastHostTop_, self->measureHostTop())) self->relayout();
      },
      Glib::PRIORITY_DEFAULT_IDLE);
}

void CustomSnackBarOverlay::animateTo(double target, std::function<void()> done) {
  if (tick_ != 0) remove_tick_callback(tick_);
  // A post during an exit interrupts it: the exit's completion never runs.
  const double from = value_;
  const auto start = EventLoop::current().clock().monotonicNow();
  tick_ = addLoopClockTick(*this, [this, from, target, start, done](MonoTime now) {
    double t = std::chrono::duration<double>(now - start).count() / 0.2;
    t = std::clamp(t, 0.0, 1.0);
    // Eases out: halfway, at t 0.5, this is 1 - 0.25 = 0.75, so an exit from 1 to 0 has value_ at
    // 0.25.
    double eased = 1 - (1 - t) * (1 - t);
    value_ = from + (target - from) * eased;
    queue_draw();
    if (t < 1) return true;
    // Cleared before the completion runs, so a completion that starts a new animation keeps its
    // own tick.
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
  paintSnackBar(raw, paint_, geometry_, value_, false);
  cairo_restore(raw);
  button_->queue_draw();
  // Children are drawn after the restore because the button applies the scale and the slide
  // itself.
  Gtk::EventBox::on_draw(cr);
  scheduleHostTopRemeasure();
  return true;
}

void CustomSnackBarOverlay::press() {
  // A bar on its way out answers no more presses.
  if (!shown_ || !geometry_.button || slot_.current() != shown_) return;
  // Dismissing can reset shown_, so this copy keeps the bar and its callback alive. The action
  // runs after the dismissal, so a bar it posts is not the one dismissed here.
  auto bar = shown_;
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
  // Pixels per second: 6 pixels in 12 ms are 500. Events with the same time keep the last velocity
  // and avoid a division by zero.
  if (event->time > lastTime_) velocity_ = delta * 1000.0 / (event->time - lastTime_);
  lastY_ = event->y_root;
  lastTime_ = event->time;
  if (auto direction = drag_->update(delta)) {
    // Ending the drag here makes further motion and the release do nothing more for this swipe.
    drag_.reset();
    if (slot_.current()) {
      // Set before dismissing, since onSlotChanged reads it to choose the side the bar leaves by.
      direction_ = *direction;
      slot_.dismiss();
    }
  }
  return true;
}

bool CustomSnackBarOverlay::on_button_release_event(GdkEventButton*) {
  if (!drag_) return true;
  auto direction = drag_->end(velocity_);
  drag_.reset();
  if (direction && slot_.current()) {
    direction_ = *direction;
    slot_.dismiss();
  }
  return true;
}

}  // namespace vessa::ui
