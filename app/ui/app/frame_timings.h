#pragma once

#include <sigc++/connection.h>

#include <memory>

namespace Gtk {
class Window;
}

namespace vessa::ui {

// Reads the phases of every frame the window's frame clock runs and hands
// them to the performance diagnostics.
class FrameTimingReporter {
 public:
  explicit FrameTimingReporter(Gtk::Window& window);
  ~FrameTimingReporter();
  FrameTimingReporter(const FrameTimingReporter&) = delete;
  FrameTimingReporter& operator=(const FrameTimingReporter&) = delete;

 private:
  struct Phases;
  void attach();
  void detach();

  Gtk::Window& window_;
  sigc::connection realized_;
  std::unique_ptr<Phases> phases_;
};

}  // namespace vessa::ui
