/*
 * Tests a single peer session as the host sees it, between a scripted peer and a recording signal
 * bus. Signals delivered as if from the device pass through the session into the peer, while the
 * peer's own candidates and the session's close come out on the bus. The session has to listen
 * before a test delivers anything, which the fixture's constructor takes care of. The last test
 * stands apart and covers the time limit on creating a peer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "services/routes/webrtc_peer_session.h"
#include "support/loop_test.h"
#include "scripted_webrtc_stack.h"

namespace vessa {
namespace {

using test::RecordingBus;
using test::ScriptedPeer;

constexpr char kHost[] = "host-installation";
constexpr char kDevice[] = "phone-installation";
constexpr char kEpoch[] = "epoch-now";
constexpr char kSession[] = "session-0001";

// Matches the fixture's session in all four fields that a signal is checked by, so a test spoils
// just the one it is about.
WebRtcP3Signal fromDevice(WebRtcP3SignalKind kind) {
  WebRtcP3Signal signal;
  signal.kind = kind;
  signal.sessionId = kSession;
  signal.fromInstallationId = kDevice;
  signal.toInstallationId = kHost;
  signal.endpointEpoch = kEpoch;
  return signal;
}
WebRtcP3Signal ice(std::string candidate) {
  auto signal = fromDevice(WebRtcP3SignalKind::ice);
  signal.candidate = std::move(candidate);
  signal.sdpMid = "0";
  signal.sdpMLineIndex = 0;
  return signal;
}
WebRtcP3Signal answer(std::string sdp) {
  auto signal = fromDevice(WebRtcP3SignalKind::answer);
  signal.sdp = std::move(sdp);
  return signal;
}

class WebRtcPeerSessionTest : public test::LoopTest {
 public:
  WebRtcPeerSessionTest() {
    // The host is the local side and the device the remote one. The callback counts its calls, so
    // a test can tell one closing from two.
    session = WebRtcPeerSession::create(peer, bus.bus, kSession, kHost, kDevice, kEpoch, [this] { ++closedCalls; });
    session->listen();
    session->receiveDataChannels();
  }

  // A public way to run the loop, for the case lambdas that get the fixture as an argument.
  void settle() { runUntilIdle(); }

  RecordingBus bus;
  // Made by its initialiser, so it exists when the constructor body passes it to the session.
  std::shared_ptr<ScriptedPeer> peer = std::make_shared<ScriptedPeer>();
  std::shared_ptr<WebRtcPeerSession> session;
  int closedCalls = 0;
};

TEST_F(WebRtcPeerSessionTest, CandidatesThatCameBeforeTheRemoteDescriptionFollowItInArrivalOrder) {
  bus.deliver(ice("candidate:a"));
  bus.deliver(ice("candidate:b"));
  runUntilIdle();
  // Both candidates wait in the session, because the peer has no remote description yet to apply
  // them to.
  EXPECT_TRUE(peer->addedCandidates.empty());

  run(session->setRemoteDescription(WebRtcSessionDescription{"offer", "v=0 offer"}));
  // Comes after the description and needs no waiting. The order a, b, c shows that the waiting
  // ones were passed on first.
  bus.deliver(ice("candidate:c"));
  runUntilIdle();
  EXPECT_EQ(peer->addedCandidates, (std::vector<std::string>{"candidate:a", "candidate:b", "candidate:c"}));
  ASSERT_EQ(peer->remoteDescriptions.size(), 1u);
  EXPECT_EQ(peer->remoteDescriptions[0].type, "offer");
}

TEST_F(WebRtcPeerSessionTest, OnlyTheFirstAnswerIsApplied) {
  bus.deliver(answer("v=0 first"));
  runUntilIdle();
  bus.deliver(answer("v=0 second"));
  runUntilIdle();
  // A second description would show up as a second entry here; the later answer is ignored without
  // closing the session.
  ASSERT_EQ(peer->remoteDescriptions.size(), 1u);
  EXPECT_EQ(peer->remoteDescriptions[0].type, "answer");
  EXPECT_EQ(peer->remoteDescriptions[0].sdp, "v=0 first");
}

TEST_F(WebRtcPeerSessionTest, ASignalCountsOnlyWhenSessionSenderReceiverAndEpochAllMatch) {
  struct Case {
    const char* name;
    void (*change)(WebRtcP3Signal&);
  };
  // Each case changes one field and leaves the other three matching, so a comparison left out of
  // the session's check would fail exactly one case.
  const std::vector<Case> cases = {
      {"another session", [](WebRtcP3Signal& s) { s.sessionId = "session-0002"; }},
      {"another sender", [](WebRtcP3Signal& s) { s.fromInstallationId = "laptop-installation"; }},
      {"another receiver", [](WebRtcP3Signal& s) { s.toInstallationId = "desktop-installation"; }},
      {"another epoch", [](WebRtcP3Signal& s) { s.endpointEpoch = "epoch-before"; }},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto stray = answer("v=0 stray");
    testCase.change(stray);
    bus.deliver(stray);
    // A stray close is tried as well as a stray answer, since a close that got through would end
    // the session.
    auto closing = fromDevice(WebRtcP3SignalKind::close);
    testCase.change(closing);
    bus.deliver(closing);
    runUntilIdle();
    EXPECT_TRUE(peer->remoteDescriptions.empty());
    EXPECT_FALSE(session->isClosing());
  }
  // A matching answer still works after all the strays, so none of them used up the place of the
  // first answer or stopped the listening.
  bus.deliver(answer("v=0 ours"));
  runUntilIdle();
  EXPECT_EQ(peer->remoteDescriptions.size(), 1u);
}

TEST_F(WebRtcPeerSessionTest, ClosingTellsTheOtherSideOnlyWhenThisSideCloses) {
  struct Case {
    const char* name;
    void (*end)(WebRtcPeerSessionTest&);
    // One when this side decides to end, by its own close or because it could not apply a signal.
    // Zero when the other side closed or the connection or channel is already gone.
    std::size_t closeSignals;
  };
  const std::vector<Case> cases = {
      {"closed here, twice",
       [](WebRtcPeerSessionTest& t) {
         (void)t.session->close();
         (void)t.session->close();
       },
       1},
      {"the other side's close", [](WebRtcPeerSessionTest& t) { t.bus.deliver(fromDevice(WebRtcP3SignalKind::close)); },
       0},
      {"the connection failed",
       [](WebRtcPeerSessionTest& t) { t.peer->connection(WebRtcPeerConnectionState::failed); }, 0},
      {"the data channel closed",
       [](WebRtcPeerSessionTest& t) {
         auto channel = t.peer->announceChannel();
         // The loop has to run between the two steps, so that the session has taken up the channel
         // before it closes. The channel never opens, so the wait for an opened channel fails in
         // this case too.
         t.settle();
         channel->become(WebRtcDataChannelState::closed);
       },
       0},
      {"a signal that could not be applied",
       [](WebRtcPeerSessionTest& t) {
         // The peer refuses the next description. The device cannot know of that, so the session
         // sends a close.
         t.peer->failRemoteDescription = "bad description";
         t.bus.deliver(answer("v=0 broken"));
       },
       1},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    bus.sent->clear();
    // Each case gets a new peer and session, because a closed session stays closed and the call
    // counts below are exact.
    peer = std::make_shared<ScriptedPeer>();
    closedCalls = 0;
    session = WebRtcPeerSession::create(peer, bus.bus, kSession, kHost, kDevice, kEpoch, [this] { ++closedCalls; });
    session->listen();
    session->receiveDataChannels();
    testCase.end(*this);
    runUntil([&] { return closedCalls > 0; });
    // The wait ends at the first closed call; running on until idle gives a wrong second call,
    // dispose or close signal the time to appear.
    runUntilIdle();
    EXPECT_EQ(bus.sentOf(WebRtcP3SignalKind::close).size(), testCase.closeSignals);
    EXPECT_EQ(closedCalls, 1);
    EXPECT_EQ(peer->closeCalls, 1);
    EXPECT_EQ(peer->disposeCalls, 1);
    // The future fails even when it is asked for after the closing, so a late caller does not wait
    // forever.
    EXPECT_EQ(errorMessage(failureOf(session->dataChannelOpened())), "WebRTC peer closed before opening.");
  }
}

TEST_F(WebRtcPeerSessionTest, TheOpenedChannelIsHandedOutAndOwnCandidatesGoToTheOtherSide) {
  peer->gather("candidate:host 1");
  // In WebRTC an empty candidate marks the end of gathering. It is not passed on, hence a single
  // signal below.
  peer->gather("");
  runUntilIdle();
  const auto candidates = bus.sentOf(WebRtcP3SignalKind::ice);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].candidate, "candidate:host 1");
  EXPECT_EQ(candidates[0].fromInstallationId, kHost);
  EXPECT_EQ(candidates[0].toInstallationId, kDevice);
  EXPECT_EQ(candidates[0].endpointEpoch, kEpoch);
  EXPECT_EQ(candidates[0].sdpMid, std::nullopt);
  EXPECT_EQ(candidates[0].sdpMLineIndex, 0);

  auto channel = peer->announceChannel();
  runUntilIdle();
  // An announced channel is not enough: the future completes when the channel's state becomes
  // open.
  EXPECT_FALSE(session->dataChannelOpened().isCompleted());
  channel->become(WebRtcDataChannelState::open);
  EXPECT_EQ(await(session->dataChannelOpened()), channel);
  EXPECT_FALSE(session->isClosing());
}

TEST(WebRtcPeerCreationTest, APeerThatComesAfterTheLimitIsReleased) {
  test::LoopDriver driver;
  auto late = std::make_shared<ScriptedPeer>();
  auto held = std::make_shared<Completer<void>>();
  // The lambda shares ownership of the peer and the completer, and factory lives to the end of the
  // test, so the captures remain valid while the coroutine is suspended.
  WebRtcPeerFactory factory = [late, held](WebRtcPeerConfiguration configuration) -> Task<std::shared_ptr<WebRtcStackPeer>> {
    EXPECT_EQ(configuration.bundlePolicy, "max-bundle");
    // The route carries a data channel alone, so neither audio nor video is asked for.
    EXPECT_FALSE(configuration.offerToReceiveAudio);
    EXPECT_FALSE(configuration.offerToReceiveVideo);
    const auto waiting = held->future();
    co_await waiting;
    co_return late;
  };
  auto creating = createWebRtcPeerBounded(factory, webRtcRoutePeerConfiguration({})).start();
  driver.advance(kWebRtcPeerCreationLimit + milliseconds(1));
  // The caller gets its timeout while the factory is still waiting, so creation does not depend on
  // the factory ever finishing.
  const auto failure = driver.failureOf(creating);
  EXPECT_NE(errorAs<TimeoutError>(failure), nullptr);
  held->complete();
  // The peer arrives with no caller left to own it, so the bounded creation itself has to close
  // and dispose it.
  driver.runUntil([&] { return late->disposeCalls == 1; });
  EXPECT_EQ(late->closeCalls, 1);
}

}  // namespace
}  // namespace vessa
