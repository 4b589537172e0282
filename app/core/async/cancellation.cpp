/*
 * Runs callbacks and completes a lazily created future on cancellation, using one state that the
 * source shares with its tokens.
 */
#include "core/async/cancellation.h"

namespace vessa {

CancellationRegistration CancellationToken::onCancel(UniqueFunction<void()> callback) const {
  if (!state_) return {};
  if (state_->cancelled) {
    callback();
    return {};
  }
  auto id = state_->nextId++;
  state_->callbacks.emplace(id, std::move(callback));
  return CancellationRegistration(state_, id);
}

Future<void> CancellationToken::whenCancelled() const {
  if (!state_) return Completer<void>().future();
  if (!state_->whenCancelled) {
    state_->whenCancelled.emplace();
    if (state_->cancelled) state_->whenCancelled->complete();
  }
  return state_->whenCancelled->future();
}

void CancellationSource::cancel() {
  if (state_->cancelled) return;
  // Set before the callbacks run, so a nested cancel returns at once and a late onCancel runs its
  // callback directly.
  state_->cancelled = true;
  auto keepAlive = state_;
  // Callbacks may unregister others while we run them.
  while (!state_->callbacks.empty()) {
    // Extracted first, so a callback that erases its own id cannot destroy the function being run.
    auto node = state_->callbacks.extract(state_->callbacks.begin());
    node.mapped()();
  }
  if (state_->whenCancelled) state_->whenCancelled->tryComplete();
}

}  // namespace vessa
