/*
 * Sorts an instant into an age bucket and finds when the first of a list leaves its bucket, both
 * reading the same bounds table.
 */
#include "domain/session_list/session_time_buckets.h"

namespace vessa {

int sessionTimeBucketIndex(Instant at, Instant now) {
  const auto age = now - at;
  for (std::size_t i = 0; i < kSessionTimeBucketBounds.size(); ++i) {
    if (age <= kSessionTimeBucketBounds[i]) return static_cast<int>(i);
  }
  return kOlderSessionTimeBucket;
}

std::optional<Instant> nextSessionTimeBucketBoundary(const std::vector<std::optional<Instant>>& instants, Instant now) {
  std::optional<Instant> earliest;
  for (const auto& at : instants) {
    if (!at) continue;
    const int index = sessionTimeBucketIndex(*at, now);
    if (index == kOlderSessionTimeBucket) continue;
    // At an age of 3 hours the index is 1, so the boundary is 24 hours after `at`, 21 hours from
    // now.
    Instant boundary = *at + kSessionTimeBucketBounds[static_cast<std::size_t>(index)];
    if (boundary <= now) boundary = now + std::chrono::milliseconds(1);
    if (!earliest || boundary < *earliest) earliest = boundary;
  }
  return earliest;
}

}  // namespace vessa
