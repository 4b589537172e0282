/*
 * Checks how a host's usage limits become the sections of the sheet, and which state of the load
 * the sheet shows. A snapshot of windows turns into rows with a label, a reset text and a pace, or
 * into a note when there is nothing to show. The current time is passed in, so resets, ages and
 * paces can be checked against fixed values. `usageContentFor` then chooses between the current
 * value, a cached record, a retry row and the placeholder.
 */
#include "state/rate_limit_sheet/usage_sections.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

const Instant now = *Instant::parseIso8601("2026-12-21T12:00:00Z");

// `resetsAt` less `duration` gives the start of the window. Without both the elapsed share is
// unknown, and the pace carries none.
RateLimitWindow window(double used, std::optional<Instant> resetsAt, std::optional<minutes> duration,
                       std::optional<std::string> name = std::nullopt) {
  return {used, resetsAt, duration, std::move(name)};
}

TEST(UsageSections, a_host_without_sign_ins_gives_three_notes) {
  // Codex has no error here, and its section falls back to the note about missing activity. The
  // other two show their error text as it is.
  const HostUsageLimits limits{.claudeError = "Claude Code sign-in not found on host",
                               .zaiError = "Z.ai API key not found on host"};
  const auto sections = buildUsageSections(limits, now, *test::english);
  ASSERT_EQ(sections.size(), 3u);
  const std::tuple<std::string, std::string> expected[] = {
      {"Claude", "Claude Code sign-in not found on host"},
      {"Codex", "No recent Codex activity on this host"},
      {"Z.ai", "Z.ai API key not found on host"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sections[i].title, std::get<0>(expected[i]));
    EXPECT_EQ(sections[i].note, std::get<1>(expected[i]));
    EXPECT_TRUE(sections[i].rows.empty());
    EXPECT_FALSE(sections[i].limitReached);
    EXPECT_EQ(sections[i].asOf, std::nullopt);
  }
}

// The snapshot is filled in another order than the rows come out, so the order is the section's
// own. The second model window has no name: it gets a general label, and its index keeps its
// identity apart from the first.
TEST(UsageSections, rows_go_weekly_then_five_hour_then_per_model_with_their_reset_labels) {
  AgentRateLimitSnapshot snapshot;
  snapshot.session = window(70, now + hours(1), hours(5));
  snapshot.weekly = window(10, std::nullopt, std::nullopt);
  snapshot.scopedWeekly = {window(20, now + hours(25), hours(24 * 7), "Opus"), window(5, now + minutes(2), std::nullopt)};
  const auto section = buildUsageSection("Claude", snapshot, std::nullopt, now, *test::english);

  ASSERT_EQ(section.rows.size(), 4u);
  const std::tuple<std::string, std::string, double> expected[] = {
      {"Claude-weekly", "Weekly", 10},
      {"Claude-session", "5-hour", 70},
      {"Claude-scoped-0", "Weekly · Opus", 20},
      {"Claude-scoped-1", "Weekly (model)", 5},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(section.rows[i].identity, std::get<0>(expected[i]));
    EXPECT_EQ(section.rows[i].label, std::get<1>(expected[i]));
    EXPECT_EQ(section.rows[i].usedPercent, std::get<2>(expected[i]));
  }
  EXPECT_EQ(section.rows[0].trailing, std::nullopt) << "no reset time, no trailing text";
  EXPECT_EQ(section.rows[1].trailing, "resets in 1h 0m");
  // Compared with the formatter's own result, so this line checks that the label belongs to the
  // right window and not how it is written.
  EXPECT_EQ(section.rows[2].trailing, formatResetLabel(now + hours(25), now));
  EXPECT_EQ(section.rows[3].trailing, "resets in 2m");
  // Four of five hours gone, 70 % used: on pace; without a window start no share.
  EXPECT_EQ(section.rows[1].pace, (UsagePace{UsagePaceState::onPace, 80}));
  EXPECT_EQ(section.rows[3].pace, (UsagePace{UsagePaceState::onPace, std::nullopt}));
  EXPECT_EQ(section.note, std::nullopt);
  EXPECT_EQ(section.asOf, std::nullopt);
}

