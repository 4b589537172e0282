#pragma once

#include "core/text/json.h"

namespace vessa {

// The allow-list every telemetry event row's details pass through: known
// keys with allowed values are kept (numbers clamped into their range),
// unknown error words become "unknown", everything else is dropped, so no
// free text from a connection attempt ever leaves the device. A value that
// is not an object gives an empty object.
Json telemetryEventDetails(const Json& details);

}  // namespace vessa
