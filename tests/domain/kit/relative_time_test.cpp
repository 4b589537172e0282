/*
 * Checks the short text for an age, which counts whole units only and is empty when there is no
 * time.
 */
#include "domain/kit/relative_time.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(RelativeTime, ages_in_whole_minutes_hours_and_days) {
  auto now = Instant::fromSecondsSinceEpoch(1'800'000'000);
  struct Case {
    std::int64_t secondsAgo;
    const char* text;
  };
  // Nothing rounds up: 59 minutes 59 seconds is still "59m". A time 60 seconds in the future reads
  // "now".
  for (auto c : {Case{0, "now"}, Case{59, "now"}, Case{-60, "now"}, Case{60, "1m"}, Case{59 * 60 + 59, "59m"},
                 Case{3600, "1h"}, Case{23 * 3600 + 59 * 60, "23h"}, Case{24 * 3600, "1d"},
                 Case{3 * 24 * 3600 + 5, "3d"}}) {
    EXPECT_EQ(relativeTime(now - std::chrono::seconds(c.secondsAgo), now), c.text) << c.secondsAgo;
  }
  EXPECT_EQ(relativeTime(std::nullopt, now), "");
}

}  // namespace
}  // namespace vessa
