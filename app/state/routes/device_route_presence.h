#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "state/routes/device_routes.h"
#include "state/routes/hidden_reveal_signal_bus.h"
#include "state/routes/peer_routes.h"

namespace vessa {

class RealtimeChannel;
class RealtimeClient;
struct RealtimePresenceEntry;

// Keeps this installation's presence on the account's "device-routes:"
// channel, builds the routes snapshot from what the account's devices
// announce, and carries the WebRTC and hidden reveal signals of that
// channel. Main loop only.
class DeviceRoutePresence : public std::enable_shared_from_this<DeviceRoutePresence> {
 public:
  explicit DeviceRoutePresence(Ref ref);
  ~DeviceRoutePresence();

  // Switches to that user's channel; none leaves the channel.
  Task<void> useUser(std::optional<std::string> userId);
  // Announces this device's routes again; a running refresh is shared, and
  // a forced one asked for meanwhile runs after it.
  Future<void> refresh(bool force = false);
  void dispose();

 private:
  Task<void> subscribe(std::optional<std::string> userId);
  Task<void> stop();
  Task<void> refreshOnce(bool force);
  void applyPresenceState();
  void statusChanged(std::uint64_t generation, bool subscribed, const std::string& errorText);
  bool current(std::uint64_t generation) const;

  Ref ref_;
  std::shared_ptr<DeviceRoutesNotifier> routes_;
  std::shared_ptr<HiddenRevealSignalBus> revealBus_;
  std::shared_ptr<const HiddenRevealSignalBus::Sender> revealSender_;
  std::shared_ptr<WebRtcP3SignalBus> webRtcBus_;
  std::shared_ptr<const WebRtcP3SignalBus::Sender> webRtcSender_;
  std::shared_ptr<RealtimeChannel> channel_;
  // Kept with the channel: removing it needs the client that made it.
  std::shared_ptr<void> clientHold_;
  RealtimeClient* client_ = nullptr;
  std::optional<std::string> installationId_;
  std::optional<std::string> userId_;
  std::uint64_t generation_ = 0;
  bool disposed_ = false;
  std::optional<Future<void>> refreshInFlight_;
  bool forcedRefreshPending_ = false;
  std::optional<std::vector<std::string>> lastTrackedLan_;
  std::optional<std::string> lastSubscribeError_;
};

extern const Provider<DeviceRoutePresence> deviceRoutePresenceProvider;

}  // namespace vessa
