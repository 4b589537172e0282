#pragma once

// The host's QUIC endpoint beside one signed-in user's listener: the
// listener's QUIC side, the lifecycle that keeps it running while the route
// is on, and what they tell the rest of the app (the endpoint client dials
// reuse, the publication the route presence announces, the host's health,
// the connection log, the display's datagram links), and the WebRTC
// route's acceptor for the epoch of the endpoint it publishes.

#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"

namespace vessa {

class IrohHostLifecycle;
class IrohListenerEndpoint;
class ReachableListenerHost;
class WebRtcListenerEndpoint;

// The UDP port the host endpoint binds: the same across restarts, so peers
// keep finding it; tests with several computers in one process use 0.
extern const Provider<const int> irohHostBindPortProvider;

// Main loop only.
class IrohHostEndpoint : public std::enable_shared_from_this<IrohHostEndpoint> {
 public:
  // Starts following the route's switches at once.
  static std::shared_ptr<IrohHostEndpoint> start(Ref ref, std::shared_ptr<ReachableListenerHost> listener,
                                                 std::string installationId);
  ~IrohHostEndpoint();
  IrohHostEndpoint(const IrohHostEndpoint&) = delete;
  IrohHostEndpoint& operator=(const IrohHostEndpoint&) = delete;

  // The route's switches changed: turns the endpoint on or off to match.
  void switchesChanged();
  // Final: withdraws the publication and the active endpoint, disposes the
  // lifecycle and ends every QUIC connection.
  void stop();

  const std::shared_ptr<IrohListenerEndpoint>& listenerEndpoint() const { return endpoint_; }
  const std::shared_ptr<WebRtcListenerEndpoint>& webRtcEndpoint() const { return webRtc_; }

 private:
  IrohHostEndpoint(Ref ref, std::string installationId);
  // A new acceptor for the published epoch, or none without a publication.
  void followPublication(const std::optional<std::string>& endpointEpoch);

  Ref ref_;
  const std::string installationId_;
  bool stopped_ = false;
  std::shared_ptr<IrohListenerEndpoint> endpoint_;
  std::shared_ptr<IrohHostLifecycle> lifecycle_;
  std::weak_ptr<ReachableListenerHost> listener_;
  std::shared_ptr<WebRtcListenerEndpoint> webRtc_;
};

}  // namespace vessa
