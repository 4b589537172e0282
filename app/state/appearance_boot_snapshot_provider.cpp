/*
 * Loads the stored appearance under a time limit and falls back to an empty snapshot, logging the
 * cause.
 */
#include "state/appearance_boot_snapshot_provider.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/async.h"
#include "core/clock.h"
#include "core/log.h"

namespace vessa {

namespace {

constexpr const char* kAppearanceBootKey = "appearance_boot_v1";

}  // namespace

Task<AppearanceBootSnapshot> loadAppearanceBootSnapshot(std::shared_ptr<PreferenceStore> preferences) {
  std::exception_ptr failure;
  try {
    // The read is started as a future of its own, so reaching the limit ends only the wait.
    auto read = preferences->getString(kAppearanceBootKey).start();
    // A read that outlives the time limit still needs its store.
    read.onComplete([preferences] {});
    auto text = co_await withTimeout(std::move(read), milliseconds(600), "appearance boot snapshot read");
    // Decoding stands inside the try, so an exception from it also ends in the empty snapshot.
    co_return AppearanceBootSnapshot::decode(text);
  } catch (...) {
    failure = std::current_exception();
  }
  logFailure("appearanceBoot", "load failed", failure);
  co_return AppearanceBootSnapshot{};
}

}  // namespace vessa
