// The session's media send path, seen from the viewer's end of a real
// loopback stream: what is cut, queued, dropped, interleaved, counted and
// re-sent, and the choice of video transport.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "services/virtual_display/vd_datagram_assembler.h"
#include "services/virtual_display/vd_datagram_codec.h"
#include "services/virtual_display/vd_datagram_registry.h"
#include "support/loopback_datagram_link.h"
#include "support/real_iroh_library.h"
#include "support/real_time_run.h"
#include "vd_datagram_fixtures.h"
#include "vd_session_fixture.h"

namespace vessa {
namespace {

using engine::Value;
using engine::ValueMap;
using test::PluginAnswer;

// Pushes scripted frames into a running capture and compares what the viewer reads with the
// plugin's recorded calls and the session's statistics. The stream tests begin with startCapture;
// those about queues also shrink the socket buffers and push a blocker, so that later frames pile
// up inside the session. The datagram tests register a loopback link before the hello names it,
// and wait on real time for the transport library. Parsed frames are reduced to Received values
// for comparison. Reading empties the fixture's frame list and statistics need the clock to be
// advanced by a second, so the order of pushes, advances and reads matters in each test.
std::vector<std::uint8_t> accessUnit(std::size_t size, std::uint8_t fill = 0x41) {
  return std::vector<std::uint8_t>(size, fill);
}

// A video frame or chunk as the viewer receives it, in the fields the tests compare.
struct Received {
  char kind;  // 'v' video, 'c' chunk, 'a' audio, 'j' control
  std::int64_t ptsUs = 0;
  std::size_t bytes = 0;
  bool keyframe = false;
  bool more = false;
  int index = 0;
  std::string op;

