#include "domain/discovery/session_worktime.h"

#include <algorithm>

namespace vessa {
namespace {

struct Span {
  Instant start;
  Instant end;
};

// Sorted by start; spans that overlap or touch are one.
std::vector<Span> unionIntervals(const std::vector<WorktimeInterval>& intervals) {
  std::vector<Span> sorted;
  sorted.reserve(intervals.size());
  for (const WorktimeInterval& interval : intervals) sorted.push_back({interval.start, interval.end});
  std::stable_sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> merged;
  for (const Span& span : sorted) {
    if (!merged.empty() && span.start <= merged.back().end) {
      if (span.end > merged.back().end) merged.back().end = span.end;
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

}  // namespace

ChatDuration unionTotal(const std::vector<WorktimeInterval>& intervals) {
  ChatDuration total{0};
  for (const Span& span : unionIntervals(intervals)) total += span.end - span.start;
  return total;
}

}  // namespace vessa
