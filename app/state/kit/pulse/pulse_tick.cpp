/*
 * Drives many listeners from one periodic timer and turns elapsed time into animation phases. The
 * first listener starts the timer and removing the last one stops it; while paused, listeners are
 * kept but the timer stays off. A Subscription points at its clock without owning it, so the clock
 * must outlive it.
 */
#include "state/kit/pulse/pulse_tick.h"

#include <algorithm>
#include <cmath>

#include "core/async/event_loop.h"

namespace vessa {

PulseTick::PulseTick() : began_(EventLoop::current().clock().monotonicNow()) {}

PulseTick::~PulseTick() { stop(); }

PulseTick::Subscription::Subscription(Subscription&& other) noexcept : tick_(other.tick_), id_(other.id_) {
  // The emptied source must not remove the listener when it is destroyed.
  other.tick_ = nullptr;
}

PulseTick::Subscription& PulseTick::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    cancel();
    tick_ = other.tick_;
    id_ = other.id_;
    other.tick_ = nullptr;
  }
  return *this;
}

PulseTick::Subscription::~Subscription() { cancel(); }

void PulseTick::Subscription::cancel() {
  if (tick_ != nullptr) tick_->remove(id_);
  tick_ = nullptr;
}

PulseTick::Subscription PulseTick::listen(std::function<void(std::int64_t)> listener) {
  auto id = nextId_++;
  listeners_.emplace_back(id, std::move(listener));
  if (listeners_.size() == 1) start();
  return Subscription(this, id);
}

void PulseTick::remove(std::uint64_t id) {
  auto before = listeners_.size();
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
  if (before == 1 && listeners_.empty()) stop();
}

void PulseTick::setForeground(bool foreground) {
  paused_ = !foreground;
  if (paused_) {
    stop();
  } else if (!listeners_.empty()) {
    start();
  }
}

void PulseTick::start() {
  if (paused_ || timer_.isActive()) return;
  timer_ = Timer::periodic(interval, [this] { fire(); });
}

void PulseTick::stop() { timer_.cancel(); }

void PulseTick::fire() {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(EventLoop::current().clock().monotonicNow() -
                                                                       began_)
                     .count();
  // Rounds down to a full step: 1234 becomes 1200. A second firing within the same step is dropped
  // below.
  auto value = elapsed - elapsed % 100;
  if (value == value_) return;
  value_ = value;
  // Iterates over a copy, because a listener may subscribe or cancel while it is being called.
  auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener(value_);
}

double pulsePhase(std::int64_t tickMs, std::int64_t periodMs) {
  if (periodMs <= 0) return 0;
  auto remainder = tickMs % periodMs;
  // The remainder takes the sign of the tick: -300 in a period of 1000 becomes 700, phase 0.7.
  if (remainder < 0) remainder += periodMs;
  return static_cast<double>(remainder) / static_cast<double>(periodMs);
}

double breathingWeight(double phase) { return (1 - std::cos(2 * M_PI * phase)) / 2; }

double rotatingTurn(double phase) {
  if (phase >= 0.7) return 0;
  // Phase 0.35 gives half a turn. Near 0.7 the result nears 1, which looks the same as the resting
  // 0, so nothing jumps.
  return (1 - std::cos(M_PI * phase / 0.7)) / 2;
}

}  // namespace vessa
