#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/base/log.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "data/preferences/preference_store.h"
#include "domain/theme/appearance_boot_snapshot.h"
#include "domain/navigation/nav_boot_snapshot.h"

namespace vessa {

// The navigation read at start. Its own value is the default snapshot;
// start-up overrides it with what it loaded, for the whole run.
extern const Provider<const NavBootSnapshot> navBootSnapshotProvider;

// What the first frame needs before the database and the account answer.
struct BootSnapshots {
  AppearanceBootSnapshot appearance;
  NavBootSnapshot nav;
};

// The first frame waits for the boot snapshots at most this long.
inline constexpr Duration bootLoadLimit = milliseconds(600);

// The loaded value, or the fallback when the load fails or outlives the
// limit (counted from this call); a failure is logged under `label`. The load
// itself is left to finish on its own.
template <class T>
Task<T> guardBootLoad(Future<T> load, T fallback, std::string label) {
  std::exception_ptr failure;
  try {
    co_return co_await withTimeout(std::move(load), bootLoadLimit, label + " read");
  } catch (...) {
    failure = std::current_exception();
  }
  logFailure(label, "load failed", failure);
  co_return fallback;
}

// Both snapshots from the preference store, read side by side; never fails.
Task<BootSnapshots> loadBootSnapshots(std::shared_ptr<PreferenceStore> preferences);

}  // namespace vessa
