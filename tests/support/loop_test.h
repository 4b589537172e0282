#pragma once

#include <chrono>
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/task.h"

namespace vessa::test {

// Drives the real event loop on a virtual clock: when nothing is ready and no
// worker or child process is outstanding, time jumps to the next timer, so
// minutes of back-off pass in microseconds of test time.
class LoopDriver {
 public:
  LoopDriver();
  ~LoopDriver();

  VirtualClock& clock() { return *clock_; }
  EventLoop& loop() { return *loop_; }

  // Runs what is ready now without moving time.
  void runUntilIdle();
  // Moves time forward by `by`, running everything due on the way.
  void advance(Duration by);
  // Runs until `done` holds; fails the test when nothing is left to run or
  // more than `virtualLimit` of virtual time would pass.
  bool runUntil(const std::function<bool()>& done, Duration virtualLimit = hours(24));

  template <class T>
  T await(Future<T> future, Duration virtualLimit = hours(24)) {
    if (!runUntil([&] { return future.isCompleted(); }, virtualLimit)) {
      throw StateError("future did not complete");
    }
    return future.value();
  }
  template <class T>
  T run(Task<T> task, Duration virtualLimit = hours(24)) {
    return await(std::move(task).start(), virtualLimit);
  }
  // The error the work ends with; fails the test when it succeeds instead.
  template <class T>
  std::exception_ptr failureOf(Future<T> future, Duration virtualLimit = hours(24)) {
    if (!runUntil([&] { return future.isCompleted(); }, virtualLimit)) {
      ADD_FAILURE() << "the operation never ended";
      return nullptr;
    }
    EXPECT_TRUE(future.hasError()) << "the operation succeeded";
    return future.error();
  }
  template <class T>
  std::exception_ptr failureOf(Task<T> task, Duration virtualLimit = hours(24)) {
    return failureOf(std::move(task).start(), virtualLimit);
  }

 private:
  std::shared_ptr<VirtualClock> clock_;
  std::unique_ptr<EventLoop> loop_;
};

// Base fixture for tests of anything on the event loop.
class LoopTest : public ::testing::Test {
 protected:
  VirtualClock& clock() { return driver_.clock(); }
  EventLoop& loop() { return driver_.loop(); }
  void runUntilIdle() { driver_.runUntilIdle(); }
  void advance(Duration by) { driver_.advance(by); }
  bool runUntil(const std::function<bool()>& done, Duration virtualLimit = hours(24)) {
    return driver_.runUntil(done, virtualLimit);
  }
  template <class T>
  T await(Future<T> future, Duration virtualLimit = hours(24)) {
    return driver_.await(std::move(future), virtualLimit);
  }
  template <class T>
  T run(Task<T> task, Duration virtualLimit = hours(24)) {
    return driver_.run(std::move(task), virtualLimit);
  }
  template <class T>
  std::exception_ptr failureOf(Future<T> future, Duration virtualLimit = hours(24)) {
    return driver_.failureOf(std::move(future), virtualLimit);
  }
  template <class T>
  std::exception_ptr failureOf(Task<T> task, Duration virtualLimit = hours(24)) {
    return driver_.failureOf(std::move(task), virtualLimit);
  }
  MonoTime now() { return clock().monotonicNow(); }
  // The wall clock at real time plus `ahead`: tokens of a server running on
  // real time then expire when the code under test expects.
  void matchRealWallClock(Duration ahead = Duration(0)) {
    const auto real = std::chrono::duration_cast<Duration>(std::chrono::system_clock::now().time_since_epoch());
    clock().shiftWallClock(real + ahead - Duration(clock().wallMicrosSinceEpoch()));
  }

  LoopDriver driver_;
};

}  // namespace vessa::test
