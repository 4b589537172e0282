/*
 * Gives a button one fixed size, a hover flag for its painter and a press action. Entering and
 * leaving set the flag and queue a redraw, so a subclass only reads the state while drawing.
 */
#include "ui/browser/square_painted_button.h"

#include <utility>

#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

SquarePaintedButton::SquarePaintedButton(double box, std::function<void()> onPress)
    : box_(box), onPress_(std::move(onPress)) {
  set_relief(Gtk::RELIEF_NONE);
  set_can_focus(true);
}

void SquarePaintedButton::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Equal minimum and natural sizes keep the request square at any interface scale.
  minimum = natural = UiScaleScope::pixelsOf(*this, box_);
}

void SquarePaintedButton::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = UiScaleScope::pixelsOf(*this, box_);
}

bool SquarePaintedButton::on_enter_notify_event(GdkEventCrossing* event) {
  hovered_ = true;
  queue_draw();
  return Gtk::Button::on_enter_notify_event(event);
}

bool SquarePaintedButton::on_leave_notify_event(GdkEventCrossing* event) {
  hovered_ = false;
  queue_draw();
  return Gtk::Button::on_leave_notify_event(event);
}

void SquarePaintedButton::on_clicked() {
  Gtk::Button::on_clicked();
  // An empty action is allowed and ignored.
  if (onPress_) onPress_();
}

}  // namespace vessa::ui
