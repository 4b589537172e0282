#pragma once

#include <gtkmm/widget.h>

#include "ui/chat_bubbles/column_stage_test.h"

namespace vessa::test {

// A column stage whose tests tap widgets as the pointer would.
class TapStageTest : public ColumnStageTest {
 protected:
  // A primary click at the left middle of `target`, delivered to the window
  // it takes events through: its own, the input window of an event box
  // without a visible one, or else its parent's at its allocation.
  void tap(Gtk::Widget& target) {
    GdkWindow* window = target.get_window()->gobj();
    double x = 4, y = target.get_allocated_height() / 2.0;
    bool own = target.get_has_window();
    if (!own) {
      for (auto& child : target.get_window()->get_children()) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(child->gobj(), &owner);
        if (owner == target.gobj()) {
          window = child->gobj();
          own = true;
        }
      }
    }
    if (!own) {
      x += target.get_allocation().get_x();
      y += target.get_allocation().get_y();
    }
    sendPointer(window, GDK_BUTTON_PRESS, x, y);
    sendPointer(window, GDK_BUTTON_RELEASE, x, y);
  }
};

}  // namespace vessa::test
