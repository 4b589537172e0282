// The host listener's QUIC side: its start and stop over the scripted
// stand-in library on the virtual clock (bounds, error texts, late and
// superseded endpoints, the accept stream's end, the admission of
// connections still in their handshake), and over the real library on
// loopback, a client that dials, proves itself and reaches a local echo
// server through the listener.
#include "services/connection/iroh_listener_endpoint.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/errors.h"
#include "platform/transport_bridge/native_iroh_bridge.h"
#include "services/connection/byte_socket_bridge.h"
#include "services/connection/iroh_bridge_transport.h"
#include "services/connection/iroh_socket_pump.h"
#include "services/reachable/app_auth_connect.h"
#include "support/echo_server.h"
#include "support/fake_iroh_library.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "support/real_iroh_library.h"
#include "test_paths.h"
#include "../../../transport/iroh_native_interface.h"

namespace vessa {
namespace {

using test::EchoServer;
using test::fake;
using test::Wire;
using Api = NativeIrohBridgeApi;
using Kind = IrohTransportErrorKind;

const DeviceKeyPair kListenerHostKey = ed25519KeyPairFromSeed(std::string(32, '\x51'), 1);
const DeviceKeyPair kListenerClientKey = ed25519KeyPairFromSeed(std::string(32, '\x52'), 2);
const std::string kListenerHostId = "host-q";
const std::string kListenerClientId = "client-q";
const std::string kHostNode = "h0stn0de";

std::string reply(const std::string& payload = {}) { return std::string(1, '\0') + payload; }
std::string okReply() { return reply(Wire().absent()); }
std::string endpointAt(uint64_t address) {
  return reply(Wire().present().handle(address).absent().num<uint16_t>(54001).num<uint64_t>(1).num<uint64_t>(1).u8(1));
}
std::string noEndpoint(std::optional<std::pair<int32_t, std::string>> failure) {
  Wire wire;
  wire.absent();
  if (failure) {
    wire.present().num<int32_t>(failure->first).text(failure->second);
  } else {
    wire.absent();
  }
  return reply(wire.num<uint16_t>(0).num<uint64_t>(0).num<uint64_t>(0).u8(0));
}
std::string identityReply() { return reply(Wire().present().text(kHostNode).text("ticket-text").absent()); }
std::string noIdentity(std::optional<std::pair<int32_t, std::string>> failure) {
  Wire wire;
  wire.absent();
  if (failure) {
    wire.present().num<int32_t>(failure->first).text(failure->second);
  } else {
    wire.absent();
  }
  return reply(wire);
}
std::string arrival(uint64_t address, const std::string& node) {
  return reply(Wire()
                   .present()
                   .handle(address)
                   .present()
                   .text(node)
                   .num<int32_t>(0)
                   .absent()
                   .num<uint64_t>(0)
                   .num<uint64_t>(0)
                   .num<uint64_t>(0));
}

// What an error says: the transport's kind, or that it is a time-out, and
// its message.
struct Said {
  std::optional<Kind> kind;
  bool timeout = false;
  std::string message;
};
Said said(const std::exception_ptr& error) {
  if (const auto* transport = errorAs<IrohTransportException>(error)) {
    return {transport->failure().kind, false, transport->failure().message};
  }
  return {std::nullopt, errorAs<TimeoutError>(error) != nullptr, errorMessage(error)};
}

// The running endpoints the listener told, "" for none.
struct ActiveLog {
  std::vector<std::string> told;
  std::shared_ptr<IrohEndpointHandle> last;
  void operator()(const std::optional<IrohRunningEndpoint>& running) {
    told.push_back(running ? running->nodeId : "");
    last = running ? running->endpoint : nullptr;
  }
};

class IrohListenerEndpointTest : public test::LoopTest {
 protected:
  void SetUp() override {
    fake().reset();
    bridge_ = std::make_unique<NativeIrohBridge>(std::vector<std::string>{fake().path});
    await(bridge_->initialize());
    transport_ = std::make_shared<IrohBridgeTransport>(&bridge_->api());
    listener_ = std::make_shared<ReachableListenerHost>(kListenerHostId, kListenerHostKey, [] { return 1; });
    active_ = std::make_shared<ActiveLog>();
    ended_.clear();
    IrohListenerEndpointOptions options;
    options.transport = transport_;
    options.onActiveChanged = [active = active_](std::optional<IrohRunningEndpoint> running) { (*active)(running); };
    options.onAcceptEnded = [this](std::exception_ptr error) { ended_.push_back(errorMessage(error)); };
    endpoint_ = IrohListenerEndpoint::create(listener_, std::move(options));
  }
  void TearDown() override {
    endpoint_.reset();
    advance(seconds(30));
  }

