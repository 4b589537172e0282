#pragma once

#include "config/agent_control/vendor_endpoints.h"
#include "core/providers.h"

namespace vessa {

// Read once per container; tests override it with their stand-ins.
inline const Provider<VendorEndpoints> vendorEndpointsProvider(
    "vendorEndpoints", [](Ref) { return std::make_shared<VendorEndpoints>(vendorEndpointsFromEnvironment()); });

}  // namespace vessa
