/*
 * Covers how context pressure and a running compaction are read from pane text and a marker, then
 * resolved against the chat and turned into a percentage. Two clocks run through the tests:
 * markers and chat blocks carry host time, while the start shown to the user is in local time. The
 * fixed instants lie four minutes apart, so a mix-up of the two shows as a wrong result.
 */
#include "domain/observation/agent_compaction.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

using std::chrono::seconds;

const Instant kHostNow = Instant::fromSecondsSinceEpoch(1'800'000'000, true);
// The device's clock runs four minutes ahead of the host's.
const Instant kLocalNow = kHostNow + std::chrono::minutes(4);

// A positive offset lies in the host's past and a negative one in its future: markerAt("auto",
// -120) gives "auto 1800000120".
std::string markerAt(std::string_view trigger, std::int64_t secondsBeforeHost) {
  return std::string(trigger) + " " + std::to_string(1'800'000'000 - secondsBeforeHost);
}

TEST(ContextPressureReading, percentages_from_the_pane) {
  EXPECT_EQ(parseContextPressure("> \n  12% until auto-compact  \n"), (ContextPressure{false, 12}));
  EXPECT_EQ(parseContextPressure("Context low (3% remaining) · Run /compact\n"), (ContextPressure{true, 3}));
  // The later line would win if its number were accepted, but 150 is no percentage, so the reading
  // stays at 40.
  EXPECT_EQ(parseContextPressure("40% until auto-compact\n150% until auto-compact\n"), (ContextPressure{false, 40}));
  EXPECT_EQ(parseContextPressure("nothing here\n"), std::nullopt);
  EXPECT_EQ(contextPressureLabel({true, 3}), "context low · 3% until auto-compact");
  EXPECT_EQ(contextPressureLabel({false, 12}), "12% until auto-compact");
}

TEST(CompactionMarker, start_is_moved_onto_the_local_clock) {
  const auto manual = parseCompactionMarker(markerAt("manual", 30), kHostNow, kLocalNow);
  ASSERT_TRUE(manual);
  EXPECT_EQ(manual->trigger, CompactionTrigger::manual);
  // The age is measured on the host clock, here 30 seconds, and then taken off the local time.
  // Using the host's start directly would show a compaction four minutes older than it is.
  EXPECT_EQ(manual->startedAt, kLocalNow - seconds(30));
  EXPECT_EQ(manual->hostStartedAt, kHostNow - seconds(30));
  EXPECT_EQ(parseCompactionMarker(markerAt("pre-compact", 0), kHostNow, kLocalNow)->trigger,
            CompactionTrigger::automatic);
}

TEST(CompactionMarker, stale_future_and_malformed_markers_give_nothing) {
  // Eleven minutes old and two minutes ahead are both out of range. The twenty-digit time does not
  // fit a 64-bit integer and must be refused, not wrapped.
  for (const std::string marker :
       {markerAt("auto", 11 * 60), markerAt("auto", -120), std::string("auto"), std::string("manual  12"),
        std::string("auto 99999999999999999999")}) {
    EXPECT_EQ(parseCompactionMarker(marker, kHostNow, kLocalNow), std::nullopt) << marker;
  }
  // These are the accepted edges: exactly ten minutes old, and one minute ahead to allow for small
  // clock differences.
  EXPECT_TRUE(parseCompactionMarker(markerAt("auto", 600), kHostNow, kLocalNow));
  EXPECT_TRUE(parseCompactionMarker(markerAt("auto", -60), kHostNow, kLocalNow));
}

TEST(CompactionProbe, needs_exactly_one_clock) {
  // Marker text comes before the clock line and host time after it. The surrounding newlines are
  // trimmed from the marker.
  const auto reading = parseCompactionProbe("\nmanual 1799999990\n__VESSA_COMPACTION_CLOCK__\n1800000000\n");
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->hostNow, kHostNow);
  EXPECT_EQ(reading->marker, "manual 1799999990");
  // A blank marker section is still a valid reading, one that has a host time but no marker.
  EXPECT_EQ(parseCompactionProbe("\n__VESSA_COMPACTION_CLOCK__\n1800000000\n")->marker, std::nullopt);
  EXPECT_EQ(parseCompactionProbe("manual 1\n"), std::nullopt);
  EXPECT_EQ(parseCompactionProbe("__VESSA_COMPACTION_CLOCK__ 1 __VESSA_COMPACTION_CLOCK__ 2"), std::nullopt);
}

ChatBlockPtr reply(Instant at) { return std::make_shared<AssistantTextBlock>("a", at, "ok"); }

ChatBlockPtr prompt(Instant at, std::string text, bool completed = false) {
  auto block = std::make_shared<UserTextBlock>("u", at, std::move(text));
  block->commandCompleted = completed;
  return block;
}

TEST(CompactionResolution, observed_compaction_runs_until_the_chat_moves_on) {
  const CompactionObservation observation{kHostNow, kLocalNow, CompactionTrigger::automatic};
  const CompactionInProgress running{kLocalNow, CompactionTrigger::automatic};
  const auto boundary = std::make_shared<TurnBoundaryBlock>("b", std::nullopt);
  // A reply half a second after the host start is close enough to belong to the turn before, and
  // the boundary block, built without a value, does not end the compaction either.
  EXPECT_EQ(resolveCompaction({reply(kHostNow + std::chrono::milliseconds(500)), boundary}, observation, kLocalNow,
                              std::nullopt),
            running);
  // Five seconds past the host start counts as the chat moving on, although this instant is still
  // 235 seconds before the local start. The comparison therefore has to use host time.
  EXPECT_EQ(resolveCompaction({reply(kHostNow + seconds(5))}, observation, kLocalNow, std::nullopt), std::nullopt);
  EXPECT_EQ(resolveCompaction({}, observation, kLocalNow, std::nullopt), running);
  // A completed /compact ends the compaction even though its prompt is nine seconds older than the
  // observed start.
  EXPECT_EQ(resolveCompaction({prompt(kHostNow - seconds(9), "/compact", true)}, observation, kLocalNow,
                              std::nullopt),
            std::nullopt);
}

TEST(CompactionResolution, a_fresh_compact_prompt_counts_as_manual_compaction) {
  const Instant sent = kLocalNow - seconds(3);
  // With no observation, the time the prompt was sent stands in as the start: three seconds later
  // it still counts, eleven seconds later it has lapsed.
  EXPECT_EQ(resolveCompaction({}, std::nullopt, kLocalNow, sent),
            (CompactionInProgress{sent, CompactionTrigger::manual}));
  EXPECT_EQ(resolveCompaction({}, std::nullopt, sent + seconds(11), sent), std::nullopt);
  EXPECT_EQ(resolveCompaction({prompt(kLocalNow - seconds(1), "next")}, std::nullopt, kLocalNow, sent), std::nullopt);
}

TEST(CompactionDisplay, progress_approaches_but_never_reaches_completion) {
  EXPECT_EQ(compactionProgressPercent(seconds(0)), 0);
  // 63 fits 1 − 1/e at 90 seconds. The same curve would give 99 after ten minutes, so the 95 below
  // shows a ceiling.
  EXPECT_EQ(compactionProgressPercent(seconds(90)), 63);
  EXPECT_EQ(compactionProgressPercent(std::chrono::minutes(10)), 95);
  EXPECT_EQ(compactionProgressPercent(seconds(-5)), 0);
}

}  // namespace
}  // namespace vessa
