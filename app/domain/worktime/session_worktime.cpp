#include "domain/worktime/session_worktime.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "core/base/errors.h"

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
  std::int64_t total = 0;
  for (const WorktimeSpan& span : unionIntervals(intervals, kind)) {
    // Disjoint spans can each fit and still sum past the range; that fails
    // as one span past it does.
    if (__builtin_add_overflow(total, (span.end - span.start).count(), &total)) {
      throw ArgumentError("time difference out of range");
    }
  }
  return ChatDuration(total);
}

namespace {

// end - start as unionTotal takes it, none where that throws.
std::optional<std::uint64_t> spanLength(Instant start, Instant end) {
  std::int64_t length = 0;
  if (__builtin_sub_overflow(end.microsecondsSinceEpoch(), start.microsecondsSinceEpoch(), &length)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

}  // namespace

void WorktimeUnion::add(Instant start, Instant end) {
  // Spans touching or overlapping the new one merge into it, as
  // unionIntervals merges them. Lengths already counted were in range.
  auto next = spans_.upper_bound(start);
  if (next != spans_.begin()) {
    const auto before = std::prev(next);
    if (!(before->second < start)) {
      start = before->first;
      if (end < before->second) end = before->second;
      total_ -= spanLength(before->first, before->second).value_or(0);
      spans_.erase(before);
    }
  }
  while (next != spans_.end() && !(end < next->first)) {
    if (end < next->second) end = next->second;
    total_ -= spanLength(next->first, next->second).value_or(0);
    next = spans_.erase(next);
  }
  spans_.emplace(start, end);
  const auto length = spanLength(start, end);
  // A span only grows by merging: once too long, the union stays so.
  if (!length) tooLong_ = true;
  total_ += length.value_or(0);
}

std::optional<ChatDuration> WorktimeUnion::total() const {
  // Past the range, as unionTotal would fail on it.
  if (tooLong_ || total_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return ChatDuration(static_cast<std::int64_t>(total_));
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
