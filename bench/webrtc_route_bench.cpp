// The WebRTC route to this computer's own SSH server, each figure beside its
// anchor from the same run on the same sshd. The host: its listener in front
// of the sshd, whose WebRTC acceptor answers on webrtcbin with no ICE
// servers, so the channel runs between this computer's own interfaces; the
// client: the tests' offerer on webrtcbin, whose data channel carries the
// app-auth handshake and then SSH. Both ends live in this process, their
// signals passed between two buses in memory. The anchor is the same SSH
// client on a TCP socket to the sshd, as the LAN route reaches it.
//
// Goals: a command round trip on an open session (`echo x`, median) within
// 2x the LAN route's; a 50 MiB download at 0.25x the LAN route's throughput
// or more.
//
// VESSA_WEBRTC_BENCH_FULL=1 moves 50 MiB five times and runs the command 200
// times on each route; the quick smoke run moves 4 MiB once and runs it 20
// times.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/base/errors.h"
#include "domain/devices/device_keys.h"
#include "domain/hosts/host_config.h"
#include "services/connection/reachability_probe.h"
#include "services/files/file_transfer_service.h"
#include "services/reachable/app_auth_connect.h"
#include "services/reachable/reachable_listener_host.h"
#include "services/routes/gst_webrtc_stack.h"
#include "services/routes/webrtc_listener_endpoint.h"
#include "services/routes/webrtc_p3_host_acceptor.h"
#include "services/routes/webrtc_p3_signal_bus.h"
#include "services/ssh/host_key_trust.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/webrtc_offerer/webrtc_offerer.h"
#include "support/webrtc_offerer/wired_signal_buses.h"
#include "bench_loop_wait.h"
#include "bench_sshd.h"
#include "bench_timing.h"
#include "route_bench_measures.h"

namespace vessa::bench {
namespace {

namespace fs = std::filesystem;

constexpr auto kCloseWait = std::chrono::seconds(10);
constexpr const char* kMachineId = "webrtc-bench-machine";
constexpr const char* kClientId = "webrtc-bench-client";
// Canonical unpadded base64url, as the listener's epochs are.
constexpr const char* kEpoch = "d2VicnRjLWJlbmNo";

bool fullRun() { return bench::switchedOn("VESSA_WEBRTC_BENCH_FULL"); }
const std::size_t kDownloadBytes = (fullRun() ? std::size_t{50} : std::size_t{4}) << 20;
const int kDownloadRuns = fullRun() ? 5 : 1;
const int kCommandRuns = fullRun() ? 200 : 20;

using bench::await;
using bench::closeHandle;
using bench::runUntil;

// The machine with its WebRTC acceptor up, and the client's two ways in.
// Both log in with the key the sshd authorises and pin its host key under
// the machine's id; the listener admits the client by its device key.
class WebRtcMachine {
 public:
  explicit WebRtcMachine(std::unique_ptr<test::SshdFixture> sshd)
      : sshd_(std::move(sshd)), connector_(benchHostKeys(*sshd_)) {
    try {
      start();
    } catch (...) {
      // No destructor runs for a half-built machine.
      shutDown();
      throw;
    }
  }
  ~WebRtcMachine() { shutDown(); }
  WebRtcMachine(const WebRtcMachine&) = delete;
  WebRtcMachine& operator=(const WebRtcMachine&) = delete;

  EventLoop& loop() { return loop_; }
  const test::SshdFixture& sshd() const { return *sshd_; }
  // Connections the listener took in over WebRTC and still carries: proof
  // that a session rides the data channel.
  std::size_t webRtcConnections() const { return endpoint_->connections(); }

  // The offer, the open channel, the handshake over it, then SSH over the
  // socket the handshake yields. Once per machine.
  std::shared_ptr<SshHandle> connectOverWebRtc() {
    offerer_ = std::make_unique<test::WebRtcTestOfferer>(kClientId, test::signallingOver(clientBus_));
    const test::WebRtcOfferOutcome outcome = await(loop_, offerer_->offer(kMachineId, kEpoch));
    if (!outcome.opened()) {
      throw std::runtime_error("the data channel did not open: " +
                               std::string(test::webRtcOfferFailureName(*outcome.failure)) + ": " + outcome.detail);
    }
    AppAuthClientRequest request;
    request.clientKey = clientKey_;
    request.targetKeyLine = machineKey_.publicKey;
    const int socket = await(loop_, offerer_->runHandshake(std::move(request)));
    return login(socket);
  }
  // SSH straight to the sshd on a TCP socket.
  std::shared_ptr<SshHandle> connectOverLan() {
    return login(await(loop_, probeReachable("127.0.0.1", sshd_->port(), seconds(5))));
  }

