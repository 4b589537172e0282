#pragma once

// This computer as a host behind the hosted relay: it holds the relay's
// control socket for the signed-in user and joins each session a client of
// the account asks for to the host listener, which proves the client before
// anything reaches this computer's SSH server. Main loop only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/async/cancellation.h"
#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/providers/providers.h"
#include "state/connection/hosted_relay.h"

namespace vessa {

class ReachableListenerRunner;

inline constexpr Duration kRelayAgentPingInterval = seconds(25);
// The reconnect delay grows from the first to the last after each failure.
inline constexpr Duration kRelayAgentFirstRetry = seconds(1);
inline constexpr Duration kRelayAgentLastRetry = seconds(60);

class RelayAgent : public std::enable_shared_from_this<RelayAgent> {
 public:
  // `listener` is the signed-in user's host listener, asked at each session.
  explicit RelayAgent(std::shared_ptr<ReachableListenerRunner> listener);
  ~RelayAgent();
  RelayAgent(const RelayAgent&) = delete;
  RelayAgent& operator=(const RelayAgent&) = delete;

  // Holds the control socket until stop, reconnecting after each close.
  // Without a backend session nothing is opened until the next attempt.
  void start(Ref ref);
  // Closes the control socket; sessions already handed to the listener go
  // on until it ends them. Later calls do nothing.
  void stop();

  // Whether the control socket is open now.
  bool isConnected() const { return connected_; }
  // Sessions handed to the listener so far.
  std::size_t sessionsHandedOver() const { return handedOver_; }
  // Control sockets opened so far, whether or not the relay took them.
  std::size_t controlAttempts() const { return attempts_; }

 private:
  static Task<void> run(std::shared_ptr<RelayAgent> self, Ref ref);
  // Yields whether the socket was open long enough to count as a good connection.
  static Task<bool> holdControlSocket(std::shared_ptr<RelayAgent> self, HostedRelayEndpoint endpoint);
  static Task<void> joinSession(std::shared_ptr<RelayAgent> self, HostedRelayEndpoint endpoint, std::string session);
  void onControlFrame(const HostedRelayEndpoint& endpoint, const std::string& text);

  std::shared_ptr<ReachableListenerRunner> listener_;
  CancellationSource stopping_;
  bool stopped_ = false;
  bool connected_ = false;
  std::size_t handedOver_ = 0;
  std::size_t attempts_ = 0;
  std::shared_ptr<WebSocketChannel> control_;
  Timer ping_;
};

// Per signed-in user one agent; an idle one while signed out.
extern const Provider<RelayAgent> relayAgentProvider;

}  // namespace vessa
