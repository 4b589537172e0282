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
  void tap(Gtk::Widget& target) { tapWidget(target); }
};

}  // namespace vessa::test
