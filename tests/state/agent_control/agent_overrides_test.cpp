/*
 * Checks the two stores that remember a switch until the agent is seen to follow it, one for
 * models and one for permissions. A model override is cleared by an observation newer than its
 * baseline, or consumed by a restart that carried the model. A permission override is cleared by
 * an observation at or after its own time, or by a ten-minute timer unless it was recorded as not
 * expiring. Time is passed in or moved by the test, so the limits are checked to the microsecond.
 */
#include <gtest/gtest.h>

#include "core/providers/provider_container.h"
#include "state/agent_control/agent_permission_overrides.h"
#include "state/agent_control/pending_model_overrides.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// The two keys differ in the agent alone, so a store that ignored the agent would mix them up.
const AgentSessionKey kSession{.agent = AgentKind::claude, .hostId = "h", .sessionId = "s"};
const AgentSessionKey kOther{.agent = AgentKind::codex, .hostId = "h", .sessionId = "s"};

// Instants a few microseconds apart around a fixed base; just their order matters to the tests.
Instant at(std::int64_t micros) { return Instant::fromMicrosecondsSinceEpoch(1772366400000000 + micros, true); }

TEST(PendingModelOverrides, a_model_observation_newer_than_the_baseline_confirms_the_switch) {
  ProviderContainer container;
  auto overrides = container.read(pendingModelOverridesProvider.notifier());

  // Nothing is pending yet, so nothing is cleared, but the newer of the two times, at(0), becomes
  // the baseline for the switch recorded next. That is why at(0) does not confirm it below and
  // at(1) does.
  overrides->clearIfConfirmed(kSession, at(0), at(-5));
  overrides->record(kSession, "opus", "high");
  EXPECT_EQ(overrides->modelFor(kSession), "opus");
  overrides->clearIfConfirmed(kSession, at(0), std::nullopt);
  EXPECT_EQ(overrides->modelFor(kSession), "opus") << "an observation equal to the baseline confirmed";
  overrides->clearIfConfirmed(kSession, std::nullopt, std::nullopt);
  EXPECT_EQ(overrides->modelFor(kSession), "opus") << "no observation confirmed";
  overrides->clearIfConfirmed(kSession, std::nullopt, at(1));
  EXPECT_EQ(overrides->modelFor(kSession), std::nullopt);

  overrides->record(kOther, "gpt-5.5", "");
  // No time was observed for this key before the switch, so even one 100 microseconds before the
  // base confirms.
  overrides->clearIfConfirmed(kOther, at(-100), std::nullopt);
  EXPECT_EQ(overrides->modelFor(kOther), std::nullopt) << "without a baseline any model time confirms";
}

TEST(PendingModelOverrides, only_a_restart_that_carried_the_model_consumes_it) {
  ProviderContainer container;
  auto overrides = container.read(pendingModelOverridesProvider.notifier());
  int changes = 0;
  auto subscription = container.listen(pendingModelOverridesProvider, [&](const auto&, const auto&) { ++changes; });

  // Consuming a key without an override must not notify listeners.
  EXPECT_EQ(overrides->consume(kSession), std::nullopt);
  EXPECT_EQ(changes, 0);
  overrides->record(kSession, "opus", "");
  // Three results that must keep the override: a delivery that did not carry the model, an agent
  // that was busy, and a carried model without a pin to match. The fourth call has both the
  // carried flag and the pin, and consumes it.
  consumeAppliedModelPin(container, kSession, InjectDelivered{.bridged = true}, "opus");
  consumeAppliedModelPin(container, kSession, InjectAgentBusy{}, "opus");
  consumeAppliedModelPin(container, kSession, InjectDelivered{.carriedResumeModel = true}, std::nullopt);
  EXPECT_EQ(overrides->modelFor(kSession), "opus");
  consumeAppliedModelPin(container, kSession, InjectDelivered{.carriedResumeModel = true}, "opus");
  EXPECT_EQ(overrides->modelFor(kSession), std::nullopt);
}

class AgentPermissionOverridesTest : public test::LoopTest {};

TEST_F(AgentPermissionOverridesTest, an_expiring_override_lasts_ten_minutes_and_a_newer_one_outlives_the_old_timer) {
  ProviderContainer container;
  auto overrides = container.read(agentPermissionOverridesProvider.notifier());
  overrides->record(kSession, {.permissionMode = "plan"});
  overrides->record(kOther, {.permissionMode = "plan", .expires = false});
  advance(minutes(5));
  // Replaces the first override at minute 5. The old timer falls due at minute 10 and must leave
  // the newer entry alone, which goes at minute 15.
  overrides->record(kSession, {.permissionMode = "auto"});
  advance(minutes(5));
  ASSERT_TRUE(container.read(agentPermissionOverridesProvider)->contains(kSession)) << "the older timer removed it";
  EXPECT_EQ(container.read(agentPermissionOverridesProvider)->at(kSession).permissionMode, "auto");
  EXPECT_TRUE(agentPermissionOverrideIsActive(container.read(agentPermissionOverridesProvider)->at(kSession)));

  advance(minutes(5));
  EXPECT_FALSE(container.read(agentPermissionOverridesProvider)->contains(kSession));
  // Recorded with expires set to false, so it is still present and active after 15 minutes.
  ASSERT_TRUE(container.read(agentPermissionOverridesProvider)->contains(kOther));
  EXPECT_TRUE(agentPermissionOverrideIsActive(container.read(agentPermissionOverridesProvider)->at(kOther)));
}

TEST_F(AgentPermissionOverridesTest, an_expired_override_is_inactive_before_its_timer_runs) {
  // Built by hand and never recorded, so no timer exists and the age alone decides. At exactly ten
  // minutes it is inactive; one microsecond younger it is active.
  AgentPermissionOverride old{.permissionMode = "plan", .at = clock().localNow() - minutes(10)};
  EXPECT_FALSE(agentPermissionOverrideIsActive(old));
  old.at = old.at + microseconds(1);
  EXPECT_TRUE(agentPermissionOverrideIsActive(old));
}

TEST_F(AgentPermissionOverridesTest, an_observation_at_or_after_the_switch_confirms_it) {
  ProviderContainer container;
  auto overrides = container.read(agentPermissionOverridesProvider.notifier());
  overrides->record(kSession, {.sandboxPolicy = "read-only", .approvalPolicy = "never"});
  auto recorded = container.read(agentPermissionOverridesProvider)->at(kSession).at;
  // One microsecond before the switch is too early, and the recorded time itself is enough. The
  // model store differs here: a time equal to its baseline does not confirm.
  overrides->clearIfConfirmed(kSession, recorded - microseconds(1));
  overrides->clearIfConfirmed(kSession, std::nullopt);
  EXPECT_TRUE(container.read(agentPermissionOverridesProvider)->contains(kSession));
  overrides->clearIfConfirmed(kSession, recorded);
  EXPECT_FALSE(container.read(agentPermissionOverridesProvider)->contains(kSession));
}

}  // namespace
}  // namespace vessa
