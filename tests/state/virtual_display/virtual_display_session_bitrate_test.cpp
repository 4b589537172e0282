/*
 * Checks how the viewer chooses its video bitrate: which samples count as degraded, when it steps
 * down or back up, what the host's answers change and which bitrate a create carries. The session
 * takes its step when a statistics message arrives, so the helpers play a second of frames and
 * then send one. They return once everything the session wrote in response has reached the peer,
 * which lets a test assert that no request was made. A pending request holds back the next one, so
 * tests confirm a request before they expect another step. Two further fixtures repeat this with
 * video on a loopback datagram link, the last one with frames coded by the transport library.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/transport_bridge/native_iroh_bridge.h"
#include "services/virtual_display/vd_datagram_codec.h"
#include "state/virtual_display/virtual_display_session.h"
#include "support/loopback_datagram_link.h"
#include "support/real_iroh_library.h"
#include "support/real_time_run.h"
#include "virtual_display_session_fixture.h"

namespace vessa {
namespace {

// The arrival gap between frames, equal to the default time stamp step of 20,000 µs, so that a
// default second shows no jitter.
constexpr Duration kFrameStep = milliseconds(20);

// The peer host answers as a host whose encoder takes bitrate changes; the
// test plays its seconds on the virtual clock: frames, then the statistics.
class VdViewerBitrateTest : public test::VirtualDisplaySessionTest {
 protected:
  // Starts a case with a new session and a new decoder record, so that neither the ladder nor the
  // count of fed packets carries over from the case before.
  void openFresh() {
    if (session_) session_->dispose();
    decoder_ = std::make_shared<test::DecoderRecord>();
    pts_ = 1000;
    streamOnPeer();
  }

  // One second of the host: `frames` frames `kFrameStep` apart on arrival
  // and `ptsStepUs` apart in their time stamps, then its statistics. The
  // time stamps jump between seconds, so no interval spans two of them.
  void second(int frames, Json statsFields = Json::object(), std::int64_t ptsStepUs = 20'000) {
    // With the default step a gap inside a second is 20,000 µs, while this jump makes the one
    // between two seconds more than 1,000,000 µs, too long to count as a frame interval.
    pts_ += 1'000'000;
    Duration spent{};
    for (int i = 0; i < frames; ++i) {
      if (i > 0) {
        advance(kFrameStep);
        spent += kFrameStep;
        pts_ += ptsStepUs;
      }
      // The next frame is not sent until this one was decoded, so each frame is handled at its own
      // moment of the virtual clock.
      const auto fed = decoder_->packets.size();
      peer_.sendVideo(false, pts_, {0, 0, 1, 0x41});
      ASSERT_TRUE(settle([&] { return decoder_->packets.size() > fed; }));
    }
    // Fills up to exactly one second: six frames have five gaps, 100 ms, and 900 ms remain. Tests
    // that count ten calm seconds depend on this.
    advance(seconds(1) - spent);
    stats(std::move(statsFields));
  }

  // The statistics message, handled, and what the session wrote on it read.
  void stats(Json fields = Json::object()) {
    Json message = {{"op", "stats"}};
    for (const auto& [key, value] : fields.items()) message[key] = value;
    // The serial shows that this message was handled, even if its fields equal those of the
    // message before.
    const auto before = session_->stats.value().value_or(VdStats{}).serial;
    peer_.send(message);
    ASSERT_TRUE(settle([&] { return session_->stats.value().value_or(VdStats{}).serial > before; }));
    // quickAccess serves as a marker. It is written after whatever the session wrote on the
    // statistics, so once the peer has it, a bitrate request would have arrived too, and its
    // absence is certain.
    const std::size_t marks = peer_.count("quickAccess");
    ASSERT_TRUE(await(session_->setQuickAccess(false)));
    ASSERT_TRUE(settle([&] { return peer_.count("quickAccess") > marks; }));
  }

  // Lists the requests in the order they arrived; the count starts over with a new connection, as
  // the cases that call openFresh rely on.
  std::vector<std::int64_t> askedBps() const {
    std::vector<std::int64_t> asked;
    for (const auto& message : peer_.controlsWith("bitrate")) asked.push_back(message["videoBps"].get<std::int64_t>());
    return asked;
  }

  // Confirms the latest bitrate request as the host does; no statistics
  // step runs on the way.
  void confirmLatest() {
    const Json request = peer_.controlsWith("bitrate").back();
    const auto bps = request["videoBps"].get<std::int64_t>();
    // The request's own id has to be returned, since an answer without it, or with another one, is
    // ignored.
    peer_.send({{"op", "bitrate"}, {"ok", true}, {"requestId", request["requestId"]}, {"videoBps", bps}});
    ASSERT_TRUE(settle([&] { return session_->videoBitrate() == bps; }));
  }

  // A viewport change makes the session send its create again.
  Json nextCreate() {
    const std::size_t creates = peer_.count("create");
    // Grows at each call, so the viewport differs from the last one sent and a second call in the
    // same test works too.
    viewport_ += 100;
    session_->updateViewport(viewport_, 1000);
    advance(milliseconds(500));
    // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
    EXPECT_TRUE(settle([&] { return peer_.count("create") > creates; }));
    return peer_.controlsWith("create").back();
  }

  std::int64_t pts_ = 1000;
  double viewport_ = 1500;
  // A single dropped frame is enough to make a statistics message a degraded sample.
  inline static const Json kHostDropped = {{"videoDropped", 1}};
};

// Two degraded seconds take the session from 6 over 4 to 2.5 Mbit/s. The calm then counts from the
// second of them: the tenth calm second asks for 4 Mbit/s and the twentieth for 6, so one step up
// does not shorten the wait for the next.
TEST_F(VdViewerBitrateTest, recovery_comes_ten_calm_seconds_after_the_last_degraded_sample_and_ten_after_that) {
  openFresh();
  second(6, kHostDropped);
  confirmLatest();
  second(6, kHostDropped);
  confirmLatest();
  ASSERT_EQ(askedBps(), (std::vector<std::int64_t>{4'000'000, 2'500'000}));
  ASSERT_EQ(session_->videoBitrate(), 2'500'000);

  for (int calm = 1; calm <= 20; ++calm) {
    SCOPED_TRACE("calm second " + std::to_string(calm));
    second(6);
    // Confirmed at once, so that a missing request in the following seconds means the ladder is
    // waiting and not that an old request is still open.
    if (calm == 10 || calm == 20) confirmLatest();
    const std::size_t expected = calm < 10 ? 2 : calm < 20 ? 3 : 4;
    ASSERT_EQ(askedBps().size(), expected);
  }
  EXPECT_EQ(askedBps(), (std::vector<std::int64_t>{4'000'000, 2'500'000, 4'000'000, 6'000'000}));
  EXPECT_EQ(session_->videoBitrate(), 6'000'000);
}

// Calm has to be shown by frames: a percentile needs five intervals, and an interval above 100,000
// µs is left out. A second without one does not step down, but the ten seconds start again.
TEST_F(VdViewerBitrateTest, a_second_without_a_frame_percentile_forgets_the_calm) {
  struct Case {
    const char* name;
    int frames;
    std::int64_t ptsStepUs;
    // 21 and not 20: second 10 clears the calm, second 11 starts a new one, and the step comes ten
    // seconds after that. Undisturbed, the calm counts from the degraded second before the loop,
    // which gives 10.
    int stepUpAtSecond;
  };
  const Case cases[] = {
      {"four intervals", 5, 20'000, 21},
      {"time stamps 100,001 µs apart", 6, 100'001, 21},
      {"time stamps 100,000 µs apart still count", 6, 100'000, 10},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    openFresh();
    second(6, kHostDropped);
    confirmLatest();
    ASSERT_EQ(session_->videoBitrate(), 4'000'000);
    for (int calm = 1; calm <= testCase.stepUpAtSecond; ++calm) {
      SCOPED_TRACE("calm second " + std::to_string(calm));
      // Only the tenth second is varied, the very one in which the step up would be due.
      if (calm == 10) {
        second(testCase.frames, Json::object(), testCase.ptsStepUs);
      } else {
        second(6);
      }
      ASSERT_EQ(askedBps().size(), calm < testCase.stepUpAtSecond ? 1u : 2u);
    }
    EXPECT_EQ(askedBps().back(), 6'000'000);
  }
}

// The limit depends on the lowest round trip seen: for 10 ms it lies at 40 ms, for 100 ms at 150
// ms. Each pair of cases tests the limit itself, which is still accepted, and a value 0.1 ms above
// it.
TEST_F(VdViewerBitrateTest, a_round_trip_is_degraded_beyond_the_lowest_seen_and_is_used_once) {
  struct Case {
    const char* name;
    Duration lowest;
    Duration sample;
    bool degraded;
  };
  const Case cases[] = {
      {"lowest 10 ms, 40 ms", milliseconds(10), milliseconds(40), false},
      {"lowest 10 ms, 40.1 ms", milliseconds(10), microseconds(40'100), true},
      {"lowest 100 ms, 150 ms", milliseconds(100), milliseconds(150), false},
      {"lowest 100 ms, 150.1 ms", milliseconds(100), microseconds(150'100), true},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    openFresh();
    // The first ping went out as the stream opened, the next 15 s later.
    advance(testCase.lowest);
    // Answers the first ping after exactly `lowest` of virtual time, which makes that the
    // session's lowest round trip.
    peer_.send({{"op", "pong"}, {"id", 1}});
    stats();
    ASSERT_EQ(session_->lastRoundTripMs(), std::nullopt) << "a statistics step forgets the round trip";
    // Completes the 15 s since the first ping, for example 10 ms + 14,990 ms, so the second ping
    // goes out now and the sample below is measured from this moment.
    advance(seconds(15) - testCase.lowest);
    ASSERT_TRUE(settle([&] { return peer_.count("ping") == 2; }));
    advance(testCase.sample);
    peer_.send({{"op", "pong"}, {"id", 2}});
    stats();
    EXPECT_EQ(askedBps(), testCase.degraded ? std::vector<std::int64_t>{4'000'000} : std::vector<std::int64_t>{});
    // Without this the request would still be pending, and its being alone would not prove that
    // the round trip was used just once.
    if (testCase.degraded) confirmLatest();
    advance(seconds(1));
    stats();
    EXPECT_EQ(peer_.count("bitrate"), testCase.degraded ? 1u : 0u) << "one answer counts for one step";
  }
}

TEST_F(VdViewerBitrateTest, a_frame_the_viewer_gives_up_is_local_loss_for_one_step) {
  openFresh();
  // A frame's second chunk without its first: the frame is thrown away.
  peer_.sendChunk(1, false, false, 5000, {1});
  stats();
  ASSERT_EQ(session_->droppedFrames(), 1u);
  EXPECT_EQ(askedBps(), std::vector<std::int64_t>{4'000'000});
  // Settles the request, so that the silence after the next statistics comes from the loss being
  // used up and not from a pending request.
  confirmLatest();
  advance(seconds(1));
  stats();
  EXPECT_EQ(askedBps(), std::vector<std::int64_t>{4'000'000}) << "the loss was counted in the step that saw it";
}

// The first statistics take the ladder to 4 Mbit/s, while the session keeps 6 until the host
// agrees. The next statistics report no drop, so a second request can come only from that
// difference, and only when no request is pending.
TEST_F(VdViewerBitrateTest, the_host_answer_decides_what_the_session_keeps) {
  struct Case {
    const char* name;
    // Empty when the host stays silent.
    std::optional<Json> answer;  // to request 1, which asked for 4 Mbit/s
    Duration waited;
    std::int64_t kept;
    std::size_t askedAfterNextStats;
  };
  const Case cases[] = {
      {"applied", Json{{"op", "bitrate"}, {"ok", true}, {"requestId", 1}, {"videoBps", 4'000'000}}, {}, 4'000'000, 1},
      {"rejected: asked again", Json{{"op", "bitrate"}, {"ok", false}, {"requestId", 1}, {"videoBps", 6'000'000}}, {},
       6'000'000, 2},
      {"a stale request id is ignored",
       Json{{"op", "bitrate"}, {"ok", true}, {"requestId", 7}, {"videoBps", 4'000'000}}, {}, 6'000'000, 1},
      {"no request id is ignored", Json{{"op", "bitrate"}, {"ok", true}, {"videoBps", 4'000'000}}, {}, 6'000'000, 1},
      {"unanswered for 2.9 s: still pending", std::nullopt, milliseconds(2900), 6'000'000, 1},
      {"unanswered for 3 s: timed out, asked again", std::nullopt, seconds(3), 6'000'000, 2},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    openFresh();
    stats(kHostDropped);
    // Compares the whole message, which also fixes the first request id that the answers above
    // refer to.
    ASSERT_EQ(peer_.controlsWith("bitrate"),
              std::vector<Json>{Json({{"op", "bitrate"}, {"videoBps", 4'000'000}, {"requestId", 1}})});
    if (testCase.answer) peer_.send(*testCase.answer);
    advance(testCase.waited);
    stats();
    EXPECT_EQ(session_->videoBitrate(), testCase.kept);
    ASSERT_EQ(peer_.count("bitrate"), testCase.askedAfterNextStats);
    if (testCase.askedAfterNextStats == 2) {
      EXPECT_EQ(peer_.controlsWith("bitrate").back(),
                Json({{"op", "bitrate"}, {"videoBps", 4'000'000}, {"requestId", 2}}))
          << "request ids are never reused";
    }
  }
}

// The applied bitrate belongs to the connection: creates on it carry 4 Mbit/s, while the first
// create after a reconnect is back at 6.
TEST_F(VdViewerBitrateTest, an_applied_bitrate_is_carried_by_creates_and_a_new_connection_starts_over) {
  openFresh();
  stats(kHostDropped);
  confirmLatest();
  ASSERT_EQ(session_->videoBitrate(), 4'000'000);

  peer_.send(displaysReply());
  stats();
  EXPECT_EQ(peer_.count("create"), 1u) << "the remembered create took the new bitrate, so it is not sent again";
  EXPECT_EQ(nextCreate()["bitrate"], 4'000'000);

  // Read before the connection is closed, so that acceptOnPeer waits for the new connection and
  // does not take the old one for it.
  acceptedBefore_ = peer_.accepted();
  peer_.closeConnection();
  advance(seconds(1));
  acceptOnPeer();
  peer_.send(displaysReply());
  ASSERT_TRUE(settle([&] { return peer_.count("create") > 0; }));
  EXPECT_EQ(peer_.controlsWith("create").front()["bitrate"], 6'000'000);
  EXPECT_EQ(session_->videoBitrate(), 6'000'000);
}

TEST_F(VdViewerBitrateTest, a_create_replaces_the_pending_request_and_nothing_is_asked_until_its_ready) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "request 1 answered after the create" : "request 1 never answered");
    openFresh();
    stats(kHostDropped);
    ASSERT_EQ(askedBps(), std::vector<std::int64_t>{4'000'000});
    EXPECT_EQ(nextCreate()["bitrate"], 6'000'000);
    if (answered) peer_.send({{"op", "bitrate"}, {"ok", true}, {"requestId", 1}, {"videoBps", 4'000'000}});
    advance(milliseconds(500));
    stats(kHostDropped);
    EXPECT_EQ(session_->videoBitrate(), 6'000'000) << "an answer after a newer create changes nothing";
    EXPECT_EQ(peer_.count("bitrate"), 1u) << "the ladder moved while the ready is awaited";

    // The `ready` ends the waiting, and the next statistics send the rung reached meanwhile. 4
    // Mbit/s is not asked for again, and the new request has id 2.
    peer_.send(readyMessage());
    stats();
    EXPECT_EQ(peer_.controlsWith("bitrate").back(),
              Json({{"op", "bitrate"}, {"videoBps", 2'500'000}, {"requestId", 2}}));
  }
}

TEST_F(VdViewerBitrateTest, a_host_without_bitrate_changes_is_never_asked) {
  (void)makeSession()->start();
  acceptOnPeer();
  peer_.send(displaysReply({{"capabilities", Json::array()}}));
  ASSERT_TRUE(settle([&] { return peer_.count("create") > 0; }));
  peer_.send(readyMessage());
  // Three degraded samples would take a host that accepts changes down several rungs; here none of
  // them leads to a request.
  for (int i = 0; i < 3; ++i) stats(kHostDropped);
  EXPECT_EQ(peer_.count("bitrate"), 0u);
  EXPECT_EQ(nextCreate()["bitrate"], 6'000'000) << "a create carries the bitrate in force, not the rung";
}

// Video as datagrams over a loopback link, the peer host speaking for it.
class VdViewerDatagramBitrateTest : public VdViewerBitrateTest {
 protected:
  // `beforeReady` sees the create the host is about to confirm.
  void openOnDatagrams(const std::function<void(const Json& create)>& beforeReady = {}) {
    if (session_) session_->dispose();
    // A new pair for each session, so no datagram of an earlier case can turn up in this one.
    links_ = test::LoopbackDatagramLink::pair("viewer-link");
    channel_->setValue(ConnectionChannel::iroh);
    VirtualDisplaySessionParams params;
    params.connection = connection_;
    params.decoder = std::make_unique<test::RecordingDecoder>(decoder_);
    params.options.port = peer_.port();
    // The link is captured by value, so the function keeps its own hold on it and does not depend
    // on links_, which the next call replaces.
    params.options.datagramLinkOf = [link = links_.viewer](const SshHandle&) -> std::shared_ptr<VdDatagramLink> {
      return link;
    };
    session_ = VirtualDisplaySession::create(std::move(params));
    acceptedBefore_ = peer_.accepted();
    (void)session_->start();
    acceptOnPeer();
    peer_.send(displaysReply({{"capabilities", {"bitrate", "video_datagram"}}}));
    ASSERT_TRUE(settle([&] { return peer_.count("create") == 1; }));
    const Json create = peer_.controlsWith("create").front();
    // Runs while the host has not yet confirmed, the point where the create's ids are known but no
    // video is expected yet.
    if (beforeReady) beforeReady(create);
    Json ready = readyMessage();
    ready["videoTransport"] = "datagram";
    // The ids are copied from the create, as the `ready` has to name the session and generation it
    // confirms.
    ready["sessionId"] = create["sessionId"];
    ready["generation"] = create["generation"];
    peer_.send(ready);
    // Returns after the session has handled this message, and so the `ready` sent before it; the
    // datagram mode can then be checked without a wait of its own.
    stats();
    ASSERT_TRUE(session_->datagramMode());
  }

  test::LoopbackDatagramLink::Pair links_;
};

// These two measures exist for datagram video only. The limit itself, 16,384 queued bytes, is
// still accepted; one byte more, or one dropped datagram, costs a rung from 6 to 4 Mbit/s.
TEST_F(VdViewerDatagramBitrateTest, a_queue_beyond_16_384_bytes_or_a_dropped_datagram_is_pressure) {
  struct Case {
    const char* name;
    Json stats;
    std::vector<std::int64_t> asked;
  };
  const Case cases[] = {
      {"16,384 bytes queued", {{"datagramQueuedBytes", 16'384}}, {}},
      {"16,385 bytes queued", {{"datagramQueuedBytes", 16'385}}, {4'000'000}},
      {"one datagram dropped", {{"datagramDropped", 1}}, {4'000'000}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    openOnDatagrams();
    // Opening has already sent a statistics message, so reports are counted from here on.
    const std::size_t reports = peer_.count("videoFeedback");
    stats(testCase.stats);
    EXPECT_EQ(askedBps(), testCase.asked) << "the datagram ladder starts at 6 Mbit/s";
    ASSERT_EQ(peer_.count("videoFeedback"), reports + 1) << "one report per statistics message";
    const Json create = peer_.controlsWith("create").front();
    // The comparison is exact, so a frame percentile in the report would fail it. Without shards
    // the loss rate is 0, not an undefined quotient.
    EXPECT_EQ(peer_.controlsWith("videoFeedback").back(),
              Json({{"op", "videoFeedback"},
                    {"sessionId", create["sessionId"]},
                    {"generation", create["generation"]},
                    {"lossRate", 0.0},
                    {"receivedShards", 0},
                    {"missingShards", 0}}))
        << "no frame percentile without frames";
  }
}

// The peer host sends datagram video, coded by the transport library.
class VdViewerDatagramFramesBitrateTest : public VdViewerDatagramBitrateTest {
 protected:
  // The library has to be ready before any frame is coded, and it gets ready in real time. Without
  // it the tests are skipped and do not fail.
  void SetUp() override {
    if (!test::realIrohLibraryBuilt()) GTEST_SKIP() << "the transport library is not built";
    NativeIrohBridge::setSharedLibraryCandidates({test::realIrohLibraryPath()});
    auto initialized = test::RealIrohLibrary::initialize();
    ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return initialized.isCompleted(); },
                                       std::chrono::seconds(60)));
    VdViewerDatagramBitrateTest::SetUp();
  }

  // Codes `count` frames for the transport of `create`, ahead of the clock
  // they are sent on, as the library works in real time.
  void encodeFrames(const Json& create, int count) {
    for (int frame = 1; frame <= count; ++frame) {
      VdFragmentOptions options;
      options.frameId = frame;
      options.generation = create["generation"].get<std::int64_t>();
      options.keyframe = frame == 1;
      // The integer division adds one second after every six frames: frame 6 is at 120,000 µs and
      // frame 7 at 1,140,000 µs. Gaps within a group are 20,000 µs, and the one between groups is
      // too long to count as an interval.
      options.ptsUs = frame * 20'000 + (frame - 1) / 6 * 1'000'000;
      options.sessionId = create["sessionId"].get<std::int64_t>();
      auto coded = VdDatagramCodec::fragment({0, 0, 1, 0x41}, options).start();
      // Frames are coded one after another, so encoded_ keeps them in the order of their ids.
      ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return coded.isCompleted(); }));
      encoded_.push_back(coded.value());
    }
  }

  // As `second`, with the next coded frames sent as datagrams.
  void datagramSecond(int frames) {
    Duration spent{};
    for (int i = 0; i < frames; ++i) {
      if (i > 0) {
        advance(kFrameStep);
        spent += kFrameStep;
      }
      // Read before the datagrams go out, so the wait below ends only when this frame was put
      // together and decoded.
      const auto fed = decoder_->packets.size();
      for (const auto& datagram : encoded_.at(next_)) (void)links_.host->send(datagram);
      ++next_;
      ASSERT_TRUE(settle([&] { return decoder_->packets.size() > fed; }));
    }
    advance(seconds(1) - spent);
    stats();
  }

  // One entry per frame, holding all the datagrams that frame was split into.
  std::vector<std::vector<IrohBytes>> encoded_;
  // The next frame to send; it runs on across seconds, and at() throws if a test plays more frames
  // than it coded.
  std::size_t next_ = 0;
};

TEST_F(VdViewerDatagramFramesBitrateTest, calm_datagram_video_climbs_to_eight_mbit_per_second) {
  // 66 frames are eleven seconds of six. They are coded before the `ready`, as they need the
  // create's ids and must be finished before the virtual seconds begin.
  openOnDatagrams([&](const Json& create) { encodeFrames(create, 66); });
  // The first second with frames starts the calm; ten seconds later, a rung up.
  for (int second = 1; second <= 11; ++second) {
    SCOPED_TRACE("second " + std::to_string(second));
    datagramSecond(6);
    // No degraded sample came before, so second 1 is where the calm starts and second 11 is ten
    // seconds later.
    ASSERT_EQ(askedBps().size(), second < 11 ? 0u : 1u);
  }
  EXPECT_EQ(askedBps(), std::vector<std::int64_t>{8'000'000}) << "the datagram budget allows the top rung";
  const Json report = peer_.controlsWith("videoFeedback").back();
  // All intervals are 20 ms on arrival and in the time stamps, so the percentile is exactly that.
  EXPECT_EQ(report["frameP95Ms"], 20.0);
  EXPECT_EQ(report["missingShards"], 0);
  EXPECT_GT(report["receivedShards"].get<std::int64_t>(), 0);
}

}  // namespace
}  // namespace vessa
