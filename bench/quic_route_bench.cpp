// The peer-to-peer QUIC route to a paired machine, each figure beside its
// anchor from the same run on the same sshd. The machine: its listener in
// front of the sshd, with the listener's QUIC endpoint on the native
// transport library on 127.0.0.1; the client: the account machine's route
// race with its TCP route refused, so the session rides QUIC. The anchor is
// the same race whose LAN route reaches the sshd over TCP.
//
// Goals: a command round trip on an open session (`echo x`, median) within
// 1.5x the LAN route's; a 200 MiB download at 0.5x the LAN route's
// throughput or more.
//
// VESSA_QUIC_BENCH_FULL=1 moves 200 MiB five times and runs the command 200
// times on each route; the quick smoke run moves 8 MiB once and runs it 20
// times.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "core/base/errors.h"
#include "domain/devices/device_keys.h"
#include "domain/routes/iroh_presence_descriptor.h"
#include "platform/transport_bridge/native_iroh_bridge.h"
#include "services/connection/account_machine_connector.h"
#include "services/connection/connection_diagnostics.h"
#include "services/connection/iroh_bridge_transport.h"
#include "services/connection/iroh_listener_endpoint.h"
#include "services/connection/reachability_probe.h"
#include "services/files/file_transfer_service.h"
#include "services/reachable/app_auth_connect.h"
#include "services/reachable/reachable_listener_host.h"
#include "services/ssh/ssh_session_connector.h"
#include "bench_loop_wait.h"
#include "support/closed_port.h"
#include "bench_sshd.h"
#include "bench_timing.h"
#include "route_bench_measures.h"
#include "test_paths.h"
#include "../transport/iroh_native_interface.h"

namespace vessa::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMachineId = "quic-bench-machine";
constexpr const char* kClientId = "quic-bench-client";
constexpr const char* kEpoch = "quic-bench-epoch";

bool fullRun() { return bench::switchedOn("VESSA_QUIC_BENCH_FULL"); }
const std::size_t kDownloadBytes = (fullRun() ? std::size_t{200} : std::size_t{8}) << 20;
const int kDownloadRuns = fullRun() ? 5 : 1;
const int kCommandRuns = fullRun() ? 200 : 20;

using bench::await;
using bench::closeHandle;
using bench::runUntil;

// The machine with its QUIC endpoint up, and a client connector per route.
// Both routes log in with the key the sshd authorises and pin its host key
// under the machine's id; the listener admits the client by its device key.
class QuicMachine {
 public:
  explicit QuicMachine(std::unique_ptr<test::SshdFixture> sshd) : sshd_(std::move(sshd)) {
    try {
      start();
    } catch (...) {
      // No destructor runs for a half-built machine.
      shutDown();
      throw;
    }
  }
  ~QuicMachine() { shutDown(); }
  QuicMachine(const QuicMachine&) = delete;
  QuicMachine& operator=(const QuicMachine&) = delete;

  EventLoop& loop() { return loop_; }
  const test::SshdFixture& sshd() const { return *sshd_; }
  // QUIC connections the machine's endpoint holds now: proof that a session
  // rides it.
  std::size_t quicConnections() const { return endpoint_->connectionCount(); }

  // A session the race won over QUIC, its TCP route refused.
  std::shared_ptr<SshHandle> connectOverQuic() { return connectOn(*quic_, quicChannel_, ConnectionChannel::iroh); }
  // A session the race won over the LAN route, straight to the sshd.
  std::shared_ptr<SshHandle> connectOverLan() { return connectOn(*lan_, lanChannel_, ConnectionChannel::lan); }

