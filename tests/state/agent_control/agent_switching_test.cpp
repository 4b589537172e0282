/*
 * Switches the model or the permissions of fake agents running in tmux and checks three results:
 * the outcome, the arguments of the restarted program, and what stays in the two override stores.
 * A model switch puts the choice on the resume line and, for some agents, leaves a pending model
 * behind. A later permission switch carries that pending model along and consumes it, except for
 * Codex, where it stays. The waits for a program start are set up before the switch that causes it
 * and awaited afterwards.
 */
#include "state/agent_control/agent_switching.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "domain/observation/agent_tmux_routing.h"
#include "state/agent_control/agent_permission_overrides.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/pending_model_overrides.h"
#include "fake_agent_host_fixture.h"

namespace vessa {
namespace {

// Effort alone is enough for Codex but not for Antigravity, which needs a model. Grok leaves
// nothing pending even with both, and an empty choice leaves nothing either.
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
  // The agent must already run so that the switch is a restart. Its own start is number 1, which
  // is why the wait further down asks for number 2.
  auto started = holdClockUntilResumeStarts(1);
  ASSERT_EQ(await(ensureAgentTui(*real_, true, "box", "/w", std::nullopt, session_).start()),
            AgentInjectOutcome(InjectDelivered{.bridged = true, .tmuxName = tmuxName()}));
  ASSERT_TRUE(await(started));

  auto restarted = holdClockUntilResumeStarts(2);
  // The spaces around the model are deliberate: the launch line and the stored override must both
  // hold the trimmed "opus".
  auto outcome =
      await(switchAgentModel(*real_, "box", "/w", session_, {.model = " opus ", .effort = "high"}, false, false)
                .start());
  // carriedResumeModel stays false because the model on the line is the switch's own choice, not
  // one left pending earlier.
  EXPECT_EQ(outcome, AgentInjectOutcome(InjectDelivered{.bridged = true}));
  EXPECT_TRUE(await(restarted));
  EXPECT_EQ(resumeStarts().back(),
            (std::vector<std::string>{"--resume", kSessionId, "--model", "opus", "--effort", "high"}));
  // Program arguments alone would not show that the restarted agent came up in the session's pane.
  EXPECT_TRUE(tmux_->waitForPane(tmuxName(), [](const std::string& pane) {
    return pane.find("Fake agent ready") != std::string::npos;
  }));

  const auto key = agentSessionKeyOf("box", session_);
  auto overrides = real_->read(pendingModelOverridesProvider.notifier());
  ASSERT_TRUE(real_->read(pendingModelOverridesProvider)->contains(key));
  EXPECT_EQ(real_->read(pendingModelOverridesProvider)->at(key), (PendingModelOverride{"opus", "high", std::nullopt}));
  // No model time was observed for this key before the switch, so there is no baseline and the
  // current time confirms it.
  overrides->clearIfConfirmed(key, clock().now(), std::nullopt);
  EXPECT_EQ(overrides->modelFor(key), std::nullopt) << "the transcript's model did not confirm the switch";
}

TEST_F(AgentSwitchingTest, a_codex_model_switch_resumes_with_the_model_effort_and_tier_alone) {
  const auto codex = sessionOf(AgentKind::codex, "codex");
  // No codex was started before, so the first start seen is the one made by the switch. The call
  // passes true for the first of its two flags, unlike the restart of a running agent above.
  auto started = holdClockUntil([&] { return !startsOf("codex").empty(); });
  auto outcome = await(
      switchAgentModel(*real_, "box", "/w", codex, {.model = "gpt-5.4", .effort = "high", .tier = "flex"}, true, false)
          .start());
  EXPECT_EQ(outcome, AgentInjectOutcome(InjectDelivered{.bridged = true}));
  ASSERT_TRUE(await(started));
  auto args = startsOf("codex").front();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.front(), "resume");
  EXPECT_EQ(args.back(), codex.id);
  // Looks for the two strings next to each other. "-c" occurs twice on this line, so finding a
  // flag and a value separately would not prove that they belong together.
  auto hasPair = [&](const std::string& first, const std::string& second) {
    const std::vector<std::string> pair{first, second};
    return std::search(args.begin(), args.end(), pair.begin(), pair.end()) != args.end();
  };
  EXPECT_TRUE(hasPair("-m", "gpt-5.4"));
  // The inner quotes are part of the argument that the program receives.
  EXPECT_TRUE(hasPair("-c", "model_reasoning_effort=\"high\""));
  EXPECT_TRUE(hasPair("-c", "service_tier=\"flex\""));
  // A model switch chooses no permissions, so it must not put any on the line.
  for (const char* absent : {"--sandbox", "--ask-for-approval", "--search"}) {
    EXPECT_EQ(std::find(args.begin(), args.end(), absent), args.end()) << absent;
  }
}

