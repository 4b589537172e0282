#pragma once

// Byte pipes through the hosted relay (backend/relay_sockets.h): a client
// reaches a host of the same account that has no direct path. Each relay
// data socket is joined to a ByteSocketBridge, whose SSH end then carries
// the device-key handshake and SSH as a kernel socket would. Main loop only.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/backend_client/supabase_realtime_socket_io.h"
#include "core/async/cancellation.h"
#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"

namespace vessa {

class AppLocalizations;

// The relay's own failure texts are English, as the link records them; a
// view words one through `relayReasonIn`.
// A connection's reason in the language of `texts` when it is one of the
// relay's own, else as it came (an SSH or host message).
std::string relayReasonIn(const AppLocalizations& texts, std::string_view reason);

// Who asks the relay: its base URL (http or https), a live session's access
// token and this computer's own installation id.
struct HostedRelayEndpoint {
  std::string relayUrl;
  std::string accessToken;
  std::string installationId;
};

// How long a relay socket may take to open.
inline constexpr Duration kHostedRelayOpenLimit = seconds(10);
// The relay's largest binary frame.
inline constexpr std::size_t kHostedRelayFrameLimit = 64 * 1024;

inline constexpr int kRelayCloseNoHost = 4404;
inline constexpr int kRelayCloseSuspended = 4405;
inline constexpr int kRelayClosePolicyUnavailable = 4406;

// The WebSocket address of `pathAndQuery` below the relay's base URL (ws for
// http, wss for https).
std::string hostedRelaySocketUrl(const std::string& relayUrl, std::string_view pathAndQuery);
// The two headers every relay socket carries.
WebSocketHeaders hostedRelayHeaders(const HostedRelayEndpoint& endpoint);
// Percent-encodes a query value.
std::string relayQueryValue(std::string_view value);

// What a relay close means to the caller: none for an ordinary end (1000,
// 1001 or no code); PolicyDisconnectError (origin "relay") for 4405 and
// 4406; the StateError "The host's relay agent is offline" for 4404; a
// StateError naming the code and reason for anything else.
std::exception_ptr hostedRelayCloseError(std::optional<int> code, const std::optional<std::string>& reason);

// Waits at most `limit` for `socket` to open. A refused
// upgrade fails with PolicyDisconnectError(0, "relay", reason, status), a
// time-out with TimeoutError, `cancel` with CancelledError, anything else
// with the socket's own error; the socket is closed on every failure.
Task<void> awaitHostedRelaySocketOpen(std::shared_ptr<WebSocketChannel> socket, CancellationToken cancel,
                                      Duration limit = kHostedRelayOpenLimit);

// One relay data socket joined to a bridge.
struct HostedRelayLink {
  // The bridge's SSH end, blocking, owned by the caller.
  int sshEnd = -1;
  // Completes once both directions ended; fails with hostedRelayCloseError
  // when the relay closed the socket for a reason of its own.
  Future<void> ended;
};

// Waits for `socket` to open as awaitHostedRelaySocketOpen does, then moves
// its binary frames to the bridge and the bridge's bytes back (each chunk
// one frame), until either side ends, which ends the other. A socket the
// relay closed before it could be used fails with hostedRelayCloseError.
Task<HostedRelayLink> joinHostedRelaySocket(std::shared_ptr<WebSocketChannel> socket, CancellationToken cancel,
                                            Duration limit = kHostedRelayOpenLimit);

// Opens /relay/v1/connect to `target` and joins it: the link's SSH end then
// carries the handshake with the target's listener.
Task<HostedRelayLink> openHostedRelayLink(HostedRelayEndpoint endpoint, std::string target,
                                          CancellationToken cancel);
// The same, yielding only the SSH end.
Task<int> openHostedRelayConnection(HostedRelayEndpoint endpoint, std::string target, CancellationToken cancel);

}  // namespace vessa
