/*
 * Builds the fallback snapshot in memory, without a storage read or another provider.
 */
#include "state/app_core/appearance_boot_snapshot_provider.h"

namespace vessa {

const Provider<const AppearanceBootSnapshot> appearanceBootSnapshotProvider(
    "appearanceBootSnapshot", [](Ref) { return std::make_shared<const AppearanceBootSnapshot>(); });

}  // namespace vessa
