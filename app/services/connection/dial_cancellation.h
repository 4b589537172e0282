#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/task_local.h"
#include "core/memory/unique_function.h"

namespace vessa {

// The cancellation of one route dial, carried by the asynchronous context the
// dial runs in, so the SSH layer deep inside can stop a dial that lost the
// race or ran out of time. Copies share one state.
class SshDialCancellation {
 public:
  SshDialCancellation();

  // The token of the dial the current context belongs to, if any.
  static std::optional<SshDialCancellation> current();
  // Runs `body` (and everything it starts) with `token` as the current one.
  template <class Body>
  static decltype(auto) run(SshDialCancellation token, Body&& body) {
    return slot().run(std::move(token), std::forward<Body>(body));
  }

  // True once cancelled; a deadline that has passed cancels it here too.
  bool isCancelled() const;
  // Cancels with "SSH dial cancelled" (a state error) unless given an error.
  // Only the first cancellation counts.
  void cancel(std::exception_ptr error = nullptr) const;
  // Cancels with the time-out "SSH dial deadline exceeded" once `deadline`
  // has passed on the loop's clock.
  void addDeadline(MonoTime deadline) const;
  // Runs `callback` once when cancelled (at once when it already is); the
  // returned function removes the registration.
  std::function<void()> onCancel(UniqueFunction<void()> callback) const;
  // The error the token was cancelled with; null while not cancelled.
  std::exception_ptr error() const;
  // The outcome of `future`, or the token's error as soon as it is
  // cancelled, whichever comes first.
  template <class T>
  Task<T> wait(Future<T> future) const;

 private:
  struct State;
  static const TaskLocal<SshDialCancellation>& slot();
  // Completes with the token's error when cancelled.
  Future<void> whenCancelled() const;

  std::shared_ptr<State> state_;
};

template <class T>
Task<T> SshDialCancellation::wait(Future<T> future) const {
  auto cancelled = whenCancelled();
  const auto first = co_await firstOf(future, cancelled);
  if (first == 1) std::rethrow_exception(error());
  co_return co_await future;
}

}  // namespace vessa
