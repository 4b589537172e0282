#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/async/future.h"
#include "core/memory/registration.h"
#include "core/memory/unique_function.h"

namespace vessa {

namespace detail {
struct CancellationState {
  bool cancelled = false;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, UniqueFunction<void()>> callbacks;
  std::optional<Completer<void>> whenCancelled;
  void erase(std::uint64_t id) { callbacks.erase(id); }
};
}  // namespace detail

using CancellationRegistration = Registration<detail::CancellationState>;

// The listening side of a cancellation. A default token never cancels.
class CancellationToken {
 public:
  CancellationToken() = default;
  explicit CancellationToken(std::shared_ptr<detail::CancellationState> state) : state_(std::move(state)) {}

  bool canBeCancelled() const { return state_ != nullptr; }
  bool isCancelled() const { return state_ && state_->cancelled; }
  // Runs `callback` synchronously on cancel, or at once when already cancelled.
  [[nodiscard]] CancellationRegistration onCancel(UniqueFunction<void()> callback) const;
  // Completes when cancelled; never completes for a default token.
  Future<void> whenCancelled() const;

 private:
  std::shared_ptr<detail::CancellationState> state_;
};

class CancellationSource {
 public:
  CancellationSource() : state_(std::make_shared<detail::CancellationState>()) {}
  CancellationToken token() const { return CancellationToken(state_); }
  bool isCancelled() const { return state_->cancelled; }
  // Idempotent; callbacks run in registration order.
  void cancel();

 private:
  std::shared_ptr<detail::CancellationState> state_;
};

// Counts decisions so that work started for an older one can tell it is stale
// after each await.
class Generation {
 public:
  std::uint64_t next() { return ++current_; }
  std::uint64_t current() const { return current_; }
  bool isCurrent(std::uint64_t generation) const { return generation == current_; }

 private:
  std::uint64_t current_ = 0;
};

}  // namespace vessa
