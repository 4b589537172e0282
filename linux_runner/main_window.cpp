/*
 * Passes the window's map, iconify and focus changes on to a WindowLifecycle, held by reference,
 * so it must outlive the window.
 */
#include "main_window.h"

#include "window_lifecycle.h"

namespace vessa::runner {

MainWindow::MainWindow(WindowLifecycle& lifecycle) : lifecycle_(lifecycle) {
  set_title("Vessa Link");
  set_default_size(1200, 800);

  signal_map().connect([this] { lifecycle_.setMapped(true); });
  signal_unmap().connect([this] { lifecycle_.setMapped(false); });
  signal_window_state_event().connect(
      [this](GdkEventWindowState* event) {
        lifecycle_.setIconified((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
        // False lets the event travel on, so GTK's own handling still runs after this handler.
        return false;
      },
      false);
  // is-active is GTK's own reading of focus-in/focus-out on the toplevel.
  property_is_active().signal_changed().connect([this] { lifecycle_.setFocused(is_active()); });
}

}  // namespace vessa::runner
