/*
 * Builds the performance diagnostics around a snapshot writer for the application support
 * directory, and builds them anew when the paths or lifecycle provider changes.
 */
#include "state/diagnostics/performance_diagnostics_provider.h"

namespace vessa {

const Provider<PerformanceDiagnostics> performanceDiagnosticsProvider("performanceDiagnostics", [](Ref ref) {
  auto paths = ref.watch(pathProviderProvider);
  auto writer = std::make_shared<PerformanceSnapshotWriter>(paths->applicationSupportDirectory());
  return std::make_shared<PerformanceDiagnostics>(std::move(writer), ref.watch(appLifecycleProvider));
});

}  // namespace vessa
