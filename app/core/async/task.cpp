#include "core/async/task.h"

#include "core/base/log.h"

namespace vessa {
namespace detail {

void DetachedCoroutine::promise_type::unhandled_exception() noexcept {
  logFailure("task", "uncaught error", std::current_exception());
}

DetachedCoroutine driveDetached(Task<void> task, std::string label) {
  try {
    co_await std::move(task);
  } catch (...) {
    logFailure(label, "uncaught error", std::current_exception());
  }
}

}  // namespace detail

void spawn(Task<void> task, std::string label) {
  TaskContextScope keep(detail::currentTaskContext());
  detail::driveDetached(std::move(task), std::move(label));
}

}  // namespace vessa
