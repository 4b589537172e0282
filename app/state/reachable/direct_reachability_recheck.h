#pragma once

#include "core/async/task.h"
#include "core/providers/provider_container.h"

namespace vessa {

// Tests this device's direct reachability again, as "Re-check now" asks:
// the route presence forgets the probe verdict and probes again.
Task<void> recheckDirectReachability(ProviderContainer& container);

}  // namespace vessa
