/*
 * Tests tasks and futures, and the helpers built on them: timeouts, firstOf, cancellable sleeps,
 * task-local values and the virtual clock. A task does nothing until it is awaited or started;
 * start gives a future that can be shared and read later. Resuming goes through the loop's
 * microtasks, so code after a completion runs before the code that waited for it. Tests either let
 * run or await drive the loop to a result, or step time with advance and inspect futures in
 * between.
 */
#include "core/async/task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/async/task_local.h"
#include "support/log_capture.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using test::LoopTest;

class TaskTest : public LoopTest {};

Task<int> addLater(int a, int b) {
  co_await sleep(milliseconds(10));
  co_return a + b;
}

TEST_F(TaskTest, lazy_task_runs_only_when_awaited_or_started) {
  bool ran = false;
  auto make = [&]() -> Task<void> {
    ran = true;
    co_return;
  };
  { auto dropped = make(); }
  runUntilIdle();
  EXPECT_FALSE(ran);
  run(make());
  EXPECT_TRUE(ran);
}

TEST_F(TaskTest, awaiting_resumes_through_microtasks_not_inline) {
  std::vector<std::string> order;
  Completer<int> completer;
  auto waiter = [&]() -> Task<void> {
    int value = co_await completer.future();
    order.push_back("resumed " + std::to_string(value));
  };
  auto future = waiter().start();
  runUntilIdle();
  // Completing only queues the waiter, so the line below is recorded first, although the value is
  // already set.
  completer.complete(7);
  order.push_back("after complete");
  runUntilIdle();
  EXPECT_TRUE(future.isCompleted());
  EXPECT_EQ(order, (std::vector<std::string>{"after complete", "resumed 7"}));
}

TEST_F(TaskTest, already_completed_future_still_resumes_later) {
  std::vector<std::string> order;
  auto waiter = [&]() -> Task<void> {
    order.push_back("before");
    // Even a future that is already complete suspends the coroutine once, which is why "caller"
    // lands between its two entries.
    co_await Future<void>::fromValue();
    order.push_back("after");
  };
  auto future = waiter().start();
  order.push_back("caller");
  runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"before", "caller", "after"}));
}

TEST_F(TaskTest, shared_future_gives_every_awaiter_the_value) {
  auto shared = addLater(2, 3).start();
  // One future awaited twice gives 5 each time, hence 10; the addition itself runs once.
  auto twice = [&]() -> Task<int> { co_return co_await shared + co_await shared; };
  EXPECT_EQ(run(twice()), 10);
}

TEST_F(TaskTest, errors_propagate_through_awaits) {
  auto failing = []() -> Task<int> {
    co_await sleep(seconds(1));
    throw ArgumentError("bad host");
  };
  auto outer = [&]() -> Task<std::string> {
    try {
      co_await failing();
    } catch (const ArgumentError& error) {
      co_return error.message();
    }
    co_return "no error";
  };
  EXPECT_EQ(run(outer()), "bad host");
}

