#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "core/base/instant.h"
#include "core/memory/unique_function.h"

namespace vessa {

using Duration = std::chrono::microseconds;
// Monotonic time; its origin means nothing, only differences do.
using MonoTime = std::chrono::time_point<std::chrono::steady_clock, Duration>;

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

using TimerId = std::uint64_t;

// The one source of time and timers. Nothing outside core/ reads the system
// clock or starts a GLib timer; tests swap in VirtualClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoTime monotonicNow() const = 0;
  // Wall clock, microseconds since the Unix epoch in UTC.
  virtual std::int64_t wallMicrosSinceEpoch() const = 0;
  // The wall clock as an instant flagged UTC, or flagged local time.
  Instant now() const { return Instant::fromMicrosecondsSinceEpoch(wallMicrosSinceEpoch(), true); }
  Instant localNow() const { return Instant::fromMicrosecondsSinceEpoch(wallMicrosSinceEpoch(), false); }
  // Runs `callback` on the event loop once `delay` has passed (never before).
  // The callback runs as its own macrotask; microtasks it queues run right after.
  virtual TimerId startTimer(Duration delay, UniqueFunction<void()> callback) = 0;
  // Safe for ids that already fired or were cancelled.
  virtual void cancelTimer(TimerId id) = 0;
};

// Real time on the GLib main context of the event loop.
class SystemClock final : public Clock {
 public:
  SystemClock();
  ~SystemClock() override;
  MonoTime monotonicNow() const override;
  std::int64_t wallMicrosSinceEpoch() const override;
  TimerId startTimer(Duration delay, UniqueFunction<void()> callback) override;
  void cancelTimer(TimerId id) override;

 private:
  struct Pending;
  static int fire(void* data);
  TimerId nextId_ = 1;
  std::map<TimerId, unsigned> sources_;
};

// Time that moves only when told to, so hours of back-off run in milliseconds.
class VirtualClock final : public Clock {
 public:
  // Wall time starts at 2026-01-01T00:00:00Z unless given.
  explicit VirtualClock(std::int64_t wallStartMicros = 1767225600LL * 1000000);
  MonoTime monotonicNow() const override { return now_; }
  std::int64_t wallMicrosSinceEpoch() const override;
  TimerId startTimer(Duration delay, UniqueFunction<void()> callback) override;
  void cancelTimer(TimerId id) override;

  // When the earliest pending timer falls due, if any.
  std::optional<MonoTime> nextDue() const;
  // Moves time to the earliest due timer and fires it (with the microtasks it
  // causes); false when no timer is pending.
  bool fireNext();
  // Moves time forward by `by`, firing every timer that falls due on the way
  // in order, each followed by its microtasks.
  void advance(Duration by);
  // Shifts only the wall clock, as when the user changes the system time.
  void shiftWallClock(Duration by) { wallOffset_ += by; }
  std::size_t pendingTimers() const { return timers_.size(); }

 private:
  MonoTime now_{};
  std::int64_t wallStart_;
  Duration wallOffset_{0};
  TimerId nextId_ = 1;
  // Ordered by due time, then by start order, so equal deadlines fire FIFO.
  std::map<std::pair<MonoTime, TimerId>, UniqueFunction<void()>> timers_;
  std::map<TimerId, MonoTime> dueById_;
};

}  // namespace vessa
