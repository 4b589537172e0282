#pragma once

#include <cstdint>
#include <optional>

namespace vessa {

// Where a scrollable stands: its offset and the range it can move in.
// `reversed` is set for a list that grows upwards, where a wheel turned down
// moves it the other way.
struct ScrollExtent {
  double pixels = 0;
  double minExtent = 0;
  double maxExtent = 0;
  bool reversed = false;
};

// True when `extent` can move by `delta`, half a pixel short of its ends.
bool canScrollInner(const ScrollExtent& extent, double delta);

// The wheel delta as the outer scrollable moves by it, or none when it
// would not move (already at the end it points to).
std::optional<double> outerScrollDelta(const ScrollExtent& outer, double delta);

enum class WheelLatchTarget { inner, outer };

struct WheelRoute {
  enum class Kind { nothing, scrollInner, scrollOuter, nudge };
  Kind kind = Kind::nothing;
  // For the inner scrollable: in its own direction; for the outer: the
  // wheel's.
  double delta = 0;
  // For a nudge: -1 pushes the content up the screen, +1 down.
  int nudgeDirection = 0;
  bool operator==(const WheelRoute&) const = default;
};

// Sends each wheel gesture over a scrollable nested in the timeline to one
// of the two: the inner one when it can move that way at the gesture's
// start, to its edge and no further (then a nudge, once), else the
// timeline. Wheel events more than 400 ms apart, or with a time stamp going
// back, are separate gestures. Times are the events' own, in milliseconds.
class InnerScrollHandoffRouter {
 public:
  static constexpr std::uint32_t gestureGapMs = 400;

  // The pointer went down, left, or a fling stopped: the gesture is over.
  void releaseWheelLatch();
  // `dy` is the wheel's vertical delta (positive: down); `inner` is none
  // while the inner scrollable has no known range.
  WheelRoute route(std::uint32_t timeMs, double dy, const std::optional<ScrollExtent>& inner);

  std::optional<WheelLatchTarget> latch() const { return latch_; }

 private:
  std::optional<WheelLatchTarget> latch_;
  std::optional<std::uint32_t> lastWheelTime_;
  bool nudgePlayed_ = false;
};

// The edge nudge: 120 ms out along an ease-out cubic, 180 ms back along an
// ease-out curve that overshoots; the content's shift in pixels at
// `elapsedMs` after the start, for `direction` -1 or +1.
inline constexpr double nudgeDistance = 8;
inline constexpr double nudgeOutMs = 120;
inline constexpr double nudgeBackMs = 180;
double nudgeOffset(double elapsedMs, int direction);

}  // namespace vessa
