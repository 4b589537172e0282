// Frames through the codec and the assembler with the real erasure code of
// the transport library: any n - k lost shards still give the frame back
// byte for byte, one more gives nothing. Then the same over the loopback
// datagram link, lossy and reordering.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "services/virtual_display/vd_datagram_assembler.h"
#include "services/virtual_display/vd_datagram_codec.h"
#include "support/loop_test.h"
#include "support/loopback_datagram_link.h"
#include "support/real_time_run.h"
#include "vd_datagram_fixtures.h"

namespace vessa {
namespace {

using test::Bytes;

// A rebuild costs about the cube of the data shards lost; past this many
// the largest frames would take minutes, so more of their losses fall on
// parity shards.
constexpr std::size_t kMostDataShardsLost = 400;

// Tests cut a frame with fragment(), choose the shards to lose and feed the others to an assembler
// through assemble(). The erasure code answers in real time, so its futures go through settle()
// and not through the loop helpers alone.
class VdDatagramFecTest : public test::LoopTest {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, so the library is not initialized and the test body does not
    // run.
    if (!test::realIrohLibraryBuilt()) GTEST_SKIP() << "the transport library is not built";
    settle(test::RealIrohLibrary::initialize());
  }

  template <class T>
  T settle(Future<T> future) {
    const bool done = test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); },
                                             std::chrono::seconds(120));
    // An exception, because gtest's ASSERT macros can't be used in a function that returns a
    // value.
    if (!done) throw StateError("the transport library did not answer");
    return future.value();
  }

  std::vector<IrohBytes> fragment(const Bytes& frame, int percent, std::uint32_t frameId = 1) {
    VdFragmentOptions options;
    options.fecPercent = percent;
    options.frameId = frameId;
    options.sessionId = 9;
    // The time identifies the frame: id 1 gives 5001, and time less 5000 gives the id back. The
    // link test relies on this to find the frame that was sent.
    options.ptsUs = 5000 + frameId;
    // Odd ids are key frames, so the default id 1 is one.
    options.keyframe = frameId % 2 == 1;
    return settle(VdDatagramCodec::fragment(frame, options, test::realShardEncoder()).start());
  }

  // What an assembler of session 9 makes of the datagrams not in `erased`,
  // fed in a shuffled order: every frame it yields.
  std::vector<VdDatagramFrame> assemble(const std::vector<IrohBytes>& datagrams, const std::vector<bool>& erased,
                                        std::mt19937& random, VdDatagramAssembler& assembler) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
      if (!erased[i]) order.push_back(i);
    }
    std::shuffle(order.begin(), order.end(), random);
    std::vector<Future<std::optional<VdDatagramFrame>>> results;
    // All datagrams are added before a result is awaited, so shards also arrive while a rebuild is
    // running. The time stays at 0, which keeps the age limit out of it.
    for (std::size_t i : order) results.push_back(assembler.add(datagrams[i], 0));
    std::vector<VdDatagramFrame> frames;
    for (auto& result : results) {
      // Most adds yield nothing; the one that completes the frame, directly or through a rebuild,
      // returns it.
      if (std::optional<VdDatagramFrame> frame = settle(result)) frames.push_back(std::move(*frame));
    }
    return frames;
  }
};

struct ErasureCase {
  std::size_t length;
  int percent;
};

// Six lengths for each percentage and then the largest frame, 19 cases in all. The seed is fixed,
// so runs with the same standard library use the same lengths.
std::vector<ErasureCase> erasureCases() {
  std::vector<ErasureCase> cases;
  std::mt19937 random(125);
  // Lengths spread evenly over the orders of magnitude up to 2 MB.
  std::uniform_real_distribution<double> magnitude(0.3, 6.3);
  for (int percent : {10, 20, 30}) {
    // The smallest frame, one that fills a shard exactly, and one that spills a single byte into a
    // second shard.
    for (std::size_t length : {std::size_t{1}, std::size_t{1110}, std::size_t{1111}}) cases.push_back({length, percent});
    // Drawing the exponent gives small and large frames the same chance: 10^0.3 is about 2 bytes
    // and 10^6.3 about 2 million.
    for (int i = 0; i < 3; ++i) cases.push_back({static_cast<std::size_t>(std::pow(10.0, magnitude(random))), percent});
  }
  cases.push_back({kVdDatagramMaxFrameBytes, 30});
  return cases;
}