  Future<IrohHostEndpointIdentity> start(std::function<bool()> isCurrent = [] { return true; },
                                         std::function<void()> beforeIdentity = nullptr) {
    return endpoint_->startIrohEndpoint("epoch-1", std::move(isCurrent), std::move(beforeIdentity)).start();
  }
  void started() {
    fake().reply(Api::kStartEndpoint, endpointAt(0x1000));
    fake().reply(Api::kEndpointIdentity, identityReply());
    await(start());
  }

  int calls(int32_t function) {
    int count = 0;
    for (int32_t i = 0; i < fake().dispatchCount(); ++i) count += function == functionAt(i);
    return count;
  }
  int32_t functionAt(int32_t index) {
    int32_t function = 0, capacity = 0, used = 0;
    int64_t sink = 0;
    fake().dispatchInfo(index, &function, &sink, &capacity, &used);
    return function;
  }
  int32_t lastIndexOf(int32_t function) {
    for (int32_t i = fake().dispatchCount() - 1; i >= 0; --i) {
      if (functionAt(i) == function) return i;
    }
    ADD_FAILURE() << "no call of function " << function;
    return -1;
  }
  void post(int32_t function, const std::string& message) {
    int32_t f = 0, capacity = 0, used = 0;
    int64_t sink = 0;
    fake().dispatchInfo(lastIndexOf(function), &f, &sink, &capacity, &used);
    EXPECT_TRUE(fake().postTo(sink, message));
    runUntilIdle();
  }
  void answer(int32_t function, const std::string& message) {
    EXPECT_TRUE(fake().postTo(fake().dispatchReplyPort(lastIndexOf(function)), message));
    runUntilIdle();
  }

