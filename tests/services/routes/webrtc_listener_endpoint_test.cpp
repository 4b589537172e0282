// The host listener's WebRTC side on loopback: a real acceptor over the
// scripted stack hands out the data channel of an offer, the test plays the
// offering device on the channel's far end, and the real listener runs the
// handshake and pipes the channel to a local echo server standing in for
// this computer's SSH server.
#include "services/routes/webrtc_listener_endpoint.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "domain/devices/device_keys.h"
#include "domain/reachable/app_auth_handshake.h"
#include "services/connection/byte_socket_bridge.h"
#include "services/reachable/app_auth_connect.h"
#include "services/reachable/reachable_listener_host.h"
#include "services/routes/webrtc_data_channel_socket.h"
#include "services/routes/webrtc_p3_host_acceptor.h"
#include "support/echo_server.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "scripted_webrtc_stack.h"

namespace vessa {
namespace {

using test::EchoServer;
using test::RecordingBus;
using test::ScriptedDataChannel;
using test::ScriptedPeer;

const DeviceKeyPair kListenerHostKey = ed25519KeyPairFromSeed(std::string(32, '\x51'), 1);
const DeviceKeyPair kListenerClientKey = ed25519KeyPairFromSeed(std::string(32, '\x52'), 2);
const DeviceKeyPair kOtherClientKey = ed25519KeyPairFromSeed(std::string(32, '\x53'), 3);
const std::string kListenerHostId = "host-q";
const std::string kListenerClientId = "client-q";
const std::string kOtherClientId = "client-r";
const std::string kEpoch = "d2VicnRjLWVwb2NoLTE";
const std::string kNextEpoch = "d2VicnRjLWVwb2NoLTI";

// One write at a time on the bridge, in the order the host sent.
Task<void> writeAfter(Future<void> previous, std::shared_ptr<ByteSocketBridge> bridge, std::string bytes) {
  co_await previous.settled();
  auto writing = bridge->write(std::move(bytes));
  co_await std::move(writing);
}

Task<void> endAfter(Future<void> previous, std::shared_ptr<ByteSocketBridge> bridge) {
  co_await previous.settled();
  bridge->closeWrite();
}

// The device's bytes reach the host in messages of the route's size, as a
// device's own socket sends them.
Task<void> deviceToChannel(std::shared_ptr<ByteSocketBridge> bridge, std::shared_ptr<ScriptedDataChannel> channel) {
  while (true) {
    auto reading = bridge->read();
    const std::optional<std::string> chunk = co_await std::move(reading);
    if (!chunk) co_return;
    for (std::size_t offset = 0; offset < chunk->size(); offset += kWebRtcMessageSize) {
      if (channel->currentState != WebRtcDataChannelState::open) co_return;
      channel->receive(chunk->substr(offset, kWebRtcMessageSize));
    }
  }
}

// The offering device's end of one data channel, as a socket: what the host
// sends on the channel comes out of it, what is written to it reaches the
// host, and the host's close of the channel is the end of its stream.
class DeviceEnd {
 public:
  explicit DeviceEnd(std::shared_ptr<ScriptedDataChannel> channel) : channel_(std::move(channel)) {
    auto link = link_;
    channel_->onSent = [link](const std::string& bytes) {
      link->writes = writeAfter(link->writes, link->bridge, bytes).start();
    };
    closeWatch_ = channel_->stateChanges().listen([link](const WebRtcDataChannelState& state) {
      if (state == WebRtcDataChannelState::closed) link->writes = endAfter(link->writes, link->bridge).start();
    });
    reading_ = deviceToChannel(link_->bridge, channel_).start();
  }
  ~DeviceEnd() {
    channel_->onSent = nullptr;
    // A write after the host's end fails; only the bytes before it matter.
    if (link_->writes.isCompleted() && link_->writes.hasError()) (void)link_->writes.error();
    link_->bridge->close();
    if (fd_ >= 0) ::close(fd_);
  }
  DeviceEnd(const DeviceEnd&) = delete;
  DeviceEnd& operator=(const DeviceEnd&) = delete;

  // The socket, which the caller owns from now on.
  int takeFd() { return std::exchange(fd_, -1); }
  const ScriptedDataChannel& channel() const { return *channel_; }

