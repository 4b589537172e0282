/*
 * Drives the field's focus through two paths that both end in requestFocus: a chain of frame
 * retries and, for a held request, timers. The view's reports in focusChanged either restart the
 * chain while the hold lasts or disengage the field. Frame steps carry a weak reference, while the
 * timers capture `this` and so must be cleared before the object goes.
 */
#include "state/composer/composer_focus.h"

#include <array>

namespace vessa {

namespace {

constexpr std::array<Duration, 3> kNudges{milliseconds(50), milliseconds(220), milliseconds(400)};
// The last nudge and a little: a theft after this is the user's own move.
constexpr Duration kHoldEnd = milliseconds(450);

}  // namespace

void ComposerFocus::enableUserFocus(bool hold) {
  if (disposed_) return;
  if (!engaged_) {
    engaged_ = true;
    field_.setEngaged(true);
  }
  field_.requestFocus();
  if (hold) {
    armHold();
  } else {
    retriesLeft_ = kFrameRetries;
    scheduleRetry();
  }
}

void ComposerFocus::armHold() {
  held_ = true;
  retriesLeft_ = kFrameRetries;
  scheduleRetry();
  cancelNudges();
  for (const Duration at : kNudges) nudges_.push_back(Timer::oneShot(at, [this] { nudge(); }));
  nudges_.push_back(Timer::oneShot(kHoldEnd, [this] { held_ = false; }));
}

void ComposerFocus::scheduleRetry() {
  if (retryPending_) return;
  retryPending_ = true;
  field_.afterNextFrame([weak = weak_.weakRef()] {
    if (weak) weak->retry();
  });
}

void ComposerFocus::retry() {
  retryPending_ = false;
  if (!engaged_) {
    held_ = false;
    cancelNudges();
    return;
  }
  // Ends the chain with its remaining count kept; a loss during the hold continues from that
  // count, not from 20.
  if (field_.hasFocus()) return;
  field_.requestFocus();
  if (retriesLeft_ > 0) {
    --retriesLeft_;
    scheduleRetry();
  }
}

void ComposerFocus::nudge() {
  if (engaged_ && !field_.hasFocus()) field_.requestFocus();
}

void ComposerFocus::cancelNudges() { nudges_.clear(); }

void ComposerFocus::focusChanged() {
  if (disposed_) return;
  const bool focused = field_.hasFocus();
  // Without `hadFocus_`, a report that comes before the first gain would disengage a field still
  // waiting for its focus.
  if (!focused && hadFocus_ && !pickerOpen_ && !held_) {
    disengage();
  } else if (!focused && held_ && engaged_) {
    scheduleRetry();
  }
  hadFocus_ = focused;
}

void ComposerFocus::disengage() {
  if (!engaged_) return;
  // Cleared before the field is told, so a focus report from inside that call finds nothing left
  // to disengage.
  engaged_ = false;
  field_.setEngaged(false);
}

void ComposerFocus::dismiss() {
  if (disposed_) return;
  held_ = false;
  cancelNudges();
  disengage();
  field_.dropFocus();
}

void ComposerFocus::refocusAfterPicker() {
  if (disposed_ || !engaged_) return;
  field_.setEngaged(true);
  field_.afterNextFrame([weak = weak_.weakRef()] {
    if (weak && weak->engaged_) weak->field_.requestFocus();
  });
}

void ComposerFocus::reset() {
  if (disposed_) return;
  held_ = false;
  cancelNudges();
  // Read first, because disengaging makes the field unfocusable.
  const bool wasFocused = field_.hasFocus();
  engaged_ = false;
  field_.setEngaged(false);
  if (wasFocused) field_.dropFocus();
}

void ComposerFocus::dispose() {
  cancelNudges();
  disposed_ = true;
  weak_.invalidate();
}

}  // namespace vessa
