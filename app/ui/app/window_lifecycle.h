#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <sigc++/connection.h>

namespace Gtk {
class Window;
}

namespace vessa {
class AppLifecycle;
}

namespace vessa::ui {

// Turns what the top-level window reports into the application's lifecycle
// value. Once shutting down, later window events (the unmap while the window
// is destroyed) no longer change it.
class WindowLifecycle {
 public:
  explicit WindowLifecycle(std::shared_ptr<AppLifecycle> lifecycle) : lifecycle_(std::move(lifecycle)) {}
  // The window may outlive this object: its unmap while it is destroyed
  // must not reach a lifecycle that is gone.
  ~WindowLifecycle();
  WindowLifecycle(const WindowLifecycle&) = delete;
  WindowLifecycle& operator=(const WindowLifecycle&) = delete;
  // Follows the window from now on.
  void follow(Gtk::Window& window);
  void setMapped(bool mapped);
  void setIconified(bool iconified);
  void setFocused(bool focused);
  void shutDown();

 private:
  void publish();

  std::shared_ptr<AppLifecycle> lifecycle_;
  bool mapped_ = false;
  bool iconified_ = false;
  bool focused_ = false;
  bool shuttingDown_ = false;
  std::vector<sigc::connection> connections_;
};

}  // namespace vessa::ui
