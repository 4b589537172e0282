#pragma once

#include <memory>

#include "core/async/clock.h"
#include "core/memory/unique_function.h"

namespace vessa {

// A one-shot or periodic timer on the loop's clock. Destroying or cancelling
// it stops it; the callback runs in the task-local context of its creation.
class Timer {
 public:
  Timer() = default;
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  [[nodiscard]] static Timer oneShot(Duration delay, UniqueFunction<void()> callback);
  // Fires every `interval`, measured from the previous firing.
  [[nodiscard]] static Timer periodic(Duration interval, UniqueFunction<void()> callback);

  void cancel();
  bool isActive() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vessa
