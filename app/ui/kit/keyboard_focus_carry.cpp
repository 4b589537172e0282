/*
 * Keeps keyboard focus in a sensible place as views come and go. One class carries focus from old
 * content to new, another remembers a widget and returns to it, and the free functions turn a Tab
 * key into a direction and wrap focus inside a scope.
 */
#include "ui/kit/keyboard_focus_carry.h"

#include <gtkmm/container.h>
#include <gtkmm/window.h>
#include <gdk/gdkkeysyms.h>

namespace vessa::ui {

// `window_` stays null when the focus is outside `holder`, which turns `into` into a no-op.
KeyboardFocusCarry::KeyboardFocusCarry(Gtk::Widget& holder) {
  auto* window = dynamic_cast<Gtk::Window*>(holder.get_toplevel());
  if (window == nullptr) return;
  const Gtk::Widget* focus = window->get_focus();
  if (focus != nullptr && (focus == &holder || focus->is_ancestor(holder))) window_ = window;
}

void KeyboardFocusCarry::into(Gtk::Widget& next) {
  // `next` must already be in the same window, and a focus set in the meantime wins.
  if (window_ == nullptr || window_->get_focus() != nullptr || next.get_toplevel() != window_) return;
  if (next.get_can_focus()) {
    next.grab_focus();
  } else {
    next.child_focus(Gtk::DIR_TAB_FORWARD);
  }
}

RememberedFocus::~RememberedFocus() { forget(); }

void RememberedFocus::remember(Gtk::Widget& inside) {
  forget();
  auto* window = dynamic_cast<Gtk::Window*>(inside.get_toplevel());
  widget_ = window != nullptr ? window->get_focus() : nullptr;
  if (widget_ == nullptr) return;
  // Clears the pointer when the widget is destroyed, so it never dangles. The callback holds
  // `this`, which is why `forget` has to unregister it.
  widget_->add_destroy_notify_callback(this, [](void* data) -> void* {
    static_cast<RememberedFocus*>(data)->widget_ = nullptr;
    return nullptr;
  });
}

void RememberedFocus::forget() {
  if (widget_ != nullptr) widget_->remove_destroy_notify_callback(this);
  widget_ = nullptr;
}

void RememberedFocus::restore(Gtk::Widget& inside) {
  Gtk::Widget* widget = widget_;
  forget();
  if (widget != nullptr && widget->get_toplevel() == inside.get_toplevel() && widget->is_visible() &&
      widget->is_sensitive()) {
    widget->grab_focus();
  }
}

void cycleFocusWithin(Gtk::Widget& scope, Gtk::DirectionType direction) {
  // False means the focus would leave `scope`: with three buttons, Tab on the third fails here and
  // the second try below lands on the first.
  if (scope.child_focus(direction)) return;
  auto* window = dynamic_cast<Gtk::Window*>(scope.get_toplevel());
  Gtk::Widget* focus = window != nullptr ? window->get_focus() : nullptr;
  if (window != nullptr) window->unset_focus();
  // The containers on the way remember their focused child; cleared, the
  // scope starts again from its first (or last) widget.
  for (auto* widget = focus; widget != nullptr && widget != &scope; widget = widget->get_parent()) {
    if (auto* parent = widget->get_parent()) gtk_container_set_focus_child(GTK_CONTAINER(parent->gobj()), nullptr);
  }
  scope.child_focus(direction);
}

std::optional<Gtk::DirectionType> tabDirectionOf(const GdkEventKey& event) {
  if (event.keyval != GDK_KEY_Tab && event.keyval != GDK_KEY_ISO_Left_Tab && event.keyval != GDK_KEY_KP_Tab) {
    return std::nullopt;
  }
  // Shift+Tab can arrive as its own key, ISO_Left_Tab, so that one counts as backward whatever the
  // modifiers.
  const bool back = event.keyval == GDK_KEY_ISO_Left_Tab || (event.state & GDK_SHIFT_MASK) != 0;
  return back ? Gtk::DIR_TAB_BACKWARD : Gtk::DIR_TAB_FORWARD;
}

}  // namespace vessa::ui
