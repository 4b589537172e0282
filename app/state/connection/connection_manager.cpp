#include "domain/reachable/direct_address.h"
#include "state/connection/connection_manager.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/async/timer.h"
#include "services/devices/device_key_storage.h"
#include "services/connection/account_machine_connector.h"
#include "services/connection/account_relay_health.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_handle.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/auth/auth_providers.h"
#include "state/connection/host_not_connected_error.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/diagnostics/client_events.h"
#include "state/diagnostics/connection_diagnostics_provider.h"
#include "state/connection/account_machine_wiring.h"
#include "state/connection/connection_nudges.h"
#include "state/connection/relay_transport_connector.h"
#include "state/app_core/core_providers.h"
#include "state/device_keys/device_key_providers.h"
#include "state/hosts/hosts_provider.h"
#include "state/routes/peer_routes.h"

namespace vessa {

namespace {

// How long a host may take to appear in the host list (or a machine in the
// account's list) before its creation gives up.
constexpr Duration kHostWait = seconds(15);

using HostList = std::vector<HostConfig>;
using MachineList = std::vector<AccountHost>;

std::optional<HostConfig> findHost(const HostList& hosts, const std::string& hostId) {
  auto found = std::find_if(hosts.begin(), hosts.end(), [&](const HostConfig& host) { return host.id == hostId; });
  if (found == hosts.end()) return std::nullopt;
  return *found;
}

std::optional<AccountHost> findMachine(const MachineList& machines, const std::string& hostId) {
  auto found = std::find_if(machines.begin(), machines.end(),
                            [&](const AccountHost& machine) { return machine.id == hostId; });
  if (found == machines.end()) return std::nullopt;
  return *found;
}

void requireMounted(const Ref& ref) {
  if (!ref.mounted()) throw StateError("Connection registry disposed");
}

// The first entry `pick` finds in a list of the provider, now or in a later
// list (one held while reloading or after an error counts too), or none once
// `limit` passed. The listener goes with the wait, whatever its outcome.
template <class P, class Pick>
Task<std::optional<typename std::invoke_result_t<Pick, const typename P::Read&>::value_type>> firstFound(
    Ref ref, P provider, Pick pick, Duration limit) {
  using Found = typename std::invoke_result_t<Pick, const typename P::Read&>::value_type;
  requireMounted(ref);
  Completer<std::optional<Found>> found;
  auto onList = [found, pick](const auto&, const typename P::Read& next) {
    if (auto entry = pick(next)) found.tryComplete(std::move(entry));
  };
  auto subscription = ref.container().listen(provider, std::move(onList), true);
  auto deadline = Timer::oneShot(limit, [found] { found.tryComplete(std::nullopt); });
  co_return co_await found.future();
}

Task<void> logClientEvent(std::shared_ptr<ClientEvents> events, std::string name, Json props) {
  co_await events->log(std::move(name), std::move(props));
}

Task<void> runHostIntegration(HostIntegrationHook hook, std::string hostId, std::shared_ptr<SshHandle> handle) {
  co_await hook(std::move(hostId), std::move(handle));
}

Task<void> probeLiveness(std::shared_ptr<HostConnection> connection) { co_await connection->probeLiveness(); }

// Starts the host integrations each time the connection is (still) connected
// with a handle; the hooks' own once-per-run rule makes repeats cheap.
ListenerRegistration ensureHostIntegration(const std::shared_ptr<HostConnection>& connection, std::string hostId,
                                           std::shared_ptr<const HostIntegrationHooks> hooks) {
  std::weak_ptr<HostConnection> weak = connection;
  return connection->state().addListener([weak, hostId = std::move(hostId), hooks = std::move(hooks)] {
    auto connection = weak.lock();
    if (!connection || connection->currentState().phase != ConnPhase::connected) return;
    auto handle = connection->currentHandle();
    if (!handle) return;
    for (const auto& hook : hooks->hooks) spawn(runHostIntegration(hook, hostId, handle), "host integration");
  });
}

// The route channel of a direct address, in the connection's terms.
ConnectionChannel channelOfAddress(const std::string& address) {
  return isTailnetAddress(address) ? ConnectionChannel::tailscale : ConnectionChannel::lan;
}

}  // namespace

ConnectionManager::ConnectionManager(Ref ref) : ref_(std::move(ref)) {}

ConnectionManager::~ConnectionManager() = default;

Future<std::shared_ptr<HostConnection>> ConnectionManager::get(const std::string& hostId) {
  if (auto live = peek(hostId)) return Future<std::shared_ptr<HostConnection>>::fromValue(live);
  return pending_.run(hostId, [weak = weak_from_this(), ref = ref_, hostId] { return create(weak, ref, hostId); });
}

std::shared_ptr<HostConnection> ConnectionManager::peek(const std::string& hostId) const {
  for (const auto& entry : live_) {
    if (entry.hostId == hostId) return entry.connection;
  }
  return nullptr;
}

// Moves a paired machine's connection to a better route once one answers:
// every 60 s and on each nudge while it runs on a relay. Never while a
// stream the handle carries is active (the next round tries again), and one
// round at a time.
struct RouteUpgrades : std::enable_shared_from_this<RouteUpgrades> {
  static constexpr Duration kInterval = seconds(60);

