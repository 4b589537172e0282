/*
 * Draws two kinds of icon whose look is worked out from the clock's value at paint time, so no
 * animation progress is stored between frames. Mapping finds the clock and subscribes to it, a
 * tick only queues a redraw, and unmapping cancels the subscription. Sizes are held in design
 * units; the interface scale is applied once when measuring and again when drawing.
 */
#include "ui/kit/pulse/pulse_icons.h"

#include <gtkmm/settings.h>

#include <cmath>

#include "state/kit/pulse/pulse_painter.h"
#include "ui/ui_scale/ui_scale_scope.h"
#include "ui/kit/pulse/pulse_scope.h"

namespace vessa::ui {

BreathingIcon::BreathingIcon(PulseTick* tick, KitIcon icon, Argb color, double size, Breathing breathing)
    : given_(tick), tick_(tick), icon_(icon), color_(color), size_(size), breathing_(breathing) {
  get_accessible()->set_role(Atk::ROLE_ANIMATION);
}

void BreathingIcon::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Rounded up so the scaled square fits: 15 at a factor of 1.25 gives 18.75 and asks for 19
  // pixels.
  minimum = natural = static_cast<int>(std::ceil(size_ * UiScaleScope::factorOf(*this)));
}

void BreathingIcon::get_preferred_height_vfunc(int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

bool BreathingIcon::animated() const {
  if (tick_ == nullptr) return false;
  auto settings = const_cast<BreathingIcon*>(this)->get_settings();
  return !settings || settings->property_gtk_enable_animations().get_value();
}

double BreathingIcon::weight() const {
  // A real weight is not negative, so -1 marks a still icon; scale() and opacity() then both
  // return 1.
  return animated() ? breathingWeight(pulsePhase(tick_->value(), breathing_.periodMs)) : -1;
}

double BreathingIcon::scale() const {
  const double w = weight();
  // With the default range of 0.7 to 1.3, a weight of 0 gives 0.7, 0.5 gives 1 and 1 gives 1.3.
  return w < 0 ? 1 : breathing_.minScale + (breathing_.maxScale - breathing_.minScale) * w;
}

double BreathingIcon::opacity() const {
  const double w = weight();
  return w < 0 ? 1 : breathing_.minOpacity + (1 - breathing_.minOpacity) * w;
}

void BreathingIcon::on_map() {
  Gtk::DrawingArea::on_map();
  // A scope can be found only once the icon sits below it, and the icon may have moved since it
  // was last shown, so the lookup is repeated on each map.
  tick_ = pulseTickFor(given_, *this);
  if (animated()) listening_ = tick_->listen([this](std::int64_t) { queue_draw(); });
}

void BreathingIcon::on_unmap() {
  listening_.cancel();
  Gtk::DrawingArea::on_unmap();
}

bool BreathingIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double factor = UiScaleScope::factorOf(*this);
  cr->save();
  cr->translate((get_allocated_width() - size_ * factor) / 2, (get_allocated_height() - size_ * factor) / 2);
  cr->scale(factor, factor);
  paintBreathingIcon(cr->cobj(), icon_, size_, color_, scale(), opacity());
  cr->restore();
  return true;
}

RotatingIcon::RotatingIcon(PulseTick* tick, IconPainter paint, double size, int periodMs)
    : given_(tick), tick_(tick), paint_(std::move(paint)), size_(size), periodMs_(periodMs) {
  get_accessible()->set_role(Atk::ROLE_ANIMATION);
}

void RotatingIcon::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(size_ * UiScaleScope::factorOf(*this)));
}

void RotatingIcon::get_preferred_height_vfunc(int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

double RotatingIcon::turn() const { return tick_ != nullptr ? rotatingTurn(pulsePhase(tick_->value(), periodMs_)) : 0; }

void RotatingIcon::on_map() {
  Gtk::DrawingArea::on_map();
  tick_ = pulseTickFor(given_, *this);
  if (tick_ != nullptr) listening_ = tick_->listen([this](std::int64_t) { queue_draw(); });
}

void RotatingIcon::on_unmap() {
  listening_.cancel();
  Gtk::DrawingArea::on_unmap();
}

bool RotatingIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  cr->save();
  // Cairo applies these to the drawing from last to first: the square is centred on the origin,
  // scaled, turned and then moved to the widget's middle. In another order it would swing round a
  // corner.
  cr->translate(get_allocated_width() / 2.0, get_allocated_height() / 2.0);
  cr->rotate(turn() * 2 * M_PI);
  const double scale = UiScaleScope::factorOf(*this);
  cr->scale(scale, scale);
  cr->translate(-size_ / 2, -size_ / 2);
  if (paint_) paint_(cr->cobj(), size_);
  cr->restore();
  return true;
}

}  // namespace vessa::ui
