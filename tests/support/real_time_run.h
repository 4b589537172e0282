#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/worker_pool.h"

namespace vessa::test {

// Runs the loop until `done` holds or `limit` of real time passes, moving the
// virtual clock along with real time. For work that waits on a real server's
// stream data and on its own timers at once (flushes, pauses, time limits),
// which neither a virtual-clock jump nor a frozen clock would show truly.
inline bool runUntilRealTime(EventLoop& loop, VirtualClock& clock, const std::function<bool()>& done,
                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto start = std::chrono::steady_clock::now();
  auto movedTo = start;
  while (true) {
    loop.runUntilIdle();
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - start > limit) return false;
    clock.advance(std::chrono::duration_cast<Duration>(now - movedTo));
    movedTo = now;
    if (!loop.iterate(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Keeps the virtual clock still until `condition` holds in real time (at
// most `limit`): the loop moves no time while work off the loop is
// outstanding, so a program on a real host gets the seconds it needs between
// two timed checks. Tells whether the condition came to hold.
inline Future<bool> holdVirtualClockUntil(std::function<bool()> condition,
                                          std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto wait = [condition = std::move(condition), limit] {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  };
  return WorkerPool::shared().run(std::move(wait)).start();
}

}  // namespace vessa::test
