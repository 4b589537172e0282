/*
 * Turns touches on the quick-key caps into strokes or text for the handlers. A tap fires on
 * release, or steps the Ctrl latch; a held repeat key fires at once and then on a timer. While a
 * repeat runs, new presses are ignored and the release of any valid cap ends it.
 */
#include "state/terminal/quick_keys_model.h"

namespace vessa {

QuickKeysModel::QuickKeysModel(Handlers handlers) : handlers_(std::move(handlers)) {}

void QuickKeysModel::press(std::size_t index) {
  if (index >= size() || repeating_) return;
  setPressed(index);
}

void QuickKeysModel::release(std::size_t index) {
  if (index >= size()) return;
  if (repeating_) {
    stopRepeat();
    return;
  }
  // Only a touch still on the cap fires: not one cancelled, nor one a
  // repeat has already ended.
  if (pressed_ != index) return;
  setPressed(std::nullopt);
  if (key(index).ctrlLatch) {
    latch_ = nextCtrlLatch(latch_);
    notify();
    return;
  }
  fire(index);
}

void QuickKeysModel::cancel(std::size_t index) {
  if (index >= size()) return;
  stopRepeat();
  if (pressed_ == index) setPressed(std::nullopt);
}

void QuickKeysModel::startRepeat(std::size_t index) {
  if (index >= size() || !key(index).repeat) return;
  repeatTimer_.cancel();
  repeating_ = index;
  setPressed(index);
  fire(index);
  // The first repeat waits for kRepeatDelay, and later ones follow at kRepeatInterval. Both timers
  // share one member, so stopRepeat has a single timer to cancel.
  repeatTimer_ = Timer::oneShot(kRepeatDelay, [this] {
    if (!repeating_) return;
    fire(*repeating_);
    repeatTimer_ = Timer::periodic(kRepeatInterval, [this] {
      if (repeating_) fire(*repeating_);
    });
  });
}

void QuickKeysModel::stopRepeat() {
  repeatTimer_.cancel();
  if (!repeating_) return;
  repeating_.reset();
  setPressed(std::nullopt);
}

void QuickKeysModel::tapSwap() {
  if (handlers_.onSwap) handlers_.onSwap();
}

void QuickKeysModel::fire(std::size_t index) {
  const auto firing = fireQuickKey(key(index), latch_);
  const bool latchChanged = firing.latchAfter != latch_;
  // Stored before the handlers run, so a handler that calls back into the model meets the new
  // latch.
  latch_ = firing.latchAfter;
  if (firing.stroke.isText()) {
    if (handlers_.onText) handlers_.onText(firing.stroke.key);
  } else if (handlers_.onKey) {
    handlers_.onKey(firing.stroke.key, firing.stroke.modifiers);
  }
  if (latchChanged) notify();
}

void QuickKeysModel::setPressed(std::optional<std::size_t> index) {
  if (pressed_ == index) return;
  pressed_ = index;
  notify();
}

void QuickKeysModel::notify() {
  if (handlers_.changed) handlers_.changed();
}

}  // namespace vessa