 private:
  struct Link {
    std::shared_ptr<ByteSocketBridge> bridge = ByteSocketBridge::open();
    Future<void> writes = Future<void>::fromValue();
  };

  std::shared_ptr<ScriptedDataChannel> channel_;
  std::shared_ptr<Link> link_ = std::make_shared<Link>();
  int fd_ = link_->bridge->takeSshEnd();
  StreamSubscription closeWatch_;
  Future<void> reading_ = Future<void>::fromValue();
};

class WebRtcListenerEndpointTest : public test::LoopTest {
 protected:
  void SetUp() override {
    echo_ = std::make_unique<EchoServer>();
    listener_ = std::make_shared<ReachableListenerHost>(kListenerHostId, kListenerHostKey,
                                                         [port = echo_->port()] { return port; }, seconds(60));
    listener_->start();
    listener_->setAuthorizedInstallations(
        {{kListenerClientId, kListenerClientKey.publicKey}, {kOtherClientId, kOtherClientKey.publicKey}});
    endpoint_ = WebRtcListenerEndpoint::create(listener_);
    settle(endpoint_->startWebRtcAcceptor(makeAcceptor(kEpoch)));
  }
  void TearDown() override {
    for (int fd : deviceFds_) ::close(fd);
    endpoint_.reset();
    devices_.clear();
    listener_->stop();
    runUntilIdle();
    echo_.reset();
  }

  // Answers the offers the listener authorises, as the app's acceptor does.
  std::shared_ptr<WebRtcP3HostAcceptor> makeAcceptor(const std::string& epoch) {
    WebRtcP3HostAcceptorOptions options;
    options.createPeer = [this](WebRtcPeerConfiguration) -> Task<std::shared_ptr<WebRtcStackPeer>> {
      auto peer = std::make_shared<ScriptedPeer>();
      peers_.push_back(peer);
      co_return peer;
    };
    options.ensureHostAudio = [] { return Future<bool>::fromValue(true); };
    return WebRtcP3HostAcceptor::create(
        epoch, kListenerHostId, [this](const std::string& id) { return listener_->isAuthorizedInstallation(id); },
        bus_.bus, std::move(options));
  }

  void deliverOffer(const std::string& session, const std::string& epoch) {
    WebRtcP3Signal signal;
    signal.kind = WebRtcP3SignalKind::offer;
    signal.sessionId = session;
    signal.fromInstallationId = kListenerClientId;
    signal.toInstallationId = kListenerHostId;
    signal.endpointEpoch = epoch;
    signal.sdp = "v=0 offer";
    bus_.deliver(signal);
    runUntilIdle();
  }
  // The client's offer under `epoch`, answered; the peer made for it.
  std::shared_ptr<ScriptedPeer> offer(const std::string& session, const std::string& epoch = kEpoch) {
    const auto before = peers_.size();
    deliverOffer(session, epoch);
    if (peers_.size() != before + 1 || bus_.sentOf(WebRtcP3SignalKind::answer).empty()) {
      throw StateError("the offer of " + session + " was not answered");
    }
    return peers_.back();
  }
  // The device's data channel on `peer`, opened; the device's end of it.
  DeviceEnd& open(const std::shared_ptr<ScriptedPeer>& peer) {
    auto channel = peer->announceChannel();
    devices_.push_back(std::make_unique<DeviceEnd>(channel));
    channel->become(WebRtcDataChannelState::open);
    runUntilIdle();
    return *devices_.back();
  }
  // The device's handshake over its end, proving itself as `client`.
  Future<int> prove(DeviceEnd& device, const std::string& client, const DeviceKeyPair& key, const std::string& epoch) {
    AppAuthClientRequest request;
    request.clientInstallationId = client;
    request.clientKey = key;
    request.targetInstallationId = kListenerHostId;
    request.targetKeyLine = kListenerHostKey.publicKey;
    request.listenerEpoch = epoch;
    request.ingress = AppAuthIngress::webRtc;
    return authenticateAppAuthSocket(device.takeFd(), request, {}).start();
  }
  // The admitted socket, non-blocking, which then carries the echo server's bytes.
  int admitted(Future<int> proving) {
    const int fd = settle(std::move(proving));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    deviceFds_.push_back(fd);
    return fd;
  }
  // The handshake's failure; none once it was admitted.
  std::exception_ptr refusal(Future<int> proving) {
    if (!waitFor([&] { return proving.isCompleted(); })) throw StateError("the handshake never ended");
    if (!proving.hasError()) {
      ::close(proving.value());
      return nullptr;
    }
    return proving.error();
  }
  // An offer, its channel and the sender's handshake under `epoch`.
  int connect(const std::string& session, const std::string& epoch = kEpoch) {
    auto& device = open(offer(session, epoch));
    return admitted(prove(device, kListenerClientId, kListenerClientKey, epoch));
  }

