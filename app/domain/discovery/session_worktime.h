#pragma once

#include <optional>
#include <span>

#include "domain/chat/chat_models.h"

namespace vessa {

// Sum of the lengths of the intervals (of `kind` only, when given) after
// overlapping and touching ones are merged; zero for none.
ChatDuration unionTotal(std::span<const WorktimeInterval> intervals, std::optional<WorktimeKind> kind = std::nullopt);

}  // namespace vessa
