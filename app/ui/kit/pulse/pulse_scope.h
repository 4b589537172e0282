#pragma once

#include <gtkmm/eventbox.h>

namespace vessa {
class PulseTick;
}

namespace vessa::ui {

// Hands the shared pulse clock to every animation below it: spinners,
// progress lines and pulsing icons made without a clock of their own look
// it up here when they are shown.
class PulseScope : public Gtk::EventBox {
 public:
  // `child` is managed; `tick` outlives the scope.
  PulseScope(Gtk::Widget& child, PulseTick& tick);

  // The clock of the nearest scope holding `widget`, or none outside any.
  static PulseTick* maybeOf(const Gtk::Widget& widget);

 private:
  PulseTick& tick_;
};

// The clock an animation made with `given` runs on: its own when it has
// one, else its scope's.
PulseTick* pulseTickFor(PulseTick* given, const Gtk::Widget& widget);

}  // namespace vessa::ui
