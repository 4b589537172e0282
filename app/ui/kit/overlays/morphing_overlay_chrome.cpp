/*
 * Draws a panel that moves between two frames over a painted backdrop. The backdrop, the panel's
 * clip and the border all read frame_, and place() changes it together with the panel's margins
 * and size, so what is painted and what is laid out stay in step. animate() calls place() on each
 * tick; a resize calls it once from an idle callback.
 */
#include "ui/kit/overlays/morphing_overlay_chrome.h"

#include <glibmm/main.h>

#include <algorithm>
#include <cmath>

#include "core/async/event_loop.h"
#include "domain/kit/animation_curves.h"
#include "state/kit/overlays/morphing_chrome_painter.h"
#include "ui/ui_scale/ui_scale_scope.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {

// Takes taps on its area, so only the barrier outside it dismisses, and
// clips what it holds to the panel's rounded shape.
class MorphingOverlayChrome::Panel : public Gtk::EventBox {
 public:
  explicit Panel(const MorphingPanelFrame& frame) : frame_(frame) {
    set_visible_window(false);
    set_halign(Gtk::ALIGN_START);
    set_valign(Gtk::ALIGN_START);
  }

 protected:
  bool on_button_press_event(GdkEventButton*) override { return true; }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // Drawing starts at the panel's own corner, so the clip path needs the frame's size but not
    // its position.
    MorphingPanelFrame local = frame_;
    local.x = 0;
    local.y = 0;
    cr->save();
    morphingPanelPath(cr->cobj(), local);
    cr->clip();
    Gtk::EventBox::on_draw(cr);
    cr->restore();
    return true;
  }

 private:
  // Refers to the chrome's frame_, so each draw clips to the latest placement.
  const MorphingPanelFrame& frame_;
};

// Panel may only bind the reference here: frame_ is declared after panel_ and is not constructed
// yet.
MorphingOverlayChrome::MorphingOverlayChrome(Gtk::Widget& child, std::function<AppTheme()> theme,
                                             std::function<void()> onDismiss, bool fullscreen)
    : theme_(std::move(theme)),
      onDismiss_(std::move(onDismiss)),
      fullscreen_(fullscreen),
      panel_(*Gtk::make_managed<Panel>(frame_)) {
  backdrop_.add_events(Gdk::BUTTON_PRESS_MASK);
  backdrop_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    paintMorphingBackdrop(cr->cobj(), get_allocated_width(), get_allocated_height(), frame_,
                          morphingChromeColors(theme_()));
    return true;
  });
  backdrop_.signal_button_press_event().connect([this](GdkEventButton*) {
    // The tap is consumed in both modes, but it dismisses only a sheet.
    if (!fullscreen_ && onDismiss_) onDismiss_();
    return true;
  });
  add(backdrop_);
  panel_.add(child);
  add_overlay(panel_);
}

// The border is painted over the panel here rather than by a widget of its
// own: any widget over the panel has a window that would take the clicks
// meant for what the panel holds.
bool MorphingOverlayChrome::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gtk::Overlay::on_draw(cr);
  paintMorphingBorder(cr->cobj(), frame_, morphingChromeColors(theme_()));
  return true;
}

MorphingOverlayChrome::~MorphingOverlayChrome() {
  if (tick_ != 0 && gobj() != nullptr) remove_tick_callback(tick_);
}

MorphingPanelFrame MorphingOverlayChrome::target() const {
  auto window = UiScaleScope::metricsOf(*this, get_allocated_width(), get_allocated_height());
  auto frame = morphingPanelFrame(window, fullscreen_);
  // Placed and painted in pixels.
  const double scale = window.uiScale;
  frame.x *= scale;
  frame.y *= scale;
  frame.width *= scale;
  frame.height *= scale;
  frame.cornerRadius *= scale;
  return frame;
}

// Negative sizes are raised to 0, since GTK reads a size request of -1 as unset.
void MorphingOverlayChrome::place(const MorphingPanelFrame& frame) {
  frame_ = frame;
  panel_.set_margin_start(static_cast<int>(std::lround(frame.x)));
  panel_.set_margin_top(static_cast<int>(std::lround(frame.y)));
  panel_.set_size_request(static_cast<int>(std::lround(std::max(0.0, frame.width))),
                          static_cast<int>(std::lround(std::max(0.0, frame.height))));
  backdrop_.queue_draw();
  queue_draw();
  panel_.queue_draw();
}

void MorphingOverlayChrome::setFullscreen(bool fullscreen) {
  if (fullscreen == fullscreen_) return;
  fullscreen_ = fullscreen;
  // Before the first placement the flag is enough: the first allocation places the panel straight
  // at the right frame.
  if (placed_) animate();
}

void MorphingOverlayChrome::animate() {
  if (tick_ != 0 && gobj() != nullptr) remove_tick_callback(tick_);
  // Starting from the current frame lets a switch made midway turn round without a jump. The
  // target is worked out again on each tick, so a resize during the move is followed.
  from_ = frame_;
  const auto start = EventLoop::current().clock().monotonicNow();
  tick_ = addLoopClockTick(*this, [this, start](MonoTime now) {
    double t = std::chrono::duration<double>(now - start).count() / 0.2;
    t = std::clamp(t, 0.0, 1.0);
    place(interpolate(from_, target(), easeOutCubic(t)));
    if (t < 1) return true;
    tick_ = 0;
    return false;
  });
}

void MorphingOverlayChrome::on_size_allocate(Gtk::Allocation& allocation) {
  const bool resized =
      allocation.get_width() != get_allocated_width() || allocation.get_height() != get_allocated_height();
  Gtk::Overlay::on_size_allocate(allocation);
  // Placing the panel can bring another allocation of the same size, which must not schedule a
  // further placement.
  if (!resized && placed_) return;
  placed_ = true;
  if (tick_ != 0) return;
  // Placed after this allocation: a new size request now would be lost.
  Glib::signal_idle().connect_once(
      [weak = weak_.weakRef()] {
        // The widget may have gone, or an animation may have started, since this was scheduled.
        auto* self = weak.get();
        if (self != nullptr && self->tick_ == 0) self->place(self->target());
      },
      Glib::PRIORITY_HIGH_IDLE + 15);
}

}  // namespace vessa::ui
