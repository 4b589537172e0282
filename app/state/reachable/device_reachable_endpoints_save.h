#pragma once

#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/providers/provider_container.h"
#include "domain/devices/account_device_record.h"

namespace vessa {

// Stores `endpoints` as the manual endpoints of the account's device
// `installationId` at the backend, then asks the account sync for the
// device list, which brings them into the local devices table. Throws the
// backend's refusal.
Task<void> saveDeviceReachableEndpoints(ProviderContainer& container, std::string installationId,
                                        std::vector<ReachableEndpoint> endpoints);

}  // namespace vessa