  std::weak_ptr<HostConnection> connection;
  std::shared_ptr<AccountMachineConnector> connector;
  std::string credential;
  bool running = false;
  bool again = false;
  Timer timer;

  void start() {
    std::weak_ptr<RouteUpgrades> weak = weak_from_this();
    timer = Timer::periodic(kInterval, [weak] {
      if (auto self = weak.lock()) self->round();
    });
  }

  static bool busy(const std::shared_ptr<HostConnection>& live) {
    const auto handle = std::dynamic_pointer_cast<SshSessionHandle>(live->currentHandle());
    return !handle || handle->activeStreams() > 0;
  }

  void round() {
    auto live = connection.lock();
    if (running) {
      // What asked meanwhile (a presence change) may have brought the route
      // this round cannot know of: one more round follows it.
      again = true;
      return;
    }
    if (!live || live->isDisposed() || live->currentState().phase != ConnPhase::connected) return;
    const auto channel = live->channel().value();
    if (!channel || !AccountMachineConnector::upgradable(*channel) || busy(live)) return;
    running = true;
    spawn(run(shared_from_this(), *channel, live->config()), "route upgrade");
  }

  static Task<void> run(std::shared_ptr<RouteUpgrades> self, ConnectionChannel from, HostConfig host) {
    std::optional<RouteUpgrade> better;
    try {
      auto upgrading = self->connector->upgradeFrom(from, std::move(host), self->credential);
      better = co_await std::move(upgrading);
    } catch (...) {
      logFailure("route upgrade", "round", std::current_exception());
    }
    self->running = false;
    if (!better) {
      self->followUp();
      co_return;
    }
    auto live = self->connection.lock();
    // A stream that began meanwhile keeps the current route until the next round.
    if (!live || live->isDisposed() || busy(live)) {
      better->handle->close();
      co_return;
    }
    auto taking = live->takeOver(better->handle, better->channel);
    const bool took = co_await std::move(taking);
    logLine(std::string("route upgrade: ") + live->config().id + " from " + std::string(connectionChannelWireName(from)) +
            " to " + std::string(connectionChannelWireName(better->channel)) + (took ? "" : " refused"));
    self->followUp();
  }