  // The handshake, the listener and the echo server answer in real time.
  bool waitFor(const std::function<bool()>& condition) {
    return test::runUntilRealTime(loop(), clock(), condition, std::chrono::seconds(20));
  }
  template <class T>
  T settle(Future<T> future) {
    if (!waitFor([&] { return future.isCompleted(); })) throw StateError("no answer in time");
    return future.value();
  }
  // Sends `text` while reading what comes back, until as many bytes came or
  // the stream ended; what came.
  std::string echoed(int fd, const std::string& text) {
    std::size_t written = 0;
    std::string got;
    waitFor([&] {
      if (written < text.size()) {
        const auto count = ::send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) written += static_cast<std::size_t>(count);
      }
      char buffer[65536];
      const auto count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (count > 0) got.append(buffer, static_cast<std::size_t>(count));
      const bool ended = count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
      return got.size() >= text.size() || ended;
    });
    return got;
  }
  // Whether the stream of `fd` ends (or fails) within the wait.
  bool ends(int fd) {
    return waitFor([&] { return test::readFindsEnd(fd); });
  }
  std::size_t closeSignalsOf(const std::string& session) const {
    std::size_t count = 0;
    for (const auto& signal : bus_.sentOf(WebRtcP3SignalKind::close)) count += signal.sessionId == session;
    return count;
  }

