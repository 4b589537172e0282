#pragma once

#include <cstdint>

namespace vessa {

// The loading placeholder's opacity at pulse tick `tick` (milliseconds):
// from 0.45 to 0.9 and back every 1.1 s.
double skeletonPulseOpacity(std::int64_t tick);

}  // namespace vessa
