#include "state/android_screen/android_screen_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "services/routes/webrtc_p3_signal_bus.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "android_screen_fixture.h"

namespace vessa {
namespace {

using test::androidCandidate;
using test::androidSignal;
using test::kLaptop;
using test::kThisDevice;

constexpr char kPong[] = R"({"op":"pong"})";
constexpr char kTap[] = R"({"op":"input","kind":"click","x":0.5,"y":0.25})";

// The session on this device, its media from the test platform, its
// signals recorded on the bus.
class AndroidScreenSessionTest : public test::LoopTest {
 protected:
  void start(std::vector<WebRtcP3Signal> requestCandidates = {}) {
    session_ = AndroidScreenSession::create(bus_.bus, kThisDevice, kLaptop, "share-1");
    changes_ = session_->addListener([this] { ++notified_; });
    AndroidScreenRequest request{androidSignal(WebRtcP3SignalKind::offer), "Work laptop", std::move(requestCandidates)};
    starting_ = session_->start(std::move(request), platform_.platform().openMedia).start();
    runUntilIdle();
  }
  std::shared_ptr<test::SharedScreen> screen() const { return platform_.last(); }
  // The control channel the requester opens.
  std::shared_ptr<test::ScriptedDataChannel> openChannel() {
    auto channel = screen()->peer->announceChannel();
    channel->become(WebRtcDataChannelState::open);
    runUntilIdle();
    return channel;
  }
  void connect() {
    screen()->peer->connection(WebRtcPeerConnectionState::connected);
    runUntilIdle();
  }
  void say(test::ScriptedDataChannel& channel, const std::string& text, bool asText = true) {
    channel.receive(text, asText);
    runUntilIdle();
  }
  // A streaming session with its channel open.
  std::shared_ptr<test::ScriptedDataChannel> streaming() {
    start();
    auto channel = openChannel();
    connect();
    EXPECT_EQ(session_->phase(), AndroidScreenPhase::streaming);
    return channel;
  }
  void expectTornDown() {
    EXPECT_EQ(screen()->stopHookRuns, 1);
    for (const auto& track : screen()->stream->kept) EXPECT_EQ(track->stops, 1);
    EXPECT_EQ(screen()->stream->disposals, 1);
    EXPECT_EQ(screen()->peer->closeCalls, 1);
    EXPECT_EQ(screen()->peer->disposeCalls, 1);
  }

