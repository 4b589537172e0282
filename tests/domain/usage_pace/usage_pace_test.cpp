/*
 * Checks usage in percent against the percentage of time gone in a window, at the thresholds,
 * beyond the window's ends and without a usable window.
 */
#include "domain/usage_pace/usage_pace.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// The window lasts five hours and kHalfway lies two and a half hours in, so 50 percent is gone.
// The parsed values are dereferenced unchecked, so these literals must stay valid.
const Instant kStart = *Instant::parseIso8601("2026-12-18T10:00:00Z");
const Instant kReset = *Instant::parseIso8601("2026-12-18T15:00:00Z");
const Instant kHalfway = *Instant::parseIso8601("2026-12-18T12:30:00Z");

TEST(UsagePace, usage_against_the_time_gone_in_the_window) {
  struct Case {
    const char* name;
    Instant reference;
    std::optional<Instant> reset;
    std::optional<Instant> start;
    double used;
    UsagePace expected;
  };
  // Exhausted is decided first, from 95 used, even when no share of time is known. Otherwise a
  // lead of 20 points counts as ahead: 70 - 50 = 20 is ahead, 69 - 50 = 19 is not. The time gone
  // is held between 0 and 100. A window that starts and ends at the same moment gives no share, as
  // there is no length to divide by.
  const std::vector<Case> cases = {
      {"exhausted_at_95", kHalfway, kReset, kStart, 95, {UsagePaceState::exhausted, 50}},
      {"twenty_points_ahead", kHalfway, kReset, kStart, 70, {UsagePaceState::ahead, 50}},
      {"just_under_twenty_ahead", kHalfway, kReset, kStart, 69, {UsagePaceState::onPace, 50}},
      {"no_reset_time_is_on_pace", kHalfway, std::nullopt, kStart, 94, {UsagePaceState::onPace, std::nullopt}},
      {"no_reset_time_exhausted", kHalfway, std::nullopt, kStart, 96, {UsagePaceState::exhausted, std::nullopt}},
      {"before_the_start_counts_as_none_gone", kStart - std::chrono::hours(1), kReset, kStart, 25,
       {UsagePaceState::ahead, 0}},
      {"after_the_reset_counts_as_all_gone", kReset + std::chrono::hours(1), kReset, kStart, 90,
       {UsagePaceState::onPace, 100}},
      {"a_window_of_no_length_has_no_elapsed_share", kHalfway, kStart, kStart, 50,
       {UsagePaceState::onPace, std::nullopt}},
      {"past_the_allowance", kHalfway, kReset, kStart, 130, {UsagePaceState::exhausted, 50}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(computeUsagePace(c.reference, c.reset, c.start, c.used), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vessa
