#include "state/connection/account_machine_wiring.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/diagnostics/connection_telemetry.h"
#include "domain/hosts/account_host.h"
#include "domain/hosts/account_host_telemetry.h"
#include "domain/reachable/host_addresses.h"
#include "domain/routes/iroh_p3_gate.h"
#include "services/connection/iroh_transport.h"
#include "services/connection/preboot_unlock.h"
#include "services/connection/reachability_probe.h"
#include "services/reachable/app_auth_connect.h"
#include "services/ssh/host_key_trust.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/app_core/core_providers.h"
#include "state/app_core/app_visibility.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/backend_client/relay_http_client_provider.h"
#include "state/connection/account_relay_hops.h"
#include "state/connection/connection_manager.h"
#include "state/connection/connection_nudges.h"
#include "state/connection/hosted_relay.h"
#include "state/device_keys/device_key_providers.h"
#include "state/diagnostics/connection_diagnostics_provider.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/account_relay_candidates_provider.h"
#include "state/routes/peer_routes.h"

namespace vessa {
namespace {

std::optional<AccountHost> currentMachine(const Ref& ref, const std::string& hostId) {
  const auto machines = ref.read(accountHostsProvider);
  const auto* list = machines.valueOrNull();
  if (list == nullptr) return std::nullopt;
  for (const auto& machine : *list) {
    if (machine.id == hostId) return machine;
  }
  return std::nullopt;
}

constexpr char kAddressListing[] = "ifconfig 2>/dev/null || ip addr 2>/dev/null || true";

ConnectionTelemetryCandidate telemetryCandidate(const ConnectionDiagnosticCandidate& candidate) {
  return ConnectionTelemetryCandidate{candidate.routeClass, candidate.transport};
}

// The event as telemetry takes it: route class and transport of each
// candidate, never its source or port.
ConnectionTelemetryEvent telemetryEvent(const ConnectionDiagnosticEvent& event) {
  ConnectionTelemetryEvent taken;
  taken.time = event.time;
  taken.stage = std::string(connectionDiagnosticStageWireName(event.stage));
  taken.result = std::string(connectionDiagnosticResultText(event.result));
  taken.candidates.reserve(event.candidates.size());
  for (const auto& candidate : event.candidates) taken.candidates.push_back(telemetryCandidate(candidate));
  taken.durationMs = event.durationMs;
  taken.errorType = event.errorType;
  taken.errorKind = event.errorKind;
  taken.errorDetail = event.errorDetail;
  taken.causeDetail = event.causeDetail;
  taken.failurePhase = event.failurePhase;
  taken.errorOrigin = event.errorOrigin;
  taken.details = event.details;
  return taken;
}

// The consent's collector behind the connector's view of an attempt.
class CollectorAttemptTelemetry final : public ConnectionAttemptTelemetry {
 public:
  explicit CollectorAttemptTelemetry(std::shared_ptr<ConnectionTelemetryCollector> collector)
      : collector_(std::move(collector)) {}

  void record(const ConnectionDiagnosticEvent& event) override { collector_->record(telemetryEvent(event)); }
  void finishOnce(const std::optional<ConnectionDiagnosticCandidate>& winner) override {
    if (winner) {
      collector_->finishOnce(telemetryCandidate(*winner));
    } else {
      collector_->finishOnce(std::nullopt);
    }
  }
  void discard() override { collector_->discard(); }

