#pragma once

#include <vector>

#include "domain/chat/chat_models.h"

namespace vessa {

// Sum of the lengths of the intervals after overlapping and touching ones
// are merged; zero for none.
ChatDuration unionTotal(const std::vector<WorktimeInterval>& intervals);

}  // namespace vessa
