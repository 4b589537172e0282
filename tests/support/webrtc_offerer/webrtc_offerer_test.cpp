/*
 * Runs the test offerer against an answering peer in the same process, each on a real webrtcbin,
 * with their two signal buses wired straight into each other instead of a backend. The fixture
 * builds a new pair for every round. A test sets the answerer's switches, makes an offer and then
 * drives the event loop until the awaited future completes. Signals cross the buses, while payload
 * bytes take the data channel, which a pump joins to a socket. Since everything shares one loop, a
 * test must not block on a socket whose bytes the loop itself has to move.
 */
#include "support/webrtc_offerer/webrtc_offerer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "domain/devices/device_keys.h"
#include "domain/reachable/app_auth_handshake.h"
#include "services/connection/byte_socket_bridge.h"
#include "services/reachable/reachable_listener_host.h"
#include "services/routes/webrtc_p3_signal_bus.h"
#include "support/echo_server.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "support/webrtc_offerer/offered_channel_pump.h"
#include "support/webrtc_offerer/webrtc_bin_peer.h"
#include "support/webrtc_offerer/wired_signal_buses.h"

namespace vessa::test {
namespace {

const std::string kOffererId = "offerer-installation";
const std::string kHostId = "host-installation";
const std::string kEpoch = "ZXBvY2gtdGVzdA";
// Fixed seeds give the same three key pairs on every run, and different seed bytes keep them
// distinct, which the refused handshakes depend on.
const DeviceKeyPair kOffererKey = ed25519KeyPairFromSeed(std::string(32, '\x61'), 1);
const DeviceKeyPair kHostKey = ed25519KeyPairFromSeed(std::string(32, '\x62'), 2);
const DeviceKeyPair kStrangerKey = ed25519KeyPairFromSeed(std::string(32, '\x63'), 3);

// The answering side on webrtcbin, the way the host answers: offers for its
// installation and epoch only, each session once, the other side's
// candidates added by line index and its own sent with a media id the
// offerer must not rely on.
class TestAnswerer : public std::enable_shared_from_this<TestAnswerer> {
 public:
  // Answers every offer with a close signal instead.
  bool closesOffers = false;
  // Adds none of the offerer's candidates: only its checks of the
  // answerer's own ones can then open the channel.
  bool ignoresCandidates = false;
  // Counts the offers that matched this host and epoch, repeats included; `heard` also keeps the
  // signals that did not match.
  int offersHeard = 0;
  std::vector<WebRtcP3Signal> heard;

  explicit TestAnswerer(std::shared_ptr<WebRtcP3SignalBus> bus) : bus_(std::move(bus)) {}

  // Kept out of the constructor because weak_from_this() is empty until a shared_ptr owns the
  // object. Call it before the offer is made, or the offer goes unheard.
  void listen() {
    const std::weak_ptr<TestAnswerer> weak = weak_from_this();
    subscription_ = bus_->signals().listen([weak](const WebRtcP3Signal& signal) {
      if (const auto self = weak.lock()) self->handle(signal);
    });
  }
  // Completes with the first channel that is really open. It stays pending when none opens, which
  // the failure test checks.
  Future<std::shared_ptr<WebRtcBinChannel>> channel() const { return channel_.future(); }
  bool closeHeard() const {
    return std::any_of(heard.begin(), heard.end(),
                       [](const WebRtcP3Signal& signal) { return signal.kind == WebRtcP3SignalKind::close; });
  }
  // Addressed from the last matching offer, so it has a session and a receiver only after one was
  // heard.
  void sendClose() { send(signalOf(WebRtcP3SignalKind::close)); }
  void stop() {
    subscription_.cancel();
    peer_.reset();
  }

 private:
  void handle(const WebRtcP3Signal& signal) {
    // Recorded ahead of the filter, so tests can check the order and addressing of everything that
    // arrived.
    heard.push_back(signal);
    if (signal.toInstallationId != kHostId || signal.endpointEpoch != kEpoch) return;
    if (signal.kind == WebRtcP3SignalKind::offer) {
      ++offersHeard;
      // Session and sender are taken before the branches below, because both the close signal and
      // the answer are addressed from them.
      session_ = signal.sessionId;
      remote_ = signal.fromInstallationId;
      if (closesOffers) {
        sendClose();
      } else if (!peer_) {
        spawn(answer(shared_from_this(), signal.sdp.value_or("")), "test answer");
      }
    } else if (signal.kind == WebRtcP3SignalKind::ice && peer_ && signal.sessionId == session_ && signal.candidate &&
               !ignoresCandidates) {
      // Placed by line index, with a missing index read as 0; the media id is not looked at.
      const WebRtcBinCandidate candidate{signal.sdpMLineIndex.value_or(0), *signal.candidate};
      if (remoteSet_) {
        peer_->addIceCandidate(candidate);
      } else {
        // Holds candidates that arrive while the peer exists but has no remote description to add
        // them to. One that comes ahead of the offer finds no peer and is recorded in `heard`
        // only.
        early_.push_back(candidate);
      }
    }
  }

