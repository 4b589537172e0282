#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "domain/worktime/worktime_interval.h"

namespace vessa {

struct WorktimeSpan {
  Instant start;
  Instant end;
  bool operator==(const WorktimeSpan&) const = default;
};

struct SessionWorktime {
  // The main agent's own time.
  ChatDuration mainlineTime{0};
  // Main agent, sub-agents and background tasks, parallel work counted once.
  ChatDuration totalTime{0};
  bool operator==(const SessionWorktime&) const = default;
};

// The intervals (of `kind` only, when given) sorted by start, with
// overlapping and touching ones merged into one span.
std::vector<WorktimeSpan> unionIntervals(std::span<const WorktimeInterval> intervals,
                                         std::optional<WorktimeKind> kind = std::nullopt);

// Sum of the lengths of the merged spans; zero for none.
ChatDuration unionTotal(std::span<const WorktimeInterval> intervals, std::optional<WorktimeKind> kind = std::nullopt);

// The union of intervals added one at a time and its length, kept as it
// grows: parsers ask for the length after every turn, and recounting the
// whole list each time made long sessions quadratic. The length is
// unionTotal's of the intervals added; each must end no earlier than it
// starts, as the parsers' intervals do.
class WorktimeUnion {
 public:
  void add(Instant start, Instant end);
  // None once a span of the union is too long for a duration: unionTotal
  // throws there, and a caller asks it to, so that it fails where it did.
  std::optional<ChatDuration> total() const;

 private:
  // Disjoint spans that do not touch, by start.
  std::map<Instant, Instant> spans_;
  // Their lengths added up, wrapping as unionTotal's sum does.
  std::uint64_t total_ = 0;
  bool tooLong_ = false;
};

SessionWorktime aggregateWorktime(std::span<const WorktimeInterval> background,
                                  std::span<const WorktimeInterval> mainline,
                                  std::span<const WorktimeInterval> subagent);

}  // namespace vessa
