#pragma once

// The video bitrate a viewer asks its host's encoder for: a short ladder of
// rungs, one step down at most once a second while anything looks
// degraded, one step up after ten calm seconds with video flowing.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/async/clock.h"

namespace vessa {

// One second's observations of the viewer and the host's statistics.
struct VdBitrateSample {
  bool framesFlowing = false;
  bool datagramPressure = false;
  std::optional<double> frameP95Ms;
  std::int64_t hostVideoDropped = 0;
  std::int64_t localVideoLoss = 0;
  double lossRate = 0;  // 0..1; not a finite number counts as no loss
  MonoTime now{};
  std::optional<double> roundTripMs;
};

// One per stream and transport; replaced, never reset in place.
class VdBitrateLadder {
 public:
  // Video over the display stream: 6, 4, 2.5 and 1.5 Mbit/s, from the top.
  static VdBitrateLadder forStream();
  // Video as datagrams: 8 Mbit/s above those, starting at 6.
  static VdBitrateLadder forDatagrams();

  // The rung after this second's step.
  std::int64_t sample(const VdBitrateSample& seen);
  // The current rung within a budget (a negative budget counts as 0).
  std::int64_t cappedBps(std::int64_t budget) const;

  std::int64_t currentBps() const { return rungs_[index_]; }
  const std::vector<std::int64_t>& rungs() const { return rungs_; }

 private:
  VdBitrateLadder(std::vector<std::int64_t> rungs, std::size_t index) : rungs_(std::move(rungs)), index_(index) {}

  std::vector<std::int64_t> rungs_;
  std::size_t index_ = 0;
  std::optional<double> lowestRoundTripMs_;
  std::optional<double> lowestFrameP95Ms_;
  std::optional<MonoTime> calmSince_;
  std::optional<MonoTime> lastStepDown_;
};

// The 95th percentile of one second's frame intervals (the interval at
// place ceil(n × 0.95), counting from 1), or none with fewer than five.
std::optional<double> vdFrameIntervalP95(std::vector<double> intervalsMs);

}  // namespace vessa
