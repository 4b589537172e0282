/*
 * Turns an event box around any child into a round, tappable control. Pointer events set the
 * hovered and pressed flags, and surfaceColor derives the circle's colour from them, the active
 * colour and whether there is a tap handler. A tap is a primary press followed by a release inside
 * the box; the keyboard runs the same handler directly.
 */
#include "ui/kit/bars/op_bar_bare_surface.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>

#include "state/kit/action_button_painter.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

OpBarBareSurface::OpBarBareSurface(Gtk::Widget& child, Argb hoverColor, std::optional<Argb> activeColor,
                                   std::function<void()> onTap)
    : hoverColor_(hoverColor), activeColor_(activeColor), onTap_(std::move(onTap)) {
  // The box draws on its parent's window, leaving whatever lies behind the circle visible.
  set_visible_window(false);
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  child.set_halign(Gtk::ALIGN_CENTER);
  child.set_valign(Gtk::ALIGN_CENTER);
  add(child);
  // Without a handler there is nothing to activate, so keyboard focus passes it by.
  set_can_focus(static_cast<bool>(onTap_));
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
}

void OpBarBareSurface::setActiveColor(std::optional<Argb> activeColor) {
  if (activeColor == activeColor_) return;
  activeColor_ = activeColor;
  queue_draw();
}

std::optional<Argb> OpBarBareSurface::surfaceColor() const {
  return bareSurfaceColor(activeColor_, hoverColor_, hovered_, static_cast<bool>(onTap_));
}

void OpBarBareSurface::get_preferred_width_vfunc(int& minimum, int& natural) const {
  Gtk::EventBox::get_preferred_width_vfunc(minimum, natural);
  // The floor of 36 keeps room for the circle around a small child; a larger child still gets its
  // own size.
  minimum = std::max(minimum, UiScaleScope::pixelsOf(*this, 36));
  natural = std::max(natural, minimum);
}

void OpBarBareSurface::get_preferred_height_vfunc(int& minimum, int& natural) const {
  Gtk::EventBox::get_preferred_height_vfunc(minimum, natural);
  minimum = std::max(minimum, UiScaleScope::pixelsOf(*this, 36));
  natural = std::max(natural, minimum);
}

bool OpBarBareSurface::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double scale = UiScaleScope::factorOf(*this);
  const double width = get_allocated_width() / scale, height = get_allocated_height() / scale;
  // The scale applies only to the circle: the child is drawn in real pixels and would otherwise be
  // enlarged twice.
  cr->save();
  cr->scale(scale, scale);
  if (auto color = surfaceColor()) paintBareSurface(cr->cobj(), width, height, *color);
  cr->restore();
  Gtk::EventBox::on_draw(cr);
  if (has_visible_focus()) {
    cr->scale(scale, scale);
    cr->set_line_width(2);
    // The alpha byte is forced full, so a translucent hover colour still gives a visible ring.
    setSourceArgb(cr->cobj(), hoverColor_ | 0xFF000000u, 0.6);
    // Radius 17 with a 2 wide line covers 16 to 18, which ends exactly at the edge of the 36
    // circle.
    cr->arc(width / 2, height / 2, 17, 0, 2 * M_PI);
    cr->stroke();
  }
  return true;
}

bool OpBarBareSurface::on_enter_notify_event(GdkEventCrossing* event) {
  hovered_ = true;
  queue_draw();
  return Gtk::EventBox::on_enter_notify_event(event);
}

bool OpBarBareSurface::on_leave_notify_event(GdkEventCrossing* event) {
  // Leaving for the child is still over the surface.
  if (event->detail != GDK_NOTIFY_INFERIOR) {
    hovered_ = false;
    // Dragging off cancels the press, so a release after coming back does not count as a tap.
    pressed_ = false;
    queue_draw();
  }
  return Gtk::EventBox::on_leave_notify_event(event);
}

bool OpBarBareSurface::on_button_press_event(GdkEventButton* event) {
  // An unhandled press returns false and travels on to the parents.
  if (!onTap_ || event->button != GDK_BUTTON_PRIMARY) return false;
  pressed_ = true;
  if (get_can_focus()) grab_focus();
  return true;
}

bool OpBarBareSurface::on_button_release_event(GdkEventButton* event) {
  if (!pressed_ || event->button != GDK_BUTTON_PRIMARY) return false;
  pressed_ = false;
  // The far edges are exclusive: in a 36 wide box, 35.9 is inside and 36 is not.
  const bool inside =
      event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() && event->y < get_allocated_height();
  // onTap_ needs no check here, as pressed_ is set only when it exists.
  if (inside) onTap_();
  return true;
}

bool OpBarBareSurface::on_key_press_event(GdkEventKey* event) {
  const auto key = event->keyval;
  if (onTap_ && (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_space)) {
    onTap_();
    return true;
  }
  return Gtk::EventBox::on_key_press_event(event);
}

}  // namespace vessa::ui