  // Compares every field, so those left out of an expected value must be at their defaults: a
  // whole video frame has `more` false and index 0.
  friend bool operator==(const Received&, const Received&) = default;
};

// Lets gtest print a readable mismatch. It has to live in the namespace of Received to be found.
std::ostream& operator<<(std::ostream& out, const Received& r) {
  return out << r.kind << " pts " << r.ptsUs << " bytes " << r.bytes << (r.keyframe ? " key" : "")
             << (r.more ? " more" : "") << " #" << r.index << " " << r.op;
}

// For a chunk, `bytes` is the size of that part, not of the whole access unit. The last line takes
// for granted that only control messages remain; std::get throws if another kind of frame is ever
// added to the variant.
Received describe(const VdFrame& frame) {
  if (const auto* video = std::get_if<VdVideo>(&frame)) return {'v', video->ptsUs, video->bytes.size(), video->keyframe};
  if (const auto* chunk = std::get_if<VdVideoChunk>(&frame)) {
    return {'c', chunk->ptsUs, chunk->part.size(), chunk->keyframe, chunk->more, chunk->index};
  }
  if (const auto* audio = std::get_if<VdAudio>(&frame)) return {'a', audio->ptsUs, audio->bytes.size()};
  return {'j', 0, 0, false, false, 0, vdOp(std::get<VdControl>(frame).message)};
}

// Control messages are left out by default, so that a statistics message arriving in between does
// not upset a comparison of media frames.
std::vector<Received> describeAll(const std::vector<VdFrame>& frames, bool withControl = false) {
  std::vector<Received> out;
  for (const auto& frame : frames) {
    Received r = describe(frame);
    if (r.kind != 'j' || withControl) out.push_back(r);
  }
  return out;
}

// Keeps the order of arrival, so back() on the result is the latest message of that kind.
std::vector<Json> controlsOf(const std::vector<VdFrame>& frames, const std::string& op) {
  std::vector<Json> out;
  for (const auto& frame : frames) {
    if (const auto* control = std::get_if<VdControl>(&frame); control && vdOp(control->message) == op) {
      out.push_back(control->message);
    }
  }
  return out;
}

// Whole frames and chunks are different kinds: a viewer without videoChunk needs 'v', one with it
// 'c'. A frame cut into three chunks gives its time three times.
std::vector<std::int64_t> ptsOf(const std::vector<Received>& frames, char kind) {
  std::vector<std::int64_t> out;
  for (const auto& frame : frames) {
    if (frame.kind == kind) out.push_back(frame.ptsUs);
  }
  return out;
}

class VdSessionMediaTest : public test::VdSessionTest {
 protected:
  // A virtual capture whose viewer has the given capabilities.
  void startCapture(std::vector<std::string> capabilities = {"videoChunk"}, int bufferBytes = 0) {
    open(bufferBytes);
    hello(std::move(capabilities));
    EXPECT_EQ(vdOp(createVirtual()), "ready");
    // Returning before the session listens for frames would leave a test's first push with nobody
    // to receive it.
    ASSERT_TRUE(runUntil([&] { return plugin_.framesListening(); }, seconds(1)));
  }
  // A large key frame the shrunken socket cannot take: the host's write stays
  // pending, and what follows waits in the session's queues.
  static constexpr std::int64_t kBlockerPts = 1;
  void blockTheSocket() {
    // One mebibyte is far more than the small buffers take in. Running the loop afterwards lets
    // the session begin this write, so that later pushes queue up behind it.
    plugin_.pushFrame(true, kBlockerPts, accessUnit(1024 * 1024));
    runUntilIdle();
  }
  // The contents are accessUnit's default fill, which the lossy link test relies on when it checks
  // rebuilt bytes.
  void push(bool keyframe, std::int64_t pts, std::size_t size = 100) {
    plugin_.pushFrame(keyframe, pts, accessUnit(size));
  }
  void enableAudio() {
    // A capture that announces its configuration when started and nothing when stopped.
    plugin_.answer("setAudioEnabled", PluginAnswer::computed([](const Value& arguments) -> Value {
                     if (!test::pluginArgumentIsTrue(arguments, "enabled")) return ValueMap{};
                     return ValueMap{{"enabled", true}, {"codec", "aac-lc"}, {"sampleRate", 48000},
                                     {"channels", 2},   {"asc", "EZA="},     {"bitrateBps", 128000},
                                     {"canMuteHost", true}, {"hostAudioMuted", false}};
                   }));
    send({{"op", "audio"}, {"enabled", true}, {"muteHost", false}, {"requestId", 3}});
    Json reply = nextControl("audio");
    EXPECT_EQ(reply["enabled"], true);
    ASSERT_TRUE(runUntil([&] { return plugin_.audioListening(); }, seconds(1)));
  }
  // The one statistics message of the next second.
  Json nextStats() {
    // Takes the oldest unread statistics message, so earlier ones must have been read before. Any
    // other control message arriving first is reported as a failure.
    advance(seconds(1));
    return nextControl("stats");
  }
  // Counts since the plugin's calls were last cleared. Starting a capture asks for a key frame by
  // itself, and closeAndForget does not clear the calls, so tests compare with a value taken
  // beforehand.
  std::size_t keyframeRequests() const { return plugin_.count("requestKeyframe"); }
};

TEST_F(VdSessionMediaTest, a_frame_goes_whole_or_in_chunks_by_the_viewer_capability) {
  struct Case {
    const char* name;
    std::vector<std::string> capabilities;
    std::vector<Received> frames;
  };
  // The same 20,000 bytes in both cases: 8192 + 8192 + 3616, numbered from 0, with `more` false
  // only on the last chunk.
  const std::vector<Case> cases = {
      {"no chunks", {}, {{'v', 7000, 20000, true}}},
      {"chunks",
       {"videoChunk"},
       {{'c', 7000, 8192, true, true, 0}, {'c', 7000, 8192, true, true, 1}, {'c', 7000, 3616, true, false, 2}}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    startCapture(testCase.capabilities);
    push(true, 7000, 20000);
    std::vector<Received> frames;
    while (frames.size() < testCase.frames.size()) {
      auto frame = nextFrame();
      ASSERT_TRUE(frame);
      frames.push_back(describe(*frame));
    }
    EXPECT_EQ(frames, testCase.frames);
    // Statistics are sent only as the virtual clock moves on, so nothing has been counted on the
    // viewer's side until here.
    advance(seconds(1));
    readUntilQuiet();
    // The sum over all messages holds whichever message counts the frame. 20,009 bytes are 160,072
    // bits, which gives the 160 below for both cases, chunked or whole.
    EXPECT_EQ(statsTotal("fps"), 1);
    // 20,000 bytes plus the 9-byte media header, in the second it was sent.
    EXPECT_EQ(statsTotal("videoKbps"), 160);
    EXPECT_EQ(statsTotal("kbps"), 160);
    closeAndForget();
  }
}

TEST_F(VdSessionMediaTest, an_access_unit_above_eight_mebibytes_is_never_sent) {
  startCapture();
  // The baseline is taken after the start, which has made a request of its own.
  const auto before = keyframeRequests();
  // A key frame too large is skipped without asking for another.
  push(true, 100, kVdMaxAccessUnit + 1);
  // This delta still goes out after the skipped key frame, since the viewer has missed no frame
  // that it builds on.
  push(false, 200, 50);
  auto frames = describeAll(readUntilQuiet());
  EXPECT_EQ(frames, (std::vector<Received>{{'c', 200, 50, false, false, 0}}));
  EXPECT_EQ(keyframeRequests(), before);
  // A delta frame too large breaks the picture: the following deltas wait for a key frame.
  push(false, 300, kVdMaxAccessUnit + 1);
  // Neither 400 nor 500 is sent, though both are small; 600 is a key frame and ends the wait, and
  // 700 follows it normally.
  push(false, 400, 50);
  push(false, 500, 50);
  push(true, 600, 60);
  push(false, 700, 70);
  frames = describeAll(readUntilQuiet());
  EXPECT_EQ(ptsOf(frames, 'c'), (std::vector<std::int64_t>{600, 700}));
  EXPECT_TRUE(runUntil([&] { return keyframeRequests() == before + 1; }, seconds(1)));
  // Four of the pushed units never arrive, but only three count as dropped, as many as the deltas
  // lost.
  EXPECT_EQ(nextStats()["videoDropped"], 3);
  EXPECT_EQ(keyframeRequests(), before + 1) << "one request per drop, not per dropped frame";
}

TEST_F(VdSessionMediaTest, a_full_video_queue_evicts_the_oldest_delta_frame_before_any_key_frame) {
  struct Case {
    const char* name;
    // Kinds of the 1,024 queued frames after the blocker, oldest first: one
    // key frame at `keyAt` among deltas, or all key frames.
    bool allKeys;
    // Frames pushed beyond the 1,024 the queue holds; each one must push out exactly one older
    // frame.
    int extra;
    std::vector<std::int64_t> missing;
  };
  // Times start at 1000. In the first case 1000 is the key frame and survives, so the three
  // evicted are the deltas right behind it. In the second there is no delta to give up, and the
  // two oldest key frames go.
  const std::vector<Case> cases = {
      {"deltas behind a key frame", false, 3, {1001, 1002, 1003}},
      {"key frames only", true, 2, {1000, 1001}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Without videoChunk each access unit arrives as one frame, so counting times counts units.
    // The small buffers are what make the blocker block.
    startCapture({}, 4096);
    blockTheSocket();
    for (int i = 0; i < 1024 + testCase.extra; ++i) push(testCase.allKeys || i == 0, 1000 + i, 64);
    runUntilIdle();
    // The statistics wait behind the blocker on the socket.
    advance(seconds(1));
    auto received = readUntilQuiet();
    auto pts = ptsOf(describeAll(received), 'v');
    ASSERT_FALSE(pts.empty());
    EXPECT_EQ(pts.front(), kBlockerPts);
    // The blocker was already being written and takes no place in the queue, hence 1 + 1,024.
    // Deltas behind an evicted one are still sent here.
    EXPECT_EQ(pts.size(), 1u + 1024u);
    for (std::int64_t gone : testCase.missing) EXPECT_EQ(std::count(pts.begin(), pts.end(), gone), 0) << gone;
    auto stats = controlsOf(received, "stats");
    ASSERT_FALSE(stats.empty());
    EXPECT_EQ(stats.back()["videoDropped"], testCase.extra);
    closeAndForget();
  }
}

TEST_F(VdSessionMediaTest, audio_and_video_take_turns_and_a_full_audio_queue_drops_its_oldest) {
  startCapture({}, 4096);
  enableAudio();
  blockTheSocket();
  // Video is queued before any audio, yet audio gets the first turn after the blocker.
  for (int i = 0; i < 3; ++i) push(false, 100 + i, 64);
  // One more than the 64 frames the audio queue keeps. The times run from 5000 to 69000, so losing
  // the oldest leaves 6000 in front.
  for (int i = 0; i < 65; ++i) plugin_.pushAudio(5000 + i * 1000, accessUnit(32, 0x7));
  runUntilIdle();
  advance(seconds(1));
  auto received = readUntilQuiet();
  auto media = describeAll(received);
  ASSERT_GE(media.size(), 7u);
  std::string order;
  // Only the first seven are compared: with three video frames used up, the rest of the audio
  // follows without turns.
  for (std::size_t i = 0; i < 7; ++i) order += media[i].kind;
  // The blocker, then audio first and one piece each.
  EXPECT_EQ(order, "vavavav");
  auto audio = ptsOf(media, 'a');
  EXPECT_EQ(audio.size(), 64u);
  EXPECT_EQ(audio.front(), 6000) << "the oldest audio frame is the one dropped";
  auto stats = controlsOf(received, "stats");
  ASSERT_FALSE(stats.empty());
  EXPECT_EQ(stats.back()["audioDropped"], 1);
}

TEST_F(VdSessionMediaTest, audio_queue_depth_is_the_deepest_of_the_second) {
  startCapture({}, 4096);
  enableAudio();
  blockTheSocket();
  // The depth is the span of the queued times: 55,500 - 10,000 = 45,500 microseconds, reported as
  // 45 ms. The blocker keeps all three in the queue together.
  for (std::int64_t pts : {10'000, 30'000, 55'500}) plugin_.pushAudio(pts, accessUnit(32));
  runUntilIdle();
  // The queue drains before the second ends; the depth seen stays.
  readUntilQuiet();
  Json first = nextStats();
  EXPECT_EQ(first["audioQueueMs"], 45);
  EXPECT_GT(first["audioKbps"].get<std::int64_t>(), 0);
  // Each second starts afresh, so the deepest value is not carried over into one without audio.
  EXPECT_EQ(nextStats()["audioQueueMs"], 0);
}

TEST_F(VdSessionMediaTest, audio_is_reported_off_by_a_host_without_it) {
  // No capture is created first: the audio switch is answered without one.
  open();
  hello();
  send({{"op", "audio"}, {"enabled", true}, {"muteHost", true}, {"requestId", 12}});
  EXPECT_EQ(nextControl(), Json({{"op", "audio"}, {"enabled", false}, {"requestId", 12}, {"canMuteHost", false},
                                 {"hostAudioMuted", false}}));
  // Guards the front() below, which is undefined on an empty list. The first call is the attempt
  // to start.
  ASSERT_FALSE(argumentsOf("setAudioEnabled").empty());
  EXPECT_EQ(vdJsonOfValue(argumentsOf("setAudioEnabled").front()), Json({{"enabled", true}, {"muteHost", true}}));
  EXPECT_FALSE(plugin_.audioListening()) << "the audio channel is let go with the refusal";
}

TEST_F(VdSessionMediaTest, audio_switched_off_stops_its_frames) {
  startCapture({});
  enableAudio();
  // Shows first that audio does flow, so its absence after the switch means something.
  plugin_.pushAudio(1000, accessUnit(32));
  auto frame = nextFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(describe(*frame).kind, 'a');
  // The request names no muteHost; the plugin is told false.
  send({{"op", "audio"}, {"enabled", false}, {"requestId", 4}});
  EXPECT_EQ(nextControl(), Json({{"op", "audio"}, {"enabled", false}, {"requestId", 4}, {"canMuteHost", false},
                                 {"hostAudioMuted", false}}));
  EXPECT_TRUE(runUntil([&] { return !plugin_.audioListening(); }, seconds(1)));
  EXPECT_EQ(lastArgumentsOf("setAudioEnabled"), Json({{"enabled", false}, {"muteHost", false}}));
  plugin_.pushAudio(2000, accessUnit(32));
  // A video frame pushed after the late audio frame proves that the stream is still running, and
  // that the audio was left out rather than delayed.
  push(false, 3000, 10);
  EXPECT_EQ(describeAll(readUntilQuiet()), (std::vector<Received>{{'v', 3000, 10, false}}));
}

TEST_F(VdSessionMediaTest, a_viewer_that_stopped_reading_cannot_hold_the_close) {
  startCapture({}, 4096);
  blockTheSocket();
  for (int i = 0; i < 10; ++i) push(false, 100 + i, 64);
  runUntilIdle();
  // From here the test only runs the loop and never reads from the socket, so the blocker's write
  // cannot finish. The close must complete all the same, with ten frames still queued.
  auto closing = session_->close();
  EXPECT_TRUE(runUntil([&] { return closedCalls_ == 1; }, seconds(5)));
  EXPECT_TRUE(closing.isCompleted());
  // The plugin's capture is torn down once, even though the viewer took nothing more.
  EXPECT_EQ(plugin_.count("destroy"), 1u);
}

TEST_F(VdSessionMediaTest, a_keyframe_request_replays_the_cached_key_frame_just_after_the_newest_frame) {
  startCapture({});
  // The replay is stamped 1 ms after the newest frame, not after the key frame's own time:
  // 1,033,000 + 1,000 = 1,034,000 microseconds. Time as the viewer sees it therefore never steps
  // back.
  push(true, 1'000'000, 300);
  push(false, 1'033'000, 40);
  readUntilQuiet();
  const auto before = keyframeRequests();
  send({{"op", "keyframe"}});
  auto frame = nextFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(describe(*frame), (Received{'v', 1'034'000, 300, true}));
  // The replay only bridges the gap; the plugin is still asked for a fresh key frame.
  EXPECT_TRUE(runUntil([&] { return keyframeRequests() == before + 1; }, seconds(1)));
  // A repeated create replays it too, 1 ms later again.
  createVirtual();
  // createVirtual passes over media frames while it looks for `ready`, so the replay is seen here
  // only because it is sent after that reply. The first replay now counts as the newest frame,
  // hence 1,035,000.
  frame = nextFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(describe(*frame), (Received{'v', 1'035'000, 300, true}));
}

TEST_F(VdSessionMediaTest, bitrate_changes_need_a_capture_and_a_plugin_that_agrees) {
  open();
  hello();
  // With no capture running the request is refused, and the reply names the rate in force,
  // 6,000,000, not the one asked for.
  send({{"op", "bitrate"}, {"videoBps", 3000000}, {"requestId", 1}});
  EXPECT_EQ(nextControl(), Json({{"op", "bitrate"}, {"ok", false}, {"requestId", 1}, {"videoBps", 6000000}}));
  createVirtual();
  // A rate of 0 is turned down by the session itself, as the count of plugin calls below shows.
  send({{"op", "bitrate"}, {"videoBps", 0}, {"requestId", 2}});
  EXPECT_EQ(nextControl(), Json({{"op", "bitrate"}, {"ok", false}, {"requestId", 2}, {"videoBps", 6000000}}));
  EXPECT_EQ(plugin_.count("setVideoBitrate"), 0u);
  // Used up in order by the next two requests: first a plugin that says no, then one without the
  // method. Both must read the same to the viewer.
  plugin_.answerNext("setVideoBitrate", PluginAnswer::of(false));
  plugin_.answerNext("setVideoBitrate", PluginAnswer::notImplemented());
  send({{"op", "bitrate"}, {"videoBps", 2500000}});
  EXPECT_EQ(nextControl(), Json({{"op", "bitrate"}, {"ok", false}, {"videoBps", 6000000}}));
  send({{"op", "bitrate"}, {"videoBps", 2500000}});
  EXPECT_EQ(nextControl(), Json({{"op", "bitrate"}, {"ok", false}, {"videoBps", 6000000}}));
  // Both single answers are spent, so the plugin now agrees. The fraction is cut before the plugin
  // sees the rate, and the reply names the same whole number.
  send({{"op", "bitrate"}, {"videoBps", 3000000.7}, {"requestId", 3}});
  EXPECT_EQ(nextControl(), Json({{"op", "bitrate"}, {"ok", true}, {"requestId", 3}, {"videoBps", 3000000}}));
  EXPECT_EQ(lastArgumentsOf("setVideoBitrate"), Json({{"videoBps", 3000000}}));
  // The same create without a bitrate now names the new rate: still the running capture.
  EXPECT_EQ(vdOp(createVirtual()), "ready");
  // The second create was answered from the running capture and did not start another.
  EXPECT_EQ(plugin_.count("create"), 1u);
}

// --- video transport ------------------------------------------------------------

TEST_F(VdSessionMediaTest, invalid_and_stale_transport_requests_are_refused_and_the_session_stays) {
  struct Case {
    const char* name;
    Json fields;
    Json reply;  // an error, or the transport block of ready
  };
  const Json invalid = errorJson("bad_proto", "invalid video transport parameters");
  const Json stale = errorJson("bad_proto", "stale video generation");
  auto block = [](std::int64_t sessionId, std::int64_t generation, std::int64_t fec) {
    return Json{{"videoTransport", "ssh"}, {"sessionId", sessionId}, {"generation", generation}, {"fecPercent", fec}};
  };
  // All cases run in one session, so their order matters. The invalid ones must leave no trace, or
  // generation 3 would already be used when "taken" asks for it. Then 3 again is stale, 4 under
  // another session id is stale, and 4 under session 7 is accepted. 4294967296 is one more than 32
  // bits hold, and 3.0 is refused although it equals 3. Leaving out fecPercent gives 20.
  const std::vector<Case> cases = {
      {"fec 15", {{"videoTransport", "ssh"}, {"sessionId", 7}, {"generation", 3}, {"fecPercent", 15}}, invalid},
      {"session 0", {{"videoTransport", "ssh"}, {"sessionId", 0}, {"generation", 3}}, invalid},
      {"generation above 32 bits", {{"videoTransport", "ssh"}, {"sessionId", 7}, {"generation", 4294967296}}, invalid},
      {"generation as a fraction", {{"videoTransport", "ssh"}, {"sessionId", 7}, {"generation", 3.0}}, invalid},
      {"unknown path", {{"videoTransport", "quic"}, {"sessionId", 7}, {"generation", 3}}, invalid},
      {"taken", {{"videoTransport", "ssh"}, {"sessionId", 7}, {"generation", 3}}, block(7, 3, 20)},
      {"same generation", {{"videoTransport", "ssh"}, {"sessionId", 7}, {"generation", 3}}, stale},
      {"other session", {{"videoTransport", "ssh"}, {"sessionId", 8}, {"generation", 4}}, stale},
      {"next generation", {{"videoTransport", "ssh"}, {"sessionId", 7}, {"generation", 4}, {"fecPercent", 30}},
       block(7, 4, 30)},
  };
  open();
  hello();
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Json reply = createVirtual(1280, 800, testCase.fields);
    // An error must match as a whole. A `ready` carries more fields than the table names, so only
    // the transport fields are compared.
    if (vdOp(testCase.reply) == "error") {
      EXPECT_EQ(reply, testCase.reply);
    } else {
      EXPECT_EQ(vdOp(reply), "ready");
      for (const auto& [key, value] : testCase.reply.items()) EXPECT_EQ(reply[key], value) << key;
    }
  }
  EXPECT_FALSE(session_->isClosed());
  // The single create belongs to "taken"; the later accepted generation changes the transport of
  // the same capture.
  EXPECT_EQ(plugin_.count("create"), 1u) << "the refused requests never reach the plugin";
}

class VdSessionDatagramTest : public VdSessionMediaTest {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running, but TearDown still runs.
    if (!test::realIrohLibraryBuilt()) GTEST_SKIP() << "the transport library is not built";
    auto initialized = test::RealIrohLibrary::initialize();
    // The library finishes its setup outside the loop, so the virtual clock alone would not bring
    // this about.
    ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return initialized.isCompleted(); },
                                       std::chrono::seconds(60)));
    // Has to be set before open, which hands the encoder to the session as it starts.
    shardEncoder_ = test::realShardEncoder();
  }
  void TearDown() override {
    // The host link is null when the test was skipped or its table has already released the links.
    if (links_.host) VdDatagramRegistry::unregisterLink(links_.host);
  }
  // A viewer whose link is registered under "viewer-link"; the create asks for datagrams.
  Json startDatagramCapture(test::DatagramImpairments hostSends = {}, bool direct = true,
                            std::optional<IrohTransportFailure> relayFallbackRefusal = {}) {
    // The wait at the end expects exactly one key frame request, so requests from an earlier case
    // in a table must be forgotten.
    plugin_.clearCalls();
    links_ = test::LoopbackDatagramLink::pair("viewer-link", hostSends);
    // The link must be registered and in its final state before the hello, which refers to it only
    // by name.
    VdDatagramRegistry::registerLink(links_.host);
    links_.host->setDirect(direct);
    links_.host->failRelayFallback(std::move(relayFallbackRefusal));
    // The subscription is kept in a member so that it lasts as long as the test needs the
    // datagrams.
    received_ = links_.viewer->packets().listen([this](const IrohBytes& datagram) { datagrams_.push_back(datagram); });
    open();
    send({{"op", "hello"},
          {"proto", 2},
          {"capabilities", {"videoChunk", "video_datagram"}},
          {"datagramConnectionId", "viewer-link"}});
    nextControl("stateSync");
    Json ready = createVirtual(1280, 800, {{"videoTransport", "datagram"}, {"sessionId", 5}, {"generation", 1}});
    // The capture's own request for a first key frame.
    EXPECT_TRUE(runUntil([&] { return plugin_.framesListening() && keyframeRequests() == 1; }, seconds(1)));
    return ready;
  }
  // Runs the loop on real time until `count` datagrams reached the viewer.
  bool receiveDatagrams(std::size_t count) {
    // Also succeeds when more than `count` have come. Tests that allow no extra datagram compare
    // the exact number afterwards.
    return test::runUntilRealTime(loop(), clock(), [&] { return datagrams_.size() >= count; },
                                  std::chrono::seconds(20));
  }
  test::LoopbackDatagramLink::Pair links_;
  StreamSubscription received_;
  std::vector<IrohBytes> datagrams_;
};

TEST_F(VdSessionDatagramTest, a_datagram_request_is_answered_with_the_path_the_link_allows) {
  struct Case {
    const char* name;
    std::uint32_t largestDatagram;
    bool direct;
    bool relayFallbackRefused;
    const char* transport;
  };
  // The limits are checked from both sides: 1150 bytes still carry video, 1149 do not. Each of the
  // last three cases has just one obstacle, so each reason for "ssh" is tested by itself.
  const std::vector<Case> cases = {
      {"direct", 1200, true, false, "datagram"},
      {"smallest usable datagrams", 1150, true, false, "datagram"},
      {"datagrams too small", 1149, true, false, "ssh"},
      {"relayed", 1200, false, false, "ssh"},
      {"relay fallback refused", 1200, true, true, "ssh"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    test::DatagramImpairments impairments;
    impairments.maxDatagramSize = testCase.largestDatagram;
    std::optional<IrohTransportFailure> refusal;
    if (testCase.relayFallbackRefused) refusal = IrohTransportFailure{IrohTransportErrorKind::unknown, "no relay"};
    Json ready = startDatagramCapture(impairments, testCase.direct, refusal);
    EXPECT_EQ(ready["videoTransport"], testCase.transport);
    // The session id and the generation come back unchanged even when the stream was chosen
    // instead.
    EXPECT_EQ(ready["sessionId"], 5);
    EXPECT_EQ(ready["generation"], 1);
    send({{"op", "displays"}});
    auto words = nextControl("displays")["capabilities"];
    // The advertised word depends only on the link being direct. It stays listed when the
    // datagrams are too small or the relay fallback was refused.
    EXPECT_EQ(std::count(words.begin(), words.end(), "video_datagram"), testCase.direct ? 1 : 0);
    closeAndForget();
    // Unregistering needs the link itself, so it comes before the links are released, and the next
    // case can register the same name again.
    VdDatagramRegistry::unregisterLink(links_.host);
    links_ = {};
  }
}

TEST_F(VdSessionDatagramTest, key_frames_arriving_while_a_frame_is_in_flight_leave_only_the_newest) {
  ASSERT_EQ(startDatagramCapture()["videoTransport"], "datagram");
  // No loop run between the pushes: the first frame is still being sent when the others arrive, so
  // 2000 waits and is then replaced by 3000.
  push(true, 1000, 30000);
  push(true, 2000, 5000);
  push(true, 3000, 12000);
  // Data and parity shards of the first and the last frame, at the default 20 percent; any
  // datagram of the middle one would exceed this number.
  const std::size_t expected = VdDatagramCodec::totalShards(30000, 20) + VdDatagramCodec::totalShards(12000, 20);
  ASSERT_TRUE(receiveDatagrams(expected));
  advance(seconds(1));
  EXPECT_TRUE(describeAll(readUntilQuiet()).empty()) << "no video on the stream";
  EXPECT_EQ(statsTotal("fps"), 2);
  EXPECT_EQ(statsTotal("videoDropped"), 2);
  EXPECT_EQ(datagrams_.size(), expected) << "the middle key frame was never sent";
}

TEST_F(VdSessionDatagramTest, a_relayed_path_falls_back_to_the_stream_with_the_cached_key_frame) {
  ASSERT_EQ(startDatagramCapture()["videoTransport"], "datagram");
  push(true, 1000, 3000);
  ASSERT_TRUE(receiveDatagrams(VdDatagramCodec::totalShards(3000, 20)));
  // Moves the newest time on to 34000, which the replayed key frame must then follow.
  push(false, 34000, 100);
  ASSERT_TRUE(receiveDatagrams(VdDatagramCodec::totalShards(3000, 20) + VdDatagramCodec::totalShards(100, 20)));
  EXPECT_TRUE(links_.host->relayFallbackEnabled());
  // The path changes under a running capture. The session moves to generation 2 by itself and
  // tells the viewer without being asked.
  links_.host->setDirect(false);
  EXPECT_EQ(nextControl(), Json({{"op", "videoTransport"}, {"videoTransport", "ssh"}, {"sessionId", 5},
                                 {"generation", 2}, {"fecPercent", 20}}));
  auto frame = nextFrame();
  ASSERT_TRUE(frame);
  // The key frame of time 1000 is sent again at 34000 + 1000. With 3,000 bytes it fits into one
  // chunk, so `more` is false.
  EXPECT_EQ(describe(*frame), (Received{'c', 35000, 3000, true, false, 0}));
  // The viewer's question about the path gets the same answer.
  send({{"op", "videoTransport"}, {"videoTransport", "ssh"}, {"sessionId", 5}, {"generation", 2}});
  // Still 2: a question that arrives after the switch must not cause another step.
  EXPECT_EQ(nextControl()["generation"], 2);
}

TEST_F(VdSessionDatagramTest, the_viewer_asks_to_fall_back_with_the_next_generation) {
  ASSERT_EQ(startDatagramCapture()["videoTransport"], "datagram");
  push(true, 1000, 3000);
  ASSERT_TRUE(receiveDatagrams(VdDatagramCodec::totalShards(3000, 20)));
  // The current generation is no fallback request.
  send({{"op", "videoTransport"}, {"videoTransport", "ssh"}, {"sessionId", 5}, {"generation", 1}});
  // Sent straight after the request for generation 1. The next control message read is the reply
  // for 2, so the earlier request changed nothing.
  send({{"op", "videoTransport"}, {"videoTransport", "ssh"}, {"sessionId", 5}, {"generation", 2}});
  EXPECT_EQ(nextControl(), Json({{"op", "videoTransport"}, {"videoTransport", "ssh"}, {"sessionId", 5},
                                 {"generation", 2}, {"fecPercent", 20}}));
  auto frame = nextFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(describe(*frame), (Received{'c', 2000, 3000, true, false, 0}));
}

TEST_F(VdSessionDatagramTest, drops_the_link_counts_reach_the_statistics_once) {
  test::DatagramImpairments impairments;
  // A quarter of the datagrams are dropped by the sending side, and the fixed seed makes the
  // choice repeatable.
  impairments.senderDropRate = 0.25;
  impairments.seed = 9;
  ASSERT_EQ(startDatagramCapture(impairments)["videoTransport"], "datagram");
  // Each frame after the one before has left, so none is dropped for being in flight.
  auto handled = [&] {
    // A dropped datagram does not raise the sent count, so only the sum of both tells when a whole
    // frame has been dealt with.
    auto status = links_.host->status();
    return links_.host->sentDatagrams() + static_cast<std::uint64_t>(status.value().droppedDatagrams);
  };
  push(true, 1000, 20000);
  ASSERT_TRUE(test::runUntilRealTime(
      loop(), clock(), [&] { return handled() == VdDatagramCodec::totalShards(20000, 20); }, std::chrono::seconds(20)));
  push(false, 34000, 9000);
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] {
    return handled() == VdDatagramCodec::totalShards(20000, 20) + VdDatagramCodec::totalShards(9000, 20);
  }, std::chrono::seconds(20)));
  advance(seconds(1));
  // The second report must not add the same drops again: the total over both has to equal the
  // link's own count.
  advance(seconds(1));
  readUntilQuiet();
  auto status = links_.host->status();
  ASSERT_TRUE(status.isCompleted());
  // Without a single drop the comparison below would be 0 with 0 and prove nothing.
  ASSERT_GT(status.value().droppedDatagrams, 0);
  EXPECT_EQ(statsTotal("datagramDropped"), status.value().droppedDatagrams);
  EXPECT_EQ(statsTotal("fps"), 2) << "a datagram the sender dropped does not fail its frame";
}

