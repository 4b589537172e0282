#pragma once

#include <gtkmm/box.h>

#include "domain/kit/bars/operation_bar_layout.h"

namespace vessa::ui {

// The page with the operation bar docked on its side: at the bottom the
// body alone (the bar is then the page's own bottom bar), on the left the
// bar before the body, on the right after it, both full height.
class OpBarRailDock : public Gtk::Box {
 public:
  // `bar` and `body` are managed; a bottom dock leaves `bar` unparented.
  OpBarRailDock(OpBarSide side, Gtk::Widget& bar, Gtk::Widget& body);

  OpBarSide side() const { return side_; }

 private:
  OpBarSide side_;
};

}  // namespace vessa::ui
