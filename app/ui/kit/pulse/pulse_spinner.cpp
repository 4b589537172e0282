/*
 * Paints a spinner and a progress line from the clock's phase at draw time; ticks do no more than
 * queue redraws. Both find their clock and subscribe on map, and cancel on unmap. The progress
 * line also gives up its subscription for good after a fixed time, and a helper adds or removes a
 * spinner on an overlay to match a flag.
 */
#include "ui/kit/pulse/pulse_spinner.h"

#include "state/kit/kit_paint.h"
#include "state/kit/pulse/pulse_painter.h"
#include "ui/ui_scale/ui_scale_scope.h"
#include "ui/kit/pulse/pulse_scope.h"

namespace vessa::ui {

PulseSpinner::PulseSpinner(PulseTick* tick, std::function<AppTheme()> theme, double size, std::optional<Argb> color,
                           int periodMs)
    : given_(tick), tick_(tick), theme_(std::move(theme)), size_(size), color_(color), periodMs_(periodMs) {
  get_accessible()->set_role(Atk::ROLE_ANIMATION);
}

void PulseSpinner::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(size_ * UiScaleScope::factorOf(*this));
}

void PulseSpinner::get_preferred_height_vfunc(int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

PulseSpinner::~PulseSpinner() = default;

double PulseSpinner::phase() const { return tick_ != nullptr ? pulsePhase(tick_->value(), periodMs_) : 0; }

void PulseSpinner::on_map() {
  Gtk::DrawingArea::on_map();
  tick_ = pulseTickFor(given_, *this);
  if (tick_ != nullptr) listening_ = tick_->listen([this](std::int64_t) { queue_draw(); });
}

void PulseSpinner::on_unmap() {
  listening_.cancel();
  Gtk::DrawingArea::on_unmap();
}

bool PulseSpinner::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  auto theme = theme_();
  const double scale = UiScaleScope::factorOf(*this);
  cr->save();
  cr->translate((get_allocated_width() - size_ * scale) / 2, (get_allocated_height() - size_ * scale) / 2);
  cr->scale(scale, scale);
  // A colour given at construction wins over the theme's primary. The theme is asked for on each
  // draw, so a changed one shows at the next redraw.
  paintPulseSpinner(cr->cobj(), size_, color_.value_or(theme.colorScheme.primary), phase());
  cr->restore();
  return true;
}

PulseProgressLine::PulseProgressLine(PulseTick* tick, std::function<AppTheme()> theme)
    : given_(tick), tick_(tick), theme_(std::move(theme)) {
  set_hexpand(true);
  get_accessible()->set_role(Atk::ROLE_PROGRESS_BAR);
  // Nothing in this class restarts this timer or clears stalled_, so a line that has stalled stays
  // a plain track when it is unmapped and shown again.
  stall_ = Timer::oneShot(seconds(20), [this] {
    stalled_ = true;
    listening_.cancel();
    queue_draw();
  });
}

void PulseProgressLine::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = UiScaleScope::pixelsOf(*this, 2);
}

PulseProgressLine::~PulseProgressLine() = default;

void PulseProgressLine::on_map() {
  Gtk::DrawingArea::on_map();
  tick_ = pulseTickFor(given_, *this);
  // A stalled line looks the same at every tick, so subscribing again would only cause needless
  // redraws.
  if (tick_ != nullptr && !stalled_) listening_ = tick_->listen([this](std::int64_t) { queue_draw(); });
}

void PulseProgressLine::on_unmap() {
  listening_.cancel();
  Gtk::DrawingArea::on_unmap();
}

bool PulseProgressLine::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto& scheme = theme_().colorScheme;
  const double phase = tick_ != nullptr ? pulsePhase(tick_->value(), 2400) : 0;
  paintSweep(cr->cobj(), get_allocated_width(), get_allocated_height(), scheme.primary,
             withOpacity(scheme.primary, 0.14), phase, stalled_ || tick_ == nullptr);
  return true;
}

void setCentredSpinner(Gtk::Overlay& layers, PulseSpinner*& spinner, bool on, std::function<AppTheme()> theme,
                       double size, std::optional<Argb> color, int periodMs) {
  // A spinner already on show is left as it is: a new size, colour or period takes effect only
  // after it has been switched off and on.
  if (on == (spinner != nullptr)) return;
  if (!on) {
    // The overlay holds the managed spinner, so taking it off lets it be destroyed; the caller's
    // pointer must be cleared along with it.
    static_cast<Gtk::Container&>(layers).remove(*spinner);
    spinner = nullptr;
    return;
  }
  // No clock is passed: the spinner finds its scope's when it is mapped under `layers`.
  spinner = Gtk::make_managed<PulseSpinner>(nullptr, std::move(theme), size, color, periodMs);
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_valign(Gtk::ALIGN_CENTER);
  layers.add_overlay(*spinner);
  spinner->show();
}

}  // namespace vessa::ui
