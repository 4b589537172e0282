#include "domain/worktime/session_worktime.h"

#include <algorithm>

namespace vessa {

std::vector<WorktimeSpan> unionIntervals(std::span<const WorktimeInterval> intervals,
                                         std::optional<WorktimeKind> kind) {
  std::vector<WorktimeSpan> sorted;
  sorted.reserve(intervals.size());
  for (const WorktimeInterval& interval : intervals) {
    if (!kind || interval.kind == *kind) sorted.push_back({interval.start, interval.end});
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const WorktimeSpan& a, const WorktimeSpan& b) { return a.start < b.start; });
  std::vector<WorktimeSpan> merged;
  for (const WorktimeSpan& span : sorted) {
    if (!merged.empty() && span.start <= merged.back().end) {
      if (span.end > merged.back().end) merged.back().end = span.end;
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

ChatDuration unionTotal(std::span<const WorktimeInterval> intervals, std::optional<WorktimeKind> kind) {
  ChatDuration total{0};
  for (const WorktimeSpan& span : unionIntervals(intervals, kind)) total += span.end - span.start;
  return total;
}

SessionWorktime aggregateWorktime(std::span<const WorktimeInterval> background,
                                  std::span<const WorktimeInterval> mainline,
                                  std::span<const WorktimeInterval> subagent) {
  std::vector<WorktimeInterval> all;
  all.reserve(mainline.size() + subagent.size() + background.size());
  all.insert(all.end(), mainline.begin(), mainline.end());
  all.insert(all.end(), subagent.begin(), subagent.end());
  all.insert(all.end(), background.begin(), background.end());
  return {.mainlineTime = unionTotal(mainline), .totalTime = unionTotal(all)};
}

}  // namespace vessa
