/*
 * Keeps preparations in order of registration and runs a copy of that list until one declines or
 * fails.
 */
#include "state/selection/select_all_preparations.h"

#include <algorithm>

#include "core/base/log.h"

namespace vessa {

namespace {

// Takes the vector by value so that the coroutine owns the callbacks across its waits, even if the
// list they came from changes or goes away.
Task<bool> runInOrder(std::vector<SelectAllPreparations::Preparation> preparations) {
  for (auto& preparation : preparations) {
    // Starts as false so that a preparation that throws ends the run like one that declines.
    bool proceed = false;
    try {
      proceed = co_await preparation();
    } catch (...) {
      // Select-all is a convenience: a preparation that fails stops it and
      // leaves the selection as it was.
      logFailure("selectAll", "preparation failed", std::current_exception());
    }
    if (!proceed) co_return false;
  }
  co_return true;
}

}  // namespace

SelectAllPreparations::SelectAllPreparations() : state_(std::make_shared<State>()) {}

SelectAllPreparations::~SelectAllPreparations() = default;

std::function<void()> SelectAllPreparations::add(Preparation preparation) {
  const int id = state_->nextId++;
  state_->entries.push_back({id, std::move(preparation)});
  // The weak pointer keeps the callback from extending the state's life. Ids are not reused, so
  // calling it twice removes nothing else.
  return [weak = std::weak_ptr<State>(state_), id] {
    if (auto state = weak.lock()) std::erase_if(state->entries, [id](const Entry& entry) { return entry.id == id; });
  };
}

int SelectAllPreparations::size() const { return static_cast<int>(state_->entries.size()); }

// Not a coroutine itself, so the copy is made at the call, whenever the returned task gets to run.
Task<bool> SelectAllPreparations::run() const {
  std::vector<Preparation> preparations;
  preparations.reserve(state_->entries.size());
  for (const auto& entry : state_->entries) preparations.push_back(entry.preparation);
  return runInOrder(std::move(preparations));
}

}  // namespace vessa
