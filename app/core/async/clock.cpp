/*
 * Supplies time and one-shot timers in two ways: through GLib timeouts, and through an ordered map
 * whose time moves only when driven. Both drop a timer's bookkeeping before its callback runs,
 * then hand the callback to the event loop as a macrotask under a default task context. Cancelling
 * looks the id up in that bookkeeping, so an id that has fired is simply not found.
 */
#include "core/async/clock.h"

#include <glib.h>

#include "core/async/event_loop.h"

namespace vessa {

struct SystemClock::Pending {
  SystemClock* clock;
  TimerId id;
  UniqueFunction<void()> callback;
};

SystemClock::SystemClock() = default;

SystemClock::~SystemClock() {
  for (auto& [id, source] : sources_) g_source_remove(source);
}

MonoTime SystemClock::monotonicNow() const { return MonoTime(Duration(g_get_monotonic_time())); }

std::int64_t SystemClock::wallMicrosSinceEpoch() const { return g_get_real_time(); }

// A delay of 1001 microseconds becomes (1001 + 999) / 1000 = 2 ms; a negative one counts as zero.
TimerId SystemClock::startTimer(Duration delay, UniqueFunction<void()> callback) {
  auto id = nextId_++;
  // Round up: a timer must never fire before its delay has passed.
  auto ms = (std::max<std::int64_t>(delay.count(), 0) + 999) / 1000;
  auto* pending = new Pending{this, id, std::move(callback)};
  // GLib holds `pending` from here on: the destroy notify deletes it after the single firing and
  // also when g_source_remove drops the source.
  auto source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(ms), [](gpointer data) -> gboolean { return fire(data); },
      pending, [](gpointer data) { delete static_cast<Pending*>(data); });
  sources_[id] = source;
  return id;
}

int SystemClock::fire(void* data) {
  auto* pending = static_cast<Pending*>(data);
  pending->clock->sources_.erase(pending->id);
  // A timer held past its loop (the clock is shared) has nothing to run on.
  if (!EventLoop::exists() || &EventLoop::current().clock() != pending->clock) return G_SOURCE_REMOVE;
  static const TaskContext root;
  EventLoop::current().runMacrotask(pending->callback, root);
  return G_SOURCE_REMOVE;
}

void SystemClock::cancelTimer(TimerId id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  g_source_remove(it->second);
  sources_.erase(it);
}

VirtualClock::VirtualClock(std::int64_t wallStartMicros) : wallStart_(wallStartMicros) {}

std::int64_t VirtualClock::wallMicrosSinceEpoch() const {
  return wallStart_ + now_.time_since_epoch().count() + wallOffset_.count();
}

TimerId VirtualClock::startTimer(Duration delay, UniqueFunction<void()> callback) {
  auto id = nextId_++;
  auto due = now_ + std::max(delay, Duration(0));
  timers_.emplace(std::make_pair(due, id), std::move(callback));
  dueById_[id] = due;
  return id;
}

void VirtualClock::cancelTimer(TimerId id) {
  auto it = dueById_.find(id);
  if (it == dueById_.end()) return;
  timers_.erase(std::make_pair(it->second, id));
  dueById_.erase(it);
}

std::optional<MonoTime> VirtualClock::nextDue() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first;
}

bool VirtualClock::fireNext() {
  if (timers_.empty()) return false;
  auto node = timers_.extract(timers_.begin());
  dueById_.erase(node.key().second);
  if (node.key().first > now_) now_ = node.key().first;
  static const TaskContext root;
  EventLoop::current().runMacrotask(node.mapped(), root);
  return true;
}

// Timers started by callbacks count too: advancing by 10 fires a timer due at 4, and if that
// starts one with delay 5, it fires at 9.
void VirtualClock::advance(Duration by) {
  auto target = now_ + by;
  while (!timers_.empty() && timers_.begin()->first.first <= target) fireNext();
  if (target > now_) now_ = target;
  EventLoop::current().drainMicrotasks();
}

}  // namespace vessa
