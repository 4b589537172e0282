#pragma once

#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <cstdlib>

#include "support/private_keyring.h"

namespace vessa::test {

// An X display of the test's own, opened beside the display of the test run.
// That one is shared by the windows of every test running at once: another
// test selecting text takes the primary selection, and the text widgets here
// drop theirs; another test's window moving over this one has it redrawn. A
// test about selections or about what is redrawn shows its windows here.
// Throws std::runtime_error when Xvfb cannot start.
class PrivateGdkDisplay {
 public:
  PrivateGdkDisplay() : display_(gdk_display_open(std::getenv("DISPLAY"))) {}
  ~PrivateGdkDisplay() {
    if (display_ == nullptr) return;
    // GTK 3 keeps the display's tooltip under this key. Let go while the
    // display is open it goes quietly; as the display closes it warns of a
    // window already gone.
    g_object_set_data(G_OBJECT(display_), "gdk-display-current-tooltip", nullptr);
    // Closed before its server goes, which GDK would take as a fatal error.
    gdk_display_close(display_);
  }
  PrivateGdkDisplay(const PrivateGdkDisplay&) = delete;
  PrivateGdkDisplay& operator=(const PrivateGdkDisplay&) = delete;

  // None when GDK could not open it.
  GdkDisplay* display() const { return display_; }
  // Moves `window` here; before it is shown.
  void take(Gtk::Window& window) const {
    gtk_window_set_screen(window.gobj(), gdk_display_get_default_screen(display_));
  }

 private:
  // Names itself by DISPLAY while it lives; the run's display stays GDK's
  // default.
  PrivateDisplay server_;
  GdkDisplay* display_;
};

}  // namespace vessa::test
