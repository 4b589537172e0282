/*
 * Keeps one child filling the box and records the width of each allocation that differs from the
 * last. The new width can be read at once, while listeners hear of it later, from an idle
 * callback.
 */
#include "ui/timeline/timeline_width_scope.h"

#include <glibmm/main.h>

namespace vessa::ui {

TimelineWidthScope::TimelineWidthScope(Gtk::Widget& child) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  pack_start(child, Gtk::PACK_EXPAND_WIDGET);
  show();
}

void TimelineWidthScope::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  const double width = allocation.get_width();
  // Dependants change their spacing, which lays out again: not from inside
  // this allocation.
  if (width_ == width) return;
  width_ = width;
  // The weak reference covers a scope destroyed before the idle runs. By then width() already
  // gives the latest value.
  Glib::signal_idle().connect_once([scope = weakRefs_.weakRef()] {
    if (scope) scope->notifyListeners();
  });
}

// The search starts at the parent, so a scope asked about itself finds the one around it.
TimelineWidthScope* TimelineWidthScope::scopeOf(const Gtk::Widget& widget) {
  for (auto* parent = const_cast<Gtk::Widget&>(widget).get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* scope = dynamic_cast<TimelineWidthScope*>(parent)) return scope;
  }
  return nullptr;
}

std::optional<double> TimelineWidthScope::maybeOf(const Gtk::Widget& widget) {
  auto* scope = scopeOf(widget);
  return scope ? scope->width() : std::nullopt;
}

}  // namespace vessa::ui
