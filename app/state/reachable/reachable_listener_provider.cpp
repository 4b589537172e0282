#include "state/reachable/reachable_listener_provider.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/ascii_text.h"
#include "database/app_database.h"
#include "database/devices/device_queries.h"
#include "services/reachable/network_probes.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_nudges.h"
#include "state/device_keys/device_key_providers.h"
#include "state/app_core/app_visibility.h"
#include "state/diagnostics/host_connection_health.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/reachable/iroh_host_endpoint.h"
#include "state/routes/peer_routes.h"
#include "state/routes/device_routes.h"

namespace vessa {

std::map<std::string, std::string> authorizedListenerInstallations(const std::vector<AccountDeviceRow>& rows,
                                                                   const std::string& userId) {
  std::map<std::string, std::string> keys;
  for (const auto& row : rows) {
    if (row.userId != userId || row.revokedAt || !row.publicKey) continue;
    const std::string_view line = trimAsciiSpace(*row.publicKey);
    if (line.empty()) continue;
    keys[row.installationId] = std::string(line);
  }
  return keys;
}

RelayHopRoute relayHopRouteFor(const std::string& target, const std::vector<AccountDeviceRow>& rows,
                               const std::string& userId, const DeviceRoutes& routes, bool relayOffered) {
  RelayHopRoute route;
  if (!relayOffered) {
    route.refusal = "RELAY_TARGET_UNAUTHORIZED";
    return route;
  }
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const AccountDeviceRow& each) {
    return each.userId == userId && each.installationId == target;
  });
  if (row == rows.end() || row->revokedAt || !row->canHost) {
    route.refusal = "RELAY_TARGET_UNAUTHORIZED";
    return route;
  }
  const auto present = routes.lanIps.find(target);
  if (present == routes.lanIps.end() || present->second.empty()) {
    route.refusal = "RELAY_NO_DIRECT_ROUTE";
    return route;
  }
  route.addresses = present->second;
  route.port = row->sshPort && *row->sshPort > 0 && *row->sshPort <= 65535 ? static_cast<int>(*row->sshPort) : 22;
  return route;
}

ReachableListenerRunner::~ReachableListenerRunner() { stop(); }

void ReachableListenerRunner::start(Ref ref, std::string userId) {
  lister_ = *ref.read(reachableGuaListerProvider);
  userId_ = userId;
  const std::uint64_t generation = ++generation_;
  // The device list can arrive before the listener exists; its latest set is
  // kept for the start.
  auto database = ref.read(databaseProvider);
  const std::weak_ptr<ReachableListenerRunner> weak = weak_from_this();
  devices_ = database->watchDevices().listen([weak, userId](const std::vector<AccountDeviceRow>& rows) {
    const auto self = weak.lock();
    if (!self || self->stopped_) return;
    self->rows_ = rows;
    auto keys = authorizedListenerInstallations(rows, userId);
    if (self->host_) {
      self->host_->setAuthorizedInstallations(std::move(keys));
    } else {
      self->pendingAuthorized_ = std::move(keys);
    }
  });
  network_ = ref.read(networkMonitorProvider)->addListener([weak] {
    if (const auto self = weak.lock()) self->relistAddresses();
  });
  spawn(run(shared_from_this(), ref, generation), "reachable listener start");
}

Task<void> ReachableListenerRunner::run(std::shared_ptr<ReachableListenerRunner> self, Ref ref,
                                        std::uint64_t generation) {
  auto current = [&] { return !self->stopped_ && self->generation_ == generation && ref.mounted(); };
  std::optional<DeviceKeyPair> key;
  try {
    auto keyFuture = ref.read(deviceKeyProvider.future());
    key = co_await keyFuture;
  } catch (...) {
    // Without this device's key no peer could check the listener's proof.
    logFailure("reachable-listener", "device key unreadable", std::current_exception());
    co_return;
  }
  if (!current()) co_return;
  const std::string installationId = co_await ref.read(databaseProvider)->installationId();
  if (!current()) co_return;
  const int sshPort = *ref.read(localSshPortProvider);
  auto host = std::make_shared<ReachableListenerHost>(installationId, std::move(*key), [sshPort] { return sshPort; });
  if (self->pendingAuthorized_) host->setAuthorizedInstallations(std::exchange(self->pendingAuthorized_, std::nullopt).value());
  // Hops go where this computer's own view of the account says, read at
  // each hop.
  const std::weak_ptr<ReachableListenerRunner> weak = self;
  host->setRelayHopRouter([weak, ref, userId = self->userId_](const std::string&, const std::string& target) {
    const auto runner = weak.lock();
    if (!runner || runner->stopped_ || !ref.mounted()) return RelayHopRoute{{}, 22, "RELAY_INTERNAL"};
    return relayHopRouteFor(target, runner->rows_, userId, *ref.read(deviceRoutesProvider),
                            *ref.read(accountRelayStorageReadyProvider));
  });
  try {
    host->start();
  } catch (...) {
    logFailure("reachable-listener", "listener not started", std::current_exception());
    ref.read(hostConnectionRuntimeHealthNotifierProvider.notifier())
        ->update(Json{{"iroh_state", "listener_failed"}, {"iroh_detail", "unknown"}});
    co_return;
  }
  self->host_ = std::move(host);
  self->iroh_ = IrohHostEndpoint::start(ref, self->host_, installationId);
  const std::uint64_t listing = ++self->listing_;
  co_await relist(self, generation, listing);
}

