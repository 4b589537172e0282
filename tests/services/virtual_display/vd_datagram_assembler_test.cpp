// Rebuilding frames from display datagrams: what is ignored, how frames are
// retired and counted, the age limit, a generation switch, what a rebuild
// that is still running may still deliver, and the frame, rebuild and byte
// limits. Rebuilds are scripted here; the real erasure code is exercised in
// vd_datagram_fec_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "services/virtual_display/vd_datagram_assembler.h"
#include "support/loop_test.h"
#include "vd_datagram_fixtures.h"

namespace vessa {
namespace {

using test::Bytes;
using test::DatagramFields;
using test::datagramOf;
using test::shardOf;

// Rebuilds that wait until the test settles them.
struct ScriptedRebuilds {
  // One rebuild the assembler asked for, with its arguments kept for checking. The shard bytes
  // themselves are dropped, so the script can't tell whether they were right.
  struct Call {
    int percent = 0;
    std::vector<int> indices;
    int length = 0;
    // Settled by the test, with bytes or an error; until then the add() that started the rebuild
    // stays pending.
    Completer<Bytes> result;
  };
  // In order of request. The vector is shared by each assembler built on the same script, so a
  // test that reads calls[0] for several assemblers has to clear it in between.
  std::vector<Call> calls;
};

// Turns a future into the Task that a rebuild must return. The future is taken by value so that it
// lives in the coroutine's own frame while it waits.
Task<Bytes> settledBy(Future<Bytes> result) { co_return co_await result; }

// The callback holds its own shared pointer, so the script lives as long as an assembler may still
// call it.
VdShardRebuild scripted(const std::shared_ptr<ScriptedRebuilds>& script) {
  return [script](int percent, std::vector<int> indices, int length, std::vector<Bytes>) {
    // The call is stored first and the future is then taken from the stored completer, so the one
    // the test settles is the one the assembler waits on.
    script->calls.push_back({percent, std::move(indices), length, {}});
    return settledBy(script->calls.back().result.future());
  };
}

// Each test gets its own script and an assembler of generation 2 and session 77, which are the
// values the fixture datagrams carry unless a test changes them.
class VdDatagramAssemblerTest : public test::LoopTest {
 public:
  // Must stay declared above the assembler, whose initializer reads it; members are initialized in
  // order of declaration.
  std::shared_ptr<ScriptedRebuilds> rebuilds = std::make_shared<ScriptedRebuilds>();
  VdDatagramAssembler assembler{2, 77, scripted(rebuilds)};

