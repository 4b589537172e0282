// The QUIC route in the race of a paired machine: its gate, and a real
// machine endpoint (the transport library on 127.0.0.1, the machine's
// listener and sshd) reached over it when no TCP route answers.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "domain/devices/device_keys.h"
#include "domain/routes/iroh_presence_descriptor.h"
#include "services/connection/account_machine_connector.h"
#include "services/connection/connection_diagnostics.h"
#include "services/connection/iroh_listener_endpoint.h"
#include "services/connection/iroh_ssh_socket.h"
#include "services/connection/reachability_probe.h"
#include "services/reachable/app_auth_connect.h"
#include "services/reachable/reachable_listener_host.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/closed_port.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "support/real_iroh_library.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::SshdFixture;

// The same id is used for the machine in the descriptor, the route inputs, the host config, the
// host key and the listener, so all sides of a connection agree on which machine is meant.
constexpr const char* kMachine = "machine-1";
constexpr const char* kClient = "client-1";

// A descriptor the race takes as verified; the signature's bytes only need
// the right shape here, since route presence checks it before the race.
Json descriptorFor(const std::string& nodeId, const std::string& ticket, const std::string& epoch) {
  return buildIrohPresenceDescriptor(
      epoch, kMachine, nodeId, EventLoop::current().clock().now().millisecondsSinceEpoch(),
      [](std::string_view) { return std::string(64, 's'); }, ticket);
}

class AccountMachineQuicRouteTest : public test::LoopTest {
 protected:
  // Fills in all inputs except the quic ones, which each test adds. It reads sshd_ and
  // diagnostics_ at the time of the call, so both must already hold what the test wants. With no
  // sshd_ the user name is a placeholder, enough for a connection that is refused before any
  // login.
  AccountMachineConnectorInputs baseInputs(int tcpPort) {
    AccountMachineConnectorInputs inputs;
    inputs.machineId = kMachine;
    inputs.channel = channel_;
    AccountMachineRouteInputs route;
    // This address is only what the race lists. The probe below drops the address and port it is
    // handed and goes to tcpPort on loopback, so tcpPort alone decides whether the TCP route
    // answers.
    route.addresses = {"192.168.1.20"};
    route.sshPort = 22;
    route.sshUsername = sshd_ ? sshd_->user() : "nobody";
    route.publicKey = machineKey_.publicKey;
    inputs.routeInputs = [route] { return std::optional(route); };
    inputs.probe = [tcpPort](std::string, int, Duration limit) {
      return probeReachable("127.0.0.1", tcpPort, limit);
    };
    // The host key files live in the test's own temporary directory, so no host remembered by
    // another test or by the user's account plays a part.
    inputs.sshConnector =
        std::make_shared<SshSessionConnector>(HostKeyFiles{dir_.path() / "known_hosts", dir_.path() / "app_hosts"});
    inputs.hostKey = [] { return AccountMachineHostKey{std::nullopt, kMachine}; };
    inputs.endpointConnector = [this](int socket, AppAuthEndpointTarget target, CancellationToken cancel) {
      // The target is recorded before the handshake starts, so dialled_ counts attempts, including
      // those that fail later. An empty dialled_ therefore proves that no handshake was begun.
      dialled_.push_back(target);
      AppAuthClientRequest request;
      request.clientInstallationId = kClient;
      request.clientKey = clientKey_;
      request.targetInstallationId = target.installationId;
      request.targetKeyLine = target.keyLine;
      request.listenerEpoch = target.listenerEpoch;
      request.ingress = target.ingress;
      // The id is passed on in the client's hello. The machine side reports the id it was given
      // through bindDatagram, which lets a test compare both ends.
      request.datagramConnectionId = target.datagramConnectionId;
      return authenticateAppAuthSocket(socket, std::move(request), std::move(cancel));
    };
    inputs.diagnostics = diagnostics_;
    return inputs;
  }

  HostConfig machineHost() const {
    HostConfig host;
    host.id = kMachine;
    host.name = "Studio";
    host.auth = HostAuth::key;
    return host;
  }

