#pragma once

#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <optional>

#include "core/async/clock.h"

namespace vessa {
class SpringSimulation;
}

namespace vessa::ui {

// Makes a horizontal scroller come to rest on one of its two ends, as the
// two-pane strip does: when a drag or a touchpad swipe ends, a spring
// carries it to the end the snap rule picks from where it is and how fast it
// was moving. A scroller that cannot scroll is left alone.
class StripSnapScroller {
 public:
  explicit StripSnapScroller(Gtk::ScrolledWindow& scroller);
  ~StripSnapScroller();
  StripSnapScroller(const StripSnapScroller&) = delete;
  StripSnapScroller& operator=(const StripSnapScroller&) = delete;

  // Settles from where the scroller is, moving at `velocity` pixels per
  // second (positive towards the end).
  void settle(double velocity);
  bool settling() const { return tick_ != 0; }
  // Leaves the scroller where the spring has carried it so far.
  void stop();

 private:
  void noteMove();
  double recentVelocity() const;

  Gtk::ScrolledWindow& scroller_;
  std::unique_ptr<SpringSimulation> spring_;
  MonoTime springStart_;
  guint tick_ = 0;
  bool moving_ = false;
  // The last two positions the user moved it to, to tell the release speed.
  struct Sample {
    double value;
    MonoTime at;
  };
  std::optional<Sample> previous_, last_;
  sigc::connection valueChanged_, pressed_, released_, scrolled_;
};

}  // namespace vessa::ui
