#include "state/routes/device_route_presence.h"

#include <algorithm>
#include <set>
#include <exception>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/realtime_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/event_loop.h"
#include "core/async/worker_pool.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/hosts/route_presence_payload.h"
#include "domain/reachable/host_addresses.h"
#include "domain/reachable/presence_reachable_descriptor.h"
#include "services/reachable/network_probes.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/device_keys/device_key_providers.h"
#include "state/diagnostics/connection_diagnostics_provider.h"
#include "state/diagnostics/host_connection_health.h"
#include "state/routes/reachable_gua_probes.h"

namespace vessa {

namespace {

constexpr char kChannelPrefix[] = "device-routes:";
constexpr auto kDescriptorLife = seconds(600);
constexpr std::size_t kProbedGuas = 4;

Instant utcNow() { return EventLoop::current().clock().now().toUtc(); }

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

std::string memberText(const Json& payload, const char* key) {
  if (!payload.is_object()) return "null";
  const auto found = payload.find(key);
  return found == payload.end() ? std::string("null") : toJsonText(*found);
}

ReachableGuaProbeOutcome outcomeOf(ReachableProbeResult result) {
  switch (result) {
    case ReachableProbeResult::reachable:
      return ReachableGuaProbeOutcome::reachable;
    case ReachableProbeResult::refused:
      return ReachableGuaProbeOutcome::refused;
    case ReachableProbeResult::timeout:
      return ReachableGuaProbeOutcome::timeout;
    case ReachableProbeResult::rateLimited:
    case ReachableProbeResult::unavailable:
      break;
  }
  return ReachableGuaProbeOutcome::unverified;
}

std::vector<ReachableGua> probedGuasOf(const ReachableListenerSnapshot& snapshot) {
  const std::size_t count = std::min(snapshot.guas.size(), kProbedGuas);
  return {snapshot.guas.begin(), snapshot.guas.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::optional<IrohPresencePublication> publicationOf(const Ref& ref) { return *ref.read(irohPresencePublicationProvider); }

bool carriesSignedParts(const Json& payload) {
  if (!payload.is_object()) return false;
  const auto iroh = payload.find("iroh");
  const auto relay = payload.find("account_relay");
  const auto endpoints = payload.find("reachable_endpoints");
  return (iroh != payload.end() && iroh->is_object()) || (relay != payload.end() && relay->is_object()) ||
         (endpoints != payload.end() && endpoints->is_array() && !endpoints->empty());
}

}  // namespace

bool deviceRoutePresenceHeartbeatDue(const Json& payload, const std::optional<Instant>& lastTrackedAt, Instant now) {
  return carriesSignedParts(payload) && lastTrackedAt && !(now < *lastTrackedAt + kDeviceRoutePresenceHeartbeat);
}

std::string presenceReceiptKey(const RoutePresence& presence) {
  std::string key = presence.presenceRef;
  for (const char* member : {"reachable_endpoints", "account_relay", "iroh"}) {
    key.push_back('\0');
    key += memberText(presence.payload, member);
  }
  return key;
}

DeviceRoutePresence::DeviceRoutePresence(Ref ref, DeviceRoutePresenceSources sources)
    : ref_(std::move(ref)),
      sources_(std::move(sources)),
      routes_(ref_.read(deviceRoutesProvider.notifier())),
      revealBus_(ref_.read(hiddenRevealSignalBusProvider)),
      webRtcBus_(ref_.read(webRtcP3SignalBusProvider)) {}

DeviceRoutePresence::~DeviceRoutePresence() { dispose(); }

bool DeviceRoutePresence::current(std::uint64_t generation) const { return !disposed_ && generation_ == generation; }

void DeviceRoutePresence::mergeHealth(const Json& values) {
  if (!ref_.mounted()) return;
  ref_.read(hostConnectionRuntimeHealthNotifierProvider.notifier())->update(values);
}

void DeviceRoutePresence::replaceProbeStatuses(std::vector<ReachableGuaProbeStatus> statuses) {
  if (!ref_.mounted()) return;
  ref_.read(reachableGuaProbeStatusesNotifierProvider.notifier())->replace(std::move(statuses));
}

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
  auto isCurrent = [this, generation, userId] { return current(generation) && userId_ == userId; };
  const std::shared_ptr<SupabaseRuntime> runtime = ref_.read(backendClientProvider);
  const std::shared_ptr<BackendClient> client = co_await runtime->ready();
  if (!isCurrent()) co_return;
  RealtimeClient& realtime = client->realtime();
  const auto session = client->currentSession();
  realtime.setAuth(session ? std::optional(session->accessToken) : std::nullopt);
  const std::string installationId = co_await ref_.read(databaseProvider)->installationId();
  if (!isCurrent()) co_return;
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
    mergeHealth(Json{{"presence_state", "subscribed"}});
    lastSubscribeError_.reset();
    refresh(true);
    return;
  }
  mergeHealth(Json{{"presence_state", "disconnected"}});
  routes_->markStale();
  if (!errorText.empty() && lastSubscribeError_ != errorText) {
    lastSubscribeError_ = errorText;
    logLine("Device route presence subscription failed: " + errorText);
  }
}

void DeviceRoutePresence::applyPresenceState() {
  if (!channel_) return;
  const Instant now = utcNow();
  std::set<std::string> seen;
  auto receivedAtOf = [this, &seen, now](const RoutePresence& presence) {
    std::string key = presenceReceiptKey(presence);
    const auto stored = receipts_.try_emplace(key, now).first->second;
    seen.insert(std::move(key));
    return stored;
  };
  DeviceRoutes routes = deviceRouteSnapshotFromPresence(routePresenceEntries(channel_->presenceState()), now,
                                                        receivedAtOf,
                                                        presenceVerifyDiagnostics(ref_.read(connectionDiagnosticsLogProvider)));
  std::erase_if(receipts_, [&seen](const auto& receipt) { return !seen.contains(receipt.first); });
  routes.isLive = true;
  std::optional<Instant> earliest;
  auto consider = [&earliest](Instant receivedAt) {
    const Instant expiry = receivedAt + kDescriptorLife;
    if (!earliest || expiry < *earliest) earliest = expiry;
  };
  for (const auto& [id, descriptors] : routes.reachableDescriptors) {
    for (const auto& descriptor : descriptors) consider(descriptor.receivedAt);
  }
  for (const auto& [id, capability] : routes.accountRelays) consider(capability.receivedAt);
  for (const auto& [id, descriptors] : routes.irohDescriptors) {
    for (const auto& descriptor : descriptors) consider(descriptor.receivedAt);
  }
  routes_->replaceSnapshot(std::move(routes));
  expiryTimer_.cancel();
  if (!earliest) return;
  const Duration delay = std::max(Duration(0), std::chrono::duration_cast<Duration>(*earliest - now));
  const std::weak_ptr<DeviceRoutePresence> weak = weak_from_this();
  expiryTimer_ = Timer::oneShot(delay, [weak] {
    const auto presence = weak.lock();
    if (!presence || presence->disposed_ || !presence->ref_.mounted()) return;
    presence->routes_->expireGuaDescriptors(
        utcNow(), presenceVerifyDiagnostics(presence->ref_.read(connectionDiagnosticsLogProvider)));
  });
}

void DeviceRoutePresence::resync() {
  if (!channel_ || disposed_ || client_ == nullptr || !client_->isConnected()) return;
  applyPresenceState();
}

Future<void> DeviceRoutePresence::recover() {
  auto run = [](std::shared_ptr<DeviceRoutePresence> self) -> Task<void> {
    if (self->disposed_) co_return;
    const bool open = self->channel_ && self->client_ != nullptr && self->client_->isConnected();
    if (!self->userId_ || open) {
      self->resync();
    } else {
      auto again = self->subscribe(self->userId_);
      co_await std::move(again);
    }
    if (self->disposed_) co_return;
    auto refreshed = self->refresh(false);
    co_await refreshed;
  };
  return run(shared_from_this()).start();
}

Future<void> DeviceRoutePresence::recheckReachability() {
  auto run = [](std::shared_ptr<DeviceRoutePresence> self) -> Task<void> {
    if (self->disposed_) co_return;
    const auto snapshot = self->sources_.listenerSnapshot();
    if (snapshot && !snapshot->guas.empty()) {
      const std::string key = reachableProbeCacheKey(probedGuasOf(*snapshot), snapshot->port);
      self->probeMemory_.erase(key);
      try {
        auto dropped = self->ref_.read(reachableProbeCacheStoreProvider)->invalidate(key);
        co_await std::move(dropped);
      } catch (...) {
        // The memory no longer has it, so this run probes anyway.
        logFailure("reachable-probe", "cached verdict not dropped", std::current_exception());
      }
    }
    if (self->disposed_) co_return;
    auto refreshed = self->refresh(true);
    co_await refreshed;
  };
  return run(shared_from_this()).start();
}

void DeviceRoutePresence::listenerChanged(bool running) {
  if (!running) replaceProbeStatuses({});
  refresh(true);
}

void DeviceRoutePresence::visibilityChanged(bool visible) {
  if (visible) {
    resync();
  } else {
    routes_->markStale();
  }
}

void DeviceRoutePresence::forgetChannelState() {
  if (webRtcSender_) webRtcBus_->detach(webRtcSender_);
  webRtcSender_.reset();
  if (revealSender_) revealBus_->detachSender(revealSender_);
  revealSender_.reset();
  installationId_.reset();
  refreshInFlight_.reset();
  ++refreshRun_;
  forcedRefreshPending_ = false;
  lastTrackedLan_.reset();
  lastTrackedFingerprint_.reset();
  lastTrackedAt_.reset();
  lastSubscribeError_.reset();
  expiryTimer_.cancel();
  heartbeatTimer_.cancel();
  probeRetryTimer_.cancel();
  probeRetryDelay_ = kUnverifiedProbeFirstRetry;
  receipts_.clear();
}

void DeviceRoutePresence::scheduleProbeRetry(bool unverified) {
  probeRetryTimer_.cancel();
  if (!unverified) {
    probeRetryDelay_ = kUnverifiedProbeFirstRetry;
    return;
  }
  // Only the retries themselves lengthen the wait: other refreshes probing
  // meanwhile start it over from where it stands.
  const std::weak_ptr<DeviceRoutePresence> weak = weak_from_this();
  probeRetryTimer_ = Timer::oneShot(probeRetryDelay_, [weak] {
    const auto presence = weak.lock();
    if (!presence || presence->disposed_ || !presence->ref_.mounted()) return;
    presence->probeRetryDelay_ = std::min<Duration>(presence->probeRetryDelay_ * 2, kDeviceRoutePresenceHeartbeat);
    presence->refresh(false);
  });
}

Task<void> DeviceRoutePresence::stop() {
  // The senders go before the channel, so nothing is sent on a channel
  // that is leaving.
  forgetChannelState();
  std::shared_ptr<RealtimeChannel> channel = std::exchange(channel_, nullptr);
  std::shared_ptr<void> hold = std::exchange(clientHold_, nullptr);
  RealtimeClient* client = std::exchange(client_, nullptr);
  if (!channel || client == nullptr) co_return;
  co_await channel->untrack();
  co_await client->removeChannel(std::move(channel));
}

Future<void> DeviceRoutePresence::refresh(bool force) {
  if (refreshInFlight_) {
    if (force) forcedRefreshPending_ = true;
    return *refreshInFlight_;
  }
  const std::uint64_t run = ++refreshRun_;
  auto once = [](std::shared_ptr<DeviceRoutePresence> self, bool force, std::uint64_t run) -> Task<void> {
    std::exception_ptr failure;
    try {
      auto refreshed = self->refreshOnce(force);
      co_await std::move(refreshed);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) logFailure("device-routes", "presence not announced", failure);
    if (self->refreshRun_ == run) self->refreshInFlight_.reset();
    if (self->forcedRefreshPending_ && !self->disposed_) {
      self->forcedRefreshPending_ = false;
      self->refresh(true);
    }
  };
  Future<void> started = once(shared_from_this(), force, run).start();
  if (!started.isCompleted() && refreshRun_ == run) refreshInFlight_ = started;
  return started;
}

void DeviceRoutePresence::recordTracked(std::vector<std::string> lan, std::string fingerprint, const Json& payload) {
  lastTrackedLan_ = std::move(lan);
  lastTrackedFingerprint_ = std::move(fingerprint);
  lastTrackedAt_ = utcNow();
  heartbeatTimer_.cancel();
  if (!carriesSignedParts(payload)) return;
  // Nothing else re-tracks an unchanged payload before its descriptors age.
  const std::weak_ptr<DeviceRoutePresence> weak = weak_from_this();
  heartbeatTimer_ = Timer::oneShot(kDeviceRoutePresenceHeartbeat, [weak] {
    const auto presence = weak.lock();
    if (presence && !presence->disposed_) presence->refresh(false);
  });
}

Task<void> DeviceRoutePresence::refreshOnce(bool force) {
  const std::shared_ptr<RealtimeChannel> channel = channel_;
  if (!channel || !installationId_) co_return;
  const std::string installationId = *installationId_;
  auto listing = WorkerPool::shared().run([] { return listLanIps(); });
  std::vector<std::string> lan = co_await std::move(listing);
  std::sort(lan.begin(), lan.end());
  lan = prioritizeTailnetAddresses(lan);
  if (!ref_.mounted() || disposed_) co_return;

  const std::optional<ReachableListenerSnapshot> snapshot = sources_.listenerSnapshot();
  if (sources_.observePresenceAddresses) {
    std::vector<std::string> addresses = lan;
    if (snapshot) {
      for (const auto& gua : snapshot->guas) addresses.push_back(gua.address);
    }
    sources_.observePresenceAddresses(addresses);
  }
  const std::optional<IrohPresencePublication> publication = publicationOf(ref_);
  const Instant now = utcNow();
  auto unchanged = [this, channel, publication] {
    return channel_ == channel && ref_.mounted() && publicationOf(ref_) == publication;
  };

  std::optional<std::string> privatePem;
  if (snapshot || publication) {
    try {
      auto keyFuture = ref_.read(deviceKeyProvider.future());
      const DeviceKeyPair key = co_await keyFuture;
      privatePem = key.privatePem;
    } catch (...) {
      // Announced unsigned: the addresses on the LAN still count.
      logFailure("device-routes", "device key unreadable", std::current_exception());
      privatePem.reset();
    }
    if (!ref_.mounted() || disposed_) co_return;
    if (!privatePem && publication && unchanged()) {
      mergeHealth(Json{{"iroh_state", "sign_failed"}, {"iroh_detail", "signing_key_unavailable"}});
    }
  }

  auto buildPayload = [this, &installationId, &publication, &lan, now,
                       &privatePem](const std::optional<ReachableListenerSnapshot>& listener) {
    const bool ready = sources_.accountRelayStorageReady();
    return buildDeviceRoutePresencePayload(ready, installationId, publication, lan, listener, now, privatePem);
  };

  std::optional<ReachableListenerSnapshot> gated = snapshot;
  if (snapshot && privatePem) {
    // The relay capability and the QUIC descriptor need no probe, so they go
    // out before the probes, which can take seconds each.
    PrePublication prePublication = [this, channel, snapshot, &buildPayload, &lan]() -> Task<bool> {
      auto stillCurrent = [this, channel, snapshot] {
        return channel_ == channel && ref_.mounted() && !disposed_ && sources_.listenerSnapshot() == snapshot;
      };
      if (stillCurrent()) {
        const Json payload = buildPayload(ReachableListenerSnapshot::of({}, snapshot->listenerEpoch, snapshot->port));
        std::string fingerprint = deviceRoutePresenceTrackingFingerprint(payload);
        auto tracked = channel->track(payload);
        const bool ok = co_await std::move(tracked);
        if (ok && channel_ == channel) recordTracked(lan, std::move(fingerprint), payload);
      }
      co_return stillCurrent();
    };
    auto gate = listenerAfterReachabilityGate(*snapshot, std::move(prePublication), installationId, *privatePem);
    gated = co_await std::move(gate);
    if (!ref_.mounted() || disposed_) co_return;
  }
  if (!snapshot || !privatePem) replaceProbeStatuses({});

  // A listener change meanwhile asked for a forced refresh of its own.
  if (sources_.listenerSnapshot() != snapshot) co_return;

  Json payload = buildPayload(gated);
  if (publication && !payload.contains("iroh") && unchanged()) {
    mergeHealth(Json{{"iroh_state", "sign_failed"},
                     {"iroh_detail", privatePem ? "invalid_signal" : "signing_key_unavailable"}});
  }
  std::string fingerprint = deviceRoutePresenceTrackingFingerprint(payload);
  if (!force && lastTrackedLan_ == lan && lastTrackedFingerprint_ == fingerprint &&
      !deviceRoutePresenceHeartbeatDue(payload, lastTrackedAt_, utcNow())) {
    co_return;
  }
  if (channel_ != channel) co_return;
  bool ok = false;
  try {
    auto tracked = channel->track(payload);
    ok = co_await std::move(tracked);
  } catch (...) {
    if (publication && unchanged()) mergeHealth(Json{{"iroh_state", "track_failed"}, {"iroh_detail", "unknown"}});
    co_return;
  }
  if (publication && payload.contains("iroh") && unchanged()) {
    Json health{{"iroh_state", ok ? "published" : "track_failed"}, {"iroh_detail", "unknown"}};
    if (ok) health["iroh_last_ok_ms"] = utcNow().millisecondsSinceEpoch();
    mergeHealth(health);
  }
  if (ok && channel_ == channel) recordTracked(std::move(lan), std::move(fingerprint), payload);
}

Task<ReachableListenerSnapshot> DeviceRoutePresence::listenerAfterReachabilityGate(ReachableListenerSnapshot snapshot,
                                                                                   PrePublication prePublication,
                                                                                   std::string installationId,
                                                                                   std::string privatePem) {
  const std::shared_ptr<RealtimeChannel> channel = channel_;
  // Verdicts of a channel left meanwhile are not this user's to show.
  auto gone = [this, channel] { return !ref_.mounted() || disposed_ || channel_ != channel; };
  const std::vector<ReachableGua> guas = probedGuasOf(snapshot);
  if (guas.empty()) {
    replaceProbeStatuses({});
    scheduleProbeRetry(false);
    co_return snapshot;
  }
  const int port = snapshot.port;
  const std::string key = reachableProbeCacheKey(guas, port);
  const Instant now = utcNow();
  const auto store = ref_.read(reachableProbeCacheStoreProvider);
  const auto client = ref_.read(reachableProbeClientProvider);

  std::optional<ReachableProbeCacheEntry> entry;
  if (const auto found = probeMemory_.find(key); found != probeMemory_.end()) {
    entry = found->second;
  } else {
    try {
      auto loaded = store->load(key);
      entry = co_await std::move(loaded);
    } catch (...) {
      // No verdict just means a probe.
      logFailure("reachable-probe", "cache unreadable", std::current_exception());
      entry.reset();
    }
    if (entry) probeMemory_.insert_or_assign(key, *entry);
  }
  const bool fresh = entry && entry->isFreshAt(now);
  const Instant cachedAt = fresh ? entry->cachedAt : now;
  std::map<std::string, ReachableGuaProbeStatus> statuses;
  if (fresh) {
    for (const auto& status : entry->statuses) {
      if (status.port == port) statuses.insert_or_assign(status.address, status);
    }
  }
  auto ordered = [&guas, &statuses] {
    std::vector<ReachableGuaProbeStatus> list;
    for (const auto& gua : guas) {
      if (const auto found = statuses.find(gua.address); found != statuses.end()) list.push_back(found->second);
    }
    return list;
  };
  const bool missing = std::any_of(guas.begin(), guas.end(),
                                   [&statuses](const ReachableGua& gua) { return !statuses.contains(gua.address); });
  if (missing) {
    auto published = prePublication();
    const bool goOn = co_await std::move(published);
    if (!goOn) co_return snapshot;
  }
  for (const auto& gua : guas) {
    if (statuses.contains(gua.address)) continue;
    const Instant probedAt = utcNow();
    Json descriptor = buildSignedReachableDescriptor(gua.address, installationId, snapshot.listenerEpoch,
                                                     probedAt.millisecondsSinceEpoch(), port, privatePem);
    std::optional<std::string> token;
    if (const auto backend = ref_.read(backendClientProvider)->clientOrNull()) {
      if (const auto session = backend->currentSession()) token = session->accessToken;
    }
    auto asked = client->probe(token, std::move(descriptor), installationId, false);
    const ReachableProbeOutcome outcome = co_await std::move(asked);
    if (gone()) co_return snapshot;
    const ReachableGuaProbeOutcome mapped = outcomeOf(outcome.result);
    logLine(std::string("[reachable-probe] port=") + std::to_string(port) + " outcome=" + reachableGuaProbeOutcomeName(mapped) +
            " detail=" + outcome.detail.value_or("none"));
    statuses.insert_or_assign(gua.address, ReachableGuaProbeStatus{gua.address, port, mapped, probedAt, outcome.detail});
    // Only a verdict on the address is kept: "could not test" (no session
    // yet, a device the service does not know yet, the service down) would
    // otherwise hold for a day after the cause went away.
    std::vector<ReachableGuaProbeStatus> verdicts = ordered();
    std::erase_if(verdicts, [](const ReachableGuaProbeStatus& status) {
      return status.outcome == ReachableGuaProbeOutcome::unverified;
    });
    if (mapped == ReachableGuaProbeOutcome::unverified) continue;
    try {
      ReachableProbeCacheEntry stored{key, cachedAt, std::move(verdicts)};
      probeMemory_.insert_or_assign(key, stored);
      auto saved = store->save(std::move(stored));
      co_await std::move(saved);
    } catch (...) {
      // The verdict stays in memory; only a restart probes again.
      logFailure("reachable-probe", "verdict not cached", std::current_exception());
    }
    if (gone()) co_return snapshot;
  }
  replaceProbeStatuses(ordered());
  scheduleProbeRetry(std::any_of(statuses.begin(), statuses.end(), [](const auto& entry) {
    return entry.second.outcome == ReachableGuaProbeOutcome::unverified;
  }));
  std::vector<ReachableGua> kept;
  for (const auto& gua : guas) {
    const auto outcome = statuses.at(gua.address).outcome;
    if (outcome == ReachableGuaProbeOutcome::reachable || outcome == ReachableGuaProbeOutcome::unverified) {
      kept.push_back(gua);
    }
  }
  co_return ReachableListenerSnapshot::of(std::move(kept), snapshot.listenerEpoch, snapshot.port);
}

void DeviceRoutePresence::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ++generation_;
  routes_->setRefreshHook(nullptr);
  forgetChannelState();
  std::shared_ptr<RealtimeChannel> channel = std::exchange(channel_, nullptr);
  std::shared_ptr<void> hold = std::exchange(clientHold_, nullptr);
  RealtimeClient* client = std::exchange(client_, nullptr);
  if (channel && client != nullptr) {
    // `client` keeps the realtime client alive until the channel is gone.
    auto leave = [](std::shared_ptr<void> client, RealtimeClient* realtime,
                    std::shared_ptr<RealtimeChannel> leaving) -> Task<void> {
      auto untracked = leaving->untrack();
      co_await std::move(untracked);
      auto removed = realtime->removeChannel(std::move(leaving));
      co_await std::move(removed);
      client.reset();
    };
    spawn(leave(std::move(hold), client, std::move(channel)), "device routes channel removal");
  }
}

const NotifierProvider<IrohPresencePublicationNotifier> irohPresencePublicationProvider("irohPresencePublication");

}  // namespace vessa