TEST_F(VdSessionDatagramTest, a_refused_datagram_drops_its_frame_and_asks_once_for_a_key_frame) {
  ASSERT_EQ(startDatagramCapture()["videoTransport"], "datagram");
  const auto before = keyframeRequests();
  test::DatagramImpairments narrow;
  // Narrowed only after the transport was agreed, so the session still cuts datagrams for the
  // larger size and the link refuses them.
  narrow.maxDatagramSize = 1000;
  links_.host->setImpairments(narrow);
  push(false, 1000, 5000);
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return keyframeRequests() > before; },
                                     std::chrono::seconds(10)));
  // Until a key frame comes, deltas are not even tried.
  push(false, 34000, 5000);
  push(false, 67000, 5000);
  runUntilIdle();
  // The link works again from here, yet the delta at 100000 is still held back: what ends the wait
  // is a key frame, not a recovered link.
  links_.host->setImpairments({});
  push(false, 100000, 5000);
  push(true, 133000, 5000);
  ASSERT_TRUE(receiveDatagrams(VdDatagramCodec::totalShards(5000, 20)));
  advance(seconds(1));
  readUntilQuiet();
  EXPECT_EQ(keyframeRequests(), before + 1);
  EXPECT_EQ(datagrams_.size(), VdDatagramCodec::totalShards(5000, 20)) << "only the key frame went out";
  EXPECT_EQ(statsTotal("fps"), 1);
  // The refused frame at 1000 and the three deltas at 34000, 67000 and 100000.
  EXPECT_EQ(statsTotal("videoDropped"), 4);
}

