#pragma once

#include <memory>
#include <utility>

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
  // Follows the window from now on; the window must outlive this object.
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
};

}  // namespace vessa::ui
