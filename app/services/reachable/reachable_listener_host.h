#pragma once

// The host side of direct reachable connections: a public TCP listener that
// admits the account's devices through the app_auth_tcp_v1 handshake
// (domain/reachable/app_auth_handshake.h) and pipes each admitted connection
// to this computer's own SSH server.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/clock.h"
#include "domain/devices/device_keys.h"
#include "domain/reachable/app_auth_handshake.h"

namespace vessa {

// The SSH port this computer reports to the account: the only place an
// admitted connection is piped to (on 127.0.0.1), whatever a peer names.
using LocalSshPort = std::function<int()>;
int reportedLocalSshPort();

// Where a relay hop to a target may go, as the relaying computer itself
// knows it: the target's addresses (IP literals) and SSH port, or the relay
// code of why it may not.
struct RelayHopRoute {
  std::vector<std::string> addresses;
  int port = 22;
  std::optional<std::string> refusal;
};
// (client installation id, target installation id) -> its route.
using RelayHopRouter = std::function<RelayHopRoute(const std::string& client, const std::string& target)>;

// Hops in flight (being dialled or carrying bytes) past which a new one is
// refused "RELAY_BUSY", and how long a hop's dial of the target may take.
inline constexpr std::size_t kRelayHopsPerClient = 4;
inline constexpr std::size_t kRelayHopsInAll = 16;
inline constexpr Duration kRelayDownstreamLimit = seconds(5);

// The port range of the listener; VESSALINK_REACHABLE_LISTENER_PORT fixes a
// port of it.
inline constexpr int kReachableListenerFirstPort = 49152;
inline constexpr int kReachableListenerLastPort = 65535;

// How a connection handed over by another route is served besides the
// handshake itself.
struct ListenerIngressOptions {
  // The endpoint epoch the handshake binds in place of the TCP listener's.
  std::optional<std::string> epoch;
  // After the hello passed the first checks; throwing fails the connection
  // as a failed handshake does (logged, closed).
  std::function<void(const AppAuthHello&)> onHello;
  // Once the client is admitted and piped to the SSH server.
  std::function<void()> onAuthenticated;
  // Once, however the connection ended, also when the listener stops.
  std::function<void()> onEnded;
};

class ReachableListenerHost {
 public:
  // `installationId` and `deviceKey` are this host's, for its proof;
  // `handshakeLimit` bounds each connection's handshake from accept to
  // "accepted".
  ReachableListenerHost(std::string installationId, DeviceKeyPair deviceKey,
                        LocalSshPort localSshPort = reportedLocalSshPort, Duration handshakeLimit = seconds(10));
  ~ReachableListenerHost();
  ReachableListenerHost(const ReachableListenerHost&) = delete;
  ReachableListenerHost& operator=(const ReachableListenerHost&) = delete;

  // Listens on [::] (IPv4 too) at the port of VESSALINK_REACHABLE_LISTENER_PORT
  // when it lies in 49152..65535, else at a free port drawn from that range,
  // under a new listener epoch. StateError while running; PlatformError when
  // no port could be bound.
  void start();
  // Closes the listener and every connection it accepted, piped ones too.
  void stop();
  bool isRunning() const;
  // None while stopped.
  std::optional<int> port() const;
  // Canonical unpadded base64url, new at each start; none while stopped.
  std::optional<std::string> epoch() const;

  // A connection that reached this computer another way than its TCP port
  // (the hosted relay's data socket, a QUIC stream, bridged to `fd`, which
  // this takes over): the same handshake under `ingress`, then this
  // computer's own SSH server. `source` counts against the limit of
  // connections still in their handshake as an address does. StateError
  // while stopped, and then `options.onEnded` is not called.
  void acceptConnection(int fd, AppAuthIngress ingress, std::string source, ListenerIngressOptions options = {});

  // Installation id -> its key line; replaces the whole set. Connections
  // still in their handshake are checked against the set of the moment.
  void setAuthorizedInstallations(std::map<std::string, std::string> keyLines);
  bool isAuthorizedInstallation(std::string_view installationId) const;

  // While set, an admitted client may ask for a hop to another computer of
  // the account; the router decides where, never the client. Unset (the
  // default), every hop is refused "RELAY_TARGET_UNAUTHORIZED".
  void setRelayHopRouter(RelayHopRouter router);
  // Hops in flight now.
  std::size_t relayHops() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vessa