  // Static with a shared_ptr parameter, so the coroutine frame keeps the answerer alive across its
  // awaits. Both listeners are attached before any description is set, so that no channel or
  // candidate is announced unheard.
  static Task<void> answer(std::shared_ptr<TestAnswerer> self, std::string offer) {
    self->peer_ = std::make_unique<WebRtcBinPeer>();
    // The answerer owns the peer and the subscriptions; a strong pointer in their callbacks would
    // let it keep itself alive.
    const std::weak_ptr<TestAnswerer> weak = self;
    self->channels_ = self->peer_->remoteChannels().listen([weak](const std::shared_ptr<WebRtcBinChannel>& channel) {
      channel->opened().onComplete([weak, channel] {
        // An opened() that completes is not taken as proof, so isOpen() is asked as well.
        // tryComplete lets a second channel pass without disturbing the first result.
        if (const auto answerer = weak.lock(); answerer && channel->isOpen()) answerer->channel_.tryComplete(channel);
      });
    });
    self->candidates_ = self->peer_->localCandidates().listen([weak](const WebRtcBinCandidate& candidate) {
      const auto answerer = weak.lock();
      if (!answerer) return;
      WebRtcP3Signal signal = answerer->signalOf(WebRtcP3SignalKind::ice);
      signal.candidate = candidate.candidate;
      signal.sdpMid = "not-the-offers-mid";
      signal.sdpMLineIndex = candidate.mLineIndex;
      answerer->send(std::move(signal));
    });
    auto applying = self->peer_->setRemoteDescription("offer", std::move(offer));
    co_await std::move(applying);
    // No await stands between setting this and emptying early_, so on the single loop a candidate
    // is either in the list already or added directly, and none is left behind.
    self->remoteSet_ = true;
    for (const auto& candidate : std::exchange(self->early_, {})) self->peer_->addIceCandidate(candidate);
    auto answering = self->peer_->createAnswer();
    const std::string sdp = co_await std::move(answering);
    // Setting the local description starts the gathering, so the answerer's candidates can go out
    // before the answer itself; the offerer has to cope with that order.
    auto describing = self->peer_->setLocalDescription("answer", sdp);
    co_await std::move(describing);
    WebRtcP3Signal reply = self->signalOf(WebRtcP3SignalKind::answer);
    reply.sdp = sdp;
    self->send(std::move(reply));
  }

  WebRtcP3Signal signalOf(WebRtcP3SignalKind kind) const {
    WebRtcP3Signal signal;
    signal.kind = kind;
    signal.sessionId = session_;
    signal.fromInstallationId = kHostId;
    signal.toInstallationId = remote_;
    signal.endpointEpoch = kEpoch;
    return signal;
  }
  // Not awaited: the callers are plain callbacks or go on at once, and the bus finishes the send
  // on the loop.
  void send(WebRtcP3Signal signal) { spawn(bus_->send(std::move(signal)), "test answer signal"); }

  std::shared_ptr<WebRtcP3SignalBus> bus_;
  StreamSubscription subscription_;
  StreamSubscription channels_;
  StreamSubscription candidates_;
  std::unique_ptr<WebRtcBinPeer> peer_;
  std::vector<WebRtcBinCandidate> early_;
  bool remoteSet_ = false;
  std::string session_;
  std::string remote_;
  Completer<std::shared_ptr<WebRtcBinChannel>> channel_;
};

// A blocking connect is fine here: the kernel completes it from the listen backlog, before the
// loop gets to accept. The caller owns the returned descriptor.
int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw StateError("could not connect to 127.0.0.1:" + std::to_string(port));
  }
  return fd;
}

// Letters repeat every 26 bytes, so size 28 ends in "zab". A lost 16 KiB piece still shows,
// because 16384 % 26 is 4 and everything after it is shifted by four letters.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

