#include "services/connection/backoff.h"

#include <algorithm>

namespace vessa {

Duration backoffDelay(Duration base, int failures, Duration ceiling) {
  if (failures < 1) return base;
  // Beyond 2^8 the ceiling always wins; the cap also keeps the shift small.
  const auto scaled = base * (std::int64_t{1} << std::min(failures, 8));
  return std::min(scaled, ceiling);
}

}  // namespace vessa
