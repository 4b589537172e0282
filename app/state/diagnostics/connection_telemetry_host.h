#pragma once

#include <variant>

#include "core/providers/providers.h"

namespace vessa {

// The host's inbox of connection telemetry from other devices. It takes
// nothing in yet: building it does no work.
extern const Provider<const std::monostate> connectionTelemetryHostProvider;

}  // namespace vessa
