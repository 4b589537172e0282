/*
 * Checks how a session's age picks its time bucket and when the next session in a list will change
 * bucket. Both work on elapsed time between two instants, so calendar days and zones must not
 * affect the result. The boundary is a moment for looking again, and it is absent when no listed
 * session can change any more.
 */
#include "domain/session_list/session_time_buckets.h"

#include <gtest/gtest.h>

#include "support/zone_guard.h"

namespace vessa {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

const Instant kNow = Instant::fromSecondsSinceEpoch(1'797'491'420, true);

TEST(SessionTimeBucketIndex, includes_each_bound_in_its_bucket) {
  // Upper bounds belong to the younger bucket: exactly 2 hours is still 0, and one second more is
  // 1. A time five hours in the future also lands in 0, and ages past 365 days share bucket 6.
  const std::vector<std::pair<std::chrono::microseconds, int>> cases = {
      {-hours(5), 0},
      {hours(2), 0},
      {hours(2) + seconds(1), 1},
      {hours(24), 1},
      {hours(24 * 7), 2},
      {hours(24 * 30), 3},
      {hours(24 * 182), 4},
      {hours(24 * 182) + seconds(1), 5},
      {hours(24 * 365), 5},
      {hours(24 * 365) + seconds(1), 6},
  };
  for (const auto& [age, bucket] : cases) {
    EXPECT_EQ(sessionTimeBucketIndex(kNow - age, kNow), bucket) << age.count();
  }
}

// Buckets go by age: just after midnight, a session from before midnight is
// still "In 2 hours", in every zone and whichever zone its time is shown in.
TEST(SessionTimeBucketIndex, ignores_the_calendar_day_in_every_zone) {
  // In POSIX zone strings the sign is reversed, so NZST-12 is twelve hours ahead of UTC.
  for (const char* zone : {"UTC0", "NZST-12"}) {
    test::ZoneGuard guard(zone);
    const Instant midnight = Instant::fromSecondsSinceEpoch(kNow.secondsSinceEpoch(), false);
    // Going back by the local hour, minute and second lands exactly on midnight, because the
    // instant was built from whole seconds.
    const Instant localMidnight =
        midnight - hours(midnight.hour()) - std::chrono::minutes(midnight.minute()) - seconds(midnight.second());
    const Instant now = localMidnight + std::chrono::minutes(30);
    const Instant beforeMidnight = localMidnight - hours(1);
    // Guards the setup: if both times fell on one day, the checks below would prove nothing about
    // midnight.
    ASSERT_NE(beforeMidnight.day(), now.day()) << zone;
    EXPECT_EQ(sessionTimeBucketIndex(beforeMidnight, now), 0) << zone;
    EXPECT_EQ(sessionTimeBucketIndex(beforeMidnight.toUtc(), now), 0) << zone;
    // The age here is 23 h + 30 min, just inside the 24-hour bound of bucket 1.
    EXPECT_EQ(sessionTimeBucketIndex(localMidnight - hours(23), now), 1) << zone;
    EXPECT_EQ(nextSessionTimeBucketBoundary({beforeMidnight}, now), beforeMidnight + hours(2)) << zone;
  }
}

TEST(NextSessionTimeBucketBoundary, finds_the_earliest_change) {
  EXPECT_EQ(nextSessionTimeBucketBoundary({}, kNow), std::nullopt);
  // An unknown time has no age, and at 400 days a session is already in the last bucket.
  EXPECT_EQ(nextSessionTimeBucketBoundary({std::nullopt, kNow - hours(24 * 400)}, kNow), std::nullopt);
  // At exactly 2 hours the session is still in bucket 0 but about to leave it. The result is a
  // millisecond ahead, not now itself, so a caller waiting for it always moves forward.
  EXPECT_EQ(nextSessionTimeBucketBoundary({kNow - hours(2)}, kNow), kNow + std::chrono::milliseconds(1));
  // The changes are due in 4 hours (20 to 24), 1 hour (1 to 2) and 1 day (6 to 7 days); the
  // nearest one wins, whatever the input order.
  EXPECT_EQ(nextSessionTimeBucketBoundary({kNow - hours(20), kNow - hours(1), kNow - hours(24 * 6)}, kNow),
            kNow + hours(1));
}

}  // namespace
}  // namespace vessa