  // Starts one connect and drives the loop in real time until it completes, for up to 40 seconds,
  // since real sockets and processes are involved. A timeout is recorded as a test failure but
  // does not stop the caller, which still receives the unfinished future.
  Future<std::shared_ptr<SshHandle>> connectOnce(AccountMachineConnector& connector) {
    auto future = connector.connect(machineHost(), sshd_ ? sshd_->privateKey() : "").start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); }, std::chrono::seconds(40)));
    return future;
  }

  // The gate's reason, or none when the race recorded no gate.
  std::optional<std::string> gateReason() const {
    // The first gate event wins. A gate event without a reason gives an empty string, which stays
    // distinct from nullopt, the answer when there was no gate event.
    for (const auto& event : diagnostics_->snapshot()) {
      if (event.stage != ConnectionDiagnosticStage::gate) continue;
      return event.details.value("reason", std::string());
    }
    return std::nullopt;
  }
  bool listedQuicCandidate() const {
    for (const auto& event : diagnostics_->snapshot()) {
      if (event.stage != ConnectionDiagnosticStage::candidates) continue;
      for (const auto& candidate : event.candidates) {
        if (candidate.routeClass == "iroh") return true;
      }
    }
    return false;
  }

  test::TempDir dir_;
  // Stays null in the gate tests, which need no server. The helpers check for that before they use
  // it.
  std::unique_ptr<SshdFixture> sshd_;
  DeviceKeyPair machineKey_ = generateEd25519KeyPair();
  DeviceKeyPair clientKey_ = generateEd25519KeyPair();
  std::shared_ptr<ChannelNotifier> channel_ = std::make_shared<ChannelNotifier>(std::nullopt);
  std::shared_ptr<ConnectionDiagnostics> diagnostics_ = std::make_shared<ConnectionDiagnostics>();
  std::vector<AppAuthEndpointTarget> dialled_;
};

TEST_F(AccountMachineQuicRouteTest, the_gate_keeps_the_quic_candidate_out_and_says_why) {
  // The first three flags and disabledReason feed the quic inputs, and gate is the reason expected
  // in the diagnostics. For example, the detached app has enabled true and activeNow false, so
  // "inactive" must be recorded although disabledReason is empty.
  struct Case {
    const char* name;
    bool descriptor;
    bool readable;
    bool enabled;
    std::optional<std::string> disabledReason;
    bool activeNow;
    std::optional<std::string> gate;
  };
  const Case cases[] = {
      {"no descriptor: nothing to gate", false, true, true, std::nullopt, true, std::nullopt},
      {"the account does not grant the route", true, true, false, "account", true, "account"},
      {"the platform has no route", true, true, false, "platform", true, "platform"},
      {"the app is detached", true, true, true, std::nullopt, false, "inactive"},
      {"a descriptor out of shape", true, false, true, std::nullopt, true, "unreadable"},
  };
  const int refused = test::closedLoopbackPort();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh record, made before baseInputs copies the pointer. gateReason
    // returns the first gate event, so with a shared record the platform case would still read
    // "account" from the case before it.
    diagnostics_ = std::make_shared<ConnectionDiagnostics>();
    auto inputs = baseInputs(refused);
    Json descriptor = descriptorFor("node-1", "node-1@127.0.0.1:54001", "epoch-1");
    // The descriptor is otherwise well formed, so the missing signature field alone makes it
    // unreadable.
    if (!c.readable) descriptor.erase("signature");
    inputs.quicDescriptor = [c, descriptor]() -> std::optional<Json> {
      if (!c.descriptor) return std::nullopt;
      return descriptor;
    };
    inputs.quicEnabled = [c] { return c.enabled; };
    inputs.quicDisabledReason = [c] { return c.disabledReason; };
    inputs.quicActiveNow = [c] { return c.activeNow; };
    // The counter is captured by reference and declared before the connector, so it outlives the
    // connector that holds the callback.
    int runtimeStarts = 0;
    inputs.quicRuntimeStart = [&runtimeStarts]() -> Task<void> {
      ++runtimeStarts;
      co_return;
    };
    inputs.quicTransport = [] { return std::shared_ptr<IrohTransport>(); };
    AccountMachineConnector connector(std::move(inputs));
    auto connected = connectOnce(connector);
    EXPECT_TRUE(connected.hasError()) << "only a refused TCP route is left";
    EXPECT_EQ(gateReason(), c.gate);
    EXPECT_FALSE(listedQuicCandidate());
    EXPECT_EQ(runtimeStarts, 0) << "a gated route never starts the runtime";
  }
}

