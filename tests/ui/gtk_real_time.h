#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

#include "support/real_time_run.h"

namespace vessa::test {

// GTK's events and the loop's work until `done`, the virtual clock moving
// with real time while a real host answers.
inline bool pumpGtkInRealTime(EventLoop& loop, VirtualClock& clock, const std::function<bool()>& done,
                              std::chrono::milliseconds limit) {
  return runUntilRealTime(
      loop, clock,
      [&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return done();
      },
      limit);
}

}  // namespace vessa::test
