#pragma once

#include <gtkmm/applicationwindow.h>

namespace vessa::runner {

class WindowLifecycle;

// The one top-level window; it reports being shown and focused to the
// lifecycle and holds the application's widgets.
class MainWindow : public Gtk::ApplicationWindow {
 public:
  explicit MainWindow(WindowLifecycle& lifecycle);

 private:
  WindowLifecycle& lifecycle_;
};

}  // namespace vessa::runner
