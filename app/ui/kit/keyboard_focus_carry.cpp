#include "ui/kit/keyboard_focus_carry.h"

#include <gtkmm/window.h>

namespace vessa::ui {

KeyboardFocusCarry::KeyboardFocusCarry(Gtk::Widget& holder) {
  auto* window = dynamic_cast<Gtk::Window*>(holder.get_toplevel());
  if (window == nullptr) return;
  const Gtk::Widget* focus = window->get_focus();
  if (focus != nullptr && (focus == &holder || focus->is_ancestor(holder))) window_ = window;
}

void KeyboardFocusCarry::into(Gtk::Widget& next) {
  if (window_ == nullptr || window_->get_focus() != nullptr || next.get_toplevel() != window_) return;
  if (next.get_can_focus()) {
    next.grab_focus();
  } else {
    next.child_focus(Gtk::DIR_TAB_FORWARD);
  }
}

}  // namespace vessa::ui