TEST_F(AgentSwitchingTest, switches_that_change_nothing_leave_the_host_and_the_stores_alone) {
  // A tier is the one thing chosen here and this agent takes none, so the switch ends as delivered
  // with bridged false and without a restart.
  auto nothing = await(switchAgentModel(*real_, "box", "/w", session_, {.tier = "flex"}, false, false).start());
  EXPECT_EQ(nothing, AgentInjectOutcome(InjectDelivered{}));
  // This flavor has no permission mode to switch. The pi agent started as "omp" in a later test
  // does take one.
  auto plainPi = session_;
  plainPi.agent = AgentKind::pi;
  plainPi.piFlavor = PiFlavor::pi;
  auto pi = await(switchAgentPermissions(*real_, "box", "/w", plainPi, {.permissionMode = "yolo"}, false, false).start());
  EXPECT_EQ(pi, AgentInjectOutcome(InjectDelivered{}));
  EXPECT_FALSE(tmux_->serverRunning()) << "a switch that changes nothing reached tmux";
  EXPECT_TRUE(real_->read(pendingModelOverridesProvider)->empty());
  EXPECT_TRUE(real_->read(agentPermissionOverridesProvider)->empty());
  // This choice would change something, so the host is needed, and an unknown one gives
  // InjectNotConnected. The stores were checked before this call, so the checks above cover the
  // two empty switches.
  EXPECT_EQ(await(switchAgentModel(*real_, "nowhere", "/w", session_, {.model = "opus"}, false, false).start()),
            AgentInjectOutcome(InjectNotConnected{}));
}

TEST_F(AgentSwitchingTest, a_permission_switch_keeps_the_pending_model_and_consumes_it) {
  auto started = holdClockUntilResumeStarts(1);
  ASSERT_EQ(await(ensureAgentTui(*real_, true, "box", "/w", std::nullopt, session_).start()),
            AgentInjectOutcome(InjectDelivered{.bridged = true, .tmuxName = tmuxName()}));
  ASSERT_TRUE(await(started));
  const auto key = agentSessionKeyOf("box", session_);
  // Stands for a model switch that the agent has not confirmed yet. The effort is empty, so the
  // expected line below has --model but no --effort.
  real_->read(pendingModelOverridesProvider.notifier())->record(key, "opus", "");

  auto restarted = holdClockUntilResumeStarts(2);
  auto outcome =
      await(switchAgentPermissions(*real_, "box", "/w", session_, {.permissionMode = "plan"}, false, false).start());
  // carriedResumeModel tells the caller that the pending model went onto the resume line. It is
  // what allows the override to be consumed, as the last checks show.
  EXPECT_EQ(outcome, AgentInjectOutcome(InjectDelivered{.bridged = true, .carriedResumeModel = true}));
  EXPECT_TRUE(await(restarted));
  EXPECT_EQ(resumeStarts().back(),
            (std::vector<std::string>{"--resume", kSessionId, "--model", "opus", "--permission-mode", "plan"}));
  EXPECT_EQ(real_->read(pendingModelOverridesProvider.notifier())->modelFor(key), std::nullopt);
  EXPECT_TRUE(real_->read(agentPermissionOverridesProvider)->empty()) << "Claude records no permission override";
}

