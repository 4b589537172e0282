/*
 * Folds repeated connection reports into series and checks what comes back for storing, with JSON
 * reports fed in at chosen seconds. Most tests use a driver that passes each report to complete
 * and then acknowledges the output at the same second. Where a report must stay unacknowledged, or
 * only the bounded retry fields matter, a test calls complete on a series of its own. State is
 * kept per host installation id, and series ids come from a counter, so the expected ids depend on
 * the order in which series are opened.
 */
#include "domain/diagnostics/connection_telemetry_series.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

const Instant kStart = Instant::fromSecondsSinceEpoch(1'800'000'000, true);

Instant at(std::int64_t seconds) { return Instant::fromSecondsSinceEpoch(kStart.secondsSinceEpoch() + seconds, true); }

// The single event's result follows the outcome: "failed" gives "fail", anything else gives "ok".
// Tests change errorKind to get another signature and host to get another series; the other fields
// stay equal so that they cannot stop two reports from folding.
Json report(const std::string& attemptId, const std::string& outcome, const std::string& errorKind = "timeout",
            const std::string& host = "host-a") {
  return Json{{"attempt_id", attemptId},
              {"host_installation_id", host},
              {"outcome", outcome},
              {"trigger", "auto"},
              {"client_key_fp8", "ab12cd34"},
              {"events", Json::array({Json{{"stage", "connect"}, {"result", outcome == "failed" ? "fail" : "ok"},
                                           {"error_kind", errorKind}, {"at_ms", 12}}})}};
}

// One series driver: numbered ids, every output stored at the time it
// came out, as the queue does.
class SeriesDriver {
 public:
  // The id lambda captures this, so a driver must not be copied or moved. The first series opened
  // gets "series-1".
  SeriesDriver() : series_(Json::object(), [this] { return "series-" + std::to_string(++ids_); }) {}
  // The two flags stand in the opposite order to complete's: here newSeries comes before longRun,
  // there longRun comes first. Both are bool, so a swap would still compile.
  std::vector<Json> attempt(const Json& made, std::int64_t second, bool newSeries = false, bool longRun = false,
                            std::optional<std::string> source = "backoff", std::int64_t delayMs = 1000) {
    auto stored = series_.complete(made, delayMs, longRun, newSeries, source, at(second));
    series_.acknowledge(stored, at(second));
    return stored;
  }
  ConnectionTelemetrySeries& series() { return series_; }

 private:
  // Must stay above series_: members are initialised in declaration order, and the id lambda given
  // to series_ increments this counter.
  int ids_ = 0;
  ConnectionTelemetrySeries series_;
};

TEST(ConnectionTelemetrySeries, identical_failures_close_together_fold_into_the_next_report) {
  struct Step {
    const char* outcome;
    std::int64_t second;
    // The attempts the stored report stands for, or 0 when none is stored.
    int represented;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // A report counts itself and the attempts folded since the last stored one. The success at 40 s
  // carries 4: the failures at 10, 20 and 30 s plus itself. In the rapid case nine failures fold
  // and the tenth after the stored one comes out with 10. The time window excludes its end: 299 s
  // folds, 300 s is stored.
  const std::vector<Case> cases = {
      {"a first attempt is stored at once", {{"failed", 0, 1}}},
      {"three folded failures, then a success",
       {{"failed", 0, 1}, {"failed", 10, 0}, {"failed", 20, 0}, {"failed", 30, 0}, {"connected", 40, 4}}},
      {"ten rapid failures after a stored one",
       {{"failed", 0, 1}, {"failed", 1, 0}, {"failed", 2, 0}, {"failed", 3, 0}, {"failed", 4, 0}, {"failed", 5, 0},
        {"failed", 6, 0}, {"failed", 7, 0}, {"failed", 8, 0}, {"failed", 9, 0}, {"failed", 10, 10}}},
      {"a failure 300 s after the stored one", {{"failed", 0, 1}, {"failed", 300, 1}}},
      {"a failure just inside 300 s", {{"failed", 0, 1}, {"failed", 299, 0}}},
      {"a success after a success", {{"connected", 0, 1}, {"connected", 5, 1}}},
  };
  for (const auto& c : cases) {
    SeriesDriver driver;
    int index = 0;
    for (const auto& step : c.steps) {
      // The index gives both the attempt id and the expected retry_index. Folded attempts use up
      // places too, so the success after three folded failures has retry_index 4, not 1.
      const auto stored = driver.attempt(report("attempt-" + std::to_string(index), step.outcome), step.second);
      if (step.represented == 0) {
        EXPECT_TRUE(stored.empty()) << c.name << ", attempt " << index;
      } else {
        ASSERT_EQ(stored.size(), 1u) << c.name << ", attempt " << index;
        EXPECT_EQ(stored[0]["represented_attempts"], step.represented) << c.name << ", attempt " << index;
        EXPECT_EQ(stored[0]["retry_index"], index) << c.name << ": the latest attempt's place";
        EXPECT_EQ(stored[0]["attempt_id"], "attempt-" + std::to_string(index)) << c.name << ": its data";
        EXPECT_EQ(stored[0]["attempt_series_id"], "series-1") << c.name;
      }
      ++index;
    }
  }
}

// All these attempts lie within seconds, so time alone would fold them. The changed error kind
// releases a1, and the long run flag releases a2 although it matches a1. The flag holds for that
// attempt only, as a3 folds again one second later.
TEST(ConnectionTelemetrySeries, another_signature_or_a_long_run_is_stored_at_once) {
  SeriesDriver driver;
  ASSERT_EQ(driver.attempt(report("a0", "failed", "timeout"), 0).size(), 1u);
  EXPECT_EQ(driver.attempt(report("a1", "failed", "refused"), 5).size(), 1u) << "another error";
  EXPECT_EQ(driver.attempt(report("a2", "failed", "refused"), 6, false, true).size(), 1u) << "the long run";
  EXPECT_TRUE(driver.attempt(report("a3", "failed", "refused"), 7).empty()) << "folded again";
  // Another machine has its own series.
  const auto other = driver.attempt(report("b0", "failed", "refused", "host-b"), 8);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0]["attempt_series_id"], "series-2");
  EXPECT_EQ(other[0]["retry_index"], 0);
}

