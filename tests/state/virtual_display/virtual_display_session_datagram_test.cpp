/*
 * Drives a viewer session through the choice between datagram and stream video, and through its
 * fallback from the first to the second. One fixture answers the session by hand from a peer
 * socket under virtual time, so a test can send confirmations with chosen ids and generations. The
 * other runs the display host service in real time, with video crossing a loopback datagram link.
 * In both, the link and the route are set before the session starts. In the hand-driven tests, a
 * drain comes before a check that something did not happen, so that an absence means the message
 * was handled and not that it was still on its way.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/virtual_display/virtual_display_session.h"
#include "services/virtual_display/vd_datagram_registry.h"
#include "support/loopback_datagram_link.h"
#include "support/real_iroh_library.h"
#include "support/real_time_run.h"
#include "datagram_session_params.h"
#include "virtual_display_session_fixture.h"

namespace vessa {
namespace {

// The session on a peer-to-peer route whose handle exposes the viewer's end
// of a loopback datagram link; the peer host speaks for the host's end.
class VdViewerDatagramTest : public test::VirtualDisplaySessionTest {
 protected:
  // Gives both directions of the link the same size limit, starts a session on it and returns once
  // the peer has seen that session's first ping. By then the peer already holds the hello, which
  // the tests read straight from the recorded controls.
  void openOnLink(std::uint32_t maxDatagramSize = 1200, ConnectionChannel route = ConnectionChannel::iroh) {
    test::DatagramImpairments viewerPath;
    viewerPath.maxDatagramSize = maxDatagramSize;
    links_ = test::LoopbackDatagramLink::pair("viewer-link", viewerPath, viewerPath);
    channel_->setValue(route);
    VirtualDisplaySessionParams params;
    params.connection = connection_;
    params.decoder = std::make_unique<test::RecordingDecoder>(decoder_);
    params.options.port = peer_.port();
    // The lambda holds its own pointer to this call's viewer end, so a later call that replaces
    // links_ does not change the link an earlier session sees.
    params.options.datagramLinkOf = [link = links_.viewer](const SshHandle&) -> std::shared_ptr<VdDatagramLink> {
      return link;
    };
    session_ = VirtualDisplaySession::create(std::move(params));
    // The peer socket outlives each session, so the wait needs a count taken before start. In a
    // second round the count is 1, and only a connection that raises it to 2 ends the wait.
    acceptedBefore_ = peer_.accepted();
    (void)session_->start();
    acceptOnPeer();
  }
  // The create the session sends once the host offers datagrams.
  Json createOnDatagramHost() {
    // An extra key replaces the default one and is not merged with it, which is why "bitrate" is
    // listed again beside the datagram capability.
    peer_.send(displaysReply({{"capabilities", {"bitrate", "video_datagram"}}}));
    EXPECT_TRUE(settle([&] { return peer_.count("create") == 1; }));
    return peer_.controlsWith("create").front();
  }
  // Confirms the requested transport in `ready`, as the host does.
  void confirmInReady(const Json& create, const std::string& transport) {
    // The session id and generation are copied from the create because the session matches a
    // confirmation against them. The drain makes sure the session has handled the message before
    // the caller looks at its mode.
    Json ready = readyMessage();
    ready["videoTransport"] = transport;
    ready["sessionId"] = create["sessionId"];
    ready["generation"] = create["generation"];
    peer_.send(ready);
    drain();
  }

  test::LoopbackDatagramLink::Pair links_;
};

TEST_F(VdViewerDatagramTest, hello_offers_datagrams_only_over_a_usable_direct_link) {
  struct Case {
    const char* name;
    std::uint32_t maxDatagramSize;
    ConnectionChannel route;
    bool bound;
  };
  // The sizes sit on both sides of the limit: 1,150 bytes still binds and 1,149 does not. The last
  // row keeps a sufficient size and changes only the route.
  const Case cases[] = {
      {"peer-to-peer, 1,200 bytes", 1200, ConnectionChannel::iroh, true},
      {"peer-to-peer, 1,150 bytes", 1150, ConnectionChannel::iroh, true},
      {"peer-to-peer, 1,149 bytes", 1149, ConnectionChannel::iroh, false},
      {"a route without datagrams", 1200, ConnectionChannel::lan, false},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // openOnLink overwrites session_, and TearDown disposes only the last one, so each earlier
    // session has to be disposed here.
    if (session_) session_->dispose();
    openOnLink(testCase.maxDatagramSize, testCase.route);
    const Json hello = peer_.controlsWith("hello").front();
    if (testCase.bound) {
      EXPECT_EQ(hello["capabilities"], Json::array({"videoChunk", "video_datagram"}));
      EXPECT_EQ(hello["datagramConnectionId"], "viewer-link");
      EXPECT_TRUE(links_.viewer->relayFallbackEnabled());
    } else {
      EXPECT_EQ(hello["capabilities"], Json::array({"videoChunk"}));
      EXPECT_FALSE(hello.contains("datagramConnectionId"));
    }
    EXPECT_EQ(session_->datagramBound(), testCase.bound);
  }
}

TEST_F(VdViewerDatagramTest, the_create_asks_for_datagrams_with_a_fresh_transport) {
  openOnLink();
  const Json create = createOnDatagramHost();
  EXPECT_EQ(create["videoTransport"], "datagram");
  EXPECT_EQ(create["generation"], 1);
  EXPECT_EQ(create["fecPercent"], 20);
  // Read as a signed 64-bit number so that a value outside the range fails the checks instead of
  // wrapping into it. The upper bound is 2^32 - 1, the largest unsigned 32-bit value.
  const auto sessionId = create["sessionId"].get<std::int64_t>();
  EXPECT_GE(sessionId, 1);
  EXPECT_LE(sessionId, 4294967295);

  peer_.sendVideo(true, 100, {1});
  drain();
  EXPECT_TRUE(decoder_->packets.empty()) << "stream video waits for the host's confirmation";
  confirmInReady(create, "datagram");
  EXPECT_TRUE(session_->datagramMode());
}

TEST_F(VdViewerDatagramTest, transport_confirmations_outside_their_window_are_ignored) {
  struct Case {
    const char* name;
    std::int64_t generationAbove;
    bool rightSession;
    const char* transport;
    bool accepted;
  };
  // The offset is added to the create's generation, which is 1, so the rows send 1, 3, 0, 1 and 1.
  // The accepted row answers a datagram request with "ssh": the host may settle on the stream even
  // though the viewer asked for datagrams.
  const Case cases[] = {
      {"the requested generation", 0, true, "ssh", true},
      {"two above it", 2, true, "ssh", false},
      {"one below it", -1, true, "ssh", false},
      {"another session", 0, false, "ssh", false},
      {"an unknown transport", 0, true, "carrier pigeon", false},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    if (session_) session_->dispose();
    // Each round needs an empty record, or the packet accepted in the first row would be counted
    // in the rows after it.
    decoder_ = std::make_shared<test::DecoderRecord>();
    openOnLink();
    const Json create = createOnDatagramHost();
    Json confirmation = {{"op", "videoTransport"},
                         {"videoTransport", testCase.transport},
                         {"sessionId", create["sessionId"].get<std::int64_t>() + (testCase.rightSession ? 0 : 1)},
                         {"generation", create["generation"].get<std::int64_t>() + testCase.generationAbove}};
    peer_.send(confirmation);
    // This frame is the probe. It follows the confirmation on the same connection, so it is judged
    // after the confirmation has taken effect or been ignored.
    peer_.sendVideo(true, 100, {1});
    drain();
    EXPECT_EQ(decoder_->packets.size(), testCase.accepted ? 1u : 0u)
        << "stream video flows again only after an accepted confirmation";
  }
}

TEST_F(VdViewerDatagramTest, three_silent_seconds_of_datagrams_fall_back_to_the_stream) {
  openOnLink();
  const Json create = createOnDatagramHost();
  confirmInReady(create, "datagram");
  ASSERT_TRUE(session_->datagramMode());
  // The loop's clock is virtual, so 2,900 ms and then 100 ms land exactly on the three seconds.
  // The drain between them exchanges control messages without moving time, and that traffic does
  // not count as a sign of datagrams.
  advance(milliseconds(2900));
  drain();
  EXPECT_EQ(peer_.count("videoTransport"), 0u);
  advance(milliseconds(100));
  drain();
  ASSERT_EQ(peer_.count("videoTransport"), 1u);
  // The fallback request carries the next generation: the create had 1, so this one has 2, and the
  // host's confirmation below must repeat it.
  EXPECT_EQ(peer_.controlsWith("videoTransport").front(),
            Json({{"op", "videoTransport"}, {"videoTransport", "ssh"}, {"sessionId", create["sessionId"]},
                  {"generation", create["generation"].get<std::int64_t>() + 1}}));
  EXPECT_FALSE(session_->datagramMode());

  peer_.sendVideo(true, 200, {2});
  drain();
  EXPECT_TRUE(decoder_->packets.empty()) << "stream video before the host's confirmation is ignored";
  peer_.send({{"op", "videoTransport"},
              {"videoTransport", "ssh"},
              {"sessionId", create["sessionId"]},
              {"generation", create["generation"].get<std::int64_t>() + 1}});
  peer_.sendVideo(true, 300, {3});
  drain();
  // Exactly one packet, the one stamped 300, shows that the frame sent before the confirmation was
  // dropped and not held back for later.
  ASSERT_EQ(decoder_->packets.size(), 1u);
  EXPECT_EQ(decoder_->packets.front(), *packVdDecoderFeed(true, 300, std::vector<std::uint8_t>{3}));
}

TEST_F(VdViewerDatagramTest, a_relayed_path_falls_back_at_once) {
  openOnLink();
  const Json create = createOnDatagramHost();
  confirmInReady(create, "datagram");
  ASSERT_TRUE(session_->datagramMode());
  // No time is advanced before the check, so the request comes from the path change itself and not
  // from the silence timeout.
  links_.viewer->setDirect(false);
  drain();
  ASSERT_EQ(peer_.count("videoTransport"), 1u);
  EXPECT_EQ(peer_.controlsWith("videoTransport").front()["videoTransport"], "ssh");

  // A new viewport size leads to a second create once time moves on, and its transport shows
  // whether the session still remembers the fallback.
  session_->updateViewport(1600, 1000);
  advance(milliseconds(500));
  drain();
  ASSERT_EQ(peer_.count("create"), 2u);
  EXPECT_EQ(peer_.controlsWith("create").back()["videoTransport"], "ssh") << "the fallback is latched";
}

// The real host session sends the video as datagrams with its own erasure
// code, through the transport library the program ships.
class VdViewerHostDatagramTest : public test::VirtualDisplaySessionTest {
 protected:
  void SetUp() override {
    if (!test::realIrohLibraryBuilt()) GTEST_SKIP() << "the transport library is not built";
    NativeIrohBridge::setSharedLibraryCandidates({test::realIrohLibraryPath()});
    auto initialized = test::RealIrohLibrary::initialize();
    ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return initialized.isCompleted(); },
                                       std::chrono::seconds(60)));
    // The base set-up runs last because a skip or a failed assertion above returns early.
    // connection_ is then still null, which TearDown checks before it calls the base version.
    VirtualDisplaySessionTest::SetUp();
  }
  void TearDown() override {
    // Registration is made through static calls and does not end with the fixture, so the host's
    // end is taken out before the next test registers its own.
    if (links_.host) VdDatagramRegistry::unregisterLink(links_.host);
    if (connection_) VirtualDisplaySessionTest::TearDown();
  }

  void startOverDatagrams(test::DatagramImpairments hostSends = {}) {
    startRealHost();
    links_ = test::LoopbackDatagramLink::pair("viewer-link", hostSends);
    // Nothing hands the link to the host service directly; the registry is where it can find its
    // end, so this has to come before the session starts.
    VdDatagramRegistry::registerLink(links_.host);
    channel_->setValue(ConnectionChannel::iroh);
    session_ = VirtualDisplaySession::create(test::datagramSessionParams(
        connection_, std::make_unique<test::RecordingDecoder>(decoder_), port_, links_.viewer));
    (void)session_->start();
    ASSERT_TRUE(realTime([&] { return session_->datagramMode() && plugin_.framesListening(); }))
        << "the host confirmed datagram video in its ready";
  }
  bool realTime(const std::function<bool()>& done) {
    return test::runUntilRealTime(loop(), clock(), done, std::chrono::seconds(20));
  }
  // Pushes `frames` access units of 4,000 bytes, a key frame first, each
  // once the one before has reached the decoder or was given up.
  void pushFrames(int frames) {
    // Every byte of a unit is its frame number, so a test can tell from the content which frame
    // arrived. Timestamps step by 33,000 from 1,000, which puts frame 1 at 34,000.
    for (int i = 0; i < frames; ++i) {
      std::vector<std::uint8_t> unit(4000, static_cast<std::uint8_t>(i));
      // Delivered and dropped frames are summed so that either outcome ends the wait. The result
      // of the wait is ignored on purpose: after 500 ms the next frame goes out anyway, as it may
      // be what settles this one.
      const auto before = decoder_->packets.size() + session_->droppedFrames();
      plugin_.pushFrame(i == 0, 1000 + i * 33'000, unit);
      // A frame that lost too much is only counted once a later one retires it.
      test::runUntilRealTime(loop(), clock(), [&] { return decoder_->packets.size() + session_->droppedFrames() > before; },
                             std::chrono::milliseconds(500));
    }
  }

  test::LoopbackDatagramLink::Pair links_;
};

TEST_F(VdViewerHostDatagramTest, the_host_sends_datagram_video_that_reaches_the_decoder) {
  startOverDatagrams();
  pushFrames(5);
  ASSERT_EQ(decoder_->packets.size(), 5u);
  EXPECT_GT(links_.viewer->receivedDatagrams(), 5u) << "every frame came as datagrams";
  EXPECT_EQ(decoder_->packets[1], *packVdDecoderFeed(false, 34'000, std::vector<std::uint8_t>(4000, 1)));
  EXPECT_TRUE(realTime([&] { return session_->phase.value() == VdPhase::streaming; }));
}

TEST_F(VdViewerHostDatagramTest, erasure_coding_rebuilds_frames_at_five_percent_loss) {
  test::DatagramImpairments lossy;
  lossy.lossRate = 0.05;
  lossy.seed = 7;
  startOverDatagrams(lossy);
  pushFrames(40);
  ASSERT_GT(links_.host->lostOnPath(), 0u);
  // A frame is lost only when two of its five shards are; without the
  // erasure code every lost datagram would take its frame with it.
  EXPECT_LT(session_->droppedFrames() * 2, links_.host->lostOnPath()) << "most frames that lost a shard were rebuilt";
  ASSERT_FALSE(decoder_->packets.empty());
  for (const auto& packet : decoder_->packets) {
    // A packet is a 9-byte header followed by the 4,000-byte unit. The first payload byte names
    // the frame, and all the others must equal it, so bytes mixed in from another frame would
    // show.
    ASSERT_EQ(packet.size(), 9u + 4000u);
    const std::uint8_t value = packet[9];
    EXPECT_EQ(std::vector<std::uint8_t>(packet.begin() + 9, packet.end()), std::vector<std::uint8_t>(4000, value))
        << "frame " << int(value) << " arrived whole";
    // The host answers a lost frame's key frame request with its last key frame again.
    if (packet[0] == 1) {
      // pushFrames marks only frame 0 as a key frame, so a key packet with any other content would
      // be wrong.
      EXPECT_EQ(value, 0);
    }
  }
}

TEST_F(VdViewerHostDatagramTest, a_relayed_path_puts_both_ends_back_on_the_stream_with_a_key_frame) {
  startOverDatagrams();
  pushFrames(2);
  const auto keysBefore = decoder_->keyPackets();
  links_.viewer->setDirect(false);
  links_.host->setDirect(false);
  const auto datagramsBefore = links_.viewer->receivedDatagrams();
  // Leaving datagram mode is not enough to wait for, since the replayed key frame arrives over the
  // stream in its own time.
  ASSERT_TRUE(realTime([&] { return !session_->datagramMode() && decoder_->keyPackets() > keysBefore; }))
      << "the host replays its last key frame on the stream";
  EXPECT_EQ(decoder_->packets.back()[0], 1);
  EXPECT_EQ(std::vector<std::uint8_t>(decoder_->packets.back().begin() + 9, decoder_->packets.back().end()),
            std::vector<std::uint8_t>(4000, 0));
  std::vector<std::uint8_t> unit(4000, 9);
  const auto fed = decoder_->packets.size();
  // A delta frame pushed after the replay checks that new video also takes the stream, while the
  // viewer's datagram count stays where it was when the path changed.
  plugin_.pushFrame(false, 900'000, unit);
  ASSERT_TRUE(realTime([&] { return decoder_->packets.size() > fed; }));
  EXPECT_EQ(decoder_->packets.back(), *packVdDecoderFeed(false, 900'000, unit));
  EXPECT_EQ(links_.viewer->receivedDatagrams(), datagramsBefore) << "the frame came on the stream";
}

}  // namespace
}  // namespace vessa