// The machine side: its listener in front of sshd, with the listener's QUIC
// endpoint on the real transport library.
class QuicMachineTest : public AccountMachineQuicRouteTest {
 protected:
  // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
  // possibly with endpoint_ and listener_ null.
  void SetUp() override {
    if (!test::realIrohLibraryBuilt()) GTEST_SKIP() << "the transport library is not built: " << test::realIrohLibraryPath();
    if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    // The library is initialised to completion before its transport is fetched, and this is why
    // quicRuntimeStart has nothing left to do in quicInputs.
    await(test::RealIrohLibrary::initialize());
    transport_ = test::RealIrohLibrary::transport();
    sshd_ = std::make_unique<SshdFixture>();
    const int sshPort = sshd_->port();
    listener_ = std::make_shared<ReachableListenerHost>(kMachine, machineKey_, [sshPort] { return sshPort; });
    listener_->start();
    // The listener is given the public half of clientKey_ under the same client id that baseInputs
    // puts in the request, so the handshake can prove an installation the machine knows.
    listener_->setAuthorizedInstallations({{kClient, clientKey_.publicKey}});
    IrohListenerEndpointOptions options;
    options.transport = transport_;
    options.bindPort = 0;
    // Records the id and returns an empty release function, so the tests see which link was bound
    // without any datagram traffic.
    options.bindDatagram = [this](const std::shared_ptr<IrohSSHSocket>&, const std::string& id) {
      bound_.push_back(id);
      return std::function<void()>([] {});
    };
    endpoint_ = IrohListenerEndpoint::create(listener_, std::move(options));
    // The endpoint starts under the same epoch that quicInputs writes into the descriptor. The two
    // must match, since the handshake binds the epoch.
    auto starting = endpoint_->startIrohEndpoint(kEpoch, [] { return true; }, [] {}).start();
    ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return starting.isCompleted(); },
                                       std::chrono::seconds(20)));
    ASSERT_FALSE(starting.hasError()) << describeError(starting.error());
    identity_ = starting.value();
  }
  // The endpoint was built on the listener, so it is stopped first, and the loop is driven for up
  // to 10 seconds to let that finish.
  void TearDown() override {
    if (endpoint_) {
      auto stopping = endpoint_->stopIrohEndpoint(false).start();
      test::runUntilRealTime(loop(), clock(), [&] { return stopping.isCompleted(); }, std::chrono::seconds(10));
    }
    if (listener_) listener_->stop();
  }

  // Opens every gate and describes the running endpoint, using the node id and ticket that SetUp
  // obtained. It therefore needs a completed SetUp.
  AccountMachineConnectorInputs quicInputs(int tcpPort) {
    auto inputs = baseInputs(tcpPort);
    const std::string ticket(identity_.ticket.begin(), identity_.ticket.end());
    const Json descriptor = descriptorFor(identity_.nodeId, ticket, kEpoch);
    inputs.quicDescriptor = [descriptor] { return std::optional(descriptor); };
    inputs.quicEnabled = [] { return true; };
    inputs.quicDisabledReason = [] { return std::optional<std::string>(); };
    inputs.quicActiveNow = [] { return true; };
    inputs.quicRuntimeStart = []() -> Task<void> { co_return; };
    inputs.quicTransport = [this] { return transport_; };
    return inputs;
  }

  static constexpr const char* kEpoch = "dmVzc2FsaW5rLWF1dGgtdjI6quic-route-test";
  std::shared_ptr<IrohTransport> transport_;
  std::shared_ptr<ReachableListenerHost> listener_;
  std::shared_ptr<IrohListenerEndpoint> endpoint_;
  IrohHostEndpointIdentity identity_;
  std::vector<std::string> bound_;
};

