#pragma once

// Whether a queued prompt shows its sending state: only once its send has
// taken 700 ms, so a prompt delivered sooner never flickers.

#include <functional>
#include <optional>

#include "core/async/clock.h"
#include "core/base/instant.h"
#include "core/async/timer.h"

namespace vessa {

class DelayedSendIndicatorModel {
 public:
  static constexpr Duration kDelay = std::chrono::milliseconds(700);

  // `changed` runs when the timer turns the flag on. Time and timer are the
  // event loop's clock.
  explicit DelayedSendIndicatorModel(std::function<void()> changed);

  // On start and whenever the start time changes.
  void setStart(std::optional<Instant> start);
  bool visible() const { return visible_; }

 private:
  std::function<void()> changed_;
  std::optional<Instant> start_;
  bool started_ = false;
  bool visible_ = false;
  Timer timer_;
};

}  // namespace vessa
