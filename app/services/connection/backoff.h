#pragma once

#include "core/async/clock.h"

namespace vessa {

// The base when `failures` < 1, else base * 2^min(failures, 8), never more
// than `ceiling`.
Duration backoffDelay(Duration base, int failures, Duration ceiling);

}  // namespace vessa
