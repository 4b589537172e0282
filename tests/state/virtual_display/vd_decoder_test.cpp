/*
 * Tests the decoder client from both ends of its channels: the client sits on the app messenger,
 * and a scripted end on the platform messenger records calls, answers them and pushes events back.
 * A test scripts an answer by method name, calls the client, runs the loop and then compares the
 * recorded calls or received events. The last two tests need no loop: they check the byte layout
 * of a feed packet, first packing it and then reading it.
 */
#include "state/virtual_display/vd_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "engine/event_channel.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using engine::Value;
using engine::ValueMap;

// The runner's end of the decoder channels, answering as scripted.
class ScriptedDecoderEnd {
 public:
  explicit ScriptedDecoderEnd(engine::BinaryMessenger& messenger)
      : methods_(messenger, "vessa.vd/decoder"), events_(messenger, "vessa.vd/decoder_events") {
    // A call is recorded before its answer is looked up, so a method without a script still
    // appears in `calls`; it is answered as not implemented.
    methods_.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
      calls.push_back(call);
      auto answer = answers.find(call.method);
      if (answer == answers.end()) {
        result.notImplemented();
      } else {
        answer->second(result);
      }
    });
    events_.setStreamHandler([this](const Value&, std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::MethodError> {
      ++listens;
      // Keeps the sink so that a test can push events later. `send` dereferences it unchecked, so
      // wait for `listening()` first.
      sink_ = std::move(sink);
      return std::nullopt;
    });
  }

  void send(Value event) { sink_->success(event); }
  bool listening() const { return sink_ != nullptr; }

  std::map<std::string, std::function<void(engine::MethodResult&)>> answers;
  std::vector<engine::MethodCall> calls;
  int listens = 0;

 private:
  engine::MethodChannel methods_;
  engine::EventChannel events_;
  std::shared_ptr<engine::EventSink> sink_;
};

class VdDecoderTest : public test::LoopTest {
 protected:
  engine::Engine engine_;
  // Declared after the engine and before the decoder: the scripted handlers are in place before
  // the decoder exists, and they outlive it, since members are destroyed in reverse order.
  ScriptedDecoderEnd runner_{engine_.platformMessenger()};
  VdDecoder decoder_{engine_.appMessenger()};

  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const auto& call : runner_.calls) names.push_back(call.method);
    return names;
  }
};

TEST_F(VdDecoderTest, init_sends_a_zero_size_and_reads_the_texture_id) {
  struct Case {
    const char* name;
    std::function<void(engine::MethodResult&)> answer;
    std::optional<std::int64_t> textureId;
    std::string failure;
  };
  // The id may arrive as an integer or as a floating-point number, so 4.0 gives 4. The text "3" is
  // not parsed and fails with kind `state`, as does a reply that is no map. An error sent by the
  // platform surfaces with kind `platform`.
  const std::vector<Case> cases = {
      {"integer id", [](auto& result) { result.success(Value(ValueMap{{"textureId", 3}})); }, 3, ""},
      {"number id", [](auto& result) { result.success(Value(ValueMap{{"textureId", 4.0}})); }, 4, ""},
      {"id as text", [](auto& result) { result.success(Value(ValueMap{{"textureId", "3"}})); }, std::nullopt, "state"},
      {"no map", [](auto& result) { result.success(Value(3)); }, std::nullopt, "state"},
      {"decoder missing",
       [](auto& result) { result.error("internal", "install a GStreamer H.264 decoder (avdec_h264 or openh264dec)"); },
       std::nullopt, "platform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner_.answers["init"] = c.answer;
    // Cleared for each row, so the later count of one proves that this `init` made a single call.
    runner_.calls.clear();
    try {
      EXPECT_EQ(await(decoder_.init().start()), c.textureId);
      // Reached only when `init` returned, so a row that expects a failure must not get here; a
      // throwing `init` jumps to the catch instead.
      EXPECT_TRUE(c.failure.empty());
    } catch (const AppError& error) {
      EXPECT_EQ(error.kind(), c.failure);
      EXPECT_FALSE(c.textureId.has_value());
    }
    ASSERT_EQ(runner_.calls.size(), 1u);
    EXPECT_EQ(runner_.calls[0].arguments, Value(ValueMap{{"w", 0}, {"h", 0}}));
  }
}

TEST_F(VdDecoderTest, feed_passes_packets_and_keeps_the_oversized_back) {
  runner_.answers["feed"] = [](auto& result) { result.success(); };
  std::vector<std::uint8_t> largest(kVdMaxDecoderFeedBytes, 0);
  // A complete packet: flag 1, eight bytes of time holding 1 with the low byte first, and one byte
  // of payload.
  std::vector<std::uint8_t> small = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0xAA};
  // One byte over the limit goes first. Two recorded calls, the first exactly at the limit, show
  // that the oversized packet was dropped whole rather than shortened or sent later.
  decoder_.feed(std::vector<std::uint8_t>(kVdMaxDecoderFeedBytes + 1, 0));
  decoder_.feed(largest);
  decoder_.feed(small);
  // The feeds are not awaited, so the loop has to run before the calls can be counted.
  runUntilIdle();
  ASSERT_EQ(methods(), (std::vector<std::string>{"feed", "feed"}));
  EXPECT_EQ(runner_.calls[0].arguments.get<engine::Bytes>().size(), kVdMaxDecoderFeedBytes);
  EXPECT_EQ(runner_.calls[1].arguments, Value(engine::Bytes(small)));

  // A failing feed is nobody's concern.
  runner_.answers["feed"] = [](auto& result) { result.error("internal", "broken"); };
  decoder_.feed(small);
  runUntilIdle();
  // The failed packet was sent, making three calls in total, and its error reached neither the
  // caller nor the loop run.
  EXPECT_EQ(runner_.calls.size(), 3u);
}

