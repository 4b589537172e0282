#include "ui/settings/settings_card.h"

#include <gdk/gdkkeysyms.h>

#include "state/kit/kit_paint.h"

namespace vessa::ui {

SettingsCard::SettingsCard(double radius) : radius_(radius) {
  set_visible_window(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
}

void SettingsCard::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  set_can_focus(static_cast<bool>(onTap_));
  if (onTap_) get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
}

bool SettingsCard::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  auto* context = cr->cobj();
  const bool dimmed = opacity_ < 1;
  if (dimmed) cr->push_group();
  const KitRect area{0.5, 0.5, get_allocated_width() - 1.0, get_allocated_height() - 1.0};
  if (fill_) {
    roundedRectangle(context, area, radius_);
    setSourceArgb(context, *fill_);
    cairo_fill(context);
  }
  if (outline_ || has_visible_focus()) {
    roundedRectangle(context, area, radius_);
    setSourceArgb(context, outline_.value_or(0x66000000));
    cairo_set_line_width(context, 1);
    cairo_stroke(context);
  }
  const bool drawn = Gtk::EventBox::on_draw(cr);
  if (dimmed) {
    cr->pop_group_to_source();
    cr->paint_with_alpha(opacity_);
  }
  return drawn;
}

namespace {

// The focusable control inside `card` that owns the event's window, if any:
// a switch or a button in a card takes its own clicks, and their releases
// still bubble up to the card.
bool onControlInside(Gtk::Widget& card, GdkWindow* window) {
  gpointer owner = nullptr;
  if (window != nullptr) gdk_window_get_user_data(window, &owner);
  for (auto* widget = static_cast<GtkWidget*>(owner); widget != nullptr && widget != card.gobj();
       widget = gtk_widget_get_parent(widget)) {
    if (gtk_widget_get_can_focus(widget)) return true;
  }
  return false;
}

}  // namespace

bool SettingsCard::on_button_release_event(GdkEventButton* event) {
  if (!onTap_ || event->button != GDK_BUTTON_PRIMARY || onControlInside(*this, event->window)) {
    return Gtk::EventBox::on_button_release_event(event);
  }
  onTap_();
  return true;
}

bool SettingsCard::on_key_press_event(GdkEventKey* event) {
  const bool activates = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                         event->keyval == GDK_KEY_space;
  if (!onTap_ || !activates) return Gtk::EventBox::on_key_press_event(event);
  onTap_();
  return true;
}

}  // namespace vessa::ui
