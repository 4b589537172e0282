/*
 * Checks how usage limits of several services are read from command output into one snapshot type,
 * and how that snapshot is then judged and labelled. The Claude and Z.ai readers take marked
 * output and return either a snapshot or an error text. The Codex reader goes through rows of JSON
 * and picks the newest observation, or returns nothing. A snapshot can hold a session window, a
 * weekly window and scoped weekly ones, which together decide whether a limit that was hit still
 * applies. The label tests pass the current time in, so their results do not depend on the clock.
 */
#include "domain/agent_control/agent_rate_limits.h"

#include <gtest/gtest.h>

#include "support/zone_guard.h"

namespace vessa {
namespace {

using std::chrono::minutes;

constexpr minutes kFiveHours{300};
constexpr minutes kSevenDays{10080};

// The parse result is dereferenced without a check, so the text must be a valid ISO 8601 time.
Instant utc(std::string_view text) { return Instant::parseIso8601(text)->toUtc(); }

// Optional parts stay nullopt when the source did not give them. A missing reset or duration is a
// result of its own and must not be filled in by the expectation.
RateLimitWindow window(double used, std::optional<Instant> resetsAt, std::optional<minutes> duration,
                       std::optional<std::string> displayName = std::nullopt) {
  return RateLimitWindow{used, resetsAt, duration, std::move(displayName)};
}

// A reading carries a snapshot or an error text; this helper and windows() each leave the other
// half empty.
UsageReading error(std::string text) { return UsageReading{std::nullopt, std::move(text)}; }

// The two empty values at the end are the observation time and limitHitAt, which only the Codex
// cases fill in.
UsageReading windows(std::optional<RateLimitWindow> session, std::optional<RateLimitWindow> weekly,
                     std::vector<RateLimitWindow> scoped = {}) {
  return UsageReading{AgentRateLimitSnapshot{std::move(session), std::move(weekly), std::move(scoped), {}, {}},
                      std::nullopt};
}

struct UsageCase {
  const char* name;
  std::string output;
  UsageReading expected;
};

// An error marker wins even when it follows an answer. Without any marker the output counts as no
// response, whereas a marker followed by something unreadable is a failed request. A filled limits
// list takes precedence over the top-level windows, so the five_hour value of 99 is ignored; an
// empty list falls back to them. An unreadable reset such as "soon" drops only the reset, not the
// window.
TEST(ClaudeUsage, markers_decide_before_the_document_and_both_document_shapes_read) {
  const std::vector<UsageCase> cases = {
      {"no_token", "###ERR:no-token\n", error("Claude Code sign-in not found on host")},
      {"expired_beats_an_answer",
       "###CLAUDE_USAGE\n{\"five_hour\":{\"utilization\":5}}\n###ERR:token-expired\n",
       error("Claude Code sign-in expired on host \u2014 open Claude Code there to refresh")},
      {"api_failed", "###ERR:api-failed\n", error("Usage API request failed")},
      {"no_marker", "curl: (6) could not resolve host\n", error("No response from usage API")},
      {"not_json_after_marker", "###CLAUDE_USAGE\n<html>502</html>\n", error("Usage API request failed")},
      {"broken_json_after_marker", "###CLAUDE_USAGE\n{\"five_hour\":\n", error("Usage API request failed")},
      {"no_window", "###CLAUDE_USAGE\n{\"five_hour\":null,\"limits\":[]}\n", error("Usage API returned no limits")},
      {"top_level_windows_when_limits_are_empty",
       "###CLAUDE_USAGE\n{\"limits\":[],\"five_hour\":{\"utilization\":12.5,\"resets_at\":\"2026-12-18T15:00:00+01:00\"},"
       "\"seven_day\":{\"utilization\":40,\"resets_at\":\"soon\"}}\n",
       windows(window(12.5, utc("2026-12-18T14:00:00Z"), kFiveHours), window(40, std::nullopt, kSevenDays))},
      {"limits_by_kind_with_a_scoped_model_and_later_entries_winning",
       "###CLAUDE_USAGE\n{\"limits\":["
       "{\"kind\":\"session\",\"percent\":1},"
       "{\"kind\":\"session\",\"percentage\":7,\"resets_at\":\"2026-12-18T20:00:00Z\"},"
       "{\"kind\":\"weekly_all\",\"percent\":\"30\"},"
       "{\"kind\":\"weekly_all\",\"percent\":30},"
       "{\"kind\":\"weekly_scoped\",\"percent\":101,\"scope\":{\"model\":{\"display_name\":\"Opus\"}}},"
       "{\"kind\":\"weekly_scoped\",\"percent\":3,\"scope\":{\"model\":\"opus\"}}],"
       "\"five_hour\":{\"utilization\":99}}\n",
       windows(window(7, utc("2026-12-18T20:00:00Z"), kFiveHours), window(30, std::nullopt, kSevenDays),
               {window(101, std::nullopt, kSevenDays, "Opus"), window(3, std::nullopt, kSevenDays)})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseClaudeUsage(c.output), c.expected) << c.name;
  }
}

// Unit and number together choose the window: 3 with 5 is the five-hour one, 6 with 1 the weekly
// one. The last entry, 3 with 1, fits neither and must not overwrite the 40 already read. Other
// limit types are skipped, and if nothing else is left the answer is an error. nextResetTime is in
// milliseconds. [1,2] is valid JSON but not an object, so it counts as a failed request.
TEST(ZaiUsage, reads_token_limits_by_unit_and_its_own_error_texts) {
  const std::vector<UsageCase> cases = {
      {"no_key", "###ERR:no-zai-token\n", error("Z.ai API key not found on host")},
      {"call_failed", "###ERR:zai-api-failed\n", error("Z.ai usage API request failed")},
      {"no_marker", "", error("No response from Z.ai usage API")},
      {"not_json", "###ZAI_USAGE\n[1,2]\n", error("Z.ai usage API request failed")},
      {"no_window", "###ZAI_USAGE\n{\"data\":{\"limits\":[{\"type\":\"TIME_LIMIT\",\"percentage\":3}]}}\n",
       error("Z.ai usage API returned no limits")},
      {"five_hours_and_a_week_inside_data",
       "###ZAI_USAGE\n{\"code\":200,\"data\":{\"limits\":["
       "{\"type\":\"TOKENS_LIMIT\",\"unit\":3,\"number\":5,\"percentage\":40,\"nextResetTime\":1766073600000},"
       "{\"type\":\"TOKENS_LIMIT\",\"unit\":6,\"number\":1,\"percentage\":2},"
       "{\"type\":\"TOKENS_LIMIT\",\"unit\":3,\"number\":1,\"percentage\":90}]}}\n",
       windows(window(40, Instant::fromMillisecondsSinceEpoch(1766073600000, true), kFiveHours),
               window(2, std::nullopt, kSevenDays))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseZaiUsage(c.output), c.expected) << c.name;
  }
}

// The rateLimits text is inserted as raw JSON, not as a string. The newline at the end lets rows
// be joined with + into output of one document per line.
std::string rateLimitsRow(std::string_view timestamp, std::string_view rateLimits) {
  return "{\"timestamp\":\"" + std::string(timestamp) + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\","
         "\"rate_limits\":" + std::string(rateLimits) + "}}\n";
}

// Carries no rate_limits, so it can date a hit limit but supplies no windows.
std::string limitErrorRow(std::string_view timestamp) {
  return "{\"timestamp\":\"" + std::string(timestamp) + "\",\"payload\":{\"type\":\"error\",\"error\":"
         "{\"message\":\"limit\",\"codex_error_info\":\"usage_limit_exceeded\"}}}\n";
}

// Has no place for an error text, unlike UsageCase: unreadable Codex output is simply nullopt.
struct CodexCase {
  const char* name;
  std::string output;
  std::optional<AgentRateLimitSnapshot> expected;
};

TEST(CodexRateLimits, takes_the_newest_observation_and_places_windows_by_their_length) {
  // The two times differ so that a row's own timestamp cannot be confused with the fallback to
  // now. A relative reset counts from the row: 12:00:00 plus 90.6 seconds, rounded to 91, gives
  // 12:01:31.
  const auto noon = utc("2026-12-18T12:00:00Z");
  const auto now = utc("2026-12-18T13:00:00Z");
  // A known length places a window, so a primary of 10080 minutes becomes the weekly one; without
  // lengths the position decides. Of the rows at 12:00 the first is kept, giving 5 rather than 6.
  // A limit error counts only if it is newer than the observation, and the newest wins whatever
  // its position: 12:30 over 12:10. An error with an unreadable time is dated now, and so is the
  // snapshot if there is nothing else.
  const std::vector<CodexCase> cases = {
      {"nothing_readable", "not json\n{\"payload\":3}\n" + rateLimitsRow("2026-12-18T12:00:00Z", "{}"), std::nullopt},
      {"five_hours_and_a_week",
       rateLimitsRow("2026-12-18T12:00:00Z",
                     "{\"primary\":{\"used_percent\":10,\"window_minutes\":300,\"resets_in_seconds\":90.6},"
                     "\"secondary\":{\"used_percent\":20,\"window_minutes\":10080,\"resets_at\":1766102400}}"),
       AgentRateLimitSnapshot{window(10, utc("2026-12-18T12:01:31Z"), kFiveHours),
                              window(20, Instant::fromSecondsSinceEpoch(1766102400, true), kSevenDays),
                              {}, noon, std::nullopt}},
      {"a_weekly_primary_alone",
       rateLimitsRow("2026-12-18T12:00:00Z", "{\"primary\":{\"used_percent\":60,\"window_minutes\":10080}}"),
       AgentRateLimitSnapshot{std::nullopt, window(60, std::nullopt, kSevenDays), {}, noon, std::nullopt}},
      {"windows_without_lengths_are_primary_then_weekly",
       rateLimitsRow("2026-12-18T12:00:00Z", "{\"primary\":{\"used_percent\":1},\"secondary\":{\"used_percent\":2}}"),
       AgentRateLimitSnapshot{window(1, std::nullopt, std::nullopt), window(2, std::nullopt, std::nullopt), {}, noon,
                              std::nullopt}},
      {"newest_row_wins_and_a_tie_keeps_the_first",
       rateLimitsRow("2026-12-18T12:00:00Z", "{\"primary\":{\"used_percent\":5}}") +
           rateLimitsRow("2026-12-18T11:00:00Z", "{\"primary\":{\"used_percent\":4}}") +
           rateLimitsRow("2026-12-18T12:00:00Z", "{\"primary\":{\"used_percent\":6}}"),
       AgentRateLimitSnapshot{window(5, std::nullopt, std::nullopt), std::nullopt, {}, noon, std::nullopt}},
      {"an_older_limit_error_is_ignored",
       limitErrorRow("2026-12-18T11:59:59Z") + rateLimitsRow("2026-12-18T12:00:00Z", "{\"primary\":{\"used_percent\":5}}"),
       AgentRateLimitSnapshot{window(5, std::nullopt, std::nullopt), std::nullopt, {}, noon, std::nullopt}},
      {"a_newer_limit_error_counts",
       rateLimitsRow("2026-12-18T12:00:00Z", "{\"primary\":{\"used_percent\":100}}") +
           limitErrorRow("2026-12-18T12:30:00Z") + limitErrorRow("2026-12-18T12:10:00Z"),
       AgentRateLimitSnapshot{window(100, std::nullopt, std::nullopt), std::nullopt, {}, noon,
                              utc("2026-12-18T12:30:00Z")}},
      {"a_limit_error_alone_dates_itself", limitErrorRow("bad time"),
       AgentRateLimitSnapshot{std::nullopt, std::nullopt, {}, now, now}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseCodexRateLimits(c.output, now), c.expected) << c.name;
  }
}

// The steps build on one another, each changing the same snapshot, so their order matters.
TEST(AgentRateLimitSnapshot, a_hit_limit_holds_until_every_known_reset_has_passed) {
  const auto now = utc("2026-12-18T12:00:00Z");
  const auto past = utc("2026-12-18T11:00:00Z");
  const auto future = utc("2026-12-18T13:00:00Z");
  AgentRateLimitSnapshot snapshot;
  EXPECT_FALSE(snapshot.limitReachedAsOf(now)) << "no limit was hit";
  snapshot.limitHitAt = past;
  EXPECT_TRUE(snapshot.limitReachedAsOf(now)) << "no reset is known";
  // The one known reset is now in the past, which releases the limit.
  snapshot.session = window(100, past, kFiveHours);
  EXPECT_FALSE(snapshot.limitReachedAsOf(now));
  // Scoped windows count too: a single reset still ahead is enough to hold the limit, although the
  // session's has passed.
  snapshot.scopedWeekly.push_back(window(100, future, kSevenDays));
  EXPECT_TRUE(snapshot.limitReachedAsOf(now));
  // The start is the reset minus the duration, 11:00 less five hours. Without a reset there is
  // nothing to count back from.
  EXPECT_EQ(snapshot.session->windowStart(), utc("2026-12-18T06:00:00Z"));
  EXPECT_EQ(window(1, std::nullopt, kFiveHours).windowStart(), std::nullopt);
}

}  // namespace
}  // namespace vessa

