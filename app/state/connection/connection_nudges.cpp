#include "state/connection/connection_nudges.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/providers/listenable.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/async/task_local.h"
#include "services/connection/host_connection.h"
#include "state/app_core/app_visibility.h"
#include "state/auth/auth_providers.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/connection/connection_manager.h"
#include "state/app_core/core_providers.h"
#include "state/routes/device_route_presence.h"

namespace vessa {

namespace {

const TaskLocal<NudgeContext>& nudgeContextSlot() {
  static const TaskLocal<NudgeContext> slot;
  return slot;
}

// What auto-connect remembers between machine lists.
struct AutoConnectMemory {
  std::unordered_map<std::string, std::string> signatures;
  std::uint64_t changes = 0;
};

std::string readinessSignature(const AccountHost& machine, Instant now) {
  auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
  return flag(machine.online(now)) + ":" + flag(machine.canHost) + ":" + flag(machine.waitingForConnectionDetails);
}

bool waitsToReconnect(ConnPhase phase) { return phase == ConnPhase::reconnecting || phase == ConnPhase::gaveUp; }

// One pass over a machine list; connections are made one after another in
// list order. Failures are the connection's business and are only logged.
Task<void> ensureConnected(Ref ref, std::shared_ptr<ConnectionManager> manager,
                           std::shared_ptr<AutoConnectMemory> memory, std::vector<AccountHost> machines) {
  if (!ref.mounted()) co_return;
  auto database = ref.read(databaseProvider);
  auto self = co_await database->installationId();
  for (const auto& machine : machines) {
    if (!ref.mounted()) co_return;
    const auto& id = machine.id;
    auto now = EventLoop::current().clock().now();
    auto signature = readinessSignature(machine, now);
    auto remembered = memory->signatures.find(id);
    bool changed = remembered == memory->signatures.end() || remembered->second != signature;
    if (changed) {
      memory->signatures[id] = signature;
      ++memory->changes;
    }
    if (id == self || !machine.canHost || machine.waitingForConnectionDetails || !machine.online(now)) continue;
    try {
      auto connection = co_await manager->get(id);
      if (changed && waitsToReconnect(connection->currentState().phase)) {
        connection->retryNow("host_online", std::to_string(memory->changes) + ":" + signature);
      }
    } catch (const std::exception&) {
      logFailure("auto-connect", "connecting " + id, std::current_exception());
    }
  }
}

}  // namespace

NudgeContext currentNudgeContext() { return nudgeContextSlot().get().value_or(NudgeContext{}); }

void ConnectionManagerNudges::nudgeFromSource(ConnectionManager& manager, std::string source,
                                              std::optional<std::string> eventKey) {
  NudgeContext context{std::move(source), std::move(eventKey)};
  nudgeContextSlot().run(std::move(context), [&] { manager.nudgeAll(); });
}

Task<void> ConnectionTelemetryConsent::recordChoice(std::string) {
  throw StateError("Connection telemetry cannot record a choice here");
  co_return;
}

Stream<std::optional<ConnectionTelemetryChoice>> ConnectionTelemetryConsent::watchChoice() {
  return Stream<std::optional<ConnectionTelemetryChoice>>::fromValues({std::nullopt});
}

std::shared_ptr<const std::monostate> followConnectionNudges(Ref ref) {
  std::weak_ptr<ConnectionManager> manager = ref.watch(connectionManagerProvider);
  auto visible = ref.watch(appVisibleProvider);
  std::weak_ptr<ValueNotifier<bool>> weakVisible = visible;
  // The notifier speaks only on a change, so a true value is a return.
  // The presence channel may have dropped while away or on the old network.
  auto recoverPresence = [ref] {
    if (ref.mounted()) (void)ref.read(deviceRoutePresenceProvider)->recover();
  };
  auto foreground = visible->addListener([manager, weakVisible, recoverPresence] {
    auto visible = weakVisible.lock();
    if (!visible || !visible->value()) return;
    recoverPresence();
    if (auto target = manager.lock()) ConnectionManagerNudges::nudgeFromSource(*target, "foreground");
  });
  auto consent = ref.watch(connectionTelemetryConsentProvider);
  auto changes = std::make_shared<std::uint64_t>(0);
  // Each change gets its own event key: a connection acts on a key once.
  auto network = ref.watch(networkMonitorProvider)->addListener([manager, consent, changes, recoverPresence] {
    if (consent) consent->networkChanged();
    recoverPresence();
    if (auto target = manager.lock()) {
      ConnectionManagerNudges::nudgeFromSource(*target, "network", "network:" + std::to_string(++*changes));
    }
  });
  ref.onDispose([foreground = std::move(foreground), network = std::move(network)]() mutable {
    foreground.remove();
    network.remove();
  });
  return std::make_shared<const std::monostate>();
}

std::shared_ptr<const std::monostate> runAutoConnect(Ref ref) {
  auto manager = ref.watch(connectionManagerProvider);
  auto memory = std::make_shared<AutoConnectMemory>();
  ref.listen(
      accountHostsProvider,
      [ref, manager, memory](const auto&, const AsyncValue<std::vector<AccountHost>>& next) {
        if (const auto* machines = next.valueOrNull()) {
          spawn(ensureConnected(ref, manager, memory, *machines), "auto-connect");
        }
      },
      true);
  return std::make_shared<const std::monostate>();
}

std::shared_ptr<const std::optional<ConnPhase>> watchHostConnPhase(Ref ref, const std::string& hostId) {
  auto manager = ref.watch(connectionManagerProvider);
  auto rebuild = [ref] {
    if (ref.mounted()) ref.invalidateSelf();
  };
  auto counter = manager->changes().addListener(rebuild);
  ListenerRegistration state;
  std::optional<ConnPhase> phase;
  if (auto connection = manager->peek(hostId)) {
    state = connection->state().addListener(rebuild);
    phase = connection->currentState().phase;
  }
  ref.onDispose([counter = std::move(counter), state = std::move(state)]() mutable {
    counter.remove();
    state.remove();
  });
  return std::make_shared<const std::optional<ConnPhase>>(phase);
}

const Provider<NetworkMonitor> networkMonitorProvider("networkMonitor",
                                                             [](Ref) { return createSystemNetworkMonitor(); });
const Provider<const std::monostate> connectionNudgesProvider("connectionNudges", followConnectionNudges);
const Provider<const std::monostate> autoConnectProvider("autoConnect", runAutoConnect);
const ProviderFamily<Provider<const std::optional<ConnPhase>>, std::string> hostConnPhaseProvider(
    "hostConnPhase", watchHostConnPhase, {.autoDispose = true});

}  // namespace vessa