// The window started four hours before `now` and was observed 90 minutes before it, so 2.5 of 5
// hours, or 50 %, had passed. Using 70 % by then is ahead. Measured at `now` it would be 80 %
// elapsed and on pace, which would be wrong for a figure that is 90 minutes old.
TEST(UsageSections, an_observed_snapshot_measures_its_pace_at_the_observation) {
  AgentRateLimitSnapshot snapshot;
  snapshot.observedAt = now - minutes(90);
  // Half of the window had passed when observed, a fifth more since.
  snapshot.session = window(70, now + minutes(60), hours(5));
  const auto section = buildUsageSection("Codex", snapshot, std::nullopt, now, *test::english);
  // The age is given in whole hours, rounded down from an hour and a half.
  EXPECT_EQ(section.asOf, "1h ago");
  ASSERT_EQ(section.rows.size(), 1u);
  EXPECT_EQ(section.rows[0].pace, (UsagePace{UsagePaceState::ahead, 50}));
}

// The hit limit says enough by itself, so the section has neither rows nor a note, just the mark
// and the age of the snapshot.
TEST(UsageSections, a_hit_limit_without_windows_is_noted_alone) {
  AgentRateLimitSnapshot snapshot;
  snapshot.observedAt = now - minutes(5);
  snapshot.limitHitAt = now - minutes(5);
  const auto section = buildUsageSection("Codex", snapshot, std::nullopt, now, *test::english);
  EXPECT_TRUE(section.limitReached);
  EXPECT_EQ(section.note, std::nullopt) << "no no-recent-activity note under a hit limit";
  EXPECT_EQ(section.asOf, "5m ago");
  EXPECT_TRUE(section.rows.empty());
}

// The limit was hit six hours ago and the window reset one hour ago, so the hit belongs to a
// window that is over. The row itself stays, and as its reset time has passed it reads "resets
// soon".
TEST(UsageSections, a_hit_limit_past_its_reset_no_longer_counts) {
  AgentRateLimitSnapshot snapshot;
  snapshot.limitHitAt = now - hours(6);
  snapshot.session = window(100, now - hours(1), hours(5));
  const auto section = buildUsageSection("Codex", snapshot, std::nullopt, now, *test::english);
  EXPECT_FALSE(section.limitReached);
  ASSERT_EQ(section.rows.size(), 1u);
  EXPECT_EQ(section.rows[0].trailing, "resets soon");
}

TEST(UsageContent, the_current_value_a_retry_row_the_cached_record_or_the_placeholder) {
  const HostUsageLimits fresh{.claudeError = "fresh"};
  const HostUsageLimits cached{.claudeError = "cached"};
  const auto failure = std::make_exception_ptr(std::runtime_error("Host not connected"));
  using Value = AsyncValue<HostUsageLimits>;
  // Columns are the case, the current state, the cached record and the expected content. A value
  // that is still held wins, even while reloading or after a failure. Next, a failure gives the
  // retry row and does not fall back to the cache. A load without a value shows the cache if there
  // is one, also when it retries after a failure, and otherwise the placeholder.
  const std::tuple<std::string, Value, std::optional<HostUsageLimits>, UsageContent> cases[] = {
      {"value", Value::data(fresh), cached, {UsageContentKind::sections, fresh}},
      {"reloading keeps the value", Value::loading().withPrevious(Value::data(fresh)), cached,
       {UsageContentKind::sections, fresh}},
      {"failed after a value keeps it", Value::error(failure).withPrevious(Value::data(fresh)), std::nullopt,
       {UsageContentKind::sections, fresh}},
      {"failed over a cache", Value::error(failure), cached, {UsageContentKind::retry, std::nullopt}},
      {"failed", Value::error(failure), std::nullopt, {UsageContentKind::retry, std::nullopt}},
      {"first load over a cache", Value::loading(), cached, {UsageContentKind::sections, cached}},
      {"retrying over a cache", Value::loading().withPrevious(Value::error(failure)), cached,
       {UsageContentKind::sections, cached}},
      {"first load", Value::loading(), std::nullopt, {UsageContentKind::loading, std::nullopt}},
  };
  for (const auto& [name, current, cache, expected] : cases) {
    EXPECT_EQ(usageContentFor(current, cache), expected) << name;
  }
}

}  // namespace
}  // namespace vessa
