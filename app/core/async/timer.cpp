#include "core/async/timer.h"

#include "core/async/event_loop.h"
#include "core/async/task_context.h"

namespace vessa {

struct Timer::State {
  std::shared_ptr<Clock> clock;
  TimerId id = 0;
  bool active = true;
  bool periodic = false;
  Duration interval{0};
  TaskContext context;
  UniqueFunction<void()> callback;

  static void schedule(const std::shared_ptr<State>& state, Duration delay) {
    std::weak_ptr<State> weak = state;
    state->id = state->clock->startTimer(delay, [weak] {
      auto self = weak.lock();
      if (!self || !self->active) return;
      if (!self->periodic) self->active = false;
      {
        TaskContextScope scope(self->context);
        self->callback();
      }
      if (self->periodic && self->active) schedule(self, self->interval);
    });
  }
};

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

Timer::~Timer() { cancel(); }

Timer Timer::oneShot(Duration delay, UniqueFunction<void()> callback) {
  Timer timer;
  timer.state_ = std::make_shared<State>();
  timer.state_->clock = EventLoop::current().sharedClock();
  timer.state_->context = detail::currentTaskContext();
  timer.state_->callback = std::move(callback);
  State::schedule(timer.state_, delay);
  return timer;
}

Timer Timer::periodic(Duration interval, UniqueFunction<void()> callback) {
  Timer timer;
  timer.state_ = std::make_shared<State>();
  timer.state_->clock = EventLoop::current().sharedClock();
  timer.state_->context = detail::currentTaskContext();
  timer.state_->callback = std::move(callback);
  timer.state_->periodic = true;
  timer.state_->interval = interval;
  State::schedule(timer.state_, interval);
  return timer;
}

void Timer::cancel() {
  if (!state_) return;
  if (state_->active) {
    state_->active = false;
    state_->clock->cancelTimer(state_->id);
  }
  state_.reset();
}

bool Timer::isActive() const { return state_ && state_->active; }

}  // namespace vessa
