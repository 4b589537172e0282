#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/errors.h"
#include "core/async/task_context.h"
#include "core/memory/unique_function.h"

namespace vessa {

namespace detail {

template <class T>
struct Stored {
  using type = T;
};
template <>
struct Stored<void> {
  using type = std::monostate;
};
template <class T>
using StoredT = typename Stored<T>::type;

// Completion shared by every holder of a future. Main-loop only.
class FutureStateBase : public std::enable_shared_from_this<FutureStateBase> {
 public:
  FutureStateBase() = default;
  FutureStateBase(const FutureStateBase&) = delete;
  FutureStateBase& operator=(const FutureStateBase&) = delete;
  virtual ~FutureStateBase();

  bool completed() const { return completed_; }
  const std::exception_ptr& error() const { return error_; }
  void markErrorObserved() { errorObserved_ = true; }
  // Runs `callback` as a microtask once completed (at once queued when it
  // already is), in the task-local context current at registration.
  void whenComplete(UniqueFunction<void()> callback);
  void resumeWhenComplete(std::coroutine_handle<> handle);

 protected:
  void finish(std::exception_ptr error);

 private:
  struct Waiter {
    UniqueFunction<void()> callback;
    TaskContext context;
  };
  bool completed_ = false;
  bool errorObserved_ = false;
  std::exception_ptr error_;
  std::vector<Waiter> waiters_;
};

template <class T>
class FutureState final : public FutureStateBase {
 public:
  void setValue(StoredT<T> value) {
    value_.emplace(std::move(value));
    finish(nullptr);
  }
  void setError(std::exception_ptr error) { finish(std::move(error)); }
  const StoredT<T>& value() const { return *value_; }

 private:
  std::optional<StoredT<T>> value_;
};

}  // namespace detail

// The untyped side of a future: enough to wait for it without its value.
class FutureBase {
 public:
  FutureBase() = default;
  explicit FutureBase(std::shared_ptr<detail::FutureStateBase> state) : state_(std::move(state)) {}

  bool valid() const { return state_ != nullptr; }
  bool isCompleted() const { return state_ && state_->completed(); }
  bool hasError() const { return isCompleted() && state_->error() != nullptr; }
  std::exception_ptr error() const {
    if (!state_) return nullptr;
    state_->markErrorObserved();
    return state_->error();
  }
  // Runs `callback` as a microtask when the future completes, either way.
  void onComplete(UniqueFunction<void()> callback) const { state_->whenComplete(std::move(callback)); }
  // The same, handing the completed future to the callback, so that the
  // callback need not hold the future (which would keep a never-completing
  // future alive through its own callback).
  void onCompleteWith(UniqueFunction<void(const FutureBase&)> callback) const {
    std::weak_ptr<detail::FutureStateBase> weak = state_;
    state_->whenComplete([weak, callback = std::move(callback)]() mutable {
      if (auto state = weak.lock()) callback(FutureBase(state));
    });
  }

  struct SettledAwaiter {
    std::shared_ptr<detail::FutureStateBase> state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { state->resumeWhenComplete(handle); }
    void await_resume() const noexcept { state->markErrorObserved(); }
  };
  // Waits for completion without taking the value or the error.
  SettledAwaiter settled() const { return SettledAwaiter{state_}; }

  // The same shared result, not merely an equal value.
  friend bool operator==(const FutureBase& a, const FutureBase& b) { return a.state_ == b.state_; }

 protected:
  std::shared_ptr<detail::FutureStateBase> state_;
};

// A shared, eagerly running result that any number of callers may await;
// each awaiter receives its own copy of the value. Awaiting always resumes
// through the microtask queue, even when the future is already complete.
template <class T>
class Future : public FutureBase {
 public:
  Future() = default;
  explicit Future(std::shared_ptr<detail::FutureState<T>> state) : FutureBase(state) {}

  static Future fromValue(detail::StoredT<T> value = {}) {
    auto state = std::make_shared<detail::FutureState<T>>();
    state->setValue(std::move(value));
    return Future(state);
  }
  static Future fromError(std::exception_ptr error) {
    auto state = std::make_shared<detail::FutureState<T>>();
    state->setError(std::move(error));
    return Future(state);
  }

  // The completed value; rethrows the error; StateError while pending.
  std::conditional_t<std::is_void_v<T>, void, const detail::StoredT<T>&> value() const {
    if (!isCompleted()) throw StateError("Future not completed");
    if (auto e = error()) std::rethrow_exception(e);
    if constexpr (!std::is_void_v<T>) return typedState().value();
  }

  void onCompleteWith(UniqueFunction<void(const Future<T>&)> callback) const {
    std::weak_ptr<detail::FutureStateBase> weak = state_;
    state_->whenComplete([weak, callback = std::move(callback)]() mutable {
      if (auto state = weak.lock()) callback(Future<T>(std::static_pointer_cast<detail::FutureState<T>>(state)));
    });
  }

  struct Awaiter {
    std::shared_ptr<detail::FutureState<T>> state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { state->resumeWhenComplete(handle); }
    T await_resume() const {
      if (state->error()) {
        state->markErrorObserved();
        std::rethrow_exception(state->error());
      }
      if constexpr (!std::is_void_v<T>) return state->value();
    }
  };
  Awaiter operator co_await() const {
    if (!state_) throw StateError("awaiting an empty future");
    return Awaiter{std::static_pointer_cast<detail::FutureState<T>>(state_)};
  }

 private:
  const detail::FutureState<T>& typedState() const {
    return static_cast<const detail::FutureState<T>&>(*state_);
  }
};

// Resolves a shared future by hand.
template <class T>
class Completer {
 public:
  Completer() : state_(std::make_shared<detail::FutureState<T>>()) {}

  Future<T> future() const { return Future<T>(state_); }
  bool isCompleted() const { return state_->completed(); }

  template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
  void complete(detail::StoredT<U> value) const {
    if (!tryComplete(std::move(value))) throw StateError("Future already completed");
  }
  template <class U = T, class = std::enable_if_t<std::is_void_v<U>>>
  void complete() const {
    if (!tryComplete()) throw StateError("Future already completed");
  }
  void completeError(std::exception_ptr error) const {
    if (!tryCompleteError(std::move(error))) throw StateError("Future already completed");
  }
  template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
  bool tryComplete(detail::StoredT<U> value) const {
    if (state_->completed()) return false;
    state_->setValue(std::move(value));
    return true;
  }
  template <class U = T, class = std::enable_if_t<std::is_void_v<U>>>
  bool tryComplete() const {
    if (state_->completed()) return false;
    state_->setValue(std::monostate{});
    return true;
  }
  bool tryCompleteError(std::exception_ptr error) const {
    if (state_->completed()) return false;
    state_->setError(std::move(error));
    return true;
  }

 private:
  std::shared_ptr<detail::FutureState<T>> state_;
};

}  // namespace vessa
