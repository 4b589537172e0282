#pragma once

// Whether pages block ads and trackers: a device preference, used only where
// the platform's web view can block (none can in the Linux build).

#include "core/async/task.h"
#include "core/providers/providers.h"

namespace vessa {

class AdBlockChannel;

// Served from the app's engine; a container without one gets a channel that
// supports nothing.
extern const Provider<AdBlockChannel> adBlockChannelProvider;

// The channel's answer, asked once per container.
extern const FutureProvider<bool> adBlockSupportedProvider;
// The device preference; changes only when that field does.
extern const Provider<const bool> adBlockEnabledProvider;
// Whether pages should block now.
extern const Provider<const bool> adBlockActiveProvider;

// Writes the preference; every watcher follows once the row is written.
Task<void> setAdBlockEnabled(Ref ref, bool enabled);

}  // namespace vessa
