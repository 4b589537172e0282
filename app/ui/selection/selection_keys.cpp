#include "ui/selection/selection_keys.h"

#include <gdk/gdkkeysyms.h>

namespace vessa::ui {

bool handleSelectionKeys(const GdkEventKey& event, SelectableText& text, const std::function<void()>& copy) {
  if ((event.state & GDK_CONTROL_MASK) == 0) return false;
  if (event.keyval == GDK_KEY_c || event.keyval == GDK_KEY_C || event.keyval == GDK_KEY_Insert) {
    copy();
    return true;
  }
  // Inside a selection region its own select-all has run already.
  if (event.keyval == GDK_KEY_a || event.keyval == GDK_KEY_A) {
    text.selectAllText();
    return true;
  }
  return false;
}

}  // namespace vessa::ui
