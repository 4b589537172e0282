#pragma once

#include <gtkmm/flowbox.h>

#include <vector>

namespace vessa::ui {

// A flow box used only to lay out: its boxes take no padding from the
// theme, cannot be selected and leave the focus to what they hold.
class PlainFlowBox : public Gtk::FlowBox {
 public:
  // `children` are managed.
  explicit PlainFlowBox(const std::vector<Gtk::Widget*>& children);

  // Takes `children` (managed) into boxes of their own, after any held.
  void addChildren(const std::vector<Gtk::Widget*>& children);
};

}  // namespace vessa::ui