  std::unique_ptr<EchoServer> echo_;
  std::shared_ptr<ReachableListenerHost> listener_;
  std::shared_ptr<WebRtcListenerEndpoint> endpoint_;
  RecordingBus bus_;
  std::vector<std::shared_ptr<ScriptedPeer>> peers_;
  std::vector<std::unique_ptr<DeviceEnd>> devices_;
  std::vector<int> deviceFds_;
};

TEST_F(WebRtcListenerEndpointTest, the_offers_sender_proved_under_the_acceptors_epoch_reaches_the_ssh_server) {
  struct Case {
    const char* name;
    const char* session;
    bool acceptorsEpoch;
  };
  // Refused first, so the admitted case finds the one connection its own.
  const std::vector<Case> cases = {
      {"the listener's own epoch is stale over the channel", "session-stale", false},
      {"the acceptor's epoch is admitted", "session-admitted", true},
  };
  // Several messages each way; a period prime to the message size shows
  // messages out of order.
  std::string big(100000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = echo_->accepted();
    auto& device = open(offer(c.session));
    const std::string epoch = c.acceptorsEpoch ? kEpoch : listener_->epoch().value();
    auto proving = prove(device, kListenerClientId, kListenerClientKey, epoch);
    if (!c.acceptorsEpoch) {
      const auto error = refusal(proving);
      ASSERT_NE(error, nullptr) << "admitted";
      const auto* refused = errorAs<ReachableAdmissionError>(error);
      ASSERT_NE(refused, nullptr) << errorMessage(error);
      EXPECT_EQ(refused->reason(), AppAuthRefusal::staleEpoch);
      EXPECT_TRUE(waitFor([&] { return endpoint_->connections() == 0; })) << "the refused channel is forgotten";
      EXPECT_EQ(echo_->accepted(), before);
      continue;
    }
    const int fd = admitted(proving);
    EXPECT_EQ(echoed(fd, "SSH-2.0-over-webrtc\r\n"), "SSH-2.0-over-webrtc\r\n");
    EXPECT_EQ(echoed(fd, big), big);
    EXPECT_EQ(echo_->accepted(), before + 1);
    EXPECT_EQ(endpoint_->connections(), 1u);
  }
}

TEST_F(WebRtcListenerEndpointTest, a_device_proving_itself_as_another_installation_than_the_offers_sender_is_refused) {
  // Both are authorised; only the sender negotiated this channel.
  auto& device = open(offer("session-impostor"));
  EXPECT_NE(refusal(prove(device, kOtherClientId, kOtherClientKey, kEpoch)), nullptr) << "admitted";
  EXPECT_TRUE(waitFor([&] {
    return device.channel().currentState == WebRtcDataChannelState::closed && endpoint_->connections() == 0;
  })) << "the channel is closed and forgotten";
  EXPECT_EQ(closeSignalsOf("session-impostor"), 1u);
  EXPECT_EQ(echo_->accepted(), 0);
}

TEST_F(WebRtcListenerEndpointTest, a_channel_whose_sender_lost_its_authorisation_after_the_offer_is_destroyed) {
  auto peer = offer("session-revoked");
  listener_->setAuthorizedInstallations({{kOtherClientId, kOtherClientKey.publicKey}});
  auto& device = open(peer);
  EXPECT_NE(refusal(prove(device, kListenerClientId, kListenerClientKey, kEpoch)), nullptr) << "admitted";
  EXPECT_EQ(device.channel().currentState, WebRtcDataChannelState::closed);
  // A refusal from the listener would have been a message; the channel
  // never reached it.
  EXPECT_TRUE(device.channel().sent.empty());
  EXPECT_EQ(closeSignalsOf("session-revoked"), 1u);
  EXPECT_EQ(endpoint_->connections(), 0u);
  EXPECT_EQ(echo_->accepted(), 0);
}

TEST_F(WebRtcListenerEndpointTest, a_new_acceptor_keeps_the_channels_connections_and_a_stop_ends_them_all) {
  struct Case {
    const char* name;
    std::string session;
    // The next acceptor's epoch; none: a stop.
    std::optional<std::string> nextEpoch;
  };
  // In order on one listener: the stop also meets the connection the new
  // acceptor kept from the previous one.
  const std::vector<Case> cases = {
      {"a start with a new acceptor", "session-restart", kNextEpoch},
      {"a stop", "session-stop", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto previous = endpoint_->acceptor();
    ASSERT_NE(previous, nullptr);
    const std::string& session = c.session;
    const int fd = connect(session + "-piped", previous->endpointEpoch());
    EXPECT_EQ(echoed(fd, "before"), "before");
    (void)offer(session + "-negotiating", previous->endpointEpoch());
    ASSERT_EQ(previous->negotiatingSessions(), 1u);

    const auto next = c.nextEpoch ? makeAcceptor(*c.nextEpoch) : nullptr;
    settle(next ? endpoint_->startWebRtcAcceptor(next) : endpoint_->stopWebRtcAcceptor());
    EXPECT_TRUE(previous->isClosed());
    EXPECT_EQ(closeSignalsOf(session + "-negotiating"), 1u) << "the negotiating device is told";
    EXPECT_EQ(closeSignalsOf(session + "-piped"), next ? 0u : 1u) << "only a stop ends the piped session";
    EXPECT_EQ(endpoint_->acceptor(), next);
    if (next) {
      for (const int live : deviceFds_) EXPECT_EQ(echoed(live, "after"), "after");
      EXPECT_EQ(endpoint_->connections(), deviceFds_.size());
      const int taken = connect(session + "-next", *c.nextEpoch);
      EXPECT_EQ(echoed(taken, "next"), "next") << "the new acceptor's channels are taken in";
    } else {
      ASSERT_EQ(deviceFds_.size(), 3u);
      for (const int ended : deviceFds_) EXPECT_TRUE(ends(ended));
      EXPECT_EQ(endpoint_->connections(), 0u);
    }
  }
}

TEST_F(WebRtcListenerEndpointTest, an_acceptor_started_while_the_listener_is_stopped_is_closed_at_once) {
  const auto previous = endpoint_->acceptor();
  listener_->stop();
  const auto acceptor = makeAcceptor(kNextEpoch);
  settle(endpoint_->startWebRtcAcceptor(acceptor));
  EXPECT_TRUE(acceptor->isClosed());
  EXPECT_TRUE(previous->isClosed());
  EXPECT_EQ(endpoint_->acceptor(), nullptr);
  deliverOffer("session-no-listener", kNextEpoch);
  EXPECT_TRUE(peers_.empty()) << "no offer is answered";
}

}  // namespace
}  // namespace vessa