TEST_F(VdSessionDatagramTest, a_link_whose_status_fails_sends_video_back_to_the_stream_and_still_reports) {
  ASSERT_EQ(startDatagramCapture()["videoTransport"], "datagram");
  push(true, 1000, 3000);
  ASSERT_TRUE(receiveDatagrams(VdDatagramCodec::totalShards(3000, 20)));
  links_.host->failStatus(IrohTransportFailure{IrohTransportErrorKind::unknown, "connection lost"});
  // The failure comes to light when the second ends and the session asks for the link's figures.
  // The report must go out even though that question failed.
  advance(seconds(1));
  auto received = readUntilQuiet();
  auto transport = controlsOf(received, "videoTransport");
  ASSERT_EQ(transport.size(), 1u);
  EXPECT_EQ(transport[0]["generation"], 2);
  EXPECT_EQ(controlsOf(received, "stats").size(), 1u);
  EXPECT_EQ(ptsOf(describeAll(received), 'c'), (std::vector<std::int64_t>{2000})) << "the cached key frame, replayed";
}

TEST_F(VdSessionDatagramTest, an_access_unit_the_codec_refuses_sends_video_back_to_the_stream) {
  ASSERT_EQ(startDatagramCapture()["videoTransport"], "datagram");
  push(true, 1000, 3000);
  ASSERT_TRUE(receiveDatagrams(VdDatagramCodec::totalShards(3000, 20)));
  // On the stream such a delta is dropped and a key frame requested. Over datagrams the codec's
  // refusal ends the transport instead.
  push(false, 2000, kVdMaxAccessUnit + 1);
  Json transport = nextControl("videoTransport");
  EXPECT_EQ(transport["videoTransport"], "ssh");
  EXPECT_EQ(transport["generation"], 2);
  auto frame = nextFrame();
  ASSERT_TRUE(frame);
  // The refused frame still counts as the newest, so the replay is at 2000 + 1000. The second 3000
  // is the size of the cached key frame.
  EXPECT_EQ(describe(*frame), (Received{'c', 3000, 3000, true, false, 0})) << "the refused frame is not sent";
}

