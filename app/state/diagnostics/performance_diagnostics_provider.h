#pragma once

#include <memory>

#include "core/providers/providers.h"
#include "services/diagnostics/performance_diagnostics.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/app_core/core_providers.h"

namespace vessa {

// The timing of frames and named operations. Start-up times itself and the
// window's first frames before the container exists, so it hands its own in;
// built here, it writes its snapshots into the container's directories.
extern const Provider<PerformanceDiagnostics> performanceDiagnosticsProvider;

}  // namespace vessa
