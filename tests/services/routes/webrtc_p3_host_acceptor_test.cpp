/*
 * Feeds signals into a host acceptor and checks which offers turn into sockets, which are dropped,
 * and what is released when a negotiation fails or the acceptor closes. The fixture builds the
 * acceptor on callbacks that write into its own vectors, so a test delivers a signal, lets the
 * loop go idle, then reads the peers made, the diagnostics recorded, the sockets handed out and
 * the signals sent. A good offer is recorded, passes the sound check, gets a peer and an answer,
 * and counts as negotiating until its data channel opens. The time limits are crossed by advancing
 * the loop's clock.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "services/routes/webrtc_data_channel_socket.h"
#include "services/routes/webrtc_p3_host_acceptor.h"
#include "services/routes/webrtc_peer_session.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "scripted_webrtc_stack.h"

namespace vessa {
namespace {

using test::RecordingBus;
using test::ScriptedDataChannel;
using test::ScriptedPeer;

constexpr char kHost[] = "host-installation-1";
constexpr char kDevice[] = "phone-installation-1";
constexpr char kEpoch[] = "epoch-current-0001";

// One call of the acceptor's record callback. The calls are kept in order, so a test can check the
// sequence of stages as well as their contents.
struct Recorded {
  std::string hostKey;
  ConnectionDiagnosticResult result;
  ConnectionDiagnosticStage stage;
  DiagnosticRecord record;

  // A record without an error detail reads as an empty string, so it still takes a place in
  // details() and makes a list comparison fail there.
  std::string detail() const { return record.errorDetail.value_or(""); }
};

// With just a session id this is an offer from kDevice to kHost under kEpoch, which the acceptor
// takes. The later arguments let a test spoil the sender, the epoch or the receiver.
WebRtcP3Signal offer(std::string session, std::string from = kDevice, std::string epoch = kEpoch,
                     std::string to = kHost) {
  WebRtcP3Signal signal;
  signal.kind = WebRtcP3SignalKind::offer;
  signal.sessionId = std::move(session);
  signal.fromInstallationId = std::move(from);
  signal.toInstallationId = std::move(to);
  signal.endpointEpoch = std::move(epoch);
  signal.sdp = "v=0 offer";
  return signal;
}

class WebRtcP3HostAcceptorTest : public test::LoopTest {
 public:
  WebRtcP3HostAcceptorTest() { makeAcceptor(); }

  // Can be called again within a test: the acceptor and its subscription are replaced, while bus,
  // peers, records and incomings carry on, so peer indexes continue from the earlier acceptor.
  void makeAcceptor() {
    WebRtcP3HostAcceptorOptions options;
    options.createPeer = [this](WebRtcPeerConfiguration) -> Task<std::shared_ptr<WebRtcStackPeer>> {
      if (holdCreation) {
        // The future is taken out of the optional before the wait, because the test resets
        // holdCreation right after completing it, when this coroutine may not have resumed yet.
        const auto held = holdCreation->future();
        co_await held;
      }
      auto peer = std::make_shared<ScriptedPeer>();
      // Both settings are read when a peer is made, so a test has to set them before it delivers
      // the offer, and they apply to later peers too until they are reset.
      if (nextAnswerSdp) peer->answerSdp = *nextAnswerSdp;
      peer->failRemoteDescription = nextRemoteFailure;
      // The fixture shares ownership, so a test can still read the call counts of a peer that the
      // acceptor has let go.
      peers.push_back(peer);
      co_return peer;
    };
    // Reads the field at the time of the call. The acceptor is built before the test body runs, so
    // a copy taken here would miss a test that sets audio to false.
    options.ensureHostAudio = [this] { return Future<bool>::fromValue(audio); };
    options.record = [this](const std::string& hostKey, ConnectionDiagnosticResult result,
                            ConnectionDiagnosticStage stage, DiagnosticRecord record) {
      records.push_back(Recorded{hostKey, result, stage, std::move(record)});
    };
    acceptor = WebRtcP3HostAcceptor::create(
        kEpoch, kHost, [](const std::string& id) { return id != "stranger-installation"; }, bus.bus,
        std::move(options));
    // Listening comes before start(), so no socket can be handed out unheard.
    handedOut = acceptor->incoming().listen([this](const WebRtcP3Incoming& incoming) { incomings.push_back(incoming); });
    acceptor->start();
  }

  std::vector<std::string> details() const {
    std::vector<std::string> all;
    for (const auto& entry : records) all.push_back(entry.detail());
    return all;
  }
  // Opens the data channel of the peer created n-th.
  std::shared_ptr<ScriptedDataChannel> openChannelOf(std::size_t n) {
    // at() throws when the n-th peer was never made, so a missing negotiation fails the test at
    // this point.
    auto channel = peers.at(n)->announceChannel();
    channel->become(WebRtcDataChannelState::open);
    runUntilIdle();
    return channel;
  }

  RecordingBus bus;
  bool audio = true;
  // While this holds a completer, peer creation waits for it. Empty means that a peer is made
  // without waiting.
  std::optional<Completer<void>> holdCreation;
  // Unset keeps the scripted peer's own answer, which differs from an empty string: that one makes
  // an answer without SDP.
  std::optional<std::string> nextAnswerSdp;
  std::optional<std::string> nextRemoteFailure;
  std::vector<std::shared_ptr<ScriptedPeer>> peers;
  std::vector<Recorded> records;
  std::shared_ptr<WebRtcP3HostAcceptor> acceptor;
  StreamSubscription handedOut;
  std::vector<WebRtcP3Incoming> incomings;
};

TEST_F(WebRtcP3HostAcceptorTest, AnAuthorisedOfferIsAnsweredAndItsChannelHandedOutAsASocket) {
  // Capture starts ahead of the offer, since the line checked below is logged while the offer is
  // handled.
  test::LogCapture log;
  bus.deliver(offer("session-aaaaaaaa-1"));
  runUntilIdle();
  ASSERT_EQ(peers.size(), 1u);
  ASSERT_EQ(peers[0]->remoteDescriptions.size(), 1u);
  EXPECT_EQ(peers[0]->remoteDescriptions[0].type, "offer");
  ASSERT_EQ(peers[0]->localDescriptions.size(), 1u);
  const auto answers = bus.sentOf(WebRtcP3SignalKind::answer);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].sdp, "v=0 answer");
  EXPECT_EQ(answers[0].toInstallationId, kDevice);
  EXPECT_EQ(answers[0].fromInstallationId, kHost);
  EXPECT_EQ(answers[0].endpointEpoch, kEpoch);
  // Sending the answer does not end the negotiation; the session is counted until its channel
  // opens.
  EXPECT_EQ(acceptor->negotiatingSessions(), 1u);

  openChannelOf(0);
  ASSERT_EQ(incomings.size(), 1u);
  EXPECT_EQ(incomings[0].remoteInstallationId, kDevice);
  EXPECT_EQ(incomings[0].sessionId, "session-aaaaaaaa-1");
  EXPECT_EQ(acceptor->negotiatingSessions(), 0u);
  EXPECT_EQ(details(), (std::vector<std::string>{"webrtc:offer", "webrtc:answer", "webrtc:datachannel"}));
  for (const auto& entry : records) {
    EXPECT_EQ(entry.hostKey, kDevice);
    EXPECT_EQ(entry.result, ConnectionDiagnosticResult::reachable);
    EXPECT_EQ(entry.stage, ConnectionDiagnosticStage::probe);
    ASSERT_EQ(entry.record.candidates.size(), 1u);
    EXPECT_EQ(entry.record.candidates[0].routeClass, "iroh");
    EXPECT_EQ(entry.record.candidates[0].transport, "webrtc");
    // The epoch takes the place of the candidate's source, which ties a record to the endpoint
    // epoch it was made under.
    EXPECT_EQ(entry.record.candidates[0].source, kEpoch);
  }
  // Ids are logged by their first eight characters: "phone-installation-1" becomes "phone-in" and
  // "session-aaaaaaaa-1" becomes "session-".
  EXPECT_FALSE(log.linesContaining("webrtc-p3 host: webrtc:offer from=phone-in session=session-").empty());

  // The handed-out socket belongs to its taker: closing it ends the session
  // with a close signal.
  await(incomings[0].socket->close());
  runUntilIdle();
  EXPECT_EQ(bus.sentOf(WebRtcP3SignalKind::close).size(), 1u);
  EXPECT_EQ(peers[0]->disposeCalls, 1);
}

TEST_F(WebRtcP3HostAcceptorTest, OffersThatFailACheckAreDroppedWithTheirReasonAndNeverAnswered) {
  struct Case {
    WebRtcP3Signal signal;
    std::string detail;
  };
  // Each case has a sender of its own, because a second drop from one sender within the recording
  // interval is counted and not recorded, which would break the check for one record. The sender
  // of the epoch case passes the authorisation callback, so the epoch alone rejects it. The
  // reasons show eight characters of each value, such as "epoch-ol" for "epoch-older-0000".
  const std::vector<Case> cases = {
      {offer("s1", kDevice, kEpoch, "desktop-installation-9"),
       "webrtc:offerDropped=installation:desktop-!=host-ins"},
      {offer("s2", "laptop-installation", "epoch-older-0000"), "webrtc:offerDropped=epoch:epoch-ol!=epoch-cu"},
      {offer("s3", "stranger-installation"), "webrtc:offerDropped=unauthorized:stranger"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.detail);
    records.clear();
    bus.deliver(testCase.signal);
    runUntilIdle();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].detail(), testCase.detail);
    EXPECT_EQ(records[0].result, ConnectionDiagnosticResult::unsupported);
    EXPECT_EQ(records[0].hostKey, testCase.signal.fromInstallationId);
  }
  // The checks come before any peer is made, and the sender gets no signal about the drop.
  EXPECT_TRUE(peers.empty());
  EXPECT_TRUE(bus.sent->empty());
}

TEST_F(WebRtcP3HostAcceptorTest, ASendersDroppedOffersAreRecordedOncePerTenSecondsWithACount) {
  // The five session ids differ, so it is the sender that the limit goes by. The first drop is
  // recorded and the other four are counted; the other sender has a limit of its own and gets its
  // record at once.
  for (int i = 0; i < 5; ++i) bus.deliver(offer("old-" + std::to_string(i), kDevice, "epoch-older-0000"));
  bus.deliver(offer("other-sender", "laptop-installation", "epoch-older-0000"));
  runUntilIdle();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].hostKey, kDevice);
  EXPECT_EQ(records[1].hostKey, "laptop-installation");

  advance(kWebRtcOfferDropRecordInterval);
  bus.deliver(offer("old-5", kDevice, "epoch-older-0000"));
  runUntilIdle();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].detail(), "webrtc:offerDropped=epoch:epoch-ol!=epoch-cu");
  // Of kDevice's offers old-0 was recorded, old-1 to old-4 were left out, and old-5 is the first
  // after the interval, so its record carries 4.
  EXPECT_EQ(records[2].record.details.value("left_out", 0), 4);
}

TEST_F(WebRtcP3HostAcceptorTest, EightSessionsNegotiateAtOnceAndADuplicateIdIsIgnored) {
  for (int i = 0; i < 8; ++i) bus.deliver(offer("session-" + std::to_string(i)));
  runUntilIdle();
  EXPECT_EQ(acceptor->negotiatingSessions(), 8u);
  // This is the ninth session while eight negotiate. It is dropped and not queued: the peer count
  // stays at 8 even after a place becomes free below.
  bus.deliver(offer("session-8"));
  bus.deliver(offer("session-3"));
  runUntilIdle();
  EXPECT_EQ(peers.size(), 8u);
  EXPECT_EQ(bus.sentOf(WebRtcP3SignalKind::answer).size(), 8u);

  // Once one hands out its socket, a new offer is taken, but not its own
  // offer again: a second negotiation under its id would end the live one.
  openChannelOf(0);
  EXPECT_EQ(acceptor->negotiatingSessions(), 7u);
  // A place is free by now (7 of 8), so the id is the sole ground for ignoring this offer. It
  // shows that ids stay taken after their socket has been handed out.
  bus.deliver(offer("session-0"));
  runUntilIdle();
  EXPECT_EQ(peers.size(), 8u);
  bus.deliver(offer("session-9"));
  runUntilIdle();
  EXPECT_EQ(peers.size(), 9u);
  EXPECT_EQ(acceptor->negotiatingSessions(), 8u);
}

TEST_F(WebRtcP3HostAcceptorTest, AChannelThatNeverOpensFailsAfterTwelveSecondsWithACloseSignal) {
  bus.deliver(offer("session-never"));
  runUntilIdle();
  ASSERT_EQ(peers.size(), 1u);
  // The answer has gone out but no channel is announced. One millisecond past the limit makes sure
  // the timeout is due.
  advance(kWebRtcNegotiationStepLimit + milliseconds(1));
  runUntilIdle();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().result, ConnectionDiagnosticResult::failed);
  // rfind with position 0 matches at the start alone, so this is a prefix test, and the message
  // after the error's type stays open.
  EXPECT_EQ(records.back().detail().rfind("webrtc:acceptFailed=TimeoutError:", 0), 0u) << records.back().detail();
  EXPECT_EQ(bus.sentOf(WebRtcP3SignalKind::close).size(), 1u);
  EXPECT_EQ(peers[0]->disposeCalls, 1);
  EXPECT_EQ(acceptor->negotiatingSessions(), 0u);
  EXPECT_TRUE(incomings.empty());
}

TEST_F(WebRtcP3HostAcceptorTest, FailuresAfterTheSoundCheckReleaseWhatWasMadeAndAreRecorded) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers. They reach the
    // fixture through the argument, which works because its members are public.
    void (*setUp)(WebRtcP3HostAcceptorTest&);
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"an answer without SDP", [](WebRtcP3HostAcceptorTest& t) { t.nextAnswerSdp = ""; },
       "webrtc:acceptFailed=StateError:WebRTC answer did not contain SDP."},
      {"a refused offer description", [](WebRtcP3HostAcceptorTest& t) { t.nextRemoteFailure = "no such codec"; },
       "webrtc:acceptFailed=StateError:no such codec"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    records.clear();
    bus.sent->clear();
    testCase.setUp(*this);
    // The case name gives each session a new id, so the second offer is not ignored as a
    // duplicate.
    bus.deliver(offer(std::string("session-") + testCase.name));
    runUntilIdle();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().detail(), testCase.detail);
    EXPECT_EQ(bus.sentOf(WebRtcP3SignalKind::answer).size(), 0u);
    // The device gets a close although no answer was sent, so it need not wait for its own time
    // limit.
    EXPECT_EQ(bus.sentOf(WebRtcP3SignalKind::close).size(), 1u);
    EXPECT_EQ(peers.back()->disposeCalls, 1);
    // Without the reset the first case's empty answer would still be set on the second case's
    // peer.
    nextAnswerSdp.reset();
    nextRemoteFailure.reset();
  }
}

TEST_F(WebRtcP3HostAcceptorTest, WithoutASoundServerNoOfferIsAnswered) {
  audio = false;
  bus.deliver(offer("session-quiet"));
  runUntilIdle();
  // The offer is recorded before the sound server is asked for. The refusal follows as a second
  // record, and neither a peer nor a signal comes of it.
  EXPECT_EQ(details(), (std::vector<std::string>{"webrtc:offer", "webrtc:unavailable=linuxAudioBackend"}));
  EXPECT_EQ(records.back().result, ConnectionDiagnosticResult::unsupported);
  EXPECT_TRUE(peers.empty());
  EXPECT_TRUE(bus.sent->empty());
}

TEST_F(WebRtcP3HostAcceptorTest, ClosingDuringAnAcceptanceReleasesWhatComesAfter) {
  // A peer created after the close is closed at once.
  holdCreation.emplace();
  bus.deliver(offer("session-creating"));
  runUntilIdle();
  // Called while the peer factory is suspended. The result is awaited after the factory has been
  // released, since that release has to come from this same test body.
  auto closing = acceptor->close();
  holdCreation->complete();
  holdCreation.reset();
  await(closing);
  runUntilIdle();
  // The creation under way is not cut short: the peer still arrives, and the acceptor has to close
  // it because nobody else holds it for use.
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0]->closeCalls, 1);
  EXPECT_TRUE(bus.sentOf(WebRtcP3SignalKind::answer).empty());

  // A session whose channel opens after the close is closed, not handed out.
  makeAcceptor();
  bus.deliver(offer("session-opening"));
  runUntilIdle();
  ASSERT_EQ(peers.size(), 2u);
  // The channel is announced before the close and opens after it, so the opening meets a session
  // that is already ending.
  auto channel = peers[1]->announceChannel();
  (void)acceptor->close();
  channel->become(WebRtcDataChannelState::open);
  runUntilIdle();
  EXPECT_TRUE(incomings.empty());
  EXPECT_EQ(peers[1]->disposeCalls, 1);
  // The bus still holds what the first half of the test sent, so the count has a lower bound and
  // no exact value.
  EXPECT_GE(bus.sentOf(WebRtcP3SignalKind::close).size(), 1u);
}

TEST_F(WebRtcP3HostAcceptorTest, CandidatesBeforeTheSessionExistsAreNotSeenByIt) {
  auto candidate = offer("session-ice");
  candidate.kind = WebRtcP3SignalKind::ice;
  // Built from an offer to get matching ids and epoch; the description is removed so that the
  // signal carries a candidate alone.
  candidate.sdp.reset();
  candidate.candidate = "candidate:before-offer";
  candidate.sdpMLineIndex = 0;
  bus.deliver(candidate);
  runUntilIdle();
  bus.deliver(offer("session-ice"));
  runUntilIdle();
  candidate.candidate = "candidate:after-offer";
  bus.deliver(candidate);
  runUntilIdle();
  ASSERT_EQ(peers.size(), 1u);
  // The early candidate is dropped and not kept for later. Candidates are buffered by a session,
  // and none was listening when it came.
  EXPECT_EQ(peers[0]->addedCandidates, std::vector<std::string>{"candidate:after-offer"});
}

}  // namespace
}  // namespace vessa
