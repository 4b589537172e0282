/*
 * Keeps the dismissal count and the graduated flag in a State that the hint owns, and writes the
 * count to the database. The graduation task holds that State weakly and locks it again after the
 * read, so it gives up once the hint is gone.
 */
#include "state/frame/narrow_swipe_hint.h"

#include "database/app_database.h"
#include "state/app_core/core_providers.h"

namespace vessa {

namespace {

constexpr std::int64_t kLearnedDismissals = 3;

}  // namespace

struct NarrowSwipeHint::State {
  ProviderContainer& container;
  bool graduated = false;
  // The stored count as last read or written; a failed write keeps it.
  std::optional<std::int64_t> count;
};

NarrowSwipeHint::NarrowSwipeHint(ProviderContainer& container)
    : state_(std::make_shared<State>(State{.container = container})) {}

NarrowSwipeHint::~NarrowSwipeHint() = default;

bool NarrowSwipeHint::graduated() const { return state_->graduated; }

Task<void> NarrowSwipeHint::graduate() {
  if (state_->graduated) return []() -> Task<void> { co_return; }();
  state_->graduated = true;
  // The lambda captures nothing and takes the weak pointer as a parameter, because a coroutine's
  // parameters live in its frame while captures would die with the temporary lambda.
  return [](std::weak_ptr<State> weak) -> Task<void> {
    std::optional<std::int64_t> count;
    if (auto state = weak.lock()) count = state->count;
    if (!count) {
      auto state = weak.lock();
      if (!state) co_return;
      auto database = state->container.read(databaseProvider);
      // Released before the await, so that a suspended read does not keep the State alive beyond
      // the hint.
      state.reset();
      const auto row = co_await database->devicePreferencesRow();
      state = weak.lock();
      if (!state) co_return;
      count = row ? row->narrowSwipeHintDismissals : 0;
      state->count = count;
    }
    if (*count >= kLearnedDismissals) co_return;
    auto state = weak.lock();
    if (!state) co_return;
    state->count = kLearnedDismissals;
    auto database = state->container.read(databaseProvider);
    state.reset();
    co_await database->setNarrowSwipeHintDismissals(kLearnedDismissals);
  }(state_);
}

void NarrowSwipeHint::dismissed() {
  if (state_->graduated) return;
  const std::int64_t count = state_->count.value_or(0) + 1;
  state_->count = count;
  spawn(state_->container.read(databaseProvider)->setNarrowSwipeHintDismissals(count), "swipe hint dismissal");
}

}  // namespace vessa
