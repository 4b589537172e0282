#pragma once

#include "core/providers/providers.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/kit/pulse/pulse_tick.h"

namespace vessa {

// The application's one pulse clock: paused while the application is
// hidden, paused or detached, running again on resume when someone listens
// (an inactive application keeps it as it is).
extern const Provider<PulseTick> pulseTickProvider;

}  // namespace vessa