TEST_F(TaskTest, spawned_task_error_is_logged_and_swallowed) {
  test::LogCapture log;
  // No caller holds a future for this task, so its error can surface only in the log, under the
  // name given here.
  spawn(
      []() -> Task<void> {
        co_await sleep(milliseconds(1));
        throw StateError("boom");
      }(),
      "reporter");
  advance(milliseconds(5));
  auto lines = log.linesContaining("reporter: uncaught error: Bad state: boom");
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(TaskTest, timeout_fails_but_leaves_inner_work_running) {
  bool innerFinished = false;
  auto slow = [&]() -> Task<int> {
    co_await sleep(seconds(5));
    innerFinished = true;
    co_return 1;
  };
  // Started on its own so that the test keeps a future for the work itself, apart from the one
  // that times out.
  auto inner = slow().start();
  auto guarded = withTimeout(inner, milliseconds(600), "slow load").start();
  // Time stops exactly at the limit, which already counts as timed out; the inner sleep has 4.4 s
  // left.
  advance(milliseconds(600));
  ASSERT_TRUE(guarded.hasError());
  EXPECT_THROW(guarded.value(), TimeoutError);
  EXPECT_FALSE(innerFinished);
  advance(seconds(5));
  EXPECT_TRUE(innerFinished);
  EXPECT_EQ(inner.value(), 1);
}

TEST_F(TaskTest, timeout_passes_value_and_error_through) {
  EXPECT_EQ(run(withTimeout(addLater(1, 1), seconds(1))), 2);
  auto failing = []() -> Task<int> { throw FormatError("not json"); };
  EXPECT_THROW(run(withTimeout(failing(), seconds(1))), FormatError);
}

TEST_F(TaskTest, first_of_reports_the_first_completion) {
  Completer<void> never;
  auto slow = addLater(1, 2).start();
  auto fast = sleep(milliseconds(1)).start();
  // The result is the zero-based position of the winner: fast, at 1 ms, is argument 2, ahead of
  // slow at 10 ms and a future that never completes.
  EXPECT_EQ(run(firstOf(never.future(), slow, fast)), 2u);
  advance(milliseconds(10));
  EXPECT_EQ(slow.value(), 3) << "the losers keep running";
}

TEST_F(TaskTest, sleep_stops_early_on_cancel) {
  CancellationSource stop;
  auto sleeping = sleep(hours(1), stop.token()).start();
  advance(minutes(1));
  EXPECT_FALSE(sleeping.isCompleted());
  stop.cancel();
  runUntilIdle();
  // False tells the sleeper that it was cut short. The hour-long timer must be gone too, which the
  // next check confirms.
  EXPECT_FALSE(sleeping.value());
  EXPECT_EQ(clock().pendingTimers(), 0u);
}

TaskLocal<std::string> nudgeSource;

Task<std::string> readSourceAfterAwaits() {
  // Waits once on a timer and once on a completed future, so the value has to survive both ways of
  // resuming.
  co_await sleep(milliseconds(5));
  co_await Future<void>::fromValue();
  co_return nudgeSource.get().value_or("none");
}

TEST_F(TaskTest, task_local_value_follows_tasks_across_awaits) {
  // The scope ends as soon as the task has started, well before it reads the value; the task must
  // carry its own.
  auto inScope = nudgeSource.run("network", [] { return readSourceAfterAwaits().start(); });
  auto outside = readSourceAfterAwaits().start();
  EXPECT_EQ(nudgeSource.get(), std::nullopt);
  EXPECT_EQ(await(inScope), "network");
  EXPECT_EQ(await(outside), "none");
}

TEST_F(TaskTest, task_local_value_reaches_spawned_tasks_and_timers) {
  std::string seenBySpawn;
  std::string seenByTimer;
  // Declared outside the scope so that it is still alive at 2 ms, when the scope has long
  // returned.
  Timer timer;
  // Named so that its captures outlive the spawned coroutine.
  auto record = [&]() -> Task<void> {
    co_await sleep(milliseconds(3));
    seenBySpawn = nudgeSource.get().value_or("none");
  };
  nudgeSource.run("foreground", [&] {
    spawn(record());
    timer = Timer::oneShot(milliseconds(2), [&] { seenByTimer = nudgeSource.get().value_or("none"); });
  });
  advance(milliseconds(10));
  EXPECT_EQ(seenBySpawn, "foreground");
  EXPECT_EQ(seenByTimer, "foreground");
}

TEST_F(TaskTest, inner_scope_shadows_and_then_restores) {
  auto nested = [&]() -> Task<std::string> {
    std::string outer = nudgeSource.get().value_or("none");
    // The lambda returns a task that has not started, and it is awaited after the scope has ended;
    // it must still read "inner", while this coroutine goes back to "outer".
    auto inner = co_await nudgeSource.run("inner", [] { return readSourceAfterAwaits(); });
    std::string after = nudgeSource.get().value_or("none");
    co_return outer + "/" + inner + "/" + after;
  };
  auto result = nudgeSource.run("outer", [&] { return nested().start(); });
  EXPECT_EQ(await(result), "outer/inner/outer");
}

TEST_F(TaskTest, virtual_clock_moves_wall_and_monotonic_time_together) {
  auto wallBefore = clock().now();
  auto monoBefore = now();
  EXPECT_TRUE(wallBefore.isUtc());
  EXPECT_FALSE(clock().localNow().isUtc());
  advance(minutes(90));
  EXPECT_EQ(clock().now() - wallBefore, minutes(90));
  EXPECT_EQ(now() - monoBefore, minutes(90));
  clock().shiftWallClock(-hours(1));
  // 90 minutes forward less the one-hour shift leaves 30 on the wall clock.
  EXPECT_EQ(clock().now() - wallBefore, minutes(30));
  EXPECT_EQ(now() - monoBefore, minutes(90)) << "a wall clock change must not move monotonic time";
}

TEST_F(TaskTest, callable_returning_a_task_is_kept_alive_until_the_task_ends) {
  auto counter = std::make_shared<int>(0);
  Future<int> result;
  {
    auto lambda = [counter]() -> Task<int> {
      co_await sleep(seconds(1));
      co_return ++*counter;
    };
    // The coroutine reads counter through its closure, and both the lambda and the std::function
    // are gone when the block ends, with the sleep still running. The wrapper has to hold the
    // callable until the task is done.
    result = callKeepingAlive(std::function<Task<int>()>(lambda)).start();
  }
  advance(seconds(1));
  EXPECT_EQ(result.value(), 1);
}

}  // namespace
}  // namespace vessa
