// Analytics, diagnostics, telemetry and install hand-off functions.
#include "backend/backend.h"

namespace vessa::backend {

void registerReportRpcs(Backend&) {}

}  // namespace vessa::backend