TEST_F(VdDecoderTest, hevc_is_only_what_the_decoder_says_it_is) {
  struct Case {
    const char* name;
    std::function<void(engine::MethodResult&)> answer;
    bool supported;
  };
  // Whatever prevents a clear answer counts as no support: an unscripted method, a platform error
  // and an empty success all give false instead of throwing.
  const std::vector<Case> cases = {
      {"not implemented", nullptr, false},
      {"platform failure", [](auto& result) { result.error("internal", "no"); }, false},
      {"no value", [](auto& result) { result.success(); }, false},
      {"true", [](auto& result) { result.success(Value(true)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the erase, a row with a null answer could be served by the script of an earlier row.
    runner_.answers.erase("supportsHevc");
    if (c.answer) runner_.answers["supportsHevc"] = c.answer;
    EXPECT_EQ(await(decoder_.supportsHevc().start()), c.supported);
  }
}

TEST_F(VdDecoderTest, frames_are_the_frame_events_of_one_kept_listen) {
  int frames = 0;
  auto first = decoder_.decodedFrames().listen([&](const std::monostate&) { ++frames; });
  std::vector<Value> seen;
  auto all = decoder_.events().listen([&](const Value& event) { seen.push_back(event); });
  // The listen request needs the loop to reach the other end; until then there is no sink to send
  // through.
  ASSERT_TRUE(runUntil([&] { return runner_.listening(); }));
  // Four events follow. Two are maps whose `event` is "frame" and count as frames; the size map
  // and the bare text "frame" do not, though `events()` delivers all four.
  runner_.send(Value(ValueMap{{"event", "size"}, {"w", 1280}, {"h", 720}}));
  runner_.send(Value(ValueMap{{"event", "frame"}}));
  runner_.send(Value("frame"));
  runner_.send(Value(ValueMap{{"event", "frame"}}));
  runUntilIdle();
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(seen.size(), 4u);
  // Both streams share the one listen on the channel.
  EXPECT_EQ(runner_.listens, 1);
}

TEST_F(VdDecoderTest, dispose_is_sent_and_awaited) {
  runner_.answers["dispose"] = [](auto& result) { result.success(); };
  await(decoder_.dispose().start());
  EXPECT_EQ(methods(), (std::vector<std::string>{"dispose"}));
}

TEST(VdDecoderFeed, packs_a_unit_behind_its_flag_and_time) {
  const std::vector<std::uint8_t> unit = {0xA, 0xB, 0xC};
  // Byte 0 is the keyframe flag, bytes 1 to 8 are the time with the low byte first, and the unit
  // follows. The time 0x0102030405060708 below therefore begins with 0x08.
  EXPECT_EQ(packVdDecoderFeed(true, 1, unit),
            (std::vector<std::uint8_t>{0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xA, 0xB, 0xC}));
  EXPECT_EQ(packVdDecoderFeed(false, 0x0102030405060708, unit),
            (std::vector<std::uint8_t>{0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xA, 0xB, 0xC}));
  // An empty unit is refused, and the upper limit is inclusive: exactly `kVdMaxDecoderUnitBytes`
  // packs, one byte more does not.
  EXPECT_FALSE(packVdDecoderFeed(true, 1, {}).has_value());
  EXPECT_TRUE(packVdDecoderFeed(true, 1, std::vector<std::uint8_t>(kVdMaxDecoderUnitBytes, 0)).has_value());
  EXPECT_FALSE(packVdDecoderFeed(true, 1, std::vector<std::uint8_t>(kVdMaxDecoderUnitBytes + 1, 0)).has_value());
}

TEST(VdDecoderFeed, reads_the_packet_head_within_its_size_limits) {
  const std::vector<std::uint8_t> keyWithPtsOne = {0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xA, 0xB, 0xC};
  auto key = readVdDecoderFeed(keyWithPtsOne);
  ASSERT_TRUE(key.has_value());
  EXPECT_TRUE(key->keyframe);
  EXPECT_EQ(key->ptsUs, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(key->accessUnit.begin(), key->accessUnit.end()),
            (std::vector<std::uint8_t>{0xA, 0xB, 0xC}));
  // Only bit 0 of the flags counts; the time is signed.
  const std::vector<std::uint8_t> delta = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1};
  auto read = readVdDecoderFeed(delta);
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->keyframe);
  EXPECT_EQ(read->ptsUs, -1);

  // Nine bytes are just the flag and the time with no unit behind them, so they are refused.
  EXPECT_FALSE(readVdDecoderFeed(std::vector<std::uint8_t>(9, 1)).has_value());
  EXPECT_TRUE(readVdDecoderFeed(std::vector<std::uint8_t>(kVdMaxDecoderFeedBytes, 1)).has_value());
  EXPECT_FALSE(readVdDecoderFeed(std::vector<std::uint8_t>(kVdMaxDecoderFeedBytes + 1, 1)).has_value());
}

}  // namespace
}  // namespace vessa
