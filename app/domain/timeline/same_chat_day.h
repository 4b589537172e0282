#pragma once

#include "core/base/instant.h"

namespace vessa {

// Whether the two fall on the same calendar day, each read in its own zone
// (callers pass local times), as the chat's date separators need.
bool sameChatDay(const Instant& a, const Instant& b);

}  // namespace vessa
