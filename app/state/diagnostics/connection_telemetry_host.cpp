#include "state/diagnostics/connection_telemetry_host.h"

namespace vessa {

const Provider<const std::monostate> connectionTelemetryHostProvider(
    "connectionTelemetryHost", [](Ref) { return std::make_shared<const std::monostate>(); });

}  // namespace vessa