  std::unique_ptr<NativeIrohBridge> bridge_;
  std::shared_ptr<IrohTransport> transport_;
  std::shared_ptr<ReachableListenerHost> listener_;
  std::shared_ptr<ActiveLog> active_;
  std::vector<std::string> ended_;
  std::shared_ptr<IrohListenerEndpoint> endpoint_;
};

TEST_F(IrohListenerEndpointTest, a_start_binds_the_host_port_and_makes_the_endpoint_active_under_its_epoch) {
  fake().reply(Api::kStartEndpoint, endpointAt(0x1000));
  fake().reply(Api::kEndpointIdentity, identityReply());
  const auto identity = await(start());
  EXPECT_EQ(identity.nodeId, kHostNode);
  EXPECT_EQ(std::string(identity.ticket.begin(), identity.ticket.end()), "ticket-text");
  EXPECT_EQ(functionAt(0), Api::kStartEndpoint);
  EXPECT_EQ(calls(Api::kStartEndpoint), 1);
  int32_t f = 0, capacity = 0, used = 0;
  int64_t sink = 0;
  fake().dispatchInfo(0, &f, &sink, &capacity, &used);
  std::string startBytes(static_cast<std::size_t>(used), '\0');
  fake().dispatchBytes(0, reinterpret_cast<uint8_t*>(startBytes.data()), startBytes.size());
  EXPECT_NE(startBytes.find(Wire().num<uint32_t>(3000).num<uint16_t>(54001).out), std::string::npos)
      << "the default online wait and the host port";
  EXPECT_EQ(endpoint_->activeEpoch(), std::optional<std::string>("epoch-1"));
  EXPECT_EQ(active_->told, std::vector<std::string>{kHostNode});
  EXPECT_NE(active_->last, nullptr);
  EXPECT_EQ(calls(Api::kAcceptConnections), 1) << "accepting from the start";

  const Said again = said(failureOf(start()));
  EXPECT_EQ(again.message, "Iroh endpoint is already running");
  EXPECT_EQ(calls(Api::kStartEndpoint), 1) << "no second endpoint is started";

  // A stop lets the next start run.
  fake().reply(Api::kCloseEndpoint, okReply());
  run(endpoint_->stopIrohEndpoint(true));
  EXPECT_EQ(endpoint_->activeEpoch(), std::nullopt);
  EXPECT_EQ(active_->told, (std::vector<std::string>{kHostNode, ""}));
  EXPECT_EQ(calls(Api::kCloseEndpoint), 1) << "a retired endpoint without connections closes at once";
  EXPECT_EQ(endpoint_->retiredEndpointCount(), 0U);
  started();
  EXPECT_EQ(calls(Api::kStartEndpoint), 2);
  EXPECT_EQ(endpoint_->activeEpoch(), std::optional<std::string>("epoch-1"));
}

TEST_F(IrohListenerEndpointTest, a_failed_start_says_why_and_closes_whatever_endpoint_it_made) {
  using Failure = std::optional<std::pair<int32_t, std::string>>;
  struct Case {
    const char* name;
    std::optional<std::string> startReply;  // none: never answered in time
    std::optional<std::string> identityReply;  // none: never answered in time
    std::vector<bool> current;  // the answers of isCurrent, in turn
    std::optional<Kind> kind;
    bool timeout;
    std::string message;
    int identityReads;
    int beforeIdentityCalls;
    int endpointCloses;
  };
  const std::vector<Case> cases = {
      {"a start without a handle", noEndpoint(Failure{}), std::nullopt, {true}, Kind::unknown, false,
       "Iroh endpoint start failed.", 0, 0, 0},
      {"a start with the library's failure", noEndpoint(Failure{{6, "port taken"}}), std::nullopt, {true},
       Kind::udpBlocked, false, "port taken", 0, 0, 0},
      {"a start past the limit", std::nullopt, std::nullopt, {true}, std::nullopt, true,
       "Iroh endpoint start did not complete within 4000 ms", 0, 0, 1},
      {"superseded once started", endpointAt(0x1000), identityReply(), {false}, std::nullopt, false,
       "Iroh endpoint superseded", 0, 0, 1},
      {"superseded while the identity was read", endpointAt(0x1000), identityReply(), {true, false}, std::nullopt,
       false, "Iroh endpoint superseded", 1, 1, 1},
      {"no identity", endpointAt(0x1000), noIdentity(Failure{}), {true, true}, Kind::unknown, false,
       "Iroh endpoint identity failed.", 1, 1, 1},
      {"the identity's own failure", endpointAt(0x1000), noIdentity(Failure{{7, "endpoint gone"}}), {true, true},
       Kind::transportClosed, false, "endpoint gone", 1, 1, 1},
      {"an identity past the limit", endpointAt(0x1000), std::nullopt, {true, true}, std::nullopt, true,
       "Iroh endpoint identity did not complete within 4000 ms", 1, 1, 1},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.startReply) fake().reply(Api::kStartEndpoint, *c.startReply);
    if (c.identityReply) fake().reply(Api::kEndpointIdentity, *c.identityReply);
    fake().reply(Api::kCloseEndpoint, okReply());
    std::size_t asked = 0;
    int beforeIdentity = 0;
    const auto isCurrent = [&] { return c.current.at(std::min(asked++, c.current.size() - 1)); };
    const Said error = said(failureOf(start(isCurrent, [&] { ++beforeIdentity; })));
    EXPECT_EQ(error.kind, c.kind) << c.name << ": " << error.message;
    EXPECT_EQ(error.timeout, c.timeout) << c.name;
    EXPECT_EQ(error.message, c.message) << c.name;
    // An endpoint that comes after the limit is closed when it comes.
    if (!c.startReply) answer(Api::kStartEndpoint, endpointAt(0x1000));
    runUntilIdle();
    EXPECT_EQ(calls(Api::kEndpointIdentity), c.identityReads) << c.name;
    EXPECT_EQ(beforeIdentity, c.beforeIdentityCalls) << c.name;
    EXPECT_EQ(calls(Api::kCloseEndpoint), c.endpointCloses) << c.name;
    EXPECT_EQ(calls(Api::kAcceptConnections), 0) << c.name << ": nothing accepted";
    EXPECT_TRUE(active_->told.empty()) << c.name;
    EXPECT_EQ(endpoint_->activeEpoch(), std::nullopt) << c.name;
    // A failed start leaves nothing running.
    started();
    EXPECT_EQ(active_->told, std::vector<std::string>{kHostNode}) << c.name;
    TearDown();
  }
}

TEST_F(IrohListenerEndpointTest, the_end_of_the_active_accept_stream_retires_the_endpoint_and_is_told) {
  struct Case {
    const char* name;
    std::string streamMessage;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"the stream ends", std::string(1, '\x02'), "Iroh accept stream ended."},
      {"the stream fails", std::string(1, '\x01') + std::string(Wire().text("accept loop broke")), "accept loop broke"},
  };
  for (const auto& c : cases) {
    SetUp();
    started();
    fake().reply(Api::kCloseEndpoint, okReply());
    post(Api::kAcceptConnections, c.streamMessage);
    ASSERT_EQ(ended_.size(), 1U) << c.name;
    EXPECT_NE(ended_[0].find(c.told), std::string::npos) << c.name << ": " << ended_[0];
    EXPECT_EQ(active_->told, (std::vector<std::string>{kHostNode, ""})) << c.name;
    EXPECT_EQ(endpoint_->activeEpoch(), std::nullopt) << c.name;
    EXPECT_EQ(calls(Api::kCloseEndpoint), 1) << c.name << ": retired without connections, so closed";
    // The listener can start again at once, and a later stop tells nothing more.
    started();
    run(endpoint_->stopIrohEndpoint(true));
    EXPECT_EQ(ended_.size(), 1U) << c.name;
    TearDown();
  }
}

