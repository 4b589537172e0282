#include "support/loop_test.h"

#include <glib.h>

#include <chrono>

namespace vessa::test {

LoopDriver::LoopDriver()
    : clock_(std::make_shared<VirtualClock>()), loop_(std::make_unique<EventLoop>(clock_)) {}

LoopDriver::~LoopDriver() {
  // Let workers hand back what they still hold before the loop goes away.
  // What the last results run may start work of its own, which must come back
  // too: a result posted to a loop already gone writes into freed memory.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    while (loop_->externalWork() > 0 && std::chrono::steady_clock::now() < deadline) {
      loop_->iterate(false);
      g_usleep(1000);
    }
    loop_->runUntilIdle();
  } while (loop_->externalWork() > 0 && std::chrono::steady_clock::now() < deadline);
}

void LoopDriver::runUntilIdle() { loop_->runUntilIdle(); }

void LoopDriver::advance(Duration by) {
  runUntilIdle();
  clock_->advance(by);
  runUntilIdle();
}

bool LoopDriver::runUntil(const std::function<bool()>& done, Duration virtualLimit) {
  auto limit = clock_->monotonicNow() + virtualLimit;
  auto realDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (true) {
    runUntilIdle();
    if (done()) return true;
    if (loop_->externalWork() > 0) {
      if (std::chrono::steady_clock::now() > realDeadline) {
        ADD_FAILURE() << "work off the loop did not come back within 120 s";
        return false;
      }
      // Wake up now and then in case a result arrives without a wakeup.
      bool fired = false;
      auto wake = g_timeout_add(
          50,
          [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
          },
          &fired);
      loop_->iterate(true);
      if (!fired) g_source_remove(wake);
      continue;
    }
    auto next = clock_->nextDue();
    if (!next) {
      ADD_FAILURE() << "nothing left to run and the condition does not hold";
      return false;
    }
    if (*next > limit) {
      ADD_FAILURE() << "condition did not hold within the virtual time limit";
      return false;
    }
    clock_->fireNext();
  }
}

}  // namespace vessa::test
