#include "domain/virtual_display/vd_bitrate_ladder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace vessa {
namespace {

MonoTime at(double secondsIn) { return MonoTime(Duration(static_cast<std::int64_t>(secondsIn * 1'000'000))); }

// A calm second with video flowing.
VdBitrateSample calm(double secondsIn) {
  return {.framesFlowing = true, .frameP95Ms = 16.7, .now = at(secondsIn), .roundTripMs = 10};
}

VdBitrateSample lossy(double secondsIn) {
  auto seen = calm(secondsIn);
  seen.hostVideoDropped = 1;
  return seen;
}

// The rung one degraded sample gives after a calm one that set the lowest
// values, on the stream ladder (a step down leaves 6 for 4).
struct Threshold {
  const char* name;
  double lowestRoundTrip;
  double lowestFrameP95;
  VdBitrateSample second;
  std::int64_t expect;
};

class VdBitrateThresholdTest : public testing::TestWithParam<Threshold> {};

TEST_P(VdBitrateThresholdTest, degraded_only_beyond_the_lowest_seen_and_its_slack) {
  const auto& c = GetParam();
  auto ladder = VdBitrateLadder::forStream();
  ladder.sample({.framesFlowing = true, .frameP95Ms = c.lowestFrameP95, .now = at(0), .roundTripMs = c.lowestRoundTrip});
  auto second = c.second;
  second.now = at(1);
  EXPECT_EQ(ladder.sample(second), c.expect);
}

VdBitrateSample with(std::optional<double> roundTrip, std::optional<double> frameP95) {
  return {.framesFlowing = frameP95.has_value(), .frameP95Ms = frameP95, .roundTripMs = roundTrip};
}

VdBitrateSample withLoss(double rate) {
  auto seen = with(10, 16.7);
  seen.lossRate = rate;
  return seen;
}

VdBitrateSample withPressure() {
  auto seen = with(10, 16.7);
  seen.datagramPressure = true;
  return seen;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VdBitrateThresholdTest,
    testing::Values(
        // Round trip: the larger of 1.5 times the lowest and the lowest plus 30 ms.
        Threshold{"rtt_40_of_10", 10, 16.7, with(40, 16.7), 6'000'000},
        Threshold{"rtt_40_1_of_10", 10, 16.7, with(40.1, 16.7), 4'000'000},
        Threshold{"rtt_150_of_100", 100, 16.7, with(150, 16.7), 6'000'000},
        Threshold{"rtt_151_of_100", 100, 16.7, with(151, 16.7), 4'000'000},
        // Frame timing: the larger of 1.5 times the lowest and the lowest plus 20 ms.
        Threshold{"p95_36_7_of_16_7", 10, 16.7, with(10, 36.7), 6'000'000},
        Threshold{"p95_36_8_of_16_7", 10, 16.7, with(10, 36.8), 4'000'000},
        Threshold{"p95_90_of_60", 10, 60, with(10, 90), 6'000'000},
        Threshold{"p95_91_of_60", 10, 60, with(10, 91), 4'000'000},
        // Loss from 0.02 on; a rate that is no number is no loss.
        Threshold{"loss_0_0199", 10, 16.7, withLoss(0.0199), 6'000'000},
        Threshold{"loss_0_02", 10, 16.7, withLoss(0.02), 4'000'000},
        Threshold{"loss_nan", 10, 16.7, withLoss(std::nan("")), 6'000'000},
        Threshold{"datagram_pressure", 10, 16.7, withPressure(), 4'000'000}),
    [](const testing::TestParamInfo<Threshold>& info) { return std::string(info.param.name); });

TEST(VdBitrateLadderTest, loss_steps_down_once_a_second_to_the_last_rung_and_stays) {
  auto ladder = VdBitrateLadder::forStream();
  std::vector<std::int64_t> rungs;
  for (double t : {0.0, 0.5, 1.0, 2.0, 3.0, 4.0}) rungs.push_back(ladder.sample(lossy(t)));
  EXPECT_EQ(rungs, (std::vector<std::int64_t>{4'000'000, 4'000'000, 2'500'000, 1'500'000, 1'500'000, 1'500'000}));
}

TEST(VdBitrateLadderTest, recovery_takes_ten_calm_seconds_per_rung_and_frames_must_flow) {
  auto ladder = VdBitrateLadder::forStream();
  ladder.sample(lossy(0));
  ladder.sample(lossy(1));
  ASSERT_EQ(ladder.currentBps(), 2'500'000);
  // The last degraded sample starts the calm; 9.9 s later is not enough.
  EXPECT_EQ(ladder.sample(calm(10.9)), 2'500'000);
  EXPECT_EQ(ladder.sample(calm(11.0)), 4'000'000);
  EXPECT_EQ(ladder.sample(calm(20.9)), 4'000'000);
  // A second without frames (fewer than five intervals) forgets the calm.
  EXPECT_EQ(ladder.sample({.framesFlowing = false, .now = at(21), .roundTripMs = 10}), 4'000'000);
  EXPECT_EQ(ladder.sample(calm(22)), 4'000'000);
  EXPECT_EQ(ladder.sample(calm(31.9)), 4'000'000);
  EXPECT_EQ(ladder.sample(calm(32)), 6'000'000);
  EXPECT_EQ(ladder.sample(calm(50)), 6'000'000) << "no rung above the top";
}

TEST(VdBitrateLadderTest, the_datagram_ladder_starts_below_its_top_and_budgets_cap_it) {
  auto datagrams = VdBitrateLadder::forDatagrams();
  EXPECT_EQ(datagrams.currentBps(), 6'000'000);
  datagrams.sample(calm(0));
  EXPECT_EQ(datagrams.sample(calm(10)), 8'000'000);
  EXPECT_EQ(datagrams.cappedBps(8'000'000), 8'000'000);
  EXPECT_EQ(datagrams.cappedBps(6'000'000), 6'000'000);
  EXPECT_EQ(datagrams.cappedBps(-5), 0);
  EXPECT_EQ(VdBitrateLadder::forStream().rungs(),
            (std::vector<std::int64_t>{6'000'000, 4'000'000, 2'500'000, 1'500'000}));
}

TEST(VdFrameIntervalP95Test, needs_five_intervals_and_takes_the_ceiling_place) {
  EXPECT_EQ(vdFrameIntervalP95({16, 17, 18, 19}), std::nullopt);
  EXPECT_EQ(vdFrameIntervalP95({50, 10, 40, 20, 30}), 50);
  std::vector<double> forty;
  for (int i = 1; i <= 40; ++i) forty.push_back(41 - i);
  EXPECT_EQ(vdFrameIntervalP95(forty), 38) << "place ceil(40 x 0.95) = 38";
}

}  // namespace
}  // namespace vessa
