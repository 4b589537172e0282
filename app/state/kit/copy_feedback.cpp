/*
 * Runs two one-shot timers that flip a flag and report it through an optional callback.
 */
#include "state/kit/copy_feedback.h"

namespace vessa {

void CopyFeedback::press() {
  // Ends the earlier countdown, so a second press gets the full time again.
  revert_.cancel();
  copied_ = true;
  if (changed_) changed_();
  revert_ = Timer::oneShot(feedback_, [this] {
    copied_ = false;
    if (changed_) changed_();
  });
}

StallWatch::StallWatch(std::string label, Duration after, std::function<void()> changed)
    : label_(std::move(label)), after_(after), changed_(std::move(changed)) {
  restart();
}

void StallWatch::setLabel(std::string label) {
  if (label == label_) return;
  label_ = std::move(label);
  bool was = stalled_;
  stalled_ = false;
  restart();
  // Reported only when a stalled label was reset; otherwise the flag has not changed.
  if (was && changed_) changed_();
}

void StallWatch::restart() {
  timer_ = Timer::oneShot(after_, [this] {
    stalled_ = true;
    if (changed_) changed_();
  });
}

}  // namespace vessa
