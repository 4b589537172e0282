#include "state/agent_control/agent_switching.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "state/agent_control/agent_permission_overrides.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/pending_model_overrides.h"
#include "fake_agent_host_fixture.h"

namespace vessa {
namespace {

TEST(AgentSwitchingRules, which_switches_leave_a_pending_model) {
  struct Case {
    AgentKind agent;
    const char* model;
    const char* effort;
    bool records;
  };
  const Case cases[] = {
      {AgentKind::claude, "opus", "", true},   {AgentKind::codex, "", "high", true},
      {AgentKind::pi, "", "", false},          {AgentKind::antigravity, "", "high", false},
      {AgentKind::antigravity, "gemini", "", true}, {AgentKind::grok, "grok-4.5", "high", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shouldRecordPendingModelOverride(c.agent, c.model, c.effort), c.records)
        << enumName(c.agent) << " " << c.model << " " << c.effort;
  }
}

using AgentSwitchingTest = test::FakeAgentHostFixture;

TEST_F(AgentSwitchingTest, switching_the_model_restarts_the_agent_with_the_new_launch_line) {
  auto started = holdClockUntilResumeStarts(1);
  ASSERT_EQ(await(ensureAgentTui(*real_, true, "box", "/w", std::nullopt, session_).start()),
            AgentInjectOutcome(InjectDelivered{.bridged = true, .tmuxName = tmuxName()}));
  ASSERT_TRUE(await(started));

  auto restarted = holdClockUntilResumeStarts(2);
  auto outcome =
      await(switchAgentModel(*real_, "box", "/w", session_, {.model = " opus ", .effort = "high"}, false, false)
                .start());
  EXPECT_EQ(outcome, AgentInjectOutcome(InjectDelivered{.bridged = true}));
  EXPECT_TRUE(await(restarted));
  EXPECT_EQ(resumeStarts().back(),
            (std::vector<std::string>{"--resume", kSessionId, "--model", "opus", "--effort", "high"}));
  EXPECT_TRUE(tmux_->waitForPane(tmuxName(), [](const std::string& pane) {
    return pane.find("Fake agent ready") != std::string::npos;
  }));

  const auto key = agentSessionKeyOf("box", session_);
  auto overrides = real_->read(pendingModelOverridesProvider.notifier());
  ASSERT_TRUE(real_->read(pendingModelOverridesProvider)->contains(key));
  EXPECT_EQ(real_->read(pendingModelOverridesProvider)->at(key), (PendingModelOverride{"opus", "high", std::nullopt}));
  overrides->clearIfConfirmed(key, clock().now(), std::nullopt);
  EXPECT_EQ(overrides->modelFor(key), std::nullopt) << "the transcript's model did not confirm the switch";
}

TEST_F(AgentSwitchingTest, a_codex_model_switch_resumes_with_the_model_effort_and_tier_alone) {
  std::filesystem::create_symlink(test::fakeAgentBinary(), tmux_->home() / ".vessalink/bin/codex");
  auto codex = session_;
  codex.agent = AgentKind::codex;
  codex.filePath = (tmux_->home() / ".codex/sessions/2026/12/18" / ("rollout-2026-12-18T12-00-00-" + kSessionId + ".jsonl"))
                       .string();
  const auto log = tmux_->home() / "fake-codex.jsonl";
  auto started = holdClockUntil([&] { return !test::fakeAgentTranscript(log).empty(); });
  auto outcome = await(
      switchAgentModel(*real_, "box", "/w", codex, {.model = "gpt-5.4", .effort = "high", .tier = "flex"}, true, false)
          .start());
  EXPECT_EQ(outcome, AgentInjectOutcome(InjectDelivered{.bridged = true}));
  ASSERT_TRUE(await(started));
  auto args = parseJson(test::fakeAgentTranscript(log).front())["args"].get<std::vector<std::string>>();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.front(), "resume");
  EXPECT_EQ(args.back(), kSessionId);
  auto hasPair = [&](const std::string& first, const std::string& second) {
    const std::vector<std::string> pair{first, second};
    return std::search(args.begin(), args.end(), pair.begin(), pair.end()) != args.end();
  };
  EXPECT_TRUE(hasPair("-m", "gpt-5.4"));
  EXPECT_TRUE(hasPair("-c", "model_reasoning_effort=\"high\""));
  EXPECT_TRUE(hasPair("-c", "service_tier=\"flex\""));
  for (const char* absent : {"--sandbox", "--ask-for-approval", "--search"}) {
    EXPECT_EQ(std::find(args.begin(), args.end(), absent), args.end()) << absent;
  }
}

TEST_F(AgentSwitchingTest, switches_that_change_nothing_leave_the_host_and_the_stores_alone) {
  auto nothing = await(switchAgentModel(*real_, "box", "/w", session_, {.tier = "flex"}, false, false).start());
  EXPECT_EQ(nothing, AgentInjectOutcome(InjectDelivered{}));
  auto plainPi = session_;
  plainPi.agent = AgentKind::pi;
  plainPi.piFlavor = PiFlavor::pi;
  auto pi = await(switchAgentPermissions(*real_, "box", "/w", plainPi, {.permissionMode = "yolo"}, false, false).start());
  EXPECT_EQ(pi, AgentInjectOutcome(InjectDelivered{}));
  EXPECT_FALSE(tmux_->serverRunning()) << "a switch that changes nothing reached tmux";
  EXPECT_TRUE(real_->read(pendingModelOverridesProvider)->empty());
  EXPECT_TRUE(real_->read(agentPermissionOverridesProvider)->empty());
  EXPECT_EQ(await(switchAgentModel(*real_, "nowhere", "/w", session_, {.model = "opus"}, false, false).start()),
            AgentInjectOutcome(InjectNotConnected{}));
}

TEST_F(AgentSwitchingTest, a_permission_switch_keeps_the_pending_model_and_consumes_it) {
  auto started = holdClockUntilResumeStarts(1);
  ASSERT_EQ(await(ensureAgentTui(*real_, true, "box", "/w", std::nullopt, session_).start()),
            AgentInjectOutcome(InjectDelivered{.bridged = true, .tmuxName = tmuxName()}));
  ASSERT_TRUE(await(started));
  const auto key = agentSessionKeyOf("box", session_);
  real_->read(pendingModelOverridesProvider.notifier())->record(key, "opus", "");

  auto restarted = holdClockUntilResumeStarts(2);
  auto outcome =
      await(switchAgentPermissions(*real_, "box", "/w", session_, {.permissionMode = "plan"}, false, false).start());
  EXPECT_EQ(outcome, AgentInjectOutcome(InjectDelivered{.bridged = true, .carriedResumeModel = true}));
  EXPECT_TRUE(await(restarted));
  EXPECT_EQ(resumeStarts().back(),
            (std::vector<std::string>{"--resume", kSessionId, "--model", "opus", "--permission-mode", "plan"}));
  EXPECT_EQ(real_->read(pendingModelOverridesProvider.notifier())->modelFor(key), std::nullopt);
  EXPECT_TRUE(real_->read(agentPermissionOverridesProvider)->empty()) << "Claude records no permission override";
}

}  // namespace
}  // namespace vessa
