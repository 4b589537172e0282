#pragma once

#include <optional>

namespace vessa {

// A damped spring from a start to a target, as a scroll settles on it.
class SpringSimulation {
 public:
  SpringSimulation(double mass, double stiffness, double damping, double start, double target, double velocity);
  double position(double seconds) const;
  double velocity(double seconds) const;
  // Within `distance` of the target and slower than `speed`.
  bool done(double seconds, double distance = 1e-3, double speed = 1e-3) const;
  double target() const { return target_; }

 private:
  double target_;
  // x(t) - target = c1 e^{r1 t} + c2 e^{r2 t} (over- or critically damped:
  // the strip's spring has a damping ratio of 1.1).
  double r1_, r2_, c1_, c2_;
  bool critical_;
};

// The strip's ballistic settle: none when the position is out of range, the
// strip cannot scroll, or it already rests at its target.
std::optional<SpringSimulation> stripSnapSimulation(double minExtent, double maxExtent, double position,
                                                    double velocity);

}  // namespace vessa
