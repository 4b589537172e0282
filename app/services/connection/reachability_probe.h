#pragma once

#include <string>

#include "core/async/clock.h"
#include "core/async/task.h"

namespace vessa {

// A TCP connection to address:port (an IP literal or a host name) within
// `limit`, made on the main loop without blocking it. Yields the connected,
// blocking socket, which the caller owns. Fails with a PlatformError whose
// code is the errno name ("ECONNREFUSED", "ETIMEDOUT", ...), and with the
// dial's own error as soon as the SshDialCancellation it runs under is
// cancelled.
Task<int> probeReachable(std::string address, int port, Duration limit);

}  // namespace vessa
