#pragma once

#include "core/text/json.h"

namespace vessa {

// Whether one connection telemetry report, as a device sends it, may be
// forwarded by a host or stored by the backend: only the report's own keys,
// retry series fields that agree with each other, a valid health snapshot,
// and event rows that the device's own allow-list would leave unchanged.
bool validTelemetryReport(const Json& report);

}  // namespace vessa