// `count` erasures: `dataLost` of the data shards and the rest among the
// parity shards, chosen at random.
std::vector<bool> erasures(std::size_t k, std::size_t n, std::size_t count, std::size_t dataLost, std::mt19937& random) {
  // Data shards have the indices 0 to k - 1 and parity shards k to n - 1. Each list is shuffled
  // and its first entries are erased, so no shard is picked twice.
  std::vector<std::size_t> data(k);
  std::vector<std::size_t> parity(n - k);
  std::iota(data.begin(), data.end(), 0);
  std::iota(parity.begin(), parity.end(), k);
  std::shuffle(data.begin(), data.end(), random);
  std::shuffle(parity.begin(), parity.end(), random);
  std::vector<bool> erased(n, false);
  for (std::size_t i = 0; i < dataLost; ++i) erased[data[i]] = true;
  // Callers must keep dataLost within both k and count, and the rest within n - k; otherwise the
  // subtraction wraps around or an index runs past its list.
  for (std::size_t i = 0; i < count - dataLost; ++i) erased[parity[i]] = true;
  return erased;
}

TEST_F(VdDatagramFecTest, any_n_minus_k_lost_shards_rebuild_the_frame_exactly_and_one_more_gives_nothing) {
  for (const ErasureCase& c : erasureCases()) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes at " + std::to_string(c.percent) + " %");
    // Seeded from the case itself, so its bytes and losses don't depend on the cases run before
    // it.
    std::mt19937 random(static_cast<unsigned>(c.length * 31 + c.percent));
    const Bytes frame = test::randomBytes(c.length, random);
    const std::vector<IrohBytes> datagrams = fragment(frame, c.percent);
    const std::size_t k = VdDatagramCodec::dataShards(c.length);
    const std::size_t n = VdDatagramCodec::totalShards(c.length, c.percent);
    ASSERT_EQ(datagrams.size(), n);
    const std::size_t parity = n - k;

    struct Pattern {
      std::string name;
      std::size_t erased;
      std::size_t dataLost;
    };
    // Random losses hit data shards in proportion, capped for a fast rebuild.
    std::size_t randomDataLost = std::binomial_distribution<std::size_t>(parity, double(k) / double(n))(random);
    // Besides the cap for speed, this keeps the number within the k data shards that erasures()
    // can choose from.
    randomDataLost = std::min({randomDataLost, kMostDataShardsLost, k});
    // The number erased is fixed by the pattern and only the split varies. For the largest frame
    // at 30 %, 10,798 - 7,558 = 3,240 shards are lost, at most 400 of them data shards and the
    // others parity.
    const std::vector<Pattern> patterns = {
        {"every parity shard lost", parity, 0},
        {"n - k shards lost at random", parity, randomDataLost},
        {k <= parity ? "every data shard lost" : "as many data shards lost as there are parity shards", parity,
         std::min({k, parity, kMostDataShardsLost})},
        {"n - k + 1 shards lost", parity + 1, std::min({k, parity + 1, kMostDataShardsLost})},
    };
    for (const Pattern& p : patterns) {
      SCOPED_TRACE(p.name);
      // Generation 0 and session 9 are those of the datagrams from fragment(); others would be
      // ignored.
      VdDatagramAssembler assembler(0, 9, test::realShardRebuild());
      const std::vector<VdDatagramFrame> frames =
          assemble(datagrams, erasures(k, n, p.erased, p.dataLost, random), random, assembler);
      if (p.erased > parity) {
        EXPECT_TRUE(frames.empty());
        // One loss too many leaves n - (n - k + 1) = k - 1 shards, one short of what a rebuild
        // needs.
        EXPECT_EQ(assembler.receivedShards(), k - 1);
        // An incomplete frame counts as lost only when it is retired. Its first shard came at time
        // 0, so expiring at the limit itself is enough.
        assembler.expire(VdDatagramAssembler::kFrameAgeLimitUs);
        // A frame of one data shard that lost every shard never showed up.
        EXPECT_EQ(assembler.lostFrames(), k > 1 ? 1u : 0u);
        continue;
      }
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_TRUE(frames[0].bytes == frame) << "the rebuilt frame differs";
      EXPECT_EQ(frames[0].ptsUs, 5001);
      EXPECT_TRUE(frames[0].keyframe);
      // Only the data shards that had to be rebuilt count as missing in a delivered frame; its
      // lost parity shards do not.
      EXPECT_EQ(assembler.missingShards(), p.dataLost);
      EXPECT_EQ(assembler.lostFrames(), 0u);
      EXPECT_EQ(assembler.bufferedBytes(), 0u);
    }
  }
}

TEST_F(VdDatagramFecTest, the_padding_of_the_last_data_shard_is_cut_off_whatever_it_holds) {
  std::mt19937 random(7);
  const Bytes frame = test::randomBytes(1111, random);
  std::vector<IrohBytes> datagrams = fragment(frame, 20);
  ASSERT_EQ(datagrams.size(), 3u);
  EXPECT_EQ(datagrams[1][40], frame[1110]) << "the second data shard starts with the frame's last byte";
  // Overwrites the 1,109 padding bytes after the one real byte at offset 40. The frame length in
  // the header is what tells the assembler where to cut.
  std::fill(datagrams[1].begin() + 41, datagrams[1].end(), 0xFF);
  VdDatagramAssembler assembler(0, 9, test::realShardRebuild());
  // Only the parity shard is left out, so the frame is joined from its two data shards without a
  // rebuild. The parity was computed from the old padding and would no longer match.
  const std::vector<VdDatagramFrame> frames = assemble(datagrams, {false, false, true}, random, assembler);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].bytes == frame);
}

