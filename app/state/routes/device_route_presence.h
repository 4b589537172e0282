#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/text/json.h"
#include "domain/reachable/reachable_listener_snapshot.h"
#include "domain/routes/iroh_presence_descriptor.h"
#include "state/routes/reachable_probe.h"
#include "state/routes/device_routes.h"
#include "state/routes/hidden_reveal_signal_bus.h"
#include "state/routes/peer_routes.h"

namespace vessa {

class RealtimeChannel;
class RealtimeClient;
struct RealtimePresenceEntry;

// The QUIC endpoint the host lifecycle publishes; none while none runs.
class IrohPresencePublicationNotifier : public Notifier<std::optional<IrohPresencePublication>> {
 public:
  std::optional<IrohPresencePublication> build() override { return std::nullopt; }
  void replace(std::optional<IrohPresencePublication> publication) { setState(std::move(publication)); }
};
extern const NotifierProvider<IrohPresencePublicationNotifier> irohPresencePublicationProvider;

// Signed parts live 600 s, so a payload that carries any is tracked again
// 300 s after its last track even when nothing changed.
inline constexpr auto kDeviceRoutePresenceHeartbeat = seconds(300);
// An unverified probe is asked again after this, doubling up to the heartbeat.
inline constexpr Duration kUnverifiedProbeFirstRetry = seconds(15);
bool deviceRoutePresenceHeartbeatDue(const Json& payload, const std::optional<Instant>& lastTrackedAt, Instant now);

// A presence ref with the signed parts of its payload: the same entry
// delivered again keeps its first receipt time, a newly signed one does not.
std::string presenceReceiptKey(const RoutePresence& presence);

// What the presence reads of the host side of this device, handed in by
// the provider that wires it; the defaults are a device without a listener.
struct DeviceRoutePresenceSources {
  // The running host listener, none without one.
  std::function<std::optional<ReachableListenerSnapshot>()> listenerSnapshot = [] {
    return std::optional<ReachableListenerSnapshot>();
  };
  // False exactly while secure storage is known to fail.
  std::function<bool()> accountRelayStorageReady = [] { return true; };
  // Told every address a refresh is about to announce, when telemetry may.
  std::function<void(const std::vector<std::string>&)> observePresenceAddresses;
};

// Keeps this installation's presence on the account's "device-routes:"
// channel, builds the routes snapshot from what the account's devices
// announce, and carries the WebRTC and hidden reveal signals of that
// channel. On a host with a listener it has each public IPv6 address probed
// before announcing it. Main loop only.
class DeviceRoutePresence : public std::enable_shared_from_this<DeviceRoutePresence> {
 public:
  DeviceRoutePresence(Ref ref, DeviceRoutePresenceSources sources = {});
  ~DeviceRoutePresence();

  // Switches to that user's channel; none leaves the channel.
  Task<void> useUser(std::optional<std::string> userId);
  // Announces this device's routes again; a running refresh is shared, and
  // a forced one asked for meanwhile runs after it.
  Future<void> refresh(bool force = false);
  // After a resume or a network change: joins again when the channel or its
  // socket is gone, else applies the presence again; then refreshes.
  Future<void> recover();
  // Applies the channel's presence state again while its socket is open.
  void resync();
  // Forgets the probe verdict of the current addresses and refreshes.
  Future<void> recheckReachability();
  // The host listener started, stopped or offers other addresses.
  void listenerChanged(bool running);
  // Hidden: nobody can tell who is online; shown: the presence again.
  void visibilityChanged(bool visible);
  void dispose();

 private:
  using PrePublication = std::function<Task<bool>()>;

  Task<void> subscribe(std::optional<std::string> userId);
  Task<void> stop();
  Task<void> refreshOnce(bool force);
  Task<ReachableListenerSnapshot> listenerAfterReachabilityGate(ReachableListenerSnapshot snapshot,
                                                                PrePublication prePublication,
                                                                std::string installationId, std::string privatePem);
  void applyPresenceState();
  void statusChanged(std::uint64_t generation, bool subscribed, const std::string& errorText);
  bool current(std::uint64_t generation) const;
  void mergeHealth(const Json& values);
  void replaceProbeStatuses(std::vector<ReachableGuaProbeStatus> statuses);
  void recordTracked(std::vector<std::string> lan, std::string fingerprint, const Json& payload);
  void forgetChannelState();
  void scheduleProbeRetry(bool unverified);

  Ref ref_;
  DeviceRoutePresenceSources sources_;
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
  std::uint64_t refreshRun_ = 0;
  bool forcedRefreshPending_ = false;
  std::optional<std::vector<std::string>> lastTrackedLan_;
  std::optional<std::string> lastTrackedFingerprint_;
  std::optional<Instant> lastTrackedAt_;
  std::optional<std::string> lastSubscribeError_;
  Timer expiryTimer_;
  Timer heartbeatTimer_;
  // Asks again after a probe that could not test (no session yet, this
  // device not yet known to the service): such verdicts are not cached, so
  // otherwise only the heartbeat would probe again.
  Timer probeRetryTimer_;
  Duration probeRetryDelay_ = kUnverifiedProbeFirstRetry;
  std::map<std::string, Instant> receipts_;
  std::map<std::string, ReachableProbeCacheEntry> probeMemory_;
};

// One service per container, wired to the host listener and the setup
// checks where those live.
extern const Provider<DeviceRoutePresence> deviceRoutePresenceProvider;

}  // namespace vessa
