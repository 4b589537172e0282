/*
 * Packs the bar and the body once, at construction; the packing order alone decides the side.
 */
#include "ui/frame_bars/op_bar_rail_dock.h"

namespace vessa::ui {

OpBarRailDock::OpBarRailDock(OpBarSide side, Gtk::Widget& bar, Gtk::Widget& body)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), side_(side) {
  set_name("op-bar-rail-dock");
  switch (side_) {
    case OpBarSide::bottom:
      pack_start(body, Gtk::PACK_EXPAND_WIDGET);
      break;
    case OpBarSide::left:
      // The bar keeps its own width and the body takes all that is left over.
      pack_start(bar, Gtk::PACK_SHRINK);
      pack_start(body, Gtk::PACK_EXPAND_WIDGET);
      break;
    case OpBarSide::right:
      pack_start(body, Gtk::PACK_EXPAND_WIDGET);
      pack_start(bar, Gtk::PACK_SHRINK);
      break;
  }
}

}  // namespace vessa::ui