TEST_F(VdDatagramFecTest, over_a_lossy_reordering_link_every_frame_that_lost_at_most_n_minus_k_arrives_in_order) {
  test::DatagramImpairments lossy;
  lossy.lossRate = 0.05;
  lossy.reorderWindow = 8;
  lossy.seed = 2024;
  auto ends = test::LoopbackDatagramLink::pair("fec-link", lossy);
  VdDatagramAssembler assembler(0, 9, test::realShardRebuild());
  std::vector<Future<std::optional<VdDatagramFrame>>> results;
  auto listening = ends.viewer->packets().listen([&](const IrohBytes& datagram) {
    results.push_back(assembler.add(datagram, clock().monotonicNow().time_since_epoch().count()));
  });

  std::mt19937 random(99);
  // At most 40,000 bytes, which is 37 data shards and 47 in all at 20 %, so up to 10 losses can be
  // made good.
  std::uniform_int_distribution<std::size_t> length(1, 40'000);
  std::vector<Bytes> sent;
  std::vector<bool> recoverable;
  std::uint64_t stored = 0;
  for (std::uint32_t frameId = 0; frameId < 150; ++frameId) {
    // The reference is good for this round only, since the next emplace_back may move the vector's
    // elements.
    const Bytes& frame = sent.emplace_back(test::randomBytes(length(random), random));
    const std::vector<IrohBytes> datagrams = fragment(frame, 20, frameId);
    // The link counts losses over its whole life, so the difference across the sends is the loss
    // of this frame.
    const std::uint64_t lostBefore = ends.host->lostOnPath();
    for (const IrohBytes& datagram : datagrams) ASSERT_FALSE(settle(ends.host->send(datagram)).failure.has_value());
    const std::size_t lost = ends.host->lostOnPath() - lostBefore;
    const std::size_t k = VdDatagramCodec::dataShards(frame.size());
    // At least k datagrams got through. The prediction comes from the link's counter alone and is
    // later compared with what the assembler delivered.
    recoverable.push_back(lost <= datagrams.size() - k);
    // A frame is rebuilt from its first k shards; later ones are not kept.
    stored += recoverable.back() ? k : datagrams.size() - lost;
    // One frame interval: the link drains and the frame's rebuild settles.
    ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] {
      // All three must hold before the next frame is sent: nothing queued, no rebuild running and
      // each surviving datagram received. Otherwise a newer frame could complete first and retire
      // this one as lost.
      return ends.host->queuedDatagrams() == 0 && assembler.decodesInFlight() == 0 &&
             ends.viewer->receivedDatagrams() == ends.host->sentDatagrams() - ends.host->lostOnPath();
    })) << "frame " << frameId;
    advance(std::chrono::milliseconds(33));
  }
  // Retires a frame still incomplete at the end, which no newer frame would push out and count.
  assembler.expire(clock().monotonicNow().time_since_epoch().count() + VdDatagramAssembler::kFrameAgeLimitUs);

  std::vector<std::int64_t> expectedTimes;
  for (std::uint32_t frameId = 0; frameId < sent.size(); ++frameId) {
    if (recoverable[frameId]) expectedTimes.push_back(5000 + frameId);
  }
  // Collected in the order the datagrams arrived, so comparing with the expected times checks the
  // order of delivery as well as which frames came through.
  std::vector<std::int64_t> deliveredTimes;
  for (auto& result : results) {
    ASSERT_TRUE(result.isCompleted());
    if (const auto& frame = result.value()) {
      deliveredTimes.push_back(frame->ptsUs);
      EXPECT_TRUE(frame->bytes == sent[static_cast<std::size_t>(frame->ptsUs - 5000)]) << "frame at " << frame->ptsUs;
    }
  }
  EXPECT_EQ(deliveredTimes, expectedTimes);
  const auto unrecoverable = static_cast<std::uint64_t>(std::count(recoverable.begin(), recoverable.end(), false));
  EXPECT_EQ(assembler.lostFrames(), unrecoverable);
  // Makes sure the link did drop something; without losses the comparisons above would prove
  // little.
  EXPECT_GT(ends.host->lostOnPath(), 0u);
  EXPECT_EQ(assembler.receivedShards(), stored);
  std::cout << unrecoverable << " of " << sent.size() << " frames lost more than their parity shards\n";
}

}  // namespace
}  // namespace vessa
