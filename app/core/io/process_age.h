#pragma once

#include <optional>

#include "core/async/clock.h"

namespace vessa {

// How long ago this process started, as the kernel counts it; none when it
// cannot be read. Start-up reports its first frame against it.
std::optional<Duration> processAge();

}  // namespace vessa
