/*
 * Splits a press into a tap or a long press through a flag and a timer shared by three handlers:
 * down arms the timer, firing sets `fired`, and release calls `tap` only while that is unset.
 */
#include "state/markdown/link_long_press.h"

#include <memory>
#include <utility>

#include "core/async/timer.h"

namespace vessa {

namespace {

struct LongPressState {
  Timer pending;
  bool fired = false;
};

}  // namespace

void attachLinkLongPressMenu(TapRecognizer& recognizer, std::function<void(TapPosition)> longPress,
                             std::function<void()> tap) {
  // Owned by the handlers, so the timer goes when the recognizer does.
  auto state = std::make_shared<LongPressState>();
  recognizer.onTapDown = [state, longPress = std::move(longPress)](TapPointerKind kind, TapPosition position) {
    state->fired = false;
    state->pending.cancel();
    if (kind != TapPointerKind::touch) return;
    // Weak because the timer sits inside the state: a strong reference would make the state keep
    // itself alive while pending.
    std::weak_ptr<LongPressState> weak = state;
    state->pending = Timer::oneShot(std::chrono::milliseconds(linkLongPressMilliseconds), [weak, longPress, position] {
      const auto alive = weak.lock();
      if (!alive) return;
      alive->fired = true;
      if (longPress) longPress(position);
    });
  };
  recognizer.onTapUp = [state, tap = std::move(tap)](TapPosition) {
    state->pending.cancel();
    if (!state->fired && tap) tap();
  };
  recognizer.onTapCancel = [state] { state->pending.cancel(); };
}

}  // namespace vessa
