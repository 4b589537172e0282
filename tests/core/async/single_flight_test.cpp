/*
 * Tests sharing and ordering of asynchronous calls by key. SingleFlight hands callers with an
 * equal key the same running call and, given a window, its recent success. KeyedSerialQueue runs
 * the jobs of one key one after another while other keys go on beside it. The tests count starts
 * or record steps, and move virtual time to decide what has finished.
 */
#include "core/async/single_flight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async/async.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class SingleFlightTest : public test::LoopTest {};

TEST_F(SingleFlightTest, joins_the_call_in_flight_for_the_same_key) {
  SingleFlight<std::string, int> flights;
  int starts = 0;
  auto probe = [&]() -> Task<int> {
    ++starts;
    co_await sleep(seconds(1));
    co_return starts;
  };
  auto a = flights.run("host-a", probe);
  auto b = flights.run("host-a", probe);
  auto c = flights.run("host-b", probe);
  EXPECT_TRUE(flights.isInFlight("host-a"));
  advance(seconds(1));
  EXPECT_EQ(a.value(), b.value());
  // Both probes read the counter after their sleep, when it is already 2, so equal values prove
  // little; the count shows that three calls made two starts.
  EXPECT_EQ(starts, 2);
  EXPECT_FALSE(flights.isInFlight("host-a"));
  flights.run("host-a", probe);
  EXPECT_EQ(starts, 3) << "without a reuse window a finished call is not reused";
  // Lets the third probe finish while the locals it refers to still exist.
  advance(seconds(1));
}

TEST_F(SingleFlightTest, reuse_window_hands_out_recent_successes_but_not_failures) {
  SingleFlight<std::string, int> flights(milliseconds(9000));
  int starts = 0;
  bool fail = false;
  auto probe = [&]() -> Task<int> {
    ++starts;
    co_await sleep(milliseconds(10));
    if (fail) throw StateError("probe failed");
    co_return starts;
  };
  EXPECT_EQ(await(flights.run("k", probe)), 1);
  advance(seconds(8));
  EXPECT_EQ(await(flights.run("k", probe)), 1);
  // The success is now 10 s old, past the 9 s window. The reuse at 8 s did not renew it, or this
  // call would get 1 again instead of the failure.
  advance(seconds(2));
  fail = true;
  EXPECT_THROW(await(flights.run("k", probe)), StateError);
  fail = false;
  EXPECT_EQ(await(flights.run("k", probe)), 3) << "a failure is never reused";
}

TEST_F(SingleFlightTest, tuple_keys_are_distinct_by_every_part) {
  SingleFlight<std::tuple<std::string, int>, int> flights;
  int starts = 0;
  auto probe = [&]() -> Task<int> {
    co_await sleep(milliseconds(1));
    co_return ++starts;
  };
  auto a = flights.run({"h", 1}, probe);
  auto b = flights.run({"h", 2}, probe);
  auto c = flights.run({"h", 1}, probe);
  advance(milliseconds(1));
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(a.value(), c.value());
}

class SerialQueueTest : public test::LoopTest {};

TEST_F(SerialQueueTest, runs_fifo_per_key_and_continues_after_failure) {
  KeyedSerialQueue<std::string> queue;
  std::vector<std::string> order;
  auto step = [&](std::string name, Duration takes, bool fails) {
    // The name, duration and flag are copied because a queued job may start long after step has
    // returned; a2 waits 3 s for a1.
    return [&order, name, takes, fails]() -> Task<void> {
      order.push_back(name + ">");
      co_await sleep(takes);
      order.push_back("<" + name);
      if (fails) throw StateError(name);
    };
  };
  auto a1 = queue.enqueue<void>("a", step("a1", seconds(3), true));
  auto a2 = queue.enqueue<void>("a", step("a2", seconds(1), false));
  auto b1 = queue.enqueue<void>("b", step("b1", seconds(1), false));
  EXPECT_EQ(queue.activeKeys(), 2u);
  advance(seconds(10));
  EXPECT_THROW(a1.value(), StateError);
  EXPECT_TRUE(a2.isCompleted() && !a2.hasError());
  // a1 and b1 start together, b1 ends at 1 s, a1 fails at 3 s, and only then does a2 run, until 4
  // s.
  EXPECT_EQ(order, (std::vector<std::string>{"a1>", "b1>", "<b1", "<a1", "a2>", "<a2"}));
  EXPECT_EQ(queue.activeKeys(), 0u) << "idle keys are dropped";
}

TEST_F(SerialQueueTest, results_come_back_to_each_caller) {
  KeyedSerialQueue<int> queue;
  auto make = [](int v) {
    return [v]() -> Task<int> {
      co_await sleep(milliseconds(v));
      co_return v * 2;
    };
  };
  auto first = queue.enqueue<int>(1, make(5));
  auto second = queue.enqueue<int>(1, make(1));
  EXPECT_EQ(await(second), 2);
  // Readable without waiting: the 1 ms job could not start before the 5 ms job ahead of it had
  // ended.
  EXPECT_EQ(first.value(), 10);
}

}  // namespace
}  // namespace vessa