  // Waits for the add to finish, so it suits datagrams that start no rebuild. Tests that leave a
  // rebuild open call add() on the assembler and keep the future.
  std::optional<VdDatagramFrame> addTo(VdDatagramAssembler& to, const Bytes& datagram, std::int64_t nowUs = 0) {
    return await(to.add(datagram, nowUs));
  }
  std::optional<VdDatagramFrame> add(const Bytes& datagram, std::int64_t nowUs = 0) {
    return addTo(assembler, datagram, nowUs);
  }
};

TEST_F(VdDatagramAssemblerTest, ignores_malformed_and_foreign_datagrams_and_stores_the_one_as_sent) {
  struct Case {
    const char* name;
    std::function<void(DatagramFields&)> change;
    // Applied to the finished datagram, so the header stays valid and only the size is wrong.
    int sizeChange = 0;
    bool stored = false;
  };
  // A case spoils one thing and leaves the rest consistent. At p 25, for instance, 2 data shards
  // would still give 3 in total (2 / 0.75 = 2.67, rounded up), so only the percentage itself can
  // be the reason to ignore it.
  const std::vector<Case> cases = {
      {"as sent", [](DatagramFields&) {}, 0, true},
      {"1,149 bytes", [](DatagramFields&) {}, -1},
      {"1,151 bytes", [](DatagramFields&) {}, +1},
      {"magic 'XD'", [](DatagramFields& f) { f.magic0 = 'X'; }},
      {"magic 'VX'", [](DatagramFields& f) { f.magic1 = 'X'; }},
      {"version 2", [](DatagramFields& f) { f.version = 2; }},
      {"version 0", [](DatagramFields& f) { f.version = 0; }},
      {"flags 2", [](DatagramFields& f) { f.flags = 2; }},
      {"another session", [](DatagramFields& f) { f.sessionId = 78; }},
      {"another generation", [](DatagramFields& f) { f.generation = 3; }},
      {"byte 35 nonzero", [](DatagramFields& f) { f.reserved[0] = 1; }},
      {"byte 39 nonzero", [](DatagramFields& f) { f.reserved[4] = 0x80; }},
      {"length 0", [](DatagramFields& f) { f.length = 0; }},
      {"length 8,388,609",
       [](DatagramFields& f) {
         // One byte over 8 MiB. The two counts below are the right ones for this length (8,388,609
         // / 1,110 rounds up to 7,558, and 7,558 / 0.8 to 9,448), which leaves the length limit as
         // the only rule broken.
         f.length = 8'388'609;
         f.dataShards = 7558;
         f.totalShards = 9448;
       }},
      {"p 25", [](DatagramFields& f) { f.fecPercent = 25; }},
      {"k that is not the length's", [](DatagramFields& f) { f.dataShards = 3; }},
      {"n that is not k's at p", [](DatagramFields& f) { f.totalShards = 4; }},
      {"index n", [](DatagramFields& f) { f.index = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new assembler for each case, so that the counters below start from zero.
    VdDatagramAssembler fresh(2, 77, scripted(rebuilds));
    DatagramFields fields;
    c.change(fields);
    Bytes datagram = datagramOf(fields);
    // A change of -1 becomes the largest size_t, and the unsigned sum wraps around to the size
    // less one: 1,150 becomes 1,149.
    datagram.resize(datagram.size() + static_cast<std::size_t>(c.sizeChange));
    // The valid datagram yields no frame either, because it brings one of the two data shards
    // needed. The counters below tell stored from ignored.
    EXPECT_EQ(await(fresh.add(datagram, 0)), std::nullopt);
    EXPECT_EQ(fresh.receivedShards(), c.stored ? 1u : 0u);
    EXPECT_EQ(fresh.framesUnderAssembly(), c.stored ? 1u : 0u);
    // Buffered bytes count the shard's 1,110 bytes without the 40 of the header.
    EXPECT_EQ(fresh.bufferedBytes(), c.stored ? 1110u : 0u);
  }
}

// The first datagram of a frame fixes its length, time, flags and percentage; a later one that
// differs in one of these is ignored, and the frame stays as it was.
TEST_F(VdDatagramAssemblerTest, ignores_a_repeated_shard_and_datagrams_that_disagree_with_their_frame) {
  struct Case {
    const char* name;
    std::function<void(DatagramFields&)> change;
  };
  const std::vector<Case> cases = {
      {"the same shard again", [](DatagramFields& f) { f.index = 0; }},
      {"another length of the same shape", [](DatagramFields& f) { f.length = 2219; }},
      {"another time", [](DatagramFields& f) { f.ptsUs = 1001; }},
      {"the key-frame flag", [](DatagramFields& f) { f.flags = 1; }},
      {"p 30 of the same shape", [](DatagramFields& f) { f.fecPercent = 30; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VdDatagramAssembler fresh(2, 77, scripted(rebuilds));
    DatagramFields fields;
    fields.frameId = 7;
    ASSERT_EQ(await(fresh.add(datagramOf(fields), 0)), std::nullopt);
    // Set before the change, so apart from the repeated shard each datagram brings the missing
    // data shard. If it were accepted, it would complete the frame and return it.
    fields.index = 1;
    c.change(fields);
    EXPECT_EQ(await(fresh.add(datagramOf(fields), 0)), std::nullopt);
    EXPECT_EQ(fresh.receivedShards(), 1u);
    EXPECT_EQ(fresh.bufferedBytes(), 1110u);
  }
}

// All steps run on one assembler, so each row holds running totals and depends on the rows above
// it.
TEST_F(VdDatagramAssemblerTest, retiring_counts_lost_frames_missing_and_expected_shards_and_refuses_late_ids) {
  struct Step {
    std::uint32_t frameId;
    std::uint16_t index;
    bool delivers;
    // A lost frame adds the shards it still lacked to `missing`, and a retired frame that was seen
    // adds all 3 of its shards to `expected`. Frames that never showed up add to `lost` alone,
    // since no datagram told their shard count.
    std::uint64_t lost, missing, received, expected;
    std::optional<std::uint32_t> lastRetired;
    std::size_t underAssembly;
  };
  // Ids before the first retired one are not counted as lost: retiring 10 gives 1. Later gaps are:
  // when 21 completes after 17, frames 18 to 20 raise `lost` from 5 to 8, `missing` stays at 6 and
  // `expected` grows by the 3 shards of 21.
  const std::vector<Step> steps = {
      {10, 0, false, 0, 0, 1, 0, std::nullopt, 1},
      {11, 0, false, 0, 0, 2, 0, std::nullopt, 2},
      {12, 0, false, 0, 0, 3, 0, std::nullopt, 3},
      {13, 0, false, 0, 0, 4, 0, std::nullopt, 4},
      // A fifth frame drops the oldest: 10 is lost with 2 of its 3 shards.
      {14, 0, false, 1, 2, 5, 3, 10u, 4},
      // 12 completes and takes 11 with it, lost with 2 shards missing.
      {12, 1, true, 2, 4, 6, 9, 12u, 2},
      {11, 1, false, 2, 4, 6, 9, 12u, 2},
      {13, 1, true, 2, 4, 7, 12, 13u, 1},
      // 17 completes: 14 is retired lost, 15 and 16 never showed up.
      {17, 0, false, 2, 4, 8, 12, 13u, 2},
      {17, 1, true, 5, 6, 9, 18, 17u, 0},
      {21, 0, false, 5, 6, 10, 18, 17u, 1},
      {21, 1, true, 8, 6, 11, 21, 21u, 0},
      {17, 0, false, 8, 6, 11, 21, 21u, 0},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": frame " + std::to_string(s.frameId) + " shard " +
                 std::to_string(s.index));
    // The shards are filled with the frame id, so the bytes delivered show that they came from the
    // right frame.
    const std::optional<VdDatagramFrame> frame = add(shardOf(s.frameId, s.index, static_cast<std::uint8_t>(s.frameId)));
    ASSERT_EQ(frame.has_value(), s.delivers);
    if (frame) {
      EXPECT_EQ(frame->bytes, Bytes(2220, static_cast<std::uint8_t>(s.frameId)));
      EXPECT_EQ(frame->ptsUs, 1000);
      EXPECT_FALSE(frame->keyframe);
    }
    EXPECT_EQ(assembler.lostFrames(), s.lost);
    EXPECT_EQ(assembler.missingShards(), s.missing);
    EXPECT_EQ(assembler.receivedShards(), s.received);
    EXPECT_EQ(assembler.expectedShards(), s.expected);
    EXPECT_EQ(assembler.lastRetiredFrameId(), s.lastRetired);
    EXPECT_EQ(assembler.framesUnderAssembly(), s.underAssembly);
  }
  // Completed and dropped frames have both given back their bytes.
  EXPECT_EQ(assembler.bufferedBytes(), 0u);
  EXPECT_TRUE(rebuilds->calls.empty()) << "every frame had its data shards";
}

TEST_F(VdDatagramAssemblerTest, a_frame_is_dropped_at_500_ms_after_its_first_datagram_by_add_or_expire) {
  struct Case {
    const char* name;
    bool byAdd;
    std::int64_t nowUs;
    bool dropped;
  };
  // The limit is inclusive: a frame first seen at 0 is still kept at age 499,999 us and dropped at
  // 500,000.
  const std::vector<Case> cases = {
      {"add at 499,999 us", true, 499'999, false},
      {"add at 500,000 us", true, 500'000, true},
      {"expire at 499,999 us", false, 499'999, false},
      {"expire at 500,000 us", false, 500'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VdDatagramAssembler fresh(2, 77, scripted(rebuilds));
    ASSERT_EQ(await(fresh.add(shardOf(3, 0), 0)), std::nullopt);
    // A later frame started later keeps its own time.
    ASSERT_EQ(await(fresh.add(shardOf(4, 0), 400'000)), std::nullopt);
    if (c.byAdd) {
      // The datagram belongs to another frame, yet adding it is enough to retire frame 3 when that
      // is too old.
      ASSERT_EQ(await(fresh.add(shardOf(5, 0), c.nowUs)), std::nullopt);
    } else {
      fresh.expire(c.nowUs);
    }
    EXPECT_EQ(fresh.lostFrames(), c.dropped ? 1u : 0u);
    // Frame 4 is only 100,000 us old at 500,000, so it stays and the last retired id is 3.
    EXPECT_EQ(fresh.lastRetiredFrameId(), c.dropped ? std::optional<std::uint32_t>(3) : std::nullopt);
    // Has to come after the checks above, because completing frame 3 would also make it the last
    // retired id.
    EXPECT_EQ(await(fresh.add(shardOf(3, 1), c.nowUs)).has_value(), !c.dropped)
        << "the frame's last shard completes it only while it is kept";
  }
}

TEST_F(VdDatagramAssemblerTest, a_generation_switch_forgets_every_frame_and_the_retired_id_but_not_the_counters) {
  ASSERT_EQ(add(shardOf(8, 0)), std::nullopt);
  ASSERT_TRUE(add(shardOf(8, 1)).has_value());
  ASSERT_EQ(add(shardOf(9, 0)), std::nullopt);
  ASSERT_EQ(add(shardOf(12, 0)), std::nullopt);
  // One shard each of frames 9 and 12; frame 8 released its two on completion.
  ASSERT_EQ(assembler.bufferedBytes(), 2220u);

  assembler.switchGeneration(3);
  EXPECT_EQ(assembler.generation(), 3);
  EXPECT_EQ(assembler.framesUnderAssembly(), 0u);
  EXPECT_EQ(assembler.bufferedBytes(), 0u);
  EXPECT_EQ(assembler.lastRetiredFrameId(), std::nullopt);
  // All three shards of frame 9 would be more than enough to complete it, but they carry the old
  // generation and are ignored.
  for (std::uint16_t index : {0, 1, 2}) {
    EXPECT_EQ(add(shardOf(9, index)), std::nullopt) << "generation 2, shard " << index;
  }
  EXPECT_EQ(assembler.receivedShards(), 4u);

  DatagramFields fields;
  fields.generation = 3;
  fields.frameId = 5;  // below the id retired before the switch
  ASSERT_EQ(add(datagramOf(fields)), std::nullopt);
  fields.index = 1;
  // Frame 5 would be refused as late if id 8 were still remembered as retired.
  EXPECT_TRUE(add(datagramOf(fields)).has_value());
  EXPECT_EQ(assembler.receivedShards(), 6u);
  EXPECT_EQ(assembler.lostFrames(), 0u);
  // Three shards each for frames 8 and 5. Frames 9 and 12 were forgotten by the switch, so they
  // add nothing here and are not lost, although their two shards stay in the received count.
  EXPECT_EQ(assembler.expectedShards(), 6u);
}

// The assembler has to check the frame again when a rebuild returns, since the frame may have been
// retired or forgotten in the meantime. The cases make such changes between the start of the
// rebuild and its result.
TEST_F(VdDatagramAssemblerTest, a_rebuild_delivers_only_while_its_frame_is_still_the_current_one) {
  struct Case {
    const char* name;
    std::function<void(VdDatagramAssembler&, VdDatagramAssemblerTest&)> during;
    std::optional<std::size_t> rebuiltLength;  // none: the rebuild fails
    bool delivers;
    std::uint64_t lost;
  };
  const std::vector<Case> cases = {
      {"nothing else happens", [](auto&, auto&) {}, 2220, true, 0},
      {"its missing data shard arrives after all",
       [](auto& a, auto& t) { EXPECT_EQ(t.addTo(a, shardOf(1, 1)), std::nullopt); }, 2220, true, 0},
      {"the generation switches", [](auto& a, auto&) { a.switchGeneration(3); }, 2220, false, 0},
      {"a newer frame completes",
       [](auto& a, auto& t) {
         // Frame 2 gets both data shards and completes without a rebuild, which retires frame 1 as
         // lost while its rebuild is still open.
         EXPECT_EQ(t.addTo(a, shardOf(2, 0)), std::nullopt);
         EXPECT_TRUE(t.addTo(a, shardOf(2, 1)).has_value());
       },
       2220, false, 1},
      {"the frame expires", [](auto& a, auto&) { a.expire(500'000); }, 2220, false, 1},
      {"the rebuild fails", [](auto&, auto&) {}, std::nullopt, false, 1},
      {"the rebuild gives 2,219 bytes", [](auto&, auto&) {}, 2219, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script outlives the case; without this, calls[0] would be the settled call of the case
    // before.
    rebuilds->calls.clear();
    VdDatagramAssembler fresh(2, 77, scripted(rebuilds));
    // Indices 0 and 1 are the data shards and 2 is the parity shard. Its filler is of no account,
    // as the scripted rebuild reads no bytes.
    ASSERT_EQ(await(fresh.add(shardOf(1, 2, 0xEE), 0)), std::nullopt);
    // The second of three shards reaches the two needed while data shard 1 is absent, so a rebuild
    // starts. The future is kept, not awaited, because it completes only once the test settles
    // that rebuild.
    auto rebuilt = fresh.add(shardOf(1, 0, 1), 10);
    runUntilIdle();
    ASSERT_EQ(rebuilds->calls.size(), 1u);
    EXPECT_EQ(rebuilds->calls[0].indices, (std::vector<int>{2, 0})) << "in arrival order";
    EXPECT_EQ(rebuilds->calls[0].length, 2220);
    EXPECT_EQ(rebuilds->calls[0].percent, 20);
    EXPECT_EQ(fresh.decodesInFlight(), 1);

    c.during(fresh, *this);
    if (c.rebuiltLength) {
      rebuilds->calls[0].result.complete(Bytes(*c.rebuiltLength, 1));
    } else {
      rebuilds->calls[0].result.completeError(std::make_exception_ptr(StateError("too few shards")));
    }
    const std::optional<VdDatagramFrame> frame = await(rebuilt);
    EXPECT_EQ(frame.has_value(), c.delivers);
    if (frame) {
      EXPECT_EQ(frame->bytes, Bytes(2220, 1));
    }
    // The slot is given back on each outcome, including a failed rebuild and a result that comes
    // too late.
    EXPECT_EQ(fresh.decodesInFlight(), 0);
    EXPECT_EQ(fresh.lostFrames(), c.lost);
    if (c.delivers) {
      EXPECT_EQ(fresh.missingShards(), 1u) << "the data shard that was rebuilt";
    }
  }
}

TEST_F(VdDatagramAssemblerTest, with_four_rebuilds_running_a_frame_that_needs_another_is_dropped) {
  std::vector<Future<std::optional<VdDatagramFrame>>> running;
  for (std::uint32_t id = 1; id <= 4; ++id) {
    ASSERT_EQ(add(shardOf(id, 2)), std::nullopt);
    // Parity shard 2 and data shard 0 make each of the four frames need a rebuild, and none is
    // settled until the end.
    running.push_back(assembler.add(shardOf(id, 0), 0));
  }
  runUntilIdle();
  ASSERT_EQ(assembler.decodesInFlight(), 4);
  // The fifth frame drops frame 1, whose rebuild still counts as running.
  ASSERT_EQ(add(shardOf(5, 2)), std::nullopt);
  // A second shard would start a fifth rebuild. With four running the frame is dropped at once
  // instead of waiting for a slot.
  EXPECT_EQ(add(shardOf(5, 0)), std::nullopt);
  EXPECT_EQ(rebuilds->calls.size(), 4u) << "no fifth rebuild";
  EXPECT_EQ(assembler.lastRetiredFrameId(), 5u);
  // Frame 1 went when frame 5 arrived; dropping frame 5 then retired the older frames 2, 3 and 4
  // with it.
  EXPECT_EQ(assembler.lostFrames(), 5u);
  // The results are good but come after their frames were retired, so none is delivered, and the
  // count of running rebuilds still returns to zero.
  for (auto& call : rebuilds->calls) call.result.complete(Bytes(2220, 1));
  for (auto& result : running) EXPECT_EQ(await(result), std::nullopt);
  EXPECT_EQ(assembler.decodesInFlight(), 0);
}

TEST_F(VdDatagramAssemblerTest, holds_at_most_24_mib_of_shards_retiring_the_oldest_frame_first) {
  // Frames of 8,388,608 bytes at 20 %: 7,558 data shards of 9,448, so none
  // completes; 22,671 shards fit in 24 MiB.
  auto big = [](std::uint32_t frameId, std::uint16_t index) {
    DatagramFields fields;
    fields.frameId = frameId;
    fields.length = 8'388'608;
    fields.dataShards = 7558;
    fields.totalShards = 9448;
    fields.index = index;
    return datagramOf(fields);
  };
  // The ASSERT inside returns from this lambda only, so after a failure the test goes on with the
  // next call.
  auto fill = [&](std::uint32_t frameId, std::uint16_t first, std::uint16_t count) {
    for (std::uint16_t i = first; i < first + count; ++i) ASSERT_EQ(add(big(frameId, i)), std::nullopt);
  };
  fill(1, 0, 7000);
  fill(2, 0, 7000);
  fill(3, 0, 7000);
  fill(4, 0, 1671);
  EXPECT_EQ(assembler.bufferedBytes(), 22'671u * 1110u);
  EXPECT_EQ(assembler.lostFrames(), 0u);

  // Shard 22,672 would pass the limit. Frame 1 gives up its 7,000 shards, which leaves 15,672 with
  // the new one.
  fill(4, 1671, 1);
  EXPECT_EQ(assembler.lastRetiredFrameId(), 1u) << "the oldest frame made room";
  EXPECT_EQ(assembler.bufferedBytes(), 15'672u * 1110u);
  EXPECT_EQ(assembler.missingShards(), 9448u - 7000u);

  fill(5, 0, 6999);
  EXPECT_EQ(assembler.bufferedBytes(), 22'671u * 1110u);
  // Room for frame 2's shard can only come from frame 2 itself.
  EXPECT_EQ(add(big(2, 7000)), std::nullopt);
  EXPECT_EQ(assembler.lastRetiredFrameId(), 2u);
  EXPECT_EQ(assembler.bufferedBytes(), (7000u + 1672u + 6999u) * 1110u);
  // The shard of frame 2 that found no room is not counted: three times 7,000, then 1,672 and
  // 6,999.
  EXPECT_EQ(assembler.receivedShards(), 7000u * 3 + 1672u + 6999u);
  EXPECT_EQ(assembler.lostFrames(), 2u);
}

}  // namespace
}  // namespace vessa
