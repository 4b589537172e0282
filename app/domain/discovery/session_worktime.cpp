/*
 * Measures worked time by sorting the intervals, merging them into disjoint spans and adding up
 * the spans' lengths.
 */
#include "domain/discovery/session_worktime.h"

#include <algorithm>
#include <vector>

namespace vessa {
namespace {

struct Span {
  Instant start;
  Instant end;
};

// Sorted by start; spans that overlap or touch are one.
std::vector<Span> unionIntervals(std::span<const WorktimeInterval> intervals, std::optional<WorktimeKind> kind) {
  std::vector<Span> sorted;
  sorted.reserve(intervals.size());
  for (const WorktimeInterval& interval : intervals) {
    if (!kind || interval.kind == *kind) sorted.push_back({interval.start, interval.end});
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> merged;
  for (const Span& span : sorted) {
    // Sorting by start makes the last merged span the only one to compare with. 10-20, 15-30 and
    // 30-40 become 10-40, a total of 30.
    if (!merged.empty() && span.start <= merged.back().end) {
      // A span lying inside the previous one must not shorten it.
      if (span.end > merged.back().end) merged.back().end = span.end;
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

}  // namespace

// Without a kind, time covered by intervals of different kinds counts once.
ChatDuration unionTotal(std::span<const WorktimeInterval> intervals, std::optional<WorktimeKind> kind) {
  ChatDuration total{0};
  for (const Span& span : unionIntervals(intervals, kind)) total += span.end - span.start;
  return total;
}

}  // namespace vessa
