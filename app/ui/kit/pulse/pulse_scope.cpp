/*
 * Walks up the widget tree to the nearest ancestor carrying a clock, for widgets that were given
 * none.
 */
#include "ui/kit/pulse/pulse_scope.h"

namespace vessa::ui {

PulseScope::PulseScope(Gtk::Widget& child, PulseTick& tick) : tick_(tick) {
  // Keeps the event box from painting a background of its own.
  set_visible_window(false);
  add(child);
}

PulseTick* PulseScope::maybeOf(const Gtk::Widget& widget) {
  for (auto* parent = widget.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* scope = dynamic_cast<const PulseScope*>(parent)) return &scope->tick_;
  }
  return nullptr;
}

PulseTick* pulseTickFor(PulseTick* given, const Gtk::Widget& widget) {
  return given != nullptr ? given : PulseScope::maybeOf(widget);
}

}  // namespace vessa::ui