TEST(ConnectionTelemetrySeries, a_new_series_closes_the_old_one_with_its_folded_attempts) {
  SeriesDriver driver;
  driver.attempt(report("a0", "failed"), 0);
  // These three stay inside the window of a0, so the old series now holds attempts that no stored
  // report covers yet.
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(driver.attempt(report("a" + std::to_string(i), "failed"), i).empty());
  // The new series flag yields two reports, the old series' closing one first. It carries 3, for
  // a1 to a3, because a0 was already stored on its own.
  const auto stored = driver.attempt(report("u0", "failed"), 10, /*newSeries=*/true, false, "user");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["attempt_id"], "a3") << "the old series' final report";
  EXPECT_EQ(stored[0]["represented_attempts"], 3);
  EXPECT_EQ(stored[0]["attempt_series_id"], "series-1");
  EXPECT_EQ(stored[1]["attempt_id"], "u0");
  EXPECT_EQ(stored[1]["attempt_series_id"], "series-2");
  EXPECT_EQ(stored[1]["retry_index"], 0);
  EXPECT_EQ(stored[1]["retry_source"], "user");
  EXPECT_FALSE(driver.series().hosts()["host-a"].contains("closing")) << "stored, it is forgotten";

  // Not stored, a closing report waits in the series and comes with the
  // host's next attempt; the series ignores a new request meanwhile.
  ConnectionTelemetrySeries series(Json::object(), [n = 0]() mutable { return "s" + std::to_string(++n); });
  auto first = series.complete(report("x0", "failed"), 0, false, false, "backoff", at(0));
  series.acknowledge(first, at(0));
  ASSERT_TRUE(series.complete(report("x1", "failed"), 0, false, false, "backoff", at(1)).empty());
  // Deliberately not acknowledged, unlike in the driver, so the closing report for x1 stays
  // pending for the next call.
  const auto closing = series.complete(report("x2", "failed"), 0, false, true, "user", at(2));
  ASSERT_EQ(closing.size(), 2u);
  const auto again = series.complete(report("x3", "connected"), 0, false, true, "user", at(3));
  ASSERT_EQ(again.size(), 2u) << "the unstored closing report again, and the attempt";
  EXPECT_EQ(again[0]["attempt_id"], "x1");
  EXPECT_EQ(again[1]["attempt_series_id"], closing[1]["attempt_series_id"]) << "no new series while one closes";
}

