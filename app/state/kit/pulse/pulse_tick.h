#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/async/clock.h"
#include "core/async/timer.h"

namespace vessa {

// The one activity clock of every spinner, progress line and breathing or
// rotating icon: a 100 ms tick that runs only while something listens and
// the application is in the foreground. Phases come from the time since the
// clock began, so every spinner on screen turns in step and a hundred of them
// cost one timer. Main loop only.
class PulseTick {
 public:
  static constexpr Duration interval = milliseconds(100);

  PulseTick();
  ~PulseTick();
  PulseTick(const PulseTick&) = delete;
  PulseTick& operator=(const PulseTick&) = delete;

  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();
    void cancel();

   private:
    friend class PulseTick;
    Subscription(PulseTick* tick, std::uint64_t id) : tick_(tick), id_(id) {}
    PulseTick* tick_ = nullptr;
    std::uint64_t id_ = 0;
  };

  // Heard with the new value whenever the tick changes.
  [[nodiscard]] Subscription listen(std::function<void(std::int64_t)> listener);
  // Milliseconds since the clock began, in steps of 100.
  std::int64_t value() const { return value_; }
  bool running() const { return timer_.isActive(); }
  std::size_t listenerCount() const { return listeners_.size(); }

  // Hidden or paused stops the timer; resumed starts it again when someone
  // listens. Time keeps counting meanwhile.
  void setForeground(bool foreground);

 private:
  void start();
  void stop();
  void fire();
  void remove(std::uint64_t id);

  MonoTime began_;
  std::int64_t value_ = 0;
  bool paused_ = false;
  Timer timer_;
  std::uint64_t nextId_ = 1;
  std::vector<std::pair<std::uint64_t, std::function<void(std::int64_t)>>> listeners_;
};

// The phase, 0 to 1, of an animation with period `periodMs` at `tickMs`.
double pulsePhase(std::int64_t tickMs, std::int64_t periodMs);
// A breathing icon's weight: 0 at the start of the period, 1 in the middle.
double breathingWeight(double phase);
// A rotating icon's turn, 0 to 1: one eased turn in the first 70 % of each
// period, then rest.
double rotatingTurn(double phase);

}  // namespace vessa