TEST_F(IrohListenerEndpointTest, connections_past_the_pending_limits_are_closed_before_anything_is_read) {
  struct Case {
    const char* name;
    std::vector<std::string> nodes;  // in arrival order
    std::size_t kept;
  };
  std::vector<std::string> sixteenThenOne;
  for (const std::string node : {"a", "b", "c", "d"}) {
    for (int i = 0; i < 4; ++i) sixteenThenOne.push_back(node);
  }
  sixteenThenOne.push_back("e");
  const std::vector<Case> cases = {
      {"the fifth from one node", {"a", "a", "a", "a", "a", "b"}, 5},
      {"the seventeenth in all", sixteenThenOne, 16},
  };
  for (const auto& c : cases) {
    SetUp();
    listener_->start();
    started();
    uint64_t address = 0x2000;
    for (const auto& node : c.nodes) post(Api::kAcceptConnections, arrival(address++, node));
    EXPECT_EQ(calls(Api::kCloseConnection), 1) << c.name << ": only the one past the limit";
    EXPECT_EQ(calls(Api::kConnectionEvents), static_cast<int>(c.kept)) << c.name << ": the others are being accepted";
    EXPECT_EQ(endpoint_->connectionCount(), c.kept) << c.name;
    TearDown();
  }
}

TEST_F(IrohListenerEndpointTest, connections_are_refused_while_the_listener_is_stopped_or_the_endpoint_retired) {
  started();
  post(Api::kAcceptConnections, arrival(0x2000, "a"));
  EXPECT_EQ(calls(Api::kCloseConnection), 1) << "the listener does not run";
  EXPECT_EQ(endpoint_->connectionCount(), 0U);
  listener_->start();
  post(Api::kAcceptConnections, arrival(0x2001, "a"));
  EXPECT_EQ(calls(Api::kCloseConnection), 1);
  EXPECT_EQ(endpoint_->connectionCount(), 1U);

  // With a connection on it the retired endpoint stays open.
  run(endpoint_->stopIrohEndpoint(true));
  EXPECT_EQ(calls(Api::kCloseEndpoint), 0);
  EXPECT_EQ(endpoint_->retiredEndpointCount(), 1U);
  EXPECT_EQ(endpoint_->connectionCount(), 1U);
  // The accept that never got a direct path ends the last connection.
  advance(seconds(30));
  EXPECT_EQ(endpoint_->connectionCount(), 0U);
  EXPECT_EQ(endpoint_->retiredEndpointCount(), 0U);
  EXPECT_EQ(calls(Api::kCloseEndpoint), 1);
}

