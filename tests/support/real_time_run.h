#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "core/clock.h"
#include "core/event_loop.h"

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

}  // namespace vessa::test
