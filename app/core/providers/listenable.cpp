#include "core/providers/listenable.h"

#include <vector>

#include "core/async/async.h"

namespace vessa {

ListenerRegistration Listenable::addListener(UniqueFunction<void()> listener) {
  auto id = table_->nextId++;
  table_->entries.emplace(id, std::make_shared<UniqueFunction<void()>>(std::move(listener)));
  return ListenerRegistration(table_, id);
}

void Listenable::notifyListeners() {
  // Listeners may add or remove listeners (or destroy us) while we call them.
  auto table = table_;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<UniqueFunction<void()>>>> snapshot(table->entries.begin(),
                                                                                           table->entries.end());
  for (auto& [id, listener] : snapshot) {
    if (table->entries.count(id) == 0) continue;
    (*listener)();
  }
}

void ChangeCounter::bump() {
  ++value_;
  if (changed_) {
    auto changed = std::move(*changed_);
    changed_.reset();
    changed.complete();
  }
  notifyListeners();
}

Task<bool> ChangeCounter::waitForChange(std::uint64_t seen, std::optional<Duration> limit) {
  if (value_ > seen) co_return true;
  if (!changed_) changed_.emplace();
  auto changed = changed_->future();
  if (!limit) {
    co_await changed;
    co_return true;
  }
  // Stop the timer once the change came, so it does not linger on the clock.
  CancellationSource stopTimer;
  auto timeout = sleep(*limit, stopTimer.token()).start();
  co_await firstOf(changed, timeout);
  stopTimer.cancel();
  co_return value_ > seen;
}

}  // namespace vessa