TEST(ConnectionTelemetrySeries, retry_facts_are_bounded_to_the_words_and_range_reports_carry) {
  struct Case {
    std::optional<std::string> source;
    std::int64_t delayMs;
    const char* storedSource;
    std::int64_t storedDelay;
  };
  // An unlisted or absent source becomes "backoff", and the delay is clamped to 0 through 600000
  // ms: 900000 becomes 600000 and -5 becomes 0.
  for (const auto& c : {Case{"demand", 900'000, "backoff", 600'000}, Case{std::nullopt, -5, "backoff", 0},
                        Case{"host_online", 1500, "host_online", 1500}, Case{"p4_restart", 0, "p4_restart", 0}}) {
    // A fresh series makes each case a first attempt, which is stored at once and so can be
    // inspected.
    ConnectionTelemetrySeries series;
    const auto stored = series.complete(report("a", "failed"), c.delayMs, false, false, c.source, at(0));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["retry_source"], c.storedSource) << c.source.value_or("none");
    EXPECT_EQ(stored[0]["retry_delay_ms"], c.storedDelay) << c.source.value_or("none");
  }
}

TEST(ConnectionTelemetrySeries, the_signature_leaves_out_times_counts_and_addresses_and_orders_events) {
  Json a = report("a", "failed");
  a["events"].push_back(Json{{"stage", "dns"}, {"result", "ok"}, {"at_ms", 3}, {"candidate_count", 2}});
  Json b = a;
  b["attempt_id"] = "b";
  b["client_ip"] = "203.0.113.9";
  b["elapsed_ms"] = 900;
  // After the reversal the dns event comes first. Its time changes from 3 to 77 and a copy of it
  // is appended, so equal signatures also show that repeated events do not count.
  std::reverse(b["events"].begin(), b["events"].end());
  b["events"][0]["at_ms"] = 77;
  b["events"].push_back(b["events"][0]);
  EXPECT_EQ(ConnectionTelemetrySeries::signature(a), ConnectionTelemetrySeries::signature(b));

  // Having a health snapshot changes the signature, but its checked_at does not. In the same way,
  // a registered_key_match of false differs from a missing one.
  Json healthy = a;
  healthy["host_health_snapshot"] = Json{{"sshd_config", "ok"}, {"checked_at", "2027-01-01T00:00:00Z"}};
  Json otherHealth = healthy;
  otherHealth["host_health_snapshot"]["checked_at"] = "2027-01-02T00:00:00Z";
  EXPECT_NE(ConnectionTelemetrySeries::signature(a), ConnectionTelemetrySeries::signature(healthy));
  EXPECT_EQ(ConnectionTelemetrySeries::signature(healthy), ConnectionTelemetrySeries::signature(otherHealth));
  Json otherKey = a;
  otherKey["registered_key_match"] = false;
  EXPECT_NE(ConnectionTelemetrySeries::signature(a), ConnectionTelemetrySeries::signature(otherKey));
}

TEST(ConnectionTelemetrySeries, hosts_that_left_the_account_lose_their_series) {
  SeriesDriver driver;
  driver.attempt(report("a0", "failed", "timeout", "host-a"), 0);
  driver.attempt(report("b0", "failed", "timeout", "host-b"), 0);
  driver.series().retainHosts([](const std::string& host) { return host == "host-b"; });
  EXPECT_FALSE(driver.series().hosts().contains("host-a"));
  EXPECT_TRUE(driver.series().hosts().contains("host-b"));
  // This matches a0 and comes one second later, so it would have folded had the state of host-a
  // survived.
  const auto again = driver.attempt(report("a1", "failed", "timeout", "host-a"), 1);
  ASSERT_EQ(again.size(), 1u) << "a new series, stored at once";
  EXPECT_EQ(again[0]["retry_index"], 0);
}

}  // namespace
}  // namespace vessa
