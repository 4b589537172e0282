#include "services/connection/dial_cancellation.h"

#include <map>
#include <vector>

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/async/timer.h"

namespace vessa {

struct SshDialCancellation::State {
  std::exception_ptr error;
  std::vector<MonoTime> deadlines;
  std::vector<Timer> deadlineTimers;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, UniqueFunction<void()>> callbacks;
  std::optional<Completer<void>> cancelled;

  static void cancel(const std::shared_ptr<State>& state, std::exception_ptr error) {
    if (state->error) return;
    state->error = error ? std::move(error) : std::make_exception_ptr(StateError("SSH dial cancelled"));
    state->deadlineTimers.clear();
    auto callbacks = std::move(state->callbacks);
    state->callbacks.clear();
    for (auto& [id, callback] : callbacks) callback();
    if (state->cancelled) state->cancelled->tryCompleteError(state->error);
  }

  static std::exception_ptr deadlineError() {
    return std::make_exception_ptr(TimeoutError("SSH dial deadline exceeded"));
  }
};

SshDialCancellation::SshDialCancellation() : state_(std::make_shared<State>()) {}

const TaskLocal<SshDialCancellation>& SshDialCancellation::slot() {
  static const TaskLocal<SshDialCancellation> local;
  return local;
}

std::optional<SshDialCancellation> SshDialCancellation::current() { return slot().get(); }

bool SshDialCancellation::isCancelled() const {
  if (state_->error) return true;
  const auto now = EventLoop::current().clock().monotonicNow();
  for (auto deadline : state_->deadlines) {
    if (deadline <= now) {
      State::cancel(state_, State::deadlineError());
      return true;
    }
  }
  return false;
}

void SshDialCancellation::cancel(std::exception_ptr error) const { State::cancel(state_, std::move(error)); }

void SshDialCancellation::addDeadline(MonoTime deadline) const {
  if (state_->error) return;
  state_->deadlines.push_back(deadline);
  const auto delay = deadline - EventLoop::current().clock().monotonicNow();
  std::weak_ptr<State> weak = state_;
  state_->deadlineTimers.push_back(Timer::oneShot(std::max(delay, Duration::zero()), [weak] {
    if (auto state = weak.lock()) State::cancel(state, State::deadlineError());
  }));
}

std::function<void()> SshDialCancellation::onCancel(UniqueFunction<void()> callback) const {
  if (isCancelled()) {
    callback();
    return [] {};
  }
  const auto id = state_->nextId++;
  state_->callbacks.emplace(id, std::move(callback));
  std::weak_ptr<State> weak = state_;
  return [weak, id] {
    if (auto state = weak.lock()) state->callbacks.erase(id);
  };
}

std::exception_ptr SshDialCancellation::error() const {
  isCancelled();
  return state_->error;
}

Future<void> SshDialCancellation::whenCancelled() const {
  if (!state_->cancelled) {
    state_->cancelled.emplace();
    if (isCancelled()) state_->cancelled->tryCompleteError(state_->error);
  }
  return state_->cancelled->future();
}

}  // namespace vessa
