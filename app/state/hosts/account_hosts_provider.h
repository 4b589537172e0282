#pragma once

#include <optional>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "domain/hosts/account_host.h"
#include "domain/hosts/device_routes.h"
#include "state/device_envelopes/device_envelope_sync.h"

namespace vessa {

struct AccountDeviceRow;

// The stored devices, newest sighting first, as hosts: revoked devices are
// left out; names and logins opened from sealed envelopes win; presence
// decides who is online only while its snapshot is live, and then only for
// devices that can host and for phones. A relay capability is kept only
// when it verifies against the row's key at `now`, and so are presence
// endpoints and the QUIC descriptor; what verification found goes to
// `record`.
std::vector<AccountHost> accountHostsFromDevices(const std::vector<AccountDeviceRow>& rows,
                                                 const DeviceRoutes& routes, Instant now,
                                                 const DeviceSemanticsStates& semantics = {},
                                                 const PresenceVerifyRecorder& record = {});

// The signed-in account's devices from the devices table; one empty list
// while signed out. Rebuilt when the user, the route presence or the opened
// envelopes change.
extern const StreamProvider<std::vector<AccountHost>> accountHostsProvider;

}  // namespace vessa
