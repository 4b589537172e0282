#pragma once

#include <memory>

#include "core/providers/providers.h"
#include "domain/theme/appearance_boot_snapshot.h"

namespace vessa {

// The appearance read at start. Its own value is the empty snapshot;
// start-up overrides it with what it loaded (loadBootSnapshots), for the
// whole run.
extern const Provider<const AppearanceBootSnapshot> appearanceBootSnapshotProvider;

}  // namespace vessa
