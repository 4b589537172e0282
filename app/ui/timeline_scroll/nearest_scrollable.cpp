/*
 * Climbs the parent chain from a widget and hands back the adjustment of the first vertical
 * scroller it meets, or an empty pointer at the top.
 */
#include "ui/timeline_scroll/nearest_scrollable.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include "ui/kit/virtual_list.h"

namespace vessa::ui {

Glib::RefPtr<Gtk::Adjustment> nearestVerticalScroll(const Gtk::Widget& widget) {
  for (auto* parent = const_cast<Gtk::Widget&>(widget).get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* list = dynamic_cast<VirtualList*>(parent)) return list->adjustment();
    if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(parent)) {
      Gtk::PolicyType horizontal = Gtk::POLICY_AUTOMATIC, vertical = Gtk::POLICY_AUTOMATIC;
      // The policy decides, not the present overflow: a window whose content still fits is
      // returned too.
      scroller->get_policy(horizontal, vertical);
      // A sideways strip is no scrollable for a vertical wheel.
      if (vertical != Gtk::POLICY_NEVER) return scroller->get_vadjustment();
    }
  }
  return {};
}

}  // namespace vessa::ui