  test::RecordingBus bus_;
  test::SharingPlatform platform_;
  std::shared_ptr<AndroidScreenSession> session_;
  ListenerRegistration changes_;
  int notified_ = 0;
  std::optional<Future<void>> starting_;
};

TEST_F(AndroidScreenSessionTest, matches_only_its_own_session_from_its_peer_to_this_device) {
  start();
  struct Case {
    const char* name;
    WebRtcP3Signal signal;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"its own", androidCandidate(1), true},
      {"another session", androidCandidate(1, "share-2"), false},
      {"another epoch", androidSignal(WebRtcP3SignalKind::ice, "share-1", kLaptop, kThisDevice, "webrtc-p3-v1"), false},
      {"another sender", androidSignal(WebRtcP3SignalKind::ice, "share-1", "inst-tablet"), false},
      {"to another device", androidSignal(WebRtcP3SignalKind::ice, "share-1", kLaptop, "inst-tablet"), false},
      {"its own echo", androidSignal(WebRtcP3SignalKind::ice, "share-1", kThisDevice, kLaptop), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session_->matches(c.signal), c.matches);
  }
}

TEST_F(AndroidScreenSessionTest, answers_the_offer_and_keeps_64_early_candidates_for_the_description) {
  platform_.gate = std::make_shared<Completer<void>>();
  start({androidCandidate(1)});
  // Still capturing: every candidate waits for the remote description.
  for (int number = 2; number <= 70; ++number) session_->handleSignal(androidCandidate(number));
  session_->handleSignal(androidCandidate(99, "share-2"));
  runUntilIdle();
  EXPECT_FALSE(session_->remoteDescriptionSet());
  EXPECT_EQ(session_->pendingCandidates(), 64U);

  platform_.gate->complete();
  runUntilIdle();
  const auto& peer = *screen()->peer;
  ASSERT_EQ(peer.remoteDescriptions.size(), 1U);
  EXPECT_EQ(peer.remoteDescriptions[0].type, "offer");
  EXPECT_EQ(peer.remoteDescriptions[0].sdp, "v=0 offer");
  std::vector<std::string> expected;
  for (int number = 1; number <= 64; ++number) {
    expected.push_back("candidate:" + std::to_string(number) + " 1 udp 1 127.0.0.1 5000 typ host");
  }
  EXPECT_EQ(peer.addedCandidates, expected) << "in arrival order, the 65th and later dropped";
  session_->handleSignal(androidCandidate(71));
  runUntilIdle();
  EXPECT_EQ(peer.addedCandidates.back(), "candidate:71 1 udp 1 127.0.0.1 5000 typ host")
      << "applied at once after the description";

  const auto answers = bus_.sentOf(WebRtcP3SignalKind::answer);
  ASSERT_EQ(answers.size(), 1U);
  WebRtcP3Signal expectedAnswer{WebRtcP3SignalKind::answer, "share-1", kThisDevice, kLaptop, kAndroidScreenEpoch};
  expectedAnswer.sdp = "v=0 answer";
  EXPECT_EQ(answers[0], expectedAnswer);
  screen()->peer->gather("candidate:local 1 udp 1 127.0.0.1 6000 typ host", 0);
  runUntilIdle();
  const auto own = bus_.sentOf(WebRtcP3SignalKind::ice);
  ASSERT_EQ(own.size(), 1U);
  EXPECT_EQ(own[0].candidate, "candidate:local 1 udp 1 127.0.0.1 6000 typ host");
  EXPECT_EQ(own[0].toInstallationId, kLaptop);
  EXPECT_EQ(session_->phase(), AndroidScreenPhase::connecting);
  connect();
  EXPECT_EQ(session_->phase(), AndroidScreenPhase::streaming);
}

TEST_F(AndroidScreenSessionTest, ping_is_answered_in_any_phase_and_commands_only_while_streaming) {
  start();
  auto channel = openChannel();
  say(*channel, R"({"op":"ping"})");
  EXPECT_EQ(channel->sent, std::vector<std::string>{kPong}) << "before the peers are connected";
  say(*channel, kTap);
  EXPECT_TRUE(screen()->commands.empty()) << "no command before streaming";

  connect();
  channel->sent.clear();
  const std::string pingPrefix = R"({"op":"ping","pad":")";
  const auto pingOf = [&](std::size_t units) {
    return pingPrefix + std::string(units - pingPrefix.size() - 2, 'a') + "\"}";
  };
  struct Case {
    const char* name;
    std::string text;
    bool asText;
    bool pong;
    bool performed;
  };
  const std::vector<Case> cases = {
      {"ping", R"({"op":"ping"})", true, true, false},
      {"ping of 32,768 units", pingOf(32768), true, true, false},
      {"ping of 32,769 units", pingOf(32769), true, false, false},
      {"binary ping", R"({"op":"ping"})", false, false, false},
      {"pong", kPong, true, false, false},
      {"undecodable", R"({"op":"ping")", true, false, false},
      {"an array", R"(["ping"])", true, false, false},
      {"a valid tap", kTap, true, false, true},
      {"a tap off the screen", R"({"op":"input","kind":"click","x":2,"y":0})", true, false, false},
      {"an unknown op", R"({"op":"reboot"})", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    channel->sent.clear();
    screen()->commands.clear();
    say(*channel, c.text, c.asText);
    EXPECT_EQ(channel->sent, c.pong ? std::vector<std::string>{kPong} : std::vector<std::string>{});
    EXPECT_EQ(screen()->commands.size(), c.performed ? 1U : 0U);
  }
}

TEST_F(AndroidScreenSessionTest, only_a_message_that_is_read_counts_as_activity) {
  auto channel = streaming();
  EXPECT_FALSE(session_->lastActivity());
  say(*channel, std::string(32769, ' '));
  say(*channel, R"({"op":"ping"})", false);
  EXPECT_FALSE(session_->lastActivity()) << "oversized and binary messages are not read";
  advance(seconds(5));
  say(*channel, R"({"op":"pong"})");
  EXPECT_EQ(session_->lastActivity(), clock().monotonicNow());
}

TEST_F(AndroidScreenSessionTest, a_failing_input_handler_stops_input_and_tells_the_peer_while_sharing_goes_on) {
  auto channel = streaming();
  screen()->failInput = true;
  const int before = notified_;
  test::LogCapture quiet;
  say(*channel, kTap);
  EXPECT_FALSE(session_->inputAvailable());
  EXPECT_GT(notified_, before);
  EXPECT_EQ(channel->sent, std::vector<std::string>{R"({"op":"status","inputAvailable":false})"});
  screen()->failInput = false;
  say(*channel, kTap);
  EXPECT_TRUE(screen()->commands.empty()) << "later commands are ignored";
  EXPECT_EQ(session_->phase(), AndroidScreenPhase::streaming);
  say(*channel, R"({"op":"ping"})");
  EXPECT_EQ(channel->sent.back(), kPong);
}

TEST_F(AndroidScreenSessionTest, a_backlog_over_65536_bytes_fails_the_session_as_too_slow) {
  struct Case {
    std::uint64_t buffered;
    bool fails;
  };
  for (const Case c : {Case{65536, false}, Case{65537, true}}) {
    SCOPED_TRACE(c.buffered);
    bus_.sent->clear();
    auto channel = streaming();
    channel->buffered = c.buffered;
    say(*channel, R"({"op":"ping"})");
    if (!c.fails) {
      EXPECT_EQ(channel->sent, std::vector<std::string>{kPong});
      EXPECT_EQ(session_->phase(), AndroidScreenPhase::streaming);
      continue;
    }
    EXPECT_TRUE(channel->sent.empty());
    EXPECT_EQ(session_->phase(), AndroidScreenPhase::failed);
    EXPECT_EQ(session_->error(), "Screen control connection is too slow.");
    EXPECT_EQ(bus_.sentOf(WebRtcP3SignalKind::close).size(), 1U) << "the peer is told";
    EXPECT_EQ(channel->closeCalls, 1);
    expectTornDown();
  }
}

TEST_F(AndroidScreenSessionTest, the_peers_close_ends_the_session_once_without_a_signal_back) {
  auto channel = streaming();
  session_->handleSignal(androidSignal(WebRtcP3SignalKind::close));
  runUntilIdle();
  EXPECT_EQ(session_->phase(), AndroidScreenPhase::failed);
  EXPECT_EQ(session_->error(), "Screen sharing was declined or ended.");
  EXPECT_FALSE(session_->inputAvailable());
  EXPECT_TRUE(bus_.sentOf(WebRtcP3SignalKind::close).empty());
  EXPECT_EQ(channel->closeCalls, 1);
  expectTornDown();

  // Later closes share the first.
  await(session_->close());
  await(session_->fail("later"));
  EXPECT_EQ(session_->error(), "Screen sharing was declined or ended.");
  expectTornDown();
  EXPECT_TRUE(bus_.sentOf(WebRtcP3SignalKind::close).empty());
}

TEST_F(AndroidScreenSessionTest, a_failed_connection_fails_the_session_and_tells_the_peer) {
  auto channel = streaming();
  screen()->peer->connection(WebRtcPeerConnectionState::failed);
  runUntilIdle();
  EXPECT_EQ(session_->phase(), AndroidScreenPhase::failed);
  EXPECT_EQ(session_->error(), "Screen sharing connection failed.");
  EXPECT_EQ(bus_.sentOf(WebRtcP3SignalKind::close).size(), 1U);
  expectTornDown();
}

TEST_F(AndroidScreenSessionTest, teardown_goes_on_past_a_failing_hook_track_and_signal) {
  auto channel = streaming();
  screen()->failStopHook = true;
  screen()->stream->kept[0]->failStop = true;
  test::LogCapture log;
  // No channel left for the close signal.
  bus_.bus->close();
  await(session_->close());
  EXPECT_EQ(session_->phase(), AndroidScreenPhase::closed);
  EXPECT_EQ(channel->closeCalls, 1);
  expectTornDown();
  EXPECT_EQ(log.linesContaining("android screen: close signal not sent").size(), 1U);
}

TEST_F(AndroidScreenSessionTest, closing_while_the_screen_is_captured_releases_what_the_capture_brings) {
  platform_.gate = std::make_shared<Completer<void>>();
  start();
  await(session_->close());
  EXPECT_EQ(bus_.sentOf(WebRtcP3SignalKind::close).size(), 1U);
  platform_.gate->complete();
  runUntilIdle();
  EXPECT_TRUE(screen()->peer->remoteDescriptions.empty());
  EXPECT_TRUE(bus_.sentOf(WebRtcP3SignalKind::answer).empty());
  EXPECT_EQ(screen()->stream->disposals, 1);
  EXPECT_EQ(screen()->peer->closeCalls, 1);
  EXPECT_EQ(screen()->peer->disposeCalls, 1);
  EXPECT_EQ(screen()->stopHookRuns, 1) << "the capture started after the close, and is stopped all the same";
}

TEST_F(AndroidScreenSessionTest, a_capture_that_brings_no_peer_connection_fails_and_is_stopped) {
  platform_.noPeer = true;
  start();
  runUntilIdle();
  EXPECT_EQ(session_->phase(), AndroidScreenPhase::failed);
  EXPECT_EQ(screen()->stopHookRuns, 1);
  for (const auto& track : screen()->stream->kept) EXPECT_EQ(track->stops, 1);
  EXPECT_EQ(screen()->stream->disposals, 1);
}

TEST_F(AndroidScreenSessionTest, a_disposed_session_notifies_nobody_and_still_closes) {
  auto channel = streaming();
  const int before = notified_;
  session_->dispose();
  runUntilIdle();
  EXPECT_EQ(notified_, before);
  EXPECT_EQ(session_->phase(), AndroidScreenPhase::closed);
  expectTornDown();
}

}  // namespace
}  // namespace vessa
