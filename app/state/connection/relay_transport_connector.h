#pragma once

// Manual hosts saved with the relay transport: SSH over a WebSocket to the
// relay host name the user was given (its address when it names none), the
// SSH bytes in binary frames. Whatever answers there is that relay; this
// system serves none of its own at such a name.

#include <memory>
#include <string>

#include "core/async/clock.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

class SshSessionConnector;
struct HostConfig;

inline constexpr Duration kRelayTransportConnectLimit = seconds(15);

// The relay's WebSocket address: wss to a relay name, ws only to a loopback
// one ("localhost", 127.0.0.0/8, ::1), each with its port when it names one.
// ArgumentError when the host names neither a relay nor an address.
std::string relayTransportUrl(const HostConfig& host);

class RelayTransportConnector final : public SshConnector {
 public:
  explicit RelayTransportConnector(std::shared_ptr<SshSessionConnector> ssh, Duration limit = kRelayTransportConnectLimit);

  // Opens the relay within the limit (a refused upgrade fails with its HTTP
  // status), then logs in over it; the host key is checked as for any
  // manual host.
  Task<std::shared_ptr<SshHandle>> connect(HostConfig host, std::string credential) override;

 private:
  std::shared_ptr<SshSessionConnector> ssh_;
  Duration limit_;
};

}  // namespace vessa
