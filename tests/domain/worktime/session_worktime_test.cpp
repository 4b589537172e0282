/*
 * Checks how overlapping work intervals are reduced to time counted once. Offsets in seconds are
 * turned into intervals, which go through unionTotal for a one-shot sum, WorktimeUnion for a
 * running sum, unionIntervals for the merged spans, or aggregateWorktime for main and total time.
 * The running and one-shot sums are held against each other, including where the result is too
 * large: there the running total is empty while the one-shot call throws ArgumentError.
 */
#include "domain/worktime/session_worktime.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;

const Instant kTen = Instant::fromSecondsSinceEpoch(1'780'000'000, true);

// Offsets in seconds from 10:00.
std::vector<WorktimeInterval> intervalsAt(const std::vector<std::pair<int, int>>& offsets, WorktimeKind kind) {
  std::vector<WorktimeInterval> intervals;
  for (const auto& [start, end] : offsets) {
    intervals.push_back(
        {kTen + std::chrono::seconds(start), kTen + std::chrono::seconds(end), kind, std::to_string(start)});
  }
  return intervals;
}

struct WorktimeCase {
  const char* name;
  std::vector<std::pair<int, int>> intervals;
  ChatDuration total;
};

TEST(WorktimeUnionTotal, counts_overlapping_and_touching_time_once) {
  // In the overlap case 0-1800 and 1200-3000 merge to 3000s, or 50min, not the 60min of their
  // plain sum. The unsorted case adds a separate 60s to that same span, giving 51min.
  const WorktimeCase cases[] = {
      {"none", {}, 0s},
      {"overlap", {{0, 1800}, {1200, 3000}}, 50min},
      {"touching", {{0, 600}, {600, 1200}}, 20min},
      {"inside another", {{0, 1800}, {300, 600}}, 30min},
      {"apart", {{0, 60}, {120, 180}}, 2min},
      {"unsorted", {{1200, 3000}, {0, 1800}, {4000, 4060}}, 51min},
      // The third starts before the first span ends though it is listed last.
      {"late entry joins the first span", {{0, 600}, {900, 1000}, {500, 950}}, 1000s},
      {"empty interval", {{60, 60}}, 0s},
  };
  for (const WorktimeCase& c : cases) {
    EXPECT_EQ(unionTotal(intervalsAt(c.intervals, WorktimeKind::mainline)), c.total) << c.name;
  }
}

TEST(WorktimeUnionTotal, keeps_microseconds_and_mixes_zones_by_moment) {
  // The end in microseconds decides the result: the first interval covers 0-1500 and the second
  // 1000-2001 from the start, so the union is 2001us. Comparing local clock fields instead of
  // moments could separate them.
  const Instant start = Instant::fromMicrosecondsSinceEpoch(1'780'000'000'000'001, true);
  const std::vector<WorktimeInterval> intervals = {
      {start, start + 1500us, WorktimeKind::subagent, "a"},
      // The same moments seen in local time overlap the first interval.
      {(start + 1000us).toLocal(), (start + 2001us).toLocal(), WorktimeKind::background, "b"},
  };
  EXPECT_EQ(unionTotal(intervals), 2001us);
}

TEST(WorktimeUnionTotal, kept_as_intervals_come_matches_the_total_of_those_so_far) {
  // In the first order the running totals are 600s, 700s and 1000s, as 500-950 closes the gap
  // between the two earlier spans. In the last, 150-350 joins 100-200 to 300-400, taking the total
  // from 300s to 400s, not to 500s.
  const std::vector<std::vector<std::pair<int, int>>> orders = {
      {{0, 600}, {900, 1000}, {500, 950}},
      {{1200, 3000}, {0, 1800}, {4000, 4060}, {3000, 4000}},
      // The last one swallows every span before it, touching the outer two.
      {{100, 200}, {300, 400}, {500, 600}, {0, 100}, {600, 700}, {0, 700}},
      {{60, 60}, {60, 120}, {30, 60}, {30, 30}},
      {{500, 600}, {100, 200}, {300, 400}, {150, 350}, {1000, 1001}},
  };
  for (const auto& order : orders) {
    const auto intervals = intervalsAt(order, WorktimeKind::mainline);
    WorktimeUnion kept;
    // Compares after each add rather than once at the end, so a wrong intermediate merge shows up
    // even if a later interval would cover it.
    for (std::size_t count = 1; count <= intervals.size(); ++count) {
      kept.add(intervals[count - 1].start, intervals[count - 1].end);
      EXPECT_EQ(kept.total(), unionTotal(std::span(intervals).first(count)))
          << "first " << count << " of the order starting at " << order.front().first;
    }
  }
}

TEST(WorktimeUnionTotal, a_span_too_long_for_a_duration_leaves_no_total_where_the_count_fails) {
  // In microseconds, the first two parts are 4.612e18 and 3.612e18 long, 8.224e18 together.
  // Bridged, they run from early to late, 9.224e18, just above the signed 64-bit maximum of about
  // 9.2234e18.
  const Instant early = Instant::fromMicrosecondsSinceEpoch(-4'612'000'000'000'000'000);
  const Instant late = Instant::fromMicrosecondsSinceEpoch(4'612'000'000'000'000'000);
  const Instant middle = Instant::fromMicrosecondsSinceEpoch(0);
  const Instant later = Instant::fromMicrosecondsSinceEpoch(1'000'000'000'000'000'000);
  // Each part and their sum fit; bridged by the third, the span does not.
  const std::vector<WorktimeInterval> intervals = {
      {early, middle, WorktimeKind::mainline, "a"},
      {later, late, WorktimeKind::mainline, "b"},
      {middle - 1s, later + 1s, WorktimeKind::mainline, "c"},
  };
  WorktimeUnion kept;
  kept.add(intervals[0].start, intervals[0].end);
  kept.add(intervals[1].start, intervals[1].end);
  EXPECT_EQ(kept.total(), unionTotal(std::span(intervals).first(2)));
  kept.add(intervals[2].start, intervals[2].end);
  EXPECT_FALSE(kept.total());
  EXPECT_THROW(unionTotal(intervals), ArgumentError);
}

// Two disjoint spans that each fit but together pass the range.
TEST(WorktimeUnionTotal, spans_that_fit_apart_but_not_summed_leave_no_total_where_the_count_fails) {
  // Each span is 9e18 - 1 microseconds long, so each fits in 64 bits while their sum, about
  // 1.8e19, does not. The gap from -1 to 1 keeps them from merging, so the failure comes from
  // adding lengths and not from one long span.
  const std::vector<WorktimeInterval> intervals = {
      {Instant::fromMicrosecondsSinceEpoch(-9'000'000'000'000'000'000), Instant::fromMicrosecondsSinceEpoch(-1),
       WorktimeKind::mainline, "a"},
      {Instant::fromMicrosecondsSinceEpoch(1), Instant::fromMicrosecondsSinceEpoch(9'000'000'000'000'000'000),
       WorktimeKind::mainline, "b"},
  };
  WorktimeUnion kept;
  for (const WorktimeInterval& interval : intervals) kept.add(interval.start, interval.end);
  EXPECT_FALSE(kept.total());
  EXPECT_THROW(unionTotal(intervals), ArgumentError);
}

TEST(WorktimeUnionIntervals, merges_touching_spans_and_keeps_gaps_in_start_order) {
  // 600-1200 and 1200-1300 share an endpoint and become one span, while the gap from 300 to 600
  // stays. The input runs backwards, so the result has to be sorted by start.
  const auto spans = unionIntervals(intervalsAt({{1200, 1300}, {600, 1200}, {0, 300}}, WorktimeKind::mainline));
  const std::vector<WorktimeSpan> expected = {{kTen, kTen + 300s}, {kTen + 600s, kTen + 1300s}};
  EXPECT_EQ(spans, expected);
}

TEST(AggregateWorktime, counts_parallel_sub_agent_and_background_work_once_in_the_total) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> mainline, subagent, background;
    ChatDuration mainlineTime, totalTime;
  };
  const Case cases[] = {
      {"nothing", {}, {}, {}, 0s, 0s},
      {"sub-agent past the turn", {{0, 1800}}, {{1200, 3000}}, {}, 30min, 50min},
      {"background inside the turn", {{0, 1800}}, {}, {{300, 600}}, 30min, 30min},
      {"only a sub-agent", {}, {{0, 600}}, {}, 0s, 10min},
      // Main intervals overlap each other too; the main time is their union.
      {"all three apart", {{0, 600}, {300, 900}}, {{1200, 1500}}, {{1800, 1860}}, 15min, 21min},
  };
  for (const Case& c : cases) {
    const SessionWorktime worktime =
        aggregateWorktime(intervalsAt(c.background, WorktimeKind::background),
                          intervalsAt(c.mainline, WorktimeKind::mainline), intervalsAt(c.subagent, WorktimeKind::subagent));
    EXPECT_EQ(worktime.mainlineTime, c.mainlineTime) << c.name;
    EXPECT_EQ(worktime.totalTime, c.totalTime) << c.name;
  }
}

}  // namespace
}  // namespace vessa
