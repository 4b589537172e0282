#include "domain/kit/strip_snap_physics.h"

#include <cmath>

#include "domain/kit/strip_snap_target.h"

namespace vessa {

SpringSimulation::SpringSimulation(double mass, double stiffness, double damping, double start, double target,
                                   double velocity)
    : target_(target) {
  double discriminant = damping * damping - 4 * mass * stiffness;
  double x0 = start - target;
  if (std::abs(discriminant) < 1e-9) {
    critical_ = true;
    r1_ = r2_ = -damping / (2 * mass);
    c1_ = x0;
    c2_ = velocity - r1_ * x0;
  } else {
    critical_ = false;
    double root = std::sqrt(discriminant);
    r1_ = (-damping - root) / (2 * mass);
    r2_ = (-damping + root) / (2 * mass);
    c2_ = (velocity - r1_ * x0) / (r2_ - r1_);
    c1_ = x0 - c2_;
  }
}

double SpringSimulation::position(double t) const {
  if (critical_) return target_ + (c1_ + c2_ * t) * std::exp(r1_ * t);
  return target_ + c1_ * std::exp(r1_ * t) + c2_ * std::exp(r2_ * t);
}

double SpringSimulation::velocity(double t) const {
  if (critical_) return (r1_ * (c1_ + c2_ * t) + c2_) * std::exp(r1_ * t);
  return c1_ * r1_ * std::exp(r1_ * t) + c2_ * r2_ * std::exp(r2_ * t);
}

bool SpringSimulation::done(double t, double distance, double speed) const {
  return std::abs(position(t) - target_) < distance && std::abs(velocity(t)) < speed;
}

std::optional<SpringSimulation> stripSnapSimulation(double minExtent, double maxExtent, double position,
                                                    double velocity) {
  if (position < minExtent || position > maxExtent || maxExtent <= 0) return std::nullopt;
  double target = resolveStripSnapTarget(maxExtent, position, velocity);
  if (std::abs(target - position) < 1e-3 && std::abs(velocity) < 1e-3) return std::nullopt;
  return SpringSimulation(0.5, 100, 15.556349186104047, position, target, velocity);
}

}  // namespace vessa
