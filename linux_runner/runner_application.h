#pragma once

#include <glibmm/refptr.h>

#include <memory>

#include "window_lifecycle.h"

namespace Gtk {
class Application;
}

namespace vessa::runner {

class MainWindow;

// Desktop identity: the D-Bus name a second start activates instead of
// opening another window.
inline constexpr char applicationId[] = "com.vessalink.VessaLink";

// Owns the Gtk::Application and its window, starts the application library
// once, and ends cleanly on SIGTERM/SIGINT as a desktop session expects.
class RunnerApplication {
 public:
  RunnerApplication();
  ~RunnerApplication();
  RunnerApplication(const RunnerApplication&) = delete;
  RunnerApplication& operator=(const RunnerApplication&) = delete;

  // Runs the main loop; returns the process exit code.
  int run(int argc, char* argv[]);

 private:
  void onActivate();
  void onShutdown();
  static int onQuitSignal(void* self);

  Glib::RefPtr<Gtk::Application> application_;
  WindowLifecycle lifecycle_;
  std::unique_ptr<MainWindow> window_;
  bool appMainCalled_ = false;
  int exitCode_ = 0;
  unsigned int termSource_ = 0;
  unsigned int interruptSource_ = 0;
};

}  // namespace vessa::runner
