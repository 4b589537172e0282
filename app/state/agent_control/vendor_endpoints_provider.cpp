/*
 * Builds the vendor endpoints from the environment when the provider is first read.
 */
#include "state/agent_control/vendor_endpoints_provider.h"

namespace vessa {

const Provider<VendorEndpoints> vendorEndpointsProvider(
    "vendorEndpoints", [](Ref) { return std::make_shared<VendorEndpoints>(vendorEndpointsFromEnvironment()); });

}  // namespace vessa