// ---- the real library on loopback ----

class IrohListenerLoopbackTest : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::realIrohLibraryBuilt()) GTEST_SKIP() << "the transport library is not built: " << test::realIrohLibraryPath();
    await(test::RealIrohLibrary::initialize());
    transport_ = test::RealIrohLibrary::transport();
    echo_ = std::make_unique<EchoServer>();
    listener_ = std::make_shared<ReachableListenerHost>(kListenerHostId, kListenerHostKey,
                                                         [port = echo_->port()] { return port; }, seconds(60));
    listener_->start();
    listener_->setAuthorizedInstallations({{kListenerClientId, kListenerClientKey.publicKey}});
    active_ = std::make_shared<ActiveLog>();
    IrohListenerEndpointOptions options;
    options.transport = transport_;
    // Any port: a host of this machine may run on the fixed one.
    options.bindPort = 0;
    options.onActiveChanged = [active = active_](std::optional<IrohRunningEndpoint> running) { (*active)(running); };
    options.bindDatagram = [this](const std::shared_ptr<IrohSSHSocket>& socket, const std::string& id) {
      bound_.push_back(id);
      if (bindFailure_) throw StateError(*bindFailure_);
      socket->bindVideoDatagram(id);
      return std::function<void()>([this, id] { unregistered_.push_back(id); });
    };
    endpoint_ = IrohListenerEndpoint::create(listener_, std::move(options));
    identity_ = settle(endpoint_->startIrohEndpoint("ZXBvY2gtcQ", nullptr, nullptr).start());
    const auto client = settle(transport_->startEndpoint(0, 3000).start());
    if (!client.endpoint) throw StateError("no client endpoint");
    clientEndpoint_ = client.endpoint;
  }
  void TearDown() override {
    if (!endpoint_) return;
    for (int fd : clientFds_) ::close(fd);
    settle(endpoint_->stopIrohEndpoint(false).start());
    endpoint_.reset();
    settle(transport_->closeEndpoint(clientEndpoint_).start());
    listener_->stop();
    echo_.reset();
  }

  // The library answers from its own thread, in real time.
  bool waitFor(const std::function<bool()>& condition) {
    return test::runUntilRealTime(loop(), clock(), condition, std::chrono::seconds(20));
  }
  template <class T>
  T settle(Future<T> future) {
    if (!waitFor([&] { return future.isCompleted(); })) throw StateError("no answer in time");
    return future.value();
  }

  // A QUIC connection to the host's endpoint, pumped to a socket pair;
  // the client's end of the pair.
  int dialRaw() {
    auto socket = settle(IrohSSHSocket::dial(transport_, clientEndpoint_, identity_.nodeId, nullptr,
                                             IrohBytes(identity_.ticket.begin(), identity_.ticket.end()))
                             .start());
    auto bridge = ByteSocketBridge::open();
    const int fd = bridge->takeSshEnd();
    (void)pumpIrohSocket(socket, bridge);
    return fd;
  }
  // Dialled and through the handshake; the socket then carries the bytes
  // of the host's SSH server, the echo server here.
  int connect(std::optional<std::string> datagramConnectionId = std::nullopt) {
    const int raw = dialRaw();
    AppAuthClientRequest request;
    request.clientInstallationId = kListenerClientId;
    request.clientKey = kListenerClientKey;
    request.targetInstallationId = kListenerHostId;
    request.targetKeyLine = kListenerHostKey.publicKey;
    request.listenerEpoch = "ZXBvY2gtcQ";
    request.ingress = AppAuthIngress::iroh;
    request.datagramConnectionId = std::move(datagramConnectionId);
    const int fd = settle(authenticateAppAuthSocket(raw, request, {}).start());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    clientFds_.push_back(fd);
    return fd;
  }
  // Sends `text` and reads until as many bytes came back; what came.
  std::string echoed(int fd, const std::string& text) {
    EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    std::string got;
    waitFor([&] {
      char buffer[4096];
      const auto count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (count > 0) got.append(buffer, static_cast<std::size_t>(count));
      return got.size() >= text.size() || count == 0;
    });
    return got;
  }
  // Whether the stream of `fd` ends (or fails) within the wait.
  bool ends(int fd) {
    return waitFor([&] { return test::readFindsEnd(fd); });
  }
  void closeClient(int fd) {
    std::erase(clientFds_, fd);
    ::close(fd);
  }

  std::shared_ptr<IrohTransport> transport_;
  std::unique_ptr<EchoServer> echo_;
  std::shared_ptr<ReachableListenerHost> listener_;
  std::shared_ptr<ActiveLog> active_;
  std::shared_ptr<IrohListenerEndpoint> endpoint_;
  IrohHostEndpointIdentity identity_;
  std::shared_ptr<IrohEndpointHandle> clientEndpoint_;
  std::vector<int> clientFds_;
  std::vector<std::string> bound_;
  std::vector<std::string> unregistered_;
  std::optional<std::string> bindFailure_;
};

