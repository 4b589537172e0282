#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/task_context.h"

namespace vessa {

template <class T = void>
class Task;

namespace detail {

template <class A>
concept HasMemberCoAwait = requires(A&& a) { std::forward<A>(a).operator co_await(); };

// Puts the coroutine's task-local context back each time it resumes, so a
// value set for a scope follows the task across every await.
template <class Awaiter>
struct ContextRestoringAwaiter {
  Awaiter inner;
  const TaskContext* context;
  bool await_ready() { return inner.await_ready(); }
  template <class Promise>
  auto await_suspend(std::coroutine_handle<Promise> handle) {
    return inner.await_suspend(handle);
  }
  decltype(auto) await_resume() {
    setCurrentTaskContext(*context);
    return inner.await_resume();
  }
};

class PromiseBase {
 public:
  PromiseBase() : context_(currentTaskContext()) {}

  struct InitialAwaiter {
    const TaskContext* context;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept { setCurrentTaskContext(*context); }
  };
  InitialAwaiter initial_suspend() noexcept { return InitialAwaiter{&context_}; }

  template <class A>
  auto await_transform(A&& awaitable) {
    if constexpr (HasMemberCoAwait<A>) {
      using Inner = decltype(std::forward<A>(awaitable).operator co_await());
      return ContextRestoringAwaiter<Inner>{std::forward<A>(awaitable).operator co_await(), &context_};
    } else {
      return ContextRestoringAwaiter<A&&>{std::forward<A>(awaitable), &context_};
    }
  }

  const TaskContext& context() const { return context_; }
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

 private:
  TaskContext context_;
};

// At the end of a task its awaiter resumes through the microtask queue,
// never inline inside the completing call.
struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <class Promise>
  void await_suspend(std::coroutine_handle<Promise> handle) const noexcept {
    auto continuation = handle.promise().continuation;
    EventLoop::current().postMicrotask([continuation] { continuation.resume(); },
                                       handle.promise().context());
  }
  void await_resume() const noexcept {}
};

template <class T>
class TaskPromise : public PromiseBase {
 public:
  Task<T> get_return_object() noexcept;
  FinalAwaiter final_suspend() noexcept { return {}; }
  void return_value(T value) { value_.emplace(std::move(value)); }
  void unhandled_exception() noexcept { error = std::current_exception(); }
  T takeResult() {
    if (error) std::rethrow_exception(error);
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
};

template <>
class TaskPromise<void> : public PromiseBase {
 public:
  Task<void> get_return_object() noexcept;
  FinalAwaiter final_suspend() noexcept { return {}; }
  void return_void() noexcept {}
  void unhandled_exception() noexcept { error = std::current_exception(); }
  void takeResult() {
    if (error) std::rethrow_exception(error);
  }
};

// A fire-and-forget coroutine frame that frees itself at the end.
struct DetachedCoroutine {
  struct promise_type : PromiseBase {
    DetachedCoroutine get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept;
  };
};

}  // namespace detail

// A lazy coroutine: nothing runs until it is awaited (once) or started.
// `start()` turns it into a shared Future that runs eagerly.
//
// Lifetime rule: a coroutine lambda's captures live in the lambda object, not
// in the coroutine frame. Never start a task from a temporary capturing lambda
// (`spawn([&]() -> Task<void> {...}())`); keep the lambda alive, pass what it
// needs as parameters (parameters are copied into the frame), or go through
// callKeepingAlive.
template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle handle) : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { destroy(); }

  bool valid() const { return static_cast<bool>(handle_); }

  struct Awaiter {
    Handle handle;
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
      handle.promise().continuation = awaiting;
      return handle;
    }
    T await_resume() { return handle.promise().takeResult(); }
  };
  Awaiter operator co_await() && {
    if (!handle_) throw StateError("awaiting an empty task");
    return Awaiter{handle_};
  }

  // Runs the task now, up to its first suspension, and hands back its result
  // as a shared future.
  Future<T> start() &&;

 private:
  void destroy() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

namespace detail {

template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

template <class T>
DetachedCoroutine driveIntoCompleter(Task<T> task, Completer<T> completer) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      completer.complete();
    } else {
      completer.complete(co_await std::move(task));
    }
  } catch (...) {
    completer.completeError(std::current_exception());
  }
}

DetachedCoroutine driveDetached(Task<void> task, std::string label);

}  // namespace detail

template <class T>
Future<T> Task<T>::start() && {
  Completer<T> completer;
  // The task may carry another context than the caller's; keep the caller's.
  TaskContextScope keep(detail::currentTaskContext());
  detail::driveIntoCompleter(std::move(*this), completer);
  return completer.future();
}

// Runs work nobody waits for. An error it throws is logged under `label`
// and swallowed: a background failure never ends the process.
void spawn(Task<void> task, std::string label = "background task");

template <class T>
  requires(!std::is_void_v<T>)
void spawn(Task<T> task, std::string label = "background task") {
  spawn([](Task<T> inner) -> Task<void> { co_await std::move(inner); }(std::move(task)), std::move(label));
}

// Calls `fn` and keeps it (and the arguments) alive until the task it returns
// ends. A coroutine lambda keeps its captures in the lambda object, not in the
// coroutine frame, so whoever calls a stored callable must outlive its task.
template <class F, class... Args>
std::invoke_result_t<F&, Args&...> callKeepingAlive(F fn, Args... args) {
  co_return co_await std::invoke(fn, args...);
}

// A task that waits for a shared future; for APIs that take a Task.
template <class T>
Task<T> toTask(Future<T> future) {
  co_return co_await future;
}

}  // namespace vessa
