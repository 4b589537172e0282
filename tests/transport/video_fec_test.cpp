// The display frames' erasure code: the shard layout, parity as a Cauchy
// code over GF(2^16), rebuilding from any k shards, the same bytes from
// every region kernel, and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <numeric>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "transport/gf16_reference.h"
#include "transport/video_fec.h"

namespace vessa::transport {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 1110 bytes, as the shape cases and the refusal texts below show. The size is even, so a shard
// splits into 555 whole 16-bit words.
constexpr std::size_t kShard = kVideoFecShardBytes;

// Takes the generator by reference, so later shuffles in the same test continue its sequence and a
// fixed seed repeats the whole test.
Bytes randomFrame(std::size_t length, std::mt19937& random) {
  // Draws int values because the standard does not allow this distribution over byte-sized types.
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes frame(length);
  for (auto& b : frame) b = static_cast<std::uint8_t>(byte(random));
  return frame;
}

// Decodes from the shards at `chosen`, handed over in that order.
Bytes decodeFrom(const std::vector<Bytes>& shards, const std::vector<std::uint32_t>& chosen, std::size_t frameLength,
                 int parityPercent) {
  std::vector<std::span<const std::uint8_t>> given;
  // The spans point into `shards`, which must outlive the decode call. An index past the end
  // throws from at(), so tests of bad indices call the decoder directly instead.
  for (std::uint32_t index : chosen) given.emplace_back(shards.at(index));
  return videoFecDecode(given, chosen, frameLength, parityPercent);
}

std::vector<std::uint32_t> allIndices(std::size_t count) {
  std::vector<std::uint32_t> indices(count);
  std::iota(indices.begin(), indices.end(), 0u);
  return indices;
}

// Every index below `count` but the dropped ones, in a shuffled order.
std::vector<std::uint32_t> without(std::size_t count, const std::vector<std::uint32_t>& dropped,
                                   std::mt19937& random) {
  std::vector<std::uint32_t> kept;
  for (std::uint32_t index : allIndices(count)) {
    if (std::find(dropped.begin(), dropped.end(), index) == dropped.end()) kept.push_back(index);
  }
  // Shards may arrive in any order, so the decoder has to go by the indices and not by position.
  std::shuffle(kept.begin(), kept.end(), random);
  return kept;
}

struct ShapeCase {
  const char* name;
  std::size_t frameLength;
  int parityPercent;
  // The least number of shards that carry the frame, called k in the tests: the length divided by
  // the shard size, rounded up.
  std::size_t dataShards;
  std::size_t totalShards;
};
// gtest finds this by argument-dependent lookup and shows the name in its output in place of the
// raw bytes of the struct.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class VideoFecShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// Checks the computed shape first, then that the encoder follows it: full-sized shards, with the
// frame itself in the first ones. What the parity shards contain is left to the parity test.
TEST_P(VideoFecShapeTest, splits_the_frame_into_padded_data_shards_then_parity) {
  const ShapeCase& c = GetParam();
  // The percent is the parity's share of all shards, not of the data: parity is k * p / (100 - p),
  // rounded up. For 400000 bytes at 10 percent, k is 361 and 361 * 10 / 90 is 40.1, so 41 parity
  // shards make 402 in total.
  EXPECT_EQ(videoFecShape(c.frameLength, c.parityPercent), (VideoFecShape{c.dataShards, c.totalShards}));

  std::mt19937 random(17);
  const Bytes frame = randomFrame(c.frameLength, random);
  const std::vector<Bytes> shards = videoFecEncode(frame, c.parityPercent);
  ASSERT_EQ(shards.size(), c.totalShards);
  // Parity shards are included here: each shard has the full size, even for a frame of one byte.
  for (std::size_t index = 0; index < shards.size(); ++index) {
    ASSERT_EQ(shards[index].size(), kShard) << "shard " << index;
  }
  Bytes padded = frame;
  // The last data shard is filled up with zeros. A frame of 2000 bytes becomes 2220, so the second
  // shard ends in 220 zero bytes.
  padded.resize(c.dataShards * kShard, 0);
  for (std::size_t index = 0; index < c.dataShards; ++index) {
    ASSERT_TRUE(std::equal(shards[index].begin(), shards[index].end(), padded.begin() + index * kShard))
        << "data shard " << index << " is not the frame's bytes from " << index * kShard;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ShardCounts, VideoFecShapeTest,
    ::testing::Values(ShapeCase{"one byte at 10 %", 1, 10, 1, 2}, ShapeCase{"one byte at 30 %", 1, 30, 1, 2},
                      ShapeCase{"exactly one shard", 1110, 20, 1, 2},
                      ShapeCase{"one byte into a second shard", 1111, 20, 2, 3},
                      ShapeCase{"2000 bytes at 20 %", 2000, 20, 2, 3},
                      // k * p / (100 - p) whole: rounding up must add nothing.
                      ShapeCase{"nine shards at 10 %", 9990, 10, 9, 10},
                      ShapeCase{"eight shards at 20 %", 8880, 20, 8, 10},
                      ShapeCase{"seven shards at 30 %", 7770, 30, 7, 10},
                      ShapeCase{"400 kB at 10 %", 400000, 10, 361, 402},
                      ShapeCase{"400 kB at 20 %", 400000, 20, 361, 452},
                      ShapeCase{"400 kB at 30 %", 400000, 30, 361, 516},
                      ShapeCase{"400 KiB at 30 %", 409600, 30, 370, 529}));

// Pins the bytes a peer must produce, whichever kernel either end runs: each
// parity shard s is, word by little-endian 16-bit word, the sum of
// 1 / (s XOR i) times data shard i.
TEST(VideoFecParityTest, parity_shards_are_the_cauchy_combination_of_little_endian_words) {
  std::mt19937 random(5);
  const Bytes frame = randomFrame(3000, random);  // k = 3, n = 5 at 30 %
  // The expected words come from the reference arithmetic and not from a kernel, so an error
  // shared by all kernels would still be found.
  for (Gf16Kernel kernel : supportedGf16Kernels()) {
    SCOPED_TRACE(gf16KernelName(kernel));
    // Lives for one pass of the loop, so it has to be declared before the encode call that is
    // meant to use this kernel.
    const ScopedGf16Kernel choice(kernel);
    const std::vector<Bytes> shards = videoFecEncode(frame, 30);
    ASSERT_EQ(shards.size(), 5u);
    // With k = 3, the rows are the parity shards 3 and 4. Row 3 has the divisors 3, 2 and 1, row 4
    // has 4, 5 and 6. A parity index never equals a data index, so the XOR is never zero and the
    // inverse exists.
    for (std::size_t row = 3; row < 5; ++row) {
      for (std::size_t word = 0; word < kShard / 2; ++word) {
        std::uint16_t expected = 0;
        for (std::size_t column = 0; column < 3; ++column) {
          const Bytes& data = shards[column];
          // The low byte comes first: the bytes 0x34 and 0x12 make the word 0x1234. The other byte
          // order would give different parity, and peers could not decode each other's shards.
          const auto value = static_cast<std::uint16_t>(data[2 * word] | (data[2 * word + 1] << 8));
          // Addition in this field is XOR, so the sum gathers with ^= from zero and has no
          // carries.
          expected ^= referenceMultiply(referenceInverse(static_cast<std::uint16_t>(row ^ column)), value);
        }
        const auto actual = static_cast<std::uint16_t>(shards[row][2 * word] | (shards[row][2 * word + 1] << 8));
        ASSERT_EQ(actual, expected) << "parity shard " << row << ", word " << word;
      }
    }
  }
}

// One frame size and parity percent, shared by the four suites below, which each derive the shape
// from it.
struct RoundTripCase {
  std::size_t frameLength;
  int parityPercent;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.frameLength << " bytes at " << c.parityPercent << " %";
}

class VideoFecRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// Three decodes of one encoded frame: with surplus shards, with no parity at all, and with as many
// data shards missing as the parity can replace.
TEST_P(VideoFecRoundTripTest, rebuilds_from_all_shards_from_data_alone_and_with_the_most_data_lost) {
  const RoundTripCase& c = GetParam();
  // Each case gets a seed of its own from its numbers, so frames differ between cases but a
  // failure can be repeated.
  std::mt19937 random(static_cast<unsigned>(c.frameLength * 100 + c.parityPercent));
  const Bytes frame = randomFrame(c.frameLength, random);
  const std::vector<Bytes> shards = videoFecEncode(frame, c.parityPercent);
  const VideoFecShape shape = videoFecShape(c.frameLength, c.parityPercent);
  const std::size_t parity = shape.totalShards - shape.dataShards;

  EXPECT_EQ(decodeFrom(shards, allIndices(shape.totalShards), c.frameLength, c.parityPercent), frame);
  // With all data shards present the frame is at hand without any parity, so this covers the
  // decoder when nothing is missing.
  EXPECT_EQ(decodeFrom(shards, allIndices(shape.dataShards), c.frameLength, c.parityPercent), frame);

  std::vector<std::uint32_t> data = allIndices(shape.dataShards);
  std::shuffle(data.begin(), data.end(), random);
  // Keeps the first `parity` entries of the shuffled list as the shards to lose. This relies on
  // parity being no larger than k, as it is at 10 to 30 percent; otherwise resize() would add
  // zeros, naming shard 0 again.
  data.resize(parity);
  // What is left is exactly k shards, including all the parity. For a frame of one byte, k and the
  // parity are both 1, so the frame is rebuilt from the parity shard alone.
  EXPECT_EQ(decodeFrom(shards, without(shape.totalShards, data, random), c.frameLength, c.parityPercent), frame)
      << parity << " random data shards lost";
}

std::vector<RoundTripCase> roundTripCases() {
  std::vector<RoundTripCase> cases;
  // 1109, 1110 and 1111 lie around the edge of a shard: the first two need one data shard, the
  // last needs two, with a single byte in the second.
  for (std::size_t length : {std::size_t{1}, std::size_t{1109}, std::size_t{1110}, std::size_t{1111},
                             std::size_t{4321}, std::size_t{100000}, std::size_t{400000}}) {
    for (int percent : {10, 20, 30}) cases.push_back({length, percent});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RandomFrames, VideoFecRoundTripTest, ::testing::ValuesIn(roundTripCases()));

class VideoFecEverySubsetTest : public ::testing::TestWithParam<RoundTripCase> {};

// Goes through all selections of k shards, so each mix of data and parity shards must be solvable,
// not just those a random draw happens to hit.
TEST_P(VideoFecEverySubsetTest, every_set_of_exactly_k_shards_rebuilds_the_frame) {
  const RoundTripCase& c = GetParam();
  std::mt19937 random(11);
  const Bytes frame = randomFrame(c.frameLength, random);
  const std::vector<Bytes> shards = videoFecEncode(frame, c.parityPercent);
  const VideoFecShape shape = videoFecShape(c.frameLength, c.parityPercent);
  // Bit i of the mask stands for shard i. The shift needs fewer than 32 shards, and the work
  // doubles with each one, which is why the cases below stay at ten shards or fewer.
  for (std::uint32_t mask = 0; mask < (1u << shape.totalShards); ++mask) {
    // Keeps only masks with exactly k bits set. For 2000 bytes at 20 percent, those are 3, 5 and 6
    // out of the eight masks.
    if (static_cast<std::size_t>(__builtin_popcount(mask)) != shape.dataShards) continue;
    std::vector<std::uint32_t> chosen;
    for (std::uint32_t index = 0; index < shape.totalShards; ++index) {
      if (mask & (1u << index)) chosen.push_back(index);
    }
    std::shuffle(chosen.begin(), chosen.end(), random);
    ASSERT_EQ(decodeFrom(shards, chosen, c.frameLength, c.parityPercent), frame) << "shards of mask " << mask;
  }
}

// The cases give 3, 15, 56, 45 and 10 selections. 5000 bytes at 30 percent, for example, make 5
// data and 3 parity shards, and there are 56 ways to choose 5 of 8.
INSTANTIATE_TEST_SUITE_P(SmallFrames, VideoFecEverySubsetTest,
                         ::testing::Values(RoundTripCase{2000, 20}, RoundTripCase{4000, 30}, RoundTripCase{5000, 30},
                                           RoundTripCase{8880, 20}, RoundTripCase{9990, 10}));

class VideoFecLargeFrameTest : public ::testing::TestWithParam<RoundTripCase> {};

// Past 255 shards a GF(2^8) code would repeat its elements; the high parity
// shards must still count.
TEST_P(VideoFecLargeFrameTest, random_sets_of_k_shards_rebuild_frames_of_more_than_255_shards) {
  const RoundTripCase& c = GetParam();
  std::mt19937 random(23);
  const Bytes frame = randomFrame(c.frameLength, random);
  const std::vector<Bytes> shards = videoFecEncode(frame, c.parityPercent);
  const VideoFecShape shape = videoFecShape(c.frameLength, c.parityPercent);
  // Guards the purpose of the suite: a case with a smaller frame would pass without reaching the
  // shard numbers that matter here.
  ASSERT_GT(shape.totalShards, 255u);
  const std::size_t parity = shape.totalShards - shape.dataShards;

  // Loses a solid run at either end of the data. For 400000 bytes at 10 percent, with 361 data and
  // 41 parity shards, these are shards 0 to 40 and then 320 to 360.
  std::vector<std::uint32_t> firstData = allIndices(parity);
  std::vector<std::uint32_t> lastData;
  for (std::size_t i = shape.dataShards - parity; i < shape.dataShards; ++i) lastData.push_back(i);
  EXPECT_EQ(decodeFrom(shards, without(shape.totalShards, firstData, random), c.frameLength, c.parityPercent), frame)
      << "first " << parity << " data shards lost";
  EXPECT_EQ(decodeFrom(shards, without(shape.totalShards, lastData, random), c.frameLength, c.parityPercent), frame)
      << "last " << parity << " data shards lost";

  for (int round = 0; round < 6; ++round) {
    // Drawn from all shards, so parity is lost as well as data, unlike in the two cases above.
    std::vector<std::uint32_t> dropped = allIndices(shape.totalShards);
    std::shuffle(dropped.begin(), dropped.end(), random);
    // Five rounds with exactly k shards left, one with more.
    dropped.resize(round == 5 ? parity / 2 : parity);
    // In the last round with 41 parity shards, 20 are dropped and 382 remain where 361 would do,
    // so the decoder also has to cope with a surplus of mixed shards.
    EXPECT_EQ(decodeFrom(shards, without(shape.totalShards, dropped, random), c.frameLength, c.parityPercent), frame)
        << "round " << round;
  }
}

// The totals are 402, 452, 516 and 529 shards, all past the 255 that the test asks for.
INSTANTIATE_TEST_SUITE_P(LargeFrames, VideoFecLargeFrameTest,
                         ::testing::Values(RoundTripCase{400000, 10}, RoundTripCase{400000, 20},
                                           RoundTripCase{400000, 30}, RoundTripCase{409600, 30}));

class VideoFecKernelTest : public ::testing::TestWithParam<RoundTripCase> {};

// The peers may run different kernels: each must give the portable kernel's
// shards byte for byte and rebuild the frame from the most data lost.
TEST_P(VideoFecKernelTest, every_kernel_gives_the_portable_shards_and_rebuilds_the_frame) {
  const RoundTripCase& c = GetParam();
  std::mt19937 random(static_cast<unsigned>(c.frameLength + c.parityPercent));
  const Bytes frame = randomFrame(c.frameLength, random);
  const VideoFecShape shape = videoFecShape(c.frameLength, c.parityPercent);
  // Declared outside the block below, which ends the choice of the portable kernel before the loop
  // makes its own.
  std::vector<Bytes> portableShards;
  {
    const ScopedGf16Kernel choice(Gf16Kernel::portable);
    portableShards = videoFecEncode(frame, c.parityPercent);
  }
  std::vector<std::uint32_t> lost = allIndices(shape.dataShards);
  std::shuffle(lost.begin(), lost.end(), random);
  // Caps the loss at the number of data shards, so resize() can only shorten the list and cannot
  // add a repeated index 0.
  lost.resize(std::min(shape.dataShards, shape.totalShards - shape.dataShards));
  // Chosen once before the loop, so every kernel has to solve the same loss pattern with the
  // shards in the same order.
  const std::vector<std::uint32_t> kept = without(shape.totalShards, lost, random);
  // Covers all kernels and not just the supported ones, so that a kernel this CPU lacks is named
  // in the output.
  for (Gf16Kernel kernel : kEveryGf16Kernel) {
    const ScopedGf16Kernel choice(kernel);
    // A kernel that could not be chosen is skipped without failing the test. Going on would
    // compare shards that the named kernel did not make.
    if (!choice.chosen()) {
      std::cout << "the " << gf16KernelName(kernel) << " kernel is not on this CPU, not compared\n";
      continue;
    }
    SCOPED_TRACE(gf16KernelName(kernel));
    const std::vector<Bytes> shards = videoFecEncode(frame, c.parityPercent);
    ASSERT_EQ(shards.size(), portableShards.size());
    for (std::size_t index = 0; index < shards.size(); ++index) {
      // Compares shard by shard, so a failure names the first shard that differs.
      ASSERT_EQ(shards[index], portableShards[index]) << "shard " << index;
    }
    // Decodes the portable kernel's shards under the current kernel, as when the sending peer runs
    // a different one.
    EXPECT_EQ(decodeFrom(portableShards, kept, c.frameLength, c.parityPercent), frame)
        << lost.size() << " data shards lost";
  }
}

// Fifteen cases: frames of one data shard, just past one shard, and of many shards, each at the
// three allowed percents.
std::vector<RoundTripCase> kernelCases() {
  std::vector<RoundTripCase> cases;
  for (std::size_t length : {std::size_t{1}, std::size_t{1110}, std::size_t{1111}, std::size_t{100000},
                             std::size_t{400000}}) {
    for (int percent : {10, 20, 30}) cases.push_back({length, percent});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FramesOnEveryKernel, VideoFecKernelTest, ::testing::ValuesIn(kernelCases()));

struct RefusalCase {
  const char* name;
  // Kept apart from `indices` so that the two lists can differ in length, which is itself one of
  // the faults tested.
  std::vector<std::size_t> shardLengths;
  std::vector<std::uint32_t> indices;
  std::size_t frameLength;
  int parityPercent;
  // A part of the message, not all of it, so its wording may change around the piece that names
  // the fault.
  const char* expectedText;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class VideoFecDecodeRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The decoder must throw a VideoFecError; an exception of another type is not caught here and
// fails the test.
TEST_P(VideoFecDecodeRefusalTest, refuses_with_a_text_that_names_the_fault) {
  const RefusalCase& c = GetParam();
  std::vector<Bytes> storage;
  // The content does not matter, since each case is to be refused for its counts, lengths,
  // indices, frame length or percent.
  for (std::size_t length : c.shardLengths) storage.emplace_back(length, 0x5a);
  // The spans only refer to the bytes in `storage`, which therefore has to stay alive and
  // unchanged until the decode returns or throws.
  const std::vector<std::span<const std::uint8_t>> shards(storage.begin(), storage.end());
  try {
    videoFecDecode(shards, c.indices, c.frameLength, c.parityPercent);
    // Reached only if the decoder accepted the input and returned.
    FAIL() << "decoded";
  } catch (const VideoFecError& error) {
    EXPECT_NE(std::string(error.what()).find(c.expectedText), std::string::npos) << error.what();
  }
}

// 2000 bytes at 20 % parity: shards 0 and 1 hold data, shard 2 parity.
INSTANTIATE_TEST_SUITE_P(
    BadShardSets, VideoFecDecodeRefusalTest,
    ::testing::Values(
        RefusalCase{"one shard of two needed", {kShard}, {2}, 2000, 20, "1 distinct shard arrived"},
        RefusalCase{"no shards", {}, {}, 2000, 20, "0 distinct shards arrived"},
        RefusalCase{"k entries but one index twice", {kShard, kShard}, {1, 1}, 2000, 20, "index 1 is given twice"},
        RefusalCase{"a repeat beside k distinct", {kShard, kShard, kShard}, {0, 2, 0}, 2000, 20, "index 0 is given twice"},
        RefusalCase{"index one past the last", {kShard, kShard}, {0, 3}, 2000, 20, "index 3 is out of range"},
        RefusalCase{"index past the field", {kShard, kShard}, {70000, 1}, 2000, 20, "index 70000 is out of range"},
        RefusalCase{"shard a byte short", {kShard, kShard - 1}, {0, 1}, 2000, 20, "is 1109 bytes long"},
        RefusalCase{"shard a byte long", {kShard + 1, kShard}, {0, 1}, 2000, 20, "is 1111 bytes long"},
        RefusalCase{"empty shard", {kShard, 0}, {0, 2}, 2000, 20, "is 0 bytes long"},
        RefusalCase{"more indices than shards", {kShard, kShard}, {0, 1, 2}, 2000, 20, "2 shards but 3 shard indices"},
        RefusalCase{"more shards than indices", {kShard, kShard, kShard}, {0, 1}, 2000, 20, "3 shards but 2 shard indices"},
        RefusalCase{"empty frame", {kShard}, {0}, 0, 20, "the frame is empty"},
        RefusalCase{"no parity", {kShard}, {0}, 1000, 0, "must be 10, 20 or 30, not 0"},
        RefusalCase{"parity between the allowed", {kShard}, {0}, 1000, 25, "must be 10, 20 or 30, not 25"},
        RefusalCase{"parity above the allowed", {kShard}, {0}, 1000, 40, "must be 10, 20 or 30, not 40"},
        RefusalCase{"negative parity", {kShard}, {0}, 1000, -10, "must be 10, 20 or 30, not -10"},
        RefusalCase{"more shards than the field numbers", {kShard}, {0}, 60000000, 30, "more than the 65536"}));

TEST(VideoFecEncodeRefusalTest, refuses_an_empty_frame_and_other_parity_percents) {
  // A valid frame, so in the two cases that use it the percent is the only fault; the empty frame
  // is paired with a valid 20 percent.
  const Bytes frame(100, 1);
  const struct {
    std::span<const std::uint8_t> frame;
    int parityPercent;
    const char* expectedText;
  } cases[] = {{{}, 20, "the frame is empty"}, {frame, 15, "not 15"}, {frame, 100, "not 100"}};
  for (const auto& c : cases) {
    try {
      videoFecEncode(c.frame, c.parityPercent);
      // Records the failure without leaving the function, so the remaining cases still run.
      ADD_FAILURE() << "encoded at " << c.parityPercent << " %";
    } catch (const VideoFecError& error) {
      EXPECT_NE(std::string(error.what()).find(c.expectedText), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace vessa::transport
