/*
 * Checks Instant, a count of microseconds since the epoch paired with a UTC-or-local flag, through
 * its text form, calendar fields, parser, arithmetic and unit factories. Inputs are raw counts
 * passed through utc(), and results are compared with literal ISO 8601 texts or numbers. The
 * process time zone is shared state that local instants depend on, so a test that asserts local
 * results sets a ZoneGuard before it converts or parses. The zones are POSIX rule strings, which
 * makes the expected local times fixed arithmetic.
 */
#include "core/base/instant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>

#include "core/base/errors.h"
#include "support/zone_guard.h"

namespace vessa {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in Instant's own namespace
// and outside the anonymous one below. Failed comparisons then show the text and the raw count.
void PrintTo(const Instant& instant, std::ostream* out) {
  *out << instant.toIso8601() << " (" << instant.microsecondsSinceEpoch() << ")";
}

namespace {

using std::chrono::microseconds;

// Counts in this file are microseconds, so a literal in seconds is multiplied by this.
constexpr std::int64_t kSecond = 1'000'000;
// 2026-12-17T07:10:20Z, a Thursday.
constexpr std::int64_t kSample = 1'797'491'420 * kSecond;

using test::ZoneGuard;

// POSIX rules need no zone database: five and a half hours east of UTC, no DST.
constexpr const char* kIndiaLike = "IST-5:30";
// Five hours behind UTC, and four from the second Sunday of March to the first Sunday of November.
// POSIX offsets count westward, hence the plain 5 here and the negative sign for the zone east of
// UTC.
constexpr const char* kUsEastern = "EST5EDT,M3.2.0,M11.1.0";

// The flag passed as true marks the instant as UTC. Tests that need a local one call toLocal() on
// the result.
Instant utc(std::int64_t microseconds) {
  return Instant::fromMicrosecondsSinceEpoch(microseconds, true);
}

TEST(InstantIso8601, writes_utc_instants) {
  // The fraction has three digits when the count is a whole number of milliseconds and six
  // otherwise: 123'000 gives .123 but 123'456 gives .123456. Years outside 0 to 9999 carry a sign
  // and six digits, so one microsecond before year 0 is -000001. A count of -1 must borrow from
  // the day before 1970, not print a negative fraction.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {kSample, "2026-12-17T07:10:20.000Z"},
      {kSample + 123'000, "2026-12-17T07:10:20.123Z"},
      {kSample + 123'456, "2026-12-17T07:10:20.123456Z"},
      {kSample + 1, "2026-12-17T07:10:20.000001Z"},
      {-1, "1969-12-31T23:59:59.999999Z"},
      {1'709'164'800 * kSecond, "2024-02-29T00:00:00.000Z"},
      {-62'167'219'200 * kSecond, "0000-01-01T00:00:00.000Z"},
      {-62'167'219'200 * kSecond - 1, "-000001-12-31T23:59:59.999999Z"},
      {253'402'300'799 * kSecond, "9999-12-31T23:59:59.000Z"},
      {253'402'300'800 * kSecond, "+010000-01-01T00:00:00.000Z"},
  };
  for (const auto& [microseconds, text] : cases) {
    EXPECT_EQ(utc(microseconds).toIso8601(), text);
  }
}

TEST(InstantIso8601, writes_local_instants_in_the_process_zone_without_z) {
  ZoneGuard zone(kIndiaLike);
  // 07:10:20 plus 5:30 is 12:40:20. The missing Z is the sole mark that the text is local, and
  // toUtc() must lead back to the same moment.
  const Instant local = utc(kSample + 5'000).toLocal();
  EXPECT_EQ(local.toIso8601(), "2026-12-17T12:40:20.005");
  EXPECT_EQ(local.toUtc().toIso8601(), "2026-12-17T07:10:20.005Z");
}

TEST(InstantFields, are_taken_in_the_instants_own_zone) {
  ZoneGuard zone(kIndiaLike);
  const Instant moment = utc(kSample + 123'456);
  struct Expected {
    Instant instant;
    int year, month, day, hour, minute, second, millisecond, microsecond, weekday;
  };
  // Weekdays count Thursday as 4 and Saturday as 6. The instant -1 is Wednesday 23:59:59.999999 in
  // UTC but already Thursday 05:29:59.999999 in the eastern zone, so date, year and weekday have
  // to be taken after the offset is applied.
  const Expected cases[] = {
      {moment, 2026, 12, 17, 7, 10, 20, 123, 456, 4},
      {moment.toLocal(), 2026, 12, 17, 12, 40, 20, 123, 456, 4},
      {utc(-1), 1969, 12, 31, 23, 59, 59, 999, 999, 3},
      {utc(-1).toLocal(), 1970, 1, 1, 5, 29, 59, 999, 999, 4},
      {utc(253'402'300'800 * kSecond), 10000, 1, 1, 0, 0, 0, 0, 0, 6},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.instant.toIso8601());
    EXPECT_EQ(c.instant.year(), c.year);
    EXPECT_EQ(c.instant.month(), c.month);
    EXPECT_EQ(c.instant.day(), c.day);
    EXPECT_EQ(c.instant.hour(), c.hour);
    EXPECT_EQ(c.instant.minute(), c.minute);
    EXPECT_EQ(c.instant.second(), c.second);
    EXPECT_EQ(c.instant.millisecond(), c.millisecond);
    EXPECT_EQ(c.instant.microsecond(), c.microsecond);
    EXPECT_EQ(c.instant.weekday(), c.weekday);
  }
}

TEST(InstantFields, follow_daylight_saving_time) {
  ZoneGuard zone(kUsEastern);
  // The offset must be looked up for the date in question, not for today: noon UTC is 8 o'clock in
  // July (four hours behind) and 7 in December (five hours behind).
  EXPECT_EQ(Instant::parseIso8601("2026-07-01T12:00:00Z")->toLocal().hour(), 8);
  EXPECT_EQ(Instant::parseIso8601("2026-12-01T12:00:00Z")->toLocal().hour(), 7);
  // A text without a zone is read as local time, so the same rule runs in reverse: noon becomes
  // 16:00Z in summer and 17:00Z in winter.
  EXPECT_EQ(Instant::parseIso8601("2026-07-01T12:00:00")->toUtc().toIso8601(),
            "2026-07-01T16:00:00.000Z");
  EXPECT_EQ(Instant::parseIso8601("2026-12-01T12:00:00")->toUtc().toIso8601(),
            "2026-12-01T17:00:00.000Z");
}

struct ParseCase {
  const char* text;
  const char* utcText;  // null when the text must be refused
  // True when the text names a zone, be it Z or a numeric offset. A text with neither yields a
  // local instant.
  bool isUtc;
};

TEST(InstantParse, accepts_the_iso8601_forms) {
  ZoneGuard zone(kIndiaLike);
  // A bare date means local midnight, which is 18:30Z on the previous day here. An offset is
  // subtracted to reach UTC: 07:10:20+01:00 is 06:10:20Z, and 23:30 at -01:00 rolls over into the
  // next year. Fraction digits past the sixth are cut off, not rounded, so ,123456789 ends as
  // .123456.
  const ParseCase cases[] = {
      {"2026-12-17", "2026-12-16T18:30:00.000Z", false},
      {"20261217", "2026-12-16T18:30:00.000Z", false},
      {"2026-12-17T07:10:20", "2026-12-17T01:40:20.000Z", false},
      {"2026-12-17T07:10:20Z", "2026-12-17T07:10:20.000Z", true},
      {"2026-12-17t07:10:20z", "2026-12-17T07:10:20.000Z", true},
      {"2026-12-17 07:10:20Z", "2026-12-17T07:10:20.000Z", true},
      {"2026-12-17T07Z", "2026-12-17T07:00:00.000Z", true},
      {"2026-12-17T07:10Z", "2026-12-17T07:10:00.000Z", true},
      {"20261217T071020Z", "2026-12-17T07:10:20.000Z", true},
      {"20261217T0710Z", "2026-12-17T07:10:00.000Z", true},
      {"2026-12-17T07:10:20.5Z", "2026-12-17T07:10:20.500Z", true},
      {"2026-12-17T07:10:20,123456789Z", "2026-12-17T07:10:20.123456Z", true},
      {"2026-12-17T07:10:20.000001Z", "2026-12-17T07:10:20.000001Z", true},
      {"2026-12-17T07:10:20+01:00", "2026-12-17T06:10:20.000Z", true},
      {"2026-12-17T07:10:20+0100", "2026-12-17T06:10:20.000Z", true},
      {"2026-12-17T07:10:20+01", "2026-12-17T06:10:20.000Z", true},
      {"2026-12-17T07:10:20-02:30", "2026-12-17T09:40:20.000Z", true},
      {"2026-12-31T23:30:00-01:00", "2027-01-01T00:30:00.000Z", true},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z", true},
      {"+010000-01-01T00:00:00Z", "+010000-01-01T00:00:00.000Z", true},
      {"-000001-12-31T23:59:59.999999Z", "-000001-12-31T23:59:59.999999Z", true},
  };
  for (const ParseCase& c : cases) {
    const std::optional<Instant> parsed = Instant::parseIso8601(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->toUtc().toIso8601(), c.utcText) << c.text;
    EXPECT_EQ(parsed->isUtc(), c.isUtc) << c.text;
  }
}

TEST(InstantParse, refuses_malformed_and_out_of_range_texts) {
  ZoneGuard zone(kIndiaLike);
  // Besides field ranges, the list pins down the grammar: dashes and colons are used throughout or
  // not at all, a fraction may follow seconds but not minutes, a zone needs a time before it, and
  // a signed year needs six digits. Hour 24 and second 60 are refused too. Years near 999999 are
  // well formed but lie beyond the roughly 292,000 years that 64-bit microseconds can span.
  for (const char* text : {
           "", "2026", "2026-12", "2026-13-01", "2026-00-10", "2026-12-00", "2026-12-32",
           "2026-02-29", "2024-02-30", "2026-12-17T25:00", "2026-12-17T24:00",
           "2026-12-17T07:60", "2026-12-17T07:10:60", "2026-12-17T07:10:20Zjunk",
           "2026-12-17T07:10:20.Z", "2026-12-17T07:10.5Z", "2026-12-17Z", "2026-12-17T",
           "2026-1217", "202612-17", "2026-12-17T07:1020", "2026-12-17T7:10",
           "2026-12-17T07:10:20+24:00", "2026-12-17T07:10:20+01:60", "2026-12-17T07:10:20+1",
           "2026-12-17T07:10:20 Z", " 2026-12-17", "+2026-12-17", "2026/12/17",
           "+999999-12-31T23:59:59Z", "-999999-01-01T00:00:00Z", "+999999-12-31",
       }) {
    EXPECT_FALSE(Instant::parseIso8601(text)) << text;
  }
}

TEST(InstantParse, reads_back_what_it_writes) {
  for (const char* zoneName : {kIndiaLike, kUsEastern, "UTC0"}) {
    ZoneGuard zone(zoneName);
    // INT64_MAX in the eastern zone has a wall-clock time 5:30 past what 64-bit microseconds can
    // hold, so adding the offset to the count would overflow. None of these moments falls in the
    // hour that is repeated when daylight saving time ends, where one local text would stand for
    // two instants.
    for (std::int64_t microseconds :
         {std::int64_t{0}, kSample, kSample + 1, kSample + 999'999, std::int64_t{-1},
          -62'167'219'200 * kSecond - 7, 253'402'300'800 * kSecond + 42,
          std::int64_t{INT64_MAX}, std::int64_t{INT64_MIN} + 86'400 * kSecond}) {
      // Equality includes the zone flag, so the local copy must be read back as local and not just
      // as the same moment.
      for (const Instant instant : {utc(microseconds), utc(microseconds).toLocal()}) {
        const std::string text = instant.toIso8601();
        EXPECT_EQ(Instant::parseIso8601(text), instant) << zoneName << " " << text;
      }
    }
  }
}

TEST(InstantArithmetic, compares_moments_and_keeps_the_zone_flag) {
  const Instant earlier = utc(kSample);
  const Instant later = earlier + microseconds(1'500);
  EXPECT_LT(earlier, later);
  EXPECT_GT(later, earlier);
  EXPECT_EQ(later - earlier, microseconds(1'500));
  EXPECT_EQ(earlier - later, microseconds(-1'500));
  EXPECT_EQ(later - microseconds(1'500), earlier);
  EXPECT_TRUE((earlier.toLocal() + microseconds(1)).isUtc() == false);

  // One moment seen in two zones: neither is before the other, yet they differ.
  const Instant local = earlier.toLocal();
  EXPECT_TRUE(local.isAtSameMomentAs(earlier));
  // Ordering looks at the moment alone while equality also looks at the flag. An ordered container
  // would therefore treat these two as one key although == tells them apart.
  EXPECT_FALSE(local < earlier || earlier < local);
  EXPECT_NE(local, earlier);
  EXPECT_EQ(local.toUtc(), earlier);
}

TEST(InstantArithmetic, refuses_results_that_do_not_fit) {
  EXPECT_THROW(utc(INT64_MAX) + microseconds(1), ArgumentError);
  EXPECT_THROW(utc(INT64_MIN) - microseconds(1), ArgumentError);
  // The difference would be INT64_MAX + 1. Subtracting two instants needs its own overflow check,
  // apart from the one for adding a duration.
  EXPECT_THROW(utc(INT64_MAX) - utc(-1), ArgumentError);
  // Here the overflow comes from converting units: INT64_MAX / 100 milliseconds times 1000 is ten
  // times too large.
  EXPECT_THROW(Instant::fromMillisecondsSinceEpoch(INT64_MAX / 100), ArgumentError);
  EXPECT_THROW(Instant::fromSecondsSinceEpoch(INT64_MIN / 1000), ArgumentError);
}

TEST(InstantFactories, convert_units_rounding_toward_the_past) {
  EXPECT_EQ(Instant::fromMillisecondsSinceEpoch(-1, true).microsecondsSinceEpoch(), -1'000);
  EXPECT_EQ(Instant::fromSecondsSinceEpoch(2).microsecondsSinceEpoch(), 2 * kSecond);
  EXPECT_FALSE(Instant::fromSecondsSinceEpoch(2).isUtc());
  // One microsecond before the epoch lies in millisecond -1 and second -1. Plain integer division
  // would truncate to 0 and merge the units on both sides of the epoch.
  EXPECT_EQ(utc(-1).millisecondsSinceEpoch(), -1);
  EXPECT_EQ(utc(-1).secondsSinceEpoch(), -1);
  EXPECT_EQ(utc(1'999'999).secondsSinceEpoch(), 1);
  EXPECT_EQ(utc(1'999).millisecondsSinceEpoch(), 1);
}

}  // namespace
}  // namespace vessa
