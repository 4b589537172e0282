/*
 * Tests the event loop in two settings: on the real clock, where a test has to turn the GLib main
 * context itself, and on the fixture's virtual clock, which advance moves by hand. The real-clock
 * tests build their own EventLoop and pump it through iterateRealTimeUntil until a callback has
 * set a flag or completed a future. The fixture tests queue microtasks and timers first and then
 * let virtual time pass.
 */
#include "core/async/event_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/async/async.h"
#include "core/async/timer.h"
#include "support/log_capture.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// Runs the real GLib main context until `done` or a real-time limit.
bool iterateRealTimeUntil(EventLoop& loop, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The limit is looked at between iterations, so each call has to return before it can take
    // effect.
    loop.iterate(true);
  }
  return true;
}

TEST(SystemClockLoopTest, timers_and_awaits_run_on_the_real_main_context) {
  EventLoop loop(std::make_shared<SystemClock>());
  auto started = loop.clock().monotonicNow();
  // The closure dies at the end of this statement while the coroutine is still asleep, so the loop
  // comes in as a parameter and nothing is captured.
  auto waited = [](EventLoop&) -> Task<int> {
    co_await sleep(milliseconds(30));
    co_return 42;
  }(loop).start();
  ASSERT_TRUE(iterateRealTimeUntil(loop, [&] { return waited.isCompleted(); }));
  EXPECT_EQ(waited.value(), 42);
  EXPECT_GE(loop.clock().monotonicNow() - started, milliseconds(30)) << "a timer never fires early";
}

TEST(SystemClockLoopTest, a_timer_still_held_when_its_loop_ends_never_fires) {
  // A timer's owner can outlive its loop (a coroutine parked at a wait when
  // the program ends): the timer runs neither with no loop nor on the next.
  const auto heldPastItsLoop = [](bool& fired) {
    EventLoop loop(std::make_shared<SystemClock>());
    // The returned timer is built before the local loop is destroyed, so the caller holds a timer
    // whose loop has gone.
    return Timer::oneShot(std::chrono::milliseconds(1), [&fired] { fired = true; });
  };
  bool firedAlone = false;
  auto alone = heldPastItsLoop(firedAlone);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The sleep has passed the 1 ms due time, so a source left on the default context would run
  // here. FALSE keeps the call from blocking, and the loop ends once nothing is ready.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(firedAlone);

  bool firedOnNext = false;
  auto beforeNext = heldPastItsLoop(firedOnNext);
  EventLoop next(std::make_shared<SystemClock>());
  bool nextFired = false;
  // This later timer is the marker: by the time it fires at 20 ms, the 1 ms timer is long overdue.
  auto timer = Timer::oneShot(std::chrono::milliseconds(20), [&] { nextFired = true; });
  EXPECT_TRUE(iterateRealTimeUntil(next, [&] { return nextFired; }));
  EXPECT_FALSE(firedOnNext);
}

TEST(SystemClockLoopTest, work_posted_from_another_thread_runs_on_the_loop_thread) {
  EventLoop loop(std::make_shared<SystemClock>());
  std::thread::id ranOn;
  bool done = false;
  loop.beginExternalWork();
  std::thread worker([&loop, &ranOn, &done] {
    loop.postFromAnyThread([&loop, &ranOn, &done] {
      ranOn = std::this_thread::get_id();
      loop.endExternalWork();
      done = true;
    });
  });
  ASSERT_TRUE(iterateRealTimeUntil(loop, [&] { return done; }));
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(loop.externalWork(), 0);
}

class EventLoopTest : public test::LoopTest {};

TEST_F(EventLoopTest, microtasks_run_before_the_next_timer_and_in_order) {
  std::vector<int> order;
  // Set up first and due at once, yet it must come last, even after the microtask that another
  // microtask queues.
  auto timer = Timer::oneShot(Duration(0), [&] { order.push_back(3); });
  loop().postMicrotask([&] {
    order.push_back(1);
    loop().postMicrotask([&] { order.push_back(2); });
  });
  advance(milliseconds(1));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventLoopTest, a_throwing_microtask_is_logged_and_the_loop_goes_on) {
  test::LogCapture log;
  bool after = false;
  loop().postMicrotask([] { throw StateError("handler bug"); });
  loop().postMicrotask([&] { after = true; });
  runUntilIdle();
  EXPECT_TRUE(after);
  EXPECT_EQ(log.linesContaining("eventLoop: microtask failed: Bad state: handler bug").size(), 1u);
}

TEST_F(EventLoopTest, periodic_timer_fires_until_destroyed) {
  int ticks = 0;
  {
    auto timer = Timer::periodic(seconds(10), [&] { ++ticks; });
    // Ticks fall at 10, 20 and 30 s; the next would be due at 40 s, after the block has destroyed
    // the timer.
    advance(seconds(35));
    EXPECT_EQ(ticks, 3);
  }
  advance(seconds(60));
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(clock().pendingTimers(), 0u);
}

}  // namespace
}  // namespace vessa
