/*
 * Carries a damped spring on by the time one frame took, in steps of at most a millisecond; value
 * and velocity persist between calls, so a changed target bends the motion without a jump.
 */
#include "domain/terminal_controls/terminal_control_morph.h"

#include <algorithm>
#include <cmath>

namespace vessa {

void TerminalControlMorph::step(double target, double seconds) {
  // Small fixed steps keep the stiff spring stable at any frame rate.
  constexpr double kStep = 0.001;
  for (double left = std::max(0.0, seconds); left > 0; left -= kStep) {
    const double dt = std::min(kStep, left);
    const double force = -kStiffness * (value_ - target) - kDamping * velocity_;
    // The value moves by the velocity just updated; using the old one instead is less stable for a
    // spring.
    velocity_ += force / kMass * dt;
    value_ += velocity_ * dt;
  }
}

bool TerminalControlMorph::settled(double target) const {
  // Being near the target is not enough, since an overshooting spring passes through it at speed.
  return std::abs(value_ - target) < 0.001 && std::abs(velocity_) < 0.01;
}

double TerminalControlMorph::shown() const { return std::clamp(value_, 0.0, 1.0); }

}  // namespace vessa
