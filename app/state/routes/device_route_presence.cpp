#include "state/routes/device_route_presence.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/realtime_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "core/async/worker_pool.h"
#include "database/app_database.h"
#include "services/reachable/network_probes.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"

namespace vessa {

namespace {

constexpr char kChannelPrefix[] = "device-routes:";

std::optional<std::string> userIdOf(const AsyncValue<std::optional<AuthUser>>& user) {
  const auto* value = user.valueOrNull();
  if (value == nullptr || !*value) return std::nullopt;
  return (*value)->id;
}

Task<bool> broadcastOn(std::weak_ptr<RealtimeChannel> weak, Json payload) {
  const auto channel = weak.lock();
  if (!channel) co_return false;
  co_return co_await channel->sendBroadcast(kHiddenRevealEvent, std::move(payload));
}

}  // namespace

DeviceRoutes deviceRouteSnapshotFromPresence(const std::vector<RealtimePresenceEntry>& state, Instant now) {
  DeviceRoutes routes;
  for (const auto& entry : state) {
    for (const auto& presence : entry.presences) {
      const Json& payload = presence.payload;
      if (!payload.is_object()) continue;
      const auto named = payload.find("installation_id");
      const std::string id = named != payload.end() && named->is_string() ? named->get<std::string>() : entry.key;
      if (id.empty() || id != entry.key) continue;
      const auto lan = payload.find("lan_ips");
      if (lan == payload.end() || !lan->is_array()) continue;
      auto& addresses = routes.lanAddresses[id];
      for (const auto& element : *lan) {
        if (!element.is_string()) continue;
        const std::string address(trimWhiteSpace(element.get_ref<const std::string&>()));
        if (!address.empty() && std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
          addresses.push_back(address);
        }
      }
      const auto version = payload.find("route_v");
      if (version == payload.end() || !version->is_number_integer() || version->get<std::int64_t>() != 2) continue;
      const auto relay = payload.find("account_relay");
      if (relay == payload.end()) continue;
      auto capability = PresenceAccountRelayCapability::tryParse(*relay, id, now);
      if (!capability || capability->isExpiredAt(now)) continue;
      const auto kept = routes.relayCapabilities.find(id);
      if (kept == routes.relayCapabilities.end() || kept->second.observedAtMs < capability->observedAtMs) {
        routes.relayCapabilities.insert_or_assign(id, std::move(*capability));
      }
    }
  }
  return routes;
}

DeviceRoutePresence::DeviceRoutePresence(Ref ref)
    : ref_(std::move(ref)),
      routes_(ref_.read(deviceRoutesProvider.notifier())),
      revealBus_(ref_.read(hiddenRevealSignalBusProvider)) {}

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
  revealSender_ = std::make_shared<const HiddenRevealSignalBus::Sender>(
      [weak = std::weak_ptr(channel)](Json payload) { return broadcastOn(weak, std::move(payload)); });
  revealBus_->attachSender(revealSender_);
  const std::weak_ptr<DeviceRoutePresence> weak = self;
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
  DeviceRoutes routes = deviceRouteSnapshotFromPresence(channel_->presenceState(), EventLoop::current().clock().now());
  routes.live = true;
  routes_->replaceSnapshot(std::move(routes));
}

Task<void> DeviceRoutePresence::stop() {
  // The sender goes before the channel, so nothing is sent on a channel
  // that is leaving.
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
  Json payload = Json::object();
  payload["installation_id"] = installationId;
  payload["lan_ips"] = lan;
  payload["route_v"] = 2;
  payload["reachable_endpoints"] = Json::array();
  const bool ok = co_await channel->track(std::move(payload));
  if (ok && channel_ == channel) lastTrackedLan_ = std::move(lan);
}

void DeviceRoutePresence::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ++generation_;
  routes_->setRefreshHook(nullptr);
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
