#pragma once

#include "config/agent_control/vendor_endpoints.h"
#include "core/providers/providers.h"

namespace vessa {

// Read once per container; tests override it with their stand-ins.
extern const Provider<VendorEndpoints> vendorEndpointsProvider;

}  // namespace vessa