// "{id}" in an expected argument list stands for the session's id, "{path}"
// for its transcript.
std::vector<std::string> expectedArgs(std::vector<std::string> args, const AgentSessionRef& session) {
  // An argument is replaced when it equals the placeholder as a whole, not when it contains it.
  // The list is a copy, so the table of cases stays as written.
  for (auto& arg : args) {
    if (arg == "{id}") arg = session.id;
    if (arg == "{path}") arg = session.filePath;
  }
  return args;
}

TEST_F(AgentSwitchingTest, a_model_switch_restarts_each_agent_with_its_resume_line_and_records_by_its_rule) {
  struct Case {
    AgentKind agent;
    const char* program;
    ModelSwitch choice;
    std::vector<std::string> args;
    std::optional<PendingModelOverride> pending;
  };
  // What is recorded can differ from what is launched. With "gemini-3", "high" and "flex",
  // Antigravity gets --model alone, while the pending override keeps the effort as well and the
  // tier shows up in neither. Grok gets both model and effort but leaves nothing pending. The pi
  // agent resumes by transcript path instead of id.
  const std::vector<Case> cases = {
      {AgentKind::grok, "grok", {.model = "grok-4", .effort = "high"},
       {"--fullscreen", "--model", "grok-4", "--reasoning-effort", "high", "--resume", "{id}"}, std::nullopt},
      // Antigravity takes no effort: the agent restarts all the same.
      {AgentKind::antigravity, "agy", {.effort = "high"}, {"--conversation", "{id}"}, std::nullopt},
      {AgentKind::antigravity, "agy", {.model = "gemini-3", .effort = "high", .tier = "flex"},
       {"--conversation", "{id}", "--model", "gemini-3"}, PendingModelOverride{"gemini-3", "high", std::nullopt}},
      {AgentKind::pi, "omp", {.model = "omp-large", .effort = "low"},
       {"--resume", "{path}", "--model", "omp-large", "--thinking", "low"},
       PendingModelOverride{"omp-large", "low", std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto session = sessionOf(c.agent, c.program);
    // The parentheses build a std::string first; two character pointers cannot be added.
    SCOPED_TRACE(c.program + (" " + c.choice.model));
    // Two cases run "agy", so the second must wait for a start beyond those already logged.
    // Waiting for a non-empty log would be satisfied by the first case.
    const auto before = startsOf(c.program).size();
    auto started = holdClockUntil([&] { return startsOf(c.program).size() > before; });
    auto outcome = await(switchAgentModel(*real_, "box", "/w", session, c.choice, true, false).start());
    EXPECT_EQ(outcome, AgentInjectOutcome(InjectDelivered{.bridged = true}));
    ASSERT_TRUE(await(started));
    EXPECT_EQ(startsOf(c.program).back(), expectedArgs(c.args, session));
    const auto pending = real_->read(pendingModelOverridesProvider);
    const auto found = pending->find(agentSessionKeyOf("box", session));
    // A missing entry becomes nullopt, so that "nothing recorded" is compared like any other
    // expected value. The local pending keeps the map alive while found points into it.
    EXPECT_EQ(found == pending->end() ? std::nullopt : std::optional(found->second), c.pending);
  }
}

TEST_F(AgentSwitchingTest, a_permission_switch_keeps_the_pending_model_and_records_the_mode_by_agent) {
  struct Case {
    AgentKind agent;
    const char* program;
    std::string mode;
    std::optional<std::string> pendingModel;
    std::vector<std::string> args;
    bool expires;
  };
  // Grok's override expires, while those of Antigravity and omp stay until something clears them.
  // Grok also has no pending model, which covers the outcome without a carried one.
  const std::vector<Case> cases = {
      {AgentKind::grok, "grok", "plan", std::nullopt, {"--fullscreen", "--permission-mode", "plan", "--resume", "{id}"},
       true},
      {AgentKind::antigravity, "agy", "plan", "gemini-3", {"--conversation", "{id}", "--model", "gemini-3", "--mode", "plan"},
       false},
      {AgentKind::pi, "omp", "yolo", "omp-large",
       {"--resume", "{path}", "--model", "omp-large", "--approval-mode", "yolo"}, false},
  };
  auto pending = real_->read(pendingModelOverridesProvider.notifier());
  for (const auto& c : cases) {
    const auto session = sessionOf(c.agent, c.program);
    SCOPED_TRACE(c.program);
    const auto key = agentSessionKeyOf("box", session);
    // Recorded without an effort, so no effort flag may appear in the expected arguments.
    if (c.pendingModel) pending->record(key, *c.pendingModel, "");
    const auto before = startsOf(c.program).size();
    auto started = holdClockUntil([&] { return startsOf(c.program).size() > before; });
    auto outcome =
        await(switchAgentPermissions(*real_, "box", "/w", session, {.permissionMode = c.mode}, true, false).start());
    const bool carried = c.pendingModel.has_value();
    EXPECT_EQ(outcome, AgentInjectOutcome(InjectDelivered{.bridged = true, .carriedResumeModel = carried}));
    ASSERT_TRUE(await(started));
    EXPECT_EQ(startsOf(c.program).back(), expectedArgs(c.args, session));
    EXPECT_EQ(pending->modelFor(key), std::nullopt) << "a carried pending model was not consumed";
    // Antigravity's mode is also kept as an option on its tmux session; for the other two agents
    // the option must be unset.
    EXPECT_EQ(tmux_->sessionOption(canonicalAgentTmuxName(session), "@vessa_permission"),
              c.agent == AgentKind::antigravity ? std::optional(c.mode) : std::nullopt);
    const auto overrides = real_->read(agentPermissionOverridesProvider);
    // Asserted before the lookups below, because at() throws on a missing key.
    ASSERT_TRUE(overrides->contains(key));
    EXPECT_EQ(overrides->at(key).permissionMode, c.mode);
    EXPECT_EQ(overrides->at(key).expires, c.expires);
  }
}

TEST_F(AgentSwitchingTest, a_codex_permission_switch_passes_the_pending_model_on_and_keeps_it) {
  const auto codex = sessionOf(AgentKind::codex, "codex");
  const auto key = agentSessionKeyOf("box", codex);
  // The model is pending when the switch starts, so the checks below can tell whether it was
  // consumed.
  real_->read(pendingModelOverridesProvider.notifier())->record(key, "gpt-5.4", "");
  auto started = holdClockUntil([&] { return !startsOf("codex").empty(); });
  // Web search off is a choice too: it restarts the agent.
  auto outcome = await(switchAgentPermissions(*real_, "box", "/w", codex, {.webSearch = false}, true, false).start());
  EXPECT_EQ(outcome, AgentInjectOutcome(InjectDelivered{.bridged = true}));
  ASSERT_TRUE(await(started));
  const auto args = startsOf("codex").front();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.front(), "resume");
  EXPECT_EQ(args.back(), codex.id);
  // Web search off is expressed by leaving --search out. The pending model is not given by -m
  // either.
  for (const char* absent : {"--search", "-m"}) {
    EXPECT_EQ(std::find(args.begin(), args.end(), absent), args.end()) << absent;
  }
  // The outcome did not report a carried model, so the override has to survive the restart.
  // Consuming it here would lose a choice that nothing has confirmed.
  EXPECT_EQ(real_->read(pendingModelOverridesProvider.notifier())->modelFor(key), "gpt-5.4");
  // The switch chose neither a mode nor a sandbox or approval policy, and a web search choice
  // alone records no permission override.
  EXPECT_TRUE(real_->read(agentPermissionOverridesProvider)->empty());
}

}  // namespace
}  // namespace vessa
