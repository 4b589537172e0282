/*
 * Decides where wheel events go and how the edge nudge moves. The router latches a gesture to one
 * target on its first event and keeps it until a pause, a time stamp going back or
 * releaseWheelLatch, so content reaching its edge midway does not hand the rest to the timeline.
 */
#include "state/timeline/inner_scroll_handoff_model.h"

#include <algorithm>
#include <cmath>

namespace vessa {
namespace {

double easeOutCubic(double t) { return 1 - std::pow(1 - t, 3); }

// Rises past 1 before it settles: the spring of the nudge's way back.
double easeOutBack(double t) {
  constexpr double overshoot = 1.70158;
  const double u = t - 1;
  return 1 + (overshoot + 1) * u * u * u + overshoot * u * u;
}

}  // namespace

bool canScrollInner(const ScrollExtent& extent, double delta) {
  if (delta >= 0) return extent.pixels < extent.maxExtent - 0.5;
  return extent.pixels > extent.minExtent + 0.5;
}

std::optional<double> outerScrollDelta(const ScrollExtent& outer, double delta) {
  // The clamped target serves the movement test alone; the full delta is returned. At 95 of 100, a
  // delta of 20 gives 20, not 5.
  const double directed = outer.reversed ? -delta : delta;
  const double target = std::clamp(outer.pixels + directed, outer.minExtent, outer.maxExtent);
  if (std::abs(target - outer.pixels) < 1e-10) return std::nullopt;
  return directed;
}

void InnerScrollHandoffRouter::releaseWheelLatch() {
  latch_.reset();
  lastWheelTime_.reset();
  nudgePlayed_ = false;
}

WheelRoute InnerScrollHandoffRouter::route(std::uint32_t timeMs, double dy, const std::optional<ScrollExtent>& inner) {
  if (dy == 0) return {};
  if (!lastWheelTime_ || timeMs < *lastWheelTime_ || timeMs - *lastWheelTime_ > gestureGapMs) releaseWheelLatch();
  lastWheelTime_ = timeMs;
  const double innerDelta = inner && inner->reversed ? -dy : dy;
  if (!latch_) {
    latch_ = inner && canScrollInner(*inner, innerDelta) ? WheelLatchTarget::inner : WheelLatchTarget::outer;
  }
  if (*latch_ == WheelLatchTarget::outer) return {WheelRoute::Kind::scrollOuter, dy, 0};
  // A gesture latched to the inner scrollable is swallowed while its range is unknown.
  if (!inner) return {};
  if (canScrollInner(*inner, innerDelta)) {
    // Moving off the edge rearms the nudge within the same gesture.
    nudgePlayed_ = false;
    return {WheelRoute::Kind::scrollInner, innerDelta, 0};
  }
  if (nudgePlayed_) return {};
  nudgePlayed_ = true;
  return {WheelRoute::Kind::nudge, 0, dy > 0 ? -1 : 1};
}

double nudgeOffset(double elapsedMs, int direction) {
  double amount = 0;
  if (elapsedMs <= 0 || elapsedMs >= nudgeOutMs + nudgeBackMs) {
    amount = 0;
  } else if (elapsedMs < nudgeOutMs) {
    amount = easeOutCubic(elapsedMs / nudgeOutMs);
  } else {
    // The curve runs backwards here, from 1 to 0. At 210 ms its argument is 0.5 and the amount
    // about 1.088, so the content shifts about 8.7 pixels before it returns.
    amount = easeOutBack(1 - (elapsedMs - nudgeOutMs) / nudgeBackMs);
  }
  return amount * direction * nudgeDistance;
}

}  // namespace vessa
