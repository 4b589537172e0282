#pragma once

namespace Gtk {
class Window;
}

namespace vessa::ui {

// Turns what the top-level window reports into the process-wide lifecycle
// value. Once shutting down, later window events (the unmap while the window
// is destroyed) no longer change it.
class WindowLifecycle {
 public:
  // Follows the window from now on; the window must outlive this object.
  void follow(Gtk::Window& window);
  void setMapped(bool mapped);
  void setIconified(bool iconified);
  void setFocused(bool focused);
  void shutDown();

 private:
  void publish();

  bool mapped_ = false;
  bool iconified_ = false;
  bool focused_ = false;
  bool shuttingDown_ = false;
};

}  // namespace vessa::ui