 private:
  // The library loaded, the listener in front of the sshd, its endpoint
  // up, and the two connectors.
  void start() {
    const std::string library = test::programDirectoryPath() + "/lib/" + iroh_native::kLibraryFileName;
    if (!fs::exists(library)) throw std::runtime_error("the transport library is not built: " + library);
    bridge_ = std::make_unique<NativeIrohBridge>(std::vector<std::string>{library});
    await(loop_, bridge_->initialize());
    transport_ = std::make_shared<IrohBridgeTransport>(&bridge_->api());
    const int sshPort = sshd_->port();
    listener_ = std::make_shared<ReachableListenerHost>(kMachineId, machineKey_, [sshPort] { return sshPort; });
    listener_->start();
    listener_->setAuthorizedInstallations({{kClientId, clientKey_.publicKey}});
    IrohListenerEndpointOptions options;
    options.transport = transport_;
    options.bindPort = 0;
    endpoint_ = IrohListenerEndpoint::create(listener_, std::move(options));
    identity_ = await(loop_, endpoint_->startIrohEndpoint(kEpoch, [] { return true; }, [] {}));
    // Only now: the QUIC inputs carry the endpoint's identity.
    quic_.emplace(raceInputs(test::closedLoopbackPort(), true, quicChannel_));
    lan_.emplace(raceInputs(sshd_->port(), false, lanChannel_));
  }

  // Every QUIC connection and endpoint closed, the listener too.
  void shutDown() {
    try {
      if (endpoint_) await(loop_, endpoint_->stopIrohEndpoint(false), std::chrono::seconds(10));
    } catch (const std::exception& error) {
      // Only the rest of this process could miss the endpoint, and it ends with the benchmarks.
      std::fprintf(stderr, "the QUIC endpoint did not stop: %s\n", describeError(error).c_str());
    }
    if (listener_) listener_->stop();
    runUntil(loop_, [&] { return loop_.externalWork() == 0; }, std::chrono::seconds(10));
  }

  std::shared_ptr<SshHandle> connectOn(AccountMachineConnector& connector, const std::shared_ptr<ChannelNotifier>& channel,
                                       ConnectionChannel expected) {
    HostConfig host;
    host.id = kMachineId;
    host.auth = HostAuth::key;
    auto handle = await(loop_, connector.connect(host, sshd_->privateKey()));
    if (channel->value() != expected) {
      closeHandle(loop_, handle);
      throw std::runtime_error("the race won on another route than the one measured");
    }
    return handle;
  }

  // The race's inputs with one address whose probe reaches 127.0.0.1 at
  // `tcpPort`; with `quic`, the machine's descriptor too.
  AccountMachineConnectorInputs raceInputs(int tcpPort, bool quic, std::shared_ptr<ChannelNotifier> channel) {
    AccountMachineConnectorInputs inputs;
    inputs.machineId = kMachineId;
    inputs.channel = std::move(channel);
    AccountMachineRouteInputs route;
    route.addresses = {"192.168.1.20"};
    route.sshPort = 22;
    route.sshUsername = sshd_->user();
    route.publicKey = machineKey_.publicKey;
    inputs.routeInputs = [route] { return std::optional(route); };
    inputs.knownDirectAddresses = [] { return std::vector<DirectAddressEntry>{}; };
    inputs.recordDirectAddress = [](std::string) {};
    inputs.probe = [tcpPort](std::string, int, Duration limit) {
      return probeReachable("127.0.0.1", tcpPort, limit);
    };
    inputs.sshConnector = std::make_shared<SshSessionConnector>(benchHostKeys(*sshd_));
    inputs.hostKey = [] { return AccountMachineHostKey{std::nullopt, kMachineId}; };
    inputs.endpointConnector = [clientKey = clientKey_](int socket, AppAuthEndpointTarget target,
                                                        CancellationToken cancel) {
      AppAuthClientRequest request;
      request.clientInstallationId = kClientId;
      request.clientKey = clientKey;
      request.targetInstallationId = target.installationId;
      request.targetKeyLine = target.keyLine;
      request.listenerEpoch = target.listenerEpoch;
      request.ingress = target.ingress;
      request.datagramConnectionId = target.datagramConnectionId;
      return authenticateAppAuthSocket(socket, std::move(request), std::move(cancel));
    };
    inputs.diagnostics = std::make_shared<ConnectionDiagnostics>();
    if (!quic) {
      inputs.quicDescriptor = [] { return std::optional<Json>(); };
      return inputs;
    }
    const std::string ticket(identity_.ticket.begin(), identity_.ticket.end());
    // The race takes the descriptor as verified; the signature only needs
    // its shape, since route presence checks it before the race.
    const Json descriptor =
        buildIrohPresenceDescriptor(kEpoch, kMachineId, identity_.nodeId,
                                    EventLoop::current().clock().now().millisecondsSinceEpoch(),
                                    [](std::string_view) { return std::string(64, 's'); }, ticket);
    inputs.quicDescriptor = [descriptor] { return std::optional(descriptor); };
    inputs.quicEnabled = [] { return true; };
    inputs.quicDisabledReason = [] { return std::optional<std::string>(); };
    inputs.quicActiveNow = [] { return true; };
    inputs.quicRuntimeStart = []() -> Task<void> { co_return; };
    inputs.quicTransport = [transport = transport_] { return transport; };
    return inputs;
  }