void ReachableListenerRunner::relistAddresses() {
  if (stopped_ || !host_) return;
  spawn(relist(shared_from_this(), generation_, ++listing_), "reachable listener addresses");
}

Task<void> ReachableListenerRunner::relist(std::shared_ptr<ReachableListenerRunner> self, std::uint64_t generation,
                                           std::uint64_t listing) {
  const ReachableGuaLister lister = self->lister_;
  std::vector<ReachableGua> guas = co_await lister();
  if (self->stopped_ || self->generation_ != generation || self->listing_ != listing || !self->host_) co_return;
  self->publish(std::move(guas));
}

void ReachableListenerRunner::publish(std::vector<ReachableGua> guas) {
  const auto port = host_->port();
  const auto epoch = host_->epoch();
  if (!port || !epoch) return;
  auto next = ReachableListenerSnapshot::of(std::move(guas), *epoch, *port);
  if (snapshot_ && *snapshot_ == next) return;
  snapshot_ = std::move(next);
  notifyListeners();
}

void ReachableListenerRunner::irohSwitchesChanged() {
  if (!stopped_ && iroh_) iroh_->switchesChanged();
}

void ReachableListenerRunner::stop() {
  if (stopped_) return;
  stopped_ = true;
  ++generation_;
  devices_.cancel();
  network_.remove();
  if (iroh_) iroh_->stop();
  iroh_.reset();
  if (host_) host_->stop();
  host_.reset();
  const bool had = snapshot_.has_value();
  snapshot_.reset();
  if (had) notifyListeners();
}

const Provider<const int> localSshPortProvider("localSshPort",
                                               [](Ref) { return std::make_shared<const int>(reportedLocalSshPort()); });

const Provider<const ReachableGuaLister> reachableGuaListerProvider("reachableGuaLister", [](Ref) {
  return std::make_shared<const ReachableGuaLister>([] { return listReachableGuas(); });
});

const Provider<ReachableListenerRunner> reachableListenerProvider("reachableListener", [](Ref ref) {
  const std::optional<std::string> userId = ref.watch(authUserProvider.select(signedInUserIdOf));
  auto runner = std::make_shared<ReachableListenerRunner>();
  // The host's QUIC health belongs to the user it ran for.
  ref.onDispose([runner, ref] {
    runner->stop();
    if (!ref.mounted()) return;
    try {
      ref.read(hostConnectionRuntimeHealthNotifierProvider.notifier())->erase({"iroh_state", "iroh_detail"});
    } catch (const StateError&) {
      // The app is ending: its health goes with it.
    }
  });
  const std::weak_ptr<ReachableListenerRunner> weak = runner;
  ref.listen(irohP3EnabledProvider, [weak](const auto&, const auto&) {
    if (const auto alive = weak.lock()) alive->irohSwitchesChanged();
  });
  auto activeNow = ref.read(irohP3ActiveProvider)->addListener([weak] {
    if (const auto alive = weak.lock()) alive->irohSwitchesChanged();
  });
  ref.onDispose([activeNow = std::move(activeNow)]() mutable { activeNow.remove(); });
  if (userId) runner->start(ref, *userId);
  return runner;
});

const Provider<const std::optional<ReachableListenerSnapshot>> reachableListenerSnapshotProvider(
    "reachableListenerSnapshot", [](Ref ref) {
      auto runner = ref.watch(reachableListenerProvider);
      auto changes = runner->addListener([ref] {
        if (ref.mounted()) ref.invalidateSelf();
      });
      ref.onDispose([changes = std::move(changes)]() mutable { changes.remove(); });
      return std::make_shared<const std::optional<ReachableListenerSnapshot>>(runner->snapshot());
    });

}  // namespace vessa
