#pragma once

#include <memory>
#include <vector>

#include "core/providers/providers.h"
#include "domain/reachable/direct_connection.h"

namespace vessa {

// This device's direct-connection probe results. Probes run from the
// presence channel, which this device does not join yet, so there are none.
extern const Provider<const std::vector<ReachableGuaProbeStatus>> reachableGuaProbeStatusesProvider;

}  // namespace vessa
