/*
 * Sets the flag at once when the delay has already passed, or else arms a one-shot timer for the
 * time that is left.
 */
#include "state/timeline/delayed_send_indicator_model.h"

#include "core/async/event_loop.h"

namespace vessa {

DelayedSendIndicatorModel::DelayedSendIndicatorModel(std::function<void()> changed) : changed_(std::move(changed)) {}

void DelayedSendIndicatorModel::setStart(std::optional<Instant> start) {
  // Without started_, a first call with no start time would look like a repeat of the initial
  // state.
  if (started_ && start == start_) return;
  started_ = true;
  start_ = start;
  // Keeps the previous send's timer from turning the flag on for the new one.
  timer_.cancel();
  visible_ = false;
  if (!start) return;
  const Duration elapsed = EventLoop::current().clock().now() - *start;
  if (elapsed >= kDelay) {
    // `changed_` does not run on this path; the new value is there to read when setStart()
    // returns.
    visible_ = true;
    return;
  }
  // A send that began 200 ms ago waits 500 ms more. The callback holds this object's address, so
  // the model must not move while the timer is armed.
  timer_ = Timer::oneShot(kDelay - elapsed, [this] {
    visible_ = true;
    if (changed_) changed_();
  });
}

}  // namespace vessa