namespace vessa {
namespace {

TEST(UsageLabels, resets_read_as_a_countdown_within_a_day_then_as_a_local_date) {
  // Has to stay in scope while the labels are made, because the dated ones are in local time: 25
  // hours and 5 minutes after 12:00 UTC is 13:05 UTC, or 14:05 in Berlin.
  const test::ZoneGuard zone("Europe/Berlin");
  const Instant now = *Instant::parseIso8601("2026-12-18T12:00:00Z");
  // Minutes are cut off, not rounded, so 2m 59s reads as 2m. Zero still counts as ahead; only a
  // reset already passed reads "resets soon".
  const std::vector<std::pair<std::chrono::seconds, std::string>> cases = {
      {std::chrono::seconds(-1), "resets soon"},
      {std::chrono::seconds(0), "resets in 0m"},
      {std::chrono::seconds(2 * 60 + 59), "resets in 2m"},
      {std::chrono::seconds(90 * 60), "resets in 1h 30m"},
      {std::chrono::seconds(24 * 3600 - 1), "resets in 23h 59m"},
      {std::chrono::seconds(25 * 3600 + 5 * 60), "resets Dec 19 14:05"},
      {std::chrono::seconds(20 * 24 * 3600), "resets Jan 7 13:00"},
  };
  for (const auto& [ahead, label] : cases) EXPECT_EQ(formatResetLabel(now + ahead, now), label) << ahead.count();
}

// Ages are cut down to one whole unit: 90 minutes read as 1h and 49 hours as 2d. An observation
// dated slightly in the future, as clocks that disagree can produce, reads "just now".
TEST(UsageLabels, observations_read_as_their_age) {
  const Instant now = *Instant::parseIso8601("2026-12-18T12:00:00Z");
  const std::vector<std::pair<std::chrono::seconds, std::string>> cases = {
      {std::chrono::seconds(-30), "just now"},  {std::chrono::seconds(59), "just now"},
      {std::chrono::seconds(60), "1m ago"},     {std::chrono::seconds(59 * 60 + 59), "59m ago"},
      {std::chrono::seconds(90 * 60), "1h ago"}, {std::chrono::seconds(24 * 3600 - 1), "23h ago"},
      {std::chrono::seconds(49 * 3600), "2d ago"},
  };
  for (const auto& [age, label] : cases) EXPECT_EQ(formatAsOfLabel(now - age, now), label) << age.count();
}

}  // namespace
}  // namespace vessa
