#pragma once

// The motion of a round control turning active: a spring from the current
// value and velocity towards 1 (active) or 0, allowed to overshoot. GTK
// has no springs; the view steps this on its frame clock.

namespace vessa {

class TerminalControlMorph {
 public:
  static constexpr double kMass = 1;
  static constexpr double kStiffness = 800;
  // A damping ratio of 0.6 for this mass and stiffness.
  static constexpr double kDamping = 33.94112549695428;

  explicit TerminalControlMorph(double value = 0) : value_(value) {}

  // Moves `seconds` on towards `target`.
  void step(double target, double seconds);
  // Jumps there, as for a control not on screen.
  void settle(double target) {
    value_ = target;
    velocity_ = 0;
  }
  bool settled(double target) const;

  // May lie outside 0..1 while it overshoots.
  double value() const { return value_; }
  // Limited to 0..1, for shape, colour and icon fill.
  double shown() const;
  double velocity() const { return velocity_; }

 private:
  double value_ = 0;
  double velocity_ = 0;
};

}  // namespace vessa
