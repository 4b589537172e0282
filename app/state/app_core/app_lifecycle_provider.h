#pragma once

#include <memory>

#include "core/providers/app_lifecycle.h"
#include "core/providers/providers.h"

namespace vessa {

// Where the application stands, unknown until its window reports. The
// application's window follows its lifecycle from before the container
// exists, so start-up hands that one in; a container of its own (a test's)
// starts from an unknown state.
extern const Provider<AppLifecycle> appLifecycleProvider;

}  // namespace vessa
