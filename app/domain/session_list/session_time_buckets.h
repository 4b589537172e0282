#pragma once

// The time groups of a session list ("In 2 hours", "Past day", ...). They go
// by age, not by calendar day, so every zone groups alike.

#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "core/base/instant.h"

namespace vessa {

// Bucket i holds ages up to and including bound i; bucket 6 everything older.
inline constexpr std::array<std::chrono::microseconds, 6> kSessionTimeBucketBounds{
    std::chrono::hours(2),        std::chrono::hours(24),       std::chrono::hours(24 * 7),
    std::chrono::hours(24 * 30),  std::chrono::hours(24 * 182), std::chrono::hours(24 * 365)};
inline constexpr int kOlderSessionTimeBucket = 6;

// 0 to 6; the future counts as bucket 0.
int sessionTimeBucketIndex(Instant at, Instant now);
// When the first of `instants` moves to its next bucket; none when none
// will. An age exactly on a bound moves a millisecond from now.
std::optional<Instant> nextSessionTimeBucketBoundary(const std::vector<std::optional<Instant>>& instants, Instant now);

}  // namespace vessa
