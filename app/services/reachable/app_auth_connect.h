#pragma once

// The client side of the app_auth_tcp_v1 handshake
// (domain/reachable/app_auth_handshake.h): a device of the account dials a
// host's public listener and, once both proved their device keys, holds a
// socket that carries SSH to the host's own SSH server.

#include <optional>
#include <string>

#include "core/async/cancellation.h"
#include "core/async/clock.h"
#include "core/async/task.h"
#include "domain/devices/device_keys.h"
#include "domain/reachable/app_auth_handshake.h"

namespace vessa {

// Who dials whom, and what the account says of the target.
struct AppAuthClientRequest {
  std::string clientInstallationId;
  DeviceKeyPair clientKey;
  std::string targetInstallationId;
  // The key line the account lists for the target; its proof must hold
  // under it.
  std::string targetKeyLine;
  // The epoch of the endpoint dialled; "" when the client knows none.
  std::string listenerEpoch;
  // How the connection reaches the host's listener: its TCP port, or
  // another way such as the hosted relay.
  AppAuthIngress ingress = AppAuthIngress::tcp;
  // A hop through the relaying device dialled, to this computer.
  std::optional<std::string> relayTargetInstallationId;
  std::optional<std::string> datagramConnectionId;
  // Bounds the connect and the handshake together.
  Duration limit = seconds(10);
};

// A TCP connection to host:port (an IP literal, bracketed or not, or a host
// name), then the handshake. Yields the connected, blocking socket, owned by
// the caller, for SshSessionConnector::connectOverSocket. Fails with
// ReachableAdmissionError when the host refused or did not prove itself
// (the client then never sent its own proof), with a PlatformError named by
// its errno ("ECONNREFUSED", "ETIMEDOUT", ...) when the connection failed or
// ended, with FormatError for frames outside the handshake, and with
// CancelledError once `cancel` is cancelled (a default token never is).
Task<int> connectAppAuthTcpEndpoint(std::string host, int port, AppAuthClientRequest request,
                                    CancellationToken cancel);

// The handshake over a stream socket already connected to the listener,
// which this takes over: yielded on success, closed on failure. Fails as
// connectAppAuthTcpEndpoint does.
Task<int> authenticateAppAuthSocket(int socket, AppAuthClientRequest request, CancellationToken cancel);

}  // namespace vessa
