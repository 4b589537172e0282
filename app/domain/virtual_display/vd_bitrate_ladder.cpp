#include "domain/virtual_display/vd_bitrate_ladder.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vessa {

namespace {

constexpr Duration kCalmBeforeStepUp = seconds(10);
constexpr Duration kBetweenStepsDown = seconds(1);
constexpr double kLossDegraded = 0.02;

// Degraded against the lowest value seen before this sample.
bool above(const std::optional<double>& value, const std::optional<double>& lowest, double slackMs) {
  return value && lowest && *value > std::max(1.5 * *lowest, *lowest + slackMs);
}

void lower(std::optional<double>& lowest, const std::optional<double>& value) {
  if (value && *value > 0 && (!lowest || *value < *lowest)) lowest = *value;
}

}  // namespace

VdBitrateLadder VdBitrateLadder::forStream() { return VdBitrateLadder({6'000'000, 4'000'000, 2'500'000, 1'500'000}, 0); }

VdBitrateLadder VdBitrateLadder::forDatagrams() {
  return VdBitrateLadder({8'000'000, 6'000'000, 4'000'000, 2'500'000, 1'500'000}, 1);
}

std::int64_t VdBitrateLadder::sample(const VdBitrateSample& seen) {
  const bool roundTripDegraded = above(seen.roundTripMs, lowestRoundTripMs_, 30);
  const bool framesDegraded = above(seen.frameP95Ms, lowestFrameP95Ms_, 20);
  lower(lowestRoundTripMs_, seen.roundTripMs);
  lower(lowestFrameP95Ms_, seen.frameP95Ms);
  const bool lossy = std::isfinite(seen.lossRate) && seen.lossRate >= kLossDegraded;
  const bool healthy = !roundTripDegraded && !framesDegraded && seen.hostVideoDropped <= 0 &&
                       seen.localVideoLoss <= 0 && !lossy && !seen.datagramPressure;
  if (healthy && seen.frameP95Ms) {
    if (!calmSince_) calmSince_ = seen.now;
    if (seen.now - *calmSince_ >= kCalmBeforeStepUp) {
      if (index_ > 0) --index_;
      calmSince_ = seen.now;
    }
  } else if (healthy) {
    calmSince_.reset();
  } else {
    calmSince_ = seen.now;
    if (!lastStepDown_ || seen.now - *lastStepDown_ >= kBetweenStepsDown) {
      index_ = std::min(index_ + 1, rungs_.size() - 1);
      lastStepDown_ = seen.now;
    }
  }
  return currentBps();
}

std::int64_t VdBitrateLadder::cappedBps(std::int64_t budget) const {
  return std::min(currentBps(), std::max<std::int64_t>(budget, 0));
}

std::optional<double> vdFrameIntervalP95(std::vector<double> intervalsMs) {
  if (intervalsMs.size() < 5) return std::nullopt;
  std::sort(intervalsMs.begin(), intervalsMs.end());
  const auto place = static_cast<std::size_t>(std::ceil(static_cast<double>(intervalsMs.size()) * 0.95));
  return intervalsMs[place - 1];
}

}  // namespace vessa
