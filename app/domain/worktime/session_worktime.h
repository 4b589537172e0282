#pragma once

#include <optional>
#include <span>
#include <vector>

#include "domain/chat/chat_models.h"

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

SessionWorktime aggregateWorktime(std::span<const WorktimeInterval> background,
                                  std::span<const WorktimeInterval> mainline,
                                  std::span<const WorktimeInterval> subagent);

}  // namespace vessa
