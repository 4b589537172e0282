#include "ui/timeline/timeline_floating_controls.h"

namespace vessa::ui {

TimelineFloatingControls::TimelineFloatingControls(FloatingControlsSources sources, std::function<void()> onJump,
                                                   std::function<AppTheme()> theme)
    : sources_(std::move(sources)), onJump_(std::move(onJump)), theme_(std::move(theme)) {}
TimelineFloatingControls::~TimelineFloatingControls() = default;
void TimelineFloatingControls::setSources(FloatingControlsSources sources) { sources_ = std::move(sources); }
void TimelineFloatingControls::setOnJump(std::function<void()> onJump) { onJump_ = std::move(onJump); }
bool TimelineFloatingControls::on_draw(const Cairo::RefPtr<Cairo::Context>&) { return false; }
void TimelineFloatingControls::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = slotHeight;
}
void TimelineFloatingControls::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 0; }
bool TimelineFloatingControls::on_button_press_event(GdkEventButton*) { return false; }
bool TimelineFloatingControls::on_button_release_event(GdkEventButton*) { return false; }
bool TimelineFloatingControls::on_key_press_event(GdkEventKey*) { return false; }
void TimelineFloatingControls::on_unmap() { Gtk::EventBox::on_unmap(); }

}  // namespace vessa::ui
