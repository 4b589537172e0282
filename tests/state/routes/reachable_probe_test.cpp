#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/preferences/preference_store.h"
#include "domain/reachable/reachable_listener_snapshot.h"
#include "state/routes/reachable_probe.h"
#include "probe_service_stand_in.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::ProbeServiceStandIn;

const Json kDescriptor{{"host", "3fff::1"}, {"port", 50000}, {"transport", "app_auth_tcp_v1"}};

class ReachableProbeClientTest : public test::LoopTest {
 protected:
  std::shared_ptr<ProbeServiceStandIn> service_ = std::make_shared<ProbeServiceStandIn>();
  ReachableProbeClient client_{service_, "http://probe.test"};
};

TEST_F(ReachableProbeClientTest, answers_of_the_service_map_to_results) {
  struct Case {
    int status;
    std::string body;
    ReachableProbeResult result;
  };
  // A result word counts only with status 200: 400 with "reachable" in its body is still
  // unavailable. 409 and 429 both become rateLimited, whatever the error text says.
  const std::vector<Case> cases = {
      {200, R"({"result":"reachable"})", ReachableProbeResult::reachable},
      {200, R"({"result":"refused"})", ReachableProbeResult::refused},
      {200, R"({"result":"timeout"})", ReachableProbeResult::timeout},
      {200, R"({"result":"maybe"})", ReachableProbeResult::unavailable},
      {200, "not json", ReachableProbeResult::unavailable},
      {409, R"({"error":"busy"})", ReachableProbeResult::rateLimited},
      {429, R"({"error":"slow down"})", ReachableProbeResult::rateLimited},
      {400, R"({"result":"reachable"})", ReachableProbeResult::unavailable},
      {503, "", ReachableProbeResult::unavailable},
  };
  for (const auto& c : cases) {
    service_->answers["3fff::1"] = {c.status, c.body};
    const auto outcome = run(client_.probe("token-1", kDescriptor, "machine-1", false));
    EXPECT_EQ(outcome.result, c.result) << c.status << " " << c.body;
  }
  ASSERT_EQ(service_->requests.size(), cases.size());
  const auto& sent = service_->requests.back();
  EXPECT_EQ(sent.url, "http://probe.test/reachable-probe");
  // The body is compared whole, so a field added to the request fails here as well as one that is
  // missing.
  EXPECT_EQ(sent.body, (Json{{"machine_id", "machine-1"},
                             {"authorized", true},
                             {"share_anonymous_result", false},
                             {"descriptor", kDescriptor}}));
  bool bearer = false;
  for (const auto& [name, value] : sent.headers) bearer = bearer || (name == "Authorization" && value == "Bearer token-1");
  EXPECT_TRUE(bearer);
}

TEST_F(ReachableProbeClientTest, no_token_is_unavailable_without_asking_and_a_silent_service_times_out) {
  // An absent token and an empty one must end alike, before anything is sent.
  for (const std::optional<std::string>& token : {std::optional<std::string>(), std::optional<std::string>("")}) {
    const auto outcome = run(client_.probe(token, kDescriptor, "machine-1", false));
    EXPECT_EQ(outcome, (ReachableProbeOutcome{ReachableProbeResult::unavailable, "missing access token"}));
  }
  EXPECT_TRUE(service_->requests.empty());

  service_->hold.emplace();
  auto waiting = client_.probe("token-1", kDescriptor, "machine-1", false).start();
  advance(seconds(9));
  EXPECT_FALSE(waiting.isCompleted());
  advance(seconds(1));
  ASSERT_TRUE(waiting.isCompleted());
  EXPECT_EQ(waiting.value(), (ReachableProbeOutcome{ReachableProbeResult::unavailable, "timeout after 10s"}));
}

class ReachableProbeCacheStoreTest : public test::LoopTest {
 protected:
  // Builds one refused status per address and derives the key from the same addresses and port, so
  // a test can load the entry again by its `key`.
  ReachableProbeCacheEntry entry(const std::vector<std::string>& addresses, int port, Instant cachedAt) {
    std::vector<ReachableGua> guas;
    std::vector<ReachableGuaProbeStatus> statuses;
    for (const auto& address : addresses) {
      guas.push_back(ReachableGua{address, "eth0", GuaPrefixClass::otherGua});
      statuses.push_back(ReachableGuaProbeStatus{address, port, ReachableGuaProbeOutcome::refused, cachedAt, "HTTP 200"});
    }
    return ReachableProbeCacheEntry{reachableProbeCacheKey(guas, port), cachedAt, statuses};
  }
  Instant wallNow() { return EventLoop::current().clock().now().toUtc(); }

  test::TempDir dir_;
  std::shared_ptr<JsonFilePreferenceStore> preferences_ = std::make_shared<JsonFilePreferenceStore>(dir_ / "prefs.json");
  // Built from preferences_, which is built from dir_, so the three members must keep this order.
  ReachableProbeCacheStore store_{preferences_};
};

TEST_F(ReachableProbeCacheStoreTest, keeps_one_entry_per_key_and_drops_stale_ones_when_saving) {
  const Instant now = wallNow();
  // 25 hours is past the one-day limit and 1 hour is within it. Addresses and port differ too, so
  // the old entry goes because of its age and not because the other one replaced it.
  const auto old = entry({"3fff::9"}, 50001, now - hours(25));
  const auto first = entry({"3fff::1", "3fff::2"}, 50000, now - hours(1));
  run(store_.save(old));
  run(store_.save(first));
  EXPECT_EQ(run(store_.load(old.key)), std::nullopt) << "a stale entry goes with the next save";
  // Same key with another outcome: the second save has to overwrite, not add.
  auto replaced = first;
  replaced.statuses.front().outcome = ReachableGuaProbeOutcome::reachable;
  run(store_.save(replaced));
  EXPECT_EQ(run(store_.load(first.key)), replaced);
  EXPECT_EQ(reachableProbeCacheKey({ReachableGua{"3fff::2"}, ReachableGua{"3fff::1"}}, 50000), first.key)
      << "the key does not depend on the order of the addresses";

  run(store_.invalidate(first.key));
  EXPECT_EQ(run(store_.load(first.key)), std::nullopt);
}

TEST_F(ReachableProbeCacheStoreTest, unreadable_cache_loads_nothing) {
  // In turn: no JSON at all, an object where a list is expected, and a list whose entry has text
  // for its time. The last one carries the key that is asked for, so it is the bad time that rules
  // it out.
  for (const std::string text : {"not json", R"({"key":"x"})", R"([{"key":"x","cached_at_ms":"soon","statuses":[]}])"}) {
    run(preferences_->setString(kReachableProbeCachePreferenceKey, text));
    EXPECT_EQ(run(store_.load("x")), std::nullopt) << text;
  }
}

TEST(ReachableProbeCacheEntryTest, fresh_for_a_day) {
  const Instant cached = Instant::fromSecondsSinceEpoch(1'800'000'000, true);
  const ReachableProbeCacheEntry entry{"k", cached, {}};
  // The limit itself is excluded: 23:59:59 after caching is fresh, 24:00:00 is not.
  EXPECT_TRUE(entry.isFreshAt(cached + hours(24) - seconds(1)));
  EXPECT_FALSE(entry.isFreshAt(cached + hours(24)));
}

}  // namespace
}  // namespace vessa
