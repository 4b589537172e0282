#include "state/diagnostics/host_connection_health.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class HostConnectionHealthTest : public test::LoopTest {};

TEST_F(HostConnectionHealthTest, a_report_refused_for_its_values_is_sent_again_once_without_health) {
  const Json withHealth{{"device_name", "desk"},
                        {"device_setup_state", Json{{"remote_login", true}, {"connection_health", Json::object()}}}};
  const Json withoutHealth{{"device_name", "desk"}, {"device_setup_state", Json{{"remote_login", true}}}};
  struct Case {
    const char* name;
    Json params;
    // SQL states the sends are refused with, in order; empty text accepts.
    std::vector<std::string> refusals;
    bool current;
    std::vector<Json> sent;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"accepted", withHealth, {""}, true, {withHealth}, false},
      {"values refused", withHealth, {"22023", ""}, true, {withHealth, withoutHealth}, false},
      {"a check refused", withHealth, {"23514", ""}, true, {withHealth, withoutHealth}, false},
      {"refused again", withHealth, {"23514", "23514"}, true, {withHealth, withoutHealth}, true},
      {"refused without health", withoutHealth, {"22023"}, true, {withoutHealth}, true},
      {"refused for another reason", withHealth, {"42501"}, true, {withHealth}, true},
      {"no longer current", withHealth, {"22023"}, false, {withHealth}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Json> sent;
    std::vector<std::string> refusals = c.refusals;
    std::function<Task<void>(Json)> send = [&sent, &refusals](Json params) -> Task<void> {
      sent.push_back(params);
      const std::string code = refusals.empty() ? std::string() : refusals.front();
      if (!refusals.empty()) refusals.erase(refusals.begin());
      if (!code.empty()) throw BackendApiError(400, code, "refused", std::nullopt, std::nullopt);
      co_return;
    };
    const bool current = c.current;
    Future<void> report = reportDeviceWithOptionalHealth([current] { return current; }, c.params, send).start();
    runUntil([&] { return report.isCompleted(); });
    EXPECT_EQ(report.hasError(), c.fails);
    EXPECT_EQ(sent, c.sent);
  }
}

TEST_F(HostConnectionHealthTest, health_is_collected_and_kept_only_while_allowed_and_current) {
  struct Case {
    const char* name;
    bool allowedBefore;
    bool allowedAfter;
    bool collectorFails;
    bool collected;
    std::optional<Json> health;
  };
  const Json health{{"sshd", "ok"}};
  const std::vector<Case> cases = {
      {"allowed", true, true, false, true, health},
      {"not allowed", false, false, false, false, std::nullopt},
      {"withdrawn while collecting", true, false, false, true, std::nullopt},
      {"a collector that fails", true, true, true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool collected = false;
    bool allowed = c.allowedBefore;
    std::function<Task<std::optional<Json>>()> collect = [&]() -> Task<std::optional<Json>> {
      collected = true;
      allowed = c.allowedAfter;
      if (c.collectorFails) throw StateError("no health");
      co_return health;
    };
    EXPECT_EQ(run(hostConnectionHealthForHeartbeat([&] { return allowed; }, collect, [] { return true; })), c.health);
    EXPECT_EQ(collected, c.collected);
  }
}

}  // namespace
}  // namespace vessa