  // The loop first: the bridge's ports and the listener's sockets belong to
  // it, and they end before it.
  EventLoop loop_{std::make_shared<SystemClock>()};
  std::unique_ptr<test::SshdFixture> sshd_;
  std::unique_ptr<NativeIrohBridge> bridge_;
  std::shared_ptr<IrohTransport> transport_;
  DeviceKeyPair machineKey_ = generateEd25519KeyPair();
  DeviceKeyPair clientKey_ = generateEd25519KeyPair();
  std::shared_ptr<ReachableListenerHost> listener_;
  std::shared_ptr<IrohListenerEndpoint> endpoint_;
  IrohHostEndpointIdentity identity_;
  std::shared_ptr<ChannelNotifier> quicChannel_ = std::make_shared<ChannelNotifier>(std::nullopt);
  std::shared_ptr<ChannelNotifier> lanChannel_ = std::make_shared<ChannelNotifier>(std::nullopt);
  std::optional<AccountMachineConnector> quic_;
  std::optional<AccountMachineConnector> lan_;
};

// The machine and one session on each route, or none after reporting why not.
struct RoutePair {
  std::unique_ptr<QuicMachine> machine;
  std::shared_ptr<SshHandle> quic;
  std::shared_ptr<SshHandle> lan;

  ~RoutePair() {
    if (quic) closeHandle(machine->loop(), quic);
    if (lan) closeHandle(machine->loop(), lan);
  }
};

std::unique_ptr<RoutePair> startRoutes(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return nullptr;
  auto routes = std::make_unique<RoutePair>();
  try {
    routes->machine = std::make_unique<QuicMachine>(std::move(sshd));
    // LAN first: it pins the sshd's host key, which the QUIC login then meets.
    routes->lan = routes->machine->connectOverLan();
    routes->quic = routes->machine->connectOverQuic();
  } catch (const std::exception& error) {
    state.SkipWithError(describeError(error).c_str());
    return nullptr;
  }
  if (routes->machine->quicConnections() != 1) {
    state.SkipWithError("the QUIC session is not on the machine's endpoint");
    return nullptr;
  }
  return routes;
}

// A command round trip on the session over the route, alternating with
// the same command on the session over the LAN route.
void BM_QuicRouteCommandRoundTrip(benchmark::State& state) {
  auto routes = startRoutes(state);
  if (!routes) return;
  route_measures::commandRoundTrips(state, routes->machine->loop(), routes->quic, routes->lan);
}
BENCHMARK(BM_QuicRouteCommandRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(kCommandRuns)->UseManualTime();

// The file to a sink over the session on the route, alternating with the
// same download over the session on the LAN route.
void BM_QuicRouteDownload(benchmark::State& state) {
  auto routes = startRoutes(state);
  if (!routes) return;
  route_measures::downloads(state, routes->machine->loop(), routes->machine->sshd().home(), kDownloadBytes,
                            routes->quic, routes->lan, "QUIC");
}
BENCHMARK(BM_QuicRouteDownload)->Unit(benchmark::kMillisecond)->Iterations(kDownloadRuns)->UseManualTime();

}  // namespace
}  // namespace vessa::bench