TEST_F(IrohListenerLoopbackTest, an_admitted_client_reaches_the_ssh_server_and_its_datagram_link_lives_as_long) {
  struct Case {
    const char* name;
    std::optional<std::string> datagramConnectionId;
    std::vector<std::string> bound;
  };
  const std::vector<Case> cases = {
      {"a hello without a datagram link", std::nullopt, {}},
      {"a hello naming its datagram link", "viewer-7", {"viewer-7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bound_.clear();
    unregistered_.clear();
    const int before = echo_->accepted();
    const int fd = connect(c.datagramConnectionId);
    EXPECT_EQ(echoed(fd, "SSH-2.0-over-quic\r\n"), "SSH-2.0-over-quic\r\n");
    std::string big;
    for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + i % 26);
    EXPECT_EQ(echoed(fd, big), big) << "more than one chunk each way";
    EXPECT_EQ(echo_->accepted(), before + 1);
    EXPECT_EQ(endpoint_->connectionCount(), 1U);
    EXPECT_EQ(bound_, c.bound);
    EXPECT_TRUE(unregistered_.empty()) << "registered while the connection runs";

    closeClient(fd);
    ASSERT_TRUE(waitFor([&] { return endpoint_->connectionCount() == 0; }));
    EXPECT_EQ(unregistered_, c.bound) << "unregistered once, when the connection ended";
  }
}

TEST_F(IrohListenerLoopbackTest, a_datagram_link_that_cannot_be_registered_fails_that_connection_only) {
  bindFailure_ = "Video datagram connection ID already registered";
  const int raw = dialRaw();
  AppAuthClientRequest request;
  request.clientInstallationId = kListenerClientId;
  request.clientKey = kListenerClientKey;
  request.targetInstallationId = kListenerHostId;
  request.targetKeyLine = kListenerHostKey.publicKey;
  request.listenerEpoch = "ZXBvY2gtcQ";
  request.ingress = AppAuthIngress::iroh;
  request.datagramConnectionId = "viewer-7";
  auto handshake = authenticateAppAuthSocket(raw, request, {}).start();
  ASSERT_TRUE(waitFor([&] { return handshake.isCompleted(); }));
  ASSERT_TRUE(handshake.hasError()) << "the host closes instead of answering";
  EXPECT_NE(errorMessage(handshake.error()).find("closed the connection"), std::string::npos)
      << errorMessage(handshake.error());
  EXPECT_EQ(bound_, std::vector<std::string>{"viewer-7"});
  EXPECT_EQ(echo_->accepted(), 0) << "the SSH server never sees it";
  ASSERT_TRUE(waitFor([&] { return endpoint_->connectionCount() == 0; }));
  EXPECT_TRUE(unregistered_.empty());

  bindFailure_.reset();
  const int fd = connect("viewer-8");
  EXPECT_EQ(echoed(fd, "next"), "next") << "the endpoint still serves";
}

TEST_F(IrohListenerLoopbackTest, a_stop_keeps_or_ends_the_piped_connections_as_asked) {
  struct Case {
    const char* name;
    bool preserveConnections;
  };
  for (const auto& c : {Case{"preserving", true}, Case{"not preserving", false}}) {
    SCOPED_TRACE(c.name);
    if (!endpoint_->activeEpoch()) {
      identity_ = settle(endpoint_->startIrohEndpoint("ZXBvY2gtcQ", nullptr, nullptr).start());
    }
    const int fd = connect();
    EXPECT_EQ(echoed(fd, "before"), "before");
    active_->told.clear();
    settle(endpoint_->stopIrohEndpoint(c.preserveConnections).start());
    EXPECT_EQ(endpoint_->activeEpoch(), std::nullopt);
    EXPECT_EQ(active_->told, std::vector<std::string>{""});
    if (c.preserveConnections) {
      EXPECT_EQ(endpoint_->retiredEndpointCount(), 1U) << "kept open for its connection";
      EXPECT_EQ(echoed(fd, "after"), "after") << "the connection goes on";
      closeClient(fd);
      ASSERT_TRUE(waitFor([&] { return endpoint_->connectionCount() == 0; }));
      EXPECT_TRUE(waitFor([&] { return endpoint_->retiredEndpointCount() == 0; }))
          << "closed after its last connection";
    } else {
      EXPECT_EQ(endpoint_->retiredEndpointCount(), 0U);
      EXPECT_TRUE(ends(fd)) << "the connection is destroyed";
      EXPECT_TRUE(waitFor([&] { return endpoint_->connectionCount() == 0; }));
      closeClient(fd);
    }
  }
}

TEST_F(IrohListenerLoopbackTest, the_fifth_connection_of_one_node_still_in_its_handshake_is_closed) {
  // One that proved itself no longer counts against its node.
  const int admitted = connect();
  EXPECT_EQ(echoed(admitted, "in"), "in");
  std::vector<int> waiting;
  for (std::size_t i = 0; i < kIrohPendingPerNode; ++i) waiting.push_back(dialRaw());
  ASSERT_TRUE(waitFor([&] { return endpoint_->connectionCount() == kIrohPendingPerNode + 1; }));
  const int fifth = dialRaw();
  EXPECT_TRUE(ends(fifth)) << "closed without a word";
  EXPECT_EQ(endpoint_->connectionCount(), kIrohPendingPerNode + 1);
  for (int fd : waiting) {
    char byte = 0;
    EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), -1) << "still waiting for its hello";
    ::close(fd);
  }
  ::close(fifth);
  closeClient(admitted);
  EXPECT_TRUE(waitFor([&] { return endpoint_->connectionCount() == 0; }));
}

}  // namespace
}  // namespace vessa