 private:
  // The listener in front of the sshd, the buses wired to each other, and
  // the acceptor started on the listener's WebRTC side.
  void start() {
    const int sshPort = sshd_->port();
    listener_ = std::make_shared<ReachableListenerHost>(kMachineId, machineKey_, [sshPort] { return sshPort; });
    listener_->start();
    listener_->setAuthorizedInstallations({{kClientId, clientKey_.publicKey}});
    hostBus_->attach(test::senderInto(clientBus_));
    clientBus_->attach(test::senderInto(hostBus_));
    endpoint_ = WebRtcListenerEndpoint::create(listener_);
    WebRtcP3HostAcceptorOptions options;
    options.createPeer = gstWebRtcPeerFactory();
    options.ensureHostAudio = [] { return Future<bool>::fromValue(true); };
    const std::weak_ptr<ReachableListenerHost> listener = listener_;
    auto isAuthorized = [listener](const std::string& id) {
      const auto alive = listener.lock();
      return alive && alive->isAuthorizedInstallation(id);
    };
    auto acceptor = WebRtcP3HostAcceptor::create(kEpoch, kMachineId, std::move(isAuthorized), hostBus_,
                                                 std::move(options));
    await(loop_, endpoint_->startWebRtcAcceptor(std::move(acceptor)));
  }

  // The offerer first, so the host hears its close; then the acceptor, the
  // connections that came over WebRTC and the listener.
  void shutDown() {
    try {
      if (offerer_) await(loop_, offerer_->close(), kCloseWait);
    } catch (const std::exception& error) {
      // The endpoint's teardown below closes the host's end regardless.
      std::fprintf(stderr, "the offerer did not close: %s\n", describeError(error).c_str());
    }
    offerer_.reset();
    try {
      if (endpoint_) await(loop_, endpoint_->stopWebRtcAcceptor(), kCloseWait);
    } catch (const std::exception& error) {
      // Only the rest of this process could miss the acceptor, and it ends with the benchmarks.
      std::fprintf(stderr, "the WebRTC acceptor did not stop: %s\n", describeError(error).c_str());
    }
    endpoint_.reset();
    if (listener_) listener_->stop();
    hostBus_->close();
    clientBus_->close();
    runUntil(loop_, [&] { return loop_.externalWork() == 0; }, kCloseWait);
  }

  std::shared_ptr<SshHandle> login(int socket) {
    HostConfig host;
    host.id = kMachineId;
    host.address = "127.0.0.1";
    host.port = sshd_->port();
    host.username = sshd_->user();
    host.auth = HostAuth::key;
    HostKeyCheck check;
    check.pinName = kMachineId;
    return await(loop_, connector_.connectOverSocket(socket, std::move(host), sshd_->privateKey(), std::move(check)));
  }

  // The loop first: the peers' pipelines, the listener's sockets and the
  // sessions belong to it, and they end before it.
  EventLoop loop_{std::make_shared<SystemClock>()};
  std::unique_ptr<test::SshdFixture> sshd_;
  SshSessionConnector connector_;
  DeviceKeyPair machineKey_ = generateEd25519KeyPair();
  DeviceKeyPair clientKey_ = generateEd25519KeyPair();
  std::shared_ptr<WebRtcP3SignalBus> hostBus_ = std::make_shared<WebRtcP3SignalBus>();
  std::shared_ptr<WebRtcP3SignalBus> clientBus_ = std::make_shared<WebRtcP3SignalBus>();
  std::shared_ptr<ReachableListenerHost> listener_;
  std::shared_ptr<WebRtcListenerEndpoint> endpoint_;
  std::unique_ptr<test::WebRtcTestOfferer> offerer_;
};

// The machine and one session on each route, or none after reporting why not.
struct RoutePair {
  std::unique_ptr<WebRtcMachine> machine;
  std::shared_ptr<SshHandle> webRtc;
  std::shared_ptr<SshHandle> lan;

  ~RoutePair() {
    if (webRtc) closeHandle(machine->loop(), webRtc);
    if (lan) closeHandle(machine->loop(), lan);
  }
};

std::unique_ptr<RoutePair> startRoutes(benchmark::State& state) {
  auto sshd = startSshd(state);
  if (!sshd) return nullptr;
  auto routes = std::make_unique<RoutePair>();
  try {
    routes->machine = std::make_unique<WebRtcMachine>(std::move(sshd));
    // LAN first: it pins the sshd's host key, which the WebRTC login then meets.
    routes->lan = routes->machine->connectOverLan();
    routes->webRtc = routes->machine->connectOverWebRtc();
  } catch (const std::exception& error) {
    state.SkipWithError(describeError(error).c_str());
    return nullptr;
  }
  if (routes->machine->webRtcConnections() != 1) {
    state.SkipWithError("the WebRTC session is not on the listener's WebRTC side");
    return nullptr;
  }
  return routes;
}

// A command round trip on the session over the route, alternating with
// the same command on the session over the LAN route.
void BM_WebRtcRouteCommandRoundTrip(benchmark::State& state) {
  auto routes = startRoutes(state);
  if (!routes) return;
  route_measures::commandRoundTrips(state, routes->machine->loop(), routes->webRtc, routes->lan);
}
BENCHMARK(BM_WebRtcRouteCommandRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(kCommandRuns)->UseManualTime();

// The file to a sink over the session on the route, alternating with the
// same download over the session on the LAN route.
void BM_WebRtcRouteDownload(benchmark::State& state) {
  auto routes = startRoutes(state);
  if (!routes) return;
  route_measures::downloads(state, routes->machine->loop(), routes->machine->sshd().home(), kDownloadBytes,
                            routes->webRtc, routes->lan, "WebRTC");
}
BENCHMARK(BM_WebRtcRouteDownload)->Unit(benchmark::kMillisecond)->Iterations(kDownloadRuns)->UseManualTime();

}  // namespace
}  // namespace vessa::bench
