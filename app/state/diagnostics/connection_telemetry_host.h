#pragma once

#include <variant>

#include "core/providers.h"

namespace vessa {

// The host's inbox of connection telemetry from other devices. It takes
// nothing in yet: building it does no work.
inline const Provider<const std::monostate> connectionTelemetryHostProvider(
    "connectionTelemetryHost", [](Ref) { return std::make_shared<const std::monostate>(); });

}  // namespace vessa
