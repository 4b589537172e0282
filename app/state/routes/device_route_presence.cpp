#include "state/routes/device_route_presence.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/realtime_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/async/worker_pool.h"
#include "database/app_database.h"
#include "domain/hosts/route_presence_payload.h"
#include "services/reachable/network_probes.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/diagnostics/connection_diagnostics_provider.h"

namespace vessa {

namespace {

constexpr char kChannelPrefix[] = "device-routes:";

std::optional<std::string> userIdOf(const AsyncValue<std::optional<AuthUser>>& user) {
  const auto* value = user.valueOrNull();
  if (value == nullptr || !*value) return std::nullopt;
  return (*value)->id;
}

// The channel is held weakly: a sender still attached to a bus must not keep
// a left channel alive.
Task<bool> broadcastOn(std::weak_ptr<RealtimeChannel> weak, std::string event, Json payload) {
  const auto channel = weak.lock();
  if (!channel) co_return false;
  co_return co_await channel->sendBroadcast(std::move(event), std::move(payload));
}

std::vector<RoutePresenceEntry> routePresenceEntries(const std::vector<RealtimePresenceEntry>& state) {
  std::vector<RoutePresenceEntry> entries;
  entries.reserve(state.size());
  for (const auto& entry : state) {
    RoutePresenceEntry converted{entry.key, {}};
    converted.presences.reserve(entry.presences.size());
    for (const auto& presence : entry.presences) converted.presences.push_back({presence.presenceRef, presence.payload});
    entries.push_back(std::move(converted));
  }
  return entries;
}

}  // namespace

DeviceRoutePresence::DeviceRoutePresence(Ref ref)
    : ref_(std::move(ref)),
      routes_(ref_.read(deviceRoutesProvider.notifier())),
      revealBus_(ref_.read(hiddenRevealSignalBusProvider)),
      webRtcBus_(ref_.read(webRtcP3SignalBusProvider)) {}

DeviceRoutePresence::~DeviceRoutePresence() { dispose(); }

bool DeviceRoutePresence::current(std::uint64_t generation) const { return !disposed_ && generation_ == generation; }

Task<void> DeviceRoutePresence::useUser(std::optional<std::string> userId) {
  if (disposed_) co_return;
  routes_->clear();
  co_await subscribe(std::move(userId));
}

Task<void> DeviceRoutePresence::subscribe(std::optional<std::string> userId) {
  const auto self = shared_from_this();
  const std::uint64_t generation = ++generation_;
  co_await stop();
  if (!current(generation)) co_return;
  userId_ = userId;
  if (!userId) co_return;
  const std::shared_ptr<SupabaseRuntime> runtime = ref_.read(backendClientProvider);
  const std::shared_ptr<BackendClient> client = co_await runtime->ready();
  if (!current(generation)) co_return;
  RealtimeClient& realtime = client->realtime();
  const auto session = client->currentSession();
  realtime.setAuth(session ? std::optional(session->accessToken) : std::nullopt);
  const std::string installationId = co_await ref_.read(databaseProvider)->installationId();
  if (!current(generation)) co_return;
  installationId_ = installationId;
  client_ = &realtime;
  clientHold_ = client;

  RealtimeChannelOptions options;
  options.isPrivate = true;
  options.presenceKey = installationId;
  options.presenceEnabled = true;
  options.broadcastAck = false;
  options.broadcastSelf = false;
  auto channel = realtime.channel(kChannelPrefix + *userId, options);
  auto sendWebRtcSignal = [weak = std::weak_ptr(channel)](Json payload) {
    return broadcastOn(weak, kWebRtcP3Event, std::move(payload));
  };
  auto sendRevealSignal = [weak = std::weak_ptr(channel)](Json payload) {
    return broadcastOn(weak, kHiddenRevealEvent, std::move(payload));
  };
  webRtcSender_ = std::make_shared<const WebRtcP3SignalBus::Sender>(std::move(sendWebRtcSignal));
  webRtcBus_->attach(webRtcSender_);
  revealSender_ = std::make_shared<const HiddenRevealSignalBus::Sender>(std::move(sendRevealSignal));
  revealBus_->attachSender(revealSender_);
  const std::weak_ptr<DeviceRoutePresence> weak = self;
  channel->onBroadcast(kWebRtcP3Event, [weak, generation](const Json& message) {
    const auto presence = weak.lock();
    if (presence && presence->current(generation)) presence->webRtcBus_->receive(message);
  });
  channel->onBroadcast(kHiddenRevealEvent, [weak, generation](const Json& message) {
    const auto presence = weak.lock();
    if (presence && presence->current(generation)) presence->revealBus_->receive(message);
  });
  channel->onPresenceSync([weak, generation] {
    const auto presence = weak.lock();
    if (presence && presence->current(generation)) presence->applyPresenceState();
  });
  channel->subscribe([weak, generation](RealtimeSubscribeStatus status, std::exception_ptr error) {
    if (const auto presence = weak.lock()) {
      const std::string errorText = error ? describeError(error) : std::string();
      presence->statusChanged(generation, status == RealtimeSubscribeStatus::subscribed, errorText);
    }
  });
  channel_ = std::move(channel);
  routes_->setRefreshHook([weak] {
    if (const auto presence = weak.lock()) presence->refresh();
  });
}

void DeviceRoutePresence::statusChanged(std::uint64_t generation, bool subscribed, const std::string& errorText) {
  if (!current(generation)) return;
  if (subscribed) {
    lastSubscribeError_.reset();
    refresh(true);
    return;
  }
  routes_->markStale();
  if (!errorText.empty() && lastSubscribeError_ != errorText) {
    lastSubscribeError_ = errorText;
    logLine("Device route presence subscription failed: " + errorText);
  }
}

void DeviceRoutePresence::applyPresenceState() {
  if (!channel_) return;
  const Instant now = EventLoop::current().clock().now();
  // No receipt times are kept yet: every presence counts as received at
  // this sync, so only its own signing time bounds its life.
  DeviceRoutes routes = deviceRouteSnapshotFromPresence(
      routePresenceEntries(channel_->presenceState()), now, [now](const RoutePresence&) { return now; },
      presenceVerifyDiagnostics(ref_.read(connectionDiagnosticsLogProvider)));
  routes.isLive = true;
  routes_->replaceSnapshot(std::move(routes));
}

Task<void> DeviceRoutePresence::stop() {
  // The senders go before the channel, so nothing is sent on a channel
  // that is leaving.
  if (webRtcSender_) webRtcBus_->detach(webRtcSender_);
  webRtcSender_.reset();
  if (revealSender_) revealBus_->detachSender(revealSender_);
  revealSender_.reset();
  lastTrackedLan_.reset();
  std::shared_ptr<RealtimeChannel> channel = std::exchange(channel_, nullptr);
  std::shared_ptr<void> hold = std::exchange(clientHold_, nullptr);
  RealtimeClient* client = std::exchange(client_, nullptr);
  if (!channel || client == nullptr) co_return;
  co_await client->removeChannel(std::move(channel));
}

Future<void> DeviceRoutePresence::refresh(bool force) {
  if (refreshInFlight_ && !refreshInFlight_->isCompleted()) {
    forcedRefreshPending_ = forcedRefreshPending_ || force;
    return *refreshInFlight_;
  }
  auto run = [](std::shared_ptr<DeviceRoutePresence> self, bool force) -> Task<void> {
    std::exception_ptr failure;
    try {
      co_await self->refreshOnce(force);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) logFailure("device-routes", "presence not announced", failure);
    if (self->forcedRefreshPending_ && !self->disposed_) {
      self->forcedRefreshPending_ = false;
      self->refreshInFlight_.reset();
      co_await self->refresh(true);
    }
  };
  Future<void> started = run(shared_from_this(), force).start();
  if (!started.isCompleted()) refreshInFlight_ = started;
  return started;
}

Task<void> DeviceRoutePresence::refreshOnce(bool force) {
  const std::shared_ptr<RealtimeChannel> channel = channel_;
  if (!channel || !installationId_) co_return;
  const std::string installationId = *installationId_;
  std::vector<std::string> lan = co_await WorkerPool::shared().run([] { return listLanIps(); });
  std::sort(lan.begin(), lan.end());
  if (channel_ != channel) co_return;
  if (!force && lastTrackedLan_ == lan) co_return;
  // Neither a host listener nor a QUIC endpoint runs yet, so nothing is
  // signed and the device key is not needed.
  Json payload = buildDeviceRoutePresencePayload(false, installationId, std::nullopt, lan, std::nullopt,
                                                 EventLoop::current().clock().now(), std::nullopt);
  const bool ok = co_await channel->track(std::move(payload));
  if (ok && channel_ == channel) lastTrackedLan_ = std::move(lan);
}

void DeviceRoutePresence::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ++generation_;
  routes_->setRefreshHook(nullptr);
  if (webRtcSender_) webRtcBus_->detach(webRtcSender_);
  webRtcSender_.reset();
  if (revealSender_) revealBus_->detachSender(revealSender_);
  revealSender_.reset();
  std::shared_ptr<RealtimeChannel> channel = std::exchange(channel_, nullptr);
  std::shared_ptr<void> hold = std::exchange(clientHold_, nullptr);
  RealtimeClient* client = std::exchange(client_, nullptr);
  if (channel && client != nullptr) {
    spawn([](std::shared_ptr<void> keep, RealtimeClient* realtime, std::shared_ptr<RealtimeChannel> leaving) -> Task<void> {
      co_await realtime->removeChannel(std::move(leaving));
    }(std::move(hold), client, std::move(channel)),
          "device routes channel removal");
  }
}

const Provider<DeviceRoutePresence> deviceRoutePresenceProvider("deviceRoutePresence", [](Ref ref) {
  auto presence = std::make_shared<DeviceRoutePresence>(ref);
  const std::weak_ptr<DeviceRoutePresence> weak = presence;
  ref.listen(
      authUserProvider,
      [weak](const std::optional<AsyncValue<std::optional<AuthUser>>>& previous,
             const AsyncValue<std::optional<AuthUser>>& next) {
        const auto presence = weak.lock();
        const std::optional<std::string> before = previous ? userIdOf(*previous) : std::nullopt;
        const std::optional<std::string> after = userIdOf(next);
        if (!presence || (previous && before == after)) return;
        spawn(presence->useUser(after), "device routes user");
      },
      true);
  ref.onDispose([weak] {
    if (const auto presence = weak.lock()) presence->dispose();
  });
  return presence;
});

}  // namespace vessa
