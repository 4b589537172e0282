#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/async/cancellation.h"
#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/timer.h"

namespace vessa {

// Waits `delay`; true when the whole time passed, false when `stop` was
// cancelled first (then it returns at once).
Task<bool> sleep(Duration delay, CancellationToken stop = {});

// Waits for `future` at most `limit`. On time-out it fails with TimeoutError
// and leaves the work itself running.
template <class T>
Task<T> withTimeout(Future<T> future, Duration limit, std::string what = "operation");
template <class T>
Task<T> withTimeout(Task<T> task, Duration limit, std::string what = "operation") {
  return withTimeout(std::move(task).start(), limit, std::move(what));
}

// Waits for `future` at most `limit` and drops how it ended: for teardown
// steps, whose failure or slowness changes nothing for the caller. Never
// fails.
template <class T>
Task<void> settleWithin(Future<T> future, Duration limit);
template <class T>
Task<void> settleWithin(Task<T> task, Duration limit) {
  return settleWithin(std::move(task).start(), limit);
}

// Index of the first future to complete, with a value or an error; the
// errors of the others are considered handled.
Task<std::size_t> firstOf(std::vector<FutureBase> futures);
template <class... F>
Task<std::size_t> firstOf(const F&... futures) {
  return firstOf(std::vector<FutureBase>{FutureBase(futures)...});
}

// Milliseconds of a duration for log lines and time-out texts.
std::string formatDuration(Duration duration);

template <class T>
Task<T> withTimeout(Future<T> future, Duration limit, std::string what) {
  Completer<T> outcome;
  auto timer = Timer::oneShot(limit, [outcome, limit, what] {
    outcome.tryCompleteError(
        std::make_exception_ptr(TimeoutError(what + " did not complete within " + formatDuration(limit))));
  });
  future.onCompleteWith([outcome](const Future<T>& future) {
    if (auto error = future.error()) {
      outcome.tryCompleteError(error);
    } else if constexpr (std::is_void_v<T>) {
      outcome.tryComplete();
    } else {
      outcome.tryComplete(future.value());
    }
  });
  co_return co_await outcome.future();
}

template <class T>
Task<void> settleWithin(Future<T> future, Duration limit) {
  auto bounded = withTimeout(std::move(future), limit, "teardown step");
  try {
    co_await std::move(bounded);
  } catch (...) {
    // Dropped by design: see the declaration.
  }
}

}  // namespace vessa
