#pragma once

#include <sigc++/connection.h>

#include <memory>

namespace Gtk {
class Window;
}

namespace vessa {
class PerformanceDiagnostics;
}

namespace vessa::ui {

// Reads the phases of every frame the window's frame clock runs and hands
// them to the performance diagnostics.
class FrameTimingReporter {
 public:
  FrameTimingReporter(Gtk::Window& window, std::shared_ptr<PerformanceDiagnostics> diagnostics);
  ~FrameTimingReporter();
  FrameTimingReporter(const FrameTimingReporter&) = delete;
  FrameTimingReporter& operator=(const FrameTimingReporter&) = delete;

 private:
  struct Phases;
  void attach();
  void detach();

  Gtk::Window& window_;
  std::shared_ptr<PerformanceDiagnostics> diagnostics_;
  sigc::connection realized_;
  std::unique_ptr<Phases> phases_;
};

}  // namespace vessa::ui
