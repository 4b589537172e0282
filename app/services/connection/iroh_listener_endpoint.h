#pragma once

// The host listener's QUIC side: the endpoint the host lifecycle starts and
// stops, its accept loop, and each accepted QUIC socket handed to the
// listener as one more ingress (the same handshake, then this computer's
// own SSH server). Every started endpoint gets an owner that keeps it open
// while connections accepted on it still run.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "services/connection/iroh_ssh_socket.h"
#include "services/connection/iroh_transport.h"
#include "services/reachable/iroh_host_lifecycle.h"
#include "services/reachable/reachable_listener_host.h"

namespace vessa {

// Connections from one remote node, and in all, past which a new QUIC
// connection is closed before anything of it is read: strangers may hold
// the accept and the handshake open until their limits run out.
inline constexpr std::size_t kIrohPendingPerNode = 4;
inline constexpr std::size_t kIrohPendingInAll = 16;
// Bounds the close of a refused connection.
inline constexpr Duration kIrohRefusedCloseLimit = seconds(4);
// The bound an accept subscription's cancel would get; a stream
// subscription here cancels at once, so no stop waits for one.
inline constexpr Duration kIrohSubscriptionCancelLimit = seconds(2);

// The endpoint this host runs, as its own client dials reuse it.
struct IrohRunningEndpoint {
  std::string nodeId;
  std::shared_ptr<IrohTransport> transport;
  std::shared_ptr<IrohEndpointHandle> endpoint;
};

struct IrohListenerEndpointOptions {
  // The QUIC transport; its runtime is started by the lifecycle.
  std::shared_ptr<IrohTransport> transport;
  // The UDP port the endpoint binds; 0 for any (tests beside a running host).
  int bindPort = kIrohHostBindPort;
  // The running endpoint, or none, each time it changes.
  std::function<void(std::optional<IrohRunningEndpoint>)> onActiveChanged;
  // The accept stream of the active endpoint ended ("Iroh accept stream
  // ended.") or failed; the owner is already retired.
  std::function<void(std::exception_ptr)> onAcceptEnded;
  // Binds the socket's video datagram link under the id the client's hello
  // names and registers it; returns what unregisters it. Throws (a
  // StateError such as "Video datagram connection ID already registered")
  // to fail that connection. Unset: such hellos are served without a link.
  std::function<std::function<void()>(const std::shared_ptr<IrohSSHSocket>& socket, const std::string& connectionId)>
      bindDatagram;
};

// Main loop only. Outlives no listener: the listener it serves is shared.
class IrohListenerEndpoint final : public IrohEndpointListener,
                                   public std::enable_shared_from_this<IrohListenerEndpoint> {
 public:
  static std::shared_ptr<IrohListenerEndpoint> create(std::shared_ptr<ReachableListenerHost> listener,
                                                      IrohListenerEndpointOptions options);
  // Destroys every QUIC connection, closes every endpoint and unregisters
  // every datagram link without waiting, and tells no callback.
  ~IrohListenerEndpoint() override;
  IrohListenerEndpoint(const IrohListenerEndpoint&) = delete;
  IrohListenerEndpoint& operator=(const IrohListenerEndpoint&) = delete;

  // StateError "Iroh endpoint is already running" while one runs; starts the
  // transport's endpoint on the options' port within kIrohHostStepLimit
  // (closing one that arrives late): without a handle its failure, or
  // IrohTransportException(unknown, "Iroh endpoint start failed."); with
  // `isCurrent` false StateError "Iroh endpoint superseded"; then the
  // identity within the same limit: without one its failure, or (unknown,
  // "Iroh endpoint identity failed."); then `isCurrent` again. Only then is
  // the endpoint active and accepting, under `epoch`, which the handshakes
  // over it bind. A failure after the start closes the endpoint.
  Task<IrohHostEndpointIdentity> startIrohEndpoint(std::string epoch, std::function<bool()> isCurrent,
                                                   std::function<void()> beforeIdentity) override;
  // Retires the active endpoint. With `preserveConnections` its connections
  // go on and it closes after the last one; without, every QUIC connection is
  // destroyed and every endpoint closed. Completes once the endpoints it
  // closed are closed (each close bounded).
  Task<void> stopIrohEndpoint(bool preserveConnections) override;

  // The epoch of the active endpoint; none while none runs.
  std::optional<std::string> activeEpoch() const;
  // QUIC connections alive now (accepting, in their handshake or piped), and
  // the endpoints retired but kept open for them.
  std::size_t connectionCount() const;
  std::size_t retiredEndpointCount() const;

 private:
  IrohListenerEndpoint(std::shared_ptr<ReachableListenerHost> listener, IrohListenerEndpointOptions options);
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vessa
