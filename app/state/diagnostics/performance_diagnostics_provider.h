#pragma once

#include <memory>

#include "core/providers.h"
#include "services/diagnostics/performance_diagnostics.h"
#include "state/app/app_lifecycle_provider.h"
#include "state/app/core_providers.h"

namespace vessa {

// The timing of frames and named operations. Start-up times itself and the
// window's first frames before the container exists, so it hands its own in;
// built here, it writes its snapshots into the container's directories.
inline const Provider<PerformanceDiagnostics> performanceDiagnosticsProvider("performanceDiagnostics", [](Ref ref) {
  auto paths = ref.watch(pathProviderProvider);
  auto writer = std::make_shared<PerformanceSnapshotWriter>(paths->applicationSupportDirectory());
  return std::make_shared<PerformanceDiagnostics>(std::move(writer), ref.watch(appLifecycleProvider));
});

}  // namespace vessa
