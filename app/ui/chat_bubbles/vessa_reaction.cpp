/*
 * Draws the figure for a stage and a moment of the clock, with a `VessaPainter` made anew for each
 * look. Mapping picks the clock and subscribes to it; each tick compares the current painter with
 * the last one drawn and queues a redraw when they differ. Unmapping ends the subscription.
 */
#include "ui/chat_bubbles/vessa_reaction.h"

#include <gtkmm/settings.h>

#include <cmath>

#include "ui/ui_scale/ui_scale_scope.h"
#include "ui/kit/pulse/pulse_scope.h"

namespace vessa::ui {

namespace {
constexpr std::int64_t kCycleMs = 12000;
}

VessaReaction::VessaReaction(int stage, std::function<AppTheme()> theme, PulseTick* tick, double width,
                             double height)
    : stage_(stage), theme_(std::move(theme)), given_(tick), tick_(tick), width_(width), height_(height) {
  get_accessible()->set_role(Atk::ROLE_ANIMATION);
}

VessaReaction::~VessaReaction() = default;

void VessaReaction::setStage(int stage) {
  if (stage == stage_) return;
  stage_ = stage;
  queue_draw();
}

bool VessaReaction::animated() const {
  if (tick_ == nullptr) return false;
  auto settings = const_cast<VessaReaction*>(this)->get_settings();
  return !settings || settings->property_gtk_enable_animations().get_value();
}

VessaPainter VessaReaction::painter() const {
  // Seconds into the cycle: a clock value of 30500 ms wraps to 6500 and gives 6.5. A still figure
  // stays at 0.
  const double t = animated() ? static_cast<double>(tick_->value() % kCycleMs) / 1000 : 0;
  return VessaPainter(stage_, t, VessaPalette::of(theme_()));
}

void VessaReaction::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(width_ * UiScaleScope::factorOf(*this)));
}

void VessaReaction::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(height_ * UiScaleScope::factorOf(*this)));
}

void VessaReaction::on_map() {
  Gtk::DrawingArea::on_map();
  // Looked up on mapping, as the widget has its ancestors by then. Animations are checked here
  // too: switched on later, they get no listener until the next map.
  tick_ = pulseTickFor(given_, *this);
  if (!animated()) return;
  listening_ = tick_->listen([this](std::int64_t) {
    if (painter() != drawn_) queue_draw();
  });
}

void VessaReaction::on_unmap() {
  listening_.cancel();
  Gtk::DrawingArea::on_unmap();
}

bool VessaReaction::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  drawn_ = painter();
  const double scale = UiScaleScope::factorOf(*this);
  cr->save();
  // Centres the scaled figure: 42 wide at scale 1 in 50 px leaves 4 px on each side.
  cr->translate((get_allocated_width() - width_ * scale) / 2, (get_allocated_height() - height_ * scale) / 2);
  cr->scale(scale, scale);
  drawn_->paint(cr->cobj(), width_, height_);
  cr->restore();
  return true;
}

}  // namespace vessa::ui
