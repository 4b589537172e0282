// Cutting a video frame into display datagrams: the shard counts, every
// header field at its offset, and the frames and encoder outputs refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "services/virtual_display/vd_datagram_codec.h"
#include "support/loop_test.h"
#include "vd_datagram_fixtures.h"

namespace vessa {
namespace {

using test::Bytes;

// Reads a big-endian number, first byte highest: 0x56 then 0x44 gives 0x5644. The width may be at
// most 8 bytes, or the first ones would be shifted out.
std::uint64_t readField(const Bytes& datagram, std::size_t offset, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | datagram[offset + static_cast<std::size_t>(i)];
  return value;
}

// The rows follow two roundings up: k is the length over 1,110, and n is k * 100 / (100 -
// percent). The percentage is thus the share of parity in all shards, not in the data shards: 100
// data shards at 20 % give 125, not 120.
TEST(VdDatagramCodecShape, data_and_total_shards_follow_the_exact_ceilings) {
  struct Case {
    std::size_t length;
    int percent;
    std::size_t k;
    std::size_t n;
  };
  // Rows sit on both sides of a rounding step: 1,110 bytes fill one shard and 1,111 need a second.
  // A single data shard still gets a parity shard at 10 %, as 1 / 0.9 rounds up to 2, while 100 /
  // 0.8 is exactly 125 and must not become 126.
  const std::vector<Case> cases = {
      {1, 20, 1, 2},          {1110, 20, 1, 2},          {1111, 20, 2, 3},       {5550, 20, 5, 7},
      {11100, 20, 10, 13},    {111000, 20, 100, 125},    {11100, 10, 10, 12},    {11100, 30, 10, 15},
      {1, 10, 1, 2},          {1, 30, 1, 2},             {2220, 30, 2, 3},       {8'388'608, 30, 7558, 10798},
      {8'388'608, 20, 7558, 9448}, {8'388'608, 10, 7558, 8398},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes at " + std::to_string(c.percent) + " %");
    EXPECT_EQ(VdDatagramCodec::dataShards(c.length), c.k);
    EXPECT_EQ(VdDatagramCodec::totalShards(c.length, c.percent), c.n);
  }
}

class VdDatagramCodecTest : public test::LoopTest {
 protected:
  // Runs the whole task and returns its datagrams, for frames that are expected to pass. The tests
  // of refusals call the codec directly, because they need the error.
  std::vector<IrohBytes> fragment(Bytes frame, VdFragmentOptions options,
                                  VdShardEncoder encode = test::plainShardEncoder) {
    return run(VdDatagramCodec::fragment(std::move(frame), options, std::move(encode)));
  }
};

TEST_F(VdDatagramCodecTest, every_datagram_carries_the_whole_header_big_endian_and_its_own_shard) {
  std::mt19937 random(4);
  // 1,111 bytes make two data shards, the second with a single byte of the frame, and one parity
  // shard at 20 %.
  const Bytes frame = test::randomBytes(1111, random);
  VdFragmentOptions options;
  options.fecPercent = 20;
  // The largest id that fits the four-byte field.
  options.frameId = 0xFFFF'FFFFLL;
  // The four bytes all differ, so a wrong byte order would show.
  options.generation = 0x0A0B0C0D;
  options.keyframe = true;
  // Needs more than 32 bits: a time cut to four bytes would read back as 5.
  options.ptsUs = (std::int64_t{1} << 40) + 5;
  options.sessionId = 0x01020304;
  const std::vector<IrohBytes> datagrams = fragment(frame, options);
  ASSERT_EQ(datagrams.size(), 3u);
  // The same encoder is run again on the same frame to know which shard each datagram should hold.
  const std::vector<Bytes> shards = run(test::plainShardEncoder(frame, 20));
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    SCOPED_TRACE("datagram " + std::to_string(i));
    const IrohBytes& d = datagrams[i];
    ASSERT_EQ(d.size(), 1150u);
    EXPECT_EQ(readField(d, 0, 2), 0x5644u);
    EXPECT_EQ(d[2], 1);
    // The key-frame flag is the lowest bit; the last check of this test sees the byte fall to 0
    // without it.
    EXPECT_EQ(d[3], 1);
    EXPECT_EQ(readField(d, 4, 4), 0x01020304u);
    EXPECT_EQ(readField(d, 8, 4), 0x0A0B0C0Du);
    EXPECT_EQ(readField(d, 12, 4), 0xFFFF'FFFFu);
    EXPECT_EQ(readField(d, 16, 8), (std::uint64_t{1} << 40) + 5);
    // The true length, without padding. The receiver needs it to cut the last data shard back to
    // its one byte.
    EXPECT_EQ(readField(d, 24, 4), 1111u);
    EXPECT_EQ(readField(d, 28, 2), i);
    EXPECT_EQ(readField(d, 30, 2), 2u);
    EXPECT_EQ(readField(d, 32, 2), 3u);
    EXPECT_EQ(d[34], 20);
    // The assembler ignores a datagram in which a byte of this reserved range is not zero.
    EXPECT_EQ(readField(d, 35, 5), 0u);
    EXPECT_EQ(Bytes(d.begin() + 40, d.end()), shards[i]);
  }
  options.keyframe = false;
  EXPECT_EQ(fragment(frame, options)[0][3], 0) << "a delta frame's flags";
}

TEST_F(VdDatagramCodecTest, refuses_frames_and_options_out_of_range_and_takes_the_bounds) {
  struct Case {
    const char* name;
    std::size_t length;
    VdFragmentOptions options;
    bool refused;
  };
  // Applies one change to the default options, so a refusal can only come from the field that was
  // changed.
  auto with = [](auto change) {
    VdFragmentOptions options;
    change(options);
    return options;
  };
  // The options are wider than the 32-bit header fields they end up in. An id of 2^32 must
  // therefore be refused, as it would be written as 0, whereas 2^32 - 1 still fits.
  const std::vector<Case> cases = {
      {"an empty frame", 0, {}, true},
      {"8,388,609 bytes", 8'388'609, {}, true},
      {"8,388,608 bytes", 8'388'608, {}, false},
      {"p 25", 100, with([](auto& o) { o.fecPercent = 25; }), true},
      {"p 0", 100, with([](auto& o) { o.fecPercent = 0; }), true},
      {"p 10", 100, with([](auto& o) { o.fecPercent = 10; }), false},
      {"p 30", 100, with([](auto& o) { o.fecPercent = 30; }), false},
      {"a negative time", 100, with([](auto& o) { o.ptsUs = -1; }), true},
      {"session -1", 100, with([](auto& o) { o.sessionId = -1; }), true},
      {"session 2^32", 100, with([](auto& o) { o.sessionId = 0x1'0000'0000LL; }), true},
      {"session 2^32 - 1", 100, with([](auto& o) { o.sessionId = 0xFFFF'FFFFLL; }), false},
      {"generation 2^32", 100, with([](auto& o) { o.generation = 0x1'0000'0000LL; }), true},
      {"generation -1", 100, with([](auto& o) { o.generation = -1; }), true},
      {"frame id 2^32", 100, with([](auto& o) { o.frameId = 0x1'0000'0000LL; }), true},
      {"frame id -1", 100, with([](auto& o) { o.frameId = -1; }), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Started by hand so that success and failure can both be read from the same future.
    auto fragmenting = VdDatagramCodec::fragment(Bytes(c.length, 7), c.options, test::plainShardEncoder).start();
    ASSERT_TRUE(runUntil([&] { return fragmenting.isCompleted(); }));
    const std::exception_ptr failure = fragmenting.error();
    if (c.refused) {
      ASSERT_TRUE(failure);
      // Null for an exception of another type, so a refusal for some other reason fails the test
      // here.
      const auto* error = errorAs<ArgumentError>(failure);
      ASSERT_NE(error, nullptr) << describeError(failure);
      EXPECT_EQ(error->message(), "Invalid video datagram frame");
    } else {
      ASSERT_FALSE(failure) << describeError(failure);
      EXPECT_EQ(fragmenting.value().size(), VdDatagramCodec::totalShards(c.length, c.options.fecPercent));
    }
  }
}

// The shards of a frame with the count or the size changed.
Task<std::vector<Bytes>> oneShardShort(Bytes frame, int percent) {
  // Begins with valid shards, as the helpers below do, so that exactly one thing is wrong with the
  // result.
  std::vector<Bytes> shards = co_await test::plainShardEncoder(std::move(frame), percent);
  shards.pop_back();
  co_return shards;
}
Task<std::vector<Bytes>> oneShardExtra(Bytes frame, int percent) {
  std::vector<Bytes> shards = co_await test::plainShardEncoder(std::move(frame), percent);
  // The extra shard has the right size, which leaves the count as the only fault.
  shards.emplace_back(kVdShardBytes);
  co_return shards;
}
// Shortens the last shard, a parity shard, so the size check has to reach beyond the data shards.
Task<std::vector<Bytes>> lastShardTrimmed(Bytes frame, int percent) {
  std::vector<Bytes> shards = co_await test::plainShardEncoder(std::move(frame), percent);
  shards.back().pop_back();
  co_return shards;
}
// Here the first data shard is one byte too long, with the count unchanged.
Task<std::vector<Bytes>> firstShardUntrimmed(Bytes frame, int percent) {
  std::vector<Bytes> shards = co_await test::plainShardEncoder(std::move(frame), percent);
  shards.front().push_back(0);
  co_return shards;
}
Task<std::vector<Bytes>> encoderFails(Bytes, int) {
  throw StateError("encoder unavailable");
  // Not reached, but it makes this function a coroutine. The throw above therefore ends up in the
  // task, and is not raised while the encoder is being called.
  co_return {};
}

// Bad shards are reported as a StateError, unlike the ArgumentError for a bad frame or option. The
// encoder's own error must come through with its message unchanged.
TEST_F(VdDatagramCodecTest, refuses_an_encoders_shards_of_another_count_or_size_and_passes_its_failure_on) {
  struct Case {
    const char* name;
    VdShardEncoder encode;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"one shard short", oneShardShort, "Invalid FEC encoder output"},
      {"one shard extra", oneShardExtra, "Invalid FEC encoder output"},
      {"a 1,109-byte shard", lastShardTrimmed, "Invalid FEC encoder output"},
      {"a 1,111-byte shard", firstShardUntrimmed, "Invalid FEC encoder output"},
      {"the encoder's own failure", encoderFails, "encoder unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = failureOf(VdDatagramCodec::fragment(Bytes(3000, 1), {}, c.encode));
    const auto* state = errorAs<StateError>(error);
    ASSERT_NE(state, nullptr) << describeError(error);
    EXPECT_EQ(state->message(), c.error);
  }
}

}  // namespace
}  // namespace vessa
