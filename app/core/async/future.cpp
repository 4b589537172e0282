#include "core/async/future.h"

#include "core/async/event_loop.h"
#include "core/base/log.h"

namespace vessa::detail {

FutureStateBase::~FutureStateBase() {
  // A failure nobody looked at would otherwise vanish without a trace.
  if (error_ && !errorObserved_) logFailure("future", "unhandled error", error_);
}

void FutureStateBase::whenComplete(UniqueFunction<void()> callback) {
  if (completed_) {
    // Held until the callback ran, so that it may look at the result.
    EventLoop::current().postMicrotask([self = shared_from_this(), callback = std::move(callback)]() mutable {
      callback();
    });
    return;
  }
  waiters_.push_back(Waiter{std::move(callback), currentTaskContext()});
}

void FutureStateBase::resumeWhenComplete(std::coroutine_handle<> handle) {
  whenComplete([handle] { handle.resume(); });
}

void FutureStateBase::finish(std::exception_ptr error) {
  completed_ = true;
  error_ = std::move(error);
  auto waiters = std::move(waiters_);
  waiters_.clear();
  auto& loop = EventLoop::current();
  auto self = shared_from_this();
  for (auto& waiter : waiters) {
    loop.postMicrotask([self, callback = std::move(waiter.callback)]() mutable { callback(); },
                       std::move(waiter.context));
  }
}

}  // namespace vessa::detail