TEST_F(QuicMachineTest, with_no_tcp_route_the_machine_is_reached_over_quic_with_its_datagram_link) {
  // The closed port makes the TCP probe fail, which leaves QUIC as the only way to the machine.
  AccountMachineConnector connector(quicInputs(test::closedLoopbackPort()));
  auto connected = connectOnce(connector);
  ASSERT_FALSE(connected.hasError()) << describeError(connected.error());
  auto handle = connected.value();
  EXPECT_EQ(channel_->value(), ConnectionChannel::iroh);
  EXPECT_EQ(run(handle->run("echo over quic")), "over quic\n");

  ASSERT_EQ(dialled_.size(), 1u) << "only the QUIC candidate reached a listener";
  EXPECT_EQ(dialled_[0].ingress, AppAuthIngress::iroh);
  EXPECT_EQ(dialled_[0].listenerEpoch, kEpoch) << "the handshake binds the endpoint's epoch";
  // This is an assertion that ends the test, because the id is dereferenced in the comparisons
  // below.
  ASSERT_TRUE(dialled_[0].datagramConnectionId);
  ASSERT_TRUE(handle->videoDatagram()) << "a QUIC handle carries its connection's datagram link";
  EXPECT_EQ(handle->videoDatagram()->connectionId(), *dialled_[0].datagramConnectionId);
  EXPECT_EQ(bound_, std::vector<std::string>{*dialled_[0].datagramConnectionId})
      << "the machine bound its side under the id the hello named";

  // A bigger output crosses the socket pair and the stream intact.
  EXPECT_EQ(run(handle->run("head -c 300000 /dev/zero | tr '\\0' x | wc -c")), "300000\n");

  bool timed = false;
  for (const auto& event : diagnostics_->snapshot()) {
    // The presence of direct_us picks out the dial event to examine, and the other four timings
    // must then be in that same event. If several events match, the last one decides.
    if (event.stage == ConnectionDiagnosticStage::dial && event.details.contains("direct_us")) {
      timed = event.details.contains("bind_us") && event.details.contains("online_ready") &&
              event.details.contains("resolve_us") && event.details.contains("connect_us");
    }
  }
  EXPECT_TRUE(timed) << "the QUIC dial's diagnostic carries its timings";
  handle->close();
}

TEST_F(QuicMachineTest, a_tcp_route_that_answers_beats_quic) {
  // Here the probe reaches the real sshd port while the QUIC route is just as open as in the
  // previous test, so the lan result shows which route the race prefers.
  AccountMachineConnector connector(quicInputs(sshd_->port()));
  auto connected = connectOnce(connector);
  ASSERT_FALSE(connected.hasError()) << describeError(connected.error());
  EXPECT_EQ(channel_->value(), ConnectionChannel::lan);
  EXPECT_FALSE(connected.value()->videoDatagram()) << "only QUIC handles carry a datagram link";
  connected.value()->close();
}

TEST_F(QuicMachineTest, a_descriptor_naming_another_node_reaches_nothing) {
  auto inputs = quicInputs(test::closedLoopbackPort());
  const std::string ticket(identity_.ticket.begin(), identity_.ticket.end());
  std::string stranger = identity_.nodeId;
  // Swapping the last character, 'a' to 'b' and anything else to 'a', always yields a different id
  // of the same length.
  stranger.back() = stranger.back() == 'a' ? 'b' : 'a';
  // The ticket still belongs to the running endpoint, so the descriptor is wrong only in the node
  // it names.
  const Json descriptor = descriptorFor(stranger, ticket, kEpoch);
  inputs.quicDescriptor = [descriptor] { return std::optional(descriptor); };
  AccountMachineConnector connector(std::move(inputs));
  auto connected = connectOnce(connector);
  ASSERT_TRUE(connected.hasError());
  std::optional<ConnectionDiagnosticEvent> failure;
  for (const auto& event : diagnostics_->snapshot()) {
    // The emptiness check comes first because not every event lists candidates.
    const bool quic = !event.candidates.empty() && event.candidates[0].routeClass == "iroh";
    if (quic && event.result == ConnectionDiagnosticResult::failed) failure = event;
  }
  ASSERT_TRUE(failure) << "the QUIC candidate failed on its own";
  // Kind and detail are joined, with an empty string for a missing one, so the search finds the
  // word in either field and a failed check prints both.
  const std::string said = failure->errorKind.value_or("") + " " + failure->errorDetail.value_or("");
  EXPECT_NE(said.find("authRejected"), std::string::npos) << said;
  EXPECT_TRUE(dialled_.empty()) << "no handshake runs with a node that is not the one named";
}

}  // namespace
}  // namespace vessa
