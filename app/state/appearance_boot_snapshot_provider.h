#pragma once

#include <memory>

#include "core/providers.h"
#include "core/task.h"
#include "data/preference_store.h"
#include "domain/appearance_boot_snapshot.h"

namespace vessa {

// The appearance snapshot loaded before the first frame. Its own value is the
// empty snapshot; start-up overrides it with what loadAppearanceBootSnapshot
// read.
inline const Provider<const AppearanceBootSnapshot> appearanceBootSnapshotProvider(
    "appearanceBootSnapshot", [](Ref) { return std::make_shared<const AppearanceBootSnapshot>(); });

// Reads appearance_boot_v1 for at most 600 ms. A slow or failing store is
// logged and gives the empty snapshot, so start-up never waits longer.
Task<AppearanceBootSnapshot> loadAppearanceBootSnapshot(std::shared_ptr<PreferenceStore> preferences);

}  // namespace vessa
