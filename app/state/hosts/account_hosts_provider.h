#pragma once

#include <optional>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "domain/hosts/account_host.h"
#include "state/device_envelopes/device_envelope_sync.h"

namespace vessa {

struct AccountDeviceRow;
struct DeviceRoutes;

// The stored devices, newest sighting first, as hosts: revoked devices are
// left out; names and logins opened from sealed envelopes win; presence
// decides who is online only while its snapshot is live, and then only for
// devices that can host and for phones. A relay capability is kept only
// when it verifies against the row's key at `now`.
std::vector<AccountHost> accountHostsFromDevices(const std::vector<AccountDeviceRow>& rows,
                                                 const DeviceRoutes& routes,
                                                 const DeviceSemanticsStates& semantics = {},
                                                 std::optional<Instant> now = std::nullopt);

// The signed-in account's devices from the devices table; one empty list
// while signed out. Rebuilt when the user, the route presence or the opened
// envelopes change.
extern const StreamProvider<std::vector<AccountHost>> accountHostsProvider;

}  // namespace vessa
