#pragma once

// The quick-key row's behaviour apart from its drawing: which caps show
// pressed, the Ctrl latch, and auto-repeat on the loop's clock. The row
// reports keys through its handlers; the panel that hosts it encodes and
// writes them. Main loop only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/timer.h"
#include "domain/terminal/quick_keys.h"

namespace vessa {

class QuickKeysModel {
 public:
  static constexpr Duration kRepeatDelay = milliseconds(350);
  static constexpr Duration kRepeatInterval = milliseconds(90);

  struct Handlers {
    std::function<void()> onSwap;
    // A stroke that is one character and no modifier.
    std::function<void(const std::string& text)> onText;
    // Every other stroke.
    std::function<void(const std::string& key, const std::vector<std::string>& modifiers)> onKey;
    // The latch or a pressed flag changed: redraw.
    std::function<void()> changed;
  };

  explicit QuickKeysModel(Handlers handlers);
  QuickKeysModel(const QuickKeysModel&) = delete;
  QuickKeysModel& operator=(const QuickKeysModel&) = delete;

  // Indexes into quickKeys().
  const QuickKey& key(std::size_t index) const { return quickKeys()[index]; }
  std::size_t size() const { return quickKeys().size(); }
  CtrlLatch latch() const { return latch_; }
  bool isPressed(std::size_t index) const { return pressed_ == index; }

  // A touch on a cap: it shows pressed.
  void press(std::size_t index);
  // The finger lifts: the cap releases, then fires (the Ctrl latch steps on).
  // After a long press that repeated, or a cancel, it sends nothing.
  void release(std::size_t index);
  // A cancelled touch only releases, and ends a repeat.
  void cancel(std::size_t index);

  // A long press recognised on a cap that repeats: pressed, one firing now,
  // the next after kRepeatDelay, then one every kRepeatInterval. Other caps
  // ignore it and fire on release.
  void startRepeat(std::size_t index);
  // The long press ended or was cancelled: no firing after this, nor on the
  // release that follows.
  void stopRepeat();
  bool repeating() const { return repeating_.has_value(); }

  void tapSwap();

 private:
  void fire(std::size_t index);
  void setPressed(std::optional<std::size_t> index);
  void notify();

  Handlers handlers_;
  CtrlLatch latch_ = CtrlLatch::off;
  std::optional<std::size_t> pressed_;
  std::optional<std::size_t> repeating_;
  Timer repeatTimer_;
};

}  // namespace vessa