 private:
  std::shared_ptr<ConnectionTelemetryCollector> collector_;
};

// What the machine publishes of its SSH service's health, unsanitised;
// null unless it is an object.
Json publishedConnectionHealth(const std::optional<AccountHost>& machine) {
  if (!machine || !machine->setupState || !machine->setupState->is_object()) return nullptr;
  const auto found = machine->setupState->find("connection_health");
  if (found == machine->setupState->end() || !found->is_object()) return nullptr;
  return *found;
}

// The telemetry hook: a collector for the attempt while the consent hands
// one out. Synchronous, so the device key counts only once it has loaded.
std::shared_ptr<ConnectionAttemptTelemetry> startAttemptTelemetry(const Ref& ref, const std::string& hostId,
                                                                  std::string attemptId,
                                                                  std::optional<std::string> previousAttemptId,
                                                                  std::string trigger) {
  if (!ref.mounted()) return nullptr;
  const auto consent = ref.read(connectionTelemetryConsentProvider);
  if (!consent) return nullptr;
  const auto machine = currentMachine(ref, hostId);
  TelemetryAttemptStart start;
  start.attemptId = std::move(attemptId);
  const auto keys = ref.read(deviceKeyProvider);
  if (const auto* pair = keys.valueOrNull()) start.privateKeyPem = pair->privatePem;
  if (machine) {
    start.hostAppBuild = machine->appBuild;
    start.hostTelemetryFields = telemetryHostFields(*machine, EventLoop::current().clock().now());
  }
  start.hostHealth = publishedConnectionHealth(machine);
  start.hostInstallationId = hostId;
  start.previousAttemptId = std::move(previousAttemptId);
  start.trigger = std::move(trigger);
  auto collector = consent->startAttempt(std::move(start));
  if (!collector) return nullptr;
  return std::make_shared<CollectorAttemptTelemetry>(std::move(collector));
}

}  // namespace

Task<std::vector<std::string>> discoverHostReportedAddresses(std::shared_ptr<SshHandle> handle) {
  try {
    const auto output = co_await withTimeout(handle->run(kAddressListing), seconds(10), "host address listing");
    co_return parseHostReportedIPv4s(output);
  } catch (const std::exception& error) {
    logLine(std::string("Host address listing failed: ") + error.what());
    co_return std::vector<std::string>{};
  }
}

std::optional<std::string> publishedHostKeyMd5(const std::optional<Json>& setupState) {
  if (!setupState || !setupState->is_object()) return std::nullopt;
  const auto found = setupState->find("ssh_host_key_md5");
  if (found == setupState->end() || !found->is_string()) return std::nullopt;
  std::string hex;
  for (const char c : found->get<std::string>()) {
    if (c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (hex.size() != 32) return std::nullopt;
  return hex;
}

AccountMachineConnectorInputs accountMachineConnectorInputs(Ref ref, std::shared_ptr<AccountMachineCreation> creation,
                                                            std::shared_ptr<ChannelNotifier> channel) {
  const std::string hostId = creation->hostId;
  AccountMachineConnectorInputs inputs;
  inputs.machineId = hostId;
  inputs.channel = std::move(channel);
  inputs.routeInputs = [ref, creation, hostId]() -> std::optional<AccountMachineRouteInputs> {
    if (!ref.mounted()) return std::nullopt;
    const auto machine = currentMachine(ref, hostId);
    if (!machine || machine->waitingForConnectionDetails) return std::nullopt;
    AccountMachineRouteInputs route;
    route.reachableEndpoints = Json::array();
    for (const auto& endpoint : machine->reachableEndpoints) {
      Json listed{{"host", endpoint.host},
                  {"port", endpoint.port},
                  {"transport", endpoint.transport},
                  {"route_class", endpoint.routeClass}};
      if (endpoint.listenerEpoch) listed["listener_epoch"] = *endpoint.listenerEpoch;
      route.reachableEndpoints.push_back(std::move(listed));
    }
    route.publicKey = machine->publicKey;
    route.addresses = prioritizeTailnetAddresses(machine->lanIps);
    for (const auto& address : creation->hostReportedAddresses) {
      if (std::find(route.addresses.begin(), route.addresses.end(), address) == route.addresses.end()) {
        route.addresses.push_back(address);
      }
    }
    route.sshPort = machine->sshPort != 0 ? static_cast<int>(machine->sshPort) : 22;
    route.sshUsername = machine->sshUsername;
    return route;
  };
  inputs.accessToken = [ref]() -> std::optional<std::string> {
    if (!ref.mounted()) return std::nullopt;
    const auto runtime = ref.read(backendClientProvider);
    const auto client = runtime ? runtime->clientOrNull() : nullptr;
    if (!client) return std::nullopt;
    const auto session = client->currentSession();
    if (!session) return std::nullopt;
    return session->accessToken;
  };
  inputs.ownInstallationId = [database = creation->database]() { return database->installationId(); };
  inputs.relayAllowed = [ref, hostId] {
    return ref.mounted() && ref.read(relayUsageActivationProvider)->count(hostId) != 0;
  };
  inputs.relayActivationCount = [ref]() -> std::size_t {
    return ref.mounted() ? ref.read(relayUsageActivationProvider)->size() : 0;
  };
  inputs.probe = [](std::string address, int port, Duration limit) {
    return probeReachable(std::move(address), port, limit);
  };
  inputs.sshConnector = std::make_shared<SshSessionConnector>(defaultHostKeyFiles(*ref.read(pathProviderProvider)));
  inputs.endpointConnector = [ref, database = creation->database](int socket, AppAuthEndpointTarget target, CancellationToken cancel) -> Task<int> {
    if (!ref.mounted()) {
      ::close(socket);
      throw StateError("The app is closing");
    }
    // The device key proves this device to the listener as it logs in to SSH.
    auto keys = ref.read(deviceKeyProvider.future());
    auto installationId = database->installationId();
    AppAuthClientRequest request;
    try {
      request.clientKey = co_await std::move(keys);
      request.clientInstallationId = co_await std::move(installationId);
    } catch (...) {
      ::close(socket);
      throw;
    }
    request.targetInstallationId = std::move(target.installationId);
    request.targetKeyLine = std::move(target.keyLine);
    request.listenerEpoch = std::move(target.listenerEpoch);
    request.relayTargetInstallationId = std::move(target.relayTargetInstallationId);
    request.ingress = target.ingress;
    request.datagramConnectionId = std::move(target.datagramConnectionId);
    auto handshake = authenticateAppAuthSocket(socket, std::move(request), std::move(cancel));
    co_return co_await std::move(handshake);
  };
  inputs.hostKey = [ref, hostId]() {
    AccountMachineHostKey key;
    key.pinName = hostId;
    if (ref.mounted()) {
      if (const auto machine = currentMachine(ref, hostId)) key.publishedMd5 = publishedHostKeyMd5(machine->setupState);
    }
    return key;
  };
  inputs.quicDescriptor = [ref, hostId]() -> std::optional<Json> {
    if (!ref.mounted()) return std::nullopt;
    const auto machine = currentMachine(ref, hostId);
    if (!machine || !machine->irohPresence) return std::nullopt;
    return machine->irohPresence->wireObject();
  };
  inputs.quicEnabled = [ref] { return ref.mounted() && *ref.read(irohP3EnabledProvider); };
  inputs.quicDisabledReason = [ref]() -> std::optional<std::string> {
    if (!irohP3EnabledFor(kRunningPlatformName)) return std::string("platform");
    if (ref.mounted() && *ref.read(irohP3AccountEnabledProvider)) return std::nullopt;
    return std::string("account");
  };
  inputs.quicActiveNow = [ref] { return ref.mounted() && ref.read(irohP3ActiveProvider)->value(); };
  inputs.runningQuicEndpoint = [ref]() -> std::shared_ptr<IrohEndpointHandle> {
    if (!ref.mounted()) return nullptr;
    const auto running = ref.read(activeIrohEndpointProvider);
    if (!*running) return nullptr;
    return (*running)->endpoint;
  };
  inputs.quicTransport = [] { return createIrohTransport(); };
  inputs.quicRuntimeStart = []() -> Task<void> {
    auto started = ensureIrohRuntime();
    co_await started;
  };
  inputs.accountRelayCandidates = [ref, hostId]() -> std::vector<AccountRelayCandidate> {
    if (!ref.mounted()) return {};
    return *ref.read(accountRelayCandidatesProvider(hostId));
  };
  inputs.relayHealth = ref.read(accountRelayHealthProvider);
  inputs.relayHopChanged = [ref, hostId](std::optional<std::string> relay) {
    if (ref.mounted()) ref.read(accountRelayHopsProvider.notifier())->record(hostId, relay);
  };
  // The hosted relay to this machine, for the session's user; the handshake
  // over it proves the machine as any listener endpoint does.
  inputs.hostedRelayDial = [ref, hostId, database = creation->database](CancellationToken cancel) -> Task<int> {
    if (!ref.mounted()) throw StateError("The app is closing");
    const auto runtime = ref.read(backendClientProvider);
    const auto client = runtime ? runtime->clientOrNull() : nullptr;
    const auto session = client ? client->currentSession() : std::nullopt;
    if (!session) throw StateError(std::string(englishAppLocalizations().connectionRelayNeedsSignIn()));
    HostedRelayEndpoint endpoint{*ref.read(relayBaseUrlProvider), session->accessToken, ""};
    auto installationId = database->installationId();
    endpoint.installationId = co_await std::move(installationId);
    auto opening = openHostedRelayConnection(std::move(endpoint), hostId, std::move(cancel));
    co_return co_await std::move(opening);
  };
  inputs.deviceKeyLine = [ref](const std::string& installationId) -> std::optional<std::string> {
    if (!ref.mounted()) return std::nullopt;
    const auto device = currentMachine(ref, installationId);
    if (!device || device->publicKey.empty()) return std::nullopt;
    return device->publicKey;
  };
  inputs.prebootUnlockTarget = [ref, hostId]() -> std::optional<Json> {
    if (!ref.mounted()) return std::nullopt;
    const auto machine = currentMachine(ref, hostId);
    if (!machine || machine->waitingForConnectionDetails || !supportsFileVaultSshUnlock(*machine)) return std::nullopt;
    const auto pin = prebootSshHostKeyFor(*machine);
    if (!pin) return std::nullopt;
    Json target{{"lan_ips", machine->lanIps}, {"host_key_md5", *pin}, {"name", machine->name},
                {"ssh_port", machine->sshPort}, {"ssh_username", machine->sshUsername}};
    // The stronger fingerprint decides wherever the machine reported it too.
    const auto sha256 = machine->setupState->find("ssh_host_key_sha256");
    if (sha256 != machine->setupState->end() && sha256->is_string() && !sha256->get<std::string>().empty()) {
      target["host_key_sha256"] = sha256->get<std::string>();
    }
    return target;
  };
  inputs.prebootUnlock = [](PrebootUnlockRequest request, std::string password) {
    return unlockFileVaultOverSsh(std::move(request), std::move(password));
  };
  inputs.knownDirectAddresses = [creation] { return creation->knownDirectAddresses; };
  inputs.discoverHostAddresses = [creation](std::shared_ptr<SshHandle> handle) -> Task<std::vector<std::string>> {
    auto found = co_await discoverHostReportedAddresses(std::move(handle));
    if (!found.empty()) creation->hostReportedAddresses = found;
    co_return found;
  };
  inputs.recordDirectAddress = [creation](std::string address) {
    creation->knownDirectAddresses.push_back(DirectAddressEntry{address, EventLoop::current().clock().now()});
    creation->knownDirectAddresses = keepLatestPerChannel(creation->knownDirectAddresses);
    spawn(creation->database->recordDirectAddress(std::move(address), creation->hostId), "record a direct address");
  };
  inputs.diagnostics = ref.read(connectionDiagnosticsLogProvider);
  inputs.telemetry = [ref, hostId](std::string attemptId, std::optional<std::string> previousAttemptId,
                                   std::string trigger) {
    return startAttemptTelemetry(ref, hostId, std::move(attemptId), std::move(previousAttemptId), std::move(trigger));
  };
  return inputs;
}

}  // namespace vessa