  void followUp() {
    if (!std::exchange(again, false)) return;
    round();
  }
};

namespace {

// Each machine's routes as its presence gives them: the LAN addresses, the
// endpoints and the QUIC endpoint (a restarted one is a new route), one
// text per machine.
std::map<std::string, std::string> presenceRoutesOf(const AsyncValue<std::vector<AccountHost>>& hosts) {
  std::map<std::string, std::string> routes;
  const auto* machines = hosts.valueOrNull();
  if (machines == nullptr) return routes;
  for (const auto& machine : *machines) {
    std::string text;
    for (const auto& address : machine.lanIps) text += address + ' ';
    text += '|';
    for (const auto& endpoint : machine.reachableEndpoints) {
      text += endpoint.routeClass + ':' + endpoint.host + ':' + std::to_string(endpoint.port) + ' ';
    }
    text += '|';
    if (machine.irohPresence) text += machine.irohPresence->nodeId + ':' + machine.irohPresence->endpointEpoch;
    routes[machine.id] = std::move(text);
  }
  return routes;
}

}  // namespace

void ConnectionManager::followPresence() {
  if (followingPresence_) return;
  followingPresence_ = true;
  // A machine whose routes changed may have gained a better one than the
  // relay its connection runs on.
  using Routes = std::map<std::string, std::string>;
  std::function<void(const std::optional<Routes>&, const Routes&)> changed =
      [weak = weak_from_this()](const std::optional<Routes>& before, const Routes& now) {
        auto manager = weak.lock();
        if (!manager || !before) return;
        for (const auto& [id, routes] : now) {
          const auto found = before->find(id);
          if (found == before->end() || found->second != routes) manager->upgradeRound(id);
        }
      };
  ref_.listen(accountHostsProvider.select(presenceRoutesOf), std::move(changed));
}

void ConnectionManager::upgradeRound(const std::string& hostId) {
  for (const auto& entry : live_) {
    if (entry.hostId == hostId && entry.upgrades) entry.upgrades->round();
  }
}

void ConnectionManager::nudgeAll() {
  auto context = currentNudgeContext();
  std::vector<std::shared_ptr<HostConnection>> connections;
  connections.reserve(live_.size());
  for (const auto& entry : live_) connections.push_back(entry.connection);
  for (const auto& entry : live_) {
    if (entry.upgrades) entry.upgrades->round();
  }
  for (const auto& connection : connections) {
    switch (connection->currentState().phase) {
      case ConnPhase::reconnecting:
      case ConnPhase::gaveUp:
        connection->retryNow(context.source, context.eventKey);
        break;
      case ConnPhase::connected:
        spawn(probeLiveness(connection), "liveness probe");
        break;
      default:
        break;
    }
  }
}

void ConnectionManager::disposeAll() {
  auto entries = std::move(live_);
  live_.clear();
  for (auto& entry : entries) {
    for (auto& listener : entry.listeners) listener.remove();
    entry.connection->dispose();
  }
  changes_.bump();
}

void ConnectionManager::drop(const std::string& hostId) {
  ++drops_[hostId];
  auto found = std::find_if(live_.begin(), live_.end(), [&](const LiveEntry& entry) { return entry.hostId == hostId; });
  if (found == live_.end()) return;
  auto entry = std::move(*found);
  live_.erase(found);
  for (auto& listener : entry.listeners) listener.remove();
  entry.connection->dispose();
  changes_.bump();
}

std::uint64_t ConnectionManager::dropsOf(const std::string& hostId) const {
  auto found = drops_.find(hostId);
  return found == drops_.end() ? 0 : found->second;
}

void ConnectionManager::addLive(const std::string& hostId, const std::shared_ptr<HostConnection>& connection,
                                ListenerRegistration integration) {
  std::vector<ListenerRegistration> listeners;
  listeners.push_back(std::move(integration));
  live_.push_back(LiveEntry{hostId, connection, std::move(listeners)});
  changes_.bump();
}

void ConnectionManager::keepBootstrapPulls(const std::string& hostId,
                                           const std::shared_ptr<HostConnection>& connection) {
  auto registration = startBootstrapPulls(connection, hostId);
  for (auto& entry : live_) {
    if (entry.connection == connection) {
      entry.listeners.push_back(std::move(registration));
      return;
    }
  }
  registration.remove();
}

Task<HostConfig> ConnectionManager::waitForHost(Ref ref, std::string hostId) {
  requireMounted(ref);
  // Listened to, the list stays built (with its inputs) while it is awaited.
  auto keepListed = ref.container().listen(hostsProvider, [](const auto&, const auto&) {});
  auto current = ref.read(hostsProvider.future());
  co_await current.settled();
  if (!current.hasError()) {
    if (auto host = findHost(current.value(), hostId)) co_return *host;
  }
  auto pick = [hostId](const AsyncValue<HostList>& hosts) -> std::optional<HostConfig> {
    if (const auto* list = hosts.valueOrNull()) return findHost(*list, hostId);
    return std::nullopt;
  };
  auto host = co_await firstFound(ref, hostsProvider, pick, kHostWait);
  if (!host) throw StateError(hostNotConnectedText());
  co_return *host;
}

Task<std::shared_ptr<HostConnection>> ConnectionManager::create(std::weak_ptr<ConnectionManager> weak, Ref ref,
                                                                std::string hostId) {
  std::uint64_t dropsAtStart = 0;
  if (auto manager = weak.lock()) dropsAtStart = manager->dropsOf(hostId);
  auto host = co_await waitForHost(ref, hostId);
  requireMounted(ref);

  std::optional<ConnectionChannel> channel;
  std::shared_ptr<ChannelNotifier> channelNotifier;
  std::shared_ptr<SshConnector> connector;
  bool pairedMachine = false;
  std::optional<std::string> credential;
  if (host.transport == HostTransport::local) {
    channel = ConnectionChannel::thisMac;
    connector = ref.read(localConnectorProvider);
    credential = std::string();
  } else if (host.address.empty()) {
    auto pick = [hostId](const AsyncValue<MachineList>& machines) -> std::optional<AccountHost> {
      if (const auto* list = machines.valueOrNull()) return findMachine(*list, hostId);
      return std::nullopt;
    };
    auto machine = co_await firstFound(ref, accountHostsProvider, pick, kHostWait);
    if (!machine) throw StateError("Unknown account machine " + hostId);
    if (machine->waitingForConnectionDetails) {
      // English for the log and callers; the devices pane words the wait itself.
      throw StateError(std::string(englishAppLocalizations().profileWaitingTrustedDeviceShare()));
    }
    requireMounted(ref);
    channelNotifier = std::make_shared<ChannelNotifier>(ConnectionChannel::lan);
    connector = ref.read(accountMachineConnectorProvider(hostId));
    auto keys = co_await ref.read(deviceKeyProvider.future());
    requireMounted(ref);
    credential = keys.privatePem;
    if (!connector) {
      auto creation = std::make_shared<AccountMachineCreation>();
      creation->hostId = hostId;
      creation->database = ref.read(databaseProvider);
      creation->knownDirectAddresses = co_await creation->database->directAddressesFor(hostId);
      requireMounted(ref);
      // Read once so the WebRTC route's bus runs before the first attempt.
      ref.read(webRtcP3SignalBusProvider);
      connector = std::make_shared<AccountMachineConnector>(accountMachineConnectorInputs(ref, creation, channelNotifier));
    }
    host = HostConfig{.id = host.id,
                      .name = host.name,
                      .address = "",
                      .port = machine->sshPort != 0 ? machine->sshPort : 22,
                      .username = machine->sshUsername,
                      .auth = HostAuth::key,
                      .transport = HostTransport::direct,
                      .relayHostname = std::nullopt};
    channel = ConnectionChannel::lan;
    pairedMachine = true;
  } else {
    // A synced host row must not get the device's own key sent to its server.
    if (isDeviceKeyName(hostId)) throw StateError("Host id is reserved: " + hostId);
    auto keys = ref.read(keyStoreProvider);
    credential = co_await keys->read(hostId);
    requireMounted(ref);
    if (host.transport == HostTransport::cloudflare) {
      channel = ConnectionChannel::relay;
      connector = ref.read(relayTransportConnectorProvider);
    } else {
      channel = channelOfAddress(host.address);
      connector = ref.read(sshConnectorProvider);
    }
  }
  if (!credential) throw StateError("No credential configured for " + hostId);

  auto manager = weak.lock();
  if (!manager) throw StateError("Connection registry disposed");
  // Saved or deleted while this creation read it: what it read is stale.
  if (manager->dropsOf(hostId) != dropsAtStart) {
    manager.reset();
    co_return co_await create(std::move(weak), std::move(ref), std::move(hostId));
  }
  // Every kind but this computer writes its stages to the app-wide log: the
  // devices settings show a saved host's failed login from it too.
  std::shared_ptr<ConnectionDiagnostics> diagnostics;
  if (host.transport != HostTransport::local) diagnostics = ref.read(connectionDiagnosticsLogProvider);
  auto events = ref.read(clientEventsProvider);
  // Held by the connection's callback, the log lives as long as it may write.
  ClientEventSink sink = [events, diagnostics](std::string name, Json props) {
    spawn(logClientEvent(events, std::move(name), std::move(props)), "client event");
  };
  if (!channelNotifier) channelNotifier = std::make_shared<ChannelNotifier>(channel);
  // The upgrades of a paired machine log in with the same key.
  const std::string upgradeCredential = pairedMachine ? *credential : std::string();
  auto connection = std::make_shared<HostConnection>(channelNotifier, connector,
                                                     diagnostics.get(), host, std::move(sink), std::move(*credential));
  // Live only now that all waiting is done: peek never sees half a creation.
  manager->addLive(hostId, connection,
                   ensureHostIntegration(connection, hostId, ref.read(hostIntegrationHooksProvider)));
  connection->start();
  if (pairedMachine) {
    manager->keepBootstrapPulls(hostId, connection);
    if (auto machineConnector = std::dynamic_pointer_cast<AccountMachineConnector>(connector)) {
      auto upgrades = std::make_shared<RouteUpgrades>();
      upgrades->connection = connection;
      upgrades->connector = std::move(machineConnector);
      upgrades->credential = upgradeCredential;
      upgrades->start();
      manager->followPresence();
      for (auto& entry : manager->live_) {
        if (entry.connection == connection) entry.upgrades = std::move(upgrades);
      }
    }
  }
  co_return connection;
}

std::set<std::string> RelayUsageActivation::build() {
  ref().watch(authUserProvider.select([](const AsyncValue<std::optional<AuthUser>>& user) {
    const auto* value = user.valueOrNull();
    return value != nullptr && *value ? (*value)->id : std::string();
  }));
  return {};
}

void RelayUsageActivation::activate(const std::string& hostId) {
  if (state().count(hostId) != 0) return;
  update([&](std::set<std::string> hosts) {
    hosts.insert(hostId);
    return hosts;
  });
  if (auto live = ref().read(connectionManagerProvider)->peek(hostId)) live->retryNow();
}

std::shared_ptr<ConnectionManager> buildConnectionManager(Ref ref) {
  auto manager = std::make_shared<ConnectionManager>(ref);
  ref.onDispose([weak = std::weak_ptr<ConnectionManager>(manager)] {
    if (auto manager = weak.lock()) manager->disposeAll();
  });
  return manager;
}

std::shared_ptr<SshConnector> buildLocalConnector(Ref) { return std::make_shared<LocalPtyConnector>(); }

std::shared_ptr<SshConnector> buildSshConnector(Ref ref) {
  return std::make_shared<SshSessionConnector>(defaultHostKeyFiles(*ref.watch(pathProviderProvider)));
}

const Provider<ConnectionManager> connectionManagerProvider("connectionManager", buildConnectionManager);
const NotifierProvider<RelayUsageActivation> relayUsageActivationProvider("relayUsageActivation");
const Provider<AccountRelayHealth> accountRelayHealthProvider("accountRelayHealth", [](Ref ref) {
  const auto userId = ref.watch(authUserProvider.select([](const AsyncValue<std::optional<AuthUser>>& user) {
    const auto* value = user.valueOrNull();
    return value != nullptr && *value ? (*value)->id : std::string();
  }));
  auto health = std::make_shared<AccountRelayHealth>(userId);
  ref.onDispose([health] { health->dispose(); });
  return health;
});
const Provider<SshConnector> localConnectorProvider("localConnector", buildLocalConnector);
const Provider<SshConnector> sshConnectorProvider("sshConnector", buildSshConnector);
const Provider<SshConnector> relayTransportConnectorProvider("relayTransportConnector", [](Ref ref) {
  return std::make_shared<RelayTransportConnector>(
      std::make_shared<SshSessionConnector>(defaultHostKeyFiles(*ref.watch(pathProviderProvider))));
});
const ProviderFamily<Provider<SshConnector>, std::string> accountMachineConnectorProvider(
    "accountMachineConnector", [](Ref, const std::string&) { return std::shared_ptr<SshConnector>(); });
const Provider<const HostIntegrationHooks> hostIntegrationHooksProvider("hostIntegrationHooks",
                                                                               buildHostIntegrationHooks);

}  // namespace vessa