class WebRtcTestOffererTest : public LoopTest {
 protected:
  void SetUp() override { reset(); }
  // Also run by reset(), the first time with nothing built yet, hence the null check on the
  // answerer. The offerer goes first, while the answerer can still hear it.
  void TearDown() override {
    offerer_.reset();
    if (answerer_) answerer_->stop();
    for (const int fd : fds_) ::close(fd);
  }

  // A new offerer and answerer on buses wired to each other.
  void reset() {
    TearDown();
    // TearDown closes the descriptors but leaves their numbers in the list; closing them again
    // later could hit descriptors that have since been reused.
    fds_.clear();
    offererBus_ = std::make_shared<WebRtcP3SignalBus>();
    hostBus_ = std::make_shared<WebRtcP3SignalBus>();
    // Each bus sends into the other, so what one side sends is heard on the other side's stream.
    offererBus_->attach(senderInto(hostBus_));
    hostBus_->attach(senderInto(offererBus_));
    answerer_ = std::make_shared<TestAnswerer>(hostBus_);
    answerer_->listen();
    offerer_ = std::make_unique<WebRtcTestOfferer>(kOffererId, signallingOver(offererBus_));
  }

  // webrtcbin and the network answer in real time.
  bool waitFor(const std::function<bool()>& condition) {
    // False means that 30 seconds passed first. Limits given to an offer must stay below that, or
    // the wait ends before the offer's own failure.
    return runUntilRealTime(loop(), clock(), condition, std::chrono::seconds(30));
  }
  template <class T>
  T settle(Future<T> future) {
    if (!waitFor([&] { return future.isCompleted(); })) throw StateError("no outcome in time");
    return future.value();
  }
  WebRtcOfferOutcome offer(WebRtcOfferBehaviour behaviour = {}, const std::string& epoch = kEpoch) {
    return settle(offerer_->offer(kHostId, epoch, std::move(behaviour)).start());
  }
  // The answerer's end of the opened channel.
  std::shared_ptr<WebRtcBinChannel> openedPair(WebRtcOfferBehaviour behaviour = {}) {
    const WebRtcOfferOutcome outcome = offer(std::move(behaviour));
    // The message is evaluated only when the check fails, so an opened offer's empty failure is
    // not dereferenced.
    EXPECT_TRUE(outcome.opened()) << webRtcOfferFailureName(*outcome.failure) << ": " << outcome.detail;
    // The two ends open separately, so the offerer's success does not yet mean that the answerer
    // has its channel.
    return settle(answerer_->channel());
  }
  // Hands the descriptor to the fixture, which closes it at the next reset or teardown; the test
  // must not close it too.
  int owned(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  // Reads from `fd` until `size` bytes came or the stream ended.
  std::string readBytes(int fd, std::size_t size) {
    std::string got;
    waitFor([&] {
      char buffer[65536];
      // Must not block, since the loop that brings the bytes runs between these calls. An empty
      // socket gives -1 and another round, 0 is the end of the stream. A timeout returns what
      // came, and the caller's comparison then fails.
      const auto count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (count > 0) got.append(buffer, static_cast<std::size_t>(count));
      return got.size() >= size || count == 0;
    });
    return got;
  }

  std::shared_ptr<WebRtcP3SignalBus> offererBus_;
  std::shared_ptr<WebRtcP3SignalBus> hostBus_;
  std::shared_ptr<TestAnswerer> answerer_;
  std::unique_ptr<WebRtcTestOfferer> offerer_;
  std::vector<int> fds_;
};

TEST_F(WebRtcTestOffererTest, opens_the_ssh_channel_under_every_offering_behaviour) {
  struct Case {
    const char* name;
    WebRtcOfferBehaviour behaviour;
    bool hostIgnoresCandidates;
    int offers;
    WebRtcP3SignalKind firstHeard;
  };
  WebRtcOfferBehaviour iceFirst;
  iceFirst.candidatesBeforeOffer = true;
  WebRtcOfferBehaviour repeated;
  repeated.repeatOffer = true;
  WebRtcOfferBehaviour named;
  named.sessionId = "a-given-session";
  const std::vector<Case> cases = {
      {"as an app offers", {}, false, 1, WebRtcP3SignalKind::offer},
      {"only the host's candidates applied", {}, true, 1, WebRtcP3SignalKind::offer},
      {"candidates before the offer", iceFirst, false, 1, WebRtcP3SignalKind::ice},
      {"the offer twice", repeated, false, 2, WebRtcP3SignalKind::offer},
      {"a given session id", named, false, 1, WebRtcP3SignalKind::offer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // Set after reset(), which replaces the answerer and with it every switch.
    answerer_->ignoresCandidates = c.hostIgnoresCandidates;
    const WebRtcOfferOutcome outcome = offer(c.behaviour);
    ASSERT_TRUE(outcome.opened()) << webRtcOfferFailureName(*outcome.failure) << ": " << outcome.detail;
    if (c.behaviour.sessionId) {
      EXPECT_EQ(outcome.sessionId, *c.behaviour.sessionId);
    }
    const auto channel = settle(answerer_->channel());
    EXPECT_EQ(channel->label(), "ssh");
    EXPECT_TRUE(channel->ordered());
    EXPECT_EQ(answerer_->offersHeard, c.offers);
    ASSERT_FALSE(answerer_->heard.empty());
    // With candidates sent first, this sees one that the answerer recorded before it had any
    // session.
    EXPECT_EQ(answerer_->heard.front().kind, c.firstHeard);
    for (const auto& signal : answerer_->heard) {
      EXPECT_EQ(signal.sessionId, outcome.sessionId);
      EXPECT_EQ(signal.fromInstallationId, kOffererId);
      EXPECT_EQ(signal.toInstallationId, kHostId);
      EXPECT_EQ(signal.endpointEpoch, kEpoch);
      if (signal.kind == WebRtcP3SignalKind::ice) {
        EXPECT_FALSE(signal.sdpMid);
        EXPECT_EQ(signal.sdpMLineIndex, 0);
      }
    }
  }
}

TEST_F(WebRtcTestOffererTest, an_offer_that_cannot_open_says_why) {
  struct Case {
    const char* name;
    std::string epoch;
    bool hostCloses;
    bool withholdCandidates;
    bool noSender;
    WebRtcOfferFailure failure;
  };
  // The first case runs into the answer limit because the answerer ignores a foreign epoch without
  // a reply. The third does get its answer, and so fails at the open limit instead.
  const std::vector<Case> cases = {
      {"another epoch than the host's", "ZXBvY2gtb2xk", false, false, false, WebRtcOfferFailure::noAnswer},
      {"the host closes the session", kEpoch, true, false, false, WebRtcOfferFailure::closedByHost},
      {"no candidate on either side", kEpoch, false, true, false, WebRtcOfferFailure::notOpened},
      {"no channel to signal on", kEpoch, false, false, true, WebRtcOfferFailure::signalRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    answerer_->closesOffers = c.hostCloses;
    if (c.noSender) offererBus_->close();
    WebRtcOfferBehaviour behaviour;
    behaviour.withholdCandidates = c.withholdCandidates;
    // Two of the cases end only by running out of time, so the limits are short; even added up, 7
    // seconds, they stay well under the fixture's 30.
    behaviour.answerLimit = seconds(3);
    behaviour.openLimit = seconds(4);
    const WebRtcOfferOutcome outcome = offer(behaviour, c.epoch);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(*outcome.failure, c.failure) << outcome.detail;
    EXPECT_FALSE(answerer_->channel().isCompleted());
  }
}

TEST_F(WebRtcTestOffererTest, carries_socket_bytes_both_ways_in_messages_of_at_most_16_kib) {
  for (const bool text : {false, true}) {
    SCOPED_TRACE(text ? "text messages" : "binary messages");
    reset();
    const auto hostChannel = openedPair();
    // Subscribed before the pump starts, so the first message cannot slip past.
    StreamIterator<WebRtcBinMessage> arriving(hostChannel->messages());
    auto bridge = ByteSocketBridge::open();
    const int fd = owned(bridge->takeSshEnd());
    (void)pumpOfferedChannel(offerer_->channel(), bridge, text);
    // Around the limit: one byte more needs a second message, and 100000 bytes need at least seven
    // of 16 KiB, as six carry 98304.
    const std::vector<std::size_t> sizes = {1, kOfferedMessageBytes, kOfferedMessageBytes + 1, 100000};
    for (const std::size_t size : sizes) {
      SCOPED_TRACE(size);
      const std::string sent = pattern(size);
      // The loop stands still during this call, so the socket buffer has to take the whole size at
      // once.
      ASSERT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
      std::string received;
      // Only the joined bytes and the upper limit are checked; how many messages a size is split
      // into is left open.
      while (received.size() < size) {
        ASSERT_TRUE(settle(arriving.moveNext().start()));
        const WebRtcBinMessage& message = arriving.current();
        EXPECT_LE(message.bytes.size(), kOfferedMessageBytes);
        EXPECT_EQ(message.text, text);
        received += message.bytes;
      }
      EXPECT_EQ(received, sent);
    }
    const std::vector<std::string> replies = {"pong", pattern(kOfferedMessageBytes), "end"};
    // Binary in both rounds, as the text setting concerns what the offerer sends. On the socket
    // the three replies run together in order, without message borders.
    for (const auto& reply : replies) hostChannel->send(WebRtcBinMessage{reply, false});
    EXPECT_EQ(readBytes(fd, 4 + kOfferedMessageBytes + 3), "pong" + pattern(kOfferedMessageBytes) + "end");
  }
}

TEST_F(WebRtcTestOffererTest, the_handshake_reaches_the_hosts_ssh_server_only_with_the_listed_keys) {
  struct Case {
    const char* name;
    DeviceKeyPair clientKey;
    std::string hostKeyLine;
    std::optional<AppAuthRefusal> refusal;
  };
  // The second case signs with a key the host does not list for this device; in the third the
  // client expects a key the host does not hold.
  const std::vector<Case> cases = {
      {"the device key the account lists", kOffererKey, kHostKey.publicKey, std::nullopt},
      {"a proof under another key", kStrangerKey, kHostKey.publicKey, AppAuthRefusal::badProof},
      {"a host proving another key", kOffererKey, kStrangerKey.publicKey, AppAuthRefusal::badProof},
  };
  EchoServer echo;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    auto listener =
        std::make_shared<ReachableListenerHost>(kHostId, kHostKey, [port = echo.port()] { return port; }, seconds(20));
    listener->start();
    listener->setAuthorizedInstallations({{kOffererId, kOffererKey.publicKey}});
    const auto hostChannel = openedPair();
    auto hostBridge = ByteSocketBridge::open();
    (void)pumpOfferedChannel(hostChannel, hostBridge, false);
    ListenerIngressOptions ingress;
    ingress.epoch = kEpoch;
    // This end goes to the listener, so it is not put among the fixture's descriptors.
    listener->acceptConnection(hostBridge->takeSshEnd(), AppAuthIngress::webRtc, "webrtc-test", std::move(ingress));

    AppAuthClientRequest request;
    request.clientKey = c.clientKey;
    request.targetKeyLine = c.hostKeyLine;
    auto handshake = offerer_->runHandshake(request).start();
    // Waits without settle(), because a refused handshake completes with an error that is
    // inspected below.
    waitFor([&] { return handshake.isCompleted(); });
    ASSERT_TRUE(handshake.isCompleted());
    if (c.refusal) {
      const std::exception_ptr failure = handshake.error();
      const auto* refused = errorAs<ReachableAdmissionError>(failure);
      ASSERT_NE(refused, nullptr) << describeError(failure);
      EXPECT_EQ(refused->reason(), *c.refusal);
    } else {
      const int port = offerer_->exposeOnLoopback(handshake.value());
      const int client = owned(connectLoopback(port));
      // 26 bytes of greeting and 50000 of pattern, more than one channel message can hold, go
      // through the loopback port and the channel to the echo server and back.
      const std::string hello = "SSH-2.0-over-the-channel\r\n" + pattern(50000);
      ASSERT_EQ(::send(client, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
      EXPECT_EQ(readBytes(client, hello.size()), hello);
    }
    // Ends the offering side while this round's listener still exists; the next reset() then finds
    // no offerer to drop.
    offerer_.reset();
    listener->stop();
  }
}

TEST_F(WebRtcTestOffererTest, a_close_of_either_side_ends_the_channel_on_both) {
  for (const bool offererCloses : {true, false}) {
    SCOPED_TRACE(offererCloses ? "the offerer closes" : "the host closes");
    reset();
    const auto hostChannel = openedPair();
    // Taken before the close, so its closed() can be awaited whatever the offerer does with its
    // own reference.
    const auto offeredChannel = offerer_->channel();
    if (offererCloses) {
      settle(offerer_->close().start());
      // Not waited for: the signal must have arrived by the time close() completes.
      EXPECT_TRUE(answerer_->closeHeard());
    } else {
      // The host sends just the signal and leaves its channel alone, so the offerer's reaction has
      // to bring both ends down.
      answerer_->sendClose();
      settle(offerer_->closedByHost());
    }
    settle(hostChannel->closed());
    settle(offeredChannel->closed());
  }
}

}  // namespace
}  // namespace vessa::test