TEST_F(VdSessionDatagramTest, over_a_lossy_reordering_link_every_frame_that_lost_at_most_its_parity_arrives_in_order) {
  test::DatagramImpairments lossy;
  lossy.lossRate = 0.05;
  lossy.reorderWindow = 8;
  lossy.seed = 125;
  ASSERT_EQ(startDatagramCapture(lossy)["videoTransport"], "datagram");
  // The first two arguments match generation 1 and session 5 from startDatagramCapture; with
  // others the datagrams would not belong to this video.
  VdDatagramAssembler assembler(1, 5, test::realShardRebuild());
  // One result per datagram, in the order of arrival. Most are empty; a frame comes from the
  // datagram that made it complete.
  std::vector<Future<std::optional<VdDatagramFrame>>> results;
  auto assembling = links_.viewer->packets().listen(
      [&](const IrohBytes& datagram) { results.push_back(assembler.add(datagram, 0)); });

  // The seed is fixed, but the sizes drawn may differ between standard libraries. The expected
  // lists are therefore worked out during the run instead of being written down.
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> length(200, 30'000);
  std::vector<std::int64_t> expected;
  std::vector<std::size_t> lengths;
  for (int frame = 0; frame < 80; ++frame) {
    const std::size_t size = length(random);
    const std::int64_t pts = 1000 + frame * 33'333;
    const std::size_t n = VdDatagramCodec::totalShards(size, 20);
    // Both counters run over the whole test, so each frame is judged by the difference from these
    // values.
    const std::uint64_t sentBefore = links_.host->sentDatagrams();
    const std::uint64_t lostBefore = links_.host->lostOnPath();
    push(frame == 0, pts, size);
    // One frame at a time: the session sends it whole, the link drains and
    // the viewer's rebuild settles before the next.
    ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] {
      // All four conditions are needed: every shard sent, none queued, everything not lost
      // received, and no rebuild running. Only then do the losses counted below belong to this
      // frame alone.
      return links_.host->sentDatagrams() == sentBefore + n && links_.host->queuedDatagrams() == 0 &&
             links_.viewer->receivedDatagrams() == links_.host->sentDatagrams() - links_.host->lostOnPath() &&
             assembler.decodesInFlight() == 0;
    }, std::chrono::seconds(20))) << "frame " << frame;
    // n less the data shards is the number of parity shards, the most that can be missing while
    // the frame can still be rebuilt. Frames beyond that are left out of the expected lists.
    if (links_.host->lostOnPath() - lostBefore <= n - VdDatagramCodec::dataShards(size)) {
      expected.push_back(pts);
      lengths.push_back(size);
    }
  }
  std::vector<std::int64_t> delivered;
  std::vector<std::size_t> deliveredLengths;
  for (auto& result : results) {
    // The loop above has waited for the rebuilds, so a result still open here would be an error,
    // and value() must not be read from it.
    ASSERT_TRUE(result.isCompleted());
    if (const auto& frame = result.value()) {
      delivered.push_back(frame->ptsUs);
      deliveredLengths.push_back(frame->bytes.size());
      // The right length alone would not show a badly rebuilt frame; every byte has to be push's
      // fill value.
      EXPECT_TRUE(std::all_of(frame->bytes.begin(), frame->bytes.end(), [](std::uint8_t b) { return b == 0x41; }));
    }
  }
  // Makes sure that the link did lose datagrams, so the rebuilding was put to the test.
  EXPECT_GT(links_.host->lostOnPath(), 0u);
  EXPECT_EQ(delivered, expected);
  EXPECT_EQ(deliveredLengths, lengths);
  EXPECT_TRUE(describeAll(readUntilQuiet()).empty()) << "no video on the stream";
}

}  // namespace
}  // namespace vessa
